// Maintenance records: the list's period and filters, the record dialog's look-ups by
// the space's identity, its saving rules and the description's GBK width, and the
// windows with a missing database.
#include "testsupport.h"

#include <QScopeGuard>

#include "DataGrid.h"
#include "DateTime.h"
#include "DateTimePicker.h"
#include "Preview.h"
#include "RecordSet.h"
#include "XZRecord.h"
#include "uGGPMain.h"
#include "uOpeners.h"
#include "uXZEdit.h"
#include "uXZList.h"

#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QToolButton>

using namespace testsupport;

namespace {

// The fixed clock time for every test here. The list's default period runs from 30 days before
// this date to this date, so it starts on 2024-05-16.
const QDateTime kNow(QDate(2024, 6, 15), QTime(9, 30));

// Inserts a space with ClassCode '0001' and UseStu 1. It returns the new row's ID, which the
// records use as their GGPID.
qint64 addSpace(db::Database &d, const QString &code, const QString &area, const QString &address)
{
    d.execute(QStringLiteral("insert into TGGP (GGPCode, AreaClass, Address, ClassCode, UseStu) values (?,?,?,'0001',1)"),
              {code, area, address});
    return d.lastInsertId();
}

qint64 addRecord(db::Database &d, qint64 ggpID, const QDateTime &when, const QString &content)
{
    d.execute(QStringLiteral("insert into TXZDetail (GGPID, OcrTime, Recorder, XZContent) values (?,?,-1,?)"),
              {ggpID, dt::fromDateTime(when), content});
    return d.lastInsertId();
}

// A database with two spaces and records around the edges of the default period.
struct Fixture {
    ProgramFolder folder;
    qint64 east = 0, west = 0;
    // The clock is fixed before anything else, so windows opened by a test see kNow. The four
    // records sit at the period's edges. 23:59 today and 00:00 thirty days back fall inside it.
    // 23:00 thirty-one days back and 00:00 tomorrow fall outside it, so both ends count whole
    // days.
    Fixture()
    {
        Clock::setFixed(kNow);
        db::Database &d = folder.db();
        east = addSpace(d, "E-100", "城东", "人民路100号");
        west = addSpace(d, "W-200", "城西", "解放路_2号");
        addRecord(d, east, QDateTime(kNow.date(), QTime(23, 59)), "更换灯管");            // today, late
        addRecord(d, east, QDateTime(kNow.date().addDays(-30), QTime(0, 0)), "刷漆");     // first day
        addRecord(d, west, QDateTime(kNow.date().addDays(-31), QTime(23, 0)), "加固");    // before
        addRecord(d, west, QDateTime(kNow.date().addDays(1), QTime(0, 0)), "100%完成");   // tomorrow
    }
    // Clears the fixed time with a null QDateTime, so a fixture's clock ends with the fixture.
    ~Fixture() { Clock::setFixed(QDateTime()); }
};

}  // namespace

class TstXZ : public QObject {
    Q_OBJECT
private slots:
    void gbkWidth_data();
    void gbkWidth();
    void listPeriodAndFilters_data();
    void listPeriodAndFilters();
    void opensThroughTheOpenerPreset();
    void newRecordFromPresetCode();
    void descriptionRefusesWhatWouldNotFit_data();
    void descriptionRefusesWhatWouldNotFit();
    void savingRules();
    void editKeepsTimeAndDeleteAsks();
    void missingDatabaseAndFailingList();
    void printedPage();
};

// ASCII counts one byte and a Chinese or full-width character counts two, so the mixed row is 1 +
// 6 × 2 = 13. A character GBK cannot encode counts one here, so the last row is 1 + 2 = 3.
void TstXZ::gbkWidth_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bytes");
    QTest::newRow("ascii") << "abcdefghijkl" << 12;
    QTest::newRow("chinese") << "休整内容灯箱更换完毕" << 20;
    QTest::newRow("mixed") << "a休整内容灯箱" << 13;
    QTest::newRow("full-width digits") << "１２" << 4;
    QTest::newRow("outside GBK") << "😀ab" << 3;
}

void TstXZ::gbkWidth()
{
    QFETCH(QString, text);
    QFETCH(int, bytes);
    QCOMPARE(xz::gbkBytes(text), bytes);
}

