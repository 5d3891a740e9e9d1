// Times the e-map's label rebuild at 10,000 placed spaces on both sides: on the UI
// thread, a rebuild after the data changed (the query with the latest contracts, the
// labels and the page's change set) and an unchanged one, beside the bare query of the
// same rows as the floor; in the loaded page, a full build of every label and a build
// of one changed label, from the call until the page has drawn them; at the city
// levels, where every label is on screen, a pan, a level change and one label
// changed; and the renderer's CPU while the 3-second refresh finds nothing changed.
// At 50,000 placed spaces (a process of its own): the window thread's longest gap while
// a change reaches the page, and the page's pan and level-change frames.
#include "testsupport.h"

#include "DateTime.h"
#include "EMapData.h"
#include "uEMap.h"
#include "uGGPStatus.h"
#include "uPub.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QStyleHints>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kPlaced = 10000;
constexpr int kBound = 500;
constexpr int kContracts = 40000;
constexpr double kTargetMs = 60;
constexpr double kUnchangedTargetMs = 5;
constexpr double kPageFullTargetMs = 1000;
constexpr double kIdleTargetPercent = 2;
constexpr double kCityFrameTargetMs = 50;
constexpr int kIdleMs = 9000;

void makeCompany(db::Database &d, int placed, int bound, int contracts)
{
    QRandomGenerator rnd(16);
    const double today = dt::fromDate(Clock::today());
    db::Transaction tx(d);
    db::Statement ggp(d, "insert into TGGP (GGPCode,AreaClass,Address,WD,JD,HasBZ,UseStu,PosBandID) "
                         "values(?,?,?,?,?,?,1,?)");
    for (int i = 1; i <= placed; ++i)
        ggp.execute({QStringLiteral("GG%1").arg(i, 6, 10, QChar('0')), QStringLiteral("区域%1").arg(rnd.bounded(30)),
                     QStringLiteral("第%1大街%2号").arg(rnd.bounded(500)).arg(i), 30.4 + rnd.bounded(0.5),
                     103.8 + rnd.bounded(0.6), 1, 0});
    for (int i = 1; i <= bound; ++i)
        ggp.execute({QStringLiteral("BD%1").arg(i, 6, 10, QChar('0')), QStringLiteral("区域%1").arg(rnd.bounded(30)),
                     QStringLiteral("绑定%1号").arg(i), 0.0, 0.0, 0, 1 + rnd.bounded(placed)});
    db::Statement con(d, "insert into TContract (BillID,PubStart,PubEnd) values(?,?,?)");
    db::Statement line(d, "insert into TContractDetail (MainID,GGPID) values(?,?)");
    for (int c = 1; c <= contracts; ++c) {
        const double start = today - 900 + rnd.bounded(1000) + 0.4;
        con.execute({QStringLiteral("C%1").arg(c), start, start + 30 + rnd.bounded(300)});
        line.execute({d.lastInsertId(), 1 + rnd.bounded(placed + bound)});
    }
    tx.commit();
}

double ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double best(const QVector<double> &v)
{
    return *std::min_element(v.begin(), v.end());
}

bool g_missed = false;

// One row: the best run beside the floor, the median and the worst in the text (the
// machine's other work only adds; they show how much), and the best against the target
// (none: shown for what it tells).
void row(const QString &what, const QVector<double> &v, double floor, double target = 0)
{
    const double b = best(v), worst = *std::max_element(v.begin(), v.end());
    std::printf("| %s (median %.1f, worst %.1f) | %.1f | %.1f | %.2fx | ", qPrintable(what), median(v), worst, b, floor,
                b / floor);
    if (target > 0) {
        std::printf("< %.0f ms | %s |\n", target, b < target ? "ok" : "MISS");
        g_missed = g_missed || b >= target;
    } else {
        std::printf("— | |\n");
    }
}

// The CPU time, in seconds, of a process (the page's renderer); 0 when it cannot be read.
double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The fields after the name, which is in parentheses and may hold blanks.
    const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 13)
        return 0;
    return double(f[11].toLongLong() + f[12].toLongLong()) / sysconf(_SC_CLK_TCK);
}


