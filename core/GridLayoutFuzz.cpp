// Fuzz entry point for the grid column-layout files (DB/*.txt, GBK): arbitrary bytes
// against a grid's captions. Run by the fuzz targets and by the tests.
#include "uGridHelpers.h"

#include <cstddef>
#include <cstdint>

void fuzzGridLayout(const uint8_t *data, size_t size)
{
    static const QStringList captions = {QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("名称"),
                                         QStringLiteral("发布日期|开始"), QStringLiteral("Code"), QString()};
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QVector<int> order = GridColumnOrder(captions, bytes);
    if (order.isEmpty())
        return;
    // Applied layouts are permutations: no column lost, none twice.
    QVector<bool> seen(captions.size(), false);
    if (order.size() != captions.size())
        __builtin_trap();
    for (int i : order) {
        if (i < 0 || i >= captions.size() || seen[i])
            __builtin_trap();
        seen[i] = true;
    }
}
