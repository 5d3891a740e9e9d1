/*
 * Tests the picture attachment dialog TfrmResFJ, the helpers FitPicture and
 * ProposedAttachmentName, and the fjstore naming and path rules, with the clock fixed so that new
 * file names are predictable. Each dialog test follows the same order: ReadyData loads an
 * attachment or proposes a new one, choosePicture takes the next file queued on a dlg::Script, and
 * cmdSaveClick checks the input and puts the picture into the store. The script also records every
 * box shown, and the messages helper reduces that record to the message texts. Results are read
 * back from the dialog's accessors and from the store folder inside a testsupport::ProgramFolder
 * made for each test.
 */
#include "testsupport.h"

#include "DateTime.h"
#include "FJStore.h"
#include "uResFJ.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace {

using testsupport::pngBytes;
using testsupport::storeFiles;

// The message boxes shown, without the file dialogs.
QStringList messages(const dlg::Script &script)
{
    // Only boxes that are not OpenFile dialogs are kept, so a test can expect an empty list after
    // choosing a file and see only the messages.
    QStringList texts;
    for (const dlg::Shown &s : script.shown())
        if (s.kind != dlg::Kind::OpenFile)
            texts << s.text;
    return texts;
}

// Every new name below is this moment written as year, month, day, hour, minute and second, for
// example 2024-03-05 09:07:02 gives "20240305090702".
const QDateTime kOpened(QDate(2024, 3, 5), QTime(9, 7, 2));

}  // namespace

class TstResFJ : public QObject {
    Q_OBJECT
private slots:
    // Each test starts with the clock fixed at kOpened, so the file name a new attachment gets is
    // known in advance.
    void init() { Clock::setFixed(kOpened); }
    // A null QDateTime is passed here so that the fixed time set in init does not stay in force
    // after the test.
    void cleanup() { Clock::setFixed(QDateTime()); }

    void fitsPicture_data();
    void fitsPicture();
    void proposesName_data();
    void proposesName();
    void newNameStepsPastTakenSeconds();
    void storeRefusesNamesOutsideIt_data();
    void storeRefusesNamesOutsideIt();

    void newPictureIsCopiedUnderOpeningTime();
    void confirmChecksPictureThenName();
    void unreadableChoiceChangesNothing();
    void renameOnlyCopiesNothing();
    void missingStoredFileOpensEmpty();
    void hostileStoredNameIsRefused();
    void damagedStoredPictureIsReported();
    void failedCopyKeepsDialogOpen();
    void cancelHandsBackValues();
    void grabDialog();
};

void TstResFJ::fitsPicture_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("expected");
    // panel 400 x 300
    QTest::newRow("smaller: own size, centred") << QSize(100, 50) << QRect(150, 125, 100, 50);
    QTest::newRow("exact") << QSize(400, 300) << QRect(0, 0, 400, 300);
    // Width decides: the scale is 400 / 800 = 0.5, giving 400 x 100, which is centred vertically
    // at y = (300 - 100) / 2 = 100.
    QTest::newRow("too wide") << QSize(800, 200) << QRect(0, 100, 400, 100);
    // Height decides: the scale is 300 / 600 = 0.5, giving 50 x 300, centred at x = (400 - 50) / 2
    // = 175.
    QTest::newRow("too tall") << QSize(100, 600) << QRect(175, 0, 50, 300);
    // The smaller of 400 / 800 and 300 / 900 wins; 800 / 3 is about 266.7 and becomes 267, and x =
    // (400 - 267) / 2 = 66 with the half pixel dropped.
    QTest::newRow("both, height decides") << QSize(800, 900) << QRect(66, 0, 267, 300);
    // The half pixel of the centring is dropped, not rounded: (400 - 101) / 2 = 149 and (300 - 51)
    // / 2 = 124.
    QTest::newRow("odd remainder") << QSize(101, 51) << QRect(149, 124, 101, 51);
    // An empty picture yields a null rectangle rather than a zero-size one at the centre.
    QTest::newRow("no picture") << QSize(0, 0) << QRect();
}

void TstResFJ::fitsPicture()
{
    QFETCH(QSize, picture);
    QFETCH(QRect, expected);
    QCOMPARE(FitPicture(QSize(400, 300), picture), expected);
}

