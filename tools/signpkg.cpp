// Signs an update package for the updater, and makes the publisher's key pair.
//   signpkg keygen SECRET_KEY_FILE PUBLIC_KEY_FILE
//   signpkg sign SECRET_KEY_FILE FOLDER [--server]
// "sign" ends every line of FOLDER/UpdateCnt.txt with the SHA-256 and size of its entry's
// file (CLIENT/ or SQL/ and the local name; with --server the remote name, as the update
// server's folder holds them), then writes UpdateCnt.txt.sig. Signing again replaces the
// hashes. Nothing is written when a listed file is missing.
#include "Paths.h"
#include "UpdateList.h"
#include "UpdateSignature.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <sys/stat.h>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: signpkg keygen SECRET_KEY_FILE PUBLIC_KEY_FILE\n"
                         "       signpkg sign SECRET_KEY_FILE FOLDER [--server]\n");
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

// A list line without the hash and size that an earlier signing added.
QByteArray withoutHashes(const QByteArray &line)
{
    const update::ParsedList parsed = update::parseUpdateList(line);
    if (parsed.ok() && parsed.lines.size() == 1)
        return parsed.lines[0].stamp + parsed.lines[0].entry;
    return line;
}

// The list with each line's hash and size, or empty (after a message) when a file is missing.
QByteArray hashedList(const QDir &folder, const QByteArray &list, bool server)
{
    QByteArray out;
    for (QByteArray line : list.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        line = withoutHashes(line);
        const update::Entry e = update::parseEntry(line.mid(10));
        const QString sub = paths::findIgnoringCase(folder.path(), e.kind == update::Kind::Sql ? "SQL" : "CLIENT");
        const QString file = e.kind == update::Kind::None || sub.isEmpty()
            ? QString()
            : paths::findIgnoringCase(sub, server ? e.remoteName : e.localName);
        QFile f(file);
        if (file.isEmpty() || !f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "signpkg: no file for the line: %s\n", line.constData());
            return QByteArray();
        }
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&f);
        out += line + '\t' + hash.result().toHex() + '\t' + QByteArray::number(f.size()) + "\r\n";
    }
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 3 && args.size() != 4)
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
    if (args[0] != QLatin1String("sign") || (args.size() == 4 && args[3] != QLatin1String("--server")))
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
    QFile listFile(package.filePath(QStringLiteral("UpdateCnt.txt")));
    if (!listFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "signpkg: %s has no UpdateCnt.txt\n", qPrintable(args[2]));
        return 1;
    }
    const QByteArray list = hashedList(package, listFile.readAll(), args.size() == 4);
    if (list.isEmpty())
        return 1;
    const update::ParsedList parsed = update::parseUpdateList(list);
    if (!parsed.ok()) {
        std::fprintf(stderr, "signpkg: the list is not valid: %s\n", parsed.error.toUtf8().constData());
        return 1;
    }
    if (!writeFile(listFile.fileName(), list)
        || !writeFile(listFile.fileName() + QLatin1String(update::kSignatureSuffix), update::signDetached(list, secretKey))) {
        std::fprintf(stderr, "signpkg: cannot write the signed list\n");
        return 1;
    }
    std::printf("signed %s\n", qPrintable(listFile.fileName()));
    return 0;
}
