// The update list "UpdateCnt.txt" and the update scripts: parsers of bytes that come
// from outside (the update server or a package folder). Pure functions, no I/O.
//
// A list line (GBK): a version stamp of ten ASCII digits, then the entry text: a kind
// tag in square brackets ("[CLIENT]" or "[SQL]", any letter case), the local name, a TAB
// and the remote name; then a TAB, the SHA-256 of the entry's file in hex, a TAB and its
// size in bytes. The signature of the list thus binds every file to its own entry.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace update {

// Bounds on what is read from outside, so a broken or hostile file gives a message
// instead of using up memory.
inline constexpr qsizetype kMaxListBytes = 1024 * 1024;
inline constexpr qsizetype kMaxLineBytes = 4096;
inline constexpr qsizetype kMaxFileBytes = 512LL * 1024 * 1024;

struct ListLine {
    QByteArray stamp;    // ten digits
    QByteArray entry;    // tag, local name, TAB, remote name
    QByteArray sha256;   // 32 bytes
    qint64 size = 0;
};

struct ParsedList {
    QVector<ListLine> lines;   // in file order
    QString error;             // a Chinese reason when the bytes are refused
    bool ok() const { return error.isEmpty(); }
};

// Splits the list into lines (CR LF, LF or CR) and each line into its parts; empty
// lines are passed over. Refuses a list that is too large, has a too long line, is not
// GBK text (a byte-order mark, NUL bytes, broken or unassigned double-byte codes), or
// has a line of another form (a list signed without the files' hashes among them).
ParsedList parseUpdateList(const QByteArray &bytes);

// Version stamps compare as bytes, unsigned; of two texts that agree as far as the
// shorter goes, the shorter is the smaller.
bool stampGreater(const QByteArray &a, const QByteArray &b);

struct Selection {
    QVector<ListLine> entries;     // from the end of the list towards its start
    QByteArray newest;             // the greatest stamp met, or the installed version
};

// Visits the lines from the last to the first and selects each entry whose stamp is
// greater than the installed version, each entry text once.
Selection selectEntries(const QVector<ListLine> &lines, const QByteArray &installed);

enum class Kind { None, Client, Sql };

struct Entry {
    Kind kind = Kind::None;   // by the tag in any letter case: what is downloaded
    bool applied = false;     // the tag is exactly "[CLIENT]" or "[SQL]": what is copied or run
    QString localName;        // between the "]" and the first TAB
    QString remoteName;       // after the first TAB
};

// Takes an entry text apart. A text without "]" or without a TAB, or with a tag other
// than CLIENT and SQL, is of kind None.
Entry parseEntry(const QByteArray &entryText);

struct ParsedScript {
    QStringList batches;   // the non-blank batches, in file order, each line ending in CR LF
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// Splits a script on its "GO" lines: a line that reads "GO" in any letter case once
// blanks and control characters around it are removed ends a batch; the lines after
// the last "GO" form a final batch. Refuses bytes that are not GBK text.
ParsedScript parseSqlScript(const QByteArray &bytes);
// The same on text already decoded.
QStringList splitSqlBatches(const QString &script);

// A reason when the bytes are not GBK text (see parseUpdateList); empty when they are.
QString gbkTextProblem(const QByteArray &bytes);

}  // namespace update
