// The print component of the document attachments: a copy of a document laid out on
// A4 pages with 20 mm margins, its background picture drawn on every page from the
// page's top-left corner. The preview window shows these pages and prints them.
#pragma once

#include "PdfText.h"
#include "RichDocument.h"

#include <QImage>
#include <QPageSize>
#include <QString>
#include <functional>
#include <memory>

class QPainter;
class QPrinter;

class RichDocPrint {
public:
    static constexpr qreal kMarginMm = 20;
    static constexpr qreal kDpi = 96;   // layout units: pixels of a 96 dpi page

    RichDocPrint();
    ~RichDocPrint();

    // Copies content, styles, pictures and background of the document; Chinese text
    // prints in the Simplified Chinese face.
    void AssignSource(const QTextDocument &doc);
    // Lays the copy out on pages of the given size; returns the page count.
    int FormatPages(const QPageSize &pageSize = QPageSize(QPageSize::A4));
    int pagesCount() const { return m_pages; }
    QSizeF pageSizePx() const { return m_pagePx; }

    // Paints one page (0-based) with the painter set to layout units, the page's
    // top-left corner at the origin; marginLines adds the margins as dotted lines
    // (for the preview, not for paper).
    void drawPage(QPainter &painter, int page, bool marginLines = false) const;
    // Paints every page on the printer (a printer, its preview or a PDF file, which is
    // then checked and its text corrected: PdfText.h). progress, when given, hears the
    // part done before each page and stops the job when it returns false (Cancelled).
    PrintOutcome print(QPrinter *printer, bool marginLines = false,
                       const std::function<bool(double)> &progress = nullptr) const;
    // One page as a picture at the given resolution.
    QImage renderPage(int page, int dpi) const;

    const RichDocument &document() const { return *m_doc; }

private:
    QImage m_device;   // the layout's paint device: fixes the units at 96 dpi
    std::unique_ptr<RichDocument> m_doc;
    QSizeF m_pagePx;
    int m_pages = 0;
};
