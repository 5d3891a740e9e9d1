/*
 * Tests the space editor window and its record: how fields are checked, focus and tab order, how
 * new, copied and changed spaces reach TGGP, what the drop-down lists offer, and the box length
 * limits. They also cover attachments, whose TGGPFJ rows and store files must follow save or
 * cancel, plus the document-editor hook, an all-or-nothing save that can be retried, and the
 * EditGGP entry point. Each test builds its own ProgramFolder with a fresh database, and init
 * fixes the clock so file names from the store are predictable. Message boxes are caught and
 * answered by a dlg::Script in scope.
 */
#include "testsupport.h"

#include "DataGrid.h"
#include "DateTime.h"
#include "FJStore.h"
#include "GGPRecord.h"
#include "uGGPEdit.h"
#include "uResFJDocEdit.h"
#include "uResFJ.h"

#include <QToolButton>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace ggpedit;

namespace {

using testsupport::count;
using testsupport::pngBytes;
using testsupport::storeFiles;

// A space with every column that the editor reads, and some that it must leave alone.
int insertFullSpace(db::Database &db, int salerID)
{
    // Fills every column the editor reads plus HasBZ, WD, JD, the SelfDField columns, XZDesp and
    // Livelyland, which the editor must leave alone. ClassCode '0002' differs from the codes
    // callers pass, so a test can tell whose class code wins. Unit 1, UseStu 0 and PosBandID 9
    // give non-default values to compare. Returns the new row's ID.
    db.execute(QStringLiteral(
                   "insert into TGGP (ClassCode,GGPCode,MideaType,MideaStyle,AreaClass,Address,[Size],"
                   "DPosition,DRoute,AreaClassPY,AddressPY,Price,Unit,UseStu,Desp,SalerID,HasBZ,WD,JD,"
                   "PosBandID,SelfDField1,SelfDField2,SelfDField5,XZDesp,Livelyland) values "
                   "('0002','B-07','灯箱','横版','东区','人民路口','3x6','东','1路','DQ','RMLK',1234.5,1,0,"
                   "'备注',?,1,30.5,120.25,9,'自定义1','自定义2','自定义5','休整','x')"),
               {salerID});
    return int(db.lastInsertId());
}

// Adds only the TGGPFJ row and writes no file. mainID need not match a TGGP row, which the orphan
// test relies on. type defaults to 0, the kind the grid shows as a picture.
int insertAttachment(db::Database &db, int mainID, const QString &name, const QString &fileName, int type = 0)
{
    db.execute(QStringLiteral("insert into TGGPFJ (MainID,FJType,FJName,FileName) values (?,?,?,?)"),
               {mainID, type, name, fileName});
    return int(db.lastInsertId());
}

// Answers the picture dialog that the editor opens next: chooses src and confirms.
void answerPictureDialog(const QString &src)
{
    // Queued with a zero delay so it runs inside the modal loop of the dialog the next command
    // opens. It must therefore be set up before that command is called, because the command blocks
    // until the dialog closes.
    QTimer::singleShot(0, [src] {
        auto *d = qobject_cast<TfrmResFJ *>(QApplication::activeModalWidget());
        QVERIFY(d);
        // The script lives only inside the lambda, so its file answer serves the file chooser that
        // choosePicture opens; cmdSaveClick then confirms the dialog.
        dlg::Script script;
        script.file(src);
        d->choosePicture();
        d->cmdSaveClick();
    });
}

// The least input that passes GGPRecord::validate: a code, an address and a non-zero price, with
// every other field left at its default.
GGPFields validFields()
{
    GGPFields f;
    f.GGPCode = QStringLiteral("A01");
    f.Address = QStringLiteral("人民路");
    f.Price = QStringLiteral("100");
    return f;
}

}  // namespace

// Qt Test runs each private slot as a test; init and cleanup run around every one of them.
class TstGGPEdit : public QObject {
    Q_OBJECT
private slots:
    // A fixed moment makes new store names equal to its stamp; cleanup passes an invalid QDateTime
    // after each test.
    void init() { Clock::setFixed(QDateTime(QDate(2024, 6, 1), QTime(10, 0, 0))); }
    void cleanup() { Clock::setFixed(QDateTime()); }

    void checksPriceAndCode_data();
    void checksPriceAndCode();
    void windowChecksInOrderWithFocus();
    void tabRunsRowByRow();
    void savesNewSpace();
    void copyCarriesListedFieldsOnly();
    void changeKeepsColumnsTheEditorDoesNotOwn();
    void deletedIdOpensNewSpace();
    void listsOfferDistinctValues();
    void boxesLimitedToColumnWidths();

    void addedPictureGoesOnCancel_data();
    void addedPictureGoesOnCancel();
    void addedPictureStaysOnSave();
    void removedAttachmentStaysOnCancel();
    void removedAttachmentGoesOnSave();
    void addedThenRemovedGoesEitherWay();
    void sharedFileIsKept();
    void hostileStoredNameNeverReachesOutside();
    void documentCommandsFollowTheHook();

    void saveIsAtomicAndRetryWritesOnce();
    void editGGPReportsSaveAndLoadFailure();
    void grabEditor();
};

