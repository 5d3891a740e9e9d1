// The e-map without its page: the event decoder, the script text of the labels, the
// settings file, the label rebuild's query, and the window's handling of events by
// map mode, placing and locating.
#include "testsupport.h"

#include "DateTime.h"
#include "EMapData.h"
#include "EMapPage.h"
#include "MapView.h"
#include "uEMap.h"
#include "uOpeners.h"
#include "uPub.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QPushButton>
#include <QLabel>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRandomGenerator>
#include <QScreen>
#include <QResizeEvent>
#include <atomic>
#include <optional>
#include <sqlcipher/sqlite3.h>

using testsupport::ProgramFolder;
using namespace emap;

namespace {

// The fixed moment every test runs at: init hands it to Clock::setFixed, options() gives it to the
// label reader, and book() counts its day offsets from its date, so a booking of -10 to 10 spans
// the ten days either side of this day.
const QDateTime kNow(QDate(2011, 3, 18), QTime(10, 0));

// Adds one space and returns its new ID. By default it is placed (HasBZ 1), in use (UseStu 1) and
// bound to no other space (PosBandID 0). The tests pass HasBZ 0 with a zero position for a space
// not placed, and another space's ID as posBand to stack it beneath that space.
qint64 addSpace(db::Database &d, const QString &code, double wd, double jd, int hasBZ = 1, int useStu = 1,
                qint64 posBand = 0, const QString &area = QStringLiteral("高新区"),
                const QString &address = QStringLiteral("天府大道"))
{
    // Every value goes in as a bound parameter, so codes and addresses such as "Q'1" or "100%路"
    // are stored exactly as written.
    d.execute(QStringLiteral("insert into TGGP (GGPCode, WD, JD, HasBZ, UseStu, PosBandID, AreaClass, Address) "
                             "values(?,?,?,?,?,?,?,?)"),
              {code, wd, jd, hasBZ, useStu, posBand, area, address});
    // The callers use this ID to book the space, to bind other spaces to it and to compare label
    // keys, which are these IDs as text.
    return d.lastInsertId();
}

// A booking of the space over days relative to kNow's day (0: an empty date).
void book(db::Database &d, qint64 ggpId, std::optional<double> start, std::optional<double> end)
{
    // The booking dates are day numbers in dt's form. start and end are offsets in days from that
    // day; an absent one becomes 0.0, which the tests treat as an empty date.
    const double today = dt::fromDate(kNow.date());
    // For example, book(d, id, 5, std::nullopt) stores a start five days after kNow's day and an
    // end of 0.0, a booking that starts later and has no end.
    testsupport::addBooking(d, QStringLiteral("C"), start ? today + *start : 0.0, end ? today + *end : 0.0, ggpId);
}

// The arguments of a script call "Name(...);" read back as JSON.
QJsonArray callArguments(const QString &script, const QString &name)
{
    // A call must have the form "Name(...);" exactly, for example "AddLabel(" at the start and
    // ");" at the end; any other text reads as an empty array, and the tests' size checks then
    // fail.
    const QString head = name + QLatin1Char('(');
    if (!script.startsWith(head) || !script.endsWith(QLatin1String(");")))
        return {};
    // This takes the text between the brackets, for example "10406576,3065788" from
    // "GoToPos(10406576,3065788);", and parses it as a JSON array "[10406576,3065788]". A parse
    // error also gives an empty array.
    const QString args = script.mid(head.size(), script.size() - head.size() - 2);
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(QStringLiteral("[%1]").arg(args).toUtf8(), &err);
    return err.error == QJsonParseError::NoError ? doc.array() : QJsonArray();
}

// Runs one query per label and keeps the labels' order, so a space drawn twice, such as B2 in a
// stack, shows up twice in the list the tests compare.
QStringList codes(db::Database &d, const QVector<MapLabel> &labels)
{
    QStringList out;
    for (const MapLabel &l : labels)
        out << d.scalar(QStringLiteral("select GGPCode from TGGP where ID=?"), {l.id}).toString();
    return out;
}

// Stands in for the web view: records the script calls the window makes.
class RecordingView : public MapView {
public:
    // The window places this plain widget where the map would go; nothing is drawn in it.
    QWidget *widget() override { return &m_widget; }
    // The page text is ignored; only the number of loads is counted, which rendererEnds uses to
    // tell a reload from none.
    void loadPage(const QString &) override { ++loads; }
    // Each script is recorded in order. The callback runs only when answer is set, with that
    // value; with no answer set it is never called, which pageNotHoldingWhatWasSent uses as a
    // failed call.
    void runScript(const QString &script, const std::function<void(const QVariant &)> &done) override
    {
        scripts << script;
        if (answer && done)
            done(*answer);
    }
    // The handlers are dropped, so events reach the window only through queueAddress in these
    // tests.
    void setHandlers(std::function<void(const QString &)>, std::function<void(bool)>) override {}
    // Hands back the calls recorded so far and empties the list, so each check sees only the calls
    // made since the previous take().
    QStringList take() { return std::exchange(scripts, {}); }
    QStringList scripts;
    int loads = 0;
    std::optional<QVariant> answer;   // what the page answers to every call, when set

private:
    QWidget m_widget;
};

// Waits for the labels asked for: the label worker's answers come through the event loop.
void settle(TfrmEMap &form)
{
    // labelsPending() is polled while the event loop runs, for up to 20000 ms. If the worker has
    // not answered by then, the test fails with the given text.
    QVERIFY2(QTest::qWaitFor([&] { return !form.labelsPending(); }, 20000), "the labels never came");
}

// A rebuild, waited for: the labels it made.
QVector<MapLabel> rebuilt(TfrmEMap &form)
{
    // ReadyGGPBZ asks for a rebuild, settle waits for the worker's answer, and labels() then
    // returns what that rebuild made.
    form.ReadyGGPBZ();
    settle(form);
    return form.labels();
}

// The window's map, unstarted, drawing into a recording view on a page that has loaded.
void attach(TfrmEMap &form, RecordingView &view)
{
    // The view is handed over first, then a finished page load is reported, so the window treats
    // the page as up and its first labels go to this view.
    form.WebBrowser1 = &view;
    form.WebBrowser1DocumentComplete(true);
    settle(form);
    // The refresh timer is stopped once the load's labels have come, so that only the tests' own
    // calls to ReadyGGPBZ or TimerRefBZTimer rebuild, and each view.take() sees a known number of
    // calls.
    form.TimerRefBZ.stop();
}

// Counts the statements that a connection runs.
class StatementCount {
public:
    // Registers traced for SQLITE_TRACE_STMT on this connection's handle, so every statement it
    // starts adds one to the count.
    explicit StatementCount(db::Database &d) : m_handle(d.handle())
    {
        sqlite3_trace_v2(m_handle, SQLITE_TRACE_STMT, &StatementCount::traced, this);
    }
    // A mask of 0 and no callback remove the trace again, so the counter must not outlive the
    // database handle it watches.
    ~StatementCount() { sqlite3_trace_v2(m_handle, 0, nullptr, nullptr); }
    // Returns the count and sets it back to zero in one step. The count is atomic because the
    // trace callback runs on whichever thread runs the statement.
    int take() { return m_count.exchange(0); }

private:
    static int traced(unsigned, void *self, void *, void *)
    {
        // Each statement start counts as one, whatever its text.
        ++static_cast<StatementCount *>(self)->m_count;
        return 0;
    }
    sqlite3 *m_handle;
    std::atomic<int> m_count{0};
};

// The labels of one change call, by key: [X, Y, caption, ID, style].
struct LabelChanges {
    // The keys of the labels the call removes, sorted so that their order in the call does not
    // matter.
    QStringList removed;
    // Each changed label by its key; the stored array drops the key, so index 1 is Y, index 2 the
    // caption, index 3 the ID and index 4 the style.
    QMap<QString, QJsonArray> changed;
};
// Reads one UpdateLabels call with exactly two arguments, the removed keys and the changed labels.
// Any other text gives a removal list that holds only a marker, so a comparison with the expected
// keys fails and shows the marker.
LabelChanges labelChanges(const QString &script)
{
    LabelChanges out;
    const QJsonArray args = callArguments(script, QStringLiteral("UpdateLabels"));
    if (args.size() != 2)
        return {{QStringLiteral("<not a change call>")}, {}};
    for (const QJsonValue &key : args[0].toArray())
        out.removed << key.toString();
    out.removed.sort();
    for (const QJsonValue &v : args[1].toArray()) {
        QJsonArray l = v.toArray();
        // An entry such as ["3/2", X, Y, caption, "3", "S01"] is stored under "3/2" as [X, Y,
        // caption, "3", "S01"].
        const QString key = l.first().toString();
        l.removeFirst();
        out.changed.insert(key, l);
    }
    return out;
}

// showMapType 1 makes every caption the space code alone (see captionsByShowMapType), and now =
// kNow makes the statuses the same on every run.
LabelOptions options(int showMapType = 1)
{
    LabelOptions o;
    o.showMapType = showMapType;
    o.now = kNow;
    return o;
}

}  // namespace

// QtTest runs init before each slot and cleanup after it, so every test starts with the globals at
// zero, an empty locate queue and the clock fixed at kNow.
class TestEMap : public QObject {
    Q_OBJECT
private slots:
    // GGPGL and TargetClientID choose the demonstration list, GGPShowMapType the captions, and
    // MapGGPQueue holds the spaces waiting to be located. Each test that changes one of them
    // relies on this reset.
    void init()
    {
        GGPGL = 0;
        TargetClientID = 0;
        GGPShowMapType = 0;
        MapGGPQueue.clear();
        Clock::setFixed(kNow);
    }
    // Clock::setFixed is given an empty QDateTime after each test, so kNow, or a later day set by
    // a test, does not carry into the next one.
    void cleanup() { Clock::setFixed(QDateTime()); }

