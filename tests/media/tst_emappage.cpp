// The e-map page itself, loaded headless in the web view: labels drawn from a test
// database, a click on a label reaching the window as its event, a click on the map
// placing a space, the level and centre answers, bad positions, and the map picture;
// all of it while the tile server accepts connections and never answers.
#include "testsupport.h"

#include "JpegImage.h"
#include "uEMap.h"
#include "uPub.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QStyleHints>
#include <QWindow>
#include <csignal>

using testsupport::ProgramFolder;

namespace {

qint64 addSpace(db::Database &d, const QString &code, double wd, double jd, int hasBZ = 1, qint64 posBand = 0)
{
    d.execute(QStringLiteral("insert into TGGP (GGPCode, WD, JD, HasBZ, UseStu, PosBandID, AreaClass, Address) "
                             "values(?,?,?,?,1,?,'高新区','天府大道')"),
              {code, wd, jd, hasBZ, posBand});
    return d.lastInsertId();
}

// Runs script in the page and waits for its value.
QVariant evaluate(TfrmEMap &form, const QString &script)
{
    QVariant result;
    bool done = false;
    form.WebBrowser1->runScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        return QStringLiteral("<no answer>");
    return result;
}

int labelCount(TfrmEMap &form)
{
    return evaluate(form, QStringLiteral("LabelCount()")).toInt();
}

// Where the label of the space is drawn, in the view's coordinates, and its caption.
QPoint labelPoint(TfrmEMap &form, qint64 id, QString *caption = nullptr)
{
    const QVariantList shown = evaluate(form, QStringLiteral("LabelShown(%1)").arg(id)).toList();
    if (shown.size() != 3)
        return QPoint(-1, -1);
    if (caption)
        *caption = shown[2].toString();
    return QPoint(qRound(shown[0].toDouble()), qRound(shown[1].toDouble()));
}

// A rebuild, waited for: the labels it made (the label worker answers through the
// event loop).
QVector<emap::MapLabel> rebuilt(TfrmEMap &form)
{
    form.ReadyGGPBZ();
    if (!QTest::qWaitFor([&] { return !form.labelsPending(); }, 20000))
        qWarning("the labels never came");
    return form.labels();
}

// A tile server that accepts every connection and never answers; local only, and
// gone with the test.
class SilentServer : public QTcpServer {
public:
    SilentServer()
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection())
                s->setParent(this);
        });
    }
};

// A map without tiles whose page is up with the labels of count spaces.
void startWithLabels(ProgramFolder &folder, TfrmEMap &form, int count)
{
    testsupport::writeFile(folder.file(QStringLiteral("MapPara.Ini")), "[SYSPARA]\nTileUrl=\n");
    for (int i = 0; i < count; ++i)
        addSpace(folder.db(), QStringLiteral("GG%1").arg(i), 30.65 + i * 0.001, 104.06 + i * 0.001);
    form.resize(1000, 660);
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(form.pageReady(), 30000);
    form.TimerRefBZ.stop();
    QCOMPARE(rebuilt(form).size(), count);
    QTRY_COMPARE_WITH_TIMEOUT(labelCount(form), count, 10000);
}


// 10,000 labels spread over a city, a third of each style, put straight into the page
// under keys of their own (the window's rebuilds leave them alone).
const char kCityLabels[] = R"(
(function () {
    var seed = 47, rnd = function () { seed = seed * 16807 % 2147483647; return seed / 2147483647; };
    var list = [], styles = ['S01', 'S02', 'S03'];
    for (var i = 0; i < 10000; ++i)
        list.push(['t' + i, Math.round((103.8 + rnd() * 0.6) * 1e5), Math.round((30.4 + rnd() * 0.5) * 1e5),
                   'GG' + (100000 + i) + '>\u533a\u57df' + (i % 30) + '>\u7b2c' + (i % 500) + '\u5927\u8857' + i + '\u53f7',
                   String(500000 + i), styles[i % 3]]);
    return UpdateLabels([], list);
})()
)";