// Each row names the first field expected to fail, or None, so the checks run code, then address,
// then price. A single blank passes the code check but the empty address still fails. Price
// refuses empty, zero, the untouched mask of blanks around a point, a lone point and letters. It
// accepts 0.01, blanks inside the digits as in " 1 234.50", and the largest value the mask allows.
void TstGGPEdit::checksPriceAndCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("price");
    QTest::addColumn<int>("field");
    // Plain ints, because the field column is declared as int.
    const int none = Problem::None, code = Problem::Code, addr = Problem::Address, price = Problem::Price;
    QTest::newRow("all empty: code first") << "" << "" << "" << code;
    QTest::newRow("no address") << "A1" << "" << "5" << addr;
    QTest::newRow("blank code passes") << " " << "" << "" << addr;
    QTest::newRow("empty price") << "A1" << "路" << "" << price;
    QTest::newRow("price 0.00") << "A1" << "路" << "0.00" << price;
    QTest::newRow("untouched mask") << "A1" << "路" << "        .  " << price;
    QTest::newRow("point only") << "A1" << "路" << "." << price;
    QTest::newRow("not a number") << "A1" << "路" << "abc" << price;
    QTest::newRow("0.01") << "A1" << "路" << "0.01" << none;
    QTest::newRow("blanks in price") << "A1" << "路" << " 1 234.50" << none;
    QTest::newRow("largest") << "A1" << "路" << "99999999.99" << none;
}

// validate returns the first failing field with its message; the message is empty exactly when the
// field is None.
void TstGGPEdit::checksPriceAndCode()
{
    QFETCH(QString, code);
    QFETCH(QString, address);
    QFETCH(QString, price);
    QFETCH(int, field);
    GGPFields f;
    f.GGPCode = code;
    f.Address = address;
    f.Price = price;
    const Problem p = GGPRecord::validate(f);
    QCOMPARE(int(p.field), field);
    // Each failing field maps to its own message constant; None maps to an empty string.
    const QString expected = field == Problem::Code      ? QString::fromUtf8(kNoCodeMessage)
                             : field == Problem::Address ? QString::fromUtf8(kNoAddressMessage)
                             : field == Problem::Price   ? QString::fromUtf8(kNoPriceMessage)
                                                         : QString();
    QCOMPARE(p.message, expected);
}

// SaveData shows one message per failure, moves focus to the failing box and writes nothing. The
// window must be active, or focusWidget would not reflect where the editor put focus.
void TstGGPEdit::windowChecksInOrderWithFocus()
{
    testsupport::ProgramFolder folder;
    TfrmGGPEdit frm;
    QVERIFY(frm.ReadyData(QStringLiteral("0001"), -1, 0));
    frm.show();
    frm.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&frm));
    // Created after the window is up, so it catches only the messages SaveData shows.
    dlg::Script script;

    QVERIFY(!frm.SaveData());
    QCOMPARE(script.texts(), QStringList({"请输入广告牌编码，以方便查询！"}));
    QCOMPARE(QApplication::focusWidget(), frm.EditGGPCode);

    // A code with a blank inside passes the check; the row at the end shows it stored with the
    // blank removed.
    frm.EditGGPCode->setText(QStringLiteral("A 01"));
    script.clear();
    QVERIFY(!frm.SaveData());
    QCOMPARE(script.texts(), QStringList({"请输入广告牌详细地址，以方便查询！"}));
    QCOMPARE(QApplication::focusWidget(), frm.cmbAddress);

    // The address box is a line edit, so it takes setText.
    frm.cmbAddress->setText(QStringLiteral("人民路"));
    frm.EditPrice->setText(QStringLiteral("0.00"));
    script.clear();
    QVERIFY(!frm.SaveData());
    QCOMPARE(script.texts(), QStringList({"请输入基本报价！"}));
    QCOMPARE(QApplication::focusWidget(), frm.EditPrice);
    // None of the three failed saves wrote a row.
    QCOMPARE(count(folder.db(), "select count(*) from TGGP"), 0);

    frm.EditPrice->setText(QStringLiteral("0.01"));
    script.clear();
    // A passing save shows no message and leaves cancelled() false.
    QVERIFY(frm.SaveData());
    QVERIFY(script.shown().isEmpty());
    QVERIFY(!frm.cancelled());
    QCOMPARE(folder.db().scalar("select GGPCode from TGGP").toString(), QString("A01"));
}

// Starting from the code box, each Tab must land on the next widget in the list, which runs
// through the form row by row.
void TstGGPEdit::tabRunsRowByRow()
{
    testsupport::ProgramFolder folder;
    TfrmGGPEdit frm;
    QVERIFY(frm.ReadyData(QString(), -1, 0));
    frm.show();
    frm.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&frm));
    frm.EditGGPCode->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), frm.EditGGPCode);
    const QList<QWidget *> expected{frm.sbSelClass, frm.cmbMideaType, frm.cmbMideaStyle, frm.cmbAreaClass,
                                    frm.cmbSize, frm.cmbDPosition, frm.cmbDRoute, frm.cmbAddress, frm.sbSelCWJB,
                                    frm.cmbUseStu, frm.EditPrice, frm.cmbUnit, frm.EditDesp};
    for (QWidget *next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        // isAncestorOf accepts focus landing on a child of the expected widget, such as an
        // editable combo's line edit. On failure the message names the expected object and the
        // class of the one that got focus.
        QVERIFY2(focus == next || next->isAncestorOf(focus),
                 qPrintable(QString("expected %1, got %2").arg(next->objectName(), focus ? focus->metaObject()->className() : "none")));
    }
}