void TstResFJ::proposesName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    // Only the file name part is used, and everything from its first dot on is dropped, so
    // "site.north.jpeg" gives "site" and a dot in a folder name is ignored.
    QTest::newRow("one dot") << "/home/u/正门.jpg" << "正门";
    QTest::newRow("two dots") << "/tmp/site.north.jpeg" << "site";
    QTest::newRow("no dot") << "/tmp/photo" << "photo";
    QTest::newRow("dot in folder") << "/tmp/a.b/c.jpg" << "c";
}

void TstResFJ::proposesName()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(ProposedAttachmentName(path), name);
}

void TstResFJ::newNameStepsPastTakenSeconds()
{
    testsupport::ProgramFolder folder;
    // The extension is appended as given, so the name keeps the upper-case ".JPG".
    QCOMPARE(fjstore::newFileName(kOpened, ".JPG"), QString("20240305090702.JPG"));
    testsupport::writeFile(fjstore::pathOf("20240305090702.JPG"), "a");
    // With the 09:07:02 name taken in the store, the name steps one second on to 09:07:03; after
    // that one is taken too, it steps to 09:07:04.
    QCOMPARE(fjstore::newFileName(kOpened, ".JPG"), QString("20240305090703.JPG"));
    testsupport::writeFile(fjstore::pathOf("20240305090703.JPG"), "b");
    QCOMPARE(fjstore::newFileName(kOpened, ".JPG"), QString("20240305090704.JPG"));
    // A document of the same second is a different name.
    QCOMPARE(fjstore::newFileName(kOpened, ".RVF"), QString("20240305090702.RVF"));

    // Two picture dialogs opened in the same second get distinct names.
    for (const QString &name : storeFiles())
        QVERIFY(QFile::remove(fjstore::pathOf(name)));
    // The store is emptied first so that both dialogs in the loop start from the bare opening-time
    // name.
    const QString src = testsupport::writeFile(folder.file("pick.png"), pngBytes(4, 4, qRgb(1, 2, 3)));
    QString names[2];
    // Each dialog is made and saved in turn; the second is made after the first has copied its
    // file, so its proposed name steps past the taken second.
    for (QString &name : names) {
        TfrmResFJ frm;
        QVERIFY(frm.ReadyData(-1, QString(), QString()));
        dlg::Script script;
        script.file(src);
        frm.choosePicture();
        frm.cmdSaveClick();
        QVERIFY(!frm.cancelled());
        name = frm.fileName();
    }
    QCOMPARE(names[0], QString("20240305090702.JPG"));
    QCOMPARE(names[1], QString("20240305090703.JPG"));
    QCOMPARE(storeFiles(), QStringList({names[0], names[1]}));
}

void TstResFJ::storeRefusesNamesOutsideIt_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << "../x";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("sub folder") << "a/b.JPG";
    QTest::newRow("backslash") << "..\\x";
    QTest::newRow("absolute") << "/etc/passwd";
    QTest::newRow("empty") << "";
}

void TstResFJ::storeRefusesNamesOutsideIt()
{
    QFETCH(QString, name);
    testsupport::ProgramFolder folder;
    // Names with a parent step, a folder part of either slash kind or an absolute path, and the
    // empty name, all map to an empty path, so callers can test isEmpty before touching the disk.
    QVERIFY(fjstore::pathOf(name).isEmpty());
    // A plain name maps into DB/FJImage under the program folder.
    QCOMPARE(fjstore::pathOf("20240305090702.JPG"), folder.file("DB/FJImage/20240305090702.JPG"));
}

