/*
 * Drives one update run. checkDatabase opens the database, takes the folder lock, recovers an
 * interrupted apply and reads the installed version. run then goes online, fetching a signed list
 * and downloading the chosen files into a staging folder, or offline, reading a signed list from a
 * folder the user picks. Both paths go through takeList and checkNames, which select the entries
 * for the installed version and reject bad names, and then through apply. apply verifies every
 * file against the list, runs the scripts and writes the new version in one transaction, swaps
 * program files in under a journal, and commits last. Any failure before the commit undoes the
 * swaps, removes the journal and rolls back.
 */
#include "UpdateEngine.h"

#include "Db.h"
#include "DbStopCheck.h"
#include "Dialogs.h"
#include "Gbk.h"
#include "Paths.h"
#include "ProcessControl.h"
#include "UpdateFiles.h"
#include "UpdateScripts.h"
#include "UpdateSettings.h"
#include "UpdateSignature.h"
#include "uPub.h"
#include "uSchema.h"

#include <QDir>
#include <QFile>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <map>
#include <unistd.h>

namespace update {

namespace {

const QString kMainProgram = QStringLiteral("POrvex");
const QString kListName = QStringLiteral("UpdateCnt.txt");
const QString kServerFolder = QStringLiteral("/Zorlek/");
const QString kNothingToDo = QStringLiteral("没有需要更新的内容，您的版本已经是最新！");
const QString kListSignatureBad = QStringLiteral("更新目录文件的签名校验失败，升级已取消！");
const QString kUnchanged = QStringLiteral("升级已取消，数据库和程序文件都没有改动。");
const QString kAnotherUpdate = QStringLiteral("另一个升级程序正在运行，升级已取消！\n请等它结束后再升级。");
const QString kRenameScripts = QStringLiteral("请发布者给每个脚本起一个不同的文件名，重新签名后再发布。");

// A file's detached signature has the same name plus kSignatureSuffix, both on the server and in
// staging.
QString sig(const QString &name)
{
    return name + QLatin1String(kSignatureSuffix);
}

QString subFolder(Kind kind)
{
    // Scripts go to the SQL subfolder and every other kind to CLIENT, both on the server and in
    // the staging or package folder.
    return kind == Kind::Sql ? QStringLiteral("SQL") : QStringLiteral("CLIENT");
}

// Reads a whole file of at most maxBytes; false when it cannot be read or is larger.
bool readBounded(const QString &path, qint64 maxBytes, QByteArray &bytes, QString *error = nullptr)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    // Reading one byte past the bound tells a file of exactly maxBytes from a larger one. With a
    // bound of 4096, a 4097-byte read means too large.
    bytes = f.read(maxBytes + 1);
    if (bytes.size() > maxBytes) {
        if (error)
            *error = QStringLiteral("文件过大");
        return false;
    }
    return true;
}

// A program file takes the mode of the file it replaces; a new one is executable when
// it is a program.
void setMode(const QString &path, const QString &replaced)
{
    QFileDevice::Permissions mode;
    // An existing target passes on its permissions unchanged.
    if (QFileInfo::exists(replaced)) {
        mode = QFile::permissions(replaced);
    } else {
        mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        QFile f(path);
        // Only the first four bytes decide. An ELF header or a #! line makes a new file executable
        // for owner, group and others; any other file gets read-write for the owner and read-only
        // for the rest.
        const QByteArray start = f.open(QIODevice::ReadOnly) ? f.read(4) : QByteArray();
        if (start.startsWith("\x7f" "ELF") || start.startsWith("#!"))
            mode |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    }
    QFile::setPermissions(path, mode);
}

// A name from the list that becomes a server path: a bare name, not a signature's.
bool acceptableRemoteName(const QString &name)
{
    // Signature names are refused, so a list entry can never name a signature file as its content.
    return paths::isBareName(name) && !name.endsWith(QLatin1String(kSignatureSuffix), Qt::CaseInsensitive);
}

// A name from the list that becomes a file of the program folder: besides, no control
// characters, no blanks at either end, not one of the updater's own trust files or
// working names.
bool acceptableLocalName(const QString &name)
{
    // Names with leading or trailing blanks are refused, not trimmed, so the name used is exactly
    // the one that was signed.
    if (!acceptableRemoteName(name) || name != name.trimmed())
        return false;
    for (QChar c : name)
        if (c.category() == QChar::Other_Control)
            return false;
    for (const char *own : {kKeyFile, kServerFile})
        if (name.compare(QLatin1String(own), Qt::CaseInsensitive) == 0)
            return false;
    // Working names are refused so an entry cannot overwrite the updater's own temporary or backup
    // files.
    return !isWorkingName(name);
}

// "12秒" or "30分钟".
QString durationText(int ms)
{
    // Rounds up. 1 ms gives 1秒, 59999 ms gives 60秒, and 90000 ms gives (90000+59999)/60000 = 2分钟.
    if (ms < 60 * 1000)
        return QStringLiteral("%1秒").arg((ms + 999) / 1000);
    return QStringLiteral("%1分钟").arg((ms + 59999) / 60000);
}

QString linkRefused(const QString &relative)
{
    return QStringLiteral("“%1”是符号链接，升级已取消！").arg(relative);
}

}  // namespace