// Checks the view pixel by pixel: draws the labels of the page's layout again, each in a
// number of its own (icons by their opaque pixels in drawing order, then the caption
// boxes), and compares that with the canvas (the same pixels drawn) and with the page's
// click test (the same label at every pixel). A caption may cover no icon and no other
// caption's text, save those of the labels given (just placed or clicked). Answers "ok <labels> <captions>"
// and, for the clicks, icon pixels as x,y,id;... or what went wrong.
const char kCheckView[] = R"(
(function (keptMayCover) {
    var lay = _labels._layout, size = _m.getSize(), W = size.x, H = size.y;
    var tl = _m.containerPointToLayerPoint([0, 0]), origin = _m.getPixelOrigin();
    var vx = tl.x + origin.x, vy = tl.y + origin.y;
    var who = new Int32Array(W * H), kind = new Uint8Array(W * H), labels = [null], boxes = [null], numbers = new Map();
    var number = function (label) {
        var n = numbers.get(label);
        if (n === undefined) { n = labels.length; numbers.set(label, n); labels.push(label); boxes.push(null); }
        return n;
    };
    var problems = [], inView = new Set();
    lay.icons.forEach(function (icon) {
        var n = number(icon.label || icon), stamp = _labels._stamps[icon.style];
        (stamp.pixels || stamp).forEach(function (s) {
            var x = icon.x + s[0] % 10 - vx, y = icon.y + ((s[0] / 10) | 0) - vy;
            if (x >= 0 && y >= 0 && x < W && y < H) { who[y * W + x] = n; kind[y * W + x] = 1; }
        });
    });
    lay.captions.forEach(function (c) {
        var n = number(c[4]), kept = keptMayCover.indexOf(c[4].id) >= 0;
        boxes[n] = c;
        for (var y = Math.max(c[1] - vy, 0); y < Math.min(c[3] - vy, H); ++y) {
            for (var x = Math.max(c[0] - vx, 0); x < Math.min(c[2] - vx, W); ++x) {
                var p = y * W + x, o = boxes[who[p]];
                if (kind[p] === 1 && who[p] !== n && !kept && problems.length < 5)
                    problems.push('caption of ' + c[4].id + ' covers the icon of ' + labels[who[p]].id + ' at ' + x + ',' + y);
                if (kind[p] === 2 && o && who[p] !== n && !kept && problems.length < 5 && x + vx >= o[0] + 3 && x + vx < o[2] - 3
                    && y + vy >= o[1] + 5 && y + vy < o[1] + 17)
                    problems.push('caption of ' + c[4].id + ' covers the text of ' + labels[who[p]].id + ' at ' + x + ',' + y);
                who[p] = n;
                kind[p] = 2;
            }
        }
    });
    var b = _labels._bounds, drawn = _labels._ctx.getImageData(tl.x - b.min.x, tl.y - b.min.y, W, H).data;
    var icons = [];
    for (var p = 0; p < W * H && problems.length < 10; ++p) {
        var x = p % W, y = (p / W) | 0, label = labels[who[p]];
        if (label)
            inView.add(label);
        if ((drawn[4 * p + 3] > 0) !== (label !== null))
            problems.push('at ' + x + ',' + y + ' the canvas ' + (label ? 'shows nothing of ' + label.id : 'shows what the layout has not'));
        var hit = _labels.labelAt(L.point(tl.x + x, tl.y + y));
        if (hit !== label)
            problems.push('at ' + x + ',' + y + ' ' + (label ? label.id : 'nothing') + ' is drawn, a click gets ' + (hit ? hit.id : 'nothing'));
        else if (kind[p] === 1 && icons.length < 400 && p % 7 === 0 && document.elementFromPoint(x, y) === _labels._container)
            icons.push(x + ',' + y + ',' + label.id);
    }
    if (problems.length)
        return problems.join('; ');
    var captions = 0;
    inView.forEach(function (l) { if (boxes[numbers.get(l)]) ++captions; });
    return 'ok ' + inView.size + ' ' + captions + ' ' + icons.join(';');
})
)";