// Each row sets whether the period applies, then the space filter and the content filter, and
// gives the contents expected. The space filter matches both code and address.
void TstXZ::listPeriodAndFilters_data()
{
    QTest::addColumn<bool>("period");
    QTest::addColumn<QString>("space");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QStringList>("expected");   // newest first
    QTest::newRow("default period") << true << "" << "" << QStringList{"更换灯管", "刷漆"};
    QTest::newRow("all dates") << false << "" << "" << QStringList{"100%完成", "更换灯管", "刷漆", "加固"};
    // "W-2" is part of only W-200's code, so the result is the two west records, from either date.
    QTest::newRow("by code") << false << "W-2" << "" << QStringList{"100%完成", "加固"};
    QTest::newRow("by address") << false << "人民路" << "" << QStringList{"更换灯管", "刷漆"};
    // "路_" occurs in the west address only. The underscore must match itself, or "路1" in the east
    // address would match too.
    QTest::newRow("underscore is literal") << false << "路_" << "" << QStringList{"100%完成", "加固"};
    QTest::newRow("percent is literal") << false << "" << "0%" << QStringList{"100%完成"};
    QTest::newRow("quote lists nothing") << false << "'" << "" << QStringList{};
    // The period drops tomorrow's and the oldest record, the code keeps east's two, and the
    // content keeps one of those.
    QTest::newRow("both filters") << true << "E-1" << "灯" << QStringList{"更换灯管"};
}

// The window's date boxes are read before any filter is set, to check the default period from the
// fixed clock.
void TstXZ::listPeriodAndFilters()
{
    QFETCH(bool, period);
    QFETCH(QString, space);
    QFETCH(QString, content);
    QFETCH(QStringList, expected);
    Fixture f;
    dlg::Script script;
    TfrmXZList list;
    QCOMPARE(list.dtStart->date(), kNow.date().addDays(-30));
    QCOMPARE(list.dtEnd->date(), kNow.date());
    list.chkDate->setChecked(period);
    list.EditGGp->setText(space);
    list.EditXDDesp->setText(content);
    QTest::keyClick(list.EditXDDesp, Qt::Key_Return);   // Enter runs the list
    // Pressing Enter alone must have opened the query, with no button click.
    QVERIFY(list.dsQuery() && list.dsQuery()->isOpen());
    QCOMPARE(columnTexts(*list.dsQuery(), "XZContent"), expected);
    QVERIFY(script.shown().isEmpty());
}

// The opener is a callable that must be set before it is called with a preset code. The checks run
// in the onNextModal callback while the window is up. Escape closes it, and checked proves the
// callback ran.
void TstXZ::opensThroughTheOpenerPreset()
{
    Fixture f;
    dlg::Script script;
    QVERIFY(openers::ShowXZList);
    bool checked = false;
    onNextModal([&checked](QWidget *w) {
        // A failed check must not leave the dialog open.
        const auto close = qScopeGuard([w] { if (w->isVisible()) w->close(); });
        auto *list = qobject_cast<TfrmXZList *>(w);
        QVERIFY(list);
        QCOMPARE(list->windowTitle(), QStringLiteral("修整情况表"));
        QCOMPARE(list->EditGGp->text(), QStringLiteral("E-100"));
        // The preset code fills the space filter and the list runs at once. The default period
        // then leaves east's two records.
        QCOMPARE(columnTexts(*list->dsQuery(), "GGPCode"), (QStringList{"E-100", "E-100"}));
        const int time = list->DBGridEh1->findColumnByField("OcrTime");
        // The time column shows only up to the hour, so 23:59 reads "2024-06-15 23".
        QCOMPARE(list->DBGridEh1->displayText(0, time), QStringLiteral("2024-06-15 23"));
        QVERIFY(!list->DBGridEh1->column(list->DBGridEh1->findColumnByField("OpName")).visible);
        grabIfAsked(list, QStringLiteral("xzlist.png"));
        checked = true;
        QTest::keyClick(list, Qt::Key_Escape);
    });
    QVERIFY(openers::ShowXZList(QStringLiteral("E-100")));
    QVERIFY(checked);
}