// A new space starts with the default unit and state shown and an empty price. Leading, trailing
// and inner blanks are removed from the code.
void TstGGPEdit::savesNewSpace()
{
    testsupport::ProgramFolder folder;
    db::Database &db = folder.db();
    {
        TfrmGGPEdit frm;
        QVERIFY(frm.ReadyData(QStringLiteral("0003"), -1, 0));
        // The form lives in an inner block so it is destroyed before the table is read.
        QCOMPARE(frm.windowTitle(), QString("新增广告位信息"));
        QCOMPARE(frm.cmbUnit->currentText(), QString("天"));
        QCOMPARE(frm.cmbUseStu->currentText(), QString("启用"));
        QVERIFY(frm.EditPrice->text().isEmpty());
        frm.EditGGPCode->setText(QStringLiteral(" A 01 "));
        frm.cmbAreaClass->setEditText(QStringLiteral("A座12号"));
        frm.cmbAddress->setText(QStringLiteral("王小明路"));
        frm.cmbMideaType->setEditText(QStringLiteral("灯箱"));
        frm.cmbSize->setEditText(QStringLiteral("3x6"));
        frm.EditPrice->setText(QStringLiteral("1234.5"));
        // Unit and state are stored as the combo index: index 2 becomes Unit 2 and index 0 becomes
        // UseStu 0.
        frm.cmbUnit->setCurrentIndex(2);
        frm.cmbUseStu->setCurrentIndex(0);
        frm.EditDesp->setText(QStringLiteral("说明"));
        QVERIFY(frm.SaveData());
    }
    const db::Rows r = db.query("select * from TGGP");
    QCOMPARE(r.size(), 1);
    QCOMPARE(r.value(0, "GGPCode").toString(), QString("A01"));
    QCOMPARE(r.value(0, "ClassCode").toString(), QString("0003"));
    QCOMPARE(r.value(0, "AreaClass").toString(), QString("A座12号"));
    // The PY columns hold one initial per character, keeping letters and digits, so the area text
    // becomes "AZ12H".
    QCOMPARE(r.value(0, "AreaClassPY").toString(), QString("AZ12H"));
    QCOMPARE(r.value(0, "AddressPY").toString(), QString("WXML"));
    QCOMPARE(r.value(0, "MideaType").toString(), QString("灯箱"));
    QCOMPARE(r.value(0, "Size").toString(), QString("3x6"));
    QCOMPARE(r.value(0, "Price").toDouble(), 1234.5);
    QCOMPARE(r.value(0, "Unit").toInt(), 2);
    QCOMPARE(r.value(0, "UseStu").toInt(), 0);
    // With no saler or band picked, both IDs are stored as 0; the untouched style is left null or
    // empty.
    QCOMPARE(r.value(0, "SalerID").toInt(), 0);
    QCOMPARE(r.value(0, "PosBandID").toInt(), 0);
    QCOMPARE(r.value(0, "Desp").toString(), QString("说明"));
    QVERIFY(r.value(0, "MideaStyle").isNull() || r.value(0, "MideaStyle").toString().isEmpty());

    // Codes need not be unique; a code of blanks is stored as "0".
    GGPRecord again(db);
    again.load(QString(), -1);
    GGPFields f = validFields();
    f.GGPCode = QStringLiteral("A 01");
    f.SalerID = 7;
    again.save(f);
    GGPRecord blank(db);
    blank.load(QString(), -1);
    f.GGPCode = QStringLiteral("   ");
    blank.save(f);
    QCOMPARE(count(db, "select count(*) from TGGP where GGPCode='A01'"), 2);
    // A code made only of blanks passes validation and is stored as "0".
    QCOMPARE(db.scalar("select GGPCode from TGGP where ID=?", {blank.ggpID()}).toString(), QString("0"));
    QCOMPARE(db.scalar("select SalerID from TGGP where ID=?", {again.ggpID()}).toInt(), 7);
}