// The page's answer of kCheckView at the view as it is: empty when the check passed,
// with the icon pixels in icons (id by point).
QString checkView(TfrmEMap &form, QVector<QPair<QPoint, QString>> *icons = nullptr, const QStringList &kept = {},
                  QString *counts = nullptr)
{
    const QString answer = evaluate(form, QString::fromUtf8(kCheckView) + QStringLiteral("(%1)").arg(
                                              QStringLiteral("[") + (kept.isEmpty() ? QString() : QLatin1Char('\'') + kept.join(QStringLiteral("','")) + QLatin1Char('\'')) + QStringLiteral("]")))
                               .toString();
    if (!answer.startsWith(QLatin1String("ok ")))
        return answer;
    const QStringList parts = answer.split(QLatin1Char(' '));
    if (counts)
        *counts = parts.value(1) + QStringLiteral(" labels, ") + parts.value(2) + QStringLiteral(" captions");
    if (icons) {
        icons->clear();
        for (const QString &one : parts.value(3).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList f = one.split(QLatin1Char(','));
            icons->append({QPoint(f[0].toInt(), f[1].toInt()), f[2]});
        }
    }
    return {};
}

// A map whose page holds the city's 10,000 labels; no level questions (they would drop
// label clicks).
bool startCity(ProgramFolder &folder, TfrmEMap &form)
{
    startWithLabels(folder, form, 0);
    form.TimerGetZoom.stop();
    return evaluate(form, QString::fromUtf8(kCityLabels)).toInt() == 10000;
}

// Shows a level at the city's centre, drawn.
void showLevel(TfrmEMap &form, int level)
{
    evaluate(form, QStringLiteral("_m.setView([30.65,104.1],%1,{animate:false});0").arg(level));
}

// Clicks a view point as a user does; the label clicked, as the window took it.
QString clickLabel(TfrmEMap &form, QPoint at)
{
    // Not taken with the click before for a double click (which zooms in): the events'
    // times are apart by more than a double click's.
    QTest::mouseClick(form.mapWidget()->focusProxy(), Qt::LeftButton, Qt::NoModifier, at,
                      QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    if (!QTest::qWaitFor([&] { return form.PopupMenu1->isVisible(); }, 5000))
        return QStringLiteral("<no label>");
    form.PopupMenu1->hide();
    return form.labelId();
}

}  // namespace

class TestEMapPage : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        GGPGL = 0;
        GGPShowMapType = 0;
        MapGGPQueue.clear();
    }
    void pageLabelsAndClicks();
    void labelsSurviveTheBackButton_data();
    void labelsSurviveTheBackButton();
    void quickReloadsWithARebuildBetween();
    void readyOfAReplacedPage();
    void rendererThatDies();
    void clickGetsWhatIsDrawn();
    void keptCaptions();
    void cursorOverLabels();
};

