// The e-map's event decoder over outside bytes, for the fuzzers.
#include "EMapPage.h"

#include <cmath>
#include <cstdlib>

void fuzzMapEvent(const uint8_t *data, size_t size)
{
    const QString address = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const emap::MapEvent e = emap::DecodeMapEvent(address);
    if (e.valid()) {
        // A decoded event only ever carries a position on the map, a level or an ID.
        if (std::fabs(e.wd) > 90 || std::fabs(e.jd) > 180)
            std::abort();
        if (e.letter == QLatin1Char('D') && (e.level < emap::kMinZoom || e.level > emap::kMaxZoom))
            std::abort();
    }
}