// One applied entry: a script's verified batches, or a program file already copied,
// verified, beside its target.
struct UpdateEngine::Item {
    Kind kind;
    QString localName;
    // Empty for a program file; for a script, its parsed batches in the order they run.
    QStringList batches;
};

UpdateServices defaultServices(Fetcher *fetcher, int stopGraceMs)
{
    UpdateServices s;
    // The database is always opened with the configured key.
    s.openDatabase = [](const QString &path) { return db::Database::open(path, db::Database::configuredKey()); };
    s.resolveHost = [](const QString &host) { return resolveHost(host); };
    s.fetcher = fetcher;
    s.stopProgram = [stopGraceMs](const QString &exe) { return proc::stopProgram(exe, stopGraceMs); };
    s.startProgram = [](const QString &exe) { ShellRun(exe); };
    return s;
}

UpdateView dialogView(QWidget *parent)
{
    UpdateView v;
    // This view has no status line, caption or progress bar, so those callbacks do nothing.
    // keepAlive and canCancel stay unset, and the engine checks for that before each call.
    v.databaseStatus = [](const QString &) {};
    v.status = [](const QString &) {};
    v.caption = [](const QString &) {};
    v.progress = [](qint64, qint64) {};
    v.message = [parent](const QString &text) { dlg::information(text, parent); };
    v.error = [parent](const QString &text) { dlg::error(text, parent); };
    v.confirm = [parent](const QString &text) { return dlg::confirm(text, parent); };
    v.pickList = [parent] {
        return dlg::openFile(QStringLiteral("选择更新目录文件"), QStringLiteral("UpdateCnt.txt"),
                             QStringLiteral("UpdateCnt.txt (UpdateCnt.txt)"), parent);
    };
    return v;
}

UpdateEngine::UpdateEngine(UpdateConfig config, UpdateServices services, UpdateView view)
    : m_config(std::move(config)), m_services(std::move(services)), m_view(std::move(view))
{
    // A trailing slash lets every path below be built by plain concatenation.
    m_config.programFolder = paths::withSlash(m_config.programFolder);
}

UpdateEngine::~UpdateEngine() = default;

QString UpdateEngine::installedVersion() const
{
    // The version is kept as GBK bytes for comparison with the list and decoded only for display.
    return gbk::decode(m_installed);
}

QString UpdateEngine::newestVersion() const
{
    return gbk::decode(m_selection.newest);
}

void UpdateEngine::show(const QString &text) const
{
    m_view.message(text);
}

void UpdateEngine::showError(const QString &text) const
{
    // A view without an error callback shows errors as plain messages.
    if (m_view.error)
        m_view.error(text);
    else
        m_view.message(text);
}

void UpdateEngine::reach(ApplyStep step) const
{
    if (m_services.stepReached)
        m_services.stepReached(step);
}

void UpdateEngine::cancel()
{
    m_cancelRequested = true;
    if (m_services.fetcher)
        m_services.fetcher->cancel();
}

bool UpdateEngine::scriptsMustStop()
{
    const qint64 now = m_scriptClock.elapsed();
    // keepAlive runs at most once per 50 ms of script time, however often the database asks.
    if (m_view.keepAlive && now - m_lastKeepAlive >= 50) {
        m_lastKeepAlive = now;
        m_view.keepAlive();
    }
    // A cancel wins over the deadline. Once set, the reason stays set, so the catch around the
    // scripts can tell a stop from a script's own error.
    if (m_cancelRequested)
        m_scriptStop = ScriptStop::Canceled;
    else if (now >= m_config.scriptDeadlineMs)
        m_scriptStop = ScriptStop::Deadline;
    return m_scriptStop != ScriptStop::None;
}

void UpdateEngine::setStatus(const QString &text) const
{
    m_view.status(text);
}

// ---------------------------------------------------------------- database check

