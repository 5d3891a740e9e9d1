#include "RichViewEdit.h"

#include "RichDocument.h"
#include "Rtf.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCache>
#include <QImageReader>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextObjectInterface>

#include <algorithm>

namespace {

const char kRtfMime[] = "text/rtf";

bool hasPageBreak(const QTextBlock &block)
{
    return block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore;
}

}  // namespace

// Draws the document's pictures from copies made once, at the size they are shown. The
// toolkit's own handler decodes a picture's bytes at every paint (and at every layout
// of a picture without a set size), so each key typed beside a large photo cost its
// whole decoding. The document keeps the encoded bytes, which are saved as they came;
// only the copy for the screen is decoded, and scaled down when shown smaller.
class ShownPictures : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit ShownPictures(QObject *parent) : QObject(parent) { m_copies.setMaxCost(kMaxCopyBytes); }

    QSizeF intrinsicSize(QTextDocument *doc, int, const QTextFormat &format) override
    {
        // As the toolkit's handler sizes a picture: its set width and height, a missing
        // one from the picture's proportions, whole pixels.
        const QTextImageFormat f = format.toImageFormat();
        const bool hasWidth = f.hasProperty(QTextFormat::ImageWidth), hasHeight = f.hasProperty(QTextFormat::ImageHeight);
        QSizeF size(qRound(f.width()), qRound(f.height()));
        if (hasWidth && hasHeight)
            return size;
        const QSizeF natural = naturalSize(*doc, f.name());
        if (!hasWidth)
            size.setWidth(hasHeight ? qRound(size.height() * natural.width() / natural.height()) : natural.width());
        if (!hasHeight)
            size.setHeight(hasWidth ? qRound(size.width() * natural.height() / natural.width()) : natural.height());
        return size;
    }

    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int, const QTextFormat &format) override
    {
        const QPixmap pixmap = shown(*doc, format.toImageFormat().name(), (rect.size() * painter->device()->devicePixelRatio()).toSize());
        if (pixmap.isNull()) {
            painter->save();
            painter->setPen(QPen(Qt::lightGray, 1, Qt::DashLine));
            painter->drawRect(rect.adjusted(0, 0, -1, -1));
            painter->restore();
            return;
        }
        painter->drawPixmap(rect, pixmap, QRectF(pixmap.rect()));
    }

    void clear()
    {
        m_copies.clear();
        m_sizes.clear();
    }
    int decodes() const { return m_decodes; }

private:
    // The copies of the pictures in view fit in this many bytes; one that does not (or
    // was pushed out) is decoded again when it is next painted.
    static constexpr qsizetype kMaxCopyBytes = 256LL * 1024 * 1024;

    struct Copy {
        QByteArray bytes;   // the encoded picture it was made from
        QPixmap pixmap;     // null when the bytes do not decode
    };

    static QByteArray bytesOf(const QTextDocument &doc, const QString &name)
    {
        return doc.resource(QTextDocument::ImageResource, QUrl(name)).toByteArray();
    }

    // The picture's pixel size, read from its header only.
    QSizeF naturalSize(const QTextDocument &doc, const QString &name)
    {
        QByteArray bytes = bytesOf(doc, name);
        const auto known = m_sizes.constFind(name);
        if (known != m_sizes.cend() && known->first.isSharedWith(bytes))
            return known->second;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QSize size = QImageReader(&buffer).size();
        if (size.isEmpty())
            size = QSize(16, 16);   // what is drawn in place of a picture that cannot be shown
        m_sizes.insert(name, {bytes, size});
        return size;
    }

    QPixmap shown(const QTextDocument &doc, const QString &name, QSize target)
    {
        const QVariant resource = doc.resource(QTextDocument::ImageResource, QUrl(name));
        if (resource.typeId() == QMetaType::QPixmap || resource.typeId() == QMetaType::QImage)
            return resource.value<QPixmap>();   // a picture pasted as an image: already decoded
        const QByteArray bytes = resource.toByteArray();
        const QSize natural = naturalSize(doc, name).toSize();
        if (qint64(target.width()) * target.height() >= qint64(natural.width()) * natural.height())
            target = natural;   // shown at its size or larger: the painter scales it up
        if (const Copy *copy = m_copies.object(name); copy && copy->bytes.isSharedWith(bytes)
                                                        && (copy->pixmap.isNull() || copy->pixmap.size() == target))
            return copy->pixmap;
        ++m_decodes;
        QImage image = DecodePicture(bytes, true);
        if (!image.isNull() && image.size() != target && !target.isEmpty())
            image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        auto *copy = new Copy{bytes, QPixmap::fromImage(std::move(image))};
        const QPixmap pixmap = copy->pixmap;
        m_copies.insert(name, copy, std::max<qsizetype>(1, qsizetype(pixmap.width()) * pixmap.height() * 4));
        return pixmap;
    }

    QCache<QString, Copy> m_copies;
    QHash<QString, QPair<QByteArray, QSize>> m_sizes;
    int m_decodes = 0;
};

