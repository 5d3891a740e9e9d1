#include "JpegImage.h"

#include <QFile>
#include <QImageReader>
#include <QBuffer>
#include <QSaveFile>

#include <algorithm>
#include <cstdlib>

#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace jpeg {

namespace {

// Larger pictures are refused rather than risking an allocation the machine cannot make.
constexpr qint64 kMaxPixels = 120LL * 1000 * 1000;

// libjpeg reports fatal errors through error_exit, which must not return: we jump back
// to the decoder with the formatted message. Warnings are collected silently; a stream
// that ends early is treated as damaged, since the decoder would otherwise pad it grey.
struct ErrorManager {
    jpeg_error_mgr pub;   // first, so libjpeg's pointer is also ours
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
};

void onFatalError(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void onMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;   // trace output
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    cinfo->err->num_warnings++;
    if (cinfo->err->msg_code == JWRN_JPEG_EOF && !err->truncated) {
        err->truncated = true;
        (*cinfo->err->format_message)(cinfo, err->message);
    }
}

inline QRgb cmykToRgb(int c, int m, int y, int k, bool inverted)
{
    if (!inverted) {   // plain CMYK: 0 = no ink
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
    }
    // Adobe writes inverted CMYK: 255 = no ink, so the channel times K is the colour.
    return qRgb(c * k / 255, m * k / 255, y * k / 255);
}

// Everything that libjpeg may jump out of lives here. No local between setjmp and a
// longjmp has a destructor; the image is the caller's, so the jump skips nothing.
bool decodeInto(const unsigned char *data, unsigned long size, QImage *out, ErrorManager *err)
{
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    std::memset(err, 0, sizeof *err);
    cinfo.err = jpeg_std_error(&err->pub);
    err->pub.error_exit = onFatalError;
    err->pub.emit_message = onMessage;

    if (setjmp(err->jump)) {
        jpeg_destroy_decompress(&cinfo);
        *out = QImage();
        return false;
    }

    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    // Refused from the header: jpeg_start_decompress already allocates buffers of the
    // picture's size (a progressive picture's whole coefficient array), so a few bytes
    // claiming a huge picture would otherwise take gigabytes.
    if (qint64(cinfo.image_width) * cinfo.image_height > kMaxPixels) {
        std::snprintf(err->message, sizeof err->message, "Picture too large (%u x %u)", cinfo.image_width,
                      cinfo.image_height);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // libjpeg's own working memory stays within what such a picture needs.
    cinfo.mem->max_memory_to_use = 2L * kMaxPixels * 4;

    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    const bool gray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    cinfo.out_color_space = cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&cinfo);

    const int width = static_cast<int>(cinfo.output_width);
    const int height = static_cast<int>(cinfo.output_height);
    if (width <= 0 || height <= 0 || qint64(width) * height > kMaxPixels) {
        std::snprintf(err->message, sizeof err->message, "Picture too large (%d x %d)", width, height);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    *out = QImage(width, height,
                  cmyk ? QImage::Format_RGB32 : gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (out->isNull()) {
        std::snprintf(err->message, sizeof err->message, "Not enough memory for the picture");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }

    JSAMPARRAY cmykRow = nullptr;
    if (cmyk)
        cmykRow = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                             JDIMENSION(width) * 4, 1);
    const bool inverted = cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = static_cast<int>(cinfo.output_scanline);
        if (!cmyk) {
            JSAMPROW row = out->scanLine(y);
            jpeg_read_scanlines(&cinfo, &row, 1);
            continue;
        }
        jpeg_read_scanlines(&cinfo, cmykRow, 1);
        const JSAMPLE *in = cmykRow[0];
        auto *px = reinterpret_cast<QRgb *>(out->scanLine(y));
        for (int x = 0; x < width; ++x, in += 4)
            px[x] = cmykToRgb(in[0], in[1], in[2], in[3], inverted);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);

    if (err->truncated) {
        *out = QImage();
        return false;
    }
    return true;
}

}  // namespace

bool looksLikeJpeg(const QByteArray &bytes)
{
    return bytes.size() >= 3 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8 && uchar(bytes[2]) == 0xFF;
}

QImage decode(const QByteArray &bytes, QString *error)
{
    QImage image;
    if (bytes.isEmpty()) {
        if (error)
            *error = QStringLiteral("Empty JPEG data");
        return image;
    }
    ErrorManager err;
    const bool ok = decodeInto(reinterpret_cast<const unsigned char *>(bytes.constData()),
                               static_cast<unsigned long>(bytes.size()), &image, &err);
    if (!ok) {
        if (error)
            *error = QString::fromLocal8Bit(err.message);
        return QImage();
    }
    if (error)
        error->clear();
    return image;
}

QImage loadPicture(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return QImage();
    }
    const QByteArray bytes = file.readAll();
    if (looksLikeJpeg(bytes))
        return decode(bytes, error);

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (error)
        *error = image.isNull() ? reader.errorString() : QString();
    return image;
}

namespace {

// The encoder's part that libjpeg may jump out of; rgb holds the picture as RGB888.
bool encodeInto(const QImage &rgb, int quality, unsigned char **buffer, unsigned long *size, ErrorManager *err)
{
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    std::memset(err, 0, sizeof *err);
    cinfo.err = jpeg_std_error(&err->pub);
    err->pub.error_exit = onFatalError;
    err->pub.emit_message = onMessage;
    if (setjmp(err->jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = JDIMENSION(rgb.width());
    cinfo.image_height = JDIMENSION(rgb.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

QByteArray encode(const QImage &image, int quality, QString *error)
{
    if (image.isNull() || image.width() > 65500 || image.height() > 65500) {
        if (error)
            *error = QStringLiteral("图片为空或过大");
        return {};
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    ErrorManager err;
    const bool ok = encodeInto(rgb, std::clamp(quality, 1, 100), &buffer, &size, &err);
    QByteArray bytes;
    if (ok && buffer)
        bytes = QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    if (!ok && error)
        *error = QString::fromLocal8Bit(err.message);
    return bytes;
}

bool saveJpeg(const QImage &image, const QString &path, int quality, QString *error)
{
    const QByteArray bytes = encode(image, quality, error);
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

}  // namespace jpeg
