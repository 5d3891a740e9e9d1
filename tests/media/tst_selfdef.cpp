// The custom ad-space columns: the settings dialog and the catalogue applying them.
#include "testsupport.h"

#include "DataGrid.h"
#include "Dialogs.h"
#include "uGGPMain.h"
#include "uSelfDefDataSet.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using testsupport::ProgramFolder;

// Qt test slots that exercise the settings dialog for the five custom columns and the catalogue
// grid that reads those settings; each slot gets a fresh program folder and database from
// ProgramFolder.
class TestSelfDef : public QObject {
    Q_OBJECT
private slots:
    void saveOnEmptyTableWritesDefaults();
    void widthBoxTakesDigitsOnly();
    void widthIsBoundedWhenSaved();
    void savedSettingsReloadAndUpdate();
    void catalogueAppliesSettings();
    void catalogueOverEmptyTables();
    void cancelWritesNothing();
};

void TestSelfDef::saveOnEmptyTableWritesDefaults()
{
    ProgramFolder folder;
    TfrmSelfDefDataSet form;
    // ReadyData succeeds with no row in TSelfDataField, so the dialog fills itself from built-in
    // defaults.
    QVERIFY(form.ReadyData());
    form.EditWidth[3]->clear();   // an empty width is saved as 66
    form.SaveData();
    QVERIFY(!form.cancelled());
    const db::Rows rows = folder.db().query(QStringLiteral("select * from TSelfDataField"));
    // Saving over an empty table inserts exactly one settings row.
    QCOMPARE(rows.size(), 1);
    for (int i = 1; i <= 5; ++i) {
        const QString n = QString::number(i);
        QCOMPARE(rows.value(0, "ShowField" + n).toInt(), 0);
        QCOMPARE(rows.value(0, "FieldName" + n).toString(), QStringLiteral("自定义") + n);
        QCOMPARE(rows.value(0, "FieldWidth" + n).toInt(), 66);
    }
}

void TestSelfDef::widthBoxTakesDigitsOnly()
{
    ProgramFolder folder;
    TfrmSelfDefDataSet form;
    form.ReadyData();
    form.EditWidth[0]->clear();
    // Letters, the minus sign and the space are all dropped as typed, leaving only the digits.
    QTest::keyClicks(form.EditWidth[0], QStringLiteral("a1b2-3 x"));
    QCOMPARE(form.EditWidth[0]->text(), QStringLiteral("123"));
    QTest::keyClick(form.EditWidth[0], Qt::Key_Backspace);
    QCOMPARE(form.EditWidth[0]->text(), QStringLiteral("12"));
}

void TestSelfDef::widthIsBoundedWhenSaved()
{
    ProgramFolder folder;
    TfrmSelfDefDataSet form;
    form.ReadyData();
    form.EditWidth[2]->clear();
    QTest::keyClicks(form.EditWidth[2], QStringLiteral("999999999"));
    // The box stops accepting input after four digits, so 9999 is the largest value that can be
    // typed and the save-time check below must still catch it.
    QCOMPARE(form.EditWidth[2]->text(), QStringLiteral("9999"));
    dlg::Script script;
    form.SaveData();   // a width no screen shows is refused where it is written
    QCOMPARE(script.texts(), QStringList{QStringLiteral("列宽度应在0到2000像素之间！")});
    // A refused save leaves the form marked cancelled and inserts no row.
    QVERIFY(form.cancelled());
    QCOMPARE(folder.db().scalar(QStringLiteral("select count(*) from TSelfDataField")).toInt(), 0);

    // 2000 is the inclusive upper bound, so the same form can save it right after the refusal.
    form.EditWidth[2]->setText(QStringLiteral("2000"));
    form.SaveData();
    QCOMPARE(folder.db().scalar(QStringLiteral("select FieldWidth3 from TSelfDataField")).toInt(), 2000);
}

void TestSelfDef::savedSettingsReloadAndUpdate()
{
    ProgramFolder folder;
    {
        TfrmSelfDefDataSet form;
        form.ReadyData();
        form.CheckBox[1]->setChecked(true);
        form.EditName[1]->setText(QStringLiteral("灯光"));
        form.EditWidth[1]->setText(QStringLiteral("120"));
        form.EditName[4]->clear();   // an empty title is written empty
        form.SaveData();
    }
    // The first form is destroyed by its scope, so this one can only get its values back from the
    // database.
    TfrmSelfDefDataSet again;
    again.ReadyData();
    QVERIFY(again.CheckBox[1]->isChecked());
    QVERIFY(!again.CheckBox[0]->isChecked());
    QCOMPARE(again.EditName[1]->text(), QStringLiteral("灯光"));
    QCOMPARE(again.EditWidth[1]->text(), QStringLiteral("120"));
    QCOMPARE(again.EditName[4]->text(), QString());
    again.CheckBox[1]->setChecked(false);
    again.SaveData();
    // The second save updates the existing row instead of adding one.
    QCOMPARE(folder.db().scalar(QStringLiteral("select count(*) from TSelfDataField")).toInt(), 1);
    QCOMPARE(folder.db().scalar(QStringLiteral("select ShowField2 from TSelfDataField")).toInt(), 0);
}

