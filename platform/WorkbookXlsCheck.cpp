#include "WorkbookXlsCheck.h"

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <string>
#include <unordered_set>

namespace wb::xls {

namespace {

constexpr uint32_t kFreeSector = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr size_t kMaxRecord = 8224;   // BIFF8's largest record body, and freexl's buffer
constexpr uint64_t kMaxFile = 1ULL << 30;

// A value of the file that it cannot back.
struct Refused {
    std::string why;
};

// freexl will refuse the file by itself (or read nothing that could hurt it).
struct LeftToFreexl {};

uint16_t u16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t u32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

class Checker {
public:
    explicit Checker(std::vector<uint8_t> file) : m_file(std::move(file)) {}
    ~Checker()
    {
        if (m_iconv != iconv_t(-1))
            iconv_close(m_iconv);
    }
    Checker(const Checker &) = delete;
    Checker &operator=(const Checker &) = delete;

    CheckResult run()
    {
        CheckResult result;
        try {
            const std::vector<uint8_t> stream = workbookStream();
            records(stream);
            result.cells = std::move(m_cells);
            result.patches = std::move(m_patches);
        } catch (const Refused &r) {
            result.problem = r.why;
        } catch (const LeftToFreexl &) {
        }
        return result;
    }

private:
    // ---- the compound file, as freexl walks it

    const uint8_t *sector(uint32_t index) const
    {
        const uint64_t at = (uint64_t(index) + 1) * m_sectorSize;
        if (at + m_sectorSize > m_file.size())
            throw LeftToFreexl{};   // freexl's read of it fails
        return m_file.data() + at;
    }

    std::vector<uint8_t> workbookStream()
    {
        if (m_file.size() < 512 || u32(m_file.data()) != 0xE011CFD0)
            throw LeftToFreexl{};
        const uint16_t shift = u16(&m_file[30]);
        if (shift != 9 && shift != 12)
            throw LeftToFreexl{};
        m_sectorSize = 1u << shift;
        const uint64_t sectors = m_file.size() / m_sectorSize;
        readFat(sectors);

        // freexl reads the names of the first directory sector's entries up to the
        // workbook's, each with the length the entry declares.
        const uint8_t *directory = sector(u32(&m_file[48]));
        uint32_t start = kFreeSector;
        uint32_t size = 0;
        uint32_t miniStart = 0;
        uint32_t miniSize = 0;
        for (uint32_t i = 0; i < m_sectorSize / 128 && start == kFreeSector; ++i) {
            const uint8_t *entry = directory + i * 128;
            const uint16_t nameBytes = u16(entry + 64);
            if (nameBytes > 64)
                throw Refused{"目录项的名称长度无效"};
            const std::string name = asciiName(entry, nameBytes);
            if (name == "Root Entry") {
                miniStart = u32(entry + 116);
                miniSize = u32(entry + 120);
            } else if (name == "Workbook" || name == "Book") {
                start = u32(entry + 116);
                size = u32(entry + 120);
            }
        }
        if (start == kFreeSector)
            throw LeftToFreexl{};
        if (size > m_file.size() || miniSize > m_file.size())
            throw Refused{"数据流的长度超过文件长度"};

        // freexl takes the header's cutoff only when the file has a mini FAT.
        const uint32_t miniCutoff = u32(&m_file[64]) > 0 ? u32(&m_file[56]) : 0;
        m_streamLimit = size;
        if (size <= miniCutoff) {
            // freexl loads the whole mini stream and reads the records from its start.
            bool whole = false;
            std::vector<uint8_t> mini = chain(miniStart, miniSize, whole);
            if (miniSize == 0 || !whole)
                throw LeftToFreexl{};   // freexl loads it whole first, and fails
            mini.resize(std::min<size_t>(mini.size(), size));
            return mini;
        }
        std::vector<uint8_t> stream = chain(start, size, m_streamWhole);
        return stream;
    }

