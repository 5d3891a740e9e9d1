// The e-map's settings file (MapPara.Ini) over outside bytes, for the fuzzers: read as
// the window reads it, then put into the map page.
#include "EMapPage.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

void fuzzMapSettings(const uint8_t *data, size_t size)
{
    static QTemporaryDir scratch;
    static const qsizetype scriptEnds = emap::InitMapHtml(emap::MapSettings()).count(QLatin1String("</script"), Qt::CaseInsensitive);
    const QString path = scratch.filePath(QStringLiteral("MapPara.Ini"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const emap::MapSettings s = emap::ReadMapSettings(path);
    // Whatever the file says, the values are in their ranges.
    if (!(s.StartWD >= -90 && s.StartWD <= 90) || !(s.StartJD >= -180 && s.StartJD <= 180)
        || s.StartZoom < emap::kMinZoom || s.StartZoom > emap::kMaxZoom || s.FormWidth < emap::kMinFormWidth
        || s.FormHeight < emap::kMinFormHeight)
        std::abort();
    // Texts from the file reach the page's script as data, never as markup.
    if (emap::InitMapHtml(s).count(QLatin1String("</script"), Qt::CaseInsensitive) != scriptEnds)
        std::abort();
}