void TestSelfDef::catalogueAppliesSettings()
{
    ProgramFolder folder;
    // Column 3 is turned on with an empty title and width 0, and columns 4 and 5 are left unset,
    // to check how the grid handles those values.
    folder.db().execute(QStringLiteral(
        "insert into TSelfDataField (ShowField1,ShowField2,ShowField3,FieldName1,FieldName2,FieldName3,"
        "FieldWidth1,FieldWidth2,FieldWidth3) values(1,0,1,'灯光','x','',90,50,0)"));
    folder.db().execute(QStringLiteral("insert into TGGP (GGPCode, SelfDField1) values('G', '有')"));
    dlg::Script script;
    TfrmGGPMain form;
    QVERIFY(form.ReadyTree());
    TDataGrid *g = form.DBGridEh2;
    const int c1 = form.GetColumnColByField(QStringLiteral("selfdfield1"));   // without regard to case
    const int c3 = form.GetColumnColByField(QStringLiteral("SelfDField3"));
    QVERIFY(c1 >= 0 && c3 >= 0);
    // An unknown field name gives -1 and does not throw.
    QCOMPARE(form.GetColumnColByField(QStringLiteral("NoSuchField")), -1);
    QVERIFY(g->column(c1).visible);
    QCOMPARE(g->column(c1).caption, QStringLiteral("灯光"));
    QCOMPARE(g->column(c1).width, 90);
    // Cell text comes straight from TGGP.SelfDField1.
    QCOMPARE(g->displayText(0, c1), QStringLiteral("有"));
    QVERIFY(!g->column(form.GetColumnColByField(QStringLiteral("SelfDField2"))).visible);
    QVERIFY(g->column(c3).visible);              // shown with an empty title, zero pixels wide
    QCOMPARE(g->column(c3).caption, QString());
    QCOMPARE(g->column(c3).width, 0);
    QVERIFY(script.shown().isEmpty());
}

void TestSelfDef::catalogueOverEmptyTables()
{
    ProgramFolder folder;
    dlg::Script script;
    TfrmGGPMain form;
    QVERIFY(form.ReadyTree());
    // With no settings row, all five custom columns stay hidden and keep their field names as
    // captions.
    QCOMPARE(form.DBGridEh2->rowCount(), 0);
    for (int i = 1; i <= 5; ++i) {
        const int c = form.GetColumnColByField(QStringLiteral("SelfDField%1").arg(i));
        QVERIFY(c >= 0);
        QVERIFY(!form.DBGridEh2->column(c).visible);
        QCOMPARE(form.DBGridEh2->column(c).caption, QStringLiteral("SelfDField%1").arg(i));
    }
    QVERIFY(script.shown().isEmpty());

    // Settings that cannot be read are reported; the catalogue opens as designed.
    folder.db().execute(QStringLiteral("alter table TSelfDataField rename to TSelfGone"));
    // The unreadable settings are reported once, already while the form is being built, before
    // ReadyTree runs.
    TfrmGGPMain broken;
    QCOMPARE(script.shown().size(), 1);
    // ReadyTree still succeeds after that report.
    QVERIFY(broken.ReadyTree());
}

void TestSelfDef::cancelWritesNothing()
{
    ProgramFolder folder;
    // ShowSelfDefDataSet blocks in the dialog's modal loop, so a zero-delay timer runs this code
    // once the dialog is open and active.
    QTimer::singleShot(0, [] {
        auto *f = qobject_cast<TfrmSelfDefDataSet *>(QApplication::activeModalWidget());
        f->CheckBox[0]->setChecked(true);
        // Escape closes the dialog and throws away the checkbox change, so ShowSelfDefDataSet
        // returns false and nothing is written.
        QTest::keyClick(f, Qt::Key_Escape);
    });
    QVERIFY(!ShowSelfDefDataSet());
    QCOMPARE(folder.db().scalar(QStringLiteral("select count(*) from TSelfDataField")).toInt(), 0);

    QTimer::singleShot(0, [] {
        // Emitting clicked on cmdEnsure confirms the dialog without changing any field, and one
        // row is saved.
        emit qobject_cast<TfrmSelfDefDataSet *>(QApplication::activeModalWidget())->cmdEnsure->clicked();
    });
    QVERIFY(ShowSelfDefDataSet());
    QCOMPARE(folder.db().scalar(QStringLiteral("select count(*) from TSelfDataField")).toInt(), 1);
}

QTEST_MAIN(TestSelfDef)
#include "tst_selfdef.moc"
