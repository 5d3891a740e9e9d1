// The attachment store of the ad spaces: the folder DB/FJImage/ under the program
// folder. The database keeps only a file's bare name; the full path is always this
// folder plus that name, and anything that is not a bare name is refused.
#pragma once

#include <QDateTime>
#include <QString>

namespace fjstore {

inline constexpr const char *kPictureExt = ".JPG";
inline constexpr const char *kDocumentExt = ".RVF";

// AppPath + "DB/FJImage/".
QString folder();

// The store's path of a stored file name; empty text when the name is not a bare name
// ("../x", "a/b", an absolute path), so such a name never reaches outside the store.
QString pathOf(const QString &fileName);

// A new file name from the given moment, "yyyyMMddhhmmss" + ext. When a file of that
// name is already in the store (two attachments opened within one second), the moment
// steps forward a second at a time until the name is free.
QString newFileName(const QDateTime &openedAt, const QString &ext);

// Deletes a file of the store given by its full path; false when it could not be
// deleted. A missing file counts as deleted.
bool removeFile(const QString &path);

}  // namespace fjstore