// A program folder with a company of the sizes (made once and kept in the bench cache
// under cacheName), the data module open on it, and the map window shown with its page
// up (ready false when it never came up), its timers stopped. No tile server: the bench
// measures our side only.
struct MapBench {
    MapBench(const QString &cacheName, int placed, int bound, int contracts)
    {
        const QString cacheDir = QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-cache");
        QDir().mkpath(cacheDir);
        const QString cache = cacheDir + QLatin1Char('/') + cacheName;
        if (QFile::exists(cache)) {
            QFile::remove(dbFile);
            QFile::copy(cache, dbFile);
        } else {
            auto made = db::Database::open(dbFile, db::Database::configuredKey());
            makeCompany(*made, placed, bound, contracts);
            made.reset();
            QFile::copy(dbFile, cache);
        }
        dm = std::make_unique<TDM>();
        dm->DataModuleCreate();
        testsupport::writeFile(folder.file(QStringLiteral("MapPara.Ini")), "[SYSPARA]\nTileUrl=\n");
        form = std::make_unique<TfrmEMap>();
        form->TimerRefBZ.stop();
        form->TimerGetZoom.stop();
        form->show();
        QElapsedTimer wait;
        wait.start();
        while (!form->pageReady() && wait.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ready = form->pageReady();
        if (!ready)
            std::fprintf(stderr, "the map page did not load\n");
        form->TimerRefBZ.stop();
        form->TimerGetZoom.stop();
    }

    testsupport::ProgramFolder folder{false};
    const QString dbFile = folder.file(QStringLiteral("DB/ZYDB.dat"));
    dlg::Script quiet;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TfrmEMap> form;   // ends before the data module
    bool ready = false;
};

// ---------------------------------------------------------------- 50,000 spaces

constexpr int kLargePlaced = 50000;
constexpr double kWindowGapTargetMs = 16;
const char kLargeArgument[] = "--large";

// The window thread's longest stretch without a turn of its event loop, while it runs:
// the longest gap between two turns (a zero timer fires once per turn).
class LoopGapProbe {
public:
    LoopGapProbe()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double now = ms(m_clock);
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return std::max(m_longest, ms(m_clock) - m_last);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0, m_longest = 0;
};

// Until the label worker has answered every request.
void waitForLabels(TfrmEMap &form)
{
    while (form.labelsPending())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs script in the page and waits for its value, the event loop turning meanwhile.

// ---- what the user waits for at the city levels: from the input (a pan with the map's
// move buttons, a mouse drag, a wheel notch, the zoom buttons, one label changed by the
// window) to the first frame after the labels were drawn again, and the longest gap
// between frames meanwhile (the stall the user sees), both timed in the page.

struct UserWaits {
    int level = 0;
    QVector<double> panWait, panFrame, dragFrame, wheelWait, wheelFrame, buttonWait, buttonFrame, oneWait;
};

// In the page: records the inputs (their own times), the label redraws and the frames
// of a sample; finish() gives [the input until the frame after the last redraw, the
// longest frame gap from the input until then], or [] when nothing was redrawn.
const char kFrameProbe[] = R"(
(function () {
    if (window.frameProbe)
        return 0;
    var p = window.frameProbe = { frames: [], redraws: [], inputs: [], on: false };
    ['mousedown', 'wheel'].forEach(function (type) {
        document.addEventListener(type, function (e) { if (p.on) p.inputs.push(e.timeStamp); }, true);
    });
    var redraw = _labels.redraw;
    _labels.redraw = function () {
        var r = redraw.apply(this, arguments);
        if (p.on)
            p.redraws.push(performance.now());
        return r;
    };
    var update = UpdateLabels;
    UpdateLabels = function (a, b, c) {
        if (p.on)
            p.inputs.push(performance.now());
        return update(a, b, c);
    };
    p.start = function () {
        p.frames = [];
        p.redraws = [];
        p.inputs = [];
        p.on = true;
        requestAnimationFrame(function loop() {
            p.frames.push(performance.now());
            if (p.on)
                requestAnimationFrame(loop);
        });
        return 0;
    };
    p.finish = function () {
        p.on = false;
        if (!p.inputs.length || !p.redraws.length)
            return [];
        var t0 = p.inputs[0], last = p.redraws[p.redraws.length - 1], prev = t0, longest = 0;
        if (last < t0)
            return [];
        for (var i = 0; i < p.frames.length; ++i) {
            var f = p.frames[i];
            if (f < t0)
                continue;
            longest = Math.max(longest, f - prev);
            prev = f;
            if (f > last)
                return [f - t0, longest];
        }
        return [];
    };
    return 0;
})()
)";

QVariant pageValue(TfrmEMap &form, const QString &script)
{
    QVariant value;
    bool done = false;
    form.WebBrowser1->runScript(script, [&](const QVariant &v) {
        value = v;
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return value;
}

// One frame of the page after action (script): from the call until the frame that
// follows it has been painted (a task queued from the frame's callback runs after it).
double pageFrameMs(TfrmEMap &form, const QString &action)
{
    pageValue(form, QStringLiteral("(function(){window._frameMs=-1;var t=performance.now();%1;"
                                   "requestAnimationFrame(function(){setTimeout(function(){"
                                   "window._frameMs=performance.now()-t;},0);});return 0;})()")
                        .arg(action));
    for (;;) {
        const double v = pageValue(form, QStringLiteral("window._frameMs")).toDouble();
        if (v >= 0)
            return v;
    }
}

// The map window at 50,000 placed spaces, in a process of its own: the window thread's
// longest gap while a change of another program and one of the program's own reach the
// page, beside the bare scan of the same rows; and the page's pan and level-change
// frames at the city levels.
int largeCompany()
{
    MapBench bench(QStringLiteral("emap50k.dat"), kLargePlaced, kLargePlaced / 20, kLargePlaced * 4);
    if (!bench.ready)
        return 1;
    TfrmEMap &form = *bench.form;
    db::Database &d = bench.dm->ADOLocal();
    const QString &dbFile = bench.dbFile;

    // Until the page shows the caption of space 1 with (or without) the mark.
    auto drawnWith = [&form](bool mark, const QElapsedTimer &since) {
        const QString want = mark ? QStringLiteral("true") : QStringLiteral("false");
        while (pageValue(form, QStringLiteral("String((LabelShown('1')||[0,0,''])[2].indexOf('z>')>0)")).toString()
               != want) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (since.elapsed() > 60000)
                return false;
        }
        return true;
    };
    // The first labels, as the refresh brings them.
    form.ReadyGGPBZ();
    waitForLabels(form);
    const int labels = int(form.labels().size());
    QElapsedTimer first;
    first.start();
    while (pageValue(form, QStringLiteral("LabelCount()")).toInt() != labels) {
        if (first.elapsed() > 60000)
            return 1;
    }

    // A change reaching the page by the refresh's tick, the probe watching the loop.
    LoopGapProbe probe;
    auto changeAndDraw = [&](db::Database &writer, bool mark, QVector<double> &gap, QVector<double> &drawn) {
        writer.execute(mark ? QStringLiteral("update TGGP set GGPCode=GGPCode||'z' where ID=1")
                            : QStringLiteral("update TGGP set GGPCode=substr(GGPCode,1,length(GGPCode)-1) where ID=1"));
        probe.start();
        QElapsedTimer t;
        t.start();
        QTimer::singleShot(0, &form, [&form] { form.TimerRefBZTimer(); });
        const bool ok = drawnWith(mark, t);
        drawn << ms(t);
        gap << probe.stop();
        form.TimerRefBZ.stop();
        form.TimerGetZoom.stop();
        return ok;
    };
    QVector<double> elsewhereGap, elsewhereDrawn, ownGap, ownDrawn, floor, idleGap;
    // The floor of the gaps: the same refresh and the same questions to the page for a
    // second, nothing changed.
    for (int run = 0; run < 5; ++run) {
        probe.start();
        QElapsedTimer t;
        t.start();
        QTimer::singleShot(0, &form, [&form] { form.TimerRefBZTimer(); });
        while (t.elapsed() < 1000)
            pageValue(form, QStringLiteral("String((LabelShown('1')||[0,0,''])[2].indexOf('z>')>0)"));
        idleGap << probe.stop();
        form.TimerRefBZ.stop();
        form.TimerGetZoom.stop();
    }
    {
        auto other = db::Database::open(dbFile, db::Database::configuredKey());
        for (int run = 0; run < 8; ++run) {
            if (!changeAndDraw(*other, run % 2 == 0, elsewhereGap, elsewhereDrawn))
                return 1;
        }
    }
    for (int run = 0; run < 8; ++run) {
        if (!changeAndDraw(d, run % 2 == 0, ownGap, ownDrawn))
            return 1;
    }
    const QString floorSql = QStringLiteral(
        "Select ID, GGPCode, AreaClass, Address, WD, JD, PosBandID from TGGP where HasBZ=1 and UseStu=1");
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        if (d.query(floorSql).size() != kLargePlaced)
            return 1;
        floor << ms(t);
    }

    // The page's frames at the city levels: a pan by a fifth of the view, and a level
    // change, each until the frame that follows is painted.
    struct Frames {
        int level;
        QVector<double> pan, zoom;
    };
    QVector<Frames> frames;
    for (const int level : {10, 11, 12}) {
        Frames f{level, {}, {}};
        pageValue(form, QStringLiteral("_m.setView([30.65,104.1],%1,{animate:false});0").arg(level));
        for (int run = 0; run < 11; ++run) {
            const int dx = (run % 2 ? 1 : -1) * 190;
            f.pan << pageFrameMs(form, QStringLiteral("_m.panBy([%1,0],{animate:false})").arg(dx));
            f.zoom << pageFrameMs(form, QStringLiteral("_m.setZoom(%1,{animate:false})").arg(level + 1 - run % 2));
        }
        f.pan.removeFirst();
        f.zoom.removeFirst();
        frames << f;
    }

    for (auto *v : {&elsewhereGap, &elsewhereDrawn, &ownGap, &ownDrawn})
        v->removeFirst();
    const double bare = best(floor), idle = best(idleGap);
    row(QStringLiteral("e-map at %1: the window thread's longest gap while the refresh finds nothing changed")
            .arg(kLargePlaced),
        idleGap, idle);
    row(QStringLiteral("e-map at %1 placed spaces (%2 labels): another program's commit, the window thread's "
                       "longest gap until the change is on the page (floor: the same with nothing changed)")
            .arg(kLargePlaced)
            .arg(labels),
        elsewhereGap, idle, kWindowGapTargetMs);
    row(QStringLiteral("e-map at %1: another program's commit, until the change is on the page").arg(kLargePlaced),
        elsewhereDrawn, bare);
    row(QStringLiteral("e-map at %1: the program's own change, the window thread's longest gap until it is on "
                       "the page")
            .arg(kLargePlaced),
        ownGap, idle, kWindowGapTargetMs);
    row(QStringLiteral("e-map at %1: the program's own change, until it is on the page").arg(kLargePlaced), ownDrawn,
        bare);
    for (const Frames &f : frames) {
        row(QStringLiteral("e-map page at %1, level %2: a pan frame, from the call until painted")
                .arg(kLargePlaced)
                .arg(f.level),
            f.pan, bare, kCityFrameTargetMs);
        row(QStringLiteral("e-map page at %1, level %2: a level change (to %3 and back), from the call until painted")
                .arg(kLargePlaced)
                .arg(f.level)
                .arg(f.level + 1),
            f.zoom, bare, kCityFrameTargetMs);
    }
    return g_missed ? 2 : 0;
}

// The rows at 50,000 spaces, from a process of its own (the same program, --large),
// appended to the table; true when one missed its target or the run failed.
bool largeCompanyRows()
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kLargeArgument)});
    if (!child.waitForFinished(15 * 60 * 1000)) {
        child.kill();
        child.waitForFinished();
        std::fprintf(stderr, "the run at %d spaces did not finish\n", kLargePlaced);
        return true;
    }
    const QByteArray out = child.readAllStandardOutput();
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0;
}