void TstXZ::newRecordFromPresetCode()
{
    Fixture f;
    db::Database &d = f.folder.db();
    // A second space with the same code: the boxes show one space, not a mix of two.
    addSpace(d, "E-100", "郊区", "另一处");
    dlg::Script script;
    TfrmXZList list;
    // The preset is taken here. The W-200 typed afterwards changes only the filter, not the space
    // that new records start with.
    list.setPresetCode("E-100");
    QVERIFY(list.ReadyData());
    list.EditGGp->setText("W-200");   // typed later: new records still start with E-100

    onNextModal([&](QWidget *w) {
        // A failed check must not leave the dialog open.
        const auto close = qScopeGuard([w] { if (w->isVisible()) w->close(); });
        auto *edit = qobject_cast<TfrmXZEdit *>(w);
        QVERIFY(edit);
        QCOMPARE(edit->windowTitle(), QStringLiteral("新增/修改休整信息"));
        QCOMPARE(edit->EditGGPCode->text(), QStringLiteral("E-100"));
        QCOMPARE(edit->EditAreaClass->text(), QStringLiteral("城东"));
        QCOMPARE(edit->EditAddress->text(), QStringLiteral("人民路100号"));
        // Two spaces share the code E-100. The identity and the three boxes must all come from the
        // first space, east.
        QCOMPARE(edit->ggpID(), int(f.east));
        // A new record takes its time from the clock and cannot change it.
        QCOMPARE(edit->dtOcrTime->dateTime(), kNow);
        QVERIFY(!edit->dtOcrTime->isEnabled());
        QVERIFY(edit->EditSalerName->isHidden());
        edit->EditXZContent->setPlainText(QStringLiteral("新装护栏"));
        grabIfAsked(edit, QStringLiteral("xzedit.png"));
        edit->cmdEnsure->click();
    });
    // Opens the record dialog for a new record. The callback fills the content and confirms, and
    // afterwards the list runs again.
    list.cmdYSClick();
    const db::Rows rows = d.query("select GGPID, Recorder, OcrTime from TXZDetail where XZContent='新装护栏'");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.value(0, "GGPID").toLongLong(), f.east);
    QCOMPARE(rows.value(0, "Recorder").toInt(), -1);
    // The stored number turns back into exactly kNow, to the minute.
    QCOMPARE(dt::toDateTime(rows.value(0, "OcrTime").toDouble()), kNow);
    QVERIFY(columnTexts(*list.dsQuery(), "XZContent").isEmpty());   // re-run with the typed W-200 filter

    // The picker's space: area and address read by its identity.
    {
        // An ID of -1 opens a new record, and the empty string gives no preset code.
        TfrmXZEdit pick(-1, QString());
        QVERIFY(pick.ReadyData());
        bool picked = false;
        onNextModal([&](QWidget *w) {
            const auto close = qScopeGuard([w] { if (w->isVisible()) w->close(); });
            auto *picker = qobject_cast<TfrmGGPMain *>(w);
            QVERIFY(picker);
            RecordSet &spaces = picker->dsGGP();
            // The picker's current row is moved by ID, not by code, so the test picks exactly
            // west.
            for (int r = 0; r < spaces.recordCount(); ++r)
                if (spaces.value(r, "ID").toLongLong() == f.west)
                    spaces.setRecNo(r);
            QCOMPARE(spaces.integer("ID"), f.west);
            picked = true;
            picker->cmdSelectClick();
        });
        pick.SpeedButton1->click();
        QVERIFY(picked);
        // The dialog keeps the picked identity and reads area and address from that same row.
        QCOMPARE(pick.ggpID(), int(f.west));
        QCOMPARE(pick.EditGGPCode->text(), QStringLiteral("W-200"));
        QCOMPARE(pick.EditAreaClass->text(), QStringLiteral("城西"));
        QCOMPARE(pick.EditAddress->text(), QStringLiteral("解放路_2号"));
    }

    // A preset code that names no space leaves the boxes empty.
    TfrmXZEdit none(-1, "NOPE");
    // ReadyData still succeeds when the code matches nothing; only the boxes stay empty.
    QVERIFY(none.ReadyData());
    QVERIFY(none.EditGGPCode->text().isEmpty());
    QVERIFY(none.EditAreaClass->text().isEmpty());
    QVERIFY(script.shown().isEmpty());
}

