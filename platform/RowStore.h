// The rows of one query result held compactly: every value in 8-byte cells (numbers as
// themselves, texts and bytes as a place in a byte arena, texts in the engine's own
// UTF-8), with a type byte per cell. Rows are kept in chunks of a few thousand, so a
// result of any size takes a handful of allocations and is freed at once; a text becomes
// a QString only when a cell is read.
//
//   db::Statement st(database, sql);
//   st.bind(params);
//   const RowStore rows = RowStore::read(st);
//   rows.value(row, column);                 // QVariant as db::Statement::column gives it
#pragma once

#include "Db.h"

#include <QByteArrayView>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

class RowStore {
public:
    enum Type : quint8 { Null, Integer, Real, Text, Blob };

    RowStore() = default;
    // The rows of a prepared and bound statement, stepped to its end; with a limit, at
    // most that many, `complete` telling whether the statement had no more.
    static RowStore read(db::Statement &statement, int limit = -1, bool *complete = nullptr);
    class Builder;

    const QStringList &columns() const { return m_columns; }
    int columnCount() const { return int(m_columns.size()); }
    int rowCount() const { return m_rows; }

    Type type(int row, int column) const;
    // Null, qint64, double, QString or QByteArray; invalid for a cell out of range.
    QVariant value(int row, int column) const;
    qint64 integer(int row, int column) const;     // Integer cells only
    double real(int row, int column) const;        // Integer and Real cells
    QByteArrayView bytes(int row, int column) const;   // Text and Blob cells, as stored
    // Two cells of a column in the database's order: nulls, numbers, texts by the text
    // collation, bytes.
    int compare(int rowA, int rowB, int column) const;

    // Memory held, in bytes.
    std::size_t bytesHeld() const;

private:
    static constexpr int kChunkShift = 12;   // 4,096 rows a chunk
    static constexpr int kChunkRows = 1 << kChunkShift;
    struct Chunk {
        std::unique_ptr<quint64[]> cells;   // kChunkRows x columns, row by row
        std::unique_ptr<quint8[]> types;
        std::vector<char> arena;            // texts and bytes of the chunk's rows
        int capacity = 0;                   // rows the cells have room for
    };

    const Chunk &chunkOf(int row) const { return *m_chunks[std::size_t(row >> kChunkShift)]; }
    std::size_t cellIndex(int row, int column) const
    {
        return std::size_t(row & (kChunkRows - 1)) * std::size_t(m_columns.size()) + std::size_t(column);
    }
    bool inRange(int row, int column) const
    {
        return row >= 0 && row < m_rows && column >= 0 && column < m_columns.size();
    }

    QStringList m_columns;
    int m_rows = 0;
    std::vector<std::shared_ptr<const Chunk>> m_chunks;   // shared by copies of the store
};

// Rows worked out by code (a summary grouped in memory), a row at a time; texts are
// given in UTF-8, as the engine hands them out.
//   RowStore::Builder rows({"GGPID", "GGPName"});
//   rows.addRow();                      // every value null until set
//   rows.setInteger(0, id);
//   rows.setText(1, utf8);
//   recordSet.openRows(rows.finish());
class RowStore::Builder {
public:
    explicit Builder(const QStringList &columns);
    void addRow();
    void setInteger(int column, qint64 value);
    void setReal(int column, double value);
    void setText(int column, QByteArrayView utf8);
    RowStore finish();

private:
    std::size_t cellOf(int column) const;

    RowStore m_store;
    std::shared_ptr<Chunk> m_chunk;
    int m_inChunk = 0;   // rows of m_chunk, the last being the current one
};