    void decoder_data();
    void decoder();
    void decoderFuzz();
    void labelScript_data();
    void labelScript();
    void labelSetInOneCall();
    void goToPosAndUnits();
    void settingsFile_data();
    void settingsFile();
    void settingsRoundTripAndMinimum();
    void filtersAreBound();
    void captionsByShowMapType();
    void rowStatusPicksStyle();
    void boundSpacesStacked();
    void positionsThatAreNotNumbers();
    void rebuildSendsOnlyChanges();
    void rebuildOffTheWindowThread();
    void pageChangedWhileLabelsAreMade();
    void pageNotHoldingWhatWasSent();
    void rendererEnds();
    void lockedDatabase();
    void sizeBoundToScreen();
    void sizeBoundToWorkArea();
    void sizeNotAppliedToMinimizedOrMaximized_data();
    void sizeNotAppliedToMinimizedOrMaximized();
    void demonstrationCustomer();
    void modeByEvent_data();
    void modeByEvent();
    void placingFailureIsReported();
    void settingsWrittenOnlyOnChange();
    void locatingTakesTheQueue();
    void labelMenu();
    void missingDatabase();
    void mapWaitsForItsStart();
    void missingMapLibrary();
    void pageText();
};

// ---------------------------------------------------------------- decoder

void TestEMap::decoder_data()
{
    QTest::addColumn<QString>("address");
    // An empty letter marks an address that must decode as invalid; the remaining columns are then
    // not read.
    QTest::addColumn<QString>("letter");    // empty: dropped
    QTest::addColumn<double>("wd");
    QTest::addColumn<double>("jd");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("id");

    // A click carries latitude, then longitude, in hundred-thousandths of a degree: 3065788 is
    // 30.65788 and 10406576 is 104.06576. The prefix may be lower case and may end with a slash.
    QTest::newRow("click upper") << "http://qomtra-A3065788,10406576" << "A" << 30.65788 << 104.06576 << 0 << "";
    QTest::newRow("click lower slash") << "http://qomtra-a3065788,10406576/" << "A" << 30.65788 << 104.06576 << 0 << "";
    QTest::newRow("click negative") << "http://qomtra-A-3300000,-7000000" << "A" << -33.0 << -70.0 << 0 << "";
    // A label event carries the label's ID, given back as text.
    QTest::newRow("label") << "http://qomtra-B42" << "B" << 0.0 << 0.0 << 0 << "42";
    QTest::newRow("label lower slash") << "http://qomtra-b42/" << "B" << 0.0 << 0.0 << 0 << "42";
    // The whole prefix is matched without regard to case.
    QTest::newRow("prefix upper") << "HTTP://QOMTRA-B7" << "B" << 0.0 << 0.0 << 0 << "7";
    // A centre is in the same units: 100 is 0.001 and 200 is 0.002.
    QTest::newRow("centre") << "http://qomtra-C100,200" << "C" << 0.001 << 0.002 << 0 << "";
    QTest::newRow("centre origin") << "http://qomtra-c0,0/" << "C" << 0.0 << 0.0 << 0 << "";
    // A level event fills only the level; the position stays at zero.
    QTest::newRow("level") << "http://qomtra-D14" << "D" << 0.0 << 0.0 << 14 << "";
    QTest::newRow("level lower slash") << "http://qomtra-d3/" << "D" << 0.0 << 0.0 << 3 << "";

    // Each dropped row expects an invalid event, with every other column zero or empty.
    const auto dropped = [](const char *name, const QString &address) {
        QTest::newRow(name) << address << "" << 0.0 << 0.0 << 0 << "";
    };
    dropped("empty", QString());
    dropped("about:blank", QStringLiteral("about:blank"));
    dropped("page base", QStringLiteral("qrc:/emap/"));
    dropped("prefix only", QStringLiteral("http://qomtra-"));
    dropped("short", QStringLiteral("http://qomt"));
    dropped("other host", QStringLiteral("http://example-A1,2"));
    dropped("unknown letter", QStringLiteral("http://qomtra-E1,2"));
    dropped("click no data", QStringLiteral("http://qomtra-A"));
    dropped("click no comma", QStringLiteral("http://qomtra-A3065788"));
    dropped("click text", QStringLiteral("http://qomtra-Aabc,10406576"));
    dropped("click three numbers", QStringLiteral("http://qomtra-A1,2,3"));
    dropped("click nan", QStringLiteral("http://qomtra-Anan,1"));
    dropped("click inf", QStringLiteral("http://qomtra-Ainf,1"));
    // 9100000 is 91 degrees of latitude and 18100000 is 181 degrees of longitude, both past the
    // ends of the map.
    dropped("latitude off map", QStringLiteral("http://qomtra-A9100000,1"));
    dropped("longitude off map", QStringLiteral("http://qomtra-A1,18100000"));
    dropped("level text", QStringLiteral("http://qomtra-Dx"));
    // Levels 3, 9, 14 and 16 are accepted elsewhere in these tests; 0 and 99 are rejected, and so
    // is a level with a fraction.
    dropped("level zero", QStringLiteral("http://qomtra-D0"));
    dropped("level too high", QStringLiteral("http://qomtra-D99"));
    dropped("level fraction", QStringLiteral("http://qomtra-D3.5"));
    dropped("label empty", QStringLiteral("http://qomtra-B"));
    dropped("label slash only", QStringLiteral("http://qomtra-B/"));
    // A label ID must be digits only: letters, a sign or a quote make the whole event invalid.
    dropped("label text", QStringLiteral("http://qomtra-B4a"));
    dropped("label negative", QStringLiteral("http://qomtra-B-1"));
    dropped("label quote", QStringLiteral("http://qomtra-B1'or'1"));
}

void TestEMap::decoder()
{
    QFETCH(QString, address);
    QFETCH(QString, letter);
    const MapEvent e = DecodeMapEvent(address);
    if (letter.isEmpty()) {
        QVERIFY2(!e.valid(), qPrintable(address));
        return;
    }
    QVERIFY(e.valid());
    QCOMPARE(QString(e.letter), letter);
    QFETCH(double, wd);
    QFETCH(double, jd);
    QFETCH(int, level);
    QFETCH(QString, id);
    // The coordinates are compared within 1e-9, since dividing the units by 100000 need not give
    // the decimal exactly.
    QVERIFY(qAbs(e.wd - wd) < 1e-9);
    QVERIFY(qAbs(e.jd - jd) < 1e-9);
    QCOMPARE(e.level, level);
    QCOMPARE(e.labelId, id);
}

void TestEMap::decoderFuzz()
{
    // The fuzz entry point over the event strings and over random mutations of them.
    const QList<QByteArray> seeds{"http://qomtra-A3065788,10406576", "http://qomtra-b42/", "http://qomtra-C1,2",
                                  "http://qomtra-D14", "about:blank", ""};
    // A fixed seed gives the same mutations on every run, so a failure can be run again.
    QRandomGenerator rnd(16);
    for (const QByteArray &seed : seeds) {
        // Each seed is passed unchanged first, then 500 mutated copies of it.
        fuzzMapEvent(reinterpret_cast<const uint8_t *>(seed.constData()), size_t(seed.size()));
        for (int i = 0; i < 500; ++i) {
            QByteArray m = seed;
            // One to four edits per copy, each one an insertion, a removal or a replaced byte.
            const int edits = 1 + rnd.bounded(4);
            for (int k = 0; k < edits; ++k) {
                // The position can be one past the end, where only an insertion applies; a removal
                // or a replacement there leaves the copy as it is. An empty copy always edits at
                // 0.
                const int pos = m.isEmpty() ? 0 : rnd.bounded(m.size() + 1);
                switch (rnd.bounded(3)) {
                case 0: m.insert(pos, char(rnd.bounded(256))); break;
                case 1: if (pos < m.size()) m.remove(pos, 1); break;
                default: if (pos < m.size()) m[pos] = char(rnd.bounded(256)); break;
                }
            }
            fuzzMapEvent(reinterpret_cast<const uint8_t *>(m.constData()), size_t(m.size()));
        }
    }
}

// ---------------------------------------------------------------- script text

void TestEMap::labelScript_data()
{
    QTest::addColumn<QString>("caption");
    // The shown column is the caption after the script has been parsed back, as the page would
    // read it.
    QTest::addColumn<QString>("shown");   // the caption as the page receives it

    QTest::newRow("plain") << "GG001>高新区>天府大道" << "GG001>高新区>天府大道";
    // A CR+LF pair becomes two spaces.
    QTest::newRow("CR+LF") << "第一行\r\n第二行" << "第一行  第二行";
    // Only the first line feed becomes a space; the second reaches the page as a line feed,
    // written escaped, since the script itself never holds one.
    QTest::newRow("two line feeds") << "a\nb\nc" << "a b\nc";
    QTest::newRow("quote") << "\"南门\"大桥" << "\"南门\"大桥";
    QTest::newRow("backslash") << "C:\\广告\\" << "C:\\广告\\";
    // This text reaches the page unchanged even though the script holds no "</"; the checks below
    // show that the characters are written in another form.
    QTest::newRow("script end") << "</script><script>alert(1)</script>" << "</script><script>alert(1)</script>";
    QTest::newRow("single quote") << "O'Neil" << "O'Neil";
    QTest::newRow("separators") << QStringLiteral("a\u2028b\u2029c") << QStringLiteral("a\u2028b\u2029c");
    QTest::newRow("control") << QStringLiteral("tab\there\x01") << QStringLiteral("tab\there\x01");
}

void TestEMap::labelScript()
{
    QFETCH(QString, caption);
    QFETCH(QString, shown);
    // A label with ID 42 at 30.65788, 104.06576 in style S03.
    const QString script = AddLabelScript({caption, 42, 30.65788, 104.06576, LabelStyle::S03});
    // One line of script that no text can close or break.
    QVERIFY(!script.contains(QLatin1Char('\n')) && !script.contains(QLatin1Char('\r')));
    QVERIFY(!script.contains(QStringLiteral("</"), Qt::CaseInsensitive));
    QVERIFY(!script.contains(QChar(0x2028)) && !script.contains(QChar(0x2029)));
    // The arguments are X, Y, caption, ID as text and style name: five in all.
    const QJsonArray args = callArguments(script, QStringLiteral("AddLabel"));
    QCOMPARE(args.size(), 5);
    QCOMPARE(args[0].toInteger(), 10406576);   // x from the longitude
    QCOMPARE(args[1].toInteger(), 3065788);    // y from the latitude
    QCOMPARE(args[2].toString(), shown);
    // The ID goes to the page as text, not as a number.
    QCOMPARE(args[3].toString(), QStringLiteral("42"));
    QCOMPARE(args[4].toString(), QStringLiteral("S03"));
}

