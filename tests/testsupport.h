// Fixtures shared by the tests: a program folder in a temporary directory with a
// fresh database, opened by a data module, and the dialog script.
#pragma once

#include "Dialogs.h"
#include "uDM.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace testsupport {

// A fresh program folder: DB/ZYDB.dat as installed, DB/FJImage/, Help/, Bak/.
// Sets AppPath to it and opens it through a new data module (DM).
class ProgramFolder {
public:
    explicit ProgramFolder(bool open = true);
    ~ProgramFolder();

    QString path() const;                          // with a trailing slash
    QString file(const QString &relative) const;   // path() + relative
    db::Database &db() { return dm->ADOLocal(); }

    std::unique_ptr<TDM> dm;

private:
    QTemporaryDir m_dir;
};

// Writes bytes to a file, creating folders; returns the path.
QString writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

}  // namespace testsupport