// Passing a copy source ID with no own ID opens a new space filled from the source. The price
// shows two decimals, the saler name is looked up in TEmployee, and Unit 1 and UseStu 0 show as
// their texts. No attachments come along.
void TstGGPEdit::copyCarriesListedFieldsOnly()
{
    testsupport::ProgramFolder folder;
    db::Database &db = folder.db();
    db.execute("insert into TEmployee (Name) values ('张三')");
    const int saler = int(db.lastInsertId());
    const int source = insertFullSpace(db, saler);
    insertAttachment(db, source, "正面", "20200101000000.JPG");

    TfrmGGPEdit frm;
    QVERIFY(frm.ReadyData(QStringLiteral("0001"), -1, source));
    QCOMPARE(frm.windowTitle(), QString("新增广告位信息"));
    QCOMPARE(frm.EditGGPCode->text(), QString("B-07"));
    QCOMPARE(frm.EditPrice->text(), QString("1234.50"));
    QCOMPARE(frm.EditSalerName->text(), QString("张三"));
    QCOMPARE(frm.cmbUnit->currentText(), QString("月"));
    QCOMPARE(frm.cmbUseStu->currentText(), QString("禁用"));
    QCOMPARE(frm.record()->attachments().recordCount(), 0);
    QVERIFY(frm.SaveData());

    const int copy = frm.record()->ggpID();
    QVERIFY(copy != source);
    const db::Rows src = db.query("select * from TGGP where ID=?", {source});
    const db::Rows dst = db.query("select * from TGGP where ID=?", {copy});
    // Every listed column equals the source's. That includes ClassCode, so the caller's "0001" is
    // ignored when copying.
    for (const char *column : {"ClassCode", "GGPCode", "MideaType", "MideaStyle", "AreaClass", "Address", "Size",
                               "DPosition", "DRoute", "Price", "Unit", "UseStu", "Desp", "SalerID", "PosBandID"})
        QCOMPARE(dst.value(0, column), src.value(0, column));
    QCOMPARE(dst.value(0, "ClassCode").toString(), QString("0002"));   // the source's, not the caller's
    QCOMPARE(dst.value(0, "PosBandID").toInt(), 9);
    // Columns the editor does not own are not copied: HasBZ, WD and JD come back as 0, and the
    // text columns stay null.
    for (const char *column : {"HasBZ", "WD", "JD"})
        QCOMPARE(dst.value(0, column).toDouble(), 0.0);
    for (const char *column : {"SelfDField1", "SelfDField2", "SelfDField5", "XZDesp", "Livelyland"})
        QVERIFY2(dst.value(0, column).isNull(), column);
    // Saving the copy writes no attachment rows and leaves the source's one row in place.
    QCOMPARE(count(db, "select count(*) from TGGPFJ where MainID=?", {copy}), 0);
    QCOMPARE(count(db, "select count(*) from TGGPFJ where MainID=?", {source}), 1);

    // A copy source that is gone leaves an empty new space.
    GGPRecord gone(db);
    gone.load(QStringLiteral("0001"), -1, 999);
    QVERIFY(gone.isNew());
    QVERIFY(gone.fields.GGPCode.isEmpty());
    QCOMPARE(gone.classCode, QString("0001"));
}

// Opening an existing row shows the view/modify title. The class code is taken from the row
// ("0002"), not from the caller's "0009", and the stored price 88 shows as "88.00".
void TstGGPEdit::changeKeepsColumnsTheEditorDoesNotOwn()
{
    testsupport::ProgramFolder folder;
    db::Database &db = folder.db();
    const int id = insertFullSpace(db, 0);
    db.execute("update TGGP set Price=88 where ID=?", {id});

    TfrmGGPEdit frm;
    QVERIFY(frm.ReadyData(QStringLiteral("0009"), id, 0));
    QCOMPARE(frm.windowTitle(), QString("查看/修改广告位信息"));
    QCOMPARE(frm.EditPrice->text(), QString("88.00"));
    QCOMPARE(frm.record()->classCode, QString("0002"));
    frm.cmbAddress->setText(QStringLiteral("咖啡街"));
    // The save rewrites the address and recomputes its initials. HasBZ, WD, the custom fields,
    // XZDesp and PosBandID keep their stored values.
    QVERIFY(frm.SaveData());

    const db::Rows r = db.query("select * from TGGP");
    QCOMPARE(r.size(), 1);
    QCOMPARE(r.value(0, "Address").toString(), QString("咖啡街"));
    QCOMPARE(r.value(0, "AddressPY").toString(), QString("KFJ"));
    QCOMPARE(r.value(0, "ClassCode").toString(), QString("0002"));
    QCOMPARE(r.value(0, "HasBZ").toInt(), 1);
    QCOMPARE(r.value(0, "WD").toDouble(), 30.5);
    QCOMPARE(r.value(0, "SelfDField1").toString(), QString("自定义1"));
    QCOMPARE(r.value(0, "XZDesp").toString(), QString("休整"));
    QCOMPARE(r.value(0, "PosBandID").toInt(), 9);
}

// ID 77 has no TGGP row, so the editor opens a new space instead. The leftover attachment row for
// 77 is neither loaded nor deleted when the new space is saved.
void TstGGPEdit::deletedIdOpensNewSpace()
{
    testsupport::ProgramFolder folder;
    db::Database &db = folder.db();
    insertAttachment(db, 77, "孤儿", "20200101000000.JPG");   // left behind by a deleted space
    TfrmGGPEdit frm;
    QVERIFY(frm.ReadyData(QStringLiteral("0001"), 77, 0));
    QCOMPARE(frm.windowTitle(), QString("新增广告位信息"));
    QVERIFY(frm.EditGGPCode->text().isEmpty());
    QCOMPARE(frm.record()->attachments().recordCount(), 0);
    frm.EditGGPCode->setText("N1");
    frm.cmbAddress->setText("新路");
    frm.EditPrice->setText("1");
    QVERIFY(frm.SaveData());
    QCOMPARE(count(db, "select count(*) from TGGP"), 1);
    QCOMPARE(count(db, "select count(*) from TGGPFJ where MainID=77"), 1);
}