TRichViewEdit::TRichViewEdit(QWidget *parent)
    : QTextEdit(parent), m_doc(new RichDocument(this)), m_pictures(new ShownPictures(this))
{
    setDocument(m_doc);
    m_doc->documentLayout()->registerHandler(QTextFormat::ImageObject, m_pictures);
    watchChanges(m_doc);
    setAcceptRichText(true);
    viewport()->setAutoFillBackground(false);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    setPalette(p);
}

void TRichViewEdit::paintEvent(QPaintEvent *event)
{
    const int dx = horizontalScrollBar()->value(), dy = verticalScrollBar()->value();
    {
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), Qt::white);
        const QImage &background = m_doc->background();
        if (!background.isNull())
            painter.drawImage(QPoint(-dx, -dy), background);
    }
    QTextEdit::paintEvent(event);

    // Page breaks show as a dashed line above their paragraph; only the blocks in view
    // are looked at, so long documents repaint as fast as short ones.
    QPainter painter(viewport());
    painter.setPen(QPen(Qt::gray, 1, Qt::DashLine));
    for (QTextBlock block = cursorForPosition(QPoint(0, 0)).block(); block.isValid(); block = block.next()) {
        const QRectF r = m_doc->documentLayout()->blockBoundingRect(block);
        const int y = qRound(r.top()) - dy - 1;
        if (y > viewport()->height())
            break;
        if (y >= 0 && (block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore))
            painter.drawLine(0, y, viewport()->width(), y);
    }
}

void TRichViewEdit::keyPressEvent(QKeyEvent *event)
{
    const int blocks = m_doc->blockCount();
    QTextEdit::keyPressEvent(event);
    if (m_doc->blockCount() > blocks)
        keepPageBreakOnOneParagraph();
}

// A new paragraph takes the format of the one it was split from; a page break stays
// with the first of the two, as part of the same undo step.
void TRichViewEdit::keepPageBreakOnOneParagraph()
{
    QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    if (!hasPageBreak(block) || !hasPageBreak(block.previous()))
        return;
    QTextBlockFormat f = block.blockFormat();
    f.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
    cursor.joinPreviousEditBlock();
    cursor.setBlockFormat(f);
    cursor.endEditBlock();
}

void TRichViewEdit::replaceDocument(RichDocument *doc)
{
    RichDocument *old = m_doc;
    doc->setParent(this);
    m_doc = doc;
    setDocument(doc);
    m_pictures->clear();
    doc->documentLayout()->registerHandler(QTextFormat::ImageObject, m_pictures);
    watchChanges(doc);
    old->deleteLater();
}

int TRichViewEdit::pictureDecodes() const
{
    return m_pictures->decodes();
}

void TRichViewEdit::watchChanges(RichDocument *doc)
{
    connect(doc, &QTextDocument::contentsChange, this,
            [this](int from, int removed, int added) { relayOutFrameStartingAt(from + std::max(removed, added)); });
}

// The layout lays a table out again only when a change reaches past its first cell's
// marker. Removing the first row of a one-column table whose first cell is empty
// changes only that marker, as do inserting a row above such a table and the undo and
// redo of either: the layout would keep the old rows' places, and the next repaint of
// part of the table (the caret's blinking) would ask for cells that are no longer
// there. A change that ends where a table (or any frame) starts therefore takes the
// whole of it in; while the document reports the change, the layout has not yet been
// told of it and takes the wider range.
void TRichViewEdit::relayOutFrameStartingAt(int position)
{
    if (position >= m_doc->characterCount())
        return;
    QTextCursor cursor(m_doc);
    cursor.setPosition(position);
    QTextFrame *outermost = nullptr;
    for (QTextFrame *f = cursor.currentFrame(); f && f->parentFrame(); f = f->parentFrame())
        if (f->firstPosition() == position)
            outermost = f;
    if (outermost)
        m_doc->markContentsDirty(position - 1, outermost->lastPosition() + 2 - position);
}

QMimeData *TRichViewEdit::createMimeDataFromSelection() const
{
    QMimeData *data = QTextEdit::createMimeDataFromSelection();
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return data;
    QTextDocument selection;
    QTextCursor(&selection).insertFragment(cursor.selection());
    for (const QString &name : ImageNames(selection))
        selection.addResource(QTextDocument::ImageResource, QUrl(name), rtf::pictureBytes(*m_doc, name));
    data->setData(QString::fromLatin1(kRtfMime), rtf::write(selection));
    return data;
}

bool TRichViewEdit::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasFormat(QString::fromLatin1(kRtfMime)) || QTextEdit::canInsertFromMimeData(source);
}

void TRichViewEdit::insertFromMimeData(const QMimeData *source)
{
    // RTF carries the pictures with it, so it is taken before Qt's own formats. A paste
    // that cannot be read is ignored.
    if (source->hasFormat(QString::fromLatin1(kRtfMime))) {
        RichDocument pasted;
        if (rtf::read(source->data(QString::fromLatin1(kRtfMime)), pasted).ok) {
            QTextCursor cursor = textCursor();
            cursor.beginEditBlock();
            m_doc->insertDocument(cursor, pasted);
            cursor.endEditBlock();
            setTextCursor(cursor);
            return;
        }
    }
    QTextEdit::insertFromMimeData(source);
}

#include "RichViewEdit.moc"