void TestEMap::labelSetInOneCall()
{
    // Four labels, two of them for space 3, so the set holds the same ID under two keys.
    QVector<MapLabel> labels{{QStringLiteral("A\"1"), 1, 30.5, 104.1, LabelStyle::S01},
                             {QStringLiteral("B\\2\r\n"), 2, -0.000004, 0, LabelStyle::S02},
                             {QStringLiteral("丙"), 3, 30.4987, 104.1, LabelStyle::S03},
                             {QStringLiteral("丙again"), 3, 30.4, 104.1, LabelStyle::S01}};   // drawn twice
    // PageLabels keeps what it has sent, so each update() gives only the difference from the
    // previous one.
    PageLabels page;
    // Nothing has been sent yet, so the call removes nothing and adds all four labels.
    const QString script = page.update(labels);
    const QJsonArray args = callArguments(script, QStringLiteral("UpdateLabels"));
    QCOMPARE(args.size(), 2);
    QCOMPARE(args[0].toArray().size(), 0);
    const QJsonArray list = args[1].toArray();
    QCOMPARE(list.size(), 4);
    // Each entry is [key, X, Y, caption, ID, style], so index 3 is the caption, with its quote
    // kept.
    QCOMPARE(list[0].toArray()[3].toString(), QStringLiteral("A\"1"));
    QCOMPARE(list[1].toArray()[3].toString(), QStringLiteral("B\\2  "));
    QCOMPARE(list[1].toArray()[2].toInteger(), 0);   // -0.4 units round to 0
    // 30.4987 degrees becomes Y 3049870.
    QCOMPARE(list[2].toArray()[2].toInteger(), 3049870);
    QCOMPARE(list[2].toArray()[4].toString(), QStringLiteral("3"));
    QCOMPARE(list[2].toArray()[5].toString(), QStringLiteral("S03"));
    QCOMPARE(list[2].toArray()[0].toString(), QStringLiteral("3"));
    QCOMPARE(list[3].toArray()[0].toString(), QStringLiteral("3/2"));   // its own key
    QCOMPARE(list[3].toArray()[4].toString(), QStringLiteral("3"));     // the same ID
    // The same set a second time gives an empty script: nothing to send.
    QCOMPARE(page.update(labels), QString());

    // A label added by itself (a placement) is held too: the next set removes it.
    const QString added = page.add({QStringLiteral("新"), 9, 30, 104, LabelStyle::S01});
    // The placement goes out as an UpdateLabels call whose single added label has key "9".
    QCOMPARE(callArguments(added, QStringLiteral("UpdateLabels"))[1].toArray()[0].toArray()[0].toString(),
             QStringLiteral("9"));
    // ...and named as just placed: its caption shows however the labels crowd.
    QCOMPARE(callArguments(added, QStringLiteral("UpdateLabels"))[2].toString(), QStringLiteral("9"));
    QCOMPARE(callArguments(page.update(labels), QStringLiteral("UpdateLabels"))[0].toArray(),
             QJsonArray{QStringLiteral("9")});
    // clear() forgets what was sent. An empty set then has nothing to remove or add, and the next
    // full set is sent whole again, all four labels.
    page.clear();
    QCOMPARE(callArguments(page.update({}), QStringLiteral("UpdateLabels")).size(), 0);   // nothing to send
    QCOMPARE(callArguments(page.update(labels), QStringLiteral("UpdateLabels"))[1].toArray().size(), 4);
}

void TestEMap::goToPosAndUnits()
{
    // The script takes X, from the longitude, first, then Y.
    QCOMPARE(GoToPosScript(30.65788, 104.06576), QStringLiteral("GoToPos(10406576,3065788);"));
    QCOMPARE(GoToPosScript(0, 0), QStringLiteral("GoToPos(0,0);"));
    // 30.657885 is 3065788.5 units, which rounds to 3065789; the negative value rounds away from
    // zero in the same way, and NaN gives 0.
    QCOMPARE(MapUnits(30.657885), qint64(3065789));   // nearest whole unit
    QCOMPARE(MapUnits(-30.657885), qint64(-3065789));
    QCOMPARE(MapUnits(qQNaN()), qint64(0));
    QCOMPARE(GetZoomScript(), QStringLiteral("GetZoomA();"));
    QCOMPARE(GetCenterScript(), QStringLiteral("GetCenterPos();"));
}

// ---------------------------------------------------------------- settings file

void TestEMap::settingsFile_data()
{
    QTest::addColumn<QByteArray>("content");   // "-": no file
    QTest::addColumn<double>("wd");
    QTest::addColumn<double>("jd");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");

    // With no usable file every value keeps its default: 30.65788, 104.06576, zoom 14, size 1000
    // by 660.
    QTest::newRow("missing") << QByteArray("-") << 30.65788 << 104.06576 << 14 << 1000 << 660;
    QTest::newRow("empty") << QByteArray() << 30.65788 << 104.06576 << 14 << 1000 << 660;
    QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe[SYS\x01=\n\x80\x81", 12) << 30.65788 << 104.06576
                                    << 14 << 1000 << 660;
    // A file as it is written on Windows, with CR+LF endings.
    QTest::newRow("all keys") << QByteArray("[SYSPARA]\r\nStartWD=39.9\r\nStartJD=116.4\r\nStartZoom=12\r\n"
                                            "FormWidth=1200\r\nFormHeight=700\r\n")
                              << 39.9 << 116.4 << 12 << 1200 << 700;
    // The section and key names are matched without regard to case and may have spaces around "=";
    // keys that are absent keep their defaults.
    QTest::newRow("keys without case") << QByteArray("[syspara]\nstartwd = 22.5\nSTARTZOOM=9\n") << 22.5 << 104.06576
                                       << 9 << 1000 << 660;
    QTest::newRow("other section") << QByteArray("[OTHER]\nStartWD=1\n") << 30.65788 << 104.06576 << 14 << 1000 << 660;
    // A value that is not a number or is out of range is ignored: a longitude of 200 and a zoom of
    // 40 fall back to 30.65788, 104.06576 and 14.
    QTest::newRow("bad values") << QByteArray("[SYSPARA]\nStartWD=abc\nStartJD=200\nStartZoom=40\nFormWidth=x\n")
                                << 30.65788 << 104.06576 << 14 << 1000 << 660;
    // The size never reads below 800 by 300: 600 becomes 800 and 200 becomes 300.
    QTest::newRow("below minimum") << QByteArray("[SYSPARA]\nFormWidth=600\nFormHeight=200\n") << 30.65788
                                   << 104.06576 << 14 << 800 << 300;
}

void TestEMap::settingsFile()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("MapPara.Ini"));
    if (content != "-")
        testsupport::writeFile(path, content);
    const MapSettings s = ReadMapSettings(path);
    QTEST(s.StartWD, "wd");
    QTEST(s.StartJD, "jd");
    QTEST(s.StartZoom, "zoom");
    QTEST(s.FormWidth, "width");
    QTEST(s.FormHeight, "height");
    // The tile URL is not in any of these files, so it always reads as this default.
    QCOMPARE(s.TileUrl, QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png"));
}

void TestEMap::settingsRoundTripAndMinimum()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("MapPara.Ini"));
    MapSettings s;
    s.StartWD = -33.123456;
    s.StartJD = 151.2;
    s.StartZoom = 17;
    s.FormWidth = 1280;
    s.FormHeight = 720;
    s.TileUrl = QStringLiteral("http://tiles.local/{z}/{x}/{y}.png");
    s.TileAttribution = QStringLiteral("本地\n瓦片");
    QVERIFY(WriteMapSettings(path, s));
    const MapSettings back = ReadMapSettings(path);
    QCOMPARE(back.StartWD, s.StartWD);
    QCOMPARE(back.StartZoom, 17);
    QCOMPARE(back.TileUrl, s.TileUrl);
    // A line feed in the attribution is written as a space, so the value reads back on one line.
    QCOMPARE(back.TileAttribution, QStringLiteral("本地 瓦片"));
    // The file is written with plain line feeds, the section first and the latitude exactly as
    // given.
    QVERIFY(testsupport::readFile(path).startsWith("[SYSPARA]\nStartWD=-33.123456\n"));
    // A folder that does not exist makes the write return false rather than create it.
    QVERIFY(!WriteMapSettings(dir.filePath(QStringLiteral("no/such/folder/MapPara.Ini")), s));

    // The span per level: 0.00125 at 14, 0.64 at 1, 0.00008 at 18. Levels outside 1..18 take the
    // value of the nearer end.
    QCOMPARE(ZoomSpan(14), 0.00125);
    QCOMPARE(ZoomSpan(1), 0.64);
    QCOMPARE(ZoomSpan(18), 0.00008);
    QCOMPARE(ZoomSpan(0), 0.64);
    QCOMPARE(ZoomSpan(30), 0.00008);
}

// ---------------------------------------------------------------- label rebuild

void TestEMap::filtersAreBound()
{
    ProgramFolder folder;
    db::Database &d = folder.db();
    const qint64 a = addSpace(d, QStringLiteral("A_1"), 30, 104);
    addSpace(d, QStringLiteral("AX1"), 30, 104);
    const qint64 quoted = addSpace(d, QStringLiteral("Q'1"), 30, 104, 1, 1, 0, QStringLiteral("区"), QStringLiteral("100%路"));
    addSpace(d, QStringLiteral("OFF"), 30, 104, 1, 0);    // disabled
    addSpace(d, QStringLiteral("NOPOS"), 0, 0, 0, 1);     // not placed
    d.execute(QStringLiteral("update TGGP set AddressPY='TFDD' where ID=?"), {a});
    const qint64 saler = testsupport::addSalesperson(d, QStringLiteral("张三"));
    d.execute(QStringLiteral("update TGGP set SalerID=? where ID=?"), {saler, quoted});

    // With no filter, only the three spaces that are placed and in use appear, in ID order; OFF
    // (not in use) and NOPOS (not placed) are left out.
    QCOMPARE(codes(d, ReadMapLabels(d, {}, options())), (QStringList{"A_1", "AX1", "Q'1"}));
    MapFilter f;
    f.ggpCode = QStringLiteral("A_");   // "_" taken literally
    QCOMPARE(codes(d, ReadMapLabels(d, f, options())), (QStringList{"A_1"}));
    f = {};
    // A filter of a single quote matches only the code that holds one, so the quote is taken as
    // text.
    f.ggpCode = QStringLiteral("'");
    QCOMPARE(codes(d, ReadMapLabels(d, f, options())), (QStringList{"Q'1"}));
    f = {};
    // "%" in the filter is matched literally: only the address "100%路" holds "0%".
    f.address = QStringLiteral("0%");
    QCOMPARE(codes(d, ReadMapLabels(d, f, options())), (QStringList{"Q'1"}));
    f.address = QStringLiteral("fdd");   // pinyin initials, letters without case
    QCOMPARE(codes(d, ReadMapLabels(d, f, options())), (QStringList{"A_1"}));
    f = {};
    // Part of a salesperson's name finds the space assigned to that salesperson.
    f.salerName = QStringLiteral("张");
    QCOMPARE(codes(d, ReadMapLabels(d, f, options())), (QStringList{"Q'1"}));
}