void TestEMapPage::pageLabelsAndClicks()
{
    ProgramFolder folder;
    db::Database &d = folder.db();
    // The tile server never answers: the map stays blank, the rest works. The
    // attribution is text, whatever it holds.
    SilentServer tiles;
    QVERIFY(tiles.isListening());
    testsupport::writeFile(folder.file(QStringLiteral("MapPara.Ini")),
                           QStringLiteral("[SYSPARA]\nStartWD=30.65788\nStartJD=104.06576\nStartZoom=14\n"
                                          "TileUrl=http://127.0.0.1:%1/{z}/{x}/{y}.png\n"
                                          "TileAttribution=<img src=x onerror=\"window.hit=1\">图源\n")
                               .arg(tiles.serverPort())
                               .toUtf8());
    const qint64 main = addSpace(d, QStringLiteral("GG\"01\r\n</script>"), 30.65788, 104.06576);
    addSpace(d, QStringLiteral("GG02"), 0, 0, 0, main);                 // stacked beneath
    const qint64 origin = addSpace(d, QStringLiteral("ORIGIN"), 0, 0);  // placed at 0,0
    const qint64 place = addSpace(d, QStringLiteral("NEW"), 0, 0, 0);

    dlg::Script script;
    TfrmEMap form;
    form.resize(1000, 660);
    form.show();
    QVERIFY(!form.cmdPlace->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(form.pageReady(), 30000);
    QVERIFY(form.cmdPlace->isEnabled() && form.TopBar->isEnabled());
    QVERIFY(form.TimerRefBZ.isActive());
    QCOMPARE(evaluate(form, QStringLiteral("typeof L")).toString(), QStringLiteral("object"));
    QVERIFY(tiles.findChildren<QTcpSocket *>().size() > 0);   // the tiles were asked for
    QCOMPARE(evaluate(form, QStringLiteral("document.querySelector('.leaflet-control-attribution').textContent"))
                 .toString(),
             QStringLiteral("<img src=x onerror=\"window.hit=1\">图源"));
    QCOMPARE(evaluate(form, QStringLiteral("document.querySelectorAll('.leaflet-control-attribution *').length"))
                 .toInt(),
             0);

    // One rebuild draws every label in one call; a quote or line break in a code
    // breaks nothing.
    QCOMPARE(rebuilt(form).size(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(labelCount(form), 3, 10000);
    QCOMPARE(rebuilt(form).size(), 3);   // a rebuild replaces, never adds
    QTRY_COMPARE_WITH_TIMEOUT(labelCount(form), 3, 10000);
    QString caption;
    labelPoint(form, main, &caption);
    QCOMPARE(caption, QStringLiteral("GG\"01  </script>>高新区>天府大道"));
    // Drawn on a canvas, not one element per label.
    QCOMPARE(evaluate(form, QStringLiteral("document.querySelectorAll('.leaflet-marker-pane *').length")).toInt(), 0);
    QCOMPARE(evaluate(form, QStringLiteral("document.querySelectorAll('.leaflet-overlay-pane canvas').length")).toInt(), 1);

    // Bad positions are held (the count answers what was sent) but not drawn, without
    // disturbing the labels.
    QCOMPARE(evaluate(form, QStringLiteral("UpdateLabels([], [['k1',1e12,5,'x','9','S01'],['k2',NaN,1,'y','8','S02'],'z']);"))
                 .toInt(),
             5);
    QCOMPARE(labelCount(form), 5);
    QVERIFY(evaluate(form, QStringLiteral("LabelShown('k1') === null && LabelShown('k2') === null")).toBool());
    form.ClearAll();
    QTRY_COMPARE_WITH_TIMEOUT(labelCount(form), 0, 10000);
    form.ReadyGGPBZ();
    QTRY_COMPARE_WITH_TIMEOUT(labelCount(form), 3, 10000);
    Q_UNUSED(origin);

    // A real click on the label reaches the window as its event and opens the menu.
    const QPoint at = labelPoint(form, main);
    QVERIFY2(at.x() >= 0, "label not on the page");
    QWidget *surface = form.mapWidget()->focusProxy();
    QVERIFY(surface);
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, at);
    QTRY_COMPARE_WITH_TIMEOUT(form.labelId(), QString::number(main), 10000);
    QTRY_VERIFY(form.PopupMenu1->isVisible());
    form.PopupMenu1->hide();

    // The level question: the page answers, the mode returns to normal.
    QVERIFY(form.GetZoom());
    QCOMPARE(form.mapMode(), int(TfrmEMap::Waiting));
    QTRY_COMPARE_WITH_TIMEOUT(form.mapMode(), int(TfrmEMap::Normal), 10000);
    QCOMPARE(form.zoomLevel(), 14);

    // 设置当前地图为启动地图: the centre answer is saved.
    script.clear();
    form.cmdSetStartClick();
    QTRY_VERIFY_WITH_TIMEOUT(!script.texts().isEmpty(), 10000);
    QCOMPARE(script.texts()[0], QStringLiteral("当前中心位置已经保存：30.65788,104.06576"));

    // Placing: a click on an empty spot of the map writes the space's position.
    QTRY_COMPARE_WITH_TIMEOUT(form.mapMode(), int(TfrmEMap::Normal), 10000);
    script.clear();
    form.StartPlacing(int(place), QStringLiteral("NEW"), QStringLiteral("新址"));
    const QPoint empty(form.mapWidget()->width() / 2 + 150, form.mapWidget()->height() / 2 + 100);
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, empty);
    QTRY_COMPARE_WITH_TIMEOUT(form.mapMode(), int(TfrmEMap::Normal), 10000);
    QCOMPARE(script.texts(), QStringList{QStringLiteral("选定的广告位标注成功！")});
    const db::Rows row = d.query(QStringLiteral("select HasBZ, WD, JD from TGGP where ID=?"), {place});
    QCOMPARE(row.rows[0][0].toInt(), 1);
    QVERIFY(row.rows[0][1].toDouble() < 30.65788 && row.rows[0][1].toDouble() > 30.6);   // below the centre
    QVERIFY(row.rows[0][2].toDouble() > 104.06576 && row.rows[0][2].toDouble() < 104.2); // right of it
    QTRY_COMPARE_WITH_TIMEOUT(labelCount(form), 4, 10000);

    // Locating recentres the map at level 12.
    MapGGPQueue << QString::number(main);
    form.TimerLocateTimer();
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(form, QStringLiteral("_m.getZoom()")).toInt(), 12, 10000);

    // The picture of the map: a JPEG of the browser's size.
    const QString jpg = folder.file(QStringLiteral("map"));
    script.file(jpg);
    form.cmdSavePictureClick();
    const QByteArray bytes = testsupport::readFile(jpg + QStringLiteral(".JPG"));
    QVERIFY(jpeg::looksLikeJpeg(bytes));
    const QImage picture = jpeg::decode(bytes);
    QCOMPARE(picture.size(), form.mapWidget()->size());
    // The map covers the whole view: no blank strip at its right or bottom.
    QCOMPARE(evaluate(form, QStringLiteral("(function(){var r=document.getElementById('map').getBoundingClientRect();"
                                           "return [r.left,r.top,r.right-innerWidth,r.bottom-innerHeight].join();})()"))
                 .toString(),
             QStringLiteral("0,0,0,0"));
    testsupport::grabIfAsked(&form, QStringLiteral("emap.png"));
    QVERIFY(evaluate(form, QStringLiteral("typeof window.hit")).toString() == QStringLiteral("undefined"));
}

