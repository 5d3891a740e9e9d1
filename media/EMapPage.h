// The e-map page and its bridge, without widgets: the map settings file, the page
// text built from it, the script texts of the calls the window makes, and the decoder
// of the event strings the page sends back ("http://qomtra-" + letter + data).
//
// Positions travel to and from the page in map units: degrees times 100000, as whole
// numbers. Every value put into script text is JSON-encoded.
#pragma once

#include <QHash>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstddef>
#include <cstdint>

namespace emap {

// ---- settings file (MapPara.Ini, section SYSPARA)

inline constexpr int kMinFormWidth = 800;
inline constexpr int kMinFormHeight = 300;
inline constexpr int kMinZoom = 1;
inline constexpr int kMaxZoom = 18;

struct MapSettings {
    double StartWD = 30.65788;    // start latitude of the map centre
    double StartJD = 104.06576;   // start longitude
    int StartZoom = 14;
    int FormWidth = 1000;
    int FormHeight = 660;
    QString TileUrl = QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
    QString TileAttribution = QStringLiteral("© OpenStreetMap 贡献者");   // shown as text

    bool operator==(const MapSettings &) const = default;
};

// Reads the file. A missing file, a missing key or a value that is not a number in its
// range gives that key's default; the window size is raised to its minimum.
MapSettings ReadMapSettings(const QString &path);
// Writes every key, replacing the file whole. False when it cannot be written.
bool WriteMapSettings(const QString &path, const MapSettings &settings);
// The size raised to the minimum of 800 by 300.
void ApplyMinimumSize(MapSettings &settings);
// The size lowered to what fits on the screen (a web view beyond it can bring the web
// engine down); an empty screen size leaves it as it is.
void BoundToScreen(MapSettings &settings, QSize screen);

// The latitude step, in degrees, between labels stacked under a space at a level
// (levels outside 1..18 take the nearest one).
double ZoomSpan(int level);

// ---- page and calls

// Degrees to map units, the nearest whole number.
qint64 MapUnits(double degrees);

// The page text: Leaflet and our page script from the program's resources (the page is
// loaded with the base address kPageBase), the map's size from the window size, and
// the start centre, level and tile source from the settings.
QString InitMapHtml(const MapSettings &settings);
inline constexpr const char *kPageBase = "qrc:/emap/";

enum class LabelStyle { S01, S02, S03 };   // idle, publishing, booked
QString StyleName(LabelStyle style);

struct MapLabel {
    QString caption;
    qint64 id = 0;
    double wd = 0;
    double jd = 0;
    LabelStyle style = LabelStyle::S01;

    bool operator==(const MapLabel &) const = default;
};

// A caption as the page shows it: its first line feed and its first carriage return
// each become a blank.
QString LabelCaption(QString caption);
// The text of one value in script: JSON, with "<" escaped as well so that no text can
// close a script element.
QString JsonString(const QString &text);

QString AddLabelScript(const MapLabel &label);
// One call that changes the page's labels: the keys of those removed, and those added
// or changed with their keys; placed, when given, the key of a label the user has just
// placed (its caption shows however the labels crowd).
QString UpdateLabelsScript(const QStringList &removed, const QVector<QPair<QString, MapLabel>> &changed,
                           const QString &placed = {});

// The labels the page holds, each under a key (its ID; "ID/2" and on for an ID drawn
// again), so that a rebuild sends only what changed.
class PageLabels {
public:
    // The script that brings the page from the labels it holds to these; empty when
    // they are the same.
    QString update(const QVector<MapLabel> &labels);
    // The script that adds one label the user has just placed (under its ID) to what
    // the page holds.
    QString add(const MapLabel &label);
    // The page holds none (a new page, or all removed).
    void clear();
    // How many labels the page holds.
    qsizetype count() const { return m_held.size(); }
    // Changes with every change of what the page holds; a copy changed elsewhere (the
    // label worker's) may replace this one only while this one has not changed since.
    quint64 revision() const { return m_revision; }

private:
    QHash<QString, MapLabel> m_held;
    quint64 m_revision = 0;
    QVector<MapLabel> m_last;        // the set of the last update...
    bool m_lastHeld = true;          // ...while the page holds exactly it
};
QString ClearAllScript();
QString GetCenterScript();
QString GetZoomScript();
QString GoToPosScript(double wd, double jd);

// ---- events

inline constexpr const char *kEventPrefix = "http://qomtra-";
inline constexpr const char *kEventMarker = "qomtra-";

struct MapEvent {
    QChar letter;        // 'A' map click, 'B' label click, 'C' centre, 'D' level; null: none
    double wd = 0;       // A, C: latitude
    double jd = 0;       // A, C: longitude
    int level = 0;       // D
    QString labelId;     // B: the ID given to AddLabel, as text
    bool valid() const { return !letter.isNull(); }
};

// Decodes one queued address. The prefix and the letter are taken without regard to
// case and a trailing "/" is ignored (a navigation address arrives lower-cased with a
// slash). Anything malformed decodes to an event that is not valid: another prefix,
// an unknown letter, numbers that do not parse or lie outside the map, a level
// outside 1..18, a label ID that is not a whole number.
MapEvent DecodeMapEvent(const QString &address);

}  // namespace emap

// Runs the event decoder over outside bytes (UTF-8), for the fuzzers.
void fuzzMapEvent(const uint8_t *data, size_t size);
