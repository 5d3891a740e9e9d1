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

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestEMapPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_emappage.moc"
