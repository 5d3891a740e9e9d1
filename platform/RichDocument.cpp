#include "RichDocument.h"

#include "JpegImage.h"
#include "Paths.h"
#include "Rtf.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QSaveFile>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <cmath>
#include <memory>
#include <png.h>
#include <zip.h>

namespace {

const char kMimeType[] = "application/x-quilvane-richdoc";
const char kContent[] = "content.html";
const char kPictureFolder[] = "pictures/";
constexpr qint64 kMaxEntries = 10000;
// Tables of a document file's HTML, nested or not: reading deeply nested tables takes
// time that grows with the square of their depth, before the depth can be checked.
constexpr int kMaxHtmlTables = 2000;
// A document's HTML is read in parts of about this many characters (a few tens of
// milliseconds each), so that a large one shows its progress and can be cancelled.
constexpr qsizetype kHtmlPartChars = 256 * 1024;
// Every part is read with the text before and after the body (the toolkit writes less
// than a kilobyte there); a text with more is read whole.
constexpr qsizetype kMaxHtmlFrameChars = 4096;

QString zipError(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

}  // namespace

namespace {

QVector<const QTextTable *> tablesOf(const QTextDocument &doc)
{
    QVector<const QTextTable *> tables;
    QVector<const QTextFrame *> frames{doc.rootFrame()};
    while (!frames.isEmpty()) {
        const QTextFrame *frame = frames.takeLast();
        if (const auto *table = qobject_cast<const QTextTable *>(frame))
            tables << table;
        for (const QTextFrame *child : frame->childFrames())
            frames << child;
    }
    return tables;
}

// Paragraphs right after tables do not read back from Qt's HTML as they were: its
// writer leaves out an empty one, and its reader adds an empty one after a table
// whose last cell holds something when text follows. So an empty paragraph after a
// table is written holding this mark, and on reading, an empty paragraph after a table
// followed by more text is the reader's own and goes, and the mark is taken out.
const QChar kEmptyAfterTable(0x200B);   // zero width space

QTextBlock blockAfter(const QTextDocument &doc, const QTextTable *table)
{
    return doc.findBlock(table->lastPosition() + 1);
}

void markEmptyParagraphsAfterTables(QTextDocument &doc)
{
    for (const QTextTable *table : tablesOf(doc)) {
        const QTextBlock after = blockAfter(doc, table);
        if (after.isValid() && after.length() == 1)
            QTextCursor(after).insertText(QString(kEmptyAfterTable));
    }
}

// The reader adds an empty paragraph after a table followed by more text, and the
// writer's mark of an empty paragraph after a table is taken out again.
void fixParagraphsAfterTables(QTextDocument &doc)
{
    QVector<int> extra;   // positions of the paragraphs the reader added
    for (const QTextTable *table : tablesOf(doc)) {
        const QTextBlock after = blockAfter(doc, table);
        const QTextBlock next = after.next();
        if (after.isValid() && after.length() == 1 && next.isValid()
            && QTextCursor(next).currentFrame() == QTextCursor(after).currentFrame())
            extra << after.position();
    }
    std::sort(extra.begin(), extra.end(), std::greater<int>());
    for (const int position : extra) {
        QTextCursor cursor(&doc);
        cursor.setPosition(position);
        const QTextBlock next = cursor.block().next();
        cursor.setBlockFormat(next.blockFormat());
        cursor.setBlockCharFormat(next.charFormat());
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    for (const QTextTable *table : tablesOf(doc)) {
        const QTextBlock after = blockAfter(doc, table);
        if (after.isValid() && after.text() == QString(kEmptyAfterTable)) {
            QTextCursor mark(after);
            mark.deleteChar();
        }
    }
}

// Reads a document's HTML, in parts, into an empty document; false when progress asked
// to stop.
bool readHtml(RichDocument &doc, const QString &html, const RichDocument::Progress &progress = {})
{
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);   // nothing of the reading is to be undone
    const bool read = ReadHtmlInParts(doc, html, kHtmlPartChars, progress);
    if (read)
        fixParagraphsAfterTables(doc);
    doc.setUndoRedoEnabled(undo);
    return read;
}

bool startsWithAt(const QString &text, qsizetype at, QLatin1StringView what)
{
    return QStringView(text).mid(at).startsWith(what, Qt::CaseInsensitive);
}

// Where HTML written by the toolkit can be cut into parts that read back as the whole
// does: at each paragraph of the body's top level that follows another such paragraph.
// Parts then never start or end at a table, around which the reader adds paragraphs of
// its own. Empty when the tags of the body do not pair up as the toolkit writes them.
QVector<qsizetype> paragraphCuts(const QString &html, qsizetype from, qsizetype to)
{
    QVector<qsizetype> cuts;
    int depth = 0;
    bool afterParagraph = false;
    for (qsizetype at = html.indexOf(QLatin1Char('<'), from); at >= 0 && at < to;
         at = html.indexOf(QLatin1Char('<'), at + 1)) {
        if (startsWithAt(html, at, QLatin1StringView("<!--"))) {
            at = html.indexOf(QLatin1String("-->"), at);
            if (at < 0 || at >= to)
                return {};
            continue;
        }
        qsizetype end = at + 1;
        QChar quote;
        for (; end < to; ++end) {
            const QChar c = html.at(end);
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
            } else if (c == QLatin1Char('>')) {
                break;
            }
        }
        if (end >= to)
            return {};
        const QStringView tag = QStringView(html).mid(at + 1, end - at - 1);
        const bool closing = tag.startsWith(QLatin1Char('/'));
        QStringView name = closing ? tag.mid(1) : tag;
        qsizetype length = 0;
        while (length < name.size() && name.at(length).isLetterOrNumber())
            ++length;
        name = name.left(length);
        const bool paragraph = name.compare(QLatin1StringView("p"), Qt::CaseInsensitive) == 0;
        const bool empty = tag.endsWith(QLatin1Char('/')) || name.compare(QLatin1StringView("br"), Qt::CaseInsensitive) == 0
                           || name.compare(QLatin1StringView("img"), Qt::CaseInsensitive) == 0
                           || name.compare(QLatin1StringView("hr"), Qt::CaseInsensitive) == 0;
        if (name.isEmpty())
            return {};
        if (closing) {
            if (--depth < 0)
                return {};
            if (depth == 0)
                afterParagraph = paragraph;
        } else if (!empty) {
            if (depth == 0) {
                if (paragraph && afterParagraph)
                    cuts << at;
                afterParagraph = false;
            }
            ++depth;
        }
        at = end;
    }
    return depth == 0 ? cuts : QVector<qsizetype>();
}

}  // namespace

