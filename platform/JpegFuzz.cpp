// Fuzz entry point for the JPEG reader: arbitrary bytes as a picture attachment.
// Run by the fuzz targets and by the tests.
#include "JpegImage.h"

#include <cstddef>
#include <cstdint>

void fuzzJpegReader(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const QImage image = jpeg::decode(bytes, &error);
    if (image.isNull() == error.isEmpty())
        __builtin_trap();   // either a picture or a reason
    if (!image.isNull())
        (void)image.pixel(image.width() - 1, image.height() - 1);
}