void TestEMap::captionsByShowMapType()
{
    // Type 0 joins code, area and address with ">", type 1 gives the code alone and type 2 a
    // single space; any other type, such as -1, is treated as 0.
    QCOMPARE(MapCaption(0, "G1", "区", "路"), QStringLiteral("G1>区>路"));
    QCOMPARE(MapCaption(1, "G1", "区", "路"), QStringLiteral("G1"));
    QCOMPARE(MapCaption(2, "G1", "区", "路"), QStringLiteral(" "));
    QCOMPARE(MapCaption(-1, "G1", "区", "路"), QStringLiteral("G1>区>路"));
}

void TestEMap::rowStatusPicksStyle()
{
    ProgramFolder folder;
    db::Database &d = folder.db();
    const qint64 none = addSpace(d, QStringLiteral("NONE"), 30, 104);
    const qint64 now = addSpace(d, QStringLiteral("NOW"), 30, 104);
    book(d, now, -10, 10);
    const qint64 later = addSpace(d, QStringLiteral("LATER"), 30, 104);
    book(d, later, 5, 30);
    const qint64 openEnd = addSpace(d, QStringLiteral("OPENEND"), 30, 104);
    book(d, openEnd, -5, std::nullopt);       // started, no end date: idle
    const qint64 futureOpen = addSpace(d, QStringLiteral("FUTUREOPEN"), 30, 104);
    book(d, futureOpen, 5, std::nullopt);     // starts later, no end date: booked
    const qint64 latestOver = addSpace(d, QStringLiteral("LATESTOVER"), 30, 104);
    book(d, latestOver, 20, 40);              // an older line for a later period...
    book(d, latestOver, -40, -20);            // ...the latest line is over: idle

    // The styles follow the status: S01 for idle, S02 for publishing now and S03 for booked for
    // later.
    const QVector<MapLabel> all = ReadMapLabels(d, {}, options());
    QHash<qint64, LabelStyle> style;
    for (const MapLabel &l : all)
        style[l.id] = l.style;
    // NOW runs from ten days before to ten days after, so it is publishing (S02); LATER starts in
    // five days, so it is booked (S03).
    QCOMPARE(style.value(none), LabelStyle::S01);
    QCOMPARE(style.value(now), LabelStyle::S02);
    QCOMPARE(style.value(later), LabelStyle::S03);
    QCOMPARE(style.value(openEnd), LabelStyle::S01);
    QCOMPARE(style.value(futureOpen), LabelStyle::S03);
    QCOMPARE(style.value(latestOver), LabelStyle::S01);

    MapFilter f;
    f.status = 1;   // 空闲
    // The status filter picks the same spaces as the styles: status 1 matches the S01 labels, 2
    // the S03 labels and 3 the S02 label.
    QCOMPARE(codes(d, ReadMapLabels(d, f, options())), (QStringList{"NONE", "OPENEND", "LATESTOVER"}));
    f.status = 2;   // 预定
    QCOMPARE(codes(d, ReadMapLabels(d, f, options())), (QStringList{"LATER", "FUTUREOPEN"}));
    f.status = 3;   // 发布中
    QCOMPARE(codes(d, ReadMapLabels(d, f, options())), (QStringList{"NOW"}));
}

void TestEMap::boundSpacesStacked()
{
    ProgramFolder folder;
    db::Database &d = folder.db();
    // MAIN is placed at 30.5, 104.1; each space below with MAIN as its posBand is stacked beneath
    // it.
    const qint64 main = addSpace(d, QStringLiteral("MAIN"), 30.5, 104.1);
    const qint64 b1 = addSpace(d, QStringLiteral("B1"), 0, 0, 0, 1, main);
    const qint64 busy = addSpace(d, QStringLiteral("BUSY"), 0, 0, 0, 1, main);
    book(d, busy, -1, 1);
    addSpace(d, QStringLiteral("OFF"), 0, 0, 0, 0, main);   // disabled: never drawn
    const qint64 b2 = addSpace(d, QStringLiteral("B2"), 31, 105, 1, 1, main);
    const qint64 b3 = addSpace(d, QStringLiteral("B3"), 0, 0, 0, 1, main);
    const qint64 hidden = addSpace(d, QStringLiteral("HIDDEN"), 0, 0, 0, 0);
    addSpace(d, QStringLiteral("ORPHAN"), 0, 0, 0, 1, hidden);   // bound to a space not drawn

    LabelOptions o = options();
    // The span of level 14, 0.00125 degrees, is the step between stacked labels.
    o.span = ZoomSpan(14);
    QVector<MapLabel> labels = ReadMapLabels(d, {}, o);
    // B2 is placed itself, so it appears once on its own and once in the stack.
    QCOMPARE(codes(d, labels), (QStringList{"MAIN", "B1", "BUSY", "B2", "B3", "B2"}));
    // The k-th label in the stack sits k steps south of MAIN at the same longitude: B1 at
    // 30.49875, BUSY at 30.4975, B2 at 30.49625 and B3 at 30.495.
    const double steps[] = {0.00125, 0.0025, 0.00375, 0.005};
    for (int k = 1; k <= 4; ++k) {
        QVERIFY(qAbs(labels[k].wd - (30.5 - steps[k - 1])) < 1e-12);
        QCOMPARE(labels[k].jd, 104.1);
    }
    // BUSY is booked from yesterday to tomorrow, so it is publishing (S02).
    QCOMPARE(labels[2].style, LabelStyle::S02);

    // A bound space passed over by the status filter leaves no gap.
    MapFilter idle;
    idle.status = 1;
    // The idle filter drops BUSY, and the labels after it move up one step: B2 to 30.4975 and B3
    // to 30.49625.
    labels = ReadMapLabels(d, idle, o);
    QCOMPARE(codes(d, labels), (QStringList{"MAIN", "B1", "B2", "B3", "B2"}));
    QVERIFY(qAbs(labels[2].wd - (30.5 - 0.0025)) < 1e-12);
    QVERIFY(qAbs(labels[3].wd - (30.5 - 0.00375)) < 1e-12);
    Q_UNUSED(b1);
    Q_UNUSED(b2);
    Q_UNUSED(b3);
}

// A stored position that is not a number is not drawn, as a position out of range is
// not; nor are the spaces stacked beneath it.
void TestEMap::positionsThatAreNotNumbers()
{
    ProgramFolder folder;
    db::Database &d = folder.db();
    addSpace(d, QStringLiteral("OK"), 30.5, 104.1);
    const qint64 text = addSpace(d, QStringLiteral("TEXT"), 30.5, 104.1);
    // Text in WD and null in JD are not numbers; 9e999 lies beyond the range of a double.
    d.execute(QStringLiteral("update TGGP set WD='abc' where ID=?"), {text});
    // UNDER is bound to TEXT, so it is not drawn either.
    addSpace(d, QStringLiteral("UNDER"), 0, 0, 0, 1, text);
    const qint64 empty = addSpace(d, QStringLiteral("NULL"), 30.5, 104.1);
    d.execute(QStringLiteral("update TGGP set JD=null where ID=?"), {empty});
    const qint64 infinite = addSpace(d, QStringLiteral("INF"), 30.5, 104.1);
    d.execute(QStringLiteral("update TGGP set WD=9e999 where ID=?"), {infinite});
    const qint64 origin = addSpace(d, QStringLiteral("ORIGIN"), 0, 0);   // a number: drawn
    // ORIGIN has 0, 0 and is placed, so it is drawn.
    QCOMPARE(codes(d, ReadMapLabels(d, {}, options())), (QStringList{"OK", "ORIGIN"}));
    Q_UNUSED(origin);
}

