/*
 * Builds spreadsheet test files, either byte by byte or through libraries: .xls workbooks as BIFF8
 * or BIFF5 record streams wrapped in a single-stream compound file, .xlsx workbooks through
 * libxlsxwriter, and hand-assembled .xlsx packages zipped with libzip. For .xls, every sheet's
 * record stream is built first. workbookStream then asks the globals builder for its length,
 * places the sheets after it and builds the globals again with their real offsets. compoundFile
 * finally adds the header, directory and allocation table around the result. Failures are thrown
 * as std::runtime_error.
 */
#include "xlsfixture.h"

#include "ExcelImport.h"
#include "Gbk.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QtEndian>

#include <xlsxwriter.h>

#include <functional>
#include <stdexcept>

namespace fixture {

namespace {

// ---- BIFF8 records

struct Bytes {
    // The helpers append little-endian values to data, the byte order every field here uses; utf16
    // writes one 16-bit unit per QChar, with no length and no terminator.
    QByteArray data;
    void u8(quint8 v) { data.append(char(v)); }
    void u16(quint16 v) { char b[2]; qToLittleEndian(v, b); data.append(b, 2); }
    void u32(quint32 v) { char b[4]; qToLittleEndian(v, b); data.append(b, 4); }
    void f64(double v) { char b[8]; qToLittleEndian(v, b); data.append(b, 8); }
    void utf16(const QString &s) { for (QChar c : s) u16(c.unicode()); }
};

// Frames a record as its type and the body's length, each a 16-bit field, followed by the body, so
// a 10-byte body becomes 14 bytes.
void record(QByteArray &out, quint16 type, const QByteArray &body)
{
    Bytes r;
    r.u16(type);
    r.u16(quint16(body.size()));
    out += r.data + body;
}

// The FORMULA record of a cell whose formula (=1000+200) was never calculated: result
// type 3, an empty text.
QByteArray uncalculatedFormula(quint16 row, quint16 column)
{
    // The record holds the cell position and style index 0, then the cached result that marks the
    // formula uncalculated, the options, a zero field, and the token list after its 16-bit length.
    Bytes f;
    f.u16(row);
    f.u16(column);
    f.u16(0);
    f.data += QByteArray::fromHex("030000000000FFFF");
    f.u16(0);   // options
    f.u32(0);
    const QByteArray rpn = QByteArray::fromHex("1EE8031EC80003");   // 1000, 200, +
    f.u16(quint16(rpn.size()));
    f.data += rpn;
    return f.data;
}

bool isUncalculated(const QVariant &v)
{
    // UncalculatedFormula carries no data, so a cell is marked as one only by the QVariant's type,
    // registered through Q_DECLARE_METATYPE in the header.
    return v.typeId() == qMetaTypeId<UncalculatedFormula>();
}

QByteArray bof(quint16 kind, bool biff8 = true)
{
    // The first field picks BIFF8 or BIFF5, and the second gives the substream kind, which differs
    // between the globals and a sheet; only BIFF8 adds the two trailing 32-bit fields.
    Bytes b;
    b.u16(biff8 ? 0x0600 : 0x0500);
    b.u16(kind);
    b.u16(0x0DBB);
    b.u16(0x07CC);
    if (biff8) {
        b.u32(0x41);
        b.u32(0x06);
    }
    return b.data;
}

// A sheet's stream up to its cells: BOF and DIMENSION (rows counted in 32 bits from
// BIFF8 on).
QByteArray sheetStart(const Sheet &s, bool biff8)
{
    QByteArray out;
    record(out, 0x0809, bof(0x0010, biff8));
    // The column bound is the widest row, so ragged rows are allowed; an empty sheet gives zero
    // rows and zero columns.
    int columns = 0;
    for (const QVariantList &row : s.rows)
        columns = qMax(columns, int(row.size()));
    Bytes dim;
    // BIFF8 stores the row bounds as 32-bit values and BIFF5 as 16-bit ones.
    if (biff8) {
        dim.u32(0);
        dim.u32(quint32(s.rows.size()));
    } else {
        dim.u16(0);
        dim.u16(quint16(s.rows.size()));
    }
    dim.u16(0);
    dim.u16(quint16(columns));
    dim.u16(0);
    record(out, 0x0200, dim.data);
    return out;
}

// The workbook stream: the globals, which name where each sheet starts, then the sheets.
QByteArray workbookStream(const std::function<QByteArray(const QVector<quint32> &)> &globals,
                          const QVector<QByteArray> &sheets)
{
    // The globals are built once without offsets only to learn their length. This works because
    // each sheet entry writes a fixed 32-bit field whatever its value, and offsets.value gives 0
    // when an offset is missing. For example, globals of 300 bytes and sheets of 100 and 250 bytes
    // give offsets 300 and 400.
    QVector<quint32> offsets;
    quint32 at = quint32(globals({}).size());
    for (const QByteArray &b : sheets) {
        offsets << at;
        at += quint32(b.size());
    }
    QByteArray stream = globals(offsets);
    for (const QByteArray &b : sheets)
        stream += b;
    return stream;
}

// The shared-string table, split over CONTINUE records at string boundaries.
void writeSst(QByteArray &out, const QStringList &strings, quint32 total)
{
    // kMax is the body size past which the table moves on to a CONTINUE record, and the check
    // happens before each whole string, so no string is split across records.
    const int kMax = 8224;
    Bytes current;
    // total is the count of text cells including repeats, and it is followed by the count of
    // distinct strings.
    current.u32(total);
    current.u32(quint32(strings.size()));
    quint16 type = 0x00FC;
    for (const QString &s : strings) {
        // Each entry is a 16-bit character count, a flag byte and two bytes per character, so
        // "abc" takes 3 + 6 = 9 bytes.
        Bytes str;
        str.u16(quint16(s.size()));
        str.u8(0x01);   // UTF-16
        str.utf16(s);
        // The first record already holds the 8-byte header, so at most 8216 bytes of strings fit
        // in it; every CONTINUE record starts empty.
        if (current.data.size() + str.data.size() > kMax) {
            record(out, type, current.data);
            current.data.clear();
            type = 0x003C;   // CONTINUE
        }
        current.data += str.data;
    }
    record(out, type, current.data);
}

// The compound file around one stream named "Workbook".
QByteArray compoundFile(QByteArray stream, const QString &streamName = QStringLiteral("Workbook"))
{
    // kFree and kNone share a value but mean different things: a free FAT slot and an absent
    // directory link.
    const quint32 kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD, kNone = 0xFFFFFFFF;
    const quint32 streamSize = quint32(stream.size());
    // Streams below 4096 bytes would live in the mini stream; pad to stay out of it.
    stream.append(QByteArray(qMax(0, 4096 - stream.size()), '\0'));
    // Sectors are 512 bytes, so the stream is rounded up to whole sectors; the 4096-byte minimum
    // is already eight of them.
    if (stream.size() % 512)
        stream.append(QByteArray(512 - stream.size() % 512, '\0'));
    const quint32 streamSectors = quint32(stream.size() / 512);
    // Each FAT sector holds 128 32-bit entries, and the FAT must cover the stream sectors, the one
    // directory sector and its own sectors. A 4096-byte stream needs 8 + 1 + 1 = 10 entries, so
    // one FAT sector is enough.
    quint32 fatSectors = 1;
    while (streamSectors + 1 + fatSectors > fatSectors * 128)
        ++fatSectors;
    // The header lists at most 109 FAT sectors, which give 109 × 128 = 13952 entries. A stream of
    // up to 13842 sectors (about 7 MB) fits, and anything larger throws.
    if (fatSectors > 109)
        throw std::runtime_error("xls fixture too large");
    // The sectors are laid out as the stream from sector 0, then the directory right after it,
    // then the FAT sectors; the header slots and FAT entries below depend on this order.
    const quint32 dirSector = streamSectors;

    Bytes h;
    h.data += QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    h.data += QByteArray(16, '\0');
    h.u16(0x003E);
    h.u16(0x0003);
    h.u16(0xFFFE);
    h.u16(9);
    h.u16(6);
    h.data += QByteArray(6, '\0');
    h.u32(0);
    h.u32(fatSectors);
    h.u32(dirSector);
    h.u32(0);
    h.u32(4096);
    h.u32(kEnd);
    h.u32(0);
    h.u32(kEnd);
    h.u32(0);
    // The header's 109 FAT slots name the sectors from dirSector + 1 onward and mark the rest
    // free.
    for (quint32 i = 0; i < 109; ++i)
        h.u32(i < fatSectors ? dirSector + 1 + i : kFree);

    // Each directory entry is 128 bytes. It holds a 64-byte UTF-16 name with its terminator, the
    // name length in bytes counting the terminator (18 for "Workbook", 10 for "Book"), the type
    // and colour, two sibling links and a child link, and finally the start sector and size.
    auto entry = [](Bytes &d, const QString &name, quint8 type, quint32 child, quint32 start, quint32 size) {
        const int before = d.data.size();
        d.utf16(name);
        d.u16(0);
        d.data.append(QByteArray(64 - (d.data.size() - before), '\0'));
        d.u16(quint16((name.size() + 1) * 2));
        d.u8(type);
        d.u8(1);   // black
        d.u32(0xFFFFFFFF);
        d.u32(0xFFFFFFFF);
        d.u32(child);
        d.data.append(QByteArray(16 + 4 + 16, '\0'));   // class, state, times
        d.u32(start);
        d.u32(size);
        d.u32(0);
    };
    Bytes dir;
    // The root's child is entry 1, the only stream, which starts at sector 0. A stream shorter
    // than 4096 bytes is recorded as 4096, so its zero padding counts as part of it.
    entry(dir, QStringLiteral("Root Entry"), 5, 1, kEnd, 0);
    entry(dir, streamName, 2, kNone, 0, streamSize < 4096 ? 4096 : streamSize);
    // Four entries fill the directory sector; the two unused ones have no links.
    while (dir.data.size() < 512) {
        Bytes empty;
        empty.data = QByteArray(64, '\0');
        empty.u16(0);
        empty.u8(0);
        empty.u8(0);
        empty.u32(kNone);
        empty.u32(kNone);
        empty.u32(kNone);
        empty.data.append(QByteArray(128 - empty.data.size(), '\0'));
        dir.data += empty.data;
    }

    Bytes fat;
    // The stream's sectors form one chain, each pointing to the next; with 8 sectors, entry 7
    // holds kEnd.
    for (quint32 i = 0; i < streamSectors; ++i)
        fat.u32(i + 1 < streamSectors ? i + 1 : kEnd);
    fat.u32(kEnd);   // the directory
    for (quint32 i = 0; i < fatSectors; ++i)
        fat.u32(kFatSect);
    while (quint32(fat.data.size()) < fatSectors * 512)
        fat.u32(kFree);

    // The header is padded to 512 bytes, so stream sector n begins at byte 512 × (n + 1).
    h.data.append(QByteArray(512 - h.data.size(), '\0'));
    return h.data + stream + dir.data + fat.data;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Truncates any existing file; a failed open or a short write throws.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write fixture");
}

}  // namespace

void writeXls(const QString &path, const QVector<Sheet> &sheets)
{
    // Shared strings over all sheets.
    QStringList strings;
    // total counts every text cell including repeats, while strings and index keep each distinct
    // text once, in first-seen order. Cells "a", "b", "a" give total 3, strings [a, b] and indexes
    // 0, 1, 0.
    QHash<QString, quint32> index;
    quint32 total = 0;
    for (const Sheet &s : sheets)
        for (const QVariantList &row : s.rows)
            for (const QVariant &v : row)
                if (v.typeId() == QMetaType::QString) {
                    ++total;
                    const QString t = v.toString();
                    if (!index.contains(t)) {
                        index.insert(t, quint32(strings.size()));
                        strings << t;
                    }
                }

    // Sheet streams first, so that the globals can name their offsets.
    QVector<QByteArray> bodies;
    for (const Sheet &s : sheets) {
        // Cells go out row by row, left to right; an invalid QVariant writes no record, which
        // leaves the cell empty.
        QByteArray out = sheetStart(s, true);
        for (int r = 0; r < s.rows.size(); ++r) {
            for (int c = 0; c < s.rows[r].size(); ++c) {
                const QVariant &v = s.rows[r][c];
                Bytes cell;
                cell.u16(quint16(r));
                cell.u16(quint16(c));
                switch (v.typeId()) {
                case QMetaType::QString:
                    cell.u16(0);
                    // A text cell stores only the index of its text in the shared-string table
                    // that the globals write.
                    cell.u32(index.value(v.toString()));
                    record(out, 0x00FD, cell.data);
                    break;
                case QMetaType::Bool:
                    cell.u16(0);
                    cell.u8(v.toBool() ? 1 : 0);
                    cell.u8(0);
                    record(out, 0x0205, cell.data);
                    break;
                case QMetaType::QDate:
                case QMetaType::QDateTime: {
                    // The serial counts days from 1899-12-30 plus the elapsed fraction of the day,
                    // so 1900-01-01 at noon gives 2.5; a QDate is taken at midnight.
                    const QDateTime when = v.typeId() == QMetaType::QDate ? v.toDate().startOfDay() : v.toDateTime();
                    const double serial = QDate(1899, 12, 30).daysTo(when.date()) + when.time().msecsSinceStartOfDay() / 86400000.0;
                    // Index 1 is the second XF the globals write, the one with format 14.
                    cell.u16(1);   // the date style
                    cell.f64(serial);
                    record(out, 0x0203, cell.data);
                    break;
                }
                default:
                    if (!v.isValid())
                        break;
                    if (isUncalculated(v)) {
                        record(out, 0x0006, uncalculatedFormula(quint16(r), quint16(c)));
                        break;
                    }
                    cell.u16(0);
                    cell.f64(v.toDouble());
                    record(out, 0x0203, cell.data);
                    break;
                }
            }
        }
        record(out, 0x000A, {});
        bodies << out;
    }

    // workbookStream calls this twice, the first time without offsets; strings, index and total
    // are already final, so both calls produce the same length.
    auto globals = [&](const QVector<quint32> &offsets) {
        QByteArray out;
        record(out, 0x0809, bof(0x0005));
        Bytes cp;
        cp.u16(1200);
        record(out, 0x0042, cp.data);
        Bytes mode;
        mode.u16(0);
        record(out, 0x0022, mode.data);
        // Two cell styles: General, and the built-in date format 14.
        for (quint16 fmt : {quint16(0), quint16(14)}) {
            Bytes xf;
            xf.u16(0);
            xf.u16(fmt);
            xf.u16(0x0001);
            xf.data.append(QByteArray(14, '\0'));
            record(out, 0x00E0, xf.data);
        }
        for (int i = 0; i < sheets.size(); ++i) {
            Bytes bs;
            // The entry holds the offset of the sheet's BOF within the stream, two flag bytes, the
            // name length in characters, flag 1 for a UTF-16 name, and then the name.
            bs.u32(offsets.value(i));
            bs.u8(0);
            bs.u8(0);
            bs.u8(quint8(sheets[i].name.size()));
            bs.u8(1);
            bs.utf16(sheets[i].name);
            record(out, 0x0085, bs.data);
        }
        writeSst(out, strings, total);
        record(out, 0x000A, {});
        return out;
    };
    writeFile(path, compoundFile(workbookStream(globals, bodies)));
}

void writeXls95(const QString &path, const QVector<Sheet> &sheets, bool lengthsInCharacters,
                const QByteArray &extraGlobals)
{
    const auto gbkBytes = [](const QString &text) { return gbk::encode(text); };
    QVector<QByteArray> bodies;
    for (const Sheet &s : sheets) {
        QByteArray out = sheetStart(s, false);
        for (int r = 0; r < s.rows.size(); ++r) {
            for (int c = 0; c < s.rows[r].size(); ++c) {
                const QVariant &v = s.rows[r][c];
                Bytes cell;
                cell.u16(quint16(r));
                cell.u16(quint16(c));
                // Every cell starts with row, column and style 0. A formula cell ignores this
                // prefix, because uncalculatedFormula builds its own.
                cell.u16(0);
                if (!v.isValid()) {
                    continue;
                } else if (isUncalculated(v)) {
                    record(out, 0x0006, uncalculatedFormula(quint16(r), quint16(c)));
                } else if (v.typeId() == QMetaType::QString) {
                    const QByteArray text = gbkBytes(v.toString());
                    // The length counts GBK bytes by default; with lengthsInCharacters it counts
                    // characters, so "数据" gets 2 instead of 4.
                    cell.u16(quint16(lengthsInCharacters ? v.toString().size() : text.size()));
                    cell.data += text;
                    record(out, 0x0204, cell.data);
                } else {
                    cell.f64(v.toDouble());
                    record(out, 0x0203, cell.data);
                }
            }
        }
        record(out, 0x000A, {});
        bodies << out;
    }
    auto globals = [&](const QVector<quint32> &offsets) {
        QByteArray out;
        record(out, 0x0809, bof(0x0005, false));
        Bytes cp;
        cp.u16(936);
        record(out, 0x0042, cp.data);
        // extraGlobals lands right after the code page and before the XFs.
        out += extraGlobals;
        for (int i = 0; i < 16; ++i)   // the style XFs and the cells' one: General
            record(out, 0x00E0, QByteArray(16, '\0'));
        for (int i = 0; i < sheets.size(); ++i) {
            const QByteArray name = gbkBytes(sheets[i].name);
            Bytes bs;
            bs.u32(offsets.value(i));
            bs.u8(0);
            bs.u8(0);
            // BIFF5 has no encoding flag byte: the length is followed directly by the raw GBK
            // name.
            bs.u8(quint8(lengthsInCharacters ? sheets[i].name.size() : name.size()));
            bs.data += name;
            record(out, 0x0085, bs.data);
        }
        record(out, 0x000A, {});
        return out;
    };
    writeFile(path, compoundFile(workbookStream(globals, bodies), QStringLiteral("Book")));
}

void writeXlsx(const QString &path, const QVector<Sheet> &sheets, bool constantMemory)
{
    // Zero-initialised options keep libxlsxwriter's defaults except for constant_memory.
    lxw_workbook_options options = {};
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook *book = workbook_new_opt(file.constData(), &options);
    if (!book)
        throw std::runtime_error("cannot create xlsx fixture");
    // One shared format gives every date cell the yyyy-mm-dd number format.
    lxw_format *dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, "yyyy-mm-dd");
    for (const Sheet &s : sheets) {
        lxw_worksheet *sheet = workbook_add_worksheet(book, s.name.toUtf8().constData());
        // Rows are written strictly in increasing order, the order that constant_memory mode
        // requires.
        for (int r = 0; r < s.rows.size(); ++r) {
            for (int c = 0; c < s.rows[r].size(); ++c) {
                const QVariant &v = s.rows[r][c];
                switch (v.typeId()) {
                case QMetaType::QString:
                    worksheet_write_string(sheet, r, lxw_col_t(c), v.toString().toUtf8().constData(), nullptr);
                    break;
                case QMetaType::Bool:
                    worksheet_write_boolean(sheet, r, lxw_col_t(c), v.toBool(), nullptr);
                    break;
                case QMetaType::QDate:
                case QMetaType::QDateTime: {
                    const QDateTime when = v.typeId() == QMetaType::QDate ? v.toDate().startOfDay() : v.toDateTime();
                    lxw_datetime d = {when.date().year(), when.date().month(), when.date().day(),
                                      when.time().hour(), when.time().minute(), double(when.time().second())};
                    worksheet_write_datetime(sheet, r, lxw_col_t(c), &d, dateFormat);
                    break;
                }
                default:
                    if (v.isValid())
                        worksheet_write_number(sheet, r, lxw_col_t(c), v.toDouble(), nullptr);
                    break;
                }
            }
        }
    }
    if (workbook_close(book) != LXW_NO_ERROR)
        throw std::runtime_error("cannot write xlsx fixture");
}

}  // namespace fixture