bool UpdateEngine::checkDatabase()
{
    // Any earlier connection is dropped before reopening, so a failed open leaves m_db empty.
    m_db.reset();
    try {
        m_db = m_services.openDatabase(m_config.programFolder + QStringLiteral("DB/ZYDB.dat"));
    } catch (const db::DbError &) {
        m_view.databaseStatus(QStringLiteral("连接数据库失败."));
        showError(QStringLiteral("连接数据库失败，请首先确认软件是否正确安装！"));
        return false;
    }
    m_view.databaseStatus(QStringLiteral("数据库连接成功！"));
    // One updater at a time: from here to the end of the run, the program folder and
    // the staging folder are this one's.
    if (!m_lock.tryLock(m_config.programFolder)) {
        showError(kAnotherUpdate);
        return false;
    }
    // An apply that a kill interrupted is finished or undone before the version is read.
    const QString damaged = RecoverInterruptedApply(m_config.programFolder, m_db.get(), &m_lock);
    if (!damaged.isEmpty()) {
        showError(damaged + QStringLiteral("\n升级已取消。"));
        return false;
    }
    QString refusal;
    try {
        // An empty parameter table, or a NULL ClientVer, gives an empty installed version.
        const db::Rows rows = m_db->query(QStringLiteral("Select ClientVer from main.TPara"));
        const QVariant v = rows.isEmpty() ? QVariant() : rows.rows.first().value(0);
        m_installed = gbk::encode(v.isNull() ? QString() : v.toString());
        // Inside the same try because reading the schema stamp can also throw db::DbError.
        refusal = unknownSchemaRefusal(*m_db);
    } catch (const db::DbError &) {
        showError(QStringLiteral("读取数据库参数表发生错误！"));
        return false;
    }
    if (!refusal.isEmpty()) {
        showError(refusal);
        return false;
    }
    return true;
}

// A database that a later release made (or whose stamp is not one of ours) is never
// written, as the main program never writes it: this release's scripts and stamp could
// undo what that release made. Empty when the stamp is known. Throws db::DbError.
QString UpdateEngine::unknownSchemaRefusal(db::Database &database)
{
    const int stamped = schema::version(database);
    if (schema::isKnownVersion(stamped))
        return {};
    return schema::unknownVersionRefusal(stamped) + QLatin1Char('\n') + kUnchanged + QLatin1Char('\n')
           + schema::versionComparison(stamped);
}

// ---------------------------------------------------------------- the run

UpdateEngine::Outcome UpdateEngine::run()
{
    // A cancel from an earlier run is forgotten. The lock is released whichever way runSource
    // returns.
    m_cancelRequested = false;
    const Outcome outcome = runSource();
    m_lock.unlock();
    return outcome;
}

UpdateEngine::Outcome UpdateEngine::runSource()
{
    setStatus(QStringLiteral("正在连接到Internet......"));
    // Nothing could be verified without a key, so the run stops before it offers the offline path
    // as well.
    if (m_config.publicKey.isEmpty()) {
        showError(QStringLiteral("没有设置升级公钥，无法校验更新文件，升级已取消！\n请在程序文件夹的 UpdateKey.txt 中填写发布者的公钥。"));
        return Outcome::Finished;
    }
    if (m_config.baseAddress.isEmpty()) {
        show(QStringLiteral("没有设置升级服务器！"));
        return runOffline();
    }
    // A server that cannot be resolved sends the user to the offline package path, as does a
    // missing server address.
    if (!m_services.resolveHost(QUrl(m_config.baseAddress).host())) {
        showError(QStringLiteral("域名解析失败！确认您的电脑已经连接到Internet"));
        return runOffline();
    }
    // Cancel is offered only while online work is under way. apply turns it off and on again
    // around the scripts.
    if (m_view.canCancel)
        m_view.canCancel(true);
    const Outcome outcome = runOnline();
    if (m_view.canCancel)
        m_view.canCancel(false);
    return outcome;
}

FetchResult UpdateEngine::fetch(const QString &path, qint64 maxBytes, QIODevice *sink)
{
    // Resets the progress display before each request.
    m_view.progress(0, 0);
    const QUrl url(m_config.baseAddress + path);
    return m_services.fetcher->get(
        url, maxBytes,
        [this](qint64 received, qint64 total) { m_view.progress(received / 100, total < 0 ? 0 : total / 100); }, sink);
}

void UpdateEngine::fetchFailed(const FetchResult &r, const QString &plainFailure)
{
    switch (r.status) {
    // A cancel is reported as a plain message, not an error.
    case FetchResult::Canceled:
        show(kUnchanged);
        break;
    case FetchResult::TimedOut:
        showError(QStringLiteral("连接升级服务器超时，升级已取消！\n") + r.reason);
        break;
    case FetchResult::InsecureRedirect:
        showError(QStringLiteral("升级服务器把https地址转向了http地址，已拒绝，升级已取消！"));
        break;
    case FetchResult::WriteFailed:
        showError(QStringLiteral("创建本地文件失败，请以管理员身份登陆操作系统！\n") + r.reason);
        break;
    // HttpError, NetworkError and TooLarge use the caller's own text.
    default:
        showError(plainFailure);
        break;
    }
}

