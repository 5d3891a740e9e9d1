// Times opening a document attachment at the bounds of what the editor takes in: the
// editor's open of a document file with 40,000 formatted paragraphs, page breaks, 200
// tables of 100 cells, pictures and a background, beside its floor: the same file's
// archive read and its HTML read by the toolkit in one call.
#include "testsupport.h"

#include "BenchSupport.h"
#include "FJStore.h"
#include "RichDocument.h"
#include "uResFJDocEdit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextCursor>
#include <QTextTable>
#include <cstdio>
#include <zip.h>

namespace {

// 40,000 paragraphs divided among 200 tables puts a table after every 200th paragraph, so the file
// holds 200 tables of 10 x 10, the 20,000 cells the printed row reports.
constexpr int kParagraphs = 40000;
constexpr int kTables = 200;
constexpr int kTableSide = 10;

void fillAtTheBounds(RichDocument &doc)
{
    QTextCursor c(&doc);
    QTextCharFormat plain, bold;
    plain.setFontPointSize(12);
    bold.setFontPointSize(14);
    bold.setFontWeight(QFont::Bold);
    bold.setForeground(QColor(180, 0, 0));
    QStringList pictures;
    // The ten pictures are stored in the document before any text; their returned names are reused
    // in turn by the image formats below.
    for (int i = 0; i < 10; ++i)
        pictures << doc.addPicture(testsupport::pngBytes(40, 30, qRgb(20 * i, 100, 200)));
    for (int p = 0; p < kParagraphs; ++p) {
        QTextBlockFormat block;
        // Pages break before paragraphs 99, 199 and so on, which gives 400 page breaks.
        if (p % 100 == 99)
            block.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        if (p % 7 == 0)
            block.setAlignment(Qt::AlignHCenter);
        // Paragraph 0 writes into the document's existing first block, so its block format,
        // centred because 0 % 7 == 0, is never applied.
        if (p > 0)
            c.insertBlock(block, plain);
        c.insertText(QStringLiteral("第%1段，广告位说明文字，").arg(p), plain);
        c.insertText(QStringLiteral("重点内容"), bold);
        // Paragraphs 0, 4000, …, 36000 each get one image, and index (p / 4000) % 10 uses each of
        // the ten pictures once.
        if (p % 4000 == 0) {
            QTextImageFormat image;
            image.setName(pictures[(p / 4000) % pictures.size()]);
            image.setWidth(40);
            image.setHeight(30);
            c.insertImage(image);
        }
        if (p % (kParagraphs / kTables) == 0) {
            QTextTable *t = c.insertTable(kTableSide, kTableSide);
            for (int r = 0; r < kTableSide; ++r)
                for (int col = 0; col < kTableSide; ++col)
                    t->cellAt(r, col).firstCursorPosition().insertText(QStringLiteral("%1-%2").arg(r).arg(col));
            // After insertTable the cursor sits in the first cell, so it moves to the end to
            // continue writing after the table.
            c.movePosition(QTextCursor::End);
        }
    }
    doc.setBackground(testsupport::jpegBytes(200, 200, qRgb(250, 250, 230)));
}

// The floor: the archive read and its HTML read in one call.
void readFloor(const QString &path)
{
    int code = 0;
    zip_t *za = zip_open(path.toUtf8().constData(), ZIP_RDONLY, &code);
    zip_stat_t st;
    zip_stat(za, "content.html", 0, &st);
    // The buffer is sized from the entry's stat and left uninitialised, because zip_fread fills
    // it.
    QByteArray html(qsizetype(st.size), Qt::Uninitialized);
    zip_file_t *f = zip_fopen(za, "content.html", 0);
    zip_fread(f, html.data(), st.size);
    zip_fclose(f);
    zip_close(za);
    QTextDocument doc;
    doc.setHtml(QString::fromUtf8(html));
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    testsupport::ProgramFolder folder;
    const QString name = QStringLiteral("20240601100000.RVF");
    {
        // The scope destroys the built document before timing, so its memory is gone before the
        // editor opens the saved file.
        RichDocument doc;
        fillAtTheBounds(doc);
        QString error;
        if (!doc.save(fjstore::pathOf(name), &error)) {
            std::fprintf(stderr, "cannot write the document: %s\n", qPrintable(error));
            return 1;
        }
        // The run stops unless the saved content is within the bounds the check enforces.
        if (!RichDocument::contentBeyondBounds(doc).isEmpty()) {
            std::fprintf(stderr, "the document is beyond the bounds: %s\n", qPrintable(RichDocument::contentBeyondBounds(doc)));
            return 1;
        }
    }
    bench::printHeader();
    // Each of the three runs builds a fresh editor; a failed open is only reported and still
    // counts as a run.
    const double openMs = bench::medianOf(3, [&] {
        TfrmResFJDocEdit frm;
        if (!frm.ReadyData(1, QStringLiteral("说明"), name))
            std::fprintf(stderr, "the document did not open\n");
    });
    const double floorMs = bench::medianOf(3, [&] { readFloor(fjstore::pathOf(name)); });
    bench::printRow(QStringLiteral("document editor: open a document at the bounds (%1 paragraphs, %2 cells)")
                        .arg(kParagraphs)
                        .arg(kTables * kTableSide * kTableSide),
                    openMs, floorMs, 2.0, 0);
    return bench::exitStatus();
}
