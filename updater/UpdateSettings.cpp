/*
 * Reads the updater's two settings, each from an environment variable or else the first line of a
 * file beside the program, and checks them. The server address must be an absolute http or https
 * URL with a host and no query or fragment. The key must decode to a public key.
 */
#include "UpdateSettings.h"

#include "Paths.h"
#include "UpdateSignature.h"

#include <QFile>
#include <QUrl>

namespace update {

namespace {

// The variable's value, else the first line of the file beside the program.
QString setting(const char *variable, const QString &programFolder, const char *fileName)
{
    const QString fromEnv = qEnvironmentVariable(variable).trimmed();
    if (!fromEnv.isEmpty())
        return fromEnv;
    QFile f(paths::withSlash(programFolder) + QLatin1String(fileName));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // Only the first line, at most 4096 bytes, is read, as UTF-8.
    return QString::fromUtf8(f.readLine(4096)).trimmed();
}

}  // namespace

QString baseAddress(const QString &programFolder)
{
    QString text = setting(kServerVariable, programFolder, kServerFile);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.hasQuery() || url.hasFragment()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return QString();
    return text;
}

QByteArray publicKey(const QString &programFolder)
{
    return decodePublicKey(setting(kKeyVariable, programFolder, kKeyFile));
}

}  // namespace update
