/*
 * Holds the widget-free logic of the e-map: reading and writing the settings file, turning degrees
 * into the whole map units the page takes, and building the page text and script calls with every
 * text value JSON-escaped. PageLabels tracks which labels the page holds. update keys the new set
 * by ID, compares it with m_held, and passes the removed and changed entries to
 * UpdateLabelsScript, so a rebuild sends only a diff. DecodeMapEvent turns the page's event
 * addresses back into degrees with the same factor of 100000 that MapUnits uses.
 */
#include "EMapPage.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <cmath>

namespace emap {

// ---------------------------------------------------------------- settings file

namespace {

const char kSection[] = "SYSPARA";
// Only the first 64 KiB is read; anything after it is ignored as if absent.
constexpr qint64 kMaxIniBytes = 64 * 1024;   // a settings file is a few lines

bool readNumber(const QString &text, double lo, double hi, double &out)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    // The range is inclusive and out is written only on success, so a bad value leaves the default
    // already in it: text that is not a number, or 95 for a latitude, keeps the default.
    if (!ok || !std::isfinite(v) || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

bool readWhole(const QString &text, int lo, int hi, int &out)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

QString numberText(double v)
{
    // Twelve significant digits keep all five decimals, so 104.06576 is written whole instead of
    // being cut to the six digits that QString::number uses by default (104.066).
    return QString::number(v, 'g', 12);
}

}  // namespace

void ApplyMinimumSize(MapSettings &s)
{
    s.FormWidth = std::max(s.FormWidth, kMinFormWidth);
    s.FormHeight = std::max(s.FormHeight, kMinFormHeight);
}

void BoundToScreen(MapSettings &s, QSize screen)
{
    // An empty size means a width or height of zero or less, and clamping to it would shrink the
    // window to nothing. On a screen smaller than 800 by 300 the result can fall below the minimum
    // size.
    if (screen.isEmpty())
        return;
    s.FormWidth = std::min(s.FormWidth, screen.width());
    s.FormHeight = std::min(s.FormHeight, screen.height());
}

MapSettings ReadMapSettings(const QString &path)
{
    MapSettings s;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromUtf8(file.read(kMaxIniBytes));
        // Keys count only after a SYSPARA header, matched without regard to case; lines before any
        // header or under another header are skipped.
        bool inSection = false;
        for (QString line : text.split(QLatin1Char('\n'))) {
            line = line.trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
                continue;
            if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
                inSection = line.mid(1, line.size() - 2).trimmed().compare(QLatin1String(kSection),
                                                                          Qt::CaseInsensitive) == 0;
                continue;
            }
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // eq <= 0 skips lines with no '=' and lines whose key would be empty, such as "=5".
            if (!inSection || eq <= 0)
                continue;
            const QString key = line.left(eq).trimmed().toLower();
            const QString value = line.mid(eq + 1).trimmed();
            // Keys are compared lowercased, so StartWD and startwd are the same key; a key given
            // twice keeps the last valid value.
            if (key == QLatin1String("startwd"))
                readNumber(value, -90, 90, s.StartWD);
            else if (key == QLatin1String("startjd"))
                readNumber(value, -180, 180, s.StartJD);
            else if (key == QLatin1String("startzoom"))
                readWhole(value, kMinZoom, kMaxZoom, s.StartZoom);
            else if (key == QLatin1String("formwidth"))
                readWhole(value, 1, 100000, s.FormWidth);
            else if (key == QLatin1String("formheight"))
                readWhole(value, 1, 100000, s.FormHeight);
            else if (key == QLatin1String("tileurl"))
                s.TileUrl = value;
            else if (key == QLatin1String("tileattribution"))
                s.TileAttribution = value;
        }
    }
    // This also runs when the file cannot be opened; a stored width of 500 comes back as 800.
    ApplyMinimumSize(s);
    return s;
}

