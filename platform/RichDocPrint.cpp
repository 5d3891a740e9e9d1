/*
 * Lays out a copy of a document on pages measured in pixels of a 96 dpi page, and paints those
 * pages on a printer or into an image. AssignSource copies the document and sets the page count to
 * zero, so FormatPages must run before drawPage, print or renderPage. FormatPages sets the
 * layout's paint device, margins and page size, and stores the page size and count that the
 * painting methods read. drawPage paints one page of the continuous layout; print and renderPage
 * scale layout units to their own device and call it for each page.
 */
#include "RichDocPrint.h"

#include "PdfText.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPrinter>
#include <QTextFrame>

namespace {
qreal mmToPx(qreal mm)
{
    // 25.4 mm make an inch; A4's 210 mm width gives 210 / 25.4 * 96 ≈ 793.7 px.
    return mm / 25.4 * RichDocPrint::kDpi;
}
}  // namespace

RichDocPrint::RichDocPrint() : m_device(1, 1, QImage::Format_RGB32), m_doc(std::make_unique<RichDocument>())
{
    // Dots per inch divided by 0.0254 gives dots per meter (96 gives about 3780), so the layout
    // measures text at 96 dpi.
    m_device.setDotsPerMeterX(qRound(kDpi / 0.0254));
    m_device.setDotsPerMeterY(qRound(kDpi / 0.0254));
}

RichDocPrint::~RichDocPrint() = default;

void RichDocPrint::AssignSource(const QTextDocument &doc)
{
    m_doc->copyFrom(doc);
    pdftext::UseChineseFace(*m_doc);
    // With zero pages, print draws nothing until FormatPages lays out the new copy.
    m_pages = 0;
}

int RichDocPrint::FormatPages(const QPageSize &pageSize)
{
    const QSizeF mm = pageSize.size(QPageSize::Millimeter);
    m_pagePx = QSizeF(mmToPx(mm.width()), mmToPx(mm.height()));
    m_doc->documentLayout()->setPaintDevice(&m_device);
    QTextFrameFormat frame = m_doc->rootFrame()->frameFormat();
    frame.setMargin(mmToPx(kMarginMm));
    frame.setPadding(0);
    m_doc->rootFrame()->setFrameFormat(frame);
    m_doc->setPageSize(m_pagePx);
    m_pages = m_doc->pageCount();
    return m_pages;
}

void RichDocPrint::drawPage(QPainter &painter, int page, bool marginLines) const
{
    const QRectF pageRect(QPointF(0, 0), m_pagePx);
    painter.save();
    painter.setClipRect(pageRect);
    painter.fillRect(pageRect, Qt::white);
    const QImage &background = m_doc->background();
    if (!background.isNull()) {
        // Drawn once from the page's top-left corner, under the margins too, so that a
        // picture made for the whole page prints whole.
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(background.size())), background);
    }
    if (marginLines) {
        const qreal margin = mmToPx(kMarginMm);
        painter.setPen(QPen(Qt::gray, 0, Qt::DotLine));
        painter.drawRect(pageRect.adjusted(margin, margin, -margin, -margin));
    }
    // Page n of the layout starts at n page heights down, so the layout is shifted up by that
    // much. Page 2 of A4 (≈1122.5 px tall) is shifted up ≈2245 px, and the clip keeps only that
    // band.
    painter.translate(0, -page * m_pagePx.height());
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(0, page * m_pagePx.height(), m_pagePx.width(), m_pagePx.height());
    context.palette.setColor(QPalette::Text, Qt::black);
    painter.setClipRect(context.clip);
    m_doc->documentLayout()->draw(&painter, context);
    painter.restore();
}

PrintOutcome RichDocPrint::print(QPrinter *printer, bool marginLines, const std::function<bool(double)> &progress) const
{
    printer->setFullPage(true);
    QPainter painter;
    if (!painter.begin(printer))
        return pdftext::BeginFailed(*printer);
    const QRectF paper = printer->paperRect(QPrinter::DevicePixel);
    // The smaller ratio keeps the whole page on the paper without distortion, and leaves spare
    // room on one side.
    const qreal scale = std::min(paper.width() / m_pagePx.width(), paper.height() / m_pagePx.height());
    for (int page = 0; page < m_pages; ++page) {
        // The fraction is taken before each page is drawn: page 3 of 10 reports 0.3.
        if (progress && !progress(double(page) / m_pages))
            return pdftext::CancelPrint(*printer, painter);
        if (page > 0 && !printer->newPage()) {
            return pdftext::NewPageFailed(*printer, painter);
        }
        painter.save();
        painter.scale(scale, scale);
        drawPage(painter, page, marginLines);
        painter.restore();
    }
    if (progress)
        progress(-1);   // the file is checked and corrected next
    painter.end();   // a PDF job ends as done even when its writes failed: the file tells
    return pdftext::FinishPdfPrint(*printer, m_doc->toPlainText());
}

QImage RichDocPrint::renderPage(int page, int dpi) const
{
    // A dpi of 192 gives scale 2, so an A4 page becomes 1587×2245 pixels.
    const qreal scale = dpi / kDpi;
    QImage image((m_pagePx * scale).toSize(), QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    drawPage(painter, page);
    painter.end();
    return image;
}
