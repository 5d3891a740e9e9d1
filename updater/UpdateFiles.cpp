/*
 * Gives the update's file work plain POSIX semantics and Chinese error texts. ioErrorText,
 * fileErrorText and writeFailedText turn an errno into the message shown. NewFile wraps a raw
 * descriptor, opened only after the name is unlinked and with O_EXCL and O_NOFOLLOW, as an
 * unbuffered write-only QIODevice; finish syncs and closes it, and lastError keeps the errno of
 * whatever failed. copyVerified streams a source through a NewFile while hashing it and removes
 * the target on any failure, fileMatches checks an existing file, and syncFolder flushes a
 * folder's entries so that renames in it last.
 */
#include "UpdateFiles.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace update {

// Covers the errno values the update's file code meets; any other code falls to the default text
// carrying its number.
QString ioErrorText(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("磁盘空间不足");
    case EDQUOT:
        return QStringLiteral("超出了磁盘配额");
    case EFBIG:
        return QStringLiteral("文件超过了系统允许的大小");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有权限");
    case EROFS:
        return QStringLiteral("磁盘是只读的");
    case EIO:
        return QStringLiteral("磁盘读写出错");
    case ELOOP:
        return QStringLiteral("是符号链接");
    case EEXIST:
        return QStringLiteral("已经存在");
    case ENOENT:
        return QStringLiteral("文件或文件夹不存在");
    case EISDIR:
        return QStringLiteral("是一个文件夹");
    case ENOTDIR:
        return QStringLiteral("路径中有一项不是文件夹");
    default:
        return QStringLiteral("系统错误%1").arg(error);
    }
}

QString fileErrorText(const QString &path, int error)
{
    return QStringLiteral("文件%1：%2").arg(QFileInfo(path).fileName(), ioErrorText(error));
}

QString writeFailedText(const QString &shown, int error)
{
    // Only EACCES and EPERM get the administrator hint; the shown name is used as passed, not cut
    // down to a file name as in fileErrorText.
    if (error == EACCES || error == EPERM)
        return QStringLiteral("创建本地文件失败，请以管理员身份登陆操作系统！\n文件%1：%2").arg(shown, ioErrorText(error));
    return QStringLiteral("创建本地文件%1失败：%2").arg(shown, ioErrorText(error));
}

bool isSymLink(const QString &path)
{
    struct stat st {};
    // lstat looks at the path itself, so a link to a folder counts as a link; a missing or
    // unreachable path gives false.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

QString ensureRealFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // lstat rather than stat, so a link that points at a real folder is refused with the ELOOP
    // text instead of being accepted.
    if (::lstat(native.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return QString();
        return S_ISLNK(st.st_mode) ? ioErrorText(ELOOP) : ioErrorText(ENOTDIR);
    }
    // EEXIST counts as success; the empty string always means the folder is usable.
    if (::mkdir(native.constData(), 0755) != 0 && errno != EEXIST)
        return ioErrorText(errno);
    return QString();
}

NewFile::NewFile(const QString &path, int fd) : m_path(path), m_fd(fd)
{
    // Unbuffered, so every write goes straight to writeData and nothing is still held in a Qt
    // buffer when finish syncs the descriptor.
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

NewFile::~NewFile()
{
    // finish sets m_fd to -1, so only a file dropped without finish is closed here, for example
    // after a failed write.
    if (m_fd >= 0)
        ::close(m_fd);
}

std::unique_ptr<NewFile> NewFile::create(const QString &path, QString &error, int *errorCode)
{
    const QByteArray native = QFile::encodeName(path);
    // Reads errno when called, so it is used directly after the failing system call, before
    // anything else can change errno.
    const auto failed = [&] {
        if (errorCode)
            *errorCode = errno;
        error = fileErrorText(path, errno);
        return nullptr;
    };
    // Unlinking the name first lets the O_EXCL open succeed over a stale file or link; ENOENT only
    // means there was nothing to remove.
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        return failed();
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return failed();
    return std::unique_ptr<NewFile>(new NewFile(path, fd));
}

qint64 NewFile::writeData(const char *data, qint64 size)
{
    qint64 done = 0;
    // write may store fewer bytes than asked, so the loop resumes at the offset reached; EINTR
    // retries, and a zero return is taken as ENOSPC so the loop cannot spin.
    while (done < size) {
        const ssize_t n = ::write(m_fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = n < 0 ? errno : ENOSPC;
            setErrorString(fileErrorText(m_path, m_error));
            return -1;
        }
        done += n;
    }
    return done;
}

QString NewFile::finish()
{
    QString error;
    // A close error is recorded only when fsync succeeded, so the first failure is the one
    // reported; m_fd becomes -1 either way.
    if (::fsync(m_fd) != 0) {
        m_error = errno;
        error = fileErrorText(m_path, m_error);
    }
    if (::close(m_fd) != 0 && error.isEmpty()) {
        m_error = errno;
        error = fileErrorText(m_path, m_error);
    }
    m_fd = -1;
    close();
    return error;
}

bool copyVerified(const QString &source, const QString &target, const QByteArray &sha256, qint64 size,
                  int &writeError, bool &mismatch)
{
    mismatch = false;
    writeError = 0;
    QFile in(source);
    // An unreadable source counts as a mismatch, not a write error; writeError stays 0.
    if (!in.open(QIODevice::ReadOnly)) {
        mismatch = true;
        return false;
    }
    QString createError;
    std::unique_ptr<NewFile> out = NewFile::create(target, createError, &writeError);
    if (!out)
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 copied = 0;
    QByteArray buffer;
    // Reads 256 KiB at a time and stops once the total passes the expected size: with size 100 and
    // a 300-byte first block, nothing is hashed or written and the check below reports a mismatch.
    while (!(buffer = in.read(256 * 1024)).isEmpty()) {
        copied += buffer.size();
        if (copied > size)
            break;
        hash.addData(buffer);
        if (out->write(buffer) != buffer.size()) {
            writeError = out->lastError();
            out.reset();
            QFile::remove(target);
            return false;
        }
    }
    // Checked before finish, so bytes that do not match are never synced; reset closes the
    // descriptor before the target is removed.
    if (copied != size || hash.result() != sha256) {
        mismatch = true;
        out.reset();
        QFile::remove(target);
        return false;
    }
    if (!out->finish().isEmpty()) {
        writeError = out->lastError();
        QFile::remove(target);
        return false;
    }
    return true;
}

bool fileMatches(const QString &path, const QByteArray &sha256, qint64 size)
{
    QFile f(path);
    // A wrong size is refused before any hashing; addData on the device returns false when reading
    // fails.
    if (!f.open(QIODevice::ReadOnly) || f.size() != size)
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return hash.addData(&f) && hash.result() == sha256;
}

bool syncFolder(const QString &path)
{
    // O_DIRECTORY makes the open fail unless the path is a folder; fsync on that descriptor
    // flushes its entries.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace update