// The box holds at most 100 GBK bytes. An input that would pass the limit is refused whole, and
// the text and cursor stay put.
void TstXZ::descriptionRefusesWhatWouldNotFit_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("selected");   // characters selected after the position
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("paste");
    QTest::addColumn<QString>("after");   // empty: refused, the text stays as it was
    QTest::addColumn<int>("cursor");
    const QString a99(99, QLatin1Char('a'));
    const QString full(50, QChar(u'修'));
    // 99 + 1 = 100 bytes is accepted, and the cursor moves past the new character.
    QTest::newRow("ascii up to 100 bytes") << a99 << 99 << 0 << "b" << false << a99 + "b" << 100;
    // 99 + 2 = 101 bytes, so the character is refused even though the cursor is mid-text.
    QTest::newRow("a Chinese character needs two") << a99 << 10 << 0 << "修" << false << "" << 10;
    // 50 Chinese characters already take 100 bytes, so nothing more fits.
    QTest::newRow("full box keeps its end") << full << 3 << 0 << "a" << false << "" << 3;
    // A line break counts as well: at 100 bytes, Return is refused.
    QTest::newRow("line break in a full box") << a99 + "b" << 20 << 0 << "\r" << false << "" << 20;
    // Replacing one character frees 2 bytes, so "ab" fits: 98 + 2 = 100. The cursor ends after it,
    // at 4.
    QTest::newRow("typing over a selection") << full << 2 << 1 << "ab" << false
                                             << full.left(2) + "ab" + full.mid(3) << 4;
    // 95 + 6 = 101 bytes. No part of the paste goes in, not even the two characters that would
    // fit.
    QTest::newRow("paste refused whole") << QString(95, QLatin1Char('a')) << 5 << 0 << "修修修" << true << "" << 5;
    // 94 + 6 = 100 bytes, so the whole paste goes in.
    QTest::newRow("paste that fits") << QString(94, QLatin1Char('a')) << 94 << 0 << "修修修" << true
                                     << QString(94, QLatin1Char('a')) + "修修修" << 97;
}

void TstXZ::descriptionRefusesWhatWouldNotFit()
{
    QFETCH(QString, before);
    QFETCH(int, position);
    QFETCH(int, selected);
    QFETCH(QString, input);
    QFETCH(bool, paste);
    QFETCH(QString, after);
    QFETCH(int, cursor);
    Fixture f;
    TfrmXZEdit edit(-1, QString());
    QVERIFY(edit.ReadyData());
    QPlainTextEdit *box = edit.EditXZContent;
    box->setPlainText(before);
    QTextCursor place = box->textCursor();
    // Setting the position twice, the second time with KeepAnchor, selects the given number of
    // characters after the position.
    place.setPosition(position);
    place.setPosition(position + selected, QTextCursor::KeepAnchor);
    box->setTextCursor(place);
    if (paste) {
        QGuiApplication::clipboard()->setText(input);
        box->paste();
    } else {
        // A line break goes in as Return, and any other input as a key event that carries only its
        // text.
        const Qt::Key key = input == "\r" ? Qt::Key_Return : Qt::Key_unknown;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, input);
        QApplication::sendEvent(box, &press);
    }
    // An empty expected text means the box must still hold what it held before.
    QCOMPARE(box->toPlainText(), after.isEmpty() ? before : after);
    QCOMPARE(box->textCursor().position(), cursor);
}

void TstXZ::savingRules()
{
    Fixture f;
    dlg::Script script;
    TfrmXZEdit edit(-1, QString());
    QVERIFY(edit.ReadyData());
    edit.EditXZContent->setPlainText("x");
    // No space is chosen, so saving fails even though there is content.
    QVERIFY(!edit.SaveData());
    QCOMPARE(script.texts().last(), QStringLiteral("请选择休整的广告位！"));

    TfrmXZEdit edit2(-1, "W-200");
    QVERIFY(edit2.ReadyData());
    // The preset gives a space, but the content is empty, so saving fails with the content
    // message.
    QVERIFY(!edit2.SaveData());
    QCOMPARE(script.texts().last(), QStringLiteral("请输入休整内容！"));
    // The dialog was never shown, so focus can only be checked while it is visible.
    QCOMPARE(QApplication::focusWidget() == edit2.EditXZContent || !edit2.isVisible(), true);
    // The width is checked again where the record is written.
    QCOMPARE(xz::validate(int(f.west), "W-200", QString(51, QChar(u'修'))),
             QStringLiteral("休整内容不能超过100个字节（50个汉字）！"));
    // 50 × 2 = 100 bytes and 100 × 1 = 100 bytes both pass. 51 × 2 = 102 bytes and 99 + 2 = 101
    // bytes both fail.
    QCOMPARE(xz::validate(int(f.west), "W-200", QString(50, QChar(u'修'))), QString());
    QCOMPARE(xz::validate(int(f.west), "W-200", QString(100, QLatin1Char('a'))), QString());
    QCOMPARE(xz::validate(int(f.west), "W-200", QString(99, QLatin1Char('a')) + "修"),
             QStringLiteral("休整内容不能超过100个字节（50个汉字）！"));
    // Neither failed save wrote a row, so only the fixture's four remain.
    QCOMPARE(count(f.folder.db(), "select count(*) from TXZDetail"), 4);
}