bool ReadHtmlInParts(RichDocument &doc, const QString &html, qsizetype partChars, const RichDocument::Progress &progress)
{
    // The parts: the text up to the body's start, a run of its top-level paragraphs
    // (and what lies between them), the end of the text.
    QVector<qsizetype> bounds;
    qsizetype bodyStart = -1, bodyEnd = -1;
    const qsizetype bodyTag = html.indexOf(QLatin1String("<body"));
    if (html.contains(QLatin1String("<meta name=\"qrichtext\"")) && bodyTag >= 0) {
        bodyStart = html.indexOf(QLatin1Char('>'), bodyTag) + 1;
        bodyEnd = html.lastIndexOf(QLatin1String("</body>"));
    }
    if (bodyStart > 0 && bodyEnd >= bodyStart && bodyStart + (html.size() - bodyEnd) <= kMaxHtmlFrameChars) {
        bounds << bodyStart;
        for (const qsizetype cut : paragraphCuts(html, bodyStart, bodyEnd))
            if (cut - bounds.last() >= partChars)
                bounds << cut;
        bounds << bodyEnd;
    }
    if (bounds.size() <= 2) {
        doc.setHtml(html);
        return !progress || progress(1.0);
    }
    const QString head = html.left(bodyStart), tail = html.mid(bodyEnd);
    for (int k = 0; k + 1 < bounds.size(); ++k) {
        const QString part = head + html.mid(bounds[k], bounds[k + 1] - bounds[k]) + tail;
        if (k == 0) {
            doc.setHtml(part);
        } else {
            // A part read on its own, then appended as a paragraph of its own that takes
            // the format of the part's first paragraph.
            RichDocument piece;
            piece.setHtml(part);
            QTextCursor end(&doc);
            end.movePosition(QTextCursor::End);
            end.insertBlock(piece.begin().blockFormat(), piece.begin().charFormat());
            end.insertFragment(QTextDocumentFragment(&piece));
        }
        if (progress && !progress(double(bounds[k + 1]) / double(html.size())))
            return false;
    }
    return true;
}

