#include "RtfFuzz.h"

#include "Rtf.h"

#include <QTextDocument>

void fuzzRtfReader(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QTextDocument doc;
    const rtf::ReadResult result = rtf::read(bytes, doc);
    if (result.ok) {
        // Exercise the layout and the writer on whatever was read.
        doc.setPageSize(QSizeF(600, 800));
        (void)doc.pageCount();
        (void)rtf::write(doc);
    }
}