UpdateEngine::Outcome UpdateEngine::runOnline()
{
    const QString staging = m_config.programFolder + QStringLiteral("NetUpdate/");
    setStatus(QStringLiteral("正在连机获取更新目录！"));

    // A marker that can be fetched, whatever its size, means the vendor is publishing.
    const FetchResult marker = fetch(kServerFolder + QStringLiteral("NowUpLoad.txt"), 64 * 1024);
    if (marker.ok() || marker.status == FetchResult::TooLarge) {
        // Saving the marker into staging is done only when staging is ready; its result does not
        // change the answer.
        if (marker.ok() && stagingFolderReady(staging))
            saveStaged(staging + QStringLiteral("NowUpLoad.txt"), marker.body);
        show(QStringLiteral("服务器正在发布更新文件，请稍后再更新数据！"));
        return Outcome::Finished;
    }
    // Only a missing marker (an HTTP error such as 404, or a network error) lets the run go on.
    // Each status that reaches fetchFailed here has its own case, so the empty default text is
    // never shown.
    if (marker.status != FetchResult::HttpError && marker.status != FetchResult::NetworkError) {
        fetchFailed(marker, QString());
        return Outcome::Finished;
    }

    const QString listFailed = QStringLiteral("下载更新目录文件失败！确认您的电脑已经连接到Internet");
    const FetchResult list = fetch(kServerFolder + kListName, kMaxListBytes);
    if (list.status == FetchResult::TooLarge) {
        showError(QStringLiteral("更新目录文件格式错误，升级已取消！\n更新目录文件过大（超过%1字节）").arg(kMaxListBytes));
        return Outcome::Finished;
    }
    if (!list.ok()) {
        fetchFailed(list, listFailed);
        return Outcome::Finished;
    }
    // A signature that cannot be fetched because of an HTTP or network error counts as a bad
    // signature, not as a failed download.
    const FetchResult listSig = fetch(kServerFolder + sig(kListName), 4096);
    if (!listSig.ok() && listSig.status != FetchResult::HttpError && listSig.status != FetchResult::NetworkError) {
        fetchFailed(listSig, listFailed);
        return Outcome::Finished;
    }
    if (!listSig.ok() || !verifyDetached(list.body, listSig.body, m_config.publicKey)) {
        showError(kListSignatureBad);
        return Outcome::Finished;
    }
    // The list and its signature are saved to staging only after the signature checks out.
    if (!stagingFolderReady(staging) || !saveStaged(staging + kListName, list.body)
        || !saveStaged(staging + sig(kListName), listSig.body))
        return Outcome::Finished;

    if (takeList(list.body) != Step::Go || checkNames() != Step::Go)
        return Outcome::Finished;

    m_view.caption(QStringLiteral("Quilvane管理单机版自动升级  ") + installedVersion() + QStringLiteral(" To ")
                   + newestVersion());
    setStatus(QStringLiteral("开始下载文件……"));
    for (const ListLine &line : std::as_const(m_selection.entries)) {
        const Entry e = parseEntry(line.entry);
        setStatus(QStringLiteral("开始下载") + e.remoteName + QStringLiteral("……"));
        const QString folder = subFolder(e.kind);
        // The remote name is percent-encoded, so characters such as spaces or '#' stay part of the
        // path.
        const QString remotePath = kServerFolder + folder + QLatin1Char('/')
            + QString::fromLatin1(QUrl::toPercentEncoding(e.remoteName));
        // Each subfolder is checked again before every download, as a file's kind decides its
        // folder.
        if (!stagingFolderReady(staging + folder)
            || !download(line, remotePath, staging + folder + QLatin1Char('/') + e.localName, e.remoteName))
            return Outcome::Finished;
    }
    // Cancel stays off from here on; apply turns it on again only while the scripts run.
    if (m_view.canCancel)
        m_view.canCancel(false);
    // The files just downloaded into staging are applied from there.
    apply(staging, true);
    return Outcome::Finished;
}

// The staging folder and its subfolders are real folders of the program folder.
bool UpdateEngine::stagingFolderReady(const QString &folder)
{
    // The NetUpdate folder and the requested folder are each refused if they are symbolic links.
    // Each is then made a real folder; ensureRealFolder returns error text on failure.
    const QString relative = QDir(m_config.programFolder).relativeFilePath(folder);
    for (const QString &path : {m_config.programFolder + QStringLiteral("NetUpdate"), folder}) {
        if (isSymLink(path)) {
            showError(linkRefused(QDir(m_config.programFolder).relativeFilePath(path)));
            return false;
        }
        if (!ensureRealFolder(path).isEmpty()) {
            showError(QStringLiteral("创建本地文件夹失败，请以管理员身份登陆操作系统！\n") + relative);
            return false;
        }
    }
    return true;
}

