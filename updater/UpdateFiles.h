// Files that an update writes, made so that a link planted in the program folder or in
// the staging folder cannot turn a write elsewhere: new files are created afresh (never
// through a link, never over an existing file) and renamed into place.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <memory>

namespace update {

// The cause of a failed file operation, in Chinese.
QString ioErrorText(int error);
// "文件<name>：<cause>" for the file at path and errno.
QString fileErrorText(const QString &path, int error);
// A file of the update that could not be written, named as the user knows it (shown),
// not by the temporary name it was written under: the administrator's hint only where
// missing rights are the cause.
QString writeFailedText(const QString &shown, int error);

// True when the path itself is a symbolic link.
bool isSymLink(const QString &path);

// A folder that exists as a real folder (not a link), made when missing. An error text
// when it is a link or cannot be made.
QString ensureRealFolder(const QString &path);

// A new file being written: a file or link of its name is removed first, and the file
// is created without following links and without replacing anything. A failed write
// leaves the cause, naming the file, in errorString().
class NewFile : public QIODevice {
public:
    // Null (and error set, errorCode to errno when given) when it cannot be made.
    static std::unique_ptr<NewFile> create(const QString &path, QString &error, int *errorCode = nullptr);
    ~NewFile() override;
    // Syncs and closes; an error text on failure.
    QString finish();
    QString path() const { return m_path; }
    // The errno of the last failed write or finish; 0 when none failed.
    int lastError() const { return m_error; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    NewFile(const QString &path, int fd);
    QString m_path;
    int m_fd;
    int m_error = 0;
};

// Copies source into a new file at target (NewFile) and checks on the bytes copied
// that they have the given SHA-256 and size. writeError: the errno of a failed write;
// mismatch when the bytes are not the expected ones (the new file is then removed).
bool copyVerified(const QString &source, const QString &target, const QByteArray &sha256, qint64 size,
                  int &writeError, bool &mismatch);

// True when the file at path has the given SHA-256 and size.
bool fileMatches(const QString &path, const QByteArray &sha256, qint64 size);

// Syncs a folder, so that renames in it survive a crash.
bool syncFolder(const QString &path);

}  // namespace update
