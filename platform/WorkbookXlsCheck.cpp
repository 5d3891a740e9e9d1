#include "WorkbookXlsCheck.h"

#include <cstdint>
#include <cstdio>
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

    CheckResult run()
    {
        CheckResult result;
        try {
            const std::vector<uint8_t> stream = workbookStream();
            records(stream);
            result.unread = m_unread;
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

        const uint32_t miniCutoff = u32(&m_file[68]) > 0 ? u32(&m_file[56]) : 0;
        m_streamLimit = size;
        if (size <= miniCutoff) {
            // freexl loads the whole mini stream and reads the records from its start.
            if (miniSize == 0)
                throw LeftToFreexl{};
            std::vector<uint8_t> mini = chain(miniStart, miniSize);
            mini.resize(std::min<size_t>(mini.size(), size));
            return mini;
        }
        return chain(start, size);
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
        for (uint32_t s : fatSectors) {
            const uint8_t *p = sector(s);
            for (uint32_t i = 0; i < m_sectorSize / 4; ++i)
                m_fat.push_back(u32(p + 4 * i));
        }
    }

    // The bytes of a sector chain, as many as size. freexl follows the chain to its end
    // marker; a chain that loops, leaves the file or ends elsewhere is left to it when it
    // fails on it, and refused when it would not.
    std::vector<uint8_t> chain(uint32_t first, uint32_t size)
    {
        std::vector<uint8_t> out;
        std::unordered_set<uint32_t> seen;
        uint32_t current = first;
        for (;;) {
            if (!seen.insert(current).second)
                throw Refused{"扇区链循环"};
            const uint8_t *p = sector(current);
            out.insert(out.end(), p, p + m_sectorSize);
            if (current >= m_fat.size())
                throw LeftToFreexl{};
            current = m_fat[current];
            if (current == kEndOfChain)
                break;
        }
        if (out.size() < size || out.size() - size >= m_sectorSize)
            throw Refused{"数据流的长度与扇区链不符"};
        out.resize(size);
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
            if (at + 4 + size > stream.size())
                throw Refused{"记录超出数据流"};
            record(type, &stream[at + 4], size, at, previous);
            if (type != 0x003C)
                previous = type;
            at += 4 + size;
        }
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
            m_unread.push_back(0);
            break;
        }
        case 0x041E:   // FORMAT
            if (m_version == 8) {
                need(size >= 5);
                unicode(r, size, 4, u16(r + 2));
            } else {
                need(size >= 4 && size_t(3) + r[3] <= size);
            }
            break;
        case 0x0204:   // LABEL
            need(size >= 8);
            cell(r);
            if (m_version == 8)
                unicode(r, size, 8, u16(r + 6));
            else
                need(size_t(8) + u16(r + 6) <= size);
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
        case 0x0205:   // BOOLERR
            need(size >= 6);
            cell(r);
            break;
        case 0x0006:   // FORMULA: freexl leaves its value out
        case 0x00D6:   // RSTRING: a rich text of older files, which freexl leaves out
            need(size >= 6);
            cell(r);
            if (m_sheet >= 0)
                ++m_unread[size_t(m_sheet)];
            break;
        case 0x00FC:   // SST
            sharedStrings(r, size, m_sstCount == 0 && !m_sstStarted);
            break;
        case 0x003C:   // CONTINUE
            if (previous == 0x00FC)
                sharedStrings(r, size, false);
            break;
        default:
            break;
        }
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

    // The shared-string table as freexl parses it: a string may end in the next
    // CONTINUE record, which must then hold the rest of it.
    void sharedStrings(const uint8_t *r, size_t size, bool first)
    {
        size_t at = 0;
        if (first) {
            need(size >= 8);
            m_sstStarted = true;
            m_sstCount = u32(r + 4);
            // Every string takes three bytes at least; freexl allocates a slot for each.
            if (m_sstCount > m_streamLimit / 3)
                throw Refused{"共享文字数超过文件所能容纳的数目"};
            at = 8;
        } else if (m_pendingChars > 0) {
            need(size >= 1);
            const size_t bytes = m_pendingChars * ((r[0] & 0x01) ? 2 : 1);
            need(1 + bytes <= size);
            at = 1 + bytes + m_pendingSkip;
            m_pendingChars = 0;
            ++m_sstIndex;
        }
        while (m_sstIndex < m_sstCount && at < size) {
            need(at + 3 <= size);
            const size_t chars = u16(r + at);
            const uint8_t options = r[at + 2];
            const size_t header = 1 + ((options & 0x04) ? 4 : 0) + ((options & 0x08) ? 2 : 0);
            need(at + 2 + header <= size);
            // freexl's order of the optional fields: the 32-bit one first (2 of its bytes).
            size_t skip = 0;
            size_t field = at + 3;
            if (options & 0x04) {
                skip += u16(r + field);
                field += 4;
            }
            if (options & 0x08)
                skip += size_t(u16(r + field)) * 4;
            at += 2 + header;
            const size_t width = (options & 0x01) ? 2 : 1;
            const size_t available = size - at;
            if (chars * width > available) {
                m_pendingChars = chars - available / width;
                m_pendingSkip = skip;
                return;
            }
            at += chars * width + skip;
            ++m_sstIndex;
        }
    }

    std::vector<uint8_t> m_file;
    uint32_t m_sectorSize = 512;
    std::vector<uint32_t> m_fat;
    size_t m_streamLimit = 0;
    int m_version = 0;
    bool m_sstStarted = false;
    uint64_t m_sstCount = 0;
    uint64_t m_sstIndex = 0;
    size_t m_pendingChars = 0;
    size_t m_pendingSkip = 0;
    std::vector<size_t> m_sheetOffsets;   // in the stream, by sheet
    int m_sheet = -1;                      // the sheet whose records come; -1: the globals
    std::vector<unsigned> m_unread;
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