void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The centre of a page element in the view.
QPoint elementCentre(TfrmEMap &form, const QString &selector)
{
    const QVariantList r = pageValue(form, QStringLiteral("(function(){var r=document.querySelector(%1)"
                                                          ".getBoundingClientRect();return [r.left+r.width/2,r.top+r.height/2];})()")
                                               .arg(emap::JsonString(selector)))
                               .toList();
    return r.size() == 2 ? QPoint(qRound(r[0].toDouble()), qRound(r[1].toDouble())) : QPoint();
}

// One sample: the input given, the page left to settle; false when nothing was drawn.
bool sample(TfrmEMap &form, const std::function<void()> &input, int settleMs, QVector<double> *wait, QVector<double> *frame)
{
    pageValue(form, QStringLiteral("frameProbe.start()"));
    pump(60);
    input();
    pump(settleMs);
    const QVariantList r = pageValue(form, QStringLiteral("frameProbe.finish()")).toList();
    if (r.size() != 2)
        return false;
    if (wait)
        *wait << r[0].toDouble();
    if (frame)
        *frame << r[1].toDouble();
    return true;
}

QVector<UserWaits> timeUserWaits(TfrmEMap &form, db::Database &d)
{
    pageValue(form, QString::fromUtf8(kFrameProbe));
    QWidget *surface = form.mapWidget()->focusProxy();
    const QPoint centre(surface->width() / 2, surface->height() / 2);
    const int dblClick = QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50;
    QVector<UserWaits> all;
    for (const int level : {14, 13, 12, 11, 10}) {
        UserWaits w;
        w.level = level;
        pageValue(form, QStringLiteral("_m.setView([30.65,104.1],%1,{animate:false});0").arg(level));
        pump(500);
        const QPoint right = elementCentre(form, QStringLiteral(".MoveBtn[title='向右移动']"));
        const QPoint left = elementCentre(form, QStringLiteral(".MoveBtn[title='向左移动']"));
        const QPoint zoomIn = elementCentre(form, QStringLiteral(".leaflet-control-zoom-in"));
        const QPoint zoomOut = elementCentre(form, QStringLiteral(".leaflet-control-zoom-out"));
        for (int i = 0; i < 10; ++i) {
            sample(form, [&] { QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, i % 2 ? left : right, dblClick); },
                   700, &w.panWait, &w.panFrame);
        }
        for (int i = 0; i < 6; ++i) {
            const int dx = i % 2 ? -24 : 24;
            sample(form,
                   [&] {
                       QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, centre, dblClick);
                       for (int step = 1; step <= 10; ++step) {
                           QTest::mouseMove(surface, centre + QPoint(dx * step, step), 16);
                           pump(16);
                       }
                       QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, centre + QPoint(dx * 10, 10), 16);
                   },
                   1200, nullptr, &w.dragFrame);
        }
        for (int i = 0; i < 10; ++i) {
            sample(form,
                   [&] {
                       QWheelEvent wheel(centre, surface->mapToGlobal(centre), QPoint(), QPoint(0, i % 2 ? -120 : 120),
                                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                       QCoreApplication::sendEvent(surface, &wheel);
                   },
                   800, &w.wheelWait, &w.wheelFrame);
        }
        for (int i = 0; i < 10; ++i) {
            sample(form, [&] { QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, i % 2 ? zoomOut : zoomIn, dblClick); },
                   800, &w.buttonWait, &w.buttonFrame);
        }
        pageValue(form, QStringLiteral("_m.setView([30.65,104.1],%1,{animate:false});0").arg(level));
        pump(300);
        for (int i = 0; i < 8; ++i) {
            const int id = 200 + i;
            d.execute(QStringLiteral("update TGGP set GGPCode=GGPCode||'x' where ID=?"), {id});
            sample(form, [&] { form.ReadyGGPBZ(); }, 400, &w.oneWait, nullptr);
            d.execute(QStringLiteral("update TGGP set GGPCode=substr(GGPCode,1,length(GGPCode)-1) where ID=?"), {id});
            form.ReadyGGPBZ();
            pump(200);
        }
        all << w;
    }
    return all;
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