// Streams the file into a new file beside its staging name, checks it against its own
// entry of the verified list, and only then gives it that name.
bool UpdateEngine::download(const ListLine &line, const QString &remotePath, const QString &localPath,
                            const QString &remoteName)
{
    const QString relative = QDir(m_config.programFolder).relativeFilePath(localPath);
    if (isSymLink(localPath)) {
        showError(linkRefused(relative));
        return false;
    }
    // The partial file is a hidden file in the same folder, so the final rename stays within one
    // file system. For example, NetUpdate/SQL/a.sql downloads to NetUpdate/SQL/.a.sql.part.
    const QString partial = QFileInfo(localPath).absolutePath() + QStringLiteral("/.")
        + QFileInfo(localPath).fileName() + QStringLiteral(".part");
    QString error;
    int errorCode = 0;
    std::unique_ptr<NewFile> sink = NewFile::create(partial, error, &errorCode);
    if (!sink) {
        showError(writeFailedText(relative, errorCode));
        return false;
    }
    // The size from the signed list is the download bound, so the server cannot send more than was
    // signed.
    const FetchResult file = fetch(remotePath, line.size, sink.get());
    // finish is called only after a complete download; its error text is checked after the fetch
    // status.
    if (file.ok())
        error = sink->finish();
    // The error code is read before the reset destroys the sink.
    errorCode = sink->lastError();
    sink.reset();
    const auto refuse = [&](const QString &text) {
        QFile::remove(partial);
        showError(text);
        return false;
    };
    if (file.status == FetchResult::TooLarge)
        return refuse(QStringLiteral("文件%1的大小超过了更新目录中登记的%2字节，升级已取消！").arg(remoteName).arg(line.size));
    if (file.status == FetchResult::WriteFailed)
        return refuse(writeFailedText(relative, errorCode));
    if (!file.ok()) {
        QFile::remove(partial);
        fetchFailed(file, QStringLiteral("下载文件") + remoteName + QStringLiteral("失败！"));
        return false;
    }
    if (!error.isEmpty())
        return refuse(writeFailedText(relative, errorCode));
    // The hash and size come from the verified list, so a file the server altered never gets its
    // staging name.
    if (!fileMatches(partial, line.sha256, line.size))
        return refuse(QStringLiteral("文件") + remoteName + QStringLiteral("的签名校验失败，升级已取消！"));
    // rename puts the verified file under its final name in one step, replacing any earlier copy.
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(localPath).constData()) != 0)
        return refuse(writeFailedText(relative, errno));
    return true;
}

bool UpdateEngine::saveStaged(const QString &path, const QByteArray &bytes)
{
    const QString relative = QDir(m_config.programFolder).relativeFilePath(path);
    if (isSymLink(path)) {
        showError(linkRefused(relative));
        return false;
    }
    const QString partial = QFileInfo(path).absolutePath() + QStringLiteral("/.") + QFileInfo(path).fileName()
        + QStringLiteral(".part");
    QString error;
    int errorCode = 0;
    std::unique_ptr<NewFile> f = NewFile::create(partial, error, &errorCode);
    // A short write is a failure. finish runs only when writing succeeded, and its error text
    // takes the place of an empty one.
    if (f && f->write(bytes) != bytes.size())
        error = f->errorString();
    if (f && error.isEmpty())
        error = f->finish();
    if (f)
        errorCode = f->lastError();
    // rename runs only when everything before it succeeded; its errno becomes the reported code.
    if (error.isEmpty() && ::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0) {
        errorCode = errno;
        error = fileErrorText(path, errno);
    }
    if (!error.isEmpty()) {
        QFile::remove(partial);
        showError(writeFailedText(relative, errorCode));
        return false;
    }
    return true;
}

UpdateEngine::Outcome UpdateEngine::runOffline()
{
    if (!m_view.confirm(QStringLiteral("不能联网的情况下，可以通过其他渠道获得更新包文件！可以直接选择更新包\n是否选择更新包？")))
        return Outcome::Finished;
    const QString chosen = m_view.pickList();
    if (chosen.isEmpty())
        return Outcome::Finished;
    // Whatever file was chosen, the list read is its folder's own.
    const QString package = QFileInfo(chosen).absolutePath();
    // The list is looked up case-insensitively. If it is not found, the plain name is used, so the
    // read error below names the expected path.
    QString listPath = paths::findIgnoringCase(package, kListName);
    if (listPath.isEmpty())
        listPath = package + QLatin1Char('/') + kListName;
    QByteArray list, listSig;
    QString error;
    if (!readBounded(listPath, kMaxListBytes, list, &error)) {
        showError(QStringLiteral("读取更新目录文件%1失败：%2").arg(QDir::toNativeSeparators(listPath), error));
        // An unreadable list returns Retry rather than Finished; a bad or missing signature ends
        // the run.
        return Outcome::Retry;
    }
    const QString sigPath = paths::findIgnoringCase(package, sig(kListName));
    if (sigPath.isEmpty() || !readBounded(sigPath, 4096, listSig)
        || !verifyDetached(list, listSig, m_config.publicKey)) {
        showError(kListSignatureBad);
        return Outcome::Finished;
    }
    if (takeList(list) != Step::Go || checkNames() != Step::Go)
        return Outcome::Finished;
    // Offline, files are applied straight from the chosen folder and are not staged or checked for
    // symbolic links.
    apply(package + QLatin1Char('/'), false);
    return Outcome::Finished;
}