void TstResFJ::newPictureIsCopiedUnderOpeningTime()
{
    testsupport::ProgramFolder folder;
    const QByteArray bytes = pngBytes(30, 20, qRgb(0, 128, 0));
    const QString src = testsupport::writeFile(folder.file("pics/北门.夜景.png"), bytes);

    TfrmResFJ frm;
    QVERIFY(frm.ReadyData(-1, QString(), QString()));
    // The file name is fixed when ReadyData runs, from the clock at that moment.
    QCOMPARE(frm.fileName(), QString("20240305090702.JPG"));
    QVERIFY(frm.sourcePath().isEmpty());
    // No picture is chosen yet, so the preview label is hidden.
    QVERIFY(!frm.Image1->isVisibleTo(&frm));

    Clock::setFixed(kOpened.addSecs(75));   // confirming later does not change the name
    dlg::Script script;
    script.file(src);
    frm.choosePicture();
    // The proposed name stops at the first dot of the file name, so "北门.夜景.png" gives "北门".
    QCOMPARE(frm.EditPath->text(), QString("北门"));
    QCOMPARE(frm.sourcePath(), src);
    QVERIFY(frm.Image1->isVisibleTo(&frm));
    // 30 x 20 is smaller than the panel, so the preview keeps the picture's own size, as in the
    // fitsPicture rows.
    QCOMPARE(frm.Image1->size(), QSize(30, 20));

    frm.cmdSaveClick();
    QVERIFY(messages(script).isEmpty());
    QVERIFY(!frm.cancelled());
    QCOMPARE(frm.fileName(), QString("20240305090702.JPG"));
    // The stored bytes equal the source bytes: the PNG is copied unchanged, although its name ends
    // in ".JPG".
    QCOMPARE(testsupport::readFile(fjstore::pathOf(frm.fileName())), bytes);
}

void TstResFJ::confirmChecksPictureThenName()
{
    testsupport::ProgramFolder folder;
    const QString src = testsupport::writeFile(folder.file("p.png"), pngBytes(5, 5, qRgb(9, 9, 9)));
    TfrmResFJ frm;
    QVERIFY(frm.ReadyData(-1, QStringLiteral("名"), QString()));
    dlg::Script script;
    // The picture is checked before the name: a name is set but no picture, so only the picture
    // message appears.
    frm.cmdSaveClick();
    QCOMPARE(messages(script), QStringList({"请选择附件图片！"}));

    script.clear();
    script.file(src);
    frm.choosePicture();
    // With a picture now chosen, clearing the name makes the name check the one that fails.
    frm.EditPath->clear();
    frm.cmdSaveClick();
    QCOMPARE(messages(script), QStringList({"请输入附件名称。"}));
    // A refused save leaves the dialog in its cancelled state and writes nothing into the store.
    QVERIFY(frm.cancelled());
    QVERIFY(storeFiles().isEmpty());
}

void TstResFJ::unreadableChoiceChangesNothing()
{
    testsupport::ProgramFolder folder;
    const QString good = testsupport::writeFile(folder.file("good.png"), pngBytes(8, 6, qRgb(1, 1, 1)));
    // A short fixed prefix padded with 300 'x' bytes, which the picture reader fails to decode.
    QByteArray broken("\xFF\xD8\xFF\xE0", 4);
    broken += QByteArray(300, 'x');
    const QString bad = testsupport::writeFile(folder.file("bad.jpg"), broken);

    TfrmResFJ frm;
    QVERIFY(frm.ReadyData(-1, QStringLiteral("旧名"), QString()));
    dlg::Script script;
    // The two queued files are taken in order by the two choosePicture calls.
    script.file(good).file(bad);
    frm.choosePicture();
    // The name box is set by hand after the good choice, so the test can show that the failed
    // choice does not replace it.
    frm.EditPath->setText(QStringLiteral("旧名"));
    frm.choosePicture();
    QCOMPARE(messages(script), QStringList({"选定的文件可能不是完整的图片文件，不能打开查看！"}));
    // After the failed choice the source path, the name and the 8 x 6 preview all still come from
    // the good picture.
    QCOMPARE(frm.sourcePath(), good);
    QCOMPARE(frm.EditPath->text(), QString("旧名"));
    QCOMPARE(frm.Image1->size(), QSize(8, 6));
}