QStringList ImageNames(const QTextDocument &doc)
{
    QStringList names;
    QSet<QString> seen;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isImageFormat())
                continue;
            const QString name = f.toImageFormat().name();
            if (!seen.contains(name)) {
                seen.insert(name);
                names << name;
            }
        }
    return names;
}

void RenameImages(QTextDocument &doc, const std::function<QString(const QString &)> &rename)
{
    struct Spot {
        int position, length;
        QTextImageFormat format;
    };
    QVector<Spot> spots;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isImageFormat())
                spots << Spot{fragment.position(), fragment.length(), fragment.charFormat().toImageFormat()};
        }
    // From the end, so that removing one leaves the positions of the others valid.
    for (auto it = spots.crbegin(); it != spots.crend(); ++it) {
        QTextCursor cursor(&doc);
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        const QString name = rename(it->format.name());
        if (name.isEmpty()) {
            cursor.removeSelectedText();
            continue;
        }
        QTextImageFormat format = it->format;
        format.setName(name);
        cursor.setCharFormat(format);
    }
}

namespace {

bool isJpeg(const QByteArray &bytes)
{
    return jpeg::looksLikeJpeg(bytes);
}

// A picture member name: letters, digits, '_', '-' and '.', not starting with a dot.
bool isSafePictureName(const QString &name)
{
    if (name.isEmpty() || name.size() > 100 || name.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('_') && c != QLatin1Char('-')
            && c != QLatin1Char('.'))
            return false;
    return true;
}

// Reads a PNG as libpng gives it, for pictures that the toolkit's reader refuses because
// their pixels exceed its allocation limit; JPEG photos of that size are read by our own
// decoder likewise, and both are then scaled down to what the editor shows.
QImage decodePng(const QByteArray &bytes, QString *why)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.constData(), size_t(bytes.size()))) {
        *why = QString::fromLatin1(png.message);
        return {};
    }
    if (qint64(png.width) * png.height > RichDocument::kMaxPicturePixels) {
        png_image_free(&png);
        *why = QStringLiteral("图片尺寸过大");
        return {};
    }
    png.format = PNG_FORMAT_RGBA;
    QImage image(int(png.width), int(png.height), QImage::Format_RGBA8888);
    if (image.isNull()) {
        png_image_free(&png);
        *why = QStringLiteral("内存不足");
        return {};
    }
    if (!png_image_finish_read(&png, nullptr, image.bits(), png_int_32(image.bytesPerLine()), nullptr)) {
        *why = QString::fromLatin1(png.message);
        png_image_free(&png);
        return {};
    }
    return image;
}

struct ZipDiscard {
    void operator()(zip_t *za) const { zip_discard(za); }
};

}  // namespace