void TestEMapPage::labelsSurviveTheBackButton_data()
{
    QTest::addColumn<bool>("resize");
    QTest::newRow("after a resize") << true;
    QTest::newRow("after 刷新地图") << false;
}

// The map page never leaves itself: after a reload (a resize, 刷新地图) the mouse's
// back button would bring up the page before, without the labels the window believes
// it holds.
void TestEMapPage::labelsSurviveTheBackButton()
{
    QFETCH(bool, resize);
    ProgramFolder folder;
    dlg::Script script;
    TfrmEMap form;
    startWithLabels(folder, form, 20);

    if (resize) {
        form.resize(800, 500);
        QTRY_COMPARE(form.settings().FormHeight, 500);
    } else {
        form.cmdRefreshMapClick();
    }
    QTRY_VERIFY_WITH_TIMEOUT(form.pageReady(), 30000);
    form.TimerRefBZ.stop();
    form.ReadyGGPBZ();
    QTRY_COMPARE_WITH_TIMEOUT(labelCount(form), 20, 10000);

    QWidget *surface = form.mapWidget()->focusProxy();
    QVERIFY(surface);
    const QPoint inside(form.mapWidget()->width() / 2, form.mapWidget()->height() / 2);
    QTest::mouseClick(surface, Qt::BackButton, Qt::NoModifier, inside);
    QTest::keyClick(surface, Qt::Key_Left, Qt::AltModifier);
    QTest::qWait(1500);
    form.TimerRefBZTimer();   // the next refresh
    form.TimerRefBZ.stop();
    QTRY_COMPARE_WITH_TIMEOUT(labelCount(form), 20, 5000);
    QVERIFY(form.pageReady());
}

// 刷新地图 twice in quick succession, with a label rebuild between: the labels reach
// the page that stays, whenever the old page answers and the new one comes up.
void TestEMapPage::quickReloadsWithARebuildBetween()
{
    ProgramFolder folder;
    dlg::Script script;
    TfrmEMap form;
    startWithLabels(folder, form, 30);
    // The second click falls anywhere from at once to after the first page came up, so
    // that the first page answers before, during and after the second load.
    QElapsedTimer spent;
    spent.start();
    form.cmdRefreshMapClick();
    QTRY_VERIFY_WITH_TIMEOUT(form.pageReady(), 30000);
    const int loadMs = int(spent.elapsed());
    QRandomGenerator rnd(43);
    spent.restart();
    int trials = 0;
    for (; trials < 40 && spent.elapsed() < 45000; ++trials) {
        form.cmdRefreshMapClick();
        QTest::qWait(rnd.bounded(loadMs * 3 / 2 + 1));
        form.cmdRefreshMapClick();
        QTest::qWait(rnd.bounded(100));
        form.ReadyGGPBZ();
        QTRY_VERIFY_WITH_TIMEOUT(form.pageReady(), 30000);
        form.TimerRefBZ.stop();
        form.ReadyGGPBZ();   // the refresh that follows
        QTRY_COMPARE_WITH_TIMEOUT(labelCount(form), 30, 5000);
    }
    QVERIFY2(trials >= 10, qPrintable(QString::number(trials)));
}