void TstResFJ::renameOnlyCopiesNothing()
{
    testsupport::ProgramFolder folder;
    const QByteArray stored = pngBytes(12, 9, qRgb(7, 7, 7));
    const QString path = testsupport::writeFile(fjstore::pathOf("20200101000000.JPG"), stored);
    const QDateTime written(QDate(2020, 1, 1), QTime(8, 0));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The modification time is set back to a known moment so that any rewrite of the stored
        // file would show up as a change.
        QVERIFY(f.setFileTime(written, QFileDevice::FileModificationTime));
    }

    TfrmResFJ frm;
    // An existing attachment (id 5) whose stored file is present: ReadyData resolves its full path
    // and shows it.
    QVERIFY(frm.ReadyData(5, QStringLiteral("正面"), QStringLiteral("20200101000000.JPG")));
    QCOMPARE(frm.sourcePath(), path);
    QCOMPARE(frm.Image1->size(), QSize(12, 9));
    frm.EditPath->setText(QStringLiteral("正面夜景"));
    dlg::Script script;
    frm.cmdSaveClick();
    QVERIFY(messages(script).isEmpty());
    QVERIFY(!frm.cancelled());
    QCOMPARE(frm.attachmentName(), QString("正面夜景"));
    // Only the name changed, so the store still holds the one file, with the same bytes and the
    // same modification time.
    QCOMPARE(storeFiles(), QStringList({"20200101000000.JPG"}));
    QCOMPARE(testsupport::readFile(path), stored);
    QCOMPARE(QFileInfo(path).lastModified(), written);   // not rewritten
}

void TstResFJ::missingStoredFileOpensEmpty()
{
    testsupport::ProgramFolder folder;
    const QString src = testsupport::writeFile(folder.file("new.png"), pngBytes(6, 6, qRgb(3, 3, 3)));
    TfrmResFJ frm;
    dlg::Script script;
    QVERIFY(frm.ReadyData(5, QStringLiteral("侧面"), QStringLiteral("20200101000000.JPG")));
    // ReadyData still returns true after reporting the missing file, so the dialog opens without a
    // picture.
    QCOMPARE(messages(script), QStringList({"附件图片文件不存在，请选择新的图片替换。"}));
    QVERIFY(frm.sourcePath().isEmpty());
    QVERIFY(!frm.Image1->isVisibleTo(&frm));

    // Choosing a picture repairs the attachment under its own file name.
    script.file(src);
    frm.choosePicture();
    frm.cmdSaveClick();
    QVERIFY(!frm.cancelled());
    // The attachment keeps the file name it had, and the newly chosen picture is written under it.
    QCOMPARE(frm.fileName(), QString("20200101000000.JPG"));
    QCOMPARE(testsupport::readFile(fjstore::pathOf("20200101000000.JPG")), testsupport::readFile(src));
}

void TstResFJ::hostileStoredNameIsRefused()
{
    testsupport::ProgramFolder folder;
    // A real file sits at the place "../x" would reach from the store folder, so the test can tell
    // whether it was touched.
    const QString outside = testsupport::writeFile(folder.file("DB/x"), pngBytes(3, 3, qRgb(0, 0, 0)));
    QString name = QStringLiteral("名称");
    QString fileName = QStringLiteral("../x");
    dlg::Script script;
    // EditResFJ returns false after a single error box, leaves both in-out strings as they were
    // and leaves the outside file where it is.
    QVERIFY(!EditResFJ(3, name, fileName));
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(script.shown().first().kind, dlg::Kind::Error);
    QCOMPARE(name, QString("名称"));
    QCOMPARE(fileName, QString("../x"));
    QVERIFY(QFileInfo::exists(outside));
}

void TstResFJ::damagedStoredPictureIsReported()
{
    testsupport::ProgramFolder folder;
    const QString stored = fjstore::pathOf("20200101000000.JPG");
    // A short fixed prefix followed by text: enough to be taken as a picture file, too little to
    // decode.
    testsupport::writeFile(stored, QByteArray("\xFF\xD8\xFF\xDB", 4) + "junk");
    const QString src = testsupport::writeFile(folder.file("new.png"), pngBytes(6, 6, qRgb(3, 3, 3)));
    TfrmResFJ frm;
    dlg::Script script;
    // Reported in Chinese, the decoder's own text only on a second line; the dialog
    // opens so that the picture can be replaced.
    QVERIFY(frm.ReadyData(1, QStringLiteral("a"), QStringLiteral("20200101000000.JPG")));
    QCOMPARE(script.shown().size(), 1);
    const QStringList lines = script.shown().first().text.split('\n');
    QCOMPARE(lines.first(), QString("附件图片已损坏，不能显示，请选择新的图片替换。"));
    // A damaged stored picture is not kept as the source, so saving without choosing a new one is
    // refused.
    QVERIFY(frm.sourcePath().isEmpty());

    script.clear();
    frm.cmdSaveClick();   // no picture chosen yet: the damaged file is not kept as one
    QCOMPARE(messages(script), QStringList({"请选择附件图片！"}));
    script.file(src);
    frm.choosePicture();
    frm.cmdSaveClick();
    QVERIFY(!frm.cancelled());
    // The replacement overwrites the damaged file under its own stored name.
    QCOMPARE(testsupport::readFile(stored), testsupport::readFile(src));
}