QImage DecodePicture(const QByteArray &bytes, bool anyFormat, QString *error)
{
    const auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return QImage();
    };
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format().toLower();
    if (format.isEmpty())
        return failed(QStringLiteral("不是可以识别的图片"));
    if (!anyFormat && format != "png" && format != "jpeg")
        return failed(QStringLiteral("图片格式不是PNG或JPEG"));
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > RichDocument::kMaxPicturePixels)
        return failed(QStringLiteral("图片尺寸过大"));
    QString why;
    QImage image = format == "jpeg" ? jpeg::decode(bytes, &why) : reader.read();
    if (image.isNull() && format == "png" && size.isValid()
        && qint64(size.width()) * size.height() > MaxShownPixels())   // beyond the reader's allocation limit
        image = decodePng(bytes, &why);
    if (image.isNull())
        return failed(why.isEmpty() ? reader.errorString() : why);
    if (qint64(image.width()) * image.height() > RichDocument::kMaxPicturePixels)
        return failed(QStringLiteral("图片尺寸过大"));
    return image;
}

qint64 MaxShownPixels()
{
    const qint64 limitMb = QImageReader::allocationLimit();
    const qint64 byLimit = limitMb > 0 ? limitMb * 1024 * 1024 / 4 : RichDocument::kMaxPicturePixels;
    return std::min(byLimit, RichDocument::kMaxPicturePixels);
}

QByteArray ShowablePicture(const QByteArray &bytes, QString *error)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    const QSize size = QImageReader(&buffer).size();
    if (size.isValid() && qint64(size.width()) * size.height() <= MaxShownPixels())
        return bytes;
    const QImage image = DecodePicture(bytes, false, error);
    if (image.isNull())
        return {};
    const qint64 pixels = qint64(image.width()) * image.height();
    if (pixels <= MaxShownPixels())
        return bytes;
    const double scale = std::sqrt(double(MaxShownPixels()) / double(pixels));
    const QImage smaller = image.scaled(std::max(1, int(image.width() * scale)), std::max(1, int(image.height() * scale)),
                                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (isJpeg(bytes))
        return jpeg::encode(smaller, 90, error);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    smaller.save(&out, "PNG");
    return png;
}

RichDocument::RichDocument(QObject *parent) : QTextDocument(parent)
{
    reset();
}

void RichDocument::reset()
{
    clear();
    setDefaultFont(QFont(QStringLiteral("宋体"), 12));
    m_backgroundBytes.clear();
    m_background = QImage();
    m_leftOut.clear();
    setModified(false);
}

QVariant RichDocument::loadResource(int, const QUrl &)
{
    return QVariant();
}

bool RichDocument::setBackground(const QByteArray &bytes, QString *error)
{
    if (bytes.isEmpty()) {
        m_backgroundBytes.clear();
        m_background = QImage();
        return true;
    }
    const QImage image = DecodePicture(bytes, false, error);
    if (image.isNull())
        return false;
    m_backgroundBytes = bytes;
    m_background = image;
    return true;
}