// A rebuild sends the page only what changed since the last one, in one call: nothing
// when the label set is unchanged, whoever changed the data.
void TestEMap::rebuildSendsOnlyChanges()
{
    ProgramFolder folder;
    db::Database &d = folder.db();
    const qint64 a = addSpace(d, QStringLiteral("A1"), 30.1, 104.1);
    const qint64 b = addSpace(d, QStringLiteral("B1"), 30.2, 104.2);
    const qint64 c = addSpace(d, QStringLiteral("C1"), 30.3, 104.3);
    const qint64 under = addSpace(d, QStringLiteral("S1"), 0, 0, 0, 1, a);
    // Type 1 makes each caption the code alone, so a changed code is a changed caption.
    GGPShowMapType = 1;
    // The script records every message the window shows, so the final check can require that none
    // appeared.
    dlg::Script script;
    RecordingView view;
    // With false the map does not start by itself (see mapWaitsForItsStart); attach supplies the
    // view and reports the page as loaded.
    TfrmEMap form(nullptr, false);
    attach(form, view);
    const QString A = QString::number(a), B = QString::number(b), C = QString::number(c), S = QString::number(under);

    rebuilt(form);
    QStringList calls = view.take();
    // The first rebuild removes nothing and adds all four labels in one call.
    QCOMPARE(calls.size(), 1);
    LabelChanges ch = labelChanges(calls[0]);
    QCOMPARE(ch.removed, QStringList());
    QCOMPARE(ch.changed.keys(), (QStringList{A, B, C, S}));
    // S1 carries its own code as caption and its own ID, which is also its key.
    QCOMPARE(ch.changed[S][2].toString(), QStringLiteral("S1"));
    QCOMPARE(ch.changed[S][3].toString(), S);
    // B's latitude 30.2 is sent as Y 3020000.
    QCOMPARE(ch.changed[B][1].toInteger(), 3020000);

    // Unchanged: nothing at all, from a command or from the timer.
    rebuilt(form);
    // A timer tick rebuilds too; with nothing changed, it sends nothing either.
    form.TimerRefBZTimer();
    settle(form);
    QCOMPARE(view.take(), QStringList());

    // One caption changed, one space disabled, one added.
    d.execute(QStringLiteral("update TGGP set GGPCode='B2' where ID=?"), {b});
    d.execute(QStringLiteral("update TGGP set UseStu=0 where ID=?"), {c});
    const QString E = QString::number(addSpace(d, QStringLiteral("E1"), 30.5, 104.5));
    rebuilt(form);
    calls = view.take();
    QCOMPARE(calls.size(), 1);
    ch = labelChanges(calls[0]);
    // Disabling C removes its label. The renamed B and the new E are sent, while A and S, which
    // did not change, are not.
    QCOMPARE(ch.removed, QStringList{C});
    QCOMPARE(ch.changed.keys(), (QStringList{B, E}));
    QCOMPARE(ch.changed[B][2].toString(), QStringLiteral("B2"));

    // Another program's change is seen: the space moves, the one stacked beneath it too.
    {
        // A second connection to the same file, closed at the end of the block, writes as another
        // program would.
        auto other = db::Database::open(d.path(), db::Database::configuredKey());
        other->execute(QStringLiteral("update TGGP set WD=30.15 where ID=?"), {a});
    }
    // A is the first label, so its latitude shows at once. S moves with it because its place is
    // worked out from A's.
    QCOMPARE(rebuilt(form).value(0).wd, 30.15);
    calls = view.take();
    QCOMPARE(calls.size(), 1);
    ch = labelChanges(calls[0]);
    QCOMPARE(ch.changed.keys(), (QStringList{A, S}));
    // 30.15 is sent as Y 3015000.
    QCOMPARE(ch.changed[A][1].toInteger(), 3015000);

    // The status follows the clock: a booking from the day after tomorrow turns the
    // marker from booked to publishing when its day comes.
    book(d, b, 2, 10);
    rebuilt(form);
    ch = labelChanges(view.take().value(0));
    QCOMPARE(ch.changed.keys(), QStringList{B});
    // A booking from day 2 to day 10 makes B booked (S03); the next rebuild, with nothing new,
    // sends nothing.
    QCOMPARE(ch.changed[B][4].toString(), QStringLiteral("S03"));
    rebuilt(form);
    QCOMPARE(view.take(), QStringList());
    // Three days on, today falls inside days 2..10, so B turns to publishing (S02) with no change
    // in the data.
    Clock::setFixed(kNow.addDays(3));
    rebuilt(form);
    ch = labelChanges(view.take().value(0));
    QCOMPARE(ch.changed.keys(), QStringList{B});
    QCOMPARE(ch.changed[B][4].toString(), QStringLiteral("S02"));

    // A filter narrows the set; clearing it brings the labels back.
    form.EditGGPCode->setText(QStringLiteral("A1"));
    rebuilt(form);
    ch = labelChanges(view.take().value(0));
    QCOMPARE(ch.removed, (QStringList{B, S, E}));
    QVERIFY(ch.changed.isEmpty());
    form.EditGGPCode->clear();
    rebuilt(form);
    ch = labelChanges(view.take().value(0));
    QCOMPARE(ch.changed.keys(), (QStringList{B, S, E}));

    // A new page has no labels: the next rebuild sends them all again.
    form.LoadHtmlToWebBrowser();
    form.WebBrowser1DocumentComplete(true);
    settle(form);
    rebuilt(form);
    ch = labelChanges(view.take().value(0));
    QCOMPARE(ch.changed.size(), 4);
    QVERIFY(script.shown().isEmpty());
}

// The rows of a rebuild, their labels and the change set are made by the label worker
// over a connection of its own: after the program's own change, another program's, or
// with other filters, the window's connection (its thread) runs nothing at all for it,
// and the page receives the change set.
void TestEMap::rebuildOffTheWindowThread()
{
    ProgramFolder folder;
    db::Database &d = folder.db();
    const qint64 a = addSpace(d, QStringLiteral("A1"), 30.1, 104.1);
    const qint64 b = addSpace(d, QStringLiteral("B1"), 30.2, 104.2);
    GGPShowMapType = 1;
    dlg::Script script;
    RecordingView view;
    TfrmEMap form(nullptr, false);
    attach(form, view);
    QCOMPARE(rebuilt(form).size(), 2);
    view.take();
    const QString A = QString::number(a), B = QString::number(b);

    // Counts statements on the window's own connection only; the worker's connection is not
    // watched.
    StatementCount onWindow(d);
    auto other = db::Database::open(d.path(), db::Database::configuredKey());
    struct Step {
        const char *what;
        std::function<void()> change;
        QStringList removed, changed;
    };
    // Each step gives the keys its rebuild must remove and change. Steps that leave the shown set
    // the same expect no call at all: with no bookings, the status filter and the clock change
    // nothing.
    const QVector<Step> steps{
        {"own change", [&] { d.execute(QStringLiteral("update TGGP set GGPCode='A2' where ID=?"), {a}); }, {}, {A}},
        {"another program's", [&] { other->execute(QStringLiteral("update TGGP set GGPCode='B2' where ID=?"), {b}); },
         {}, {B}},
        {"other filters", [&] { form.EditGGPCode->setText(QStringLiteral("A")); }, {B}, {}},
        {"a status filter", [&] { form.cmbStu->setCurrentIndex(1); }, {}, {}},
        {"the clock", [&] { Clock::setFixed(kNow.addDays(1)); }, {}, {}},
    };
    for (const Step &step : steps) {
        step.change();
        // The change itself may run statements on d, so the count is reset first, and only the
        // rebuild is counted.
        onWindow.take();
        rebuilt(form);
        QVERIFY2(onWindow.take() == 0, step.what);
        const QStringList calls = view.take();
        // An unchanged set must send no call at all, not even an empty one.
        if (step.removed.isEmpty() && step.changed.isEmpty()) {
            QVERIFY2(calls.isEmpty(), step.what);
            continue;
        }
        QVERIFY2(calls.size() == 1, step.what);
        const LabelChanges ch = labelChanges(calls[0]);
        QCOMPARE(ch.removed, step.removed);
        QCOMPARE(ch.changed.keys(), step.changed);
    }
    QVERIFY(script.shown().isEmpty());
}

// An answer of the label worker that comes after the page changed meanwhile (a space
// placed, a new page) is made again from what the page holds then: the page ends with
// the labels of the filters, each once, and none that they leave out.
void TestEMap::pageChangedWhileLabelsAreMade()
{
    ProgramFolder folder;
    db::Database &d = folder.db();
    const QString A = QString::number(addSpace(d, QStringLiteral("A1"), 30.1, 104.1));
    const QString B = QString::number(addSpace(d, QStringLiteral("B1"), 30.2, 104.2));
    // Q9 is not placed, so it has no label until it is placed below.
    const qint64 q = addSpace(d, QStringLiteral("Q9"), 0, 0, 0);
    GGPShowMapType = 1;
    dlg::Script script;
    RecordingView view;
    TfrmEMap form(nullptr, false);
    attach(form, view);
    form.EditGGPCode->setText(QStringLiteral("1"));   // Q9 is left out
    QMap<QString, QString> page;                       // what the page holds: captions by key
    // Applies every recorded change call to page, as the map page would: removals first, then each
    // changed label's caption under its key.
    auto replay = [&] {
        for (const QString &call : view.take()) {
            const LabelChanges ch = labelChanges(call);
            for (const QString &key : ch.removed)
                page.remove(key);
            for (auto it = ch.changed.cbegin(); it != ch.changed.cend(); ++it)
                page[it.key()] = it.value()[2].toString();
        }
    };
    rebuilt(form);
    replay();
    QCOMPARE(page, (QMap<QString, QString>{{A, "A1"}, {B, "B1"}}));

    // Placed while a rebuild is under way: drawn at once, then taken away again by the
    // filters.
    d.execute(QStringLiteral("update TGGP set GGPCode='A1x' where ID=?"), {A});
    // The rebuild is asked for but not waited on, so the placement below happens while the worker
    // is making the labels.
    form.ReadyGGPBZ();
    form.StartPlacing(int(q), QStringLiteral("Q9"), QStringLiteral("路"));
    // A click at 3000000, 10400000 places Q9 at 30, 104.
    form.queueAddress(QStringLiteral("http://qomtra-A3000000,10400000"));
    form.TimerMsgDealTimer();
    QCOMPARE(script.texts(), QStringList{QStringLiteral("选定的广告位标注成功！")});
    settle(form);
    replay();
    // After the worker's answer, the page holds the new caption of A, still B, and no Q9, since
    // the filter "1" leaves it out.
    QCOMPARE(page, (QMap<QString, QString>{{A, "A1x"}, {B, "B1"}}));

    // A new page while a rebuild is under way: it gets every label.
    d.execute(QStringLiteral("update TGGP set GGPCode='B1x' where ID=?"), {B});
    form.ReadyGGPBZ();
    form.LoadHtmlToWebBrowser();
    // A new page starts empty, so the model is cleared with it.
    page.clear();
    form.WebBrowser1DocumentComplete(true);
    settle(form);
    replay();
    QCOMPARE(page, (QMap<QString, QString>{{A, "A1x"}, {B, "B1x"}}));
}

// The page answers every label call with the number of labels it holds: a page that
// holds something else (a failed call, a page that lost them) gets the whole set again,
// once; the next rebuild sends it once more.
void TestEMap::pageNotHoldingWhatWasSent()
{
    ProgramFolder folder;
    db::Database &d = folder.db();
    for (const char *code : {"A1", "B1", "C1"})
        addSpace(d, QLatin1String(code), 30.1, 104.1);
    dlg::Script script;
    RecordingView view;
    TfrmEMap form(nullptr, false);
    attach(form, view);

    // An answer of 3 says the page holds three labels, the size of the set sent.
    view.answer = QVariant(3);
    rebuilt(form);
    QCOMPARE(view.take().size(), 1);
    rebuilt(form);
    QCOMPARE(view.take().size(), 0);

    d.execute(QStringLiteral("update TGGP set GGPCode='A2' where GGPCode='A1'"));
    view.answer = QVariant();   // the call failed
    rebuilt(form);
    QStringList calls = view.take();
    // The change call for A and then the whole set of three, because the first call got no answer.
    QCOMPARE(calls.size(), 2);
    QCOMPARE(labelChanges(calls[0]).changed.size(), 1);
    QCOMPARE(labelChanges(calls[1]).changed.size(), 3);

    view.answer = QVariant(3);
    rebuilt(form);   // unchanged, but what the page holds is unknown
    calls = view.take();
    QCOMPARE(calls.size(), 1);
    // With answers coming again, the whole set is sent once; after that, an unchanged rebuild
    // sends nothing.
    QCOMPARE(labelChanges(calls[0]).changed.size(), 3);
    rebuilt(form);
    QCOMPARE(view.take().size(), 0);
    QVERIFY(script.shown().isEmpty());
}