    // The FAT as freexl builds it: the sectors the header lists, then those of the
    // DIFAT chain. It holds no more sectors than the file.
    void readFat(uint64_t sectors)
    {
        std::vector<uint32_t> fatSectors;
        for (int i = 0; i < 109; ++i) {
            const uint32_t s = u32(&m_file[76 + 4 * i]);
            if (s != kFreeSector)
                fatSectors.push_back(s);
        }
        const uint32_t difatCount = u32(&m_file[72]);
        if (difatCount > sectors)
            throw Refused{"DIFAT 扇区数超过文件长度"};
        uint32_t next = u32(&m_file[68]);
        std::unordered_set<uint32_t> seen;
        for (uint32_t block = 0; block < difatCount; ++block) {
            if (!seen.insert(next).second)
                throw Refused{"DIFAT 扇区链循环"};
            const uint8_t *difat = sector(next);
            const uint32_t perSector = m_sectorSize / 4;
            bool end = false;
            for (uint32_t i = 0; i < perSector && !end; ++i) {
                const uint32_t value = u32(difat + 4 * i);
                if (value == kEndOfChain)
                    end = true;
                else if (i == perSector - 1)
                    next = value;
                else if (value != kFreeSector)
                    fatSectors.push_back(value);
                if (fatSectors.size() > sectors)
                    throw Refused{"FAT 扇区数超过文件长度"};
            }
            if (end)
                break;
        }
        if (fatSectors.size() > sectors)
            throw Refused{"FAT 扇区数超过文件长度"};
        // A listed sector beyond the file is passed over here: the checks go on with
        // the rest, whatever freexl makes of it.
        for (uint32_t s : fatSectors) {
            const uint64_t at = (uint64_t(s) + 1) * m_sectorSize;
            if (at + m_sectorSize > m_file.size())
                continue;
            for (uint32_t i = 0; i < m_sectorSize / 4; ++i)
                m_fat.push_back(u32(m_file.data() + at + 4 * i));
        }
    }

    // The bytes of a sector chain, as many as size; whole is false when the chain breaks
    // off (a sector beyond the file or the FAT) before its end marker: freexl then reads
    // the stream up to the break and fails there. A chain that loops, or that ends
    // elsewhere than its length says, is refused.
    std::vector<uint8_t> chain(uint32_t first, uint32_t size, bool &whole)
    {
        std::vector<uint8_t> out;
        m_sectorsAt.clear();
        std::unordered_set<uint32_t> seen;
        uint32_t current = first;
        whole = false;
        while (out.size() < uint64_t(size) + m_sectorSize) {
            if (!seen.insert(current).second)
                throw Refused{"扇区链循环"};
            const uint64_t at = (uint64_t(current) + 1) * m_sectorSize;
            if (at + m_sectorSize > m_file.size() || current >= m_fat.size())
                break;
            out.insert(out.end(), m_file.data() + at, m_file.data() + at + m_sectorSize);
            m_sectorsAt.push_back(at);
            current = m_fat[current];
            if (current == kEndOfChain) {
                whole = true;
                break;
            }
        }
        if (whole && (out.size() < size || out.size() - size >= m_sectorSize))
            throw Refused{"数据流的长度与扇区链不符"};
        out.resize(std::min<size_t>(out.size(), size));
        return out;
    }

    static std::string asciiName(const uint8_t *entry, uint16_t bytes)
    {
        std::string name;
        for (uint16_t i = 0; i + 1 < bytes; i += 2) {
            const uint16_t ch = u16(entry + i);
            if (ch == 0)
                break;
            name += ch < 128 ? char(ch) : '?';
        }
        return name;
    }

    // ---- the BIFF records freexl reads with lengths of their own