QString RichDocument::addPicture(const QByteArray &bytes, QString *error)
{
    const QImage image = DecodePicture(bytes, true, error);
    if (image.isNull())
        return QString();
    QByteArray stored = bytes;
    QString ext = QStringLiteral("jpg");
    if (!isJpeg(bytes)) {
        ext = QStringLiteral("png");
        if (!bytes.startsWith("\x89PNG")) {
            stored.clear();
            QBuffer buffer(&stored);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
    }
    stored = ShowablePicture(stored, error);
    if (stored.isEmpty())
        return QString();
    QString name;
    do {
        name = QStringLiteral("pic%1.%2").arg(++m_pictureSerial).arg(ext);
    } while (resource(QTextDocument::ImageResource, QUrl(name)).isValid());
    addResource(QTextDocument::ImageResource, QUrl(name), stored);
    return name;
}

void RichDocument::copyFrom(const QTextDocument &other)
{
    std::unique_ptr<QTextDocument> marked(other.clone());
    markEmptyParagraphsAfterTables(*marked);
    const QString html = marked->toHtml();
    QHash<QString, QByteArray> pictures;
    for (const QString &name : ImageNames(other))
        pictures.insert(name, rtf::pictureBytes(other, name));
    QByteArray background;
    if (const auto *rich = qobject_cast<const RichDocument *>(&other))
        background = rich->backgroundBytes();
    reset();
    readHtml(*this, html);
    for (auto it = pictures.cbegin(); it != pictures.cend(); ++it)
        if (!it.value().isEmpty())
            addResource(QTextDocument::ImageResource, QUrl(it.key()), it.value());
    setBackground(background);
    setModified(false);
}

void RichDocument::insertDocument(QTextCursor &cursor, const QTextDocument &other)
{
    std::unique_ptr<QTextDocument> copy(other.clone());
    QHash<QString, QString> renamed;
    for (const QString &name : ImageNames(other))
        renamed.insert(name, addPicture(rtf::pictureBytes(other, name)));
    RenameImages(*copy, [&renamed](const QString &name) { return renamed.value(name); });
    cursor.insertFragment(QTextDocumentFragment(copy.get()));
}

namespace {
QString contentBeyond(const QTextDocument &doc);
QString htmlBeyondBounds(const QByteArray &html);
}  // namespace

QByteArray RichDocument::toArchive(QString *error) const
{
    // What opening would refuse is not written, so that a saved document opens again.
    const auto refused = [error](const QString &why) {
        if (error)
            *error = why + QStringLiteral("保存后不能再打开，没有保存。");
        return QByteArray();
    };
    const QString beyond = contentBeyond(*this);
    if (!beyond.isEmpty())
        return refused(beyond + QStringLiteral("，"));
    // Pictures are stored under names of our own ("p1.png"), whatever the editor or the
    // clipboard called them; a picture without data is left out rather than written
    // as a reference that could not be read back.
    std::unique_ptr<QTextDocument> copy(clone());
    QHash<QString, QString> renamed;
    QVector<QPair<QString, QByteArray>> members;
    for (const QString &name : ImageNames(*this)) {
        const QByteArray bytes = rtf::pictureBytes(*this, name);
        if (bytes.isEmpty() || DecodePicture(bytes, false).isNull())
            continue;
        const QString stored = QStringLiteral("p%1.%2").arg(members.size() + 1).arg(isJpeg(bytes) ? "jpg" : "png");
        renamed.insert(name, stored);
        members << qMakePair(QString::fromLatin1(kPictureFolder) + stored, bytes);
    }
    RenameImages(*copy, [&renamed](const QString &name) { return renamed.value(name); });
    markEmptyParagraphsAfterTables(*copy);
    members.prepend(qMakePair(QString::fromLatin1(kContent), copy->toHtml().toUtf8()));
    const QString tooMuch = htmlBeyondBounds(members.first().second);
    if (!tooMuch.isEmpty())
        return refused(tooMuch);
    if (!m_backgroundBytes.isEmpty())
        members << qMakePair(QString::fromLatin1(isJpeg(m_backgroundBytes) ? "background.jpg" : "background.png"),
                             m_backgroundBytes);
    members.prepend(qMakePair(QStringLiteral("mimetype"), QByteArray(kMimeType)));
    qint64 total = 0;
    for (const auto &member : std::as_const(members))
        total += member.second.size();
    const QString tooLarge = QStringLiteral("文档文件过大（超过%1 MB），").arg(kMaxFileBytes / (1024 * 1024));
    if (total > kMaxFileBytes)
        return refused(tooLarge);

    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t *src = zip_source_buffer_create(nullptr, 0, 0, &zerr);
    if (!src) {
        if (error)
            *error = QString::fromUtf8(zip_error_strerror(&zerr));
        zip_error_fini(&zerr);
        return {};
    }
    zip_source_keep(src);
    zip_t *za = zip_open_from_source(src, ZIP_TRUNCATE, &zerr);
    QByteArray result;
    QString why;
    if (!za) {
        why = QString::fromUtf8(zip_error_strerror(&zerr));
    } else {
        for (const auto &member : members) {
            // libzip reads the buffers at zip_close, so they must outlive this loop;
            // members does.
            zip_source_t *data = zip_source_buffer(za, member.second.constData(), zip_uint64_t(member.second.size()), 0);
            if (!data || zip_file_add(za, member.first.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8) < 0) {
                if (data)
                    zip_source_free(data);
                why = QString::fromUtf8(zip_strerror(za));
                break;
            }
        }
        if (!why.isEmpty()) {
            zip_discard(za);
        } else if (zip_close(za) < 0) {
            why = QString::fromUtf8(zip_strerror(za));
            zip_discard(za);
        } else if (zip_source_open(src) < 0) {
            why = QString::fromUtf8(zip_error_strerror(zip_source_error(src)));
        } else {
            char chunk[65536];
            zip_int64_t n;
            while ((n = zip_source_read(src, chunk, sizeof chunk)) > 0)
                result.append(chunk, qsizetype(n));
            if (n < 0) {
                why = QString::fromUtf8(zip_error_strerror(zip_source_error(src)));
                result.clear();
            }
            zip_source_close(src);
        }
    }
    zip_source_free(src);
    zip_error_fini(&zerr);
    if (!why.isEmpty() && error)
        *error = why;
    if (why.isEmpty() && result.size() > kMaxFileBytes)
        return refused(tooLarge);
    return why.isEmpty() ? result : QByteArray();
}

namespace {

// Counts taken on the HTML text before it is read: every element starts with '<'
// (a '<' of the text is written as an entity), every table with "<table".
QString htmlBeyondBounds(const QByteArray &html)
{
    const QString tooMuch = QStringLiteral("文档内容过多，超过本系统能够打开的范围：%1。");
    if (html.size() > RichDocument::kMaxHtmlBytes)
        return tooMuch.arg(QStringLiteral("正文超过%1 MB").arg(RichDocument::kMaxHtmlBytes / (1024 * 1024)));
    qint64 elements = 0, tables = 0;
    for (qsizetype at = html.indexOf('<'); at >= 0; at = html.indexOf('<', at + 1)) {
        ++elements;
        if (html.size() - at > 6 && qstrnicmp(html.constData() + at + 1, "table", 5) == 0)
            ++tables;
    }
    if (elements > RichDocument::kMaxHtmlElements)
        return tooMuch.arg(QStringLiteral("超过%1个元素").arg(RichDocument::kMaxHtmlElements));
    if (tables > kMaxHtmlTables)
        return tooMuch.arg(QStringLiteral("超过%1个表格").arg(kMaxHtmlTables));
    return {};
}

}  // namespace

namespace {

// Why a document is beyond what the editor takes in, without what is refused; or empty.
QString contentBeyond(const QTextDocument &doc)
{
    const rtf::Limits limits;
    int depth = 0;
    QVector<QPair<const QTextFrame *, int>> frames{{doc.rootFrame(), 0}};
    while (!frames.isEmpty()) {
        const auto [frame, level] = frames.takeLast();
        if (qobject_cast<const QTextTable *>(frame))
            depth = std::max(depth, level);
        for (const QTextFrame *child : frame->childFrames())
            frames.append({child, qobject_cast<const QTextTable *>(child) ? level + 1 : level});
    }
    if (depth > RichDocument::kMaxTableDepth)
        return QStringLiteral("文档中的表格嵌套层次过深（超过%1层）").arg(RichDocument::kMaxTableDepth);
    const qint64 cells = RichDocument::tableCells(doc);
    if (cells > RichDocument::maxTableCells())
        return QStringLiteral("文档中表格的单元格过多（超过%1个）").arg(RichDocument::maxTableCells());
    if (doc.blockCount() > limits.maxParagraphs + cells)
        return QStringLiteral("文档的段落过多（超过%1个）").arg(limits.maxParagraphs);
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        if (block.length() > limits.maxParagraphChars)
            return QStringLiteral("文档中有过长的段落（超过%1个字）").arg(limits.maxParagraphChars);
    return {};
}

}  // namespace

qint64 RichDocument::tableCells(const QTextDocument &doc)
{
    qint64 cells = 0;
    QVector<const QTextFrame *> frames{doc.rootFrame()};
    while (!frames.isEmpty()) {
        const QTextFrame *frame = frames.takeLast();
        if (const auto *table = qobject_cast<const QTextTable *>(frame))
            cells += qint64(table->rows()) * table->columns();
        for (const QTextFrame *child : frame->childFrames())
            frames.append(child);
    }
    return cells;
}

int RichDocument::maxTableCells()
{
    return rtf::Limits().maxCells;
}

QString RichDocument::contentBeyondBounds(const QTextDocument &doc)
{
    const QString why = contentBeyond(doc);
    return why.isEmpty() ? why : why + QStringLiteral("，不能打开。");
}

RichDocument::LoadStatus RichDocument::readArchive(const QByteArray &archive, QString *error, const Progress &progress)
{
    const auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return LoadStatus::Failed;
    };
    const QString damaged = QStringLiteral("文档文件已损坏或不是本系统的文档格式。");
    if (archive.size() > kMaxFileBytes)
        return failed(QStringLiteral("文档文件过大。"));

    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t *src = zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &zerr);
    if (!src) {
        zip_error_fini(&zerr);
        return failed(damaged);
    }
    std::unique_ptr<zip_t, ZipDiscard> za(zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &zerr));
    const int openCode = zip_error_code_zip(&zerr);
    zip_error_fini(&zerr);
    if (!za) {
        zip_source_free(src);
        return failed(damaged + QLatin1Char('\n') + zipError(openCode));
    }

    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    if (count < 0 || count > kMaxEntries)
        return failed(damaged);
    QByteArray mime, html, background;
    QHash<QString, QByteArray> pictures;
    qint64 total = 0;
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        const char *raw = zip_get_name(za.get(), i, 0);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        if (name == QLatin1String(kPictureFolder))
            continue;
        const bool isPicture = name.startsWith(QLatin1String(kPictureFolder))
                               && isSafePictureName(name.mid(int(qstrlen(kPictureFolder))));
        if (name != QLatin1String("mimetype") && name != QLatin1String(kContent) && name != QLatin1String("background.jpg")
            && name != QLatin1String("background.png") && !isPicture)
            return failed(damaged + QStringLiteral("\n文档文件含有不明的内容：%1").arg(name));
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za.get(), i, 0, &st) < 0 || !(st.valid & ZIP_STAT_SIZE))
            return failed(damaged);
        total += qint64(st.size);
        if (st.size > zip_uint64_t(kMaxFileBytes) || total > kMaxFileBytes)
            return failed(QStringLiteral("文档文件过大。"));
        std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> in(zip_fopen_index(za.get(), i, 0), zip_fclose);
        if (!in)
            return failed(damaged + QLatin1Char('\n') + QString::fromUtf8(zip_strerror(za.get())));
        QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
        const zip_int64_t n = zip_fread(in.get(), bytes.data(), st.size);
        if (n < 0 || zip_uint64_t(n) != st.size)
            return failed(damaged + QLatin1Char('\n') + QString::fromUtf8(zip_file_strerror(in.get())));
        if (name == QLatin1String("mimetype"))
            mime = bytes;
        else if (name == QLatin1String(kContent))
            html = bytes;
        else if (isPicture)
            pictures.insert(name.mid(int(qstrlen(kPictureFolder))), bytes);
        else
            background = bytes;
    }
    if (mime != kMimeType)
        return failed(damaged);
    if (html.isNull())
        return failed(damaged + QStringLiteral("\n文档文件缺少正文。"));
    const QString tooMuch = htmlBeyondBounds(html);
    if (!tooMuch.isEmpty())
        return failed(tooMuch);

    // Progress goes by the bytes of the pictures decoded and of the text read.
    const double work = std::max(1.0, double(total));
    qint64 done = 0;
    const auto told = [&progress, work](double bytes) { return !progress || progress(std::min(1.0, bytes / work)); };
    // A picture that cannot be read (damaged, or beyond the size limit) is left out,
    // with its reason, rather than keeping the whole document from opening.
    QHash<QString, QString> unreadable;
    for (auto it = pictures.begin(); it != pictures.end();) {
        // Pictures of files written before the editor scaled large photos down on
        // insertion are scaled now, so that they show.
        QString why;
        done += it.value().size();
        const QByteArray shown = DecodePicture(it.value(), false, &why).isNull() ? QByteArray() : ShowablePicture(it.value(), &why);
        if (shown.isEmpty()) {
            unreadable.insert(it.key(), why);
            it = pictures.erase(it);
        } else {
            it.value() = shown;
            ++it;
        }
        if (!told(done))
            return LoadStatus::Cancelled;
    }
    QString backgroundWhy;
    if (!background.isEmpty() && DecodePicture(background, false, &backgroundWhy).isNull())
        background.clear();
    else
        backgroundWhy.clear();

    reset();
    const bool read = readHtml(*this, QString::fromUtf8(html), [&told, done, &html](double part) {
        return told(double(done) + part * double(html.size()));
    });
    if (!read)
        return LoadStatus::Cancelled;
    // Every picture the text shows must be in the file; those left out go from the text.
    QStringList leftOut;
    const QStringList shown = ImageNames(*this);
    for (int i = 0; i < shown.size(); ++i) {
        if (unreadable.contains(shown[i]))
            leftOut << QStringLiteral("第%1张图片（%2）\n（%3）").arg(i + 1).arg(shown[i], unreadable.value(shown[i]));
        else if (!pictures.contains(shown[i]))
            return failed(damaged + QStringLiteral("\n文档文件缺少图片：%1").arg(shown[i]));
    }
    if (!backgroundWhy.isEmpty())
        leftOut << QStringLiteral("背景图片\n（%1）").arg(backgroundWhy);
    if (!unreadable.isEmpty()) {
        const bool undo = isUndoRedoEnabled();
        setUndoRedoEnabled(false);   // the document opens without them, not as a change
        RenameImages(*this, [&unreadable](const QString &name) { return unreadable.contains(name) ? QString() : name; });
        setUndoRedoEnabled(undo);
    }
    const QString beyond = contentBeyondBounds(*this);
    if (!beyond.isEmpty())
        return failed(beyond);
    for (auto it = pictures.cbegin(); it != pictures.cend(); ++it)
        addResource(QTextDocument::ImageResource, QUrl(it.key()), it.value());
    setBackground(background);
    m_leftOut = leftOut;
    setModified(false);
    return LoadStatus::Loaded;
}

bool RichDocument::fromArchive(const QByteArray &archive, QString *error)
{
    // Read into a document of its own first, so that this one changes only once the
    // whole file has been read.
    RichDocument read;
    if (read.readArchive(archive, error, {}) != LoadStatus::Loaded)
        return false;
    copyFrom(read);
    m_leftOut = read.m_leftOut;
    return true;
}

namespace {

// The bytes of a document file, when it can be read and is not too large.
bool readDocumentFile(const QString &path, QByteArray &bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.size() > RichDocument::kMaxFileBytes) {
        if (error)
            *error = QStringLiteral("文档文件过大。");
        return false;
    }
    bytes = file.readAll();
    return true;
}

}  // namespace

RichDocument::LoadStatus RichDocument::readFile(const QString &path, QString *error, const Progress &progress)
{
    QByteArray bytes;
    if (!readDocumentFile(path, bytes, error))
        return LoadStatus::Failed;
    return readArchive(bytes, error, progress);
}

bool RichDocument::load(const QString &path, QString *error)
{
    QByteArray bytes;
    return readDocumentFile(path, bytes, error) && fromArchive(bytes, error);
}

bool RichDocument::save(const QString &path, QString *error) const
{
    const QByteArray bytes = toArchive(error);
    if (bytes.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
