// The archive check: what a restore takes of an archive, and what it refuses.
#include "uBackup.h"

#include "BackupShared.h"
#include "Db.h"
#include "Gbk.h"
#include "Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <sys/stat.h>

namespace backup {

namespace detail {

// checkFolderNames adds this name to the folder names even when the data folder does not hold it
// yet, so no entry can take the attachment folder's name.
const QString kAttachmentFolder = QStringLiteral("FJImage");

namespace {

// Files a data folder holds besides the database and the attachments.
const QStringList kLayoutFiles = {QStringLiteral("GGPMain.txt"), QStringLiteral("GGPStu.txt"),
                                  QStringLiteral("ContractTrack.txt"), QStringLiteral("Contract.html"),
                                  QStringLiteral("Contract.RAV")};

// What the contract layout reads beside itself by a relative address (<img src="logo.png">,
// a linked style sheet), known by the file's suffix.
const QStringList kLayoutResourceSuffixes = {
    QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("gif"),
    QStringLiteral("bmp"), QStringLiteral("svg"), QStringLiteral("webp"), QStringLiteral("ico"),
    QStringLiteral("css")};

// The per-entry and total byte bounds that checkedEntries enforces; one value for the process,
// read and replaced through CurrentExtractLimits and SetExtractLimits, so a change applies to
// every later check.
ExtractLimits g_limits;

// Entry names are UTF-8 in our own archives; archives written on the old system
// carry them in the GBK code page.
QString entryName(zip_t *za, zip_uint64_t index)
{
    // ZIP_FL_ENC_RAW gives the stored bytes without libzip's own conversion, so the choice of
    // decoding is made here.
    const char *raw = zip_get_name(za, index, ZIP_FL_ENC_RAW);
    if (!raw)
        return QString();
    const QByteArray bytes(raw);
    // Stateless UTF-8 decode: if any byte sequence is invalid, hasError is set and the whole name
    // is decoded as GBK instead. A null raw name yields an empty string.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? gbk::decode(bytes) : text;
}

}  // namespace

ZipPtr openArchive(const QString &archive)
{
    // Tested first so that a missing path fails as NotAnArchive with its own message rather than
    // with a libzip error code.
    if (!QFileInfo(archive).isFile())
        throw BackupError(Reason::NotAnArchive, QStringLiteral("no such file: %1").arg(archive));
    int code = 0;
    // Read-only, so the archive is never changed; ZIP_CHECKCONS asks libzip for extra consistency
    // checks when it opens the archive.
    zip_t *za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!za)
        throw BackupError(Reason::NotAnArchive, QStringLiteral("%1: %2").arg(archive, zipErrorText(code)));
    return ZipPtr(za);
}

namespace {

// A name that shows as what it is: a bare name (no control characters among others) with
// no format characters (U+202E shows "x.exe.doc" as something else, U+200B makes a twin
// of a name) and no line or paragraph separators.
bool isSafeName(const QString &name)
{
    if (!paths::isBareName(name))
        return false;
    // Walks code points rather than UTF-16 units, so a character outside the basic plane is
    // classified whole, not as two surrogate halves.
    for (const char32_t c : QStringView(name).toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Format || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            return false;
    }
    return true;
}


}  // namespace

CheckedArchive checkedEntries(zip_t *za)
{
    const zip_int64_t count = zip_get_num_entries(za, 0);
    // A negative count means libzip could not read the entry table.
    if (count < 0)
        throw BackupError(Reason::NotAnArchive, zipErrorText(za));
    CheckedArchive checked;
    QSet<QString> seen;
    bool hasDatabase = false;
    quint64 total = 0;
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        const QString name = entryName(za, i);
        if (!isSafeName(name))
            throw BackupError(Reason::UnsafeEntry, QStringLiteral("entry is not a bare file name: %1").arg(name));
        // Duplicates are compared in lower case: "Data.txt" and "data.TXT" would land on one file
        // on a case-insensitive file system, and one would replace the other.
        const QString key = name.toLower();
        if (seen.contains(key))
            throw BackupError(Reason::UnsafeEntry, QStringLiteral("entry name repeated: %1").arg(name));
        seen.insert(key);
        // kRestoredList is the list the restore writes into the unpacked folder; an entry of that
        // name would clash with it.
        if (sameName(name, kRestoredList))
            throw BackupError(Reason::UnsafeEntry, QStringLiteral("entry has a reserved name: %1").arg(name));

        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(za, i, 0, &opsys, &attributes) < 0)
            throw BackupError(Reason::NotAnArchive, zipErrorText(za));
        if (attributes & 0x10)   // the MS-DOS folder attribute
            throw BackupError(Reason::UnsafeEntry, QStringLiteral("entry is a folder: %1").arg(name));
        if (opsys == ZIP_OPSYS_UNIX) {
            // Unix archives keep the file mode in the upper 16 bits of the external attributes.
            const mode_t mode = attributes >> 16;
            if (S_ISLNK(mode) || S_ISDIR(mode))
                throw BackupError(Reason::UnsafeEntry, QStringLiteral("entry is a link or folder: %1").arg(name));
        }

        // What else an older backup took of the data folder is passed over, never read.
        if (!IsDataFolderFile(name)) {
            // Skipped names are reported to the caller but never opened, and their sizes do not
            // count against the limits.
            checked.skipped << name;
            continue;
        }