// A page replaced before it came up may still say that it is ready, after the new load
// has begun: the window takes only the ready of the page it loaded last, by the load's
// number. Were it to take the old one, the map's commands would come back on a page
// still loading, and what they ask (the centre, the level, a placing click) would go
// to a page about to vanish; the labels alone would survive, sent again at the real one.
void TestEMapPage::readyOfAReplacedPage()
{
    ProgramFolder folder;
    dlg::Script script;
    TfrmEMap form;
    startWithLabels(folder, form, 10);
    QObject *host = nullptr;
    for (QObject *child : form.mapWidget()->findChildren<QObject *>()) {
        if (qstrcmp(child->metaObject()->className(), "TMapHost") == 0)
            host = child;
    }
    QVERIFY(host);
    const QString hash = evaluate(form, QStringLiteral("location.hash")).toString();
    QVERIFY2(hash.startsWith(QLatin1String("#load=")), qPrintable(hash));
    const int oldLoad = hash.mid(6).toInt();

    form.cmdRefreshMapClick();
    // The old page's ready, delivered after the new load began.
    QVERIFY(QMetaObject::invokeMethod(host, "ready", Qt::DirectConnection, Q_ARG(int, oldLoad)));
    QVERIFY(!form.pageReady());
    QVERIFY(!form.cmdSetStart->isEnabled() && !form.cmdPlace->isEnabled() && !form.TopBar->isEnabled());

    QTRY_VERIFY_WITH_TIMEOUT(form.pageReady(), 30000);
    QCOMPARE(evaluate(form, QStringLiteral("location.hash")).toString(),
             QStringLiteral("#load=%1").arg(oldLoad + 1));
    QVERIFY(form.cmdSetStart->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(labelCount(form), 10, 10000);
    // Once the page is up, an old ready changes nothing either.
    QMetaObject::invokeMethod(host, "ready", Qt::DirectConnection, Q_ARG(int, oldLoad));
    QVERIFY(form.pageReady());
    QVERIFY(script.shown().isEmpty());
}

// A renderer that dies: the window says so and loads the page again, labels and all.
void TestEMapPage::rendererThatDies()
{
    ProgramFolder folder;
    dlg::Script script;
    TfrmEMap form;
    startWithLabels(folder, form, 20);
    const qint64 pid = form.WebBrowser1->rendererProcessId();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    QTRY_COMPARE_WITH_TIMEOUT(script.texts(), QStringList{QStringLiteral("地图页面意外停止工作，已重新载入地图。")}, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(form.pageReady(), 30000);
    QVERIFY(form.cmdPlace->isEnabled() && form.TopBar->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(labelCount(form), 20, 10000);
    QVERIFY(form.WebBrowser1->rendererProcessId() != pid);
}

// 10,000 spaces over a city at the levels where they crowd: at every pixel of the view
// the label drawn there is the label a click there gets, no caption hides an icon or
// another caption's text, and real clicks on icons open their own labels.
void TestEMapPage::clickGetsWhatIsDrawn()
{
    ProgramFolder folder;
    dlg::Script script;
    TfrmEMap form;
    QVERIFY(startCity(folder, form));
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(form, QStringLiteral("_labels._stampsFromFiles === 3 || Array.isArray(_labels._stamps.S03)")).toBool(), 10000);
    QStringList clicked;   // the label clicked last keeps its caption
    for (const int level : {14, 13, 12, 11, 10}) {
        showLevel(form, level);
        // Then real clicks on icon pixels spread over the view (each clicked label
        // keeps its caption: the view is checked again).
        for (int i = 0; i < 4; ++i) {
            QVector<QPair<QPoint, QString>> icons;
            QString counts;
            const QString wrong = checkView(form, &icons, clicked, &counts);
            QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("level %1: %2").arg(level).arg(wrong)));
            if (i == 0) {
                qInfo("level %d: %s", level, qPrintable(counts));
                testsupport::grabIfAsked(&form, QStringLiteral("emap_city%1.png").arg(level));
            }
            QVERIFY(!icons.isEmpty());
            const auto &icon = icons[(i * 97 + level) % icons.size()];
            QCOMPARE(clickLabel(form, icon.first), icon.second);
            clicked = QStringList{icon.second};
        }
        // A label removed, then others moved and changed in view: what they touched is
        // drawn again.
        evaluate(form, QStringLiteral(
            "(function(){var tl=_m.containerPointToLayerPoint([0,0]),o=_m.getPixelOrigin(),s=_m.getSize();"
            "var shown=_labels._layout.captions.filter(function(c){var x=c[0]-o.x-tl.x,y=c[1]-o.y-tl.y;"
            "return x>0&&y>0&&x<s.x&&y<s.y&&c[4].key[0]==='t';});"
            "return UpdateLabels([shown[0][4].key],[]);})()"));
        QString wrong = checkView(form, nullptr, clicked);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("level %1 after a removal: %2").arg(level).arg(wrong)));
        evaluate(form, QStringLiteral(
            "(function(){var c=_m.getCenter(),x=Math.round(c.lng*1e5),y=Math.round(c.lat*1e5),k=%1;"
            "return UpdateLabels([],[['t'+k,x,y,'GG\u79fb>\u9ad8\u65b0\u533a','50'+k,'S02'],"
            "['t'+(k+1),x+40,y-30,'GG\u6539','50'+(k+1),'S03']]);})()").arg(level * 100));
        wrong = checkView(form, nullptr, clicked);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("level %1 after a change: %2").arg(level).arg(wrong)));
    }
}

