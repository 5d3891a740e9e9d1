// Times typing in the document editor beside a large photo: one key and its repaint on
// the line that holds a 24-megapixel JPEG (and a 33-megapixel PNG), beside its floor:
// the same key on the same line before the picture was inserted.
#include "testsupport.h"

#include "BenchSupport.h"
#include "Dialogs.h"
#include "RichDocument.h"
#include "uResFJDocEdit.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <cstdio>

namespace {

constexpr int kKeys = 10;

// A photo-like picture: a gradient, so that the encoder has real work to store.
QByteArray photo(int w, int h, const char *format)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb(x * 255 / w, y * 255 / h, 128);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, qstrcmp(format, "JPEG") == 0 ? 90 : -1);
    return bytes;
}

// Milliseconds per key, typed with its repaint at the end of the given paragraph.
double perKey(TfrmResFJDocEdit &frm, int paragraph)
{
    QTextCursor at(frm.document()->findBlockByNumber(paragraph));
    at.movePosition(QTextCursor::EndOfBlock);
    frm.rve->setTextCursor(at);
    frm.rve->ensureCursorVisible();
    QCoreApplication::processEvents();
    return bench::medianOf(5, [&] {
        for (int k = 0; k < kKeys; ++k) {
            QTest::keyClick(frm.rve, k % 2 ? Qt::Key_Backspace : Qt::Key_A);
            QCoreApplication::processEvents();   // the repaint a user waits for
        }
    }) / kKeys;
}

bool typingBeside(const QString &what, const QByteArray &bytes, const QString &file)
{
    testsupport::ProgramFolder folder;
    const QString path = testsupport::writeFile(folder.file(file), bytes);
    TfrmResFJDocEdit frm;
    frm.ReadyData(-1, QStringLiteral("照片"), QString());
    frm.resize(1000, 750);
    frm.show();
    if (!QTest::qWaitForWindowExposed(&frm))
        return false;
    frm.rve->setFocus();
    frm.rve->insertPlainText(QStringLiteral("第一行\n图片后的文字"));
    const double floorMs = perKey(frm, 1);   // the same line before the picture is there
    QTextCursor start(frm.document()->findBlockByNumber(1));
    frm.rve->setTextCursor(start);
    {
        dlg::Script script;
        script.file(path);
        frm.InsertPictureClick();
    }
    if (ImageNames(*frm.document()).size() != 1) {
        std::fprintf(stderr, "the picture (%lld bytes) was not inserted\n", qint64(bytes.size()));
        return false;
    }
    const double ms = perKey(frm, 1);
    return bench::printRow(QStringLiteral("document editor: a key beside a %1").arg(what), ms, floorMs, 0, 16);
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    bench::printHeader();
    typingBeside(QStringLiteral("24 Mpx JPEG (6000x4000)"), photo(6000, 4000, "JPEG"), QStringLiteral("photo.jpg"));
    typingBeside(QStringLiteral("33 Mpx PNG (7000x4700)"), photo(7000, 4700, "PNG"), QStringLiteral("photo.png"));
    return bench::exitStatus();
}
