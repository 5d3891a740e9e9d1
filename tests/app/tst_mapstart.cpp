// The program's start with its e-map, run as the program runs (qv_porvex_map): started
// as root without the web engine's sandbox variable, and with a settings file whose
// window size is far beyond the screen, the map comes up and the program keeps running.
#include "testsupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <unistd.h>

using testsupport::ProgramFolder;

class TestMapStart : public QObject {
    Q_OBJECT
private slots:
    void mapComesUp_data();
    void mapComesUp();
};

void TestMapStart::mapComesUp_data()
{
    // In the root row, sandboxVariable is false, so the child gets no QTWEBENGINE_DISABLE_SANDBOX.
    // An empty settings array means no MapPara.Ini is written.
    QTest::addColumn<bool>("sandboxVariable");
    QTest::addColumn<QByteArray>("settings");

    QTest::newRow("root without the sandbox variable") << false << QByteArray();
    // Both size rows ask for a window many times larger than any screen. The final check expects
    // the window the program reports to fit inside the screen it reports.
    QTest::newRow("size 40000") << true << QByteArray("[SYSPARA]\nFormWidth=40000\nFormHeight=40000\n");
    QTest::newRow("size 18000") << true << QByteArray("[SYSPARA]\nFormWidth=18000\nFormHeight=18000\n");
}

void TestMapStart::mapComesUp()
{
    QFETCH(bool, sandboxVariable);
    QFETCH(QByteArray, settings);
    // Only the root row depends on the effective user; the other rows run under any user.
    if (!sandboxVariable && geteuid() != 0)
        QSKIP("not run as root: the web engine keeps its sandbox");
    ProgramFolder folder(false);
    testsupport::writeFile(folder.file(QStringLiteral("NotFirst.txt")), "1");
    if (!settings.isEmpty())
        testsupport::writeFile(folder.file(QStringLiteral("MapPara.Ini")), settings + "TileUrl=\n");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With offscreen, the child runs without a display. The inherited Chromium flags are dropped
    // so that only this row's sandbox choice reaches the web engine.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    if (sandboxVariable)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    else
        env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(PORVEX_MAP_PATH), {folder.path()});
    QVERIFY(program.waitForStarted());
    // Waits up to 150000 ms, that is 150 s. On timeout the child is killed and reaped, so its
    // output can still be read for the failure message.
    const bool ended = program.waitForFinished(150000);
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput()).trimmed();
    // Only the last 2000 characters of standard error go into the failure messages.
    const QString err = QString::fromLocal8Bit(program.readAllStandardError()).right(2000);
    QVERIFY2(ended, qPrintable(QStringLiteral("did not end\n") + err));
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
             qPrintable(QStringLiteral("exit %1: %2\n%3").arg(program.exitCode()).arg(out, err)));
    // The trimmed standard output must be exactly one line, such as "ready 1024x768 screen
    // 1920x1080": the window size, then the screen size, each as width by height.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^ready (\\d+)x(\\d+) screen (\\d+)x(\\d+)$")).match(out);
    QVERIFY2(m.hasMatch(), qPrintable(out));
    // Width and height are compared separately, and a size equal to the screen's passes.
    QVERIFY2(m.captured(1).toInt() <= m.captured(3).toInt() && m.captured(2).toInt() <= m.captured(4).toInt(),
             qPrintable(out));
}

QTEST_MAIN(TestMapStart)
#include "tst_mapstart.moc"