UpdateEngine::Step UpdateEngine::takeList(const QByteArray &list)
{
    const ParsedList parsed = parseUpdateList(list);
    if (!parsed.ok()) {
        showError(QStringLiteral("更新目录文件格式错误，升级已取消！\n") + parsed.error);
        return Step::Stop;
    }
    m_lines = parsed.lines;
    setStatus(QStringLiteral("获取更新目录成功！正在校验更新信息……"));
    m_selectedTexts.clear();
    // The selection depends on the installed version read by checkDatabase.
    m_selection = selectEntries(m_lines, m_installed);
    for (const ListLine &line : std::as_const(m_selection.entries))
        m_selectedTexts.append(gbk::decode(line.entry));
    // An empty selection is reported as up to date, not as an error.
    if (m_selection.entries.isEmpty()) {
        show(kNothingToDo);
        return Step::Stop;
    }
    return Step::Go;
}

// Names from the list become file names and server paths: each must be a bare name. Two
// entries that share a staged file must agree on its content, except that of program
// files only the newest (nearest the end of the list) is kept.
UpdateEngine::Step UpdateEngine::checkNames()
{
    QVector<ListLine> kept;
    // The key is lower case, so names that differ only in case share one slot. "A.DLL" and "a.dll"
    // of kind Client both map to "CLIENT/a.dll".
    std::map<QString, QByteArray> staged;   // kind and local name, in lower case: the hash
    for (const ListLine &line : std::as_const(m_selection.entries)) {
        const Entry e = parseEntry(line.entry);
        const bool localBad = !acceptableLocalName(e.localName);
        if (localBad || !acceptableRemoteName(e.remoteName)) {
            showError(QStringLiteral("更新目录中的文件名“%1”不合法，升级已取消！").arg(localBad ? e.localName : e.remoteName));
            return Step::Stop;
        }
        const QString slot = subFolder(e.kind) + QLatin1Char('/') + e.localName.toLower();
        const auto it = staged.find(slot);
        if (it == staged.end()) {
            staged.emplace(slot, line.sha256);
        } else if (e.kind == Kind::Client) {
            // A program file whose hash matches the first entry of its slot stays in the
            // selection. An entry with a different hash is dropped, so the first one seen in
            // selection order is kept.
            if (it->second != line.sha256)
                continue;   // superseded by a newer version of the same file
        } else {
            // Two scripts under one name: either one would be staged over the other, or
            // the same script would run twice.
            showError((it->second != line.sha256
                           ? QStringLiteral("更新目录中有内容不同的几个脚本都叫“%1”，升级已取消！\n")
                           : QStringLiteral("更新目录中有几个条目都是脚本“%1”，它会被执行多次，升级已取消！\n"))
                          .arg(e.localName)
                      + kRenameScripts);
            return Step::Stop;
        }
        kept.append(line);
    }
    // The selection is replaced by the filtered list, which download and apply both use.
    m_selection.entries = kept;
    return Step::Go;
}

// ---------------------------------------------------------------- applying

QString UpdateEngine::lookUp(const QString &folder, const QString &sub, const QString &name) const
{
    // Both the subfolder and the file are found case-insensitively; the result is empty when
    // either is missing.
    const QString dir = paths::findIgnoringCase(folder, sub);
    return dir.isEmpty() ? QString() : paths::findIgnoringCase(dir, name);
}

