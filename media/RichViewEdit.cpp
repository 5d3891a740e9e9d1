#include "RichViewEdit.h"

#include "RichDocument.h"
#include "Rtf.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextFrame>

#include <algorithm>

namespace {

const char kRtfMime[] = "text/rtf";

bool hasPageBreak(const QTextBlock &block)
{
    return block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore;
}

}  // namespace

TRichViewEdit::TRichViewEdit(QWidget *parent) : QTextEdit(parent), m_doc(new RichDocument(this))
{
    setDocument(m_doc);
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
    watchChanges(doc);
    old->deleteLater();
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
