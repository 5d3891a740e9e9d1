// Fuzz entry point for the updater's parsers: arbitrary bytes as an update list and as
// an update script. Run by the fuzz targets and by the tests.
#include "UpdateList.h"

#include <cstddef>
#include <cstdint>

void fuzzUpdateParsers(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const update::ParsedList list = update::parseUpdateList(bytes);
    if (list.ok()) {
        for (const QByteArray &installed : {QByteArray(), QByteArray("2000010100"), bytes.left(10)}) {
            const update::Selection s = update::selectEntries(list.lines, installed);
            if (s.entries.size() > list.lines.size() || update::stampGreater(installed, s.newest))
                __builtin_trap();
            for (const update::ListLine &line : s.entries)
                if (update::parseEntry(line.entry).kind == update::Kind::None || line.sha256.size() != 32)
                    __builtin_trap();
        }
    }
    const update::ParsedScript script = update::parseSqlScript(bytes);
    for (const QString &batch : script.batches)
        if (!batch.endsWith(QLatin1String("\r\n")))
            __builtin_trap();
}
