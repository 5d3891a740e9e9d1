/*
 * Normalizes the program's relative file names and checks the bare names that come from outside
 * input. canonical turns backslashes into slashes and gives known folder and file names one fixed
 * case. isBareName is the check that joinBare, findIgnoringCase and isTimeStampedName share: a
 * separator, a drive prefix or a control character gives empty text or false. freeTimeStampedName
 * combines timeStampedName and joinBare to find an unused attachment name.
 */
#include "Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace paths {

namespace {
// Only a whole path part that equals one of these, ignoring case, is respawned in this spelling;
// all other parts keep theirs.
const QStringList kCanonical = {
    QStringLiteral("DB"),         QStringLiteral("ZYDB.dat"),    QStringLiteral("FJImage"),
    QStringLiteral("Help"),       QStringLiteral("Help.htm"),    QStringLiteral("Bak"),
    QStringLiteral("NetUpdate"),  QStringLiteral("MapPara.Ini"), QStringLiteral("NotFirst.txt"),
    QStringLiteral("GGPMain.txt"), QStringLiteral("GGPStu.txt"), QStringLiteral("UpdateCnt.txt"),
    QStringLiteral("CLIENT"),     QStringLiteral("SQL"),         QStringLiteral("POrvex"),
    QStringLiteral("PRadoze"),
};
}

QString canonical(const QString &relative)
{
    QString path = relative;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // For example, "db\ZYDB.dat" becomes "db/ZYDB.dat" and splits into "db" and "ZYDB.dat", and
    // the join gives "DB/ZYDB.dat".
    QStringList parts = path.split(QLatin1Char('/'));
    for (QString &part : parts) {
        for (const QString &known : kCanonical) {
            if (part.compare(known, Qt::CaseInsensitive) == 0) {
                part = known;
                break;
            }
        }
    }
    return parts.join(QLatin1Char('/'));
}

bool isBareName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control)   // C0, DEL and C1, NUL among them
            return false;
    // Refuses a drive prefix, which would take the name out of dir.
    if (name.size() >= 2 && name[1] == QLatin1Char(':'))   // "C:x"
        return false;
    return true;
}

QString joinBare(const QString &dir, const QString &name)
{
    if (!isBareName(name))
        return QString();
    return withSlash(dir) + name;
}

QString findIgnoringCase(const QString &dir, const QString &name)
{
    if (!isBareName(name))
        return QString();
    const QDir d(dir);
    // The exact spelling is tried first. Only when it is missing does the listing, hidden entries
    // included, get scanned, and the first entry that matches ignoring case wins.
    if (d.exists(name))
        return d.filePath(name);
    const QStringList entries = d.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return d.filePath(entry);
    return QString();
}

QString withSlash(const QString &dir)
{
    // An empty dir stays empty, so joinBare("", name) gives the bare name alone.
    if (dir.isEmpty() || dir.endsWith(QLatin1Char('/')))
        return dir;
    return dir + QLatin1Char('/');
}

QString timeStampedName(const QDateTime &moment, const QString &suffix)
{
    return moment.toString(QStringLiteral("yyyyMMddhhmmss")) + suffix;
}

bool isTimeStampedName(const QString &name)
{
    if (!isBareName(name) || name.size() < 14)
        return false;
    for (int i = 0; i < 14; ++i)
        if (name[i] < QLatin1Char('0') || name[i] > QLatin1Char('9'))
            return false;
    // After the digits there must be a point with at least one character behind it:
    // "12345678901234.jpg" passes, but a name that ends at the point fails.
    return name.size() == 14 || (name[14] == QLatin1Char('.') && name.size() > 15);
}

QString freeTimeStampedName(const QString &dir, const QDateTime &moment, const QString &suffix)
{
    QDateTime at = moment;
    for (;;) {
        const QString name = timeStampedName(at, suffix);
        if (!QFileInfo::exists(joinBare(dir, name)))
            return name;
        // A name that is taken moves the moment on one second, and the loop ends only at a free
        // name.
        at = at.addSecs(1);
    }
}

}  // namespace paths