// A renderer that ends: the window says so, loads the page again and gives it its
// labels when it is up; one that ends again before that is not reloaded in a loop.
void TestEMap::rendererEnds()
{
    ProgramFolder folder;
    addSpace(folder.db(), QStringLiteral("A1"), 30.1, 104.1);
    addSpace(folder.db(), QStringLiteral("B1"), 30.2, 104.2);
    dlg::Script script;
    RecordingView view;
    TfrmEMap form(nullptr, false);
    attach(form, view);
    rebuilt(form);
    view.take();

    const QString reloaded = QStringLiteral("地图页面意外停止工作，已重新载入地图。");
    form.WebBrowser1RendererGone();
    // attach reported the load without calling loadPage, so this reload is the first one counted.
    QCOMPARE(view.loads, 1);
    QCOMPARE(script.texts(), QStringList{reloaded});
    // Until the new page is up, placing and the top bar are disabled and the page counts as not
    // ready.
    QVERIFY(!form.pageReady() && !form.cmdPlace->isEnabled() && !form.TopBar->isEnabled());
    rebuilt(form);   // a rebuild meanwhile sends nothing
    QCOMPARE(view.take(), QStringList());
    form.WebBrowser1DocumentComplete(true);
    settle(form);
    QVERIFY(form.cmdPlace->isEnabled() && form.TopBar->isEnabled());
    QStringList calls = view.take();
    QCOMPARE(calls.size(), 1);
    // Once the page is up, both labels are sent in one call.
    QCOMPARE(labelChanges(calls[0]).changed.size(), 2);

    script.clear();
    form.WebBrowser1RendererGone();
    form.WebBrowser1RendererGone();   // again before the page came up
    // The second end, before the page came up, is not followed by a reload: the loads stay at 2
    // and a second message says that the map is unavailable for now.
    QCOMPARE(view.loads, 2);
    QCOMPARE(script.texts().size(), 2);
    QVERIFY(script.texts()[1].startsWith(QStringLiteral("地图页面再次意外停止工作，地图暂不可用。")));
    QVERIFY(!form.cmdPlace->isEnabled());
    form.LoadHtmlToWebBrowser();   // 刷新地图
    // The map's refresh command still loads the page, and once it is up it gets both labels.
    QCOMPARE(view.loads, 3);
    form.WebBrowser1DocumentComplete(true);
    settle(form);
    QCOMPARE(labelChanges(view.take().value(0)).changed.size(), 2);
}

// While another program holds the database locked, neither a rebuild nor placing
// waits for it on the UI thread: the label worker waits and the labels stay as they
// are, and placing says that it could not be saved.
void TestEMap::lockedDatabase()
{
    ProgramFolder folder;
    db::Database &d = folder.db();
    const qint64 a = addSpace(d, QStringLiteral("A1"), 30.1, 104.1);
    const qint64 p = addSpace(d, QStringLiteral("P1"), 0, 0, 0);
    dlg::Script script;
    RecordingView view;
    TfrmEMap form(nullptr, false);
    attach(form, view);
    rebuilt(form);
    QCOMPARE(view.take().size(), 1);
    d.execute(QStringLiteral("update TGGP set GGPCode='A2' where ID=?"), {a});

    auto other = db::Database::open(d.path(), db::Database::configuredKey());
    // The other connection's exclusive transaction holds the lock until the rollback below.
    other->executeScript(QStringLiteral("BEGIN EXCLUSIVE"));
    QElapsedTimer waited;
    waited.start();
    form.TimerRefBZTimer();
    // The tick must come back within 2000 ms even though the rebuild cannot read.
    QVERIFY2(waited.elapsed() < 2000, qPrintable(QString::number(waited.elapsed())));
    QTest::qWait(300);   // the label worker waits for the lock, the window does not
    // Nothing is sent while the lock is held.
    QCOMPARE(view.take(), QStringList());

    form.StartPlacing(int(p), QStringLiteral("P1"), QStringLiteral("路"));
    form.queueAddress(QStringLiteral("http://qomtra-A3000000,10400000"));
    waited.restart();
    form.TimerMsgDealTimer();
    // Placing must also come back within 4000 ms and report one error.
    QVERIFY2(waited.elapsed() < 4000, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(script.shown()[0].kind, dlg::Kind::Error);
    // The whole message in Chinese: the engine's own text would add nothing but English.
    QCOMPARE(script.texts()[0], QStringLiteral("选定的广告位标注失败！\n数据库正被其他程序使用，请稍后再试。"));
    // A failed placement returns the window to Normal mode.
    QCOMPARE(form.mapMode(), int(TfrmEMap::Normal));

    // Once the lock is gone, the next tick draws what changed meanwhile.
    other->executeScript(QStringLiteral("ROLLBACK"));
    form.TimerRefBZTimer();
    settle(form);
    const QStringList calls = view.take();
    QCOMPARE(calls.size(), 1);
    // After the rollback, A's renamed code is the one change sent.
    QCOMPARE(labelChanges(calls[0]).changed.keys(), QStringList{QString::number(a)});
    // Only A1 is placed: P1's placement was not saved.
    QCOMPARE(testsupport::count(d, QStringLiteral("select count(*) from TGGP where HasBZ=1")), 1);
}

// A stored size beyond the screen reads as the largest that fits; the window is never
// made larger than the screen.
void TestEMap::sizeBoundToScreen()
{
    ProgramFolder folder;
    const QString ini = folder.file(QStringLiteral("MapPara.Ini"));
    testsupport::writeFile(ini, "[SYSPARA]\nFormWidth=40000\nFormHeight=40000\n");
    TfrmEMap form(nullptr, false);
    // The area the primary screen leaves for windows is the limit checked.
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    QVERIFY2(form.width() <= screen.width() && form.height() <= screen.height(),
             qPrintable(QStringLiteral("%1x%2").arg(form.width()).arg(form.height())));
    // The stored width reads back as the clamped width of the window.
    QCOMPARE(form.settings().FormWidth, form.width());
    // The map area is 50 pixels narrower than the window; for the default width of 1000 it is 950,
    // as pageText shows.
    QVERIFY(form.pageText().contains(QStringLiteral("#map{position:absolute;width:%1px;").arg(form.width() - 50)));
    form.show();
    // A resize past the screen is clamped too, and the size that is stored stays within the
    // screen.
    form.resize(30000, 30000);
    QVERIFY(form.width() <= screen.width() && form.height() <= screen.height());
    QVERIFY(form.settings().FormWidth <= screen.width() && form.settings().FormHeight <= screen.height());
}

// As a child window, the map fits the main window's work area, bottom buttons and all.
void TestEMap::sizeBoundToWorkArea()
{
    ProgramFolder folder;
    testsupport::writeFile(folder.file(QStringLiteral("MapPara.Ini")), "[SYSPARA]\nFormWidth=20000\nFormHeight=20000\n");
    dlg::Script script;
    QMdiArea area;
    // The work area is much smaller than the stored 20000 by 20000.
    area.resize(700, 450);
    area.show();
    RecordingView view;
    auto *form = new TfrmEMap(nullptr, false);
    QMdiSubWindow *sub = area.addSubWindow(form);
    sub->show();
    attach(*form, view);
    QApplication::processEvents();
    // The viewport is the room a child window has inside the area.
    const QSize room = area.viewport()->size();
    const auto fits = [&] { return sub->width() <= room.width() && sub->height() <= room.height(); };
    QVERIFY2(fits(), qPrintable(QStringLiteral("%1x%2").arg(sub->width()).arg(sub->height())));
    form->TimerRefBZTimer();   // reads the file again
    QApplication::processEvents();
    QVERIFY2(fits(), qPrintable(QStringLiteral("%1x%2").arg(sub->width()).arg(sub->height())));
    // The bottom button stays inside the window, so the content is laid out for the clamped size.
    QVERIFY(form->cmdRefreshLabels->geometry().bottom() < form->height());
}

void TestEMap::sizeNotAppliedToMinimizedOrMaximized_data()
{
    QTest::addColumn<Qt::WindowState>("state");
    QTest::newRow("minimized") << Qt::WindowMinimized;
    QTest::newRow("maximized") << Qt::WindowMaximized;
}

// The stored size is applied when it changes, never to a minimized or maximized window.
void TestEMap::sizeNotAppliedToMinimizedOrMaximized()
{
    QFETCH(Qt::WindowState, state);
    ProgramFolder folder;
    const QString ini = folder.file(QStringLiteral("MapPara.Ini"));
    testsupport::writeFile(ini, "[SYSPARA]\nFormWidth=800\nFormHeight=400\n");
    dlg::Script script;
    QMdiArea area;
    area.resize(1000, 700);
    RecordingView view;
    auto *form = new TfrmEMap(nullptr, false);
    QMdiSubWindow *sub = area.addSubWindow(form);
    area.show();
    sub->show();
    attach(*form, view);
    // While the sub-window is normal, the stored 800 by 400 applies.
    QCOMPARE(sub->size(), QSize(800, 400));
    sub->setWindowState(state);
    QApplication::processEvents();
    // Two ticks read the file while the window is minimized or maximized; both the state and the
    // size must stay as they are.
    const QSize before = sub->size();
    form->TimerRefBZTimer();
    form->TimerRefBZTimer();
    QApplication::processEvents();
    QCOMPARE(sub->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), state);
    QCOMPARE(sub->size(), before);
    sub->showNormal();
    QApplication::processEvents();
    form->TimerRefBZTimer();
    // Back to normal, the tick brings back 800 by 400, and the file still says 400, so the other
    // state's size was not stored.
    QCOMPARE(sub->size(), QSize(800, 400));
    QCOMPARE(ReadMapSettings(ini).FormHeight, 400);
    // A size written into the file meanwhile is applied once.
    testsupport::writeFile(ini, "[SYSPARA]\nFormWidth=800\nFormHeight=420\n");
    form->TimerRefBZTimer();
    QCOMPARE(sub->size(), QSize(800, 420));
}