#include <zip.h>

namespace fixture {

void writeRawXlsx(const QString &path, const QByteArray &sheetData, const QVector<QPair<QString, QByteArray>> &extraParts,
                  const QByteArray &workbookRels)
{
    // The package relationship points to xl/workbook.xml, which declares the single sheet "数据" as
    // rId1. The workbook relationships resolve rId1 to worksheets/sheet1.xml unless workbookRels
    // replaces them.
    const QByteArray rels =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"x/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    const QByteArray workbook =
        "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<sheets><sheet name=\"数据\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const QByteArray defaultRels =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
    const QByteArray sheet =
        "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<sheetData>" + sheetData + "</sheetData></worksheet>";
    QVector<QPair<QString, QByteArray>> parts{{"_rels/.rels", rels},
                                              {"xl/workbook.xml", workbook},
                                              {"xl/_rels/workbook.xml.rels", workbookRels.isEmpty() ? defaultRels : workbookRels},
                                              {"xl/worksheets/sheet1.xml", sheet}};
    // extraParts come last, and writeZip adds entries with ZIP_FL_OVERWRITE, so a part named like
    // one above replaces it.
    parts += extraParts;
    writeZip(path, parts);
}

void writeZip(const QString &path, const QVector<QPair<QString, QByteArray>> &parts)
{
    int err = 0;
    // ZIP_TRUNCATE starts from an empty archive even when the file exists.
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        throw std::runtime_error("cannot create zip");
    for (const auto &p : parts) {
        // The freep argument 0 leaves ownership of the bytes with p.second.
        zip_source_t *src = zip_source_buffer(z, p.second.constData(), zip_uint64_t(p.second.size()), 0);
        if (!src || zip_file_add(z, p.first.toUtf8().constData(), src, ZIP_FL_OVERWRITE) < 0) {
            // zip_discard closes the archive without writing it.
            zip_discard(z);
            throw std::runtime_error("cannot add zip entry");
        }
    }
    if (zip_close(z) != 0)   // reads the buffers, which outlive it here
        throw std::runtime_error("cannot write zip");
}

QVariantList mappingCaptions()
{
    QVariantList row;
    for (const auto &line : xlsimport::mappingLines())
        row << line.caption;
    return row;
}

QByteArray inlineCell(const QString &text)
{
    // toHtmlEscaped turns <, >, & and " into entities, so "a<b" becomes "a&lt;b" and the XML stays
    // well-formed.
    return "<c t=\"inlineStr\"><is><t>" + text.toHtmlEscaped().toUtf8() + "</t></is></c>";
}

}  // namespace fixture