    void records(const std::vector<uint8_t> &stream)
    {
        size_t at = 0;
        uint16_t previous = 0;
        while (at + 4 <= stream.size()) {
            const uint16_t type = u16(&stream[at]);
            const uint16_t size = u16(&stream[at + 2]);
            if (type == 0 && size == 0)
                break;   // freexl's other end marker
            if (size > kMaxRecord)
                throw Refused{"记录长度超过 8224 字节"};
            if (at + 4 + size > stream.size()) {
                if (!m_streamWhole)
                    break;   // freexl fails on the missing sector before it reads this record
                throw Refused{"记录超出数据流"};
            }
            if (!m_sst.empty() && type != 0x003C) {
                sharedStrings();
                m_sst.clear();
                m_sstDone = true;
            }
            // A formula's text result comes in the STRING record right after it (or after
            // the shared or array formula that it belongs to); anything else means the
            // file does not hold it.
            if (m_pendingText && type != 0x0207 && type != 0x04BC && type != 0x0221 && type != 0x0236)
                m_pendingText = nullptr;
            record(type, &stream[at + 4], size, at, previous);
            if (type != 0x003C)
                previous = type;
            at += 4 + size;
        }
        sharedStrings();
    }

    void record(uint16_t type, const uint8_t *r, size_t size, size_t offset, uint16_t previous)
    {
        switch (type) {
        case 0x0809:   // BOF: of the globals, a sheet, or a chart within a sheet
            if (size < 4)
                throw Refused{"BOF 记录过短"};
            if (m_version == 0)
                m_version = u16(r) == 0x0600 ? 8 : u16(r) == 0x0500 ? 5 : -1;
            if (m_version < 0)
                throw LeftToFreexl{};
            for (size_t i = 0; i < m_sheetOffsets.size(); ++i)
                if (m_sheetOffsets[i] == offset)
                    m_sheet = int(i);
            break;
        case 0x0085: {   // BOUNDSHEET: where a sheet starts, and its name
            need(size >= 8);
            const size_t chars = r[6];
            need(m_version == 8 ? 8 + chars * (r[7] ? 2 : 1) <= size : 7 + chars <= size);
            m_sheetOffsets.push_back(u32(r));
            m_cells.emplace_back();
            if (m_version == 5 && !codepageString(r, size, offset, 6, 1, 7))
                throw Refused{"第 " + std::to_string(m_sheetOffsets.size()) + " 个数据表的名称无法按代码页 " +
                              std::to_string(m_codepage) + " 读取"};
            break;
        }
        case 0x0042:   // CODEPAGE: of the texts of a BIFF5 file
            need(size >= 2);
            m_codepage = u16(r);
            break;
        case 0x041E:   // FORMAT: a format's number, then its text (BIFF5: one length byte)
            if (m_version == 8) {
                need(size >= 5);
                unicode(r, size, 4, u16(r + 2));
            } else {
                need(size >= 3 && size_t(3) + r[2] <= size);
            }
            break;
        case 0x0204:   // LABEL
            need(size >= 8);
            cell(r);
            if (m_version == 8) {
                unicode(r, size, 8, u16(r + 6));
            } else {
                need(size_t(8) + u16(r + 6) <= size);
                if (!codepageString(r, size, offset, 6, 2, 8))
                    throw Refused{"单元格 " + reference(u16(r), u16(r + 2)) + " 的文字无法按代码页 " +
                                  std::to_string(m_codepage) + " 读取"};
            }
            break;
        case 0x00D6:   // RSTRING: a text with formatting runs, which freexl leaves out
            need(size >= 8);
            cell(r);
            if (m_version == 8) {
                const size_t end = unicode(r, size, 8, u16(r + 6));
                add(r, Cell::Text).text = unicodeText(r + 8, end - 8);
            } else {
                need(size_t(8) + u16(r + 6) <= size);
                add(r, Cell::Text).text = codepageText(r + 8, u16(r + 6));
            }
            break;
        case 0x0200:   // DIMENSION: freexl allocates rows x columns cells
            need(size >= (m_version == 8 ? 14 : 10));
            if ((m_version == 8 ? u32(r + 4) : u16(r + 2)) > 65536 || u16(r + (m_version == 8 ? 10 : 6)) > 256)
                throw Refused{"数据表的行列数超过 65536 x 256"};
            break;
        case 0x0203:   // NUMBER
        case 0x027E:   // RK
        case 0x00BD:   // MULRK
        case 0x00FD:   // LABELSST
            need(size >= 6);
            cell(r);
            break;
        case 0x0205:   // BOOLERR: freexl reads a boolean as the number 0 or 1
            need(size >= 8);
            cell(r);
            add(r, r[7] ? Cell::Error : Cell::Boolean).number = r[6];
            break;
        case 0x0006:   // FORMULA: freexl leaves it out; the file keeps its last result
            need(size >= 6);
            cell(r);
            if (size >= 14)
                formula(r);
            else
                add(r, Cell::NoResult);
            break;
        case 0x0207:   // STRING: the text result of the formula before it
            if (m_pendingText && stringResult(r, size, m_pendingText->text))
                m_pendingText->kind = Cell::Text;
            m_pendingText = nullptr;
            break;
        case 0x00FC:   // SST
            if (!m_sst.empty() || m_sstDone)
                throw Refused{"共享文字表重复"};
            m_sst.push_back({r, size});
            break;
        case 0x003C:   // CONTINUE
            if (previous == 0x00FC)
                m_sst.push_back({r, size});
            break;
        default:
            break;
        }
    }

