// List look-up shared by the main program and the updater.
#pragma once

#include <QString>
#include <QStringList>

// Index of the first item equal to s (case matters); -1 when none is.
int FindItemIndex(const QStringList &items, const QString &s);