// Four typed rows plus one with a null type; the row with the smallest ID is opened.
void TstGGPEdit::listsOfferDistinctValues()
{
    testsupport::ProgramFolder folder;
    db::Database &db = folder.db();
    for (const char *type : {"乙", "甲", "乙", ""})
        db.execute("insert into TGGP (GGPCode,MideaType,DRoute) values ('x',?,'1路')", {QString::fromUtf8(type)});
    db.execute("insert into TGGP (GGPCode) values ('y')");   // a null type
    const int id = int(db.scalar("select min(ID) from TGGP").toLongLong());

    TfrmGGPEdit frm;
    QVERIFY(frm.ReadyData(QString(), id, 0));
    QStringList items;
    for (int i = 0; i < frm.cmbMideaType->count(); ++i)
        items << frm.cmbMideaType->itemText(i);
    // The list drops empty and null values and merges duplicates. 甲 is listed before 乙 although 乙
    // was inserted first.
    QCOMPARE(items, QStringList({"甲", "乙"}));
    // The opened row's own type is kept as the current text; all four routes are the same, so the
    // route list has one entry.
    QCOMPARE(frm.cmbMideaType->currentText(), QString("乙"));   // the row's own value kept
    QCOMPARE(frm.cmbDRoute->count(), 1);

    TfrmGGPEdit fresh;
    // A new space gets the same list but no current text.
    QVERIFY(fresh.ReadyData(QString(), -1, 0));
    QCOMPARE(fresh.cmbMideaType->count(), 2);
    QVERIFY(fresh.cmbMideaType->currentText().isEmpty());
    QVERIFY(fresh.cmbDRoute->currentText().isEmpty());
}

// Each text box is limited to 50 characters and the description to 100.
void TstGGPEdit::boxesLimitedToColumnWidths()
{
    testsupport::ProgramFolder folder;
    TfrmGGPEdit frm;
    QVERIFY(frm.ReadyData(QString(), -1, 0));
    for (QLineEdit *box : {frm.EditGGPCode, frm.cmbAddress, frm.cmbMideaType->lineEdit(),
                           frm.cmbMideaStyle->lineEdit(), frm.cmbAreaClass->lineEdit(),
                           frm.cmbDPosition->lineEdit(), frm.cmbDRoute->lineEdit(), frm.cmbSize->lineEdit()})
        QCOMPARE(box->maxLength(), 50);
    QCOMPARE(frm.EditDesp->maxLength(), 100);

    // What fits the boxes fits the columns.
    frm.EditGGPCode->setText(QString(60, QChar(u'码')));
    frm.cmbAddress->setText(QString(60, QChar(u'路')));
    frm.cmbAreaClass->setEditText(QString(60, QChar(u'区')));
    frm.EditDesp->setText(QString(120, QChar(u'注')));
    // Typed key by key so the input mask applies: eight digits fit before the point.
    QTest::keyClicks(frm.EditPrice, "123456789");   // the ninth digit is refused
    QCOMPARE(frm.EditPrice->text().size(), 8);
    dlg::Script script;
    QVERIFY(frm.SaveData());
    const db::Rows r = folder.db().query("select GGPCode, Address, AreaClassPY, Desp from TGGP");
    QCOMPARE(r.value(0, "GGPCode").toString().size(), 50);
    // The initials column is also 50 long, one initial for each of the 50 characters kept.
    QCOMPARE(r.value(0, "AreaClassPY").toString().size(), 50);
    QCOMPARE(r.value(0, "Desp").toString().size(), 100);
}

// The three ways of leaving the window without saving, each run as one row.
void TstGGPEdit::addedPictureGoesOnCancel_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("cancel button") << "button";
    QTest::newRow("escape") << "esc";
    QTest::newRow("close box") << "close";
}

// Appending a picture copies it at once into the store under the clock stamp with a .JPG ending.
// The grid shows the source's base name and the picture type.
void TstGGPEdit::addedPictureGoesOnCancel()
{
    QFETCH(QString, how);
    testsupport::ProgramFolder folder;
    const QString src = testsupport::writeFile(folder.file("pics/门头.jpg"), pngBytes(6, 4, qRgb(1, 2, 3)));
    TfrmGGPEdit frm;
    QVERIFY(frm.ReadyData(QString(), -1, 0));
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    answerPictureDialog(src);
    frm.cmdAppendClick();
    QCOMPARE(frm.record()->attachments().recordCount(), 1);
    QCOMPARE(frm.DBGridEh1->displayText(0, 1), QString("门头"));
    QCOMPARE(frm.DBGridEh1->displayText(0, 2), QString("图片"));
    QCOMPARE(storeFiles(), QStringList({"20240601100000.JPG"}));

    if (how == "button")
        frm.cmdCancel->click();
    else if (how == "esc")
        QTest::keyClick(&frm, Qt::Key_Escape);
    else
        frm.close();
    // Every way out hides the window and sets cancelled(), removes the copied file and writes no
    // rows.
    QVERIFY(frm.isHidden());
    QVERIFY(frm.cancelled());
    QVERIFY(storeFiles().isEmpty());
    QCOMPARE(count(folder.db(), "select count(*) from TGGPFJ"), 0);
    QCOMPARE(count(folder.db(), "select count(*) from TGGP"), 0);
}