    // A cell of the current sheet that checkXls reads itself; a later one of the same
    // place replaces it.
    Cell &add(const uint8_t *r, Cell::Kind kind)
    {
        static Cell ignored;
        if (m_sheet < 0 || size_t(m_sheet) >= m_cells.size()) {
            ignored = Cell{};
            return ignored;
        }
        std::vector<Cell> &cells = m_cells[size_t(m_sheet)];
        Cell c;
        c.row = u16(r);
        c.column = u16(r + 2);
        c.kind = kind;
        cells.push_back(c);
        return cells.back();
    }

    // A formula's last result: a number, or (marked by 0xFFFF in its last two bytes) a
    // text that follows in a STRING record, a boolean, an error or an empty text.
    void formula(const uint8_t *r)
    {
        const uint8_t *result = r + 6;
        if (u16(result + 6) != 0xFFFF) {
            double value;
            memcpy(&value, result, 8);
            add(r, Cell::Number).number = value;
            return;
        }
        switch (result[0]) {
        case 0: {
            // Until its STRING record comes, the result is missing.
            Cell &c = add(r, Cell::NoResult);
            m_pendingText = m_sheet >= 0 ? &c : nullptr;
            break;
        }
        case 1:
            add(r, Cell::Boolean).number = result[2] ? 1 : 0;
            break;
        case 2:
            add(r, Cell::Error).number = result[2];
            break;
        case 3:
            // An empty text: what libraries that do not calculate keep as every
            // formula's result ("not calculated"), so it tells no value.
            add(r, Cell::NoResult);
            break;
        default:
            add(r, Cell::NoResult);
            break;
        }
    }

    // The text of a STRING record; false when the record does not hold it whole (a
    // longer one runs on into a CONTINUE record).
    bool stringResult(const uint8_t *r, size_t size, std::string &text)
    {
        if (size < 2)
            return false;
        const size_t chars = u16(r);
        if (m_version == 8) {
            if (size < 3)
                return false;
            const size_t bytes = chars * ((r[2] & 0x01) ? 2 : 1);
            if (3 + bytes > size)
                return false;
            text = unicodeText(r + 2, 1 + bytes);
            return true;
        }
        if (2 + chars > size)
            return false;
        text = codepageText(r + 2, chars);
        return true;
    }

