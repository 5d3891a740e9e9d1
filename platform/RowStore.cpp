/*
 * Copies query results from a stepped database statement, or rows built by code through Builder,
 * into chunks of up to 4,096 rows. Each chunk has a flat row-by-row array of 8-byte cells, a
 * parallel array of type bytes, and a byte arena for texts and blobs. Numbers are bit-copied into
 * their cell. A text or blob cell packs its arena offset and its length. Readers find a row's
 * chunk by shifting the row index and its cell by masking it, so every chunk before the last must
 * hold exactly kChunkRows rows; both read and Builder fill chunks that way.
 */
#include "RowStore.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cstring>

namespace {

// The text an empty stored text reads as: a real (if empty) text, not a null one.
const char kEmpty[] = "";

// Offset in the high 32 bits, length in the low 32: offset 5 and size 3 give 0x0000000500000003.
// bytes() splits the value back the same way, so an offset must fit in 32 bits.
quint64 packPlace(std::size_t offset, int size)
{
    return (quint64(offset) << 32) | quint32(size);
}

// Order of kinds as the database sorts them: null, numbers, text, bytes.
int kindRank(RowStore::Type t)
{
    switch (t) {
    case RowStore::Null:
        return 0;
    case RowStore::Integer:
    case RowStore::Real:
        return 1;
    case RowStore::Text:
        return 2;
    case RowStore::Blob:
        return 3;
    }
    // Reached only for a byte outside the enum, which then ranks with nulls.
    return 0;
}

}  // namespace

// A limit of -1 reads every row. Otherwise the limit is noticed only when the statement yields the
// row after it, so complete turns false only when at least one more row really exists.
RowStore RowStore::read(db::Statement &statement, int limit, bool *complete)
{
    // Starts true and is cleared only at the point where a row beyond the limit was stepped.
    if (complete)
        *complete = true;
    sqlite3_stmt *st = statement.handle();
    RowStore store;
    const int n = statement.columnCount();
    for (int i = 0; i < n; ++i)
        store.m_columns << statement.columnName(i);

    // The chunk being filled stays mutable here and becomes a shared const chunk of the store only
    // in finishChunk.
    std::shared_ptr<Chunk> chunk;
    int inChunk = 0;
    // Trims the arena's spare reservation before handing the chunk over. The cells and types
    // arrays keep their allocated capacity, which bytesHeld counts.
    auto finishChunk = [&] {
        if (!chunk)
            return;
        chunk->arena.shrink_to_fit();
        store.m_chunks.push_back(std::move(chunk));
        chunk.reset();
    };
    // A chunk starts small and doubles up to its full size, so that a short result (an
    // editor's one row) takes little memory and a long one a few large blocks.
    const std::size_t width = std::size_t(std::max(1, n));
    // Reallocates cells and types for capacity rows and copies the inChunk rows already written.
    // Callers create chunk before calling, because the assignments after the copy dereference it
    // unconditionally.
    auto grow = [&](int capacity) {
        std::unique_ptr<quint64[]> cells(new quint64[std::size_t(capacity) * width]);
        std::unique_ptr<quint8[]> types(new quint8[std::size_t(capacity) * width]);
        if (chunk && inChunk > 0) {
            std::memcpy(cells.get(), chunk->cells.get(), std::size_t(inChunk) * width * sizeof(quint64));
            std::memcpy(types.get(), chunk->types.get(), std::size_t(inChunk) * width);
        }
        chunk->cells = std::move(cells);
        chunk->types = std::move(types);
        chunk->capacity = capacity;
    };
    while (statement.step()) {
        // Checked after step: with limit 10, the eleventh successful step breaks here with m_rows
        // at 10, and no cells are stored for that row.
        if (limit >= 0 && store.m_rows == limit) {
            if (complete)
                *complete = false;
            break;
        }
        // A new chunk is started when there is none yet or the current one holds kChunkRows rows.
        // The store's first chunk starts at 16 rows and a 1 KiB arena. Any later chunk belongs to
        // a long result, so it starts at full size with a 256 KiB arena.
        if (!chunk || inChunk == kChunkRows) {
            finishChunk();
            chunk = std::make_shared<Chunk>();
            chunk->arena.reserve(store.m_rows == 0 ? 1024 : 256 * 1024);
            inChunk = 0;
            grow(store.m_rows == 0 ? 16 : kChunkRows);
        } else if (inChunk == chunk->capacity) {
            grow(std::min(kChunkRows, chunk->capacity * 2));
        }
        // Computed after any grow, since grow replaces the arrays these pointers address.
        quint64 *cells = chunk->cells.get() + std::size_t(inChunk) * std::size_t(n);
        quint8 *types = chunk->types.get() + std::size_t(inChunk) * std::size_t(n);
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER: {
                const qint64 v = sqlite3_column_int64(st, i);
                std::memcpy(&cells[i], &v, sizeof v);
                types[i] = Integer;
                break;
            }
            case SQLITE_FLOAT: {
                const double v = sqlite3_column_double(st, i);
                std::memcpy(&cells[i], &v, sizeof v);
                types[i] = Real;
                break;
            }
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                // The text or blob pointer is fetched before sqlite3_column_bytes, so the byte
                // count is that of the representation just fetched.
                const bool text = sqlite3_column_type(st, i) == SQLITE_TEXT;
                const void *data = text ? static_cast<const void *>(sqlite3_column_text(st, i)) : sqlite3_column_blob(st, i);
                const int size = sqlite3_column_bytes(st, i);
                const std::size_t offset = chunk->arena.size();
                // An empty value appends nothing and records size 0. bytes() never dereferences
                // the offset of a size-0 cell.
                if (size > 0) {
                    chunk->arena.resize(offset + std::size_t(size));
                    std::memcpy(chunk->arena.data() + offset, data, std::size_t(size));
                }
                cells[i] = packPlace(offset, size);
                types[i] = text ? Text : Blob;
                break;
            }
            // SQLITE_NULL, and any other type code, is stored as a zero cell of type Null.
            default:
                cells[i] = 0;
                types[i] = Null;
                break;
            }
        }
        ++inChunk;
        ++store.m_rows;
    }
    // Pushes the last, possibly partial, chunk; a statement with no rows leaves the store with no
    // chunks.
    finishChunk();
    return store;
}