bool WriteMapSettings(const QString &path, const MapSettings &s)
{
    QString text;
    text += QLatin1Char('[') + QLatin1String(kSection) + QLatin1String("]\n");
    text += QLatin1String("StartWD=") + numberText(s.StartWD) + QLatin1Char('\n');
    text += QLatin1String("StartJD=") + numberText(s.StartJD) + QLatin1Char('\n');
    text += QLatin1String("StartZoom=") + QString::number(s.StartZoom) + QLatin1Char('\n');
    text += QLatin1String("FormWidth=") + QString::number(s.FormWidth) + QLatin1Char('\n');
    text += QLatin1String("FormHeight=") + QString::number(s.FormHeight) + QLatin1Char('\n');
    // Line breaks would split a key; the page takes these as they are.
    auto oneLine = [](QString v) { return v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')); };
    text += QLatin1String("TileUrl=") + oneLine(s.TileUrl) + QLatin1Char('\n');
    text += QLatin1String("TileAttribution=") + oneLine(s.TileAttribution) + QLatin1Char('\n');

    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file whole, and commit returns false.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

double ZoomSpan(int level)
{
    static const double kSpan[18] = {0.64, 0.64, 0.64, 0.64, 0.64, 0.32, 0.16, 0.08, 0.04,
                                     0.02, 0.01, 0.005, 0.0025, 0.00125, 0.00062, 0.00031, 0.00015, 0.00008};
    // The level is clamped before indexing, so 0 reads index 0 (0.64) and 25 reads index 17
    // (0.00008); there is one entry for each level from 1 to 18.
    return kSpan[std::clamp(level, kMinZoom, kMaxZoom) - 1];
}

// ---------------------------------------------------------------- page and calls

qint64 MapUnits(double degrees)
{
    // NaN and infinities give 0 before llround can see them. The clamp to a million degrees keeps
    // the product, at most 1e11, well inside qint64. For example, 30.65788 gives 3065788.
    if (!std::isfinite(degrees))
        return 0;
    return qint64(std::llround(std::clamp(degrees, -1.0e6, 1.0e6) * 100000.0));
}

namespace {

bool needsEscape(char16_t c)
{
    // Control characters, quote and backslash are escaped for JSON, '<' so no text closes the
    // script element, and U+2028 and U+2029.
    return c < 0x20 || c == '"' || c == '\\' || c == '<' || c == 0x2028 || c == 0x2029;
}

// Appends text as a JSON string. Most captions need no escape at all and are copied
// whole: the rebuild encodes ten thousand of them every three seconds.
void appendJson(QString &out, const QString &text)
{
    out += QLatin1Char('"');
    // clean marks the start of the run not yet copied. Each escape first flushes the run before
    // it, so for a"b the loop copies a, writes the escaped quote, and the final append copies b.
    qsizetype clean = 0;
    const qsizetype n = text.size();
    const QChar *p = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        if (!needsEscape(c))
            continue;
        out.append(p + clean, i - clean);
        clean = i + 1;
        switch (c) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:   // "<" (no text closes a script element), line separators, control characters
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        }
    }
    out.append(p + clean, n - clean);
    out += QLatin1Char('"');
}

}  // namespace

QString JsonString(const QString &text)
{
    QString out;
    // The reserve counts two extra characters for the quotes; escapes can still grow the string
    // past this.
    out.reserve(text.size() + 2);
    appendJson(out, text);
    return out;
}

QString StyleName(LabelStyle style)
{
    switch (style) {
    case LabelStyle::S02: return QStringLiteral("S02");
    case LabelStyle::S03: return QStringLiteral("S03");
    case LabelStyle::S01: break;
    }
    // S01, and any value outside the enum, both give S01.
    return QStringLiteral("S01");
}

QString LabelCaption(QString caption)
{
    // Only the first of each is replaced; any later line break reaches appendJson, which escapes
    // it.
    const qsizetype lf = caption.indexOf(QLatin1Char('\n'));
    if (lf >= 0)
        caption[lf] = QLatin1Char(' ');
    const qsizetype cr = caption.indexOf(QLatin1Char('\r'));
    if (cr >= 0)
        caption[cr] = QLatin1Char(' ');
    return caption;
}

namespace {

void appendLabelArgs(QString &out, const MapLabel &l)
{
    // Longitude goes first and latitude second, the x,y order InitMapHtml also uses, and the ID is
    // quoted so the page gets it as text. ID 7 at 30.65788, 104.06576 gives
    // 10406576,3065788,"caption","7","S01".
    out += QString::number(MapUnits(l.jd));
    out += QLatin1Char(',');
    out += QString::number(MapUnits(l.wd));
    out += QLatin1Char(',');
    appendJson(out, LabelCaption(l.caption));
    out += QLatin1String(",\"");
    out += QString::number(l.id);
    out += QLatin1String("\",\"");
    out += StyleName(l.style);
    out += QLatin1Char('"');
}

}  // namespace

QString AddLabelScript(const MapLabel &label)
{
    QString out = QStringLiteral("AddLabel(");
    appendLabelArgs(out, label);
    out += QLatin1String(");");
    return out;
}

