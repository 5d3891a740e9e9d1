// A rich-text document of the attachment editor: a QTextDocument whose pictures are
// its own resources (their encoded bytes), plus a background picture drawn once from
// the top-left corner. Its file is a ZIP archive of our own:
//
//   mimetype              "application/x-quilvane-richdoc"
//   content.html          the document as Qt rich-text HTML (an empty paragraph right
//                         after a table holds a zero width space, so that it reads back)
//   pictures/<name>       each picture the HTML names, PNG or JPEG, under its name
//   background.jpg|.png   the background picture, when there is one
//
// Nothing outside these members is accepted, and a document never loads anything
// from outside its own file.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <functional>

class QTextCursor;

class RichDocument : public QTextDocument {
    Q_OBJECT
public:
    explicit RichDocument(QObject *parent = nullptr);

    // Empties the document and its background; the default font is 宋体 12.
    void reset();

    // The background picture: its encoded bytes and the decoded image.
    const QByteArray &backgroundBytes() const { return m_backgroundBytes; }
    const QImage &background() const { return m_background; }
    // Sets the background from encoded PNG or JPEG bytes; false (background unchanged)
    // when they do not decode. Empty bytes remove the background.
    bool setBackground(const QByteArray &bytes, QString *error = nullptr);

    // Adds a picture as a resource under a new name; returns the name, or empty text
    // (with the reason) when the bytes are not a picture we can read.
    QString addPicture(const QByteArray &bytes, QString *error = nullptr);

    // Reads a document file. On failure (with the reason, in Chinese) this document is
    // left as it was.
    bool load(const QString &path, QString *error);

    // Told the part done (0 to 1) now and then while a document file is read; returning
    // false cancels the reading.
    using Progress = std::function<bool(double part)>;
    enum class LoadStatus { Loaded, Failed, Cancelled };
    // Reads a document file into this document, which must be new: it is filled step by
    // step, and after a failure (with the reason) or a cancel it is to be thrown away.
    LoadStatus readFile(const QString &path, QString *error, const Progress &progress);
    // Writes the document file through a temporary file, so that a failed write leaves
    // the previous file intact. A document that opening would refuse is not written.
    bool save(const QString &path, QString *error) const;

    // The archive's bytes (empty, with the reason, for a document that could not be
    // opened again), and reading them back (for tests and the file functions).
    QByteArray toArchive(QString *error) const;
    bool fromArchive(const QByteArray &archive, QString *error);
    // The same as readFile, from the archive's bytes.
    LoadStatus readArchive(const QByteArray &archive, QString *error, const Progress &progress);

    // The pictures of the file that could not be read and were left out when it was
    // read, for the user: "第2张图片（p2.png）" or "背景图片", with the reason on a
    // second line in brackets. The document opens without them, and saves without them.
    const QStringList &leftOutPictures() const { return m_leftOut; }

    // Copies content, pictures and background from another document.
    void copyFrom(const QTextDocument &other);
    // Inserts another document's content at the cursor (a cursor on this document);
    // its pictures become pictures of this document under new names.
    void insertDocument(QTextCursor &cursor, const QTextDocument &other);

    // Limits for files from outside.
    static constexpr qint64 kMaxFileBytes = 128LL * 1024 * 1024;
    static constexpr qint64 kMaxPicturePixels = 40LL * 1000 * 1000;
    // Bounds on the text of a document file: its HTML is read whole and laid out
    // whole, and the layout of nested tables doubles with every level.
    static constexpr qint64 kMaxHtmlBytes = 16LL * 1024 * 1024;
    static constexpr int kMaxHtmlElements = 300000;
    static constexpr int kMaxTableDepth = 8;

    // The reason (in Chinese) why a document is beyond what the editor takes in, or
    // empty text: tables nested too deep, too many paragraphs or cells, or too long a
    // paragraph (the paragraph and cell bounds are those of the RTF import). Opening
    // refuses such a document, and saving does not write one.
    static QString contentBeyondBounds(const QTextDocument &doc);
    // The cells of all tables of a document (nested ones too), and the most it may hold:
    // the bound of opening and saving, which the table commands keep as well.
    static qint64 tableCells(const QTextDocument &doc);
    static int maxTableCells();

protected:
    // Only the document's own pictures: never a file, a network address or data URL.
    QVariant loadResource(int type, const QUrl &name) override;

private:
    QByteArray m_backgroundBytes;
    QImage m_background;
    QStringList m_leftOut;
    int m_pictureSerial = 0;
};

// Reads the HTML of a document into an empty document as one QTextDocument::setHtml
// does, in parts of about partChars characters when the toolkit wrote it, telling
// progress after each part. False (the document half read) when progress asks to stop.
bool ReadHtmlInParts(RichDocument &doc, const QString &html, qsizetype partChars,
                     const RichDocument::Progress &progress = {});

// The names of the pictures a document shows, each once, in document order.
QStringList ImageNames(const QTextDocument &doc);
// Renames every picture of doc through rename(name); a picture renamed to empty text
// is removed from the text.
void RenameImages(QTextDocument &doc, const std::function<QString(const QString &)> &rename);

// Decodes PNG or JPEG (or, when anyFormat, any picture Qt reads) within the size limit;
// a null image with the reason otherwise.
QImage DecodePicture(const QByteArray &bytes, bool anyFormat, QString *error = nullptr);

// The most pixels a picture of a document may have and still be shown: the toolkit's
// picture reader refuses pictures over its allocation limit (at four bytes a pixel),
// and then the editor shows white and prints a placeholder.
qint64 MaxShownPixels();
// The bytes of a picture (PNG or JPEG) that the editor can show: the same bytes when
// it can, otherwise the picture scaled down to fit and encoded again in its format.
// Empty bytes, with the reason, when the picture does not decode.
QByteArray ShowablePicture(const QByteArray &bytes, QString *error = nullptr);