// Verifies every applied entry against its own entry of the list: scripts are read and
// parsed, program files are copied beside their targets on the way.
bool UpdateEngine::loadItems(const QString &sourceFolder, bool online, std::vector<Item> &items,
                             QVector<PlannedFile> &files)
{
    // Records which local names are already planned, so each target appears once in files however
    // many entries name it.
    std::map<QString, qsizetype> fileIndex;
    // File order: the reverse of the order of selection.
    for (auto it = m_selection.entries.crbegin(); it != m_selection.entries.crend(); ++it) {
        const Entry e = parseEntry(it->entry);
        // Entries that are not applied are skipped; they still count toward the selection and the
        // version stamp.
        if (!e.applied)
            continue;
        const QString shown = subFolder(e.kind) + QLatin1Char('/') + e.localName;
        const QString path = lookUp(sourceFolder, subFolder(e.kind), e.localName);
        // Only staging, which this run wrote, is checked for symbolic links.
        if (online && !path.isEmpty() && isSymLink(path)) {
            showError(linkRefused(QDir(m_config.programFolder).relativeFilePath(path)));
            return false;
        }
        const QString badSignature = QStringLiteral("文件%1的签名校验失败，升级已取消！").arg(shown);
        if (path.isEmpty() || !QFileInfo(path).isFile()) {
            showError(QStringLiteral("更新文件%1缺失或无法读取，%2").arg(shown, kUnchanged));
            return false;
        }
        if (e.kind == Kind::Sql) {
            QByteArray bytes;
            QString error;
            // The size is compared before reading, so a file of the wrong size fails without being
            // read. It also sets the read bound.
            if (QFileInfo(path).size() != it->size) {
                showError(badSignature);
                return false;
            }
            if (!readBounded(path, it->size, bytes, &error)) {
                showError(QStringLiteral("更新文件%1缺失或无法读取，%2\n%3").arg(shown, kUnchanged, error));
                return false;
            }
            if (QCryptographicHash::hash(bytes, QCryptographicHash::Sha256) != it->sha256) {
                showError(badSignature);
                return false;
            }
            const ParsedScript script = parseSqlScript(bytes);
            if (!script.ok()) {
                showError(QStringLiteral("更新脚本%1无法读取，%2\n%3").arg(e.localName, kUnchanged, script.error));
                return false;
            }
            // Script items are pushed in this reverse walk, so the scripts later run in reverse
            // selection order.
            items.push_back({e.kind, e.localName, script.batches});
            continue;
        }
        const QString target = m_config.programFolder + e.localName;
        if (isSymLink(target)) {
            showError(linkRefused(e.localName));
            return false;
        }
        if (!fileIndex.count(e.localName)) {
            fileIndex[e.localName] = files.size();
            files.append({e.localName, QFileInfo(target).isFile()});
        }
        int writeError = 0;
        bool mismatch = false;
        // The verified copy goes beside its target under a fresh working name; the swap into place
        // comes later.
        const QString fresh = freshPath(m_config.programFolder, e.localName);
        if (!copyVerified(path, fresh, it->sha256, it->size, writeError, mismatch)) {
            showError(mismatch ? badSignature
                               : QStringLiteral("写入程序文件%1失败，%2\n%3")
                                     .arg(e.localName, kUnchanged, ioErrorText(writeError)));
            return false;
        }
        // The fresh copy gets its mode now, so the swap has nothing left to change.
        setMode(fresh, target);
    }
    return true;
}

