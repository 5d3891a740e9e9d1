/*
 * Finds a string's index in a list, case-sensitively.
 */
#include "UnitStrings.h"

int FindItemIndex(const QStringList &items, const QString &s)
{
    return int(items.indexOf(s));
}