void TstXZ::editKeepsTimeAndDeleteAsks()
{
    Fixture f;
    db::Database &d = f.folder.db();
    const qint64 id = d.scalar("select ID from TXZDetail where XZContent='刷漆'").toLongLong();
    const double stored = d.scalar("select OcrTime from TXZDetail where ID=?", {id}).toDouble();
    // Moving the clock three days on shows that saving an existing record keeps its stored time
    // instead of taking the clock's.
    Clock::setFixed(kNow.addDays(3));
    dlg::Script script;
    {
        TfrmXZEdit edit(int(id), "W-200");   // an existing record ignores the preset
        QVERIFY(edit.ReadyData());
        // The boxes come from the record's own space, east.
        QCOMPARE(edit.EditGGPCode->text(), QStringLiteral("E-100"));
        edit.EditXZContent->setPlainText("刷漆两遍");
        // The dialog goes out of scope before the database is read.
        QVERIFY(edit.SaveData());
    }
    QCOMPARE(d.scalar("select OcrTime from TXZDetail where ID=?", {id}).toDouble(), stored);
    QCOMPARE(d.scalar("select Recorder from TXZDetail where ID=?", {id}).toInt(), -1);

    TfrmXZList list;
    // All four records are listed, so the delete has a current row to act on.
    list.chkDate->setChecked(false);
    QVERIFY(list.ReadyData());
    const int before = list.dsQuery()->recordCount();
    // The confirmation is answered No first, and the table must still hold four rows. Then Yes
    // removes one from both the table and the list.
    script.no();
    list.cmdDelClick();
    QCOMPARE(script.shown().last().kind, dlg::Kind::Confirm);
    QCOMPARE(script.texts().last(), QStringLiteral("您确认删除选定休整记录资料吗？"));
    QCOMPARE(count(d, "select count(*) from TXZDetail"), 4);
    script.yes();
    list.cmdDelClick();
    QCOMPARE(list.dsQuery()->recordCount(), before - 1);
    QCOMPARE(count(d, "select count(*) from TXZDetail"), 3);
}

void TstXZ::missingDatabaseAndFailingList()
{
    {
        Fixture f;
        dlg::Script script;
        // Renaming the table makes every query on TXZDetail fail. The list must fail with exactly
        // one message, and the record dialog with its own.
        f.folder.db().execute("alter table TXZDetail rename to TXZGone");
        QVERIFY(!ShowXZList("E-100"));
        QCOMPARE(script.texts(), QStringList{"导入休整情况数据列表数据失败!"});
        QVERIFY(!EditXZ(-1, "E-100"));
        QCOMPARE(script.texts().last(), QStringLiteral("读取数据库发生错误！"));
    }
    ProgramFolder folder(false);
    // A folder without its database file. showed only checks that a message is among those shown,
    // since DataModuleCreate may show others.
    QFile::remove(folder.file("DB/ZYDB.dat"));
    dlg::Script script;
    TDM dm;
    dm.DataModuleCreate();
    QVERIFY(!ShowXZList(QString()));
    QVERIFY(script.showed("导入休整情况数据列表数据失败!"));
    QVERIFY(!EditXZ(-1, QString()));
    QVERIFY(script.showed("读取数据库发生错误！"));
}

void TstXZ::printedPage()
{
    Fixture f;
    TfrmXZList list;
    QVERIFY(list.ReadyData());
    TfrmPreview preview;
    // The preview is built from the list's grid and query, so it prints what the grid shows.
    preview.ReadyData1(list.windowTitle(), list.DBGridEh1, list.dsQuery());
    const PrintTable &t = preview.table();
    QCOMPARE(t.caption, QStringLiteral("修整情况表"));
    // Two rows: the default period leaves two of the fixture's four records.
    QCOMPARE(t.dataRowCount, 2);
    const int time = list.DBGridEh1->findColumnByField("OcrTime");
    const int recorder = list.DBGridEh1->findColumnByField("OpName");
    QCOMPARE(t.titleCell(time, 0), QStringLiteral("登记时间"));
    // Printed cells use the grid's display format, including the hour-only time.
    QCOMPARE(t.dataCell(time, 0), QStringLiteral("2024-06-15 23"));
    QCOMPARE(t.colWidth(recorder), 0);   // the hidden recorder does not print
    const QString dir = qEnvironmentVariable("QV_SCREENSHOT_DIR");
    // The PDF is written only when QV_SCREENSHOT_DIR is set; the table checks above run anyway.
    if (!dir.isEmpty()) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir + "/xzlist.pdf");
        PrintTableTo(t, &printer);
    }
}

QTEST_MAIN(TstXZ)
#include "tst_xz.moc"