void TstResFJ::failedCopyKeepsDialogOpen()
{
    testsupport::ProgramFolder folder;
    const QString src = testsupport::writeFile(folder.file("p.png"), pngBytes(5, 5, qRgb(9, 9, 9)));
    // Removing the store folder makes the copy in cmdSaveClick fail.
    QVERIFY(QDir(fjstore::folder()).removeRecursively());
    TfrmResFJ frm;
    QVERIFY(frm.ReadyData(-1, QString(), QString()));
    dlg::Script script;
    script.file(src);
    frm.choosePicture();
    frm.cmdSaveClick();
    QCOMPARE(messages(script), QStringList({"从您选择的位置复制文件发生错误！"}));
    // After the failed copy the dialog stays cancelled and open, and the chosen picture is kept
    // for a retry.
    QVERIFY(frm.cancelled());

    QVERIFY(QDir().mkpath(fjstore::folder()));   // the user fixes the folder and retries
    script.clear();
    // The retry uses the same source path and file name, without choosing again.
    frm.cmdSaveClick();
    QVERIFY(messages(script).isEmpty());
    QVERIFY(!frm.cancelled());
    QCOMPARE(storeFiles(), QStringList({frm.fileName()}));
}

void TstResFJ::cancelHandsBackValues()
{
    testsupport::ProgramFolder folder;
    QString name = QStringLiteral("原名");
    QString fileName;
    // A zero-delay timer runs once the modal event loop of EditResFJ has started, so the dialog is
    // then the active modal widget.
    QTimer::singleShot(0, [] {
        auto *frm = qobject_cast<TfrmResFJ *>(QApplication::activeModalWidget());
        QVERIFY(frm);
        frm->EditPath->setText(QStringLiteral("改过的名"));
        frm->close();   // the close box
    });
    // Closing with the close box makes EditResFJ return false, yet the edited name and the
    // proposed file name are written back to the caller; nothing is stored.
    QVERIFY(!EditResFJ(-1, name, fileName));
    QCOMPARE(name, QString("改过的名"));
    QCOMPARE(fileName, QString("20240305090702.JPG"));
    QVERIFY(storeFiles().isEmpty());
}

void TstResFJ::grabDialog()
{
    testsupport::ProgramFolder folder;
    // 900 x 500 is wider than the panel's proportions, so the panel's width decides the scale.
    QImage picture(900, 500, QImage::Format_RGB32);
    picture.fill(qRgb(70, 130, 180));
    QPainter p(&picture);
    p.fillRect(100, 100, 300, 200, Qt::yellow);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const QString src = testsupport::writeFile(folder.file("site.front.png"), bytes);

    TfrmResFJ frm;
    QVERIFY(frm.ReadyData(-1, QString(), QString()));
    dlg::Script script;
    script.file(src);
    frm.choosePicture();
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    // 900 x 500 scaled into the panel keeps its proportions and is centred.
    const QRect inner = frm.PanelPIC->contentsRect();
    // Image1's geometry is turned into coordinates relative to the panel's contents rectangle.
    const QRect place = frm.Image1->geometry().translated(-inner.topLeft());
    QCOMPARE(place.width(), inner.width());
    // The height is 500 x width / 900, allowed to differ by one pixel for rounding.
    QVERIFY(std::abs(place.height() - qRound(500.0 * inner.width() / 900)) <= 1);
    // Vertical centring drops the half pixel, as in the "odd remainder" row of fitsPicture.
    QCOMPARE(place.top(), (inner.height() - place.height()) / 2);
    // A screenshot is saved only when QV_SHOT_DIR names a folder.
    const QString out = qEnvironmentVariable("QV_SHOT_DIR");
    if (!out.isEmpty())
        QVERIFY(frm.grab().save(out + "/resfj.png"));
}

QTEST_MAIN(TstResFJ)
#include "tst_resfj.moc"
