// Hands programs, documents and addresses to the desktop. Programs start detached
// with an argument list and no shell; documents and addresses open with the
// desktop's default program. Tests install a Recorder so nothing is launched.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>

namespace shell {

enum class Kind { Program, Document, Url };

struct Launch {
    Kind kind;
    QString target;          // program or document path, or the address
    QStringList arguments;   // programs only
};

// Starts program (an absolute path) with the arguments; does not wait.
// False when it could not be started.
bool startProgram(const QString &program, const QStringList &arguments = {});
// Opens a local file with the program the desktop associates with its type. False
// when the desktop has no program for the type (starting the desktop's opener alone
// says nothing: it reports success before it looks for a program).
bool openDocument(const QString &path);
// Whether the desktop has a program for the file's type.
bool hasHandlerFor(const QString &path);
// Opens an address (http, https, file, mailto) with the desktop's default handler.
bool openUrl(const QUrl &url);

// ---- for tests -------------------------------------------------------------
// While installed, the three calls above record what they were asked and succeed.
class Recorder {
public:
    Recorder();    // installs itself
    ~Recorder();   // uninstalls

    const QVector<Launch> &launches() const { return m_launches; }
    void clear() { m_launches.clear(); }
    // Acts as a desktop without a program for any document type.
    void setNoDocumentHandler(bool none) { m_noHandler = none; }
    bool noDocumentHandler() const { return m_noHandler; }

    // internal
    void record(const Launch &launch) { m_launches.append(launch); }

private:
    QVector<Launch> m_launches;
    bool m_noHandler = false;
};

}  // namespace shell
