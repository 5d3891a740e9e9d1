// Printed PDF files that tell the truth. Left to itself, Qt prints Chinese text that the
// font lacks in the Japanese face of the CJK font, and names each embedded glyph by the
// lowest code point the font maps to it, so that 日 copies out of the file as the
// radical ⽇ and 户 as ⼾. The print paths therefore print in the Simplified Chinese
// face and, once a job into a PDF file has ended, give every glyph back the character
// that was printed with it. Qt also ends a PDF job as done after its writes failed (a
// full disk): the file is checked, and one that is not whole is removed and reported.
//
//   doc.print(printer);
//   ReportPrintOutcome(pdftext::FinishPdfPrint(*printer, doc.toPlainText()), window);
#pragma once

#include <QString>

class QFont;
class QPainter;
class QPrinter;
class QTextDocument;
class QWidget;

// What a print job came to.
struct PrintOutcome {
    enum Status {
        Printed,            // on the printer, or into a whole PDF file that reads back
        TextNotCorrected,   // a whole PDF file whose text could not be corrected: reason says why
        Failed,             // nothing usable; no broken file is left under the chosen name
        Cancelled,          // stopped by the user; no file is left either
    };
    Status status = Printed;
    QString reason;   // for the user, in the system's words

    bool printed() const { return status == Printed || status == TextNotCorrected; }
};

// "打印失败" with the reason for a failed job, a warning for a file whose text could not be
// corrected; nothing for a job printed or cancelled.
void ReportPrintOutcome(const PrintOutcome &outcome, QWidget *parent);

namespace pdftext {

inline constexpr const char *kChineseFace = "Noto Sans CJK SC";

// The font with the Simplified Chinese face behind its own: Latin text keeps the face
// the font resolves to, Chinese text that face lacks takes the Chinese face. Latin text
// prints without ligatures, so that it copies out letter for letter.
QFont WithChineseFace(const QFont &font);
// The same for a document's default font and every font its text names.
void UseChineseFace(QTextDocument &doc);

// True when the printer paints into a PDF file (not a preview, not a printer).
bool PrintsToPdfFile(const QPrinter &printer);

// To be called once the painter of a print job has ended: when the job went into a PDF
// file, checks that the file is whole (a file cut short by a full disk is removed: Failed)
// and corrects its text (RepairPdfText). A job on a printer is Printed.
PrintOutcome FinishPdfPrint(const QPrinter &printer, const QString &printedText);
// A job whose painter could not begin: Failed, with the reason.
PrintOutcome BeginFailed(const QPrinter &printer);
// A job the user stopped while it was painted: a printer's job is aborted, the painter
// ended and a PDF file begun is removed.
PrintOutcome CancelPrint(QPrinter &printer, QPainter &painter);
// A job whose next page could not begin, ended as CancelPrint ends it: Failed, with the
// reason (into a PDF file, the pages written so far fill the disk).
PrintOutcome NewPageFailed(QPrinter &printer, QPainter &painter);

enum class Repair {
    Unchanged,     // every glyph already names a printed character
    Rewritten,     // the file was replaced by the corrected one
    NotRepaired,   // not a file as Qt writes it: left as it was
    NotWritten,    // the corrected copy could not be written (no room beside the file): left as it was
};
// Rewrites the text maps (ToUnicode) of a PDF file that Qt wrote: a glyph named by a
// character that was not printed gets the printed character that the same font draws
// with that glyph. The corrected file takes the old one's place through a temporary
// file in the same folder, so the file is never left half-written.
Repair RepairPdfText(const QString &path, const QString &printedText);

}  // namespace pdftext