void UpdateEngine::apply(const QString &sourceFolder, bool online)
{
    setStatus(QStringLiteral("文件下载完成，正在更新数据库结构……"));
    const QString folder = m_config.programFolder;
    // The lock is taken again here; run releases it after apply returns.
    if (!m_lock.tryLock(folder)) {
        showError(kAnotherUpdate);
        return;
    }
    std::vector<Item> items;
    QVector<PlannedFile> files;
    if (!loadItems(sourceFolder, online, items, files)) {
        // Whatever was planned before the failure is handed to undoSwaps, the same cleanup that
        // fail uses.
        undoSwaps(folder, files);
        return;
    }
    // stepReached is optional; reach tells an observer that each milestone has been passed.
    reach(ApplyStep::NewFilesWritten);

    const QString mainProgram = folder + kMainProgram;
    // The main program is stopped only online. A positive count means it was running, and fail
    // starts it again.
    const int stopped = online ? m_services.stopProgram(mainProgram) : 0;
    bool journaled = false;
    // Cleanup order: disable cancel, undo the file swaps, remove the journal only if this run
    // wrote it, roll back, show the text, then restart the main program if it was stopped.
    const auto fail = [&](const QString &text, bool usersChoice = false) {
        if (m_view.canCancel)
            m_view.canCancel(false);
        undoSwaps(folder, files);
        if (journaled)
            removeJournal(folder);
        // A failed rollback is ignored, so the original failure is still the one shown.
        if (m_db && m_db->inTransaction()) {
            try {
                m_db->rollback();
            } catch (const db::DbError &) {
            }
        }
        if (usersChoice)
            show(text);
        else
            showError(text);
        if (stopped > 0)
            m_services.startProgram(mainProgram);
    };

    try {
        if (!m_db)
            m_db = m_services.openDatabase(folder + QStringLiteral("DB/ZYDB.dat"));
        // Every script, the version stamp and the swaps happen inside this one transaction; commit
        // is the last step that can fail.
        m_db->begin();
    } catch (const db::DbError &e) {
        fail(QStringLiteral("连接数据库失败，%1\n%2").arg(kUnchanged, e.message()));
        return;
    }
    // Read again under the write lock: the file may have been replaced since the check.
    try {
        const QString refusal = unknownSchemaRefusal(*m_db);
        if (!refusal.isEmpty()) {
            fail(refusal);
            return;
        }
    } catch (const db::DbError &e) {
        fail(QStringLiteral("读取数据库参数表发生错误！\n%1\n%2").arg(kUnchanged, e.message()));
        return;
    }
    // The scripts may be cancelled and have a deadline: the engine asks between its steps.
    m_scriptStop = ScriptStop::None;
    m_scriptClock.start();
    m_lastKeepAlive = 0;
    if (m_view.canCancel)
        m_view.canCancel(true);
    {
        // The check is in force only inside this block, so quickCheckProblem and the stamp below
        // run without it.
        db::StopCheck stopCheck(*m_db, [this] { return scriptsMustStop(); });
        for (const Item &item : items) {
            // Program file items are skipped here; their copies are already written beside their
            // targets.
            if (item.kind != Kind::Sql)
                continue;
            setStatus(QStringLiteral("正在更新脚本：") + item.localName);
            try {
                for (const QString &batch : item.batches)
                    runScriptBatch(*m_db, batch);
            } catch (const db::DbError &e) {
                // m_scriptStop tells a requested stop from a script's own error: a cancel gets the
                // plain unchanged message, a deadline names the time limit.
                if (m_scriptStop == ScriptStop::Canceled)
                    fail(kUnchanged, true);
                else if (m_scriptStop == ScriptStop::Deadline)
                    fail(QStringLiteral("更新脚本%1执行超过了%2，已被中止，%3")
                             .arg(item.localName, durationText(m_config.scriptDeadlineMs), kUnchanged));
                else
                    fail(QStringLiteral("执行更新脚本%1失败，%2\n%3").arg(item.localName, kUnchanged, e.message()));
                return;
            }
            setStatus(QStringLiteral("更新脚本：") + item.localName + QStringLiteral("完成"));
        }
    }
    if (m_view.canCancel)
        m_view.canCancel(false);
    // Runs without the stop check, after the scripts and before the version is stamped.
    const QString problem = quickCheckProblem(*m_db);
    if (!problem.isEmpty()) {
        fail(QStringLiteral("更新脚本执行后数据库检查没有通过，%1\n%2").arg(kUnchanged, problem));
        return;
    }
    // The stamp goes into the database's own parameter table (not a temporary table of
    // that name that a script made) and counts as written once it reads back: a trigger
    // of a script may have changed it.
    try {
        // Exactly one row must change: no row means no stamp, and more than one would leave
        // several differing rows.
        const int rows = m_db->execute(QStringLiteral("Update main.TPara Set ClientVer=?"), {newestVersion()});
        if (rows != 1) {
            fail(QStringLiteral("写入新版本号失败，%1\n参数表TPara应当正好有一行，现在有%2行。").arg(kUnchanged).arg(rows));
            return;
        }
        const db::Rows stamp = m_db->query(QStringLiteral("Select ClientVer from main.TPara"));
        const QString written = stamp.size() == 1 ? stamp.rows.first().value(0).toString() : QString();
        // A trigger could rewrite the stamp during the update, so it counts only if the value read
        // back matches.
        if (stamp.size() != 1 || written != newestVersion()) {
            fail(QStringLiteral("写入新版本号失败，%1\n参数表TPara中读回的版本号是“%2”，不是“%3”，更新脚本可能改动了它。")
                     .arg(kUnchanged, written, newestVersion()));
            return;
        }
    } catch (const db::DbError &e) {
        fail(QStringLiteral("写入新版本号失败，%1\n%2").arg(kUnchanged, e.message()));
        return;
    }
    reach(ApplyStep::ScriptsRun);

    // The journal is written only when program files will be swapped; a script-only update commits
    // without one.
    if (!files.isEmpty()) {
        const QString error = writeJournal(folder, {m_selection.newest, files});
        if (!error.isEmpty()) {
            fail(QStringLiteral("写入升级日志失败，%1\n%2").arg(kUnchanged, error));
            return;
        }
        journaled = true;
        reach(ApplyStep::JournalWritten);
    }
    for (const PlannedFile &f : std::as_const(files)) {
        setStatus(QStringLiteral("正在更新客户端更新文件：") + f.name);
        // Each swap that succeeds is undone by fail if a later step fails.
        const QString error = swapIn(folder, f);
        if (!error.isEmpty()) {
            fail(QStringLiteral("替换程序文件%1失败，%2\n%3").arg(f.name, kUnchanged, error));
            return;
        }
        reach(ApplyStep::FileSwapped);
    }
    // With a journal, the folder is synced before commit, so the renames reach the disk before the
    // database records the new version.
    if (journaled && !syncFolder(folder)) {
        fail(QStringLiteral("替换程序文件失败，%1\n%2").arg(kUnchanged, ioErrorText(errno)));
        return;
    }
    try {
        // If the commit fails, fail still undoes the swaps, so files and database stay consistent.
        m_db->commit();
    } catch (const db::DbError &e) {
        fail(QStringLiteral("保存数据库修改失败，%1\n%2").arg(kUnchanged, e.message()));
        return;
    }
    reach(ApplyStep::Committed);
    if (journaled) {
        // Backups are dropped before the journal is removed, so until the very end a kill leaves
        // the journal for RecoverInterruptedApply to find.
        dropBackups(folder, files);
        reach(ApplyStep::BackupsRemoved);
        removeJournal(folder);
    }

    show(QStringLiteral("升级已完成！"));
    // The main program is started after every success, whether or not this run stopped it.
    m_services.startProgram(mainProgram);
}

}  // namespace update