    // A BIFF8 string from its option byte on (no formatting runs), as UTF-8.
    static std::string unicodeText(const uint8_t *p, size_t bytes)
    {
        const uint8_t options = p[0];
        const size_t header = 1 + ((options & 0x08) ? 2 : 0) + ((options & 0x04) ? 4 : 0);
        std::string out;
        if (!(options & 0x01)) {
            for (size_t i = header; i < bytes; ++i)
                appendUtf8(out, p[i]);
            return out;
        }
        for (size_t i = header; i + 1 < bytes; i += 2) {
            uint32_t ch = u16(p + i);
            if (ch >= 0xD800 && ch < 0xDC00 && i + 3 < bytes) {
                const uint32_t low = u16(p + i + 2);
                if (low >= 0xDC00 && low < 0xE000) {
                    ch = 0x10000 + ((ch - 0xD800) << 10) + (low - 0xDC00);
                    i += 2;
                }
            }
            appendUtf8(out, ch);
        }
        return out;
    }

    static void appendUtf8(std::string &out, uint32_t ch)
    {
        if (ch >= 0xD800 && ch < 0xE000)
            ch = 0xFFFD;   // a lone surrogate
        if (ch < 0x80) {
            out += char(ch);
        } else if (ch < 0x800) {
            out += char(0xC0 | (ch >> 6));
            out += char(0x80 | (ch & 0x3F));
        } else if (ch < 0x10000) {
            out += char(0xE0 | (ch >> 12));
            out += char(0x80 | ((ch >> 6) & 0x3F));
            out += char(0x80 | (ch & 0x3F));
        } else {
            out += char(0xF0 | (ch >> 18));
            out += char(0x80 | ((ch >> 12) & 0x3F));
            out += char(0x80 | ((ch >> 6) & 0x3F));
            out += char(0x80 | (ch & 0x3F));
        }
    }

    // A BIFF5 text in the workbook's code page, as UTF-8 (as freexl converts its texts).
    std::string codepageText(const uint8_t *p, size_t bytes)
    {
        std::string out;
        iconv_t cd = converter();
        if (cd == iconv_t(-1)) {
            for (size_t i = 0; i < bytes; ++i)
                appendUtf8(out, p[i] < 0x80 ? p[i] : 0xFFFD);
            return out;
        }
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        std::string in(reinterpret_cast<const char *>(p), bytes);
        char *from = in.data();
        size_t left = in.size();
        char buffer[1024];
        while (left > 0) {
            char *to = buffer;
            size_t room = sizeof buffer;
            const size_t rc = iconv(cd, &from, &left, &to, &room);
            out.append(buffer, size_t(to - buffer));
            if (rc == size_t(-1) && errno != E2BIG) {
                out += "\xEF\xBF\xBD";   // a byte the code page does not know
                ++from;
                --left;
            }
        }
        return out;
    }

    // From the workbook's code page to UTF-8; iconv_t(-1) when there is none.
    iconv_t converter()
    {
        std::string charset;
        switch (m_codepage) {
        case 1200:
            charset = "UTF-16LE";
            break;
        case 367:
            charset = "ASCII";
            break;
        case 10000:
        case 32768:
            charset = "MACINTOSH";
            break;
        case 0:
        case 32769:
            charset = "CP1252";
            break;
        default:
            charset = "CP" + std::to_string(m_codepage);
            break;
        }
        if (m_iconvFor != m_codepage) {
            if (m_iconv != iconv_t(-1))
                iconv_close(m_iconv);
            m_iconv = iconv_open("UTF-8", charset.c_str());
            m_iconvFor = m_codepage;
        }
        return m_iconv;
    }

    // A BIFF5 text of a record: its length (of lengthBytes, at lengthAt) and its bytes
    // (from textAt to the record's end at most), as freexl converts them from the code
    // page. A length that counts the characters of a double-byte text, where the bytes
    // up to the record's end are exactly that many characters, is set to the byte count
    // in freexl's copy. False when the text freexl will read does not convert.
    bool codepageString(const uint8_t *r, size_t size, size_t offset, size_t lengthAt, int lengthBytes, size_t textAt)
    {
        const size_t length = lengthBytes == 1 ? r[lengthAt] : u16(r + lengthAt);
        const size_t bytes = textBytes(r + textAt, length, size - textAt);
        if (bytes != length) {
            for (int i = 0; i < lengthBytes; ++i)
                patch(offset + 4 + lengthAt + i, uint8_t(bytes >> (8 * i)));
            return true;
        }
        return decodes(r + textAt, length, nullptr);
    }

