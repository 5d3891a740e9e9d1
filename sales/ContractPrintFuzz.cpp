// Fuzz entry point for the contract layout: arbitrary bytes as DB/Contract.html, filled
// with a contract of a few lines. Run by the fuzz targets and by the tests.
#include "ContractPrint.h"

#include <cstddef>
#include <cstdint>

void fuzzContractLayout(const uint8_t *data, size_t size)
{
    using namespace contractprint;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QString layout, error, html;
    if (!DecodeLayout(bytes, QStringLiteral("Contract.html"), layout, error))
        return;
    static const Feed feed = [] {
        QVariantMap header{{QStringLiteral("BillID"), QStringLiteral("HT20260101-001")},
                           {QStringLiteral("ClientName"), QStringLiteral("<客户>&\"名\"\n第二行")},
                           {QStringLiteral("Total"), 1234.5}, {QStringLiteral("PubStart"), 46000.0}};
        QVector<ContractPrintLine> lines;
        for (int i = 0; i < 3; ++i)
            lines.append({{QStringLiteral("GGPCode"), QStringLiteral("G%1").arg(i)},
                          {QStringLiteral("Price"), 10.25 * i}, {QStringLiteral("Unit"), i}});
        return BuildFeed(header, lines, {{QStringLiteral("EntName"), QStringLiteral("{{BillID}}")}});
    }();
    if (!FillLayout(layout, feed, html, error) && error.isEmpty())
        __builtin_trap();   // a failure always says why
}