// Both pictures come from the same source, so both rows are named after its base name "a".
void TstGGPEdit::addedPictureStaysOnSave()
{
    testsupport::ProgramFolder folder;
    const QString src = testsupport::writeFile(folder.file("a.png"), pngBytes(6, 4, qRgb(1, 2, 3)));
    TfrmGGPEdit frm;
    QVERIFY(frm.ReadyData(QString(), -1, 0));
    answerPictureDialog(src);
    frm.cmdAppendClick();
    // The clock is fixed, so the second copy in the same second is named one second later rather
    // than reusing the first file.
    answerPictureDialog(src);   // a second picture in the same second gets its own file
    frm.cmdAppendClick();
    frm.EditGGPCode->setText("P1");
    frm.cmbAddress->setText("北路");
    frm.EditPrice->setText("10");
    QVERIFY(frm.SaveData());
    const int id = frm.record()->ggpID();
    const db::Rows fj = folder.db().query("select * from TGGPFJ order by ID");
    QCOMPARE(fj.size(), 2);
    // Both rows point at the ID the save gave the space and have type 0.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(fj.value(i, "MainID").toInt(), id);
        QCOMPARE(fj.value(i, "FJType").toInt(), 0);
        QCOMPARE(fj.value(i, "FJName").toString(), QString("a"));
    }
    QCOMPARE(fj.value(0, "FileName").toString(), QString("20240601100000.JPG"));
    QCOMPARE(fj.value(1, "FileName").toString(), QString("20240601100001.JPG"));
    QCOMPARE(storeFiles(), QStringList({"20240601100000.JPG", "20240601100001.JPG"}));
}

// Removing a stored attachment is only pending: the file stays in the store, and cancelling keeps
// both the file and the row.
void TstGGPEdit::removedAttachmentStaysOnCancel()
{
    testsupport::ProgramFolder folder;
    db::Database &db = folder.db();
    const int id = insertFullSpace(db, 0);
    insertAttachment(db, id, "正面", "20200101000000.JPG");
    testsupport::writeFile(fjstore::pathOf("20200101000000.JPG"), "picture");

    TfrmGGPEdit frm;
    QVERIFY(frm.ReadyData(QString(), id, 0));
    QCOMPARE(frm.record()->attachments().recordCount(), 1);
    dlg::Script script;
    // Answers the first delete confirmation with No, so the attachment must still be there.
    script.no();
    frm.cmdDeleteClick();   // "No" keeps it
    QCOMPARE(script.texts(), QStringList({"您确认删除选定的附件吗？"}));
    QCOMPARE(frm.record()->attachments().recordCount(), 1);
    frm.cmdDeleteClick();   // the next answer is Yes
    QCOMPARE(frm.record()->attachments().recordCount(), 0);
    QCOMPARE(storeFiles(), QStringList({"20200101000000.JPG"}));
    frm.cmdCancel->click();
    QCOMPARE(storeFiles(), QStringList({"20200101000000.JPG"}));
    QCOMPARE(count(db, "select count(*) from TGGPFJ where MainID=?", {id}), 1);
}

// setRecNo(0) selects the first attachment so that the delete removes that one.
void TstGGPEdit::removedAttachmentGoesOnSave()
{
    testsupport::ProgramFolder folder;
    db::Database &db = folder.db();
    const int id = insertFullSpace(db, 0);
    insertAttachment(db, id, "正面", "20200101000000.JPG");
    insertAttachment(db, id, "侧面", "20200101000001.JPG");
    testsupport::writeFile(fjstore::pathOf("20200101000000.JPG"), "front");
    testsupport::writeFile(fjstore::pathOf("20200101000001.JPG"), "side");

    TfrmGGPEdit frm;
    QVERIFY(frm.ReadyData(QString(), id, 0));
    frm.record()->attachments().setRecNo(0);
    dlg::Script script;
    frm.cmdDeleteClick();
    // The file is not removed when the row is deleted, only once the save has gone through.
    QCOMPARE(storeFiles().size(), 2);   // not before the save
    QVERIFY(frm.SaveData());
    QCOMPARE(storeFiles(), QStringList({"20200101000001.JPG"}));
    QCOMPARE(db.scalar("select FJName from TGGPFJ where MainID=?", {id}).toString(), QString("侧面"));
    QCOMPARE(count(db, "select count(*) from TGGPFJ"), 1);
}

// Runs once cancelling and once saving, each in a fresh folder. A picture added and removed within
// one session leaves no file and no row either way.
void TstGGPEdit::addedThenRemovedGoesEitherWay()
{
    for (bool save : {false, true}) {
        testsupport::ProgramFolder folder;
        const QString src = testsupport::writeFile(folder.file("a.png"), pngBytes(3, 3, qRgb(1, 2, 3)));
        TfrmGGPEdit frm;
        QVERIFY(frm.ReadyData(QString(), -1, 0));
        answerPictureDialog(src);
        frm.cmdAppendClick();
        dlg::Script script;
        frm.cmdDeleteClick();
        // The copied file stays until the window closes or saves.
        QCOMPARE(storeFiles().size(), 1);
        frm.EditGGPCode->setText("P1");
        frm.cmbAddress->setText("北路");
        frm.EditPrice->setText("10");
        if (save)
            QVERIFY(frm.SaveData());
        else
            frm.reject();
        QVERIFY2(storeFiles().isEmpty(), save ? "save" : "cancel");
        QCOMPARE(count(folder.db(), "select count(*) from TGGPFJ"), 0);
    }
}