    // The bytes of a BIFF5 text of the given length that runs at most to the record's
    // end (rest bytes): the length itself, or rest where the length counts the
    // characters of a double-byte text and rest holds exactly that many.
    size_t textBytes(const uint8_t *text, size_t length, size_t rest)
    {
        size_t chars = 0;
        if (length < rest && doubleByteCodepage() && decodes(text, rest, &chars) && chars == length)
            return rest;
        return length;
    }

    bool doubleByteCodepage() const
    {
        return m_codepage == 932 || m_codepage == 936 || m_codepage == 949 || m_codepage == 950 ||
               m_codepage == 1361;
    }

    // Whether the bytes convert from the code page as a whole (no byte it does not know,
    // no character cut off); chars, when given, hears how many characters they hold.
    bool decodes(const uint8_t *p, size_t bytes, size_t *chars)
    {
        iconv_t cd = converter();
        if (cd == iconv_t(-1))
            return false;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        std::string in(reinterpret_cast<const char *>(p), bytes);
        char *from = in.data();
        size_t left = in.size();
        size_t count = 0;
        char buffer[1024];
        while (left > 0) {
            char *to = buffer;
            size_t room = sizeof buffer;
            const size_t rc = iconv(cd, &from, &left, &to, &room);
            for (const char *c = buffer; c < to; ++c)
                count += (uint8_t(*c) & 0xC0) != 0x80;
            if (rc == size_t(-1) && errno != E2BIG)
                return false;
        }
        if (chars)
            *chars = count;
        return true;
    }

    // A byte of the stream (by its offset) in freexl's copy of the file.
    void patch(size_t streamOffset, uint8_t value)
    {
        const size_t sector = streamOffset / m_sectorSize;
        if (sector < m_sectorsAt.size())
            m_patches.push_back({m_sectorsAt[sector] + streamOffset % m_sectorSize, value});
    }

    static std::string reference(unsigned row, unsigned column)
    {
        std::string letters;
        for (unsigned c = column + 1; c > 0; c = (c - 1) / 26)
            letters.insert(letters.begin(), char('A' + (c - 1) % 26));
        return letters + std::to_string(row + 1);
    }

    static void need(bool condition)
    {
        if (!condition)
            throw Refused{"记录内容超出记录长度"};
    }

    // A cell's row and column: freexl sizes an undeclared sheet by them.
    static void cell(const uint8_t *r)
    {
        if (u16(r + 2) > 255)
            throw Refused{"单元格列号超过 256 列"};
    }

    // A string of chars characters at offset at of the record, after its option byte
    // and the optional fields the options announce, as freexl reads them.
    static size_t unicode(const uint8_t *r, size_t size, size_t at, size_t chars)
    {
        need(at < size);
        const uint8_t options = r[at];
        const size_t header = 1 + ((options & 0x04) ? 4 : 0) + ((options & 0x08) ? 2 : 0);
        need(at + header <= size);
        const size_t bytes = chars * ((options & 0x01) ? 2 : 1);
        need(at + header + bytes <= size);
        return at + header + bytes;
    }

