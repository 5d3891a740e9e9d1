// Picture decoding for the attachment previews. JPEG goes through libjpeg, with its
// fatal errors caught, so a damaged file gives a null image and a message instead of
// ending the program; other formats fall back to Qt's own readers.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace jpeg {

// True when the bytes start with the JPEG start-of-image marker.
bool looksLikeJpeg(const QByteArray &bytes);

// Decodes JPEG bytes. A null image on failure, with the reason in *error: a damaged or
// truncated stream, an unsupported colour space, or a picture too large to hold.
QImage decode(const QByteArray &bytes, QString *error = nullptr);

// Reads a picture file: JPEG content through decode() whatever the file's extension,
// anything else through QImage. A null image on failure, with the reason in *error.
QImage loadPicture(const QString &path, QString *error = nullptr);

// Encodes a picture as baseline JPEG through libjpeg at the quality (1..100). Empty
// bytes on failure, with the reason in *error.
QByteArray encode(const QImage &image, int quality, QString *error = nullptr);
// Writes encode()'s bytes to the file, replacing it whole (a failed write leaves an
// existing file as it was). False on failure, with the reason in *error.
bool saveJpeg(const QImage &image, const QString &path, int quality, QString *error = nullptr);

}  // namespace jpeg