// Two rows name the same file. Removing one of them and then saving must keep the file, because
// the other row still uses it.
void TstGGPEdit::sharedFileIsKept()
{
    // Older data can hold two attachments on one file (named in the same second).
    testsupport::ProgramFolder folder;
    db::Database &db = folder.db();
    const int id = insertFullSpace(db, 0);
    insertAttachment(db, id, "一", "20200101000000.JPG");
    insertAttachment(db, id, "二", "20200101000000.JPG");
    testsupport::writeFile(fjstore::pathOf("20200101000000.JPG"), "shared");
    GGPRecord record(db);
    record.load(QString(), id);
    record.removeAttachment(0);
    // save comes before dropDeletedFiles, so files are removed only after the rows are written.
    record.save(record.fields);
    record.dropDeletedFiles();
    QCOMPARE(storeFiles(), QStringList({"20200101000000.JPG"}));
    QCOMPARE(count(db, "select count(*) from TGGPFJ"), 1);
}

// A stored name with a parent-folder step points outside the store.
void TstGGPEdit::hostileStoredNameNeverReachesOutside()
{
    testsupport::ProgramFolder folder;
    db::Database &db = folder.db();
    const int id = insertFullSpace(db, 0);
    insertAttachment(db, id, "坏", "../x");
    const QString outside = testsupport::writeFile(folder.file("DB/x"), "keep me");

    TfrmGGPEdit frm;
    QVERIFY(frm.ReadyData(QString(), id, 0));
    dlg::Script script;
    // Editing that row shows one error and leaves the stored name as it was.
    frm.cmdEditClick();   // the picture dialog refuses it
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(script.shown().first().kind, dlg::Kind::Error);
    QCOMPARE(frm.record()->attachments().text("FileName"), QString("../x"));

    // Deleting the row does not queue its name for removal, so the save removes only the row and
    // the file outside survives.
    frm.cmdDeleteClick();
    QVERIFY(frm.record()->deletedFiles().isEmpty());
    QVERIFY(frm.SaveData());
    QVERIFY(QFileInfo::exists(outside));
    QCOMPARE(count(db, "select count(*) from TGGPFJ"), 0);
}

// A document attachment is stored as type FJDocument and shown in the grid as a document.
void TstGGPEdit::documentCommandsFollowTheHook()
{
    testsupport::ProgramFolder folder;
    db::Database &db = folder.db();
    const int id = insertFullSpace(db, 0);
    insertAttachment(db, id, "说明书", "20200101000000.RVF", FJDocument);
    {
        // With no document editor hooked, adding documents is off and editing is off for a
        // document row, but deleting stays on.
        SetResFJDocEditor(nullptr);
        TfrmGGPEdit frm;
        QVERIFY(frm.ReadyData(QString(), id, 0));
        QVERIFY(!frm.Button2->isEnabled());
        QVERIFY(!frm.cmdEdit->isEnabled());   // a document row without the document editor
        QVERIFY(frm.cmdDelete->isEnabled());
        QCOMPARE(frm.DBGridEh1->displayText(0, 2), QString("文档"));
    }

    // Static so the capture-free lambda can count its calls. A negative ID means a new document,
    // so a stamped name with the document ending is made; the hook then writes the file and sets
    // the display name.
    static int calls = 0;
    SetResFJDocEditor([](int ID, QString &FJName, QString &FileName) {
        ++calls;
        if (ID < 0)
            FileName = fjstore::newFileName(Clock::now(), fjstore::kDocumentExt);
        testsupport::writeFile(fjstore::pathOf(FileName), "rvf");
        FJName = QStringLiteral("文档") + QString::number(calls);
        return true;
    });
    TfrmGGPEdit frm;
    QVERIFY(frm.ReadyData(QString(), id, 0));
    QVERIFY(frm.Button2->isEnabled());
    QVERIFY(frm.cmdEdit->isEnabled());
    // Editing the existing document keeps its file name and renames it 文档1; appending creates a
    // second document.
    frm.cmdEditClick();
    frm.cmdAppendDocClick();
    // Puts the real editor back before the checks, so a failed check cannot leave the test hook in
    // place.
    SetResFJDocEditor(EditResFJDoc);
    QCOMPARE(calls, 2);
    QVERIFY(frm.SaveData());
    const db::Rows fj = db.query("select FJType, FJName, FileName from TGGPFJ order by ID");
    QCOMPARE(fj.size(), 2);
    QCOMPARE(fj.value(0, "FJName").toString(), QString("文档1"));
    // The appended document is stored as type 1 with a name from the fixed clock stamp.
    QCOMPARE(fj.value(1, "FJType").toInt(), 1);
    QCOMPARE(fj.value(1, "FileName").toString(), QString("20240601100000.RVF"));
}

