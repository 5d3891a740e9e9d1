// RTF import and export of rich-text documents (QTextDocument): text in GBK and other
// code pages and in \u form, fonts, sizes, bold, italic, underline, colours, paragraph
// alignment, indents and line spacing, page breaks, tables with merged cells, and PNG
// and JPEG pictures; East Asian text keeps its own font, size, bold and italic (\dbch
// with \af, \afs, \ab, \ai). The reader is bounded against hostile files: group
// nesting, \bin lengths, picture bytes and dimensions, paragraphs and cells are limited.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QTextDocument;

namespace rtf {

struct Limits {
    qsizetype maxInput = 64 * 1024 * 1024;        // bytes of one RTF file
    int maxDepth = 256;                            // nesting of { } groups
    qsizetype maxPictureBytes = 16 * 1024 * 1024;  // decoded bytes of one picture
    qint64 maxPicturePixels = 40 * 1000 * 1000;    // width x height of one picture
    // What the editor can take in and still lay out in reasonable time.
    int maxParagraphs = 50000;
    int maxParagraphChars = 100000;                // characters of one paragraph
    int maxCells = 20000;                          // table cells of the whole file (rows x columns)
};

// Told the part done (0 to 1) now and then while a file is read; returning false
// cancels the reading.
using Progress = std::function<bool(double part)>;

struct ReadResult {
    bool ok = false;
    QString error;             // Chinese, for the user, when !ok
    bool cancelled = false;    // the progress function asked to stop
    int skippedPictures = 0;   // pictures of other formats, or that could not be decoded
};

// Reads RTF bytes into doc, which should be empty. Pictures become resources of doc
// holding their encoded bytes (QByteArray), named "rtfpic<N>.png" / ".jpg". On failure
// the document's content is unspecified: read into a fresh document.
ReadResult read(const QByteArray &bytes, QTextDocument &doc, const Limits &limits = Limits(),
                const Progress &progress = {});
ReadResult readFile(const QString &path, QTextDocument &doc, const Limits &limits = Limits(),
                    const Progress &progress = {});

// The whole document as RTF. Pictures are taken from the document's image resources.
QByteArray write(const QTextDocument &doc);
// Writes write(doc) to path through a temporary file; false with the reason on failure.
bool writeFile(const QString &path, const QTextDocument &doc, QString *error = nullptr);

// The encoded bytes of a picture resource of doc (a QByteArray resource as it is, an
// image resource as PNG); empty when there is none.
QByteArray pictureBytes(const QTextDocument &doc, const QString &name);

}  // namespace rtf