    // The shared-string table: the SST record and the CONTINUE records after it, read as
    // the format lays them out. A string that runs on into the next record starts there
    // with its option byte again; its formatting runs and phonetic data follow it.
    void sharedStrings()
    {
        if (m_sst.empty())
            return;
        Segments in{m_sst};
        uint32_t count = 0;
        need(in.skip(4) && in.u32(count));
        // Every string takes three bytes at least; freexl allocates a slot for each.
        if (count > m_streamLimit / 3)
            throw Refused{"共享文字数超过文件所能容纳的数目"};
        // A table that ends before its last string, or whose lengths run past its end,
        // is refused: freexl would follow those lengths out of its buffer.
        const Refused incomplete{"共享文字表不完整"};
        for (uint32_t i = 0; i < count; ++i) {
            uint16_t chars = 0;
            uint8_t options = 0;
            uint16_t runs = 0;
            uint32_t phonetic = 0;
            if (!in.u16(chars) || !in.byte(options) || ((options & 0x08) && !in.u16(runs)) ||
                ((options & 0x04) && !in.u32(phonetic)))
                throw incomplete;
            size_t width = (options & 0x01) ? 2 : 1;
            size_t left = chars;
            int recordsCrossed = 0;
            while (left > 0) {
                if (in.left() == 0) {
                    // freexl takes the rest of a string from the next record only.
                    if (++recordsCrossed > 1)
                        throw Refused{"共享文字跨越多个记录"};
                    uint8_t again = 0;
                    if (!in.next() || !in.byte(again))
                        throw incomplete;
                    width = (again & 0x01) ? 2 : 1;
                }
                const size_t take = std::min(left, in.left() / width);
                need(take > 0);
                in.skip(take * width);
                left -= take;
            }
            if (!in.skip(size_t(runs) * 4 + phonetic))
                throw incomplete;
        }
        // The strings fill the table exactly: lengths that made it end elsewhere were
        // not the writer's.
        if (in.left() > 0 || in.part + 1 < in.parts.size())
            throw Refused{"共享文字表的长度不符"};
    }

    // The pieces of a record and its CONTINUE records, read as one.
    struct Segments {
        const std::vector<std::pair<const uint8_t *, size_t>> &parts;
        size_t part = 0;
        size_t at = 0;

        size_t left() const { return part < parts.size() ? parts[part].second - at : 0; }
        bool next()
        {
            ++part;
            at = 0;
            return part < parts.size();
        }
        bool byte(uint8_t &b)
        {
            while (left() == 0)
                if (!next())
                    return false;
            b = parts[part].first[at++];
            return true;
        }
        bool skip(size_t n)
        {
            while (n > 0) {
                if (left() == 0 && !next())
                    return false;
                const size_t step = std::min(n, left());
                at += step;
                n -= step;
            }
            return true;
        }
        bool u16(uint16_t &v)
        {
            uint8_t a = 0, b = 0;
            if (!byte(a) || !byte(b))
                return false;
            v = uint16_t(a | (b << 8));
            return true;
        }
        bool u32(uint32_t &v)
        {
            uint16_t a = 0, b = 0;
            if (!u16(a) || !u16(b))
                return false;
            v = a | (uint32_t(b) << 16);
            return true;
        }
    };

    std::vector<uint8_t> m_file;
    uint32_t m_sectorSize = 512;
    std::vector<uint32_t> m_fat;
    std::vector<uint64_t> m_sectorsAt;   // where the stream's sectors lie in the file, in order
    std::vector<Patch> m_patches;
    size_t m_streamLimit = 0;
    bool m_streamWhole = true;   // the stream's chain reaches its end marker
    int m_version = 0;
    std::vector<std::pair<const uint8_t *, size_t>> m_sst;   // the table's records
    bool m_sstDone = false;
    std::vector<size_t> m_sheetOffsets;   // in the stream, by sheet
    int m_sheet = -1;                      // the sheet whose records come; -1: the globals
    std::vector<std::vector<Cell>> m_cells;   // by sheet
    Cell *m_pendingText = nullptr;            // a formula whose STRING record is to come
    unsigned m_codepage = 0;
    iconv_t m_iconv = iconv_t(-1);   // from m_iconvFor's code page to UTF-8
    unsigned m_iconvFor = ~0u;
};

}  // namespace

CheckResult checkXls(const char *path)
{
    CheckResult result;
    FILE *f = fopen(path, "rb");
    if (!f)
        return result;   // freexl's own open fails
    std::vector<uint8_t> bytes;
    uint8_t buffer[64 * 1024];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (bytes.size() > kMaxFile) {
            fclose(f);
            result.problem = "文件超过 1 GB";
            return result;
        }
    }
    fclose(f);
    return Checker(std::move(bytes)).run();
}

}  // namespace wb::xls
