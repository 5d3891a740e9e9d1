// Install tool: makes a fresh database as the installer delivers it.
//   mkdb [--if-missing] PATH
#include "Db.h"
#include "uSchema.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

// Creates a new database at the single path given, through the schema's fresh install with the
// configured key. The --if-missing flag may appear anywhere; with it, an existing path returns 0,
// and without it an existing path is refused with 1. Wrong arguments return 2, and a DbError
// returns 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool ifMissing = args.removeAll(QStringLiteral("--if-missing")) > 0;
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: mkdb [--if-missing] PATH\n");
        return 2;
    }
    const QString path = args.first();
    if (QFileInfo::exists(path)) {
        if (ifMissing)
            return 0;
        std::fprintf(stderr, "mkdb: %s exists; not overwritten\n", qPrintable(path));
        return 1;
    }
    try {
        schema::installFreshDatabase(path, db::Database::configuredKey());
    } catch (const db::DbError &e) {
        std::fprintf(stderr, "mkdb: %s\n", e.what());
        return 1;
    }
    return 0;
}