// The label just placed and the one clicked keep their captions where labels crowd,
// and what shows is still what a click gets.
void TestEMapPage::keptCaptions()
{
    ProgramFolder folder;
    dlg::Script script;
    TfrmEMap form;
    QVERIFY(startCity(folder, form));
    const qint64 place = addSpace(folder.db(), QStringLiteral("NEW"), 0, 0, 0);
    showLevel(form, 11);
    auto captionShown = [&](const QString &id) {
        return evaluate(form, QStringLiteral("_labels._layout.captions.some(function(c){return c[4].id==='%1';})").arg(id))
            .toBool();
    };

    // Clicked: a label shown without its caption, clicked on a pixel of its icon.
    const QStringList bare = evaluate(form, QStringLiteral(
        "(function(){var lay=_labels._layout,tl=_m.containerPointToLayerPoint([0,0]),o=_m.getPixelOrigin(),s=_m.getSize();"
        "var with_=new Set(lay.captions.map(function(c){return c[4];}));"
        "for(var i=0;i<lay.icons.length;++i){var ic=lay.icons[i],l=ic.label||ic;if(with_.has(l))continue;"
        "for(var d=0;d<100;++d){var x=ic.x+d%10-o.x-tl.x,y=ic.y+((d/10)|0)-o.y-tl.y;"
        "if(x>20&&y>20&&x<s.x-200&&y<s.y-20&&_labels.labelAt(L.point(tl.x+x,tl.y+y))===l)return [x,y,l.id].join();}}"
        "return '';})()")).toString().split(QLatin1Char(','));
    QCOMPARE(bare.size(), 3);
    QVERIFY(!captionShown(bare[2]));
    QCOMPARE(clickLabel(form, QPoint(bare[0].toInt(), bare[1].toInt())), bare[2]);
    QTRY_VERIFY(captionShown(bare[2]));
    QString wrong = checkView(form, nullptr, {bare[2]});
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

    // Placed: a click on an empty pixel just left of a caption, so that the new caption
    // would lie over it.
    const QStringList spot = evaluate(form, QStringLiteral(
        "(function(){var lay=_labels._layout,tl=_m.containerPointToLayerPoint([0,0]),o=_m.getPixelOrigin(),s=_m.getSize();"
        "for(var i=0;i<lay.captions.length;++i){var c=lay.captions[i],x=c[0]-o.x-tl.x-14,y=c[1]-o.y-tl.y+4;"
        "if(x>40&&y>40&&x<s.x-200&&y<s.y-40&&!_labels.labelAt(L.point(tl.x+x,tl.y+y)))return [x,y].join();}"
        "return '';})()")).toString().split(QLatin1Char(','));
    QCOMPARE(spot.size(), 2);
    form.StartPlacing(int(place), QStringLiteral("NEW"), QStringLiteral("新址"));
    QTest::mouseClick(form.mapWidget()->focusProxy(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(spot[0].toInt(), spot[1].toInt()));
    QTRY_COMPARE_WITH_TIMEOUT(form.mapMode(), int(TfrmEMap::Normal), 10000);
    QCOMPARE(script.texts(), QStringList{QStringLiteral("选定的广告位标注成功！")});
    QTRY_VERIFY(captionShown(QString::number(place)));
    QVERIFY(captionShown(bare[2]));
    wrong = checkView(form, nullptr, {bare[2], QString::number(place)});
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    testsupport::grabIfAsked(&form, QStringLiteral("emap_kept.png"));
}

// The plain arrow over a label (its icon or its caption), the map's grab hand elsewhere.
void TestEMapPage::cursorOverLabels()
{
    ProgramFolder folder;
    dlg::Script script;
    TfrmEMap form;
    QVERIFY(startCity(folder, form));
    showLevel(form, 13);
    // A view point of each kind: on an icon, on a caption, on neither.
    const QVariantList points = evaluate(form, QStringLiteral(
        "(function(){var lay=_labels._layout,tl=_m.containerPointToLayerPoint([0,0]),o=_m.getPixelOrigin(),s=_m.getSize();"
        "var found=[null,null,null],at=function(x,y){return _labels.labelAt(L.point(tl.x+x,tl.y+y));};"
        "lay.icons.forEach(function(ic){if(ic.x<o.x+tl.x+100)return;var x=ic.x+5-o.x-tl.x,y=ic.y+5-o.y-tl.y;"
        "if(!found[0]&&x>20&&y>20&&x<s.x-20&&y<s.y-20&&at(x,y))found[0]=[x,y];});"
        "lay.captions.forEach(function(c){if(c[0]<o.x+tl.x+100)return;var x=c[0]+8-o.x-tl.x,y=c[1]+9-o.y-tl.y;"
        "if(!found[1]&&x>20&&y>20&&x<s.x-20&&y<s.y-20&&at(x,y))found[1]=[x,y];});"
        "for(var y=200;y<s.y-30&&!found[2];y+=7)for(var x=200;x<s.x-30&&!found[2];x+=7)"
        "if([-3,0,1,2,4].every(function(d){return !_labels.labelAt(L.point(tl.x+x+d,tl.y+y));}))found[2]=[x,y];"
        "return found;})()")).toList();
    QCOMPARE(points.size(), 3);
    QPoint at[3];
    for (int i = 0; i < 3; ++i) {
        const QVariantList xy = points[i].toList();
        QCOMPARE(xy.size(), 2);
        at[i] = QPoint(xy[0].toInt(), xy[1].toInt());
    }
    QWidget *surface = form.mapWidget()->focusProxy();
    // The web view sets the cursor of the window it shows in.
    auto shown = [&] { return surface->window()->windowHandle()->cursor().shape(); };
    // The pointer moves a pixel further as a hand does: the page's cursor shows from the
    // move after the one that reached the label.
    auto moveTo = [&](QPoint p) {
        QTest::mouseMove(surface, p);
        QTest::qWait(100);   // moves within one frame are taken as one
        QTest::mouseMove(surface, p + QPoint(1, 0));
    };
    moveTo(at[2]);
    QTRY_COMPARE(shown(), Qt::OpenHandCursor);
    moveTo(at[0]);
    QTRY_COMPARE(shown(), Qt::ArrowCursor);
    moveTo(at[2]);
    QTRY_COMPARE(shown(), Qt::OpenHandCursor);
    moveTo(at[1]);
    QTRY_COMPARE(shown(), Qt::ArrowCursor);
}

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestEMapPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_emappage.moc"