// The column list is fixed here and sets the row width of every chunk the builder allocates.
RowStore::Builder::Builder(const QStringList &columns)
{
    m_store.m_columns = columns;
}

// Builder chunks are allocated at full kChunkRows at once and never grown. The current chunk is
// pushed only when full or at finish.
void RowStore::Builder::addRow()
{
    const std::size_t width = std::size_t(std::max<qsizetype>(1, m_store.m_columns.size()));
    if (!m_chunk || m_inChunk == kChunkRows) {
        if (m_chunk)
            m_store.m_chunks.push_back(std::move(m_chunk));
        m_chunk = std::make_shared<Chunk>();
        m_chunk->capacity = kChunkRows;
        m_chunk->cells.reset(new quint64[kChunkRows * width]);
        m_chunk->types.reset(new quint8[kChunkRows * width]);
        m_inChunk = 0;
    }
    const std::size_t first = std::size_t(m_inChunk) * width;
    // new[] leaves both arrays uninitialised, so each row is cleared to zero cells of type Null;
    // any column not set reads as null.
    std::fill_n(m_chunk->cells.get() + first, width, 0);
    std::fill_n(m_chunk->types.get() + first, width, quint8(Null));
    ++m_inChunk;
    ++m_store.m_rows;
}

// The current row is the last one added (m_inChunk - 1), so addRow must precede any setter.
std::size_t RowStore::Builder::cellOf(int column) const
{
    return std::size_t(m_inChunk - 1) * std::size_t(std::max<qsizetype>(1, m_store.m_columns.size()))
           + std::size_t(column);
}

void RowStore::Builder::setInteger(int column, qint64 value)
{
    std::memcpy(&m_chunk->cells[cellOf(column)], &value, sizeof value);
    m_chunk->types[cellOf(column)] = Integer;
}

void RowStore::Builder::setReal(int column, double value)
{
    std::memcpy(&m_chunk->cells[cellOf(column)], &value, sizeof value);
    m_chunk->types[cellOf(column)] = Real;
}

// The offset is the arena size before the append: with 10 arena bytes, a 4-byte text gets place
// (10, 4) and the arena grows to 14.
void RowStore::Builder::setText(int column, QByteArrayView utf8)
{
    m_chunk->cells[cellOf(column)] = packPlace(m_chunk->arena.size(), int(utf8.size()));
    m_chunk->arena.insert(m_chunk->arena.end(), utf8.cbegin(), utf8.cend());
    m_chunk->types[cellOf(column)] = Text;
}