void TestEMap::demonstrationCustomer()
{
    ProgramFolder folder;
    db::Database &d = folder.db();
    const qint64 shown = addSpace(d, QStringLiteral("SHOWN"), 30, 104);
    const qint64 other = addSpace(d, QStringLiteral("OTHER"), 30, 104);
    addSpace(d, QStringLiteral("BOUND"), 0, 0, 0, 1, shown);   // not in the list, drawn beneath
    addSpace(d, QStringLiteral("BOUNDOTHER"), 0, 0, 0, 1, other);
    // Client 7's demonstration list holds only SHOWN.
    d.execute(QStringLiteral("insert into NeedGLClientGGP (ClientID, GGPID) values(7, ?)"), {shown});

    LabelOptions o = options();
    // Each space is followed by those bound to it: SHOWN, BOUND, then OTHER, BOUNDOTHER.
    QCOMPARE(codes(d, ReadMapLabels(d, {}, o)), (QStringList{"SHOWN", "BOUND", "OTHER", "BOUNDOTHER"}));
    // With demoOnly, only listed spaces and those stacked beneath them are read.
    o.demoOnly = true;
    o.demoIds = ReadDemoGGPIDs(d, 7);
    QCOMPARE(o.demoIds, (QSet<qint64>{shown}));
    QCOMPARE(codes(d, ReadMapLabels(d, {}, o)), (QStringList{"SHOWN", "BOUND"}));
    // An empty list with demoOnly set gives no labels at all.
    o.demoIds = ReadDemoGGPIDs(d, 8);   // a customer without demonstration spaces
    QVERIFY(ReadMapLabels(d, {}, o).isEmpty());

    // The window reads the list of the target customer when GGPGL is 1.
    GGPGL = 1;
    TargetClientID = 7;
    TfrmEMap form;
    QCOMPARE(codes(d, rebuilt(form)), (QStringList{"SHOWN", "BOUND"}));
    GGPGL = 0;
    // With GGPGL back at 0, the next rebuild reads all four spaces again.
    QCOMPARE(rebuilt(form).size(), 4);
}

// ---------------------------------------------------------------- the window

void TestEMap::modeByEvent_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("modeAfter");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("labelId");
    QTest::addColumn<bool>("placed");
    // The zoom expected after the event; 14 is the default start level.
    QTest::addColumn<int>("zoom");

    using M = TfrmEMap::MapMode;
    const QString ok = QStringLiteral("选定的广告位标注成功！");
    // 3990000, 11640000 is 39.9, 116.4, shown with five decimals.
    const QString centre = QStringLiteral("当前中心位置已经保存：39.90000,116.40000");
    // In Normal mode a label event sets the label ID and opens the label menu; clicks and levels
    // change nothing.
    QTest::newRow("normal label") << int(M::Normal) << "http://qomtra-b5/" << int(M::Normal) << "" << "5" << false << 14;
    QTest::newRow("normal click") << int(M::Normal) << "http://qomtra-A3990000,11640000" << int(M::Normal) << "" << ""
                                  << false << 14;
    QTest::newRow("normal level") << int(M::Normal) << "http://qomtra-D9" << int(M::Normal) << "" << "" << false << 14;
    // A centre event while waiting saves the start position and stays in Waiting; a level event
    // sets the zoom to 9 and ends the waiting.
    QTest::newRow("waiting centre") << int(M::Waiting) << "http://qomtra-C3990000,11640000" << int(M::Waiting) << centre
                                    << "" << false << 14;
    QTest::newRow("waiting level") << int(M::Waiting) << "http://qomtra-d9/" << int(M::Normal) << "" << "" << false << 9;
    QTest::newRow("waiting label") << int(M::Waiting) << "http://qomtra-B5" << int(M::Waiting) << "" << "" << false << 14;
    QTest::newRow("waiting click") << int(M::Waiting) << "http://qomtra-A1,1" << int(M::Waiting) << "" << "" << false << 14;
    // A click while placing saves the space at 39.9, 116.4, reports success and returns to Normal.
    QTest::newRow("placing click") << int(M::Placing) << "http://qomtra-a3990000,11640000/" << int(M::Normal) << ok << ""
                                   << true << 14;
    QTest::newRow("placing label") << int(M::Placing) << "http://qomtra-B5" << int(M::Placing) << "" << "" << false << 14;
    QTest::newRow("placing level") << int(M::Placing) << "http://qomtra-D9" << int(M::Placing) << "" << "" << false << 14;
    // A malformed click is dropped and the window keeps waiting for a real one.
    QTest::newRow("placing malformed") << int(M::Placing) << "http://qomtra-A1" << int(M::Placing) << "" << "" << false
                                       << 14;
}

void TestEMap::modeByEvent()
{
    QFETCH(int, mode);
    QFETCH(QString, address);
    ProgramFolder folder;
    const qint64 id = addSpace(folder.db(), QStringLiteral("P1"), 0, 0, 0);
    dlg::Script script;
    TfrmEMap form;
    // cmdSetStartClick puts the window in Waiting, and StartPlacing in Placing for space P1.
    if (mode == TfrmEMap::Waiting)
        form.cmdSetStartClick();
    else if (mode == TfrmEMap::Placing)
        form.StartPlacing(int(id), QStringLiteral("P1"), QStringLiteral("路"));
    QCOMPARE(form.mapMode(), mode);

    form.queueAddress(address);
    form.TimerMsgDealTimer();
    QVERIFY(form.ListMsg().isEmpty());   // handled or dropped, the address is gone
    QTEST(form.mapMode(), "modeAfter");
    QFETCH(QString, message);
    QCOMPARE(script.texts().join(QLatin1Char('|')), message);
    QTEST(form.labelId(), "labelId");
    QFETCH(QString, labelId);
    // The menu shows exactly when a label was clicked.
    QCOMPARE(form.PopupMenu1->isVisible(), !labelId.isEmpty());
    QFETCH(bool, placed);
    const db::Rows row = folder.db().query(QStringLiteral("select HasBZ, WD, JD from TGGP where ID=?"), {id});
    // HasBZ turns to 1 only when a placement is saved, and the position is saved with it.
    QCOMPARE(row.rows[0][0].toInt(), placed ? 1 : 0);
    if (placed) {
        QCOMPARE(row.rows[0][1].toDouble(), 39.9);
        QCOMPARE(row.rows[0][2].toDouble(), 116.4);
    }
    QTEST(form.zoomLevel(), "zoom");
    // A saved centre also goes into the settings file, where it reads back as the start position.
    if (!message.isEmpty() && mode == TfrmEMap::Waiting) {
        const MapSettings s = ReadMapSettings(form.settingsFileName());
        QCOMPARE(s.StartWD, 39.9);
        QCOMPARE(s.StartJD, 116.4);
    }
    // The menu is hidden so it does not stay open after the test.
    form.PopupMenu1->hide();
}

void TestEMap::placingFailureIsReported()
{
    ProgramFolder folder;
    dlg::Script script;
    TfrmEMap form;
    // ID 999 names no space, so the placement fails with an error, the mode returns to Normal and
    // the refresh timer is running.
    form.StartPlacing(999, QStringLiteral("GONE"), QString());   // no such space
    form.queueAddress(QStringLiteral("http://qomtra-A3000000,10400000"));
    form.TimerMsgDealTimer();
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(script.shown()[0].kind, dlg::Kind::Error);
    QVERIFY(script.texts()[0].startsWith(QStringLiteral("选定的广告位标注失败！")));
    QCOMPARE(form.mapMode(), int(TfrmEMap::Normal));
    QVERIFY(form.TimerRefBZ.isActive());

    // A write the database refuses is reported too.
    const qint64 id = addSpace(folder.db(), QStringLiteral("RO"), 0, 0, 0);
    // The trigger aborts every update of TGGP, so the placement's write fails: one error is shown
    // and no space is marked placed.
    folder.db().execute(QStringLiteral("create trigger NoPlace before update on TGGP begin "
                                       "select raise(abort, 'locked'); end"));
    script.clear();
    form.StartPlacing(int(id), QStringLiteral("RO"), QString());
    form.queueAddress(QStringLiteral("http://qomtra-A3000000,10400000"));
    form.TimerMsgDealTimer();
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(script.shown()[0].kind, dlg::Kind::Error);
    QCOMPARE(testsupport::count(folder.db(), QStringLiteral("select count(*) from TGGP where HasBZ=1")), 0);
}

void TestEMap::settingsWrittenOnlyOnChange()
{
    ProgramFolder folder;
    dlg::Script script;
    const QString ini = folder.file(QStringLiteral("MapPara.Ini"));
    {
        TfrmEMap form;
        rebuilt(form);
        QVERIFY(!QFile::exists(ini));   // nothing changed: no file
        form.cmdSetStartClick();
        // A level the same as the current one leaves nothing to save, so no file is written.
        form.queueAddress(QStringLiteral("http://qomtra-D14"));   // the level it has
        form.TimerMsgDealTimer();
        QVERIFY(!QFile::exists(ini));
        form.cmdSetStartClick();
        form.queueAddress(QStringLiteral("http://qomtra-D16"));
        form.TimerMsgDealTimer();
        QVERIFY(QFile::exists(ini));
        // Level 16 is different, so the file is written and holds it.
        QCOMPARE(ReadMapSettings(ini).StartZoom, 16);
        // The span of level 16, 0.00031, is now the current span.
        QCOMPARE(form.currentSpan(), 0.00031);
    }
    // A small window is stored at its minimum size, and the next rebuild applies it.
    testsupport::writeFile(ini, "[SYSPARA]\nStartZoom=16\nFormWidth=800\nFormHeight=500\n");
    TfrmEMap form;
    // The size comes from the file when the window is made.
    QCOMPARE(form.size(), QSize(800, 500));
    form.resize(700, 400);   // before the first showing: the frame's size, not the user's
    form.show();
    // The resize before showing is undone by the stored size, and the file keeps its 500.
    QCOMPARE(form.size(), QSize(800, 500));
    QCOMPARE(ReadMapSettings(ini).FormHeight, 500);
    // 600 by 200 is stored as the minimum of 800 by 300.
    form.resize(600, 200);
    QCOMPARE(ReadMapSettings(ini).FormWidth, 800);
    QCOMPARE(ReadMapSettings(ini).FormHeight, 300);
    // 800 by 300 gives a map area of 750 by 162: 50 less in width and 138 less in height, as 1000
    // by 660 gives 950 by 522 in pageText.
    QVERIFY(form.pageText().contains(QStringLiteral("#map{position:absolute;width:750px; height:162px;")));
    rebuilt(form);
    // The next rebuild applies the stored 800 by 300 to the window.
    QCOMPARE(form.size(), QSize(800, 300));
    QVERIFY(script.shown().isEmpty());
}

