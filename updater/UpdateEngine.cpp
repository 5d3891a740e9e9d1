#include "UpdateEngine.h"

#include "Db.h"
#include "Dialogs.h"
#include "Gbk.h"
#include "Paths.h"
#include "ProcessControl.h"
#include "UpdateSignature.h"
#include "uPub.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <map>
#include <sqlite3.h>
#include <unistd.h>

namespace update {

namespace {

const QString kMainProgram = QStringLiteral("POrvex");
const QString kListName = QStringLiteral("UpdateCnt.txt");
const QString kServerFolder = QStringLiteral("/Zorlek/");
const QString kNothingToDo = QStringLiteral("没有需要更新的内容，您的版本已经是最新！");
const QString kListSignatureBad = QStringLiteral("更新目录文件的签名校验失败，升级已取消！");
const QString kUnchanged = QStringLiteral("升级已取消，数据库和程序文件都没有改动。");

QString sig(const QString &name)
{
    return name + QLatin1String(kSignatureSuffix);
}

QString subFolder(Kind kind)
{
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
    bytes = f.read(maxBytes + 1);
    if (bytes.size() > maxBytes) {
        if (error)
            *error = QStringLiteral("文件过大");
        return false;
    }
    return true;
}

// Scripts run inside the updater's own transaction: they may not end it, open
// another, or reach other database files.
int scriptAuthorizer(void *, int action, const char *, const char *, const char *, const char *)
{
    switch (action) {
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
        return SQLITE_DENY;
    default:
        return SQLITE_OK;
    }
}

class ScriptGuard {
public:
    explicit ScriptGuard(db::Database &d) : m_handle(d.handle())
    {
        sqlite3_set_authorizer(m_handle, scriptAuthorizer, nullptr);
    }
    ~ScriptGuard() { sqlite3_set_authorizer(m_handle, nullptr, nullptr); }

private:
    sqlite3 *m_handle;
};

QString writeFileOnDisk(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return f.errorString();
    if (f.write(bytes) != bytes.size() || !f.flush())
        return f.errorString();
    if (::fsync(f.handle()) != 0)
        return QStringLiteral("无法写入磁盘");
    return QString();
}

// A program file takes the mode of the file it replaces; a new one is executable when
// it is a program.
void setMode(const QString &path, const QString &replaced, const QByteArray &bytes)
{
    QFileDevice::Permissions mode;
    if (QFileInfo::exists(replaced)) {
        mode = QFile::permissions(replaced);
    } else {
        mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        if (bytes.startsWith("\x7f" "ELF") || bytes.startsWith("#!"))
            mode |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    }
    QFile::setPermissions(path, mode);
}

}  // namespace

// One applied entry: its verified content, held in memory from verification on.
struct UpdateEngine::Item {
    Kind kind;
    QString localName;
    QByteArray bytes;
    QStringList batches;
};

UpdateServices defaultServices(Fetcher *fetcher, int stopGraceMs)
{
    UpdateServices s;
    s.openDatabase = [](const QString &path) { return db::Database::open(path, db::Database::configuredKey()); };
    s.resolveHost = [](const QString &host) { return resolveHost(host); };
    s.fetcher = fetcher;
    s.writeFile = writeFileOnDisk;
    s.stopProgram = [stopGraceMs](const QString &exe) { return proc::stopProgram(exe, stopGraceMs); };
    s.startProgram = [](const QString &exe) { ShellRun(exe); };
    return s;
}

UpdateView dialogView(QWidget *parent)
{
    UpdateView v;
    v.databaseStatus = [](const QString &) {};
    v.status = [](const QString &) {};
    v.caption = [](const QString &) {};
    v.progress = [](qint64, qint64) {};
    v.message = [parent](const QString &text) { dlg::information(text, parent); };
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
    m_config.programFolder = paths::withSlash(m_config.programFolder);
}

UpdateEngine::~UpdateEngine() = default;

QString UpdateEngine::installedVersion() const
{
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

void UpdateEngine::setStatus(const QString &text) const
{
    m_view.status(text);
}

// ---------------------------------------------------------------- database check

bool UpdateEngine::checkDatabase()
{
    m_db.reset();
    try {
        m_db = m_services.openDatabase(m_config.programFolder + QStringLiteral("DB/ZYDB.dat"));
    } catch (const db::DbError &) {
        m_view.databaseStatus(QStringLiteral("连接数据库失败."));
        show(QStringLiteral("连接数据库失败，请首先确认软件是否正确安装！"));
        return false;
    }
    m_view.databaseStatus(QStringLiteral("数据库连接成功！"));
    try {
        const db::Rows rows = m_db->query(QStringLiteral("Select ClientVer from TPara"));
        const QVariant v = rows.isEmpty() ? QVariant() : rows.rows.first().value(0);
        m_installed = gbk::encode(v.isNull() ? QString() : v.toString());
    } catch (const db::DbError &) {
        show(QStringLiteral("读取数据库参数表发生错误！"));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- the run

UpdateEngine::Outcome UpdateEngine::run()
{
    setStatus(QStringLiteral("正在连接到Internet......"));
    if (m_config.publicKey.isEmpty()) {
        show(QStringLiteral("没有设置升级公钥，无法校验更新文件，升级已取消！\n请在程序文件夹的 UpdateKey.txt 中填写发布者的公钥。"));
        return Outcome::Finished;
    }
    const QString host = QUrl(m_config.baseAddress).host();
    const bool online = !m_config.baseAddress.isEmpty() && m_services.resolveHost(host);
    return online ? runOnline() : runOffline();
}

FetchResult UpdateEngine::fetch(const QString &path, qint64 maxBytes)
{
    m_view.progress(0, 0);
    const QUrl url(m_config.baseAddress + path);
    return m_services.fetcher->get(url, maxBytes, [this](qint64 received, qint64 total) {
        m_view.progress(received / 100, total < 0 ? 0 : total / 100);
    });
}

UpdateEngine::Outcome UpdateEngine::runOnline()
{
    const QString staging = m_config.programFolder + QStringLiteral("NetUpdate/");
    setStatus(QStringLiteral("正在连机获取更新目录！"));

    const FetchResult marker = fetch(kServerFolder + QStringLiteral("NowUpLoad.txt"), 64 * 1024);
    if (marker.ok()) {
        QDir().mkpath(staging);
        writeFileOnDisk(staging + QStringLiteral("NowUpLoad.txt"), marker.body);
        show(QStringLiteral("服务器正在发布更新文件，请稍后再更新数据！"));
        return Outcome::Finished;
    }
    if (marker.status == FetchResult::TimedOut) {
        show(QStringLiteral("连接升级服务器超时，升级已取消！\n") + marker.reason);
        return Outcome::Finished;
    }

    const FetchResult list = fetch(kServerFolder + kListName, kMaxListBytes);
    if (list.status == FetchResult::TimedOut) {
        show(QStringLiteral("连接升级服务器超时，升级已取消！\n") + list.reason);
        return Outcome::Finished;
    }
    if (list.status == FetchResult::TooLarge) {
        show(QStringLiteral("更新目录文件格式错误，升级已取消！\n更新目录文件过大（超过%1字节）").arg(kMaxListBytes));
        return Outcome::Finished;
    }
    if (!list.ok()) {
        show(QStringLiteral("下载更新目录文件失败！确认您的电脑已经连接到Internet"));
        return Outcome::Finished;
    }
    const FetchResult listSig = fetch(kServerFolder + sig(kListName), 4096);
    if (listSig.status == FetchResult::TimedOut) {
        show(QStringLiteral("连接升级服务器超时，升级已取消！\n") + listSig.reason);
        return Outcome::Finished;
    }
    if (!listSig.ok() || !verifyDetached(list.body, listSig.body, m_config.publicKey)) {
        show(kListSignatureBad);
        return Outcome::Finished;
    }
    if (!saveStaged(staging + kListName, list.body) || !saveStaged(staging + sig(kListName), listSig.body))
        return Outcome::Finished;

    if (takeList(list.body) != Step::Go || checkNames() != Step::Go)
        return Outcome::Finished;

    m_view.caption(QStringLiteral("Quilvane管理单机版自动升级  ") + installedVersion() + QStringLiteral(" To ")
                   + newestVersion());
    setStatus(QStringLiteral("开始下载文件……"));
    for (const QByteArray &text : std::as_const(m_selection.entries)) {
        const Entry e = parseEntry(text);
        if (e.kind == Kind::None)
            continue;
        setStatus(QStringLiteral("开始下载") + e.remoteName + QStringLiteral("……"));
        const QString folder = subFolder(e.kind);
        const QString remotePath = kServerFolder + folder + QLatin1Char('/')
            + QString::fromLatin1(QUrl::toPercentEncoding(e.remoteName));
        if (!download(remotePath, staging + folder + QLatin1Char('/') + e.localName, e.remoteName))
            return Outcome::Finished;
    }
    apply(staging, true);
    return Outcome::Finished;
}

bool UpdateEngine::download(const QString &remotePath, const QString &localPath, const QString &remoteName)
{
    const auto failed = [&](const FetchResult &r) {
        if (r.status == FetchResult::TimedOut)
            show(QStringLiteral("连接升级服务器超时，升级已取消！\n") + r.reason);
        else
            show(QStringLiteral("下载文件") + remoteName + QStringLiteral("失败！"));
        return false;
    };
    const FetchResult file = fetch(remotePath, kMaxFileBytes);
    if (!file.ok())
        return failed(file);
    const FetchResult signature = fetch(sig(remotePath), 4096);
    if (signature.status == FetchResult::TimedOut)
        return failed(signature);
    if (!signature.ok() || !verifyDetached(file.body, signature.body, m_config.publicKey)) {
        show(QStringLiteral("文件") + remoteName + QStringLiteral("的签名校验失败，升级已取消！"));
        return false;
    }
    return saveStaged(localPath, file.body) && saveStaged(sig(localPath), signature.body);
}

bool UpdateEngine::saveStaged(const QString &path, const QByteArray &bytes)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        show(QStringLiteral("创建本地文件夹失败，请以管理员身份登陆操作系统！"));
        return false;
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        show(QStringLiteral("创建本地文件失败，请以管理员身份登陆操作系统！"));
        return false;
    }
    return true;
}

UpdateEngine::Outcome UpdateEngine::runOffline()
{
    show(QStringLiteral("域名解析失败！确认您的电脑已经连接到Internet"));
    if (!m_view.confirm(QStringLiteral("不能联网的情况下，可以通过其他渠道获得更新包文件！可以直接选择更新包\n是否选择更新包？")))
        return Outcome::Finished;
    const QString chosen = m_view.pickList();
    if (chosen.isEmpty())
        return Outcome::Finished;
    // Whatever file was chosen, the list read is its folder's own.
    const QString package = QFileInfo(chosen).absolutePath();
    QString listPath = paths::findIgnoringCase(package, kListName);
    if (listPath.isEmpty())
        listPath = package + QLatin1Char('/') + kListName;
    QByteArray list, listSig;
    QString error;
    if (!readBounded(listPath, kMaxListBytes, list, &error)) {
        show(QStringLiteral("读取更新目录文件%1失败：%2").arg(QDir::toNativeSeparators(listPath), error));
        return Outcome::Retry;
    }
    const QString sigPath = paths::findIgnoringCase(package, sig(kListName));
    if (sigPath.isEmpty() || !readBounded(sigPath, 4096, listSig)
        || !verifyDetached(list, listSig, m_config.publicKey)) {
        show(kListSignatureBad);
        return Outcome::Finished;
    }
    if (takeList(list) != Step::Go || checkNames() != Step::Go)
        return Outcome::Finished;
    apply(package + QLatin1Char('/'), false);
    return Outcome::Finished;
}

UpdateEngine::Step UpdateEngine::takeList(const QByteArray &list)
{
    const ParsedList parsed = parseUpdateList(list);
    if (!parsed.ok()) {
        show(QStringLiteral("更新目录文件格式错误，升级已取消！\n") + parsed.error);
        return Step::Stop;
    }
    m_lines = parsed.lines;
    setStatus(QStringLiteral("获取更新目录成功！正在校验更新信息……"));
    m_selectedTexts.clear();
    m_selection = selectEntries(m_lines, m_installed);
    for (const QByteArray &text : std::as_const(m_selection.entries))
        m_selectedTexts.append(gbk::decode(text));
    if (m_selection.entries.isEmpty()) {
        show(kNothingToDo);
        return Step::Stop;
    }
    return Step::Go;
}

// Names from the list become file names and server paths: each must be a bare name.
UpdateEngine::Step UpdateEngine::checkNames()
{
    for (const QByteArray &text : std::as_const(m_selection.entries)) {
        const Entry e = parseEntry(text);
        if (e.kind == Kind::None)
            continue;
        for (const QString &name : {e.localName, e.remoteName}) {
            if (!paths::isBareName(name) || name.endsWith(QLatin1String(kSignatureSuffix), Qt::CaseInsensitive)) {
                show(QStringLiteral("更新目录中的文件名“%1”不合法，升级已取消！").arg(name));
                return Step::Stop;
            }
        }
    }
    return Step::Go;
}

// ---------------------------------------------------------------- applying

QString UpdateEngine::lookUp(const QString &folder, const QString &sub, const QString &name) const
{
    const QString dir = paths::findIgnoringCase(folder, sub);
    return dir.isEmpty() ? QString() : paths::findIgnoringCase(dir, name);
}

bool UpdateEngine::loadItems(const QString &sourceFolder, std::vector<Item> &items)
{
    // File order: the reverse of the order of selection.
    for (auto it = m_selection.entries.crbegin(); it != m_selection.entries.crend(); ++it) {
        const Entry e = parseEntry(*it);
        if (e.kind == Kind::None || !e.applied)
            continue;
        const QString shown = subFolder(e.kind) + QLatin1Char('/') + e.localName;
        const QString path = lookUp(sourceFolder, subFolder(e.kind), e.localName);
        const QString sigPath = lookUp(sourceFolder, subFolder(e.kind), sig(e.localName));
        Item item{e.kind, e.localName, {}, {}};
        QByteArray signature;
        QString error;
        if (path.isEmpty() || !readBounded(path, kMaxFileBytes, item.bytes, &error)) {
            show(QStringLiteral("更新文件%1缺失或无法读取，%2\n%3").arg(shown, kUnchanged, error));
            return false;
        }
        if (sigPath.isEmpty() || !readBounded(sigPath, 4096, signature)
            || !verifyDetached(item.bytes, signature, m_config.publicKey)) {
            show(QStringLiteral("文件%1的签名校验失败，升级已取消！").arg(shown));
            return false;
        }
        if (e.kind == Kind::Sql) {
            const ParsedScript script = parseSqlScript(item.bytes);
            if (!script.ok()) {
                show(QStringLiteral("更新脚本%1无法读取，%2\n%3").arg(e.localName, kUnchanged, script.error));
                return false;
            }
            item.batches = script.batches;
        }
        items.push_back(std::move(item));
    }
    return true;
}

namespace {

// A program file written beside its target and renamed over it; the old file is kept
// under a second name until the whole update has been committed.
struct Swap {
    QString target, fresh, backup;
    bool hadOld = false;
    bool swapped = false;
};

void discard(std::vector<Swap> &swaps)
{
    for (Swap &s : swaps) {
        if (s.swapped) {
            // Should the old file not go back, it stays under its backup name.
            if (s.hadOld)
                ::rename(QFile::encodeName(s.backup).constData(), QFile::encodeName(s.target).constData());
            else
                QFile::remove(s.target);
            s.swapped = false;
        }
        QFile::remove(s.fresh);
    }
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Keeps the old file under the backup name (a second link, or a copy) and renames the
// new one over the target.
bool swapIn(Swap &s, QString &error)
{
    const QByteArray target = QFile::encodeName(s.target), backup = QFile::encodeName(s.backup);
    if (s.hadOld) {
        QFile::remove(s.backup);
        if (::link(target.constData(), backup.constData()) != 0 && !QFile::copy(s.target, s.backup)) {
            error = QStringLiteral("无法保留原文件");
            return false;
        }
    }
    if (::rename(QFile::encodeName(s.fresh).constData(), target.constData()) != 0) {
        error = errnoText();
        if (s.hadOld)
            QFile::remove(s.backup);
        return false;
    }
    s.swapped = true;
    return true;
}

}  // namespace

void UpdateEngine::apply(const QString &sourceFolder, bool online)
{
    setStatus(QStringLiteral("文件下载完成，正在更新数据库结构……"));
    std::vector<Item> items;
    if (!loadItems(sourceFolder, items))
        return;

    const QString mainProgram = m_config.programFolder + kMainProgram;
    const int stopped = online ? m_services.stopProgram(mainProgram) : 0;
    const auto fail = [&](std::vector<Swap> &swaps, const QString &text) {
        discard(swaps);
        if (m_db && m_db->inTransaction()) {
            try {
                m_db->rollback();
            } catch (const db::DbError &) {
            }
        }
        show(text);
        if (stopped > 0)
            m_services.startProgram(mainProgram);
    };

    // Program files: the last entry of a local name in file order is the one that stays.
    std::map<QString, const Item *> files;
    for (const Item &item : items)
        if (item.kind == Kind::Client)
            files[item.localName] = &item;
    std::vector<Swap> swaps;
    for (const auto &[name, item] : files) {
        Swap s;
        s.target = m_config.programFolder + name;
        s.fresh = m_config.programFolder + QLatin1Char('.') + name + QStringLiteral(".qvnew");
        s.backup = m_config.programFolder + QLatin1Char('.') + name + QStringLiteral(".qvold");
        s.hadOld = QFileInfo(s.target).isFile();
        swaps.push_back(s);
        const QString error = m_services.writeFile(s.fresh, item->bytes);
        if (!error.isEmpty()) {
            fail(swaps, QStringLiteral("写入程序文件%1失败，%2\n%3").arg(name, kUnchanged, error));
            return;
        }
        setMode(s.fresh, s.target, item->bytes);
    }

    try {
        if (!m_db)
            m_db = m_services.openDatabase(m_config.programFolder + QStringLiteral("DB/ZYDB.dat"));
        m_db->begin();
    } catch (const db::DbError &e) {
        fail(swaps, QStringLiteral("连接数据库失败，%1\n%2").arg(kUnchanged, e.message()));
        return;
    }
    for (const Item &item : items) {
        if (item.kind != Kind::Sql)
            continue;
        setStatus(QStringLiteral("正在更新脚本：") + item.localName);
        try {
            ScriptGuard guard(*m_db);
            for (const QString &batch : item.batches)
                m_db->executeScript(batch);
        } catch (const db::DbError &e) {
            fail(swaps, QStringLiteral("执行更新脚本%1失败，%2\n%3").arg(item.localName, kUnchanged, e.message()));
            return;
        }
        setStatus(QStringLiteral("更新脚本：") + item.localName + QStringLiteral("完成"));
    }
    try {
        m_db->execute(QStringLiteral("Update TPara Set ClientVer=?"), {newestVersion()});
    } catch (const db::DbError &e) {
        fail(swaps, QStringLiteral("写入新版本号失败，%1\n%2").arg(kUnchanged, e.message()));
        return;
    }
    for (Swap &s : swaps) {
        setStatus(QStringLiteral("正在更新客户端更新文件：") + QFileInfo(s.target).fileName());
        QString error;
        if (!swapIn(s, error)) {
            fail(swaps, QStringLiteral("替换程序文件%1失败，%2\n%3")
                            .arg(QFileInfo(s.target).fileName(), kUnchanged, error));
            return;
        }
    }
    try {
        m_db->commit();
    } catch (const db::DbError &e) {
        fail(swaps, QStringLiteral("保存数据库修改失败，%1\n%2").arg(kUnchanged, e.message()));
        return;
    }
    for (const Swap &s : swaps)
        if (s.hadOld)
            QFile::remove(s.backup);

    show(QStringLiteral("升级已完成！"));
    m_services.startProgram(mainProgram);
}

}  // namespace update