// Pushes the last chunk and moves the store out, leaving the builder without a chunk.
RowStore RowStore::Builder::finish()
{
    if (m_chunk)
        m_store.m_chunks.push_back(std::move(m_chunk));
    m_inChunk = 0;
    return std::move(m_store);
}

// The only reader that checks its indices; out of range gives Null. integer, real and bytes index
// directly and need a valid row and column.
RowStore::Type RowStore::type(int row, int column) const
{
    if (!inRange(row, column))
        return Null;
    return Type(chunkOf(row).types[cellIndex(row, column)]);
}

// Reads the cell's bits as qint64 whatever its type.
qint64 RowStore::integer(int row, int column) const
{
    qint64 v = 0;
    std::memcpy(&v, &chunkOf(row).cells[cellIndex(row, column)], sizeof v);
    return v;
}

// Integer cells are converted, so compare can weigh an Integer against a Real through this one
// call.
double RowStore::real(int row, int column) const
{
    const Chunk &c = chunkOf(row);
    const std::size_t at = cellIndex(row, column);
    if (c.types[at] == Integer)
        return double(integer(row, column));
    double v = 0;
    std::memcpy(&v, &c.cells[at], sizeof v);
    return v;
}

// A size-0 cell returns a view of kEmpty with a non-null pointer, so value() builds an empty, not
// a null, string or byte array.
QByteArrayView RowStore::bytes(int row, int column) const
{
    const Chunk &c = chunkOf(row);
    const quint64 place = c.cells[cellIndex(row, column)];
    const int size = int(place & 0xffffffffu);
    if (size == 0)
        return QByteArrayView(kEmpty, 0);
    return QByteArrayView(c.arena.data() + (place >> 32), size);
}

// Null cells and cells out of range both give an invalid QVariant.
QVariant RowStore::value(int row, int column) const
{
    switch (type(row, column)) {
    case Integer:
        return QVariant(integer(row, column));
    case Real:
        return QVariant(real(row, column));
    case Text: {
        const QByteArrayView b = bytes(row, column);
        return QVariant(QString::fromUtf8(b.data(), b.size()));
    }
    case Blob: {
        const QByteArrayView b = bytes(row, column);
        return QVariant(QByteArray(b.data(), b.size()));
    }
    case Null:
        break;
    }
    return {};
}

// Kind rank decides first. Two integers compare exactly; a mixed pair compares as doubles, so
// Integer 3 against Real 2.5 gives 3.0 > 2.5, result 1. Texts compare through db::compareJetUtf8
// on their stored UTF-8. Blobs compare bytewise over the shorter length, then the shorter blob
// sorts first: "ab" against "abc" finds no difference in two bytes and returns -1.
int RowStore::compare(int rowA, int rowB, int column) const
{
    const Type ta = type(rowA, column);
    const Type tb = type(rowB, column);
    const int ka = kindRank(ta), kb = kindRank(tb);
    if (ka != kb)
        return ka < kb ? -1 : 1;
    switch (ka) {
    case 1:
        if (ta == Integer && tb == Integer) {
            const qint64 x = integer(rowA, column), y = integer(rowB, column);
            return x < y ? -1 : (x > y ? 1 : 0);
        } else {
            const double x = real(rowA, column), y = real(rowB, column);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
    case 2:
        return db::compareJetUtf8(bytes(rowA, column), bytes(rowB, column));
    case 3: {
        const QByteArrayView x = bytes(rowA, column), y = bytes(rowB, column);
        const int c = std::memcmp(x.data(), y.data(), std::size_t(std::min(x.size(), y.size())));
        if (c != 0)
            return c < 0 ? -1 : 1;
        return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
    }
    default:
        return 0;
    }
}

// Counts allocated room, not rows used: capacity × width × 9 bytes (8 for the cell, 1 for the
// type) plus arena capacity. A full chunk of 3 columns holds 4,096 × 3 × 9 = 110,592 bytes before
// its arena.
std::size_t RowStore::bytesHeld() const
{
    std::size_t bytes = 0;
    const std::size_t width = std::size_t(std::max<qsizetype>(1, m_columns.size()));
    for (const auto &c : m_chunks)
        bytes += std::size_t(c->capacity) * width * (sizeof(quint64) + 1) + c->arena.capacity();
    return bytes;
}
