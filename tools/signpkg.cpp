// Signs an update package for the updater, and makes the publisher's key pair.
//   signpkg keygen SECRET_KEY_FILE PUBLIC_KEY_FILE
//   signpkg sign SECRET_KEY_FILE PACKAGE_FOLDER
// "sign" writes NAME.sig beside UpdateCnt.txt and beside every file of CLIENT/ and SQL/.
#include "UpdateSignature.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <sys/stat.h>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: signpkg keygen SECRET_KEY_FILE PUBLIC_KEY_FILE\n"
                         "       signpkg sign SECRET_KEY_FILE PACKAGE_FOLDER\n");
    return 2;
}

bool writeFile(const QString &path, const QByteArray &bytes, bool secret = false)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    if (secret)
        ::fchmod(f.handle(), 0600);
    return f.commit();
}

bool signFile(const QString &path, const QByteArray &secretKey)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "signpkg: cannot read %s\n", qPrintable(path));
        return false;
    }
    if (!writeFile(path + QLatin1String(update::kSignatureSuffix), update::signDetached(f.readAll(), secretKey))) {
        std::fprintf(stderr, "signpkg: cannot write %s.sig\n", qPrintable(path));
        return false;
    }
    std::printf("signed %s\n", qPrintable(path));
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 3)
        return usage();
    if (args[0] == QLatin1String("keygen")) {
        if (QFile::exists(args[1])) {
            std::fprintf(stderr, "signpkg: %s exists; not overwritten\n", qPrintable(args[1]));
            return 1;
        }
        QByteArray secretKey, publicKey;
        update::makeKeyPair(secretKey, publicKey);
        if (!writeFile(args[1], secretKey.toBase64() + '\n', true) || !writeFile(args[2], publicKey.toBase64() + '\n')) {
            std::fprintf(stderr, "signpkg: cannot write the key files\n");
            return 1;
        }
        return 0;
    }
    if (args[0] != QLatin1String("sign"))
        return usage();
    QFile keyFile(args[1]);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "signpkg: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    const QByteArray secretKey = update::decodeSecretKey(keyFile.readAll());
    if (secretKey.isEmpty()) {
        std::fprintf(stderr, "signpkg: %s holds no secret key\n", qPrintable(args[1]));
        return 1;
    }
    const QDir package(args[2]);
    if (!package.exists(QStringLiteral("UpdateCnt.txt"))) {
        std::fprintf(stderr, "signpkg: %s has no UpdateCnt.txt\n", qPrintable(args[2]));
        return 1;
    }
    bool ok = signFile(package.filePath(QStringLiteral("UpdateCnt.txt")), secretKey);
    // The updater finds the two folders whatever the case of their names.
    const QStringList folders = package.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &folder : folders) {
        if (folder.compare(QLatin1String("CLIENT"), Qt::CaseInsensitive) != 0
            && folder.compare(QLatin1String("SQL"), Qt::CaseInsensitive) != 0)
            continue;
        const QDir dir(package.filePath(folder));
        const QStringList files = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString &name : files)
            if (!name.endsWith(QLatin1String(update::kSignatureSuffix)))
                ok = signFile(dir.filePath(name), secretKey) && ok;
    }
    return ok ? 0 : 1;
}
