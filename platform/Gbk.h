// GBK (code page 936) text through glibc iconv: the encoding of the layout files,
// update lists and scripts, and the byte order of the text collation.
#pragma once

#include <QByteArray>
#include <QString>

namespace gbk {

// Characters that GBK cannot spell become '?'.
QByteArray encode(const QString &text);
// Bytes that are not valid GBK become U+FFFD.
QString decode(const QByteArray &bytes);

// The GBK code of one UTF-16 unit: the byte value for ASCII, (lead << 8) | trail for
// a double-byte character, 0 when GBK has no such character. Table-driven, fast.
quint16 codeOf(char16_t unit);

}  // namespace gbk
