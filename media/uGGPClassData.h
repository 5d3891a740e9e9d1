// The rows of TGGPClass: class codes, reading and the single-statement writes of the
// class tree commands. Knows nothing of widgets.
//
// A top-level class has a four-digit serial code ("0001"); a child's code is its
// parent's code followed by a serial of its own, so a class code is a prefix of the
// codes of its whole subtree.
#pragma once

#include "Db.h"

#include <QString>

namespace ggpclass {

constexpr int kSerialWidth = 4;
constexpr int kMaxChildren = 9999;   // the serial has four digits
constexpr int kNameBytes = 30;       // class names are kept to 30 GBK bytes

// Every class in code order, so that a parent always comes before its children.
// Throws db::DbError.
db::Rows readClasses();

// The code for the next child of parent (the empty code for a top-level class): one more
// than the serial of the highest child code, "0001" for the first child. A code freed by
// deleting the highest child is handed out again.
struct NextCode {
    QString code;             // empty when the parent is full
    bool parentFull = false;  // the highest serial is already 9999
};
// Throws db::DbError: a failed look-up must never read as "no children".
NextCode nextChildCode(const QString &parentCode);

// name cut to its first maxBytes bytes of GBK text; a double-byte character that
// does not fit whole is dropped rather than split.
QString cutToGbkBytes(const QString &name, int maxBytes = kNameBytes);

// Single statements, each written at once; all throw db::DbError.
void insertClass(const QString &code, const QString &name, const QString &parentCode, int level);
void renameClass(const QString &code, const QString &name);
// Deletes the class unless spaces still lie in it or below it (left by a subclass
// deleted before): its code would be handed out again and the next class made under the
// same parent would silently take them over. Returns how many spaces it holds; 0 when
// it was deleted. Counted and deleted in one transaction.
int deleteClass(const QString &code);
// The spaces in the class and below it. Throws db::DbError.
int spacesInClass(const QString &code);

}  // namespace ggpclass
