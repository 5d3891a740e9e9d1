// Chinese text in printed PDF files. Left to itself, Qt prints Chinese text that the
// font lacks in the Japanese face of the CJK font, and names each embedded glyph by the
// lowest code point the font maps to it, so that 日 copies out of the file as the
// radical ⽇ and 户 as ⼾. The print paths therefore print in the Simplified Chinese
// face and, once a job into a PDF file has ended, give every glyph back the character
// that was printed with it.
//
//   doc.print(printer);
//   pdftext::FinishPdfPrint(*printer, doc.toPlainText());
#pragma once

class QFont;
class QPrinter;
class QString;
class QTextDocument;

namespace pdftext {

inline constexpr const char *kChineseFace = "Noto Sans CJK SC";

// The font with the Simplified Chinese face behind its own: Latin text keeps the face
// the font resolves to, Chinese text that face lacks takes the Chinese face.
QFont WithChineseFace(const QFont &font);
// The same for a document's default font and every font its text names.
void UseChineseFace(QTextDocument &doc);

// To be called once the painter of a print job has ended: when the job went into a PDF
// file, corrects the file's text (RepairPdfText); otherwise it does nothing.
void FinishPdfPrint(const QPrinter &printer, const QString &printedText);

enum class Repair {
    Unchanged,     // every glyph already names a printed character
    Rewritten,     // the file was replaced by the corrected one
    NotRepaired,   // not a file as Qt writes it, or it could not be replaced: left as it was
};
// Rewrites the text maps (ToUnicode) of a PDF file that Qt wrote: a glyph named by a
// character that was not printed gets the printed character that the same font draws
// with that glyph. The corrected file takes the old one's place through a temporary
// file in the same folder, so the file is never left half-written.
Repair RepairPdfText(const QString &path, const QString &printedText);

}  // namespace pdftext
