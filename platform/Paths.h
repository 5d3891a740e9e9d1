// File names as the system spells them. Windows-style names ("db\ZYDB.dat",
// "DB\GGPStu.Txt") resolve to one canonical spelling ("DB/ZYDB.dat", "DB/GGPStu.txt").
// Names read from the database, an archive or an update list are bare names.
#pragma once

#include <QDateTime>
#include <QString>

namespace paths {

// "db\ZYDB.dat" -> "DB/ZYDB.dat": backslashes become slashes and the program's own
// folder and file names take their canonical case.
QString canonical(const QString &relative);

// True for a plain file name: not empty, no separator, not "." or "..", not absolute,
// and no control character (a line break in a name would split every list it is in).
bool isBareName(const QString &name);

// dir + "/" + name when name is bare, else empty text (the caller refuses it).
QString joinBare(const QString &dir, const QString &name);

// The entry of dir whose name equals name without regard to case; empty when none.
QString findIgnoringCase(const QString &dir, const QString &name);

// Ensures a trailing slash.
QString withSlash(const QString &dir);

// The time-based name of a stored attachment: "yyyyMMddhhmmss" of the moment + suffix.
QString timeStampedName(const QDateTime &moment, const QString &suffix);

// True for a bare name made by timeStampedName: 14 digits, alone or followed by a point
// and an extension.
bool isTimeStampedName(const QString &name);

// timeStampedName(moment, suffix), or, when dir already holds a file of that name (two
// files stored within one second), the name of the first later second that is free.
QString freeTimeStampedName(const QString &dir, const QDateTime &moment, const QString &suffix);

}  // namespace paths
