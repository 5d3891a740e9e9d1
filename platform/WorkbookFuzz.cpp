#include "WorkbookFuzz.h"

#include "Workbook.h"

#include <QStringList>
#include <QTemporaryFile>

void fuzzWorkbookReader(const uint8_t *data, size_t size)
{
    // Both libraries read from a file; the bytes go to a temporary one.
    QTemporaryFile file;
    if (!file.open())
        return;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();

    wb::Limits limits;   // tighter than in use, so that one input stays quick
    limits.maxPartBytes = 16LL << 20;
    limits.maxTokenBytes = 4LL << 20;
    limits.maxSharedTextChars = 4LL << 20;
    try {
        auto book = wb::Workbook::open(file.fileName(), limits);
        const int sheets = book->sheetNames().size();
        for (int i = 0; i < sheets; ++i) {
            auto sheet = book->readSheet(i);
            int row = 0;
            QStringList cells;
            while (sheet->nextRow(row, cells))
                (void)sheet->progress();
        }
    } catch (const wb::WorkbookError &) {
    }
}