// A row judged by its median (the machine's other work adds to single samples).
void medianRow(const QString &what, const QVector<double> &v, double target)
{
    if (v.isEmpty()) {
        std::printf("| %s | no sample | — | — | ≤ %.0f ms median | MISS |\n", qPrintable(what), target);
        g_missed = true;
        return;
    }
    const double m = median(v);
    std::printf("| %s (%lld samples, best %.1f, worst %.1f) | %.1f | — | — | ≤ %.0f ms median | %s |\n", qPrintable(what),
                static_cast<long long>(v.size()), best(v), *std::max_element(v.begin(), v.end()), m, target,
                m <= target ? "ok" : "MISS");
    g_missed = g_missed || m > target;
}

void infoRow(const QString &what, const QVector<double> &v)
{
    if (v.isEmpty())
        return;
    std::printf("| %s (%lld samples, best %.1f, worst %.1f) | %.1f | — | — | — | |\n", qPrintable(what),
                static_cast<long long>(v.size()), best(v), *std::max_element(v.begin(), v.end()), median(v));
}

void printUserWaits(const QVector<UserWaits> &all, const QString &loadBefore, const QString &loadAfter)
{
    std::printf("| e-map page, what the user waits for at %d spaces, machine load %s before, %s after (medians; "
                "a frame: the longest gap between frames from the input until drawn) | | | | | |\n",
                kPlaced, qPrintable(loadBefore), qPrintable(loadAfter));
    for (const UserWaits &w : all) {
        const QString at = QStringLiteral("e-map page at level %1: ").arg(w.level);
        medianRow(at + QStringLiteral("a pan (move button), longest frame"), w.panFrame, kCityFrameTargetMs);
        infoRow(at + QStringLiteral("a pan (move button, animated), from the click until drawn"), w.panWait);
        medianRow(at + QStringLiteral("a mouse drag, longest frame"), w.dragFrame, kCityFrameTargetMs);
        medianRow(at + QStringLiteral("a wheel zoom, longest frame"), w.wheelFrame, kCityFrameTargetMs);
        infoRow(at + QStringLiteral("a wheel zoom (animated), from the wheel until drawn"), w.wheelWait);
        medianRow(at + QStringLiteral("a zoom button, longest frame"), w.buttonFrame, kCityFrameTargetMs);
        infoRow(at + QStringLiteral("a zoom button (animated), from the click until drawn"), w.buttonWait);
        medianRow(at + QStringLiteral("one label changed by the window, from the page's call until drawn"), w.oneWait,
                  kCityFrameTargetMs);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    Clock::setFixed(QDateTime(QDate(2024, 6, 15), QTime(9, 0)));
    if (QCoreApplication::arguments().contains(QString::fromLatin1(kLargeArgument)))
        return largeCompany();

    MapBench bench(QStringLiteral("emap.dat"), kPlaced, kBound, kContracts);
    if (!bench.ready)
        return 1;
    TfrmEMap &form = *bench.form;
    db::Database &d = bench.dm->ADOLocal();
    const QString &dbFile = bench.dbFile;

    const bool onlyFrames = QCoreApplication::arguments().contains(QStringLiteral("--frames"));
    QVector<UserWaits> userWaits;
    QString loadBefore, loadAfter;
    auto timeWaits = [&] {
        loadBefore = loadAverage();
        userWaits = timeUserWaits(form, d);
        loadAfter = loadAverage();
    };
    if (onlyFrames) {
        form.ReadyGGPBZ();
        pump(2000);
        timeWaits();
        std::printf("| what | ms | floor ms | ratio | target | |\n");
        std::printf("|---|---|---|---|---|---|\n");
        printUserWaits(userWaits, loadBefore, loadAfter);
        return g_missed ? 2 : 0;
    }

    // Waits until the label worker has answered and the page has run every call made
    // before (calls run in order).
    auto settle = [&form] {
        while (form.labelsPending())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        bool done = false;
        form.WebBrowser1->runScript(QStringLiteral("LabelCount()"), [&done](const QVariant &) { done = true; });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    auto evaluate = [&form](const QString &script) { return pageValue(form, script); };
    // A write that changes nothing the labels show, so that the next rebuild reads again.
    auto touch = [&d] { d.execute(QStringLiteral("update TGGP set HasBZ=HasBZ where ID=1")); };

    const QString floorSql = QStringLiteral(
        "Select ID, GGPCode, AreaClass, Address, WD, JD, PosBandID from TGGP where HasBZ=1 and UseStu=1");
    // Program side: a rebuild after the data changed (query, labels, the page's change
    // set), and an unchanged one; the page side: a full build of every label (the page
    // emptied first) and a build of one changed label, from the call until the page has
    // drawn them.
    QVector<double> changedRebuild, unchangedRebuild, floor, pageFull, pageOne, pageOwnFull, pageOwnOne;
    int labels = 0;
    settle();
    for (int run = 0; run < 9; ++run) {
        touch();
        QElapsedTimer t;
        t.start();
        form.ReadyGGPBZ();
        waitForLabels(form);
        labels = form.labels().size();
        changedRebuild << ms(t);
        settle();
        t.restart();
        form.ReadyGGPBZ();
        waitForLabels(form);
        unchangedRebuild << ms(t);
        t.restart();
        const db::Rows rows = d.query(floorSql);
        floor << ms(t);
        if (rows.size() != kPlaced)
            return 1;

        form.ClearAll();
        settle();
        t.restart();
        form.ReadyGGPBZ();
        settle();
        pageFull << ms(t);
        pageOwnFull << evaluate(QStringLiteral("_lastUpdateMs")).toDouble();

        d.execute(QStringLiteral("update TGGP set GGPCode=GGPCode||'x' where ID=?"), {1 + run});
        form.ReadyGGPBZ();   // reads again, sends the one label
        settle();
        d.execute(QStringLiteral("update TGGP set GGPCode=substr(GGPCode,1,length(GGPCode)-1) where ID=?"),
                  {1 + run});
        t.restart();
        form.ReadyGGPBZ();
        settle();
        pageOne << ms(t);
        pageOwnOne << evaluate(QStringLiteral("_lastUpdateMs")).toDouble();
    }
    // The page's share of an unchanged rebuild: the label calls it receives, counted in
    // the page over ten rebuilds.
    evaluate(QStringLiteral("window.calls=0;var counted=UpdateLabels;"
                            "UpdateLabels=function(a,b){++window.calls;return counted(a,b);};0"));
    for (int i = 0; i < 10; ++i) {
        form.ReadyGGPBZ();
        waitForLabels(form);
    }
    const int sentWhenUnchanged = evaluate(QStringLiteral("window.calls")).toInt();

    // Another program's commit: the UI thread's part of the rebuild that follows (the
    // rows are read on a thread of their own), and the time until the changed label is
    // on the page.
    QVector<double> elsewhereUi, elsewhereDrawn;
    {
        auto other = db::Database::open(dbFile, db::Database::configuredKey());
        for (int run = 0; run < 7; ++run) {
            const bool mark = run % 2 == 0;
            other->execute(mark ? QStringLiteral("update TGGP set GGPCode=GGPCode||'y' where ID=1")
                                : QStringLiteral("update TGGP set GGPCode=substr(GGPCode,1,length(GGPCode)-1) where ID=1"));
            QElapsedTimer t;
            t.start();
            form.ReadyGGPBZ();
            elsewhereUi << ms(t);
            const QString shown = mark ? QStringLiteral("true") : QStringLiteral("false");
            while (evaluate(QStringLiteral("String(_labels.get('1').caption.indexOf('y>')>0)")).toString() != shown) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                if (t.elapsed() > 30000) {
                    std::fprintf(stderr, "another program's change never reached the page\n");
                    return 1;
                }
            }
            elsewhereDrawn << ms(t);
        }
    }

    // City levels, where the labels crowd the screen (all of them at level 10, most at
    // 11): a pan frame (a fifth of the map's width) and a level change, from the call
    // until the canvas has drawn (reading a pixel back waits for the drawing), and a
    // one-label change through the program's rebuild, the page's own time until drawn.
    evaluate(QStringLiteral("var timedUpdate=UpdateLabels;"
                            "UpdateLabels=function(a,b){var t=performance.now();var r=timedUpdate(a,b);"
                            "_labels._ctx.getImageData(0,0,1,1);_lastUpdateMs=performance.now()-t;return r;};0"));
    struct CityRows {
        int level = 0, visible = 0, captions = 0;
        QVector<double> pan, zoom, one, oneFromCall;
    };
    QVector<CityRows> city;
    for (const int level : {10, 11}) {
        CityRows c;
        c.level = level;
        evaluate(QStringLiteral("_m.setView([30.65,104.1],%1,{animate:false});0").arg(level));
        c.visible = evaluate(QStringLiteral("(function(){var b=_m.getBounds(),n=0;_labels._entries.forEach("
                                            "function(e){if(e.latlng&&b.contains(e.latlng))++n;});return n;})()"))
                        .toInt();
        c.captions = evaluate(QStringLiteral("_labels._layout.captions.length")).toInt();
        const QString timed = QStringLiteral(
            "(function(){var t=performance.now();%1;_labels._ctx.getImageData(0,0,1,1);return performance.now()-t;})()");
        for (int run = 0; run < 10; ++run) {
            const int dx = (run % 2 ? 1 : -1) * 190;
            c.pan << evaluate(timed.arg(QStringLiteral("_m.panBy([%1,0],{animate:false})").arg(dx))).toDouble();
            c.zoom << evaluate(timed.arg(QStringLiteral("_m.setZoom(%1,{animate:false})").arg(level + 1 - run % 2)))
                          .toDouble();
        }
        evaluate(QStringLiteral("_m.setView([30.65,104.1],%1,{animate:false});0").arg(level));
        testsupport::grabIfAsked(&form, QStringLiteral("emap_level%1.png").arg(level));
        for (int run = 0; run < 10; ++run) {
            const int id = 100 + run;
            d.execute(QStringLiteral("update TGGP set GGPCode=GGPCode||'x' where ID=?"), {id});
            QElapsedTimer t;
            t.start();
            form.ReadyGGPBZ();
            settle();
            c.oneFromCall << ms(t);
            c.one << evaluate(QStringLiteral("_lastUpdateMs")).toDouble();
            d.execute(QStringLiteral("update TGGP set GGPCode=substr(GGPCode,1,length(GGPCode)-1) where ID=?"), {id});
            form.ReadyGGPBZ();
            settle();
        }
        city << c;
    }
    timeWaits();
    evaluate(QStringLiteral("_m.setView([%1,%2],%3,{animate:false});0")
                 .arg(form.settings().StartWD, 0, 'f', 5)
                 .arg(form.settings().StartJD, 0, 'f', 5)
                 .arg(form.settings().StartZoom));

    // The renderer between changes: the label refresh and the level poll running at
    // their 3 seconds, nothing changing.
    form.TimerRefBZ.setInterval(3000);
    form.TimerRefBZ.start();
    form.TimerGetZoom.start();
    settle();
    const qint64 renderer = form.WebBrowser1->rendererProcessId();
    const double cpuBefore = processCpuSeconds(renderer);
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < kIdleMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const double rendererPercent = 100.0 * (processCpuSeconds(renderer) - cpuBefore) / (idle.elapsed() / 1000.0);
    if (renderer <= 0 || renderer != form.WebBrowser1->rendererProcessId()) {
        std::fprintf(stderr, "the map's renderer process could not be followed\n");
        return 1;
    }
    form.TimerRefBZ.stop();
    form.TimerGetZoom.stop();

    if (QCoreApplication::arguments().contains(QStringLiteral("--parts"))) {
        emap::LabelOptions o;
        o.now = Clock::now();
        QVector<double> q, compose, stamp;
        for (int run = 0; run < 7; ++run) {
            QElapsedTimer t;
            t.start();
            const emap::MapRows rows = emap::ReadMapRows(d, {});
            q << ms(t);
            t.restart();
            emap::MapLabels(rows, 0, o);
            compose << ms(t);
            t.restart();
            emap::ReadDataStamp(d);
            stamp << ms(t);
        }
        std::printf("parts: queries %.1f ms, labels from rows %.1f ms, data stamp %.2f ms\n", median(q),
                    median(compose), median(stamp));
    }
    // The first run warms; the rest show the spread that the machine's other work adds.
    for (auto *v : {&changedRebuild, &unchangedRebuild, &floor, &pageFull, &pageOne, &pageOwnFull, &pageOwnOne})
        v->removeFirst();
    elsewhereUi.removeFirst();
    elsewhereDrawn.removeFirst();
    for (CityRows &c : city) {
        for (auto *v : {&c.pan, &c.zoom, &c.one, &c.oneFromCall})
            v->removeFirst();
    }
    const double f = best(floor);
    std::printf("| what | ms | floor ms | ratio | target | |\n");
    std::printf("|---|---|---|---|---|---|\n");
    row(QStringLiteral("e-map rebuild after a change, until the label worker's answer (query, labels, change set), %1 placed spaces (%2 labels)").arg(kPlaced).arg(labels),
        changedRebuild, f, kTargetMs);
    row(QStringLiteral("e-map rebuild, labels unchanged, until the label worker's answer"), unchangedRebuild, f, kUnchangedTargetMs);
    row(QStringLiteral("e-map page: full build of %1 labels, the page's own time").arg(labels), pageOwnFull, f,
        kPageFullTargetMs);
    row(QStringLiteral("e-map page: full build of %1 labels, from the program's call until drawn").arg(labels),
        pageFull, f, kPageFullTargetMs);
    row(QStringLiteral("e-map page: one label changed (the visible labels drawn again), the page's own time"),
        pageOwnOne, f);
    row(QStringLiteral("e-map page: one label changed, from the program's call (reading the rows again) until drawn"),
        pageOne, f);
    row(QStringLiteral("e-map rebuild after another program's commit, the UI thread's part"), elsewhereUi, f,
        kUnchangedTargetMs);
    row(QStringLiteral("e-map rebuild after another program's commit, until the change is on the page"),
        elsewhereDrawn, f);
    for (const CityRows &c : city) {
        const QString at = QStringLiteral("level %1, %2 of %3 labels on screen, %4 captions legible")
                               .arg(c.level)
                               .arg(c.visible)
                               .arg(labels)
                               .arg(c.captions);
        row(QStringLiteral("e-map page at %1: a pan frame, until drawn").arg(at), c.pan, f, kCityFrameTargetMs);
        row(QStringLiteral("e-map page at level %1: a level change (to %2 and back), until drawn")
                .arg(c.level)
                .arg(c.level + 1),
            c.zoom, f, kCityFrameTargetMs);
        row(QStringLiteral("e-map page at level %1: one label changed, the page's own time until drawn").arg(c.level),
            c.one, f, kCityFrameTargetMs);
        row(QStringLiteral("e-map page at level %1: one label changed, from the program's call (reading the rows "
                           "again) until drawn")
                .arg(c.level),
            c.oneFromCall, f);
    }
    printUserWaits(userWaits, loadBefore, loadAfter);
    std::printf("| e-map page: 10 rebuilds with labels unchanged, label calls the page received | %d | — | — | 0 | %s |\n",
                sentWhenUnchanged, sentWhenUnchanged == 0 ? "ok" : "MISS");
    std::printf("| e-map renderer between changes (refresh and level poll every 3 s), CPU %% of one core | %.1f | — | — "
                "| < %.0f %% | %s |\n",
                rendererPercent, kIdleTargetPercent, rendererPercent < kIdleTargetPercent ? "ok" : "MISS");
    g_missed = g_missed || sentWhenUnchanged != 0 || rendererPercent >= kIdleTargetPercent;
    g_missed = largeCompanyRows() || g_missed;
    return g_missed ? 2 : 0;
}