QString UpdateLabelsScript(const QStringList &removed, const QVector<QPair<QString, MapLabel>> &changed,
                           const QString &placed)
{
    QString out;
    // The reserve is only an estimate, to cut reallocation for large change sets.
    out.reserve(32 + removed.size() * 12 + changed.size() * 100);
    out += QLatin1String("UpdateLabels([");
    for (qsizetype i = 0; i < removed.size(); ++i) {
        if (i)
            out += QLatin1Char(',');
        appendJson(out, removed[i]);
    }
    // Both arrays are always written, even when empty. For example, removed "3" and one change
    // under "7" give UpdateLabels(["3"],[["7",...]]).
    out += QLatin1String("],[");
    for (qsizetype i = 0; i < changed.size(); ++i) {
        if (i)
            out += QLatin1Char(',');
        out += QLatin1Char('[');
        appendJson(out, changed[i].first);
        out += QLatin1Char(',');
        appendLabelArgs(out, changed[i].second);
        out += QLatin1Char(']');
    }
    out += QLatin1Char(']');
    // placed becomes a third argument only when given; otherwise the call takes just the two
    // arrays.
    if (!placed.isEmpty()) {
        out += QLatin1Char(',');
        appendJson(out, placed);
    }
    out += QLatin1String(");");
    return out;
}

QString PageLabels::update(const QVector<MapLabel> &labels)
{
    // The usual rebuild: the same set in the same order, compared without a key made.
    if (m_lastHeld && labels == m_last)
        return {};
    QHash<QString, MapLabel> next;
    next.reserve(labels.size());
    QVector<QPair<QString, MapLabel>> changed;
    QHash<qint64, int> drawn;
    for (const MapLabel &l : labels) {
        // Duplicate IDs are keyed by their order in the list: three labels with ID 7 get 7, 7/2
        // and 7/3. Swapping two of them therefore changes what two keys hold, and both are sent.
        const int n = ++drawn[l.id];
        QString key = QString::number(l.id);
        if (n > 1)
            key += QLatin1Char('/') + QString::number(n);
        const auto held = m_held.constFind(key);
        // A label is sent only when its key is new or its value differs from the one held.
        if (held == m_held.cend() || !(*held == l))
            changed.append({key, l});
        next.insert(key, l);
    }
    QStringList removed;
    // Keys held but missing from the new set are removed. When ID 7 drops from three occurrences
    // to one, 7/2 and 7/3 are removed.
    for (auto it = m_held.cbegin(); it != m_held.cend(); ++it) {
        if (!next.contains(it.key()))
            removed.append(it.key());
    }
    m_held = std::move(next);
    m_last = labels;
    m_lastHeld = true;
    // The revision rises even when the diff turns out empty; only the shortcut above leaves it
    // unchanged.
    ++m_revision;
    if (removed.isEmpty() && changed.isEmpty())
        return {};
    return UpdateLabelsScript(removed, changed);
}

QString PageLabels::add(const MapLabel &label)
{
    const QString key = QString::number(label.id);
    m_held.insert(key, label);
    // m_held now differs from m_last, so the next update must compare in full instead of taking
    // the shortcut.
    m_lastHeld = false;
    ++m_revision;
    // The label is keyed by its plain ID and replaces whatever was held under that key; the same
    // key is passed as placed.
    return UpdateLabelsScript({}, {{key, label}}, key);
}

void PageLabels::clear()
{
    m_held.clear();
    m_last.clear();
    // With m_last empty, an update with no labels takes the shortcut and returns an empty script.
    m_lastHeld = true;
    ++m_revision;
}

QString ClearAllScript() { return QStringLiteral("ClearAllData();"); }
QString GetCenterScript() { return QStringLiteral("GetCenterPos();"); }
QString GetZoomScript() { return QStringLiteral("GetZoomA();"); }

QString GoToPosScript(double wd, double jd)
{
    // Longitude comes first here too, both values in map units.
    return QStringLiteral("GoToPos(%1,%2);").arg(MapUnits(jd)).arg(MapUnits(wd));
}