void TestEMap::locatingTakesTheQueue()
{
    ProgramFolder folder;
    const qint64 id = addSpace(folder.db(), QStringLiteral("L1"), 30.1, 104.2, 0);
    TfrmEMap form;
    // A text that is not a number, a real ID and an ID with no space.
    MapGGPQueue << QStringLiteral("abc") << QString::number(id) << QStringLiteral("999");
    form.TimerLocateTimer();
    // One tick takes exactly one entry off the queue: three become two.
    QCOMPARE(MapGGPQueue.size(), 2);
    form.TimerLocateTimer();
    form.TimerLocateTimer();
    // The other two are taken as well, one per tick, whether a space exists or not.
    QVERIFY(MapGGPQueue.isEmpty());
    QVERIFY(form.TimerLocate.isActive());
    QCOMPARE(form.TimerLocate.interval(), 100);
    QCOMPARE(form.TimerMsgDeal.interval(), 50);
    QCOMPARE(form.TimerGetZoom.interval(), 3000);
    QCOMPARE(form.TimerRefBZ.interval(), 15000);
    // The refresh timer's interval is 15000 before the first tick and 3000 after it.
    QVERIFY(!form.TimerRefBZ.isActive());   // until a page has loaded
    form.TimerRefBZTimer();
    settle(form);
    QCOMPARE(form.TimerRefBZ.interval(), 3000);
}

void TestEMap::labelMenu()
{
    ProgramFolder folder;
    db::Database &d = folder.db();
    const qint64 id = addSpace(d, QStringLiteral("M1"), 30, 104);
    const qint64 free = addSpace(d, QStringLiteral("M2"), 30, 104);
    // Both lines belong to M1; the second is added later but has the earlier dates.
    const qint64 first = testsupport::addBooking(d, QStringLiteral("C1"), 40000, 40010, id);
    const qint64 second = testsupport::addBooking(d, QStringLiteral("C2"), 30000, 30010, id);
    QVERIFY(first != second);
    int viewed = 0, scheduled = 0;
    // The hooks record what the menu commands open, instead of opening windows.
    openers::EditContract = [&](int contract) { viewed = contract; return true; };
    openers::ViewContract = nullptr;   // the command edits the contract
    openers::ShowGGPSchedule = [&](int ggp) { scheduled = ggp; };
    dlg::Script script;
    TfrmEMap form;
    form.N2Click();   // no label yet: nothing
    QCOMPARE(viewed, 0);
    // A label event for M1 makes it the label the menu acts on.
    form.queueAddress(QStringLiteral("http://qomtra-B%1").arg(id));
    form.TimerMsgDealTimer();
    form.PopupMenu1->hide();
    form.N2Click();
    QCOMPARE(viewed, int(second));   // the most recently added line's contract
    form.N3Click();
    QCOMPARE(scheduled, int(id));
    form.queueAddress(QStringLiteral("http://qomtra-B%1").arg(free));
    form.TimerMsgDealTimer();
    form.PopupMenu1->hide();
    form.N2Click();
    // A space with no lines gets this message instead of a contract.
    QCOMPARE(script.texts(), QStringList{QStringLiteral("该广告牌还没有合同信息！")});
    // With both hooks cleared, the menu disables both commands when it is about to show.
    openers::EditContract = nullptr;
    openers::ShowGGPSchedule = nullptr;
    emit form.PopupMenu1->aboutToShow();
    QVERIFY(!form.PopupMenu1->findChild<QAction *>(QStringLiteral("N2"))->isEnabled());
    QVERIFY(!form.PopupMenu1->findChild<QAction *>(QStringLiteral("N3"))->isEnabled());
}

void TestEMap::missingDatabase()
{
    ProgramFolder folder(false);
    // The database file is removed before the data module opens it.
    QVERIFY(QFile::remove(folder.file(QStringLiteral("DB/ZYDB.dat"))));
    dlg::Script script;
    folder.dm = std::make_unique<TDM>();
    folder.dm->DataModuleCreate();
    // The data module starts without a connection.
    QVERIFY(!DM->connected());
    // Messages from the data module's start are cleared, so only the window's ones are counted.
    script.clear();
    TfrmEMap form;   // no throw
    // A rebuild gives no labels instead of failing.
    QVERIFY(rebuilt(form).isEmpty());
    form.StartPlacing(1, QStringLiteral("X"), QString());
    form.queueAddress(QStringLiteral("http://qomtra-A1,1"));
    form.TimerMsgDealTimer();
    // Placing reports one error.
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(script.shown()[0].kind, dlg::Kind::Error);
    MapGGPQueue << QStringLiteral("1");
    form.TimerLocateTimer();
    // The locate queue is still emptied.
    QVERIFY(MapGGPQueue.isEmpty());
    // The status list still shows 全部 with no database behind it.
    QCOMPARE(form.cmbStu->currentText(), QStringLiteral("全部"));
}

void TestEMap::pageText()
{
    MapSettings s;
    // The URL holds a quote and a closing script tag.
    s.TileUrl = QStringLiteral("http://t/\"</script>{z}");
    const QString page = InitMapHtml(s);
    // The default 1000 by 660 gives a map area of 950 by 522.
    QVERIFY(page.contains(QStringLiteral("#map{position:absolute;width:950px; height:522px;")));
    // The start position goes to the page in map units, X first, with the start zoom.
    QVERIFY(page.contains(QStringLiteral("\"x\":10406576,\"y\":3065788,\"zoom\":14")));
    QVERIFY(page.contains(QStringLiteral("\"tileUrl\":\"http://t/\\\"\\u003c/script>{z}\"")));
    QCOMPARE(page.count(QStringLiteral("</script>")), 4);   // three loaded scripts and the inline one
    QVERIFY(page.contains(QStringLiteral(".Label01{cursor:default;font:normal small-caps 400 12px/12px 宋体;")));
}

// The program's map is made without its view: its commands and the spaces queued for
// it wait until the map starts, and then run.
void TestEMap::mapWaitsForItsStart()
{
    ProgramFolder folder;
    db::Database &d = folder.db();
    const qint64 id = addSpace(d, QStringLiteral("W1"), 30.6, 104.0);
    TfrmEMap form(nullptr, false);
    // The window is made with no map widget, its map commands disabled and its locate and event
    // timers stopped.
    QVERIFY(!form.mapStarted());
    QVERIFY(!form.mapWidget());
    QVERIFY(!form.TopBar->isEnabled() && !form.cmdRefreshMap->isEnabled() && !form.cmdSavePicture->isEnabled());
    QVERIFY(!form.TimerLocate.isActive() && !form.TimerMsgDeal.isActive());
    QCOMPARE(form.cmbAddress->count(), 0);   // the filter lists are not read yet

    form.EditGGPCode->setText(QStringLiteral("W"));
    // The clear waits for the map, and a second click does not add another wait: the filter keeps
    // its text for now.
    form.cmdClearClick();
    form.cmdClearClick();   // waits once
    QCOMPARE(form.EditGGPCode->text(), QStringLiteral("W"));
    MapGGPQueue << QString::number(id);
    form.TimerLocateTimer();
    // Locating also waits: the queue keeps its entry.
    QCOMPARE(MapGGPQueue.size(), 1);

    form.StartMap();
    QVERIFY(form.mapStarted());
    QVERIFY(form.mapWidget());
    // The map widget is placed in the window itself.
    QCOMPARE(form.mapWidget()->parentWidget(), &form);
    QVERIFY(form.cmdRefreshMap->isEnabled() && form.cmdSavePicture->isEnabled());
    QVERIFY(!form.TopBar->isEnabled());   // until the page has loaded
    QCOMPARE(form.EditGGPCode->text(), QString());   // the command that waited ran
    // Once the map starts the filter lists are read; the single space gives one entry.
    QCOMPARE(form.cmbAddress->count(), 1);
    QVERIFY(form.TimerLocate.isActive());
    form.TimerLocateTimer();
    QVERIFY(MapGGPQueue.isEmpty());
    // A second StartMap makes no second view: there is still only one WebBrowser1.
    form.StartMap();   // once
    QCOMPARE(form.findChildren<QWidget *>(QStringLiteral("WebBrowser1")).size(), 1);
}

// Without the map library the map says so, in Chinese, and stays empty; nothing else
// fails.
void TestEMap::missingMapLibrary()
{
    ProgramFolder folder;
    // This path names no file in the test folder, so the map library cannot load.
    emap::SetMapLibraryPath(folder.file(QStringLiteral("libqv_mapview.so")));
    dlg::Script script;
    TfrmEMap form(nullptr, false);
    form.show();
    form.EditGGPCode->setText(QStringLiteral("W"));
    form.cmdClearClick();
    MapGGPQueue << QStringLiteral("1");
    form.StartMap();
    // The real path is set back right after the start, so the failure stays in this test.
    emap::SetMapLibraryPath(QStringLiteral(MAP_LIBRARY_PATH));
    QCOMPARE(script.texts().size(), 1);
    // The message starts with a fixed Chinese line, then gives details that name the library file.
    QVERIFY2(script.texts()[0].startsWith(QStringLiteral("电子地图组件无法加载，地图不可用。\n")), qPrintable(script.texts()[0]));
    QVERIFY(script.texts()[0].contains(QStringLiteral("libqv_mapview.so")));
    QVERIFY(!form.mapWidget());
    // The placeholder shows the message's first line alone.
    QCOMPARE(form.MapPlaceholder->text(), QStringLiteral("电子地图组件无法加载，地图不可用。"));
    // All five commands that need the map are disabled.
    for (QPushButton *b : {form.cmdSetStart, form.cmdRefreshMap, form.cmdSavePicture, form.cmdPlace, form.cmdRefreshLabels})
        QVERIFY(!b->isEnabled());
    // What runs on it does nothing.
    form.cmdRefreshMapClick();
    form.TimerLocateTimer();
    form.TimerGetZoomTimer();
    QCOMPARE(rebuilt(form).size(), 0);
    // The queue keeps its entry, since no map takes it.
    QCOMPARE(MapGGPQueue.size(), 1);
    QCOMPARE(form.EditGGPCode->text(), QStringLiteral("W"));   // what waited for the map went with it
}

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);   // the window holds a web view
    // The tests make windows, so a QApplication is needed rather than a core one.
    QApplication app(argc, argv);
    TestEMap test;
    // qExec runs every private slot, each between init and cleanup.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_emap.moc"