// The temporary trigger makes every attachment insert fail on this connection.
void TstGGPEdit::saveIsAtomicAndRetryWritesOnce()
{
    testsupport::ProgramFolder folder;
    db::Database &db = folder.db();
    const QString src = testsupport::writeFile(folder.file("a.png"), pngBytes(3, 3, qRgb(1, 2, 3)));
    TfrmGGPEdit frm;
    QVERIFY(frm.ReadyData(QStringLiteral("0001"), -1, 0));
    answerPictureDialog(src);
    frm.cmdAppendClick();
    frm.EditGGPCode->setText("T1");
    frm.cmbAddress->setText("南路");
    frm.EditPrice->setText("5");

    db.execute("create temp trigger fail_fj before insert on TGGPFJ begin select raise(abort, 'disk full'); end");
    dlg::Script script;
    // The failed save reports the store error and sets cancelled(). It also leaves no TGGP row, so
    // inserting the space was undone along with the attachment, and the copied file stays pending.
    QVERIFY(!frm.SaveData());
    QCOMPARE(script.texts(), QStringList({"存储数据发生错误！"}));
    QVERIFY(frm.cancelled());
    QCOMPARE(count(db, "select count(*) from TGGP"), 0);
    QCOMPARE(count(db, "select count(*) from TGGPFJ"), 0);
    QCOMPARE(storeFiles().size(), 1);   // still the editor's, pending

    db.execute("drop trigger fail_fj");
    script.clear();
    // The retry after dropping the trigger writes exactly one space and one attachment, so the
    // first attempt left nothing to duplicate. ggpID matches the stored row.
    QVERIFY(frm.SaveData());
    QVERIFY(script.shown().isEmpty());
    QCOMPARE(count(db, "select count(*) from TGGP"), 1);
    const int id = int(db.scalar("select ID from TGGP").toLongLong());
    QCOMPARE(frm.record()->ggpID(), id);
    QCOMPARE(count(db, "select count(*) from TGGPFJ where MainID=?", {id}), 1);
    QCOMPARE(count(db, "select count(*) from TGGPFJ"), 1);
    QCOMPARE(storeFiles().size(), 1);
}

// EditGGP runs the editor as a modal window; this timer fills it in and clicks OK, so the call
// returns true and writes the row.
void TstGGPEdit::editGGPReportsSaveAndLoadFailure()
{
    testsupport::ProgramFolder folder;
    db::Database &db = folder.db();
    QTimer::singleShot(0, [] {
        auto *frm = qobject_cast<TfrmGGPEdit *>(QApplication::activeModalWidget());
        QVERIFY(frm);
        frm->EditGGPCode->setText("E1");
        frm->cmbAddress->setText("西路");
        frm->EditPrice->setText("3");
        frm->cmdEnsure->click();
    });
    QVERIFY(EditGGP(QStringLiteral("0001"), -1, 0));
    QCOMPARE(count(db, "select count(*) from TGGP"), 1);

    // Cancelling returns false and throws the address change away.
    QTimer::singleShot(0, [] {
        auto *frm = qobject_cast<TfrmGGPEdit *>(QApplication::activeModalWidget());
        QVERIFY(frm);
        frm->cmbAddress->setText("改");
        frm->cmdCancel->click();
    });
    const int id = int(db.scalar("select ID from TGGP").toLongLong());
    QVERIFY(!EditGGP(QString(), id, 0));
    QCOMPARE(db.scalar("select Address from TGGP").toString(), QString("西路"));

    // With the attachment table renamed, loading fails: EditGGP shows the read error and returns
    // false without opening the window, so no timer answer is needed. The rename is undone
    // afterwards.
    db.execute("alter table TGGPFJ rename to TGGPFJ_gone");
    dlg::Script script;
    QVERIFY(!EditGGP(QString(), id, 0));   // not shown: no timer answers it
    QCOMPARE(script.texts(), QStringList({"读取数据发生错误！"}));
    db.execute("alter table TGGPFJ_gone rename to TGGPFJ");
}

// Builds a complete space with a saler, a picture, a document and a class row, so that the class
// box shows the class name looked up by the space's ClassCode.
void TstGGPEdit::grabEditor()
{
    testsupport::ProgramFolder folder;
    db::Database &db = folder.db();
    db.execute("insert into TEmployee (Name) values ('张三')");
    const int id = insertFullSpace(db, int(db.lastInsertId()));
    insertAttachment(db, id, "正面照片", "20200101000000.JPG");
    insertAttachment(db, id, "位置说明", "20200101000001.RVF", FJDocument);
    db.execute("insert into TGGPClass (TypeCode,TypeName,ParTypeCode,nLeveal) values ('0002','户外灯箱','',0)");
    TfrmGGPEdit frm;
    QVERIFY(frm.ReadyData(QString(), id, 0));
    QCOMPARE(frm.EditClassName->text(), QString("户外灯箱"));
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    // A picture of the window is saved only when QV_SHOT_DIR is set.
    const QString out = qEnvironmentVariable("QV_SHOT_DIR");
    if (!out.isEmpty())
        QVERIFY(frm.grab().save(out + "/ggpedit.png"));
}

// QTEST_MAIN creates the application the widgets need. The moc include is required because the
// Q_OBJECT class is declared in this file.
QTEST_MAIN(TstGGPEdit)
#include "tst_ggpedit.moc"