QString InitMapHtml(const MapSettings &s)
{
    // The tile URL and attribution go through one multi-argument arg call, so a % placeholder
    // inside either text is not substituted again. The zoom is clamped to 1..18.
    const QString options = QStringLiteral("{\"x\":%1,\"y\":%2,\"zoom\":%3,\"tileUrl\":%4,\"attribution\":%5}")
                                .arg(MapUnits(s.StartJD))
                                .arg(MapUnits(s.StartWD))
                                .arg(std::clamp(s.StartZoom, kMinZoom, kMaxZoom))
                                .arg(JsonString(s.TileUrl), JsonString(s.TileAttribution));
    // The default size of 1000 by 660 gives a map of 950 by 522 pixels; each side is at least 50.
    QStringList lines;
    lines << QStringLiteral("<!DOCTYPE html>")
          << QStringLiteral("<html>")
          << QStringLiteral("<head>")
          << QStringLiteral("<meta charset=\"utf-8\"/>")
          << QStringLiteral("<title>地图 - 点击修改位置并获得坐标</title>")
          << QStringLiteral("<link rel=\"stylesheet\" href=\"leaflet.css\"/>")
          << QStringLiteral("<script src=\"leaflet.js\"></script>")
          << QStringLiteral("<script src=\"qrc:///qtwebchannel/qwebchannel.js\"></script>")
          << QStringLiteral("<script src=\"emap.js\"></script>")
          << QStringLiteral("<style type=\"text/css\">")
          << QStringLiteral("body{margin:0;overflow:hidden;}")
          // The map fills the view whatever its size (no blank strip beside it).
          << QStringLiteral("#map{position:absolute;width:%1px; height:%2px;min-width:100%;min-height:100%;"
                            "max-width:100%;max-height:100%;}")
                 .arg(std::max(s.FormWidth - 50, 50))
                 .arg(std::max(s.FormHeight - 138, 50))
          << QStringLiteral(".Label01{cursor:default;font:normal small-caps 400 12px/12px 宋体;color:#000;"
                            "background-color:#FFF;word-break:normal;text-decoration:none;padding:4px 2px 1px 2px;"
                            "border:#56007D 1px solid;white-space:nowrap;}")
          << QStringLiteral(".LblMarker{background:transparent;border:none;white-space:nowrap;"
                            "display:flex;align-items:flex-start;}")
          << QStringLiteral(".LblIcon{flex:none;margin-right:2px;}")
          << QStringLiteral(".MoveBtn{font-size:14px;cursor:pointer;}")
          << QStringLiteral("</style>")
          << QStringLiteral("</head>")
          << QStringLiteral("<body>")
          << QStringLiteral("<div id=\"map\"></div>")
          << QStringLiteral("<script>")
          << QStringLiteral("InitMap(%1);").arg(options)
          << QStringLiteral("</script>")
          << QStringLiteral("</body>")
          << QStringLiteral("</html>");
    // Lines are joined with line feeds, and the text ends with one.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// ---------------------------------------------------------------- events

namespace {

bool readUnits(const QString &text, double limitDegrees, double &degrees)
{
    bool ok = false;
    // The text is trimmed, then divided by 100000 to get degrees. The limit is inclusive: 9000000
    // units (90 degrees) is accepted and 9000001 is not.
    const double units = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(units))
        return false;
    const double v = units / 100000.0;
    if (std::fabs(v) > limitDegrees)
        return false;
    degrees = v;
    return true;
}

}  // namespace

MapEvent DecodeMapEvent(const QString &address)
{
    MapEvent none;
    const QLatin1String prefix(kEventPrefix);
    // The address must be longer than the prefix, so that a letter follows it.
    if (address.size() <= prefix.size() || !address.startsWith(prefix, Qt::CaseInsensitive))
        return none;
    const QChar letter = address.at(prefix.size()).toUpper();
    QString data = address.mid(prefix.size() + 1);
    // Only one trailing slash is dropped.
    if (data.endsWith(QLatin1Char('/')))
        data.chop(1);

    MapEvent e;
    if (letter == QLatin1Char('A') || letter == QLatin1Char('C')) {
        // Latitude comes first in A and C events: 3065788,10406576 gives 30.65788 and 104.06576.
        // Text after a second comma makes the longitude fail to parse.
        const qsizetype comma = data.indexOf(QLatin1Char(','));
        if (comma < 0)
            return none;
        if (!readUnits(data.left(comma), 90, e.wd) || !readUnits(data.mid(comma + 1), 180, e.jd))
            return none;
    } else if (letter == QLatin1Char('D')) {
        bool ok = false;
        e.level = data.toInt(&ok);
        // A level that is not a number, or that lies outside 1..18, gives an invalid event.
        if (!ok || e.level < kMinZoom || e.level > kMaxZoom)
            return none;
    } else if (letter == QLatin1Char('B')) {
        bool ok = false;
        const qlonglong id = data.toLongLong(&ok);
        // The first character must be a digit, so anything before the digits gives an invalid
        // event; the isEmpty test keeps at(0) in range. labelId keeps the text as sent, so 007
        // stays 007.
        if (!ok || id < 0 || data.isEmpty() || !data.at(0).isDigit())
            return none;
        e.labelId = data;
    } else {
        return none;
    }
    // The letter is set only here, so every path that returned earlier leaves it null and the
    // event invalid.
    e.letter = letter;
    return e;
}

}  // namespace emap
