/*
 * Checks the JPEG decoder and the picture loader against data the test makes itself. encodeSolid
 * compresses a one-colour picture with libjpeg in memory, and near compares decoded pixels while
 * allowing for lossy compression. Grey, RGB and CMYK pictures must decode to the expected colour.
 * Damaged or truncated streams must give a null image and an error text. A header claiming a huge
 * picture must be refused without a matching rise in peak memory, and loadPicture must go by a
 * file's bytes rather than its name.
 */
#include "testsupport.h"

#include "JpegImage.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>
extern "C" {
#include <jpeglib.h>
#include <sys/resource.h>
}

namespace {

// Encodes a solid picture with libjpeg itself, so the tests need no image plugin.
// components: 1 grey, 3 RGB, 4 CMYK (libjpeg then writes the Adobe marker).
QByteArray encodeSolid(int width, int height, int components, const QVector<int> &pixel)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    // jpeg_mem_dest allocates the output buffer itself and fills out and outSize when compression
    // finishes; the bytes are copied into a QByteArray and the buffer is then freed.
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // jpeg_set_defaults derives its settings from in_color_space, so the colour space must be set
    // before this call.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // Samples are interleaved per pixel: a width of 37 with 3 components gives 111 samples, R G B
    // repeated.
    std::vector<JSAMPLE> row(size_t(width) * size_t(components));
    for (int x = 0; x < width; ++x)
        for (int c = 0; c < components; ++c)
            row[x * components + c] = JSAMPLE(pixel[c]);
    // The same row is written for every scanline; each call advances next_scanline by one.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char *>(out), int(outSize));
    std::free(out);
    return bytes;
}

// Alpha is ignored and each of red, green and blue may differ by up to 6, so (200, 40, 90) decoded
// as (203, 38, 91) still matches.
bool near(QRgb a, QRgb b, int tolerance = 6)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

}  // namespace

class TstJpeg : public QObject {
    Q_OBJECT
private slots:
    void decodesColourSpaces_data();
    void decodesColourSpaces();
    void damagedDataGivesNullImage_data();
    void damagedDataGivesNullImage();
    void hugePictureRefusedFromHeader();
    void loadPictureSniffsContent();
};

void TstJpeg::decodesColourSpaces_data()
{
    QTest::addColumn<int>("components");
    QTest::addColumn<QVector<int>>("pixel");
    QTest::addColumn<uint>("expected");
    QTest::newRow("rgb") << 3 << QVector<int>{200, 40, 90} << uint(qRgb(200, 40, 90));
    QTest::newRow("grey") << 1 << QVector<int>{128} << uint(qRgb(128, 128, 128));
    // Adobe CMYK is stored inverted: 255 = no ink. No cyan, full magenta and yellow: red.
    QTest::newRow("adobe cmyk") << 4 << QVector<int>{255, 0, 0, 255} << uint(qRgb(255, 0, 0));
}

void TstJpeg::decodesColourSpaces()
{
    QFETCH(int, components);
    QFETCH(QVector<int>, pixel);
    QFETCH(uint, expected);
    QString error;
    // Neither 37 nor 21 is a multiple of 8, so the decoder must handle partial blocks at the right
    // and bottom edges; (18, 10) is near the centre.
    const QImage image = jpeg::decode(encodeSolid(37, 21, components, pixel), &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.size(), QSize(37, 21));
    QVERIFY2(near(image.pixel(18, 10), expected),
             qPrintable(QString::number(image.pixel(18, 10), 16)));
}

void TstJpeg::damagedDataGivesNullImage_data()
{
    // A well-formed 64×48 stream that the truncated and scrambled rows below are cut or altered
    // from.
    const QByteArray good = encodeSolid(64, 48, 3, {10, 20, 30});
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("marker only") << QByteArray("\xFF\xD8\xFF", 3);
    QTest::newRow("garbage after marker") << QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(500, '\x5A');
    QTest::newRow("header only") << good.left(200);
    QTest::newRow("truncated scan") << good.left(good.size() - 40);
    QByteArray scrambled = good;
    // Every seventh byte from offset 150 becomes 0xFF, up to but not including the last two bytes,
    // which stay as encoded.
    for (int i = 150; i < scrambled.size() - 2; i += 7)
        scrambled[i] = char(0xFF);   // markers in the middle of the entropy-coded data
    QTest::newRow("scrambled") << scrambled;
}

void TstJpeg::damagedDataGivesNullImage()
{
    QFETCH(QByteArray, bytes);
    QString error;
    const QImage image = jpeg::decode(bytes, &error);   // must return, not abort
    QVERIFY(image.isNull());
    // A null image alone is not enough: the caller must also get a reason.
    QVERIFY(!error.isEmpty());
}

// A few hundred bytes that claim a 65000 x 65000 picture in several scans: refused from
// the header, before libjpeg sets up buffers of that size (found by fuzzing).
void TstJpeg::hugePictureRefusedFromHeader()
{
    QFile f(QStringLiteral(SOURCE_DIR "/tests/fuzz/jpeg_reader/huge_multiscan.jpg"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // ru_maxrss is the peak resident size, in kilobytes on Linux; a peak never falls, so the
    // difference shows any growth during decode. Even one byte per pixel of 65000×65000 would be
    // about 4.2 GB, far beyond the 100 MB allowed.
    const auto peakKb = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return qint64(usage.ru_maxrss);
    };
    const qint64 before = peakKb();
    QString error;
    QVERIFY(jpeg::decode(bytes, &error).isNull());
    QVERIFY2(error.startsWith(QLatin1String("Picture too large")), qPrintable(error));
    QVERIFY2(peakKb() - before < 100 * 1024, "the decoder took memory for the claimed size");
}

void TstJpeg::loadPictureSniffsContent()
{
    QTemporaryDir dir;
    // A PNG stored under a .JPG name (the store keeps the chosen file's bytes).
    QImage png(10, 8, QImage::Format_RGB32);
    png.fill(qRgb(0, 0, 255));
    QByteArray pngBytes;
    QBuffer buffer(&pngBytes);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(png.save(&buffer, "PNG"));
    // The PNG is written under a .JPG name, so only the content can tell the loader which format
    // it is.
    const QString pngPath = testsupport::writeFile(dir.filePath("a.JPG"), pngBytes);
    QString error;
    QImage image = jpeg::loadPicture(pngPath, &error);
    QCOMPARE(image.size(), QSize(10, 8));
    // PNG is lossless, so the pixel is compared exactly rather than with near.
    QCOMPARE(image.pixel(0, 0), qRgb(0, 0, 255));

    const QString jpgPath = testsupport::writeFile(dir.filePath("b.jpeg"), encodeSolid(5, 4, 3, {0, 0, 0}));
    QCOMPARE(jpeg::loadPicture(jpgPath).size(), QSize(5, 4));

    // A missing file and a text file named .JPG both give a null image with an error set.
    QVERIFY(jpeg::loadPicture(dir.filePath("missing.JPG"), &error).isNull());
    QVERIFY(!error.isEmpty());
    const QString text = testsupport::writeFile(dir.filePath("c.JPG"), "not a picture");
    QVERIFY(jpeg::loadPicture(text, &error).isNull());
    QVERIFY(!error.isEmpty());
}

QTEST_MAIN(TstJpeg)
#include "tst_jpeg.moc"