        zip_stat_t st;
        zip_stat_init(&st);
        // Size, packing method and encryption come from zip_stat_index; the method and encryption
        // tests run only when libzip marks those fields valid, while a missing size is refused.
        if (zip_stat_index(za, i, 0, &st) < 0)
            throw BackupError(Reason::NotAnArchive, zipErrorText(za));
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            throw BackupError(Reason::NotAnArchive, QStringLiteral("entry is encrypted: %1").arg(name));
        if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
            throw BackupError(Reason::NotAnArchive, QStringLiteral("entry packed in an unknown way: %1").arg(name));
        if (!(st.valid & ZIP_STAT_SIZE))
            throw BackupError(Reason::NotAnArchive, QStringLiteral("entry without a size: %1").arg(name));
        // The size is the unpacked size, bounded per entry and in sum: with perEntry 100 and total
        // 250, three entries of 100 each pass the first test, but the third brings the sum to 300
        // and throws.
        if (st.size > g_limits.perEntry)
            throw BackupError(Reason::TooLarge, QStringLiteral("entry %1 holds %2 bytes").arg(name).arg(st.size));
        total += st.size;
        if (total > g_limits.total)
            throw BackupError(Reason::TooLarge, QStringLiteral("the entries hold more than %1 bytes").arg(g_limits.total));

        hasDatabase = hasDatabase || sameName(name, QLatin1String(kDatabaseName));
        checked.taken.push_back({i, name, st.size});
    }
    // Checked after the loop, so every entry is vetted first; an archive whose entries were all
    // skipped fails here.
    if (!hasDatabase)
        throw BackupError(Reason::NoDatabase, QStringLiteral("the archive holds no %1").arg(QLatin1String(kDatabaseName)));
    return checked;
}

void readEntry(zip_t *za, const Entry &entry, const std::function<void(const char *, qint64)> &sink,
               const std::function<void(quint64)> &unpacked)
{
    // zip_fclose as the deleter closes the entry on every path, the throws included.
    std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> in(zip_fopen_index(za, entry.index, 0), zip_fclose);
    if (!in)
        throw BackupError(Reason::NotAnArchive, QStringLiteral("%1: %2").arg(entry.name, zipErrorText(za)));
    std::vector<char> buffer(1 << 16);
    zip_uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
        if (n < 0)
            throw BackupError(Reason::NotAnArchive,
                              QStringLiteral("%1: %2").arg(entry.name, QString::fromUtf8(zip_file_strerror(in.get()))));
        if (n == 0)
            break;
        total += zip_uint64_t(n);
        if (total > entry.size)   // more than the archive said: never write past the bound
            throw BackupError(Reason::NotAnArchive, QStringLiteral("%1: size does not match").arg(entry.name));
        // Either callback may be empty; with neither, the entry is only read through, which still
        // checks its size.
        if (sink)
            sink(buffer.data(), n);
        if (unpacked)
            unpacked(quint64(n));
    }
    // After the end of the data, the count must equal the declared size: an entry declared as 100
    // bytes that yields 60 is refused.
    if (total != entry.size)
        throw BackupError(Reason::NotAnArchive, QStringLiteral("%1: size does not match").arg(entry.name));
}

void checkFolderNames(const std::vector<Entry> &entries, const QString &data)
{
    // Hidden subfolders are included; an entry named like any existing folder, or like the
    // attachment folder, would take that folder's place in the restored folder.
    QStringList folders = QDir(data).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    folders << kAttachmentFolder;
    for (const Entry &entry : entries)
        for (const QString &folder : std::as_const(folders))
            if (sameName(entry.name, folder))
                throw BackupError(Reason::UnsafeEntry, QStringLiteral("entry has the name of a folder: %1").arg(entry.name));
}

void checkDatabase(const QString &path)
{
    try {
        std::unique_ptr<db::Database> database = db::Database::open(path, db::Database::configuredKey());
        if (!database->integrityOk())
            throw BackupError(Reason::BadDatabase, QStringLiteral("the database fails its integrity check"));
        // TPara is the table the program reads its settings from (the About box reads ClientVer
        // there); its presence marks this system's database.
        if (!database->tableExists(QStringLiteral("TPara")))
            throw BackupError(Reason::BadDatabase, QStringLiteral("the database is not this system's"));
    } catch (const db::DbError &e) {
        throw BackupError(Reason::BadDatabase, QStringLiteral("the database does not open: %1").arg(e.message()));
    }
}

}  // namespace detail

using namespace detail;

bool IsDataFolderFile(const QString &name)
{
    // Holds the same name rule as checkedEntries when this is called on its own.
    if (!isSafeName(name))
        return false;
    // The database and its journal files are data-folder files; the restore later drops the
    // journals.
    if (sameName(name, QLatin1String(kDatabaseName)) || isJournalOf(name, QLatin1String(kDatabaseName)))
        return true;
    for (const QString &layout : kLayoutFiles)
        if (sameName(name, layout))
            return true;
    const QFileInfo file(name);
    // A non-empty base name is required, so a bare ".png" does not count; the suffix compares
    // case-insensitively, so "logo.PNG" does.
    if (!file.completeBaseName().isEmpty() && kLayoutResourceSuffixes.contains(file.suffix(), Qt::CaseInsensitive))
        return true;
    // Any other name counts only when paths::isTimeStampedName accepts it.
    return paths::isTimeStampedName(name);
}

ExtractLimits CurrentExtractLimits()
{
    return g_limits;
}

void SetExtractLimits(const ExtractLimits &limits)
{
    g_limits = limits;
}

QStringList CheckArchive(const QString &archive, QStringList *skipped)
{
    // Opens and vets the archive without writing anything; ZipPtr closes it on return or on a
    // throw.
    ZipPtr za = openArchive(archive);
    const CheckedArchive checked = checkedEntries(za.get());
    QStringList names;
    for (const Entry &entry : checked.taken)
        names << entry.name;
    // The skipped list is optional; a null pointer drops it.
    if (skipped)
        *skipped = checked.skipped;
    return names;
}

}  // namespace backup
