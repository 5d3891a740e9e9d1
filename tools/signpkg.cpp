// Signs an update package for the updater, and makes the publisher's key pair.
//   signpkg keygen SECRET_KEY_FILE PUBLIC_KEY_FILE
//   signpkg sign SECRET_KEY_FILE FOLDER [--server]
// "sign" ends every line of FOLDER/UpdateCnt.txt with the SHA-256 and size of its entry's
// file (CLIENT/ or SQL/ and the local name; with --server the remote name, as the update
// server's folder holds them), then writes UpdateCnt.txt.sig. Signing again replaces the
// hashes. Nothing is written when a listed file is missing, when the list is not GBK
// text, or when two different entries name the same script (the updater refuses such a
// list: one script would be staged over the other, or run twice).
#include "Paths.h"
#include "UpdateList.h"
#include "UpdateSignature.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cstdio>
#include <map>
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

// Text that is valid UTF-8 and not plain ASCII: a list saved in the wrong code page.
bool looksLikeUtf8(const QByteArray &bytes)
{
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)QString(utf8(bytes));
    return !utf8.hasError();
}

// The list with each line's hash and size, or empty (after a message) when a file is
// missing or two entries name the same script.
QByteArray hashedList(const QDir &folder, const QByteArray &list, bool server)
{
    QByteArray out;
    std::map<QString, QByteArray> scripts;   // local name in lower case: its entry text
    for (QByteArray line : list.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        line = withoutHashes(line);
        const update::Entry e = update::parseEntry(line.mid(10));
        if (e.kind == update::Kind::Sql) {
            const auto [it, added] = scripts.emplace(e.localName.toLower(), line.mid(10));
            if (!added && it->second != line.mid(10)) {
                std::fprintf(stderr,
                             "signpkg: two entries name the script %s; the updater refuses such a list.\n"
                             "  Give every script a name of its own (for example with the release in it):\n  %s\n  %s\n",
                             e.localName.toUtf8().constData(), it->second.constData(), line.mid(10).constData());
                return QByteArray();
            }
        }
        const QString sub = paths::findIgnoringCase(folder.path(), e.kind == update::Kind::Sql ? "SQL" : "CLIENT");
        const QString file = e.kind == update::Kind::None || sub.isEmpty()
            ? QString()
            : paths::findIgnoringCase(sub, server ? e.remoteName : e.localName);
        QFile f(file);
        if (file.isEmpty() || !f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "signpkg: no file for the line: %s\n", line.constData());
            if (looksLikeUtf8(line))
                std::fprintf(stderr, "signpkg: the line reads as UTF-8: UpdateCnt.txt must be saved as GBK (code page 936)\n");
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
    const QByteArray original = listFile.readAll();
    const QString notGbk = update::gbkTextProblem(original);
    if (!notGbk.isEmpty()) {
        std::fprintf(stderr, "signpkg: UpdateCnt.txt is not GBK text (%s): save it as GBK (code page 936)%s\n",
                     notGbk.toUtf8().constData(), looksLikeUtf8(original) ? "; it reads as UTF-8" : "");
        return 1;
    }
    const QByteArray list = hashedList(package, original, args.size() == 4);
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
