// The contract editor and its line dialog: what a save writes (all or nothing, the
// number taken at the save), the validation order, the refusals of a space, loading,
// copying and presets, and the line dialog's quantity and totals.
#include "testsupport.h"

#include "ContractRules.h"
#include "DataGrid.h"
#include "DateTime.h"
#include "DateTimePicker.h"
#include "uContractEdit.h"
#include "uContractEditDetail.h"
#include "uGGPMain.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

namespace {

// init fixes the clock at this moment for every test, so today's numbers begin C20240315 and
// picker defaults carry 10:30.
const QDateTime kNow(QDate(2024, 3, 15), QTime(10, 30));

// Dates are stored and compared as dt values, the doubles that dt::fromDateTime gives. at() builds
// one from a calendar date and an optional time, which defaults to midnight.
double at(int year, int month, int day, int hour = 0, int minute = 0)
{
    return dt::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute)));
}

using testsupport::count;
using testsupport::grabIfAsked;
using testsupport::onNextDialog;

// Ids of the seeded rows. A001 and A002 are in class 0001 and B001 alone in 0002, which the
// importClass calls rely on.
struct Company {
    int client = 0;
    int saler = 0;
    int dayBoard = 0;     // A001, 100.00 a day
    int monthBoard = 0;   // A002, 3000.00 a month
    int yearBoard = 0;    // B001, 20000.00 a year
};

// Adds a space with UseStu 1 and a fixed type, style and area. unit is the index 0, 1 or 2 for
// day, month or year, as the Company comments give; the line dialog shows 1 as 月 and 0 as 天.
int addSpace(db::Database &d, const char *classCode, const char *code, const char *address, double price, int unit)
{
    d.execute(QStringLiteral("insert into TGGP (ClassCode, GGPCode, MideaType, MideaStyle, AreaClass, Address, "
                             "Price, Unit, UseStu) values (?, ?, '路牌', '单面', '东区', ?, ?, ?, 1)"),
              {QString::fromUtf8(classCode), QString::fromUtf8(code), QString::fromUtf8(address), price, unit});
    return int(d.lastInsertId());
}

// Seeds one customer of ClientType 0, one salesperson and three spaces. Tests read that ClientType
// back as 1 after a successful save.
Company seed(db::Database &d)
{
    Company c;
    c.client = int(testsupport::addCustomer(d, QStringLiteral("远航贸易"), 0));   // a prospect as yet
    c.saler = int(testsupport::addSalesperson(d, QStringLiteral("王小明"), QStringLiteral("WXM")));
    c.dayBoard = addSpace(d, "0001", "A001", "人民路1号", 100, 0);
    c.monthBoard = addSpace(d, "0001", "A002", "人民路2号", 3000, 1);
    c.yearBoard = addSpace(d, "0002", "B001", "解放路8号", 20000, 2);
    return c;
}

// Builds a line with Total from contract::LineTotal, which is price times quantity plus both fees.
// For example, 100 × 31 + 20 + 12.6 gives 3132.60.
ContractLine line(int ggpID, const char *code, const char *address, int unit, double price, double qty,
                  double pubCust = 0, double makeCust = 0)
{
    ContractLine l;
    l.GGPID = ggpID;
    l.GGPCode = QString::fromUtf8(code);
    l.GGPName = QString::fromUtf8(address);
    l.GGPType = QStringLiteral("路牌");
    l.GGPStyle = QStringLiteral("单面");
    l.Unit = unit;
    l.Price = price;
    l.Qty = qty;
    l.PubCust = pubCust;
    l.MakeCust = makeCust;
    l.Total = contract::LineTotal(price, qty, pubCust, makeCust);
    return l;
}

// A stored contract with one line per space.
int storeContract(db::Database &d, const QString &billID, double start, double end, const QVector<int> &spaces,
                  int clientID = 0)
{
    // Writes a header and one line per space straight to the tables, without the editor. Every
    // line has code X and total 50, so two lines sum to 100.00; callers that need a real code
    // update it afterwards.
    d.execute(QStringLiteral("insert into TContract (BillID, PubStart, PubEnd, ClientID) values (?, ?, ?, ?)"),
              {billID, start, end, clientID});
    const qint64 id = d.lastInsertId();
    for (int s : spaces)
        d.execute(QStringLiteral("insert into TContractDetail (MainID, GGPID, GGPCode, Total) values (?, ?, 'X', 50)"),
                  {id, s});
    return int(id);
}

// The codes of a contract's lines, in stored order.
QStringList columnTextsOf(db::Database &d, int contractID)
{
    // The codes come back ordered by ID, so lines written later appear at the end.
    QStringList codes;
    const db::Rows rows =
        d.query(QStringLiteral("select GGPCode from TContractDetail where MainID = ? order by ID"), {contractID});
    for (const auto &r : rows.rows)
        codes << r.value(0).toString();
    return codes;
}

// A new contract for the company's customer and salesperson, 1 to 31 March.
void prepareNew(TfrmContractEdit &frm, const Company &c)
{
    // The opener state is the contract id, a preset space, a preset customer and a number to copy.
    // All -1 with no number means a blank new contract. The state must be set before ReadyData,
    // which loads the form from it.
    frm.setOpenerState(-1, -1, -1, QString());
    QVERIFY(frm.ReadyData());
    frm.setClient(c.client, QStringLiteral("远航贸易"));
    frm.setSaler(c.saler, QStringLiteral("王小明"));
    // The period runs 1 to 31 March. Tests that book another contract in March rely on it to
    // clash.
    frm.dtPubStart->setValue(at(2024, 3, 1, 10, 30));
    frm.dtPubEnd->setValue(at(2024, 3, 31, 10, 30));
}

}  // namespace

class TstContractEdit : public QObject {
    Q_OBJECT
private slots:
    // The fixed clock makes bill numbers, record dates and picker defaults predictable. cleanup
    // hands Clock an empty QDateTime after each test.
    void init() { Clock::setFixed(kNow); }
    void cleanup() { Clock::setFixed(QDateTime()); }

    void newContractSavedWithLinesAndFormalCustomer();
    void totalsRecomputedWhenTotalLosesFocus();
    void validationOrder();
    void failedLineBatchWritesNothingAndRetryWritesOnce();
    void numberIsTakenWhenSaving();
    void numbersOfTheDayUsedUp();
    void uncheckedPickersStoreNoDate();
    void spaceRefusals();
    void failedBookingCheckRefusesTheLine();
    void existingContract();
    void saveSetsStateFromPayments_data();
    void saveSetsStateFromPayments();
    void totalBeyondTheBoundRefused_data();
    void totalBeyondTheBoundRefused();
    void savesOfAnotherProgramAreNotMerged();
    void customerDeletedMeanwhile();
    void bookingsCheckedWhenSaving_data();
    void bookingsCheckedWhenSaving();
    void copiedContractAndPresets();
    void classImportAndDelete();
    void lineDialog();
    void lineDialogOpenerWithPickerCancelled();
    void viewOnly();
    void attachmentsAndPrinting();
    void enterMovesToNextField();
};

void TstContractEdit::newContractSavedWithLinesAndFormalCustomer()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    const Company c = seed(d);

    TfrmContractEdit frm;
    prepareNew(frm, c);
    // A new contract is offered the first number of the fixed day as soon as it opens, before any
    // save, and starts with a zero pre-total.
    QCOMPARE(frm.windowTitle(), QStringLiteral("新增广告发布合同信息"));
    QCOMPARE(frm.EditBillID->text(), QStringLiteral("C202403150001"));
    QCOMPARE(frm.EditPreTotal->text(), QStringLiteral("0.00"));
    // the first focus lands where the user types, not on a box the program fills
    frm.show();
    frm.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&frm));
    QTRY_VERIFY(QApplication::focusWidget());
    const auto *first = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(!first || !first->isReadOnly());
    // These boxes, which the program fills itself, take focus only by a click, so Tab passes over
    // them.
    for (QLineEdit *box : {frm.EditBillID, frm.EditClientName, frm.EditSalerName, frm.EditPreTotal, frm.EditTotal})
        QCOMPARE(box->focusPolicy(), Qt::ClickFocus);

    QVERIFY(frm.appendLine(line(c.dayBoard, "A001", "人民路1号", 0, 100, 31, 20, 12.6)));
    QVERIFY(frm.appendLine(line(c.monthBoard, "A002", "人民路2号", 1, 3000, 1.03)));
    QCOMPARE(frm.EditPreTotal->text(), QStringLiteral("6222.60"));   // 3132.60 + 3090.00
    frm.EditOtherCust->setText(QStringLiteral("10"));
    frm.EditZK->setText(QStringLiteral("2.5"));
    // 6222.60 plus 10 other costs, less the 2.5 in ZK, gives 6230.10: ZK is subtracted from the
    // total.
    QCOMPARE(frm.EditTotal->text(), QStringLiteral("6230.10"));
    QCOMPARE(frm.DBGridEh1->rowCount(), 2);
    // The footer of the grid's Total column shows the sum of the lines, without other costs or
    // discount.
    QCOMPARE(frm.DBGridEh1->footerText(frm.DBGridEh1->findColumnByField(QStringLiteral("Total"))),
             QStringLiteral("6222.60"));
    frm.EditPubContent->setText(QStringLiteral("春季促销"));
    grabIfAsked(&frm, QStringLiteral("contract_editor.png"));

    QVERIFY(frm.SaveData());
    // A successful save shows no message at all.
    QVERIFY(script.shown().isEmpty());
    const db::Rows h = d.query(QStringLiteral("select * from TContract"));
    QCOMPARE(h.size(), 1);
    QCOMPARE(h.value(0, QStringLiteral("BillID")).toString(), QStringLiteral("C202403150001"));
    QCOMPARE(h.value(0, QStringLiteral("ClientID")).toInt(), c.client);
    QCOMPARE(h.value(0, QStringLiteral("SalerID")).toInt(), c.saler);
    QCOMPARE(h.value(0, QStringLiteral("RecDate")).toDouble(), dt::fromDateTime(kNow));   // time of day kept
    QCOMPARE(h.value(0, QStringLiteral("PubStart")).toDouble(), at(2024, 3, 1, 10, 30));
    QCOMPARE(h.value(0, QStringLiteral("PubEnd")).toDouble(), at(2024, 3, 31, 10, 30));
    QCOMPARE(h.value(0, QStringLiteral("PreTotal")).toDouble(), 6222.60);
    QCOMPARE(h.value(0, QStringLiteral("OtherCust")).toDouble(), 10.0);
    QCOMPARE(h.value(0, QStringLiteral("ZK")).toDouble(), 2.5);
    QCOMPARE(h.value(0, QStringLiteral("Total")).toDouble(), 6230.10);
    QCOMPARE(h.value(0, QStringLiteral("FinStu")).toInt(), 0);
    // OcrYear, OcrQuarter and OcrMonth are text taken from the record date, with quarter and month
    // in two digits: 15 March gives 2024, 01, 03.
    QCOMPARE(h.value(0, QStringLiteral("OcrYear")).toString(), QStringLiteral("2024"));
    QCOMPARE(h.value(0, QStringLiteral("OcrQuarter")).toString(), QStringLiteral("01"));
    QCOMPARE(h.value(0, QStringLiteral("OcrMonth")).toString(), QStringLiteral("03"));
    QCOMPARE(h.value(0, QStringLiteral("PubContent")).toString(), QStringLiteral("春季促销"));
    const int id = h.value(0, QStringLiteral("ID")).toInt();
    // After the save, the form holds the new contract's id.
    QCOMPARE(frm.contractID(), id);

    const db::Rows lines = d.query(QStringLiteral("select * from TContractDetail order by ID"));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.value(0, QStringLiteral("MainID")).toInt(), id);
    QCOMPARE(lines.value(1, QStringLiteral("MainID")).toInt(), id);
    QCOMPARE(lines.value(0, QStringLiteral("MakeCust")).toLongLong(), 13);   // 12.6 stored whole
    QCOMPARE(lines.value(0, QStringLiteral("Total")).toDouble(), 3132.60);   // with the fee as typed
    // line() sets no AreaClass; the stored value is the area of the space's own row.
    QCOMPARE(lines.value(0, QStringLiteral("AreaClass")).toString(), QStringLiteral("东区"));
    QCOMPARE(lines.value(1, QStringLiteral("Unit")).toInt(), 1);
    QCOMPARE(lines.value(1, QStringLiteral("Qty")).toDouble(), 1.03);

    // The prospect became a formal customer.
    QCOMPARE(count(d, QStringLiteral("select ClientType from TBuy where ID = ?"), {c.client}), 1);
}

void TstContractEdit::validationOrder()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    const Company c = seed(d);

    TfrmContractEdit frm;
    frm.setOpenerState(-1, -1, -1, QString());
    QVERIFY(frm.ReadyData());
    // Start 1 April and end 1 March: an inverted period for the third check to catch.
    frm.dtPubStart->setValue(at(2024, 4, 1));
    frm.dtPubEnd->setValue(at(2024, 3, 1));
    frm.dtPubEnd->setChecked(false);   // compared even when unchecked

    // Each failure in turn, each mended before the next shows.
    const QStringList expected{QStringLiteral("请选择客户名称！"), QStringLiteral("请选择业务员名称！"),
                               QStringLiteral("结束时间必须在发布时间之后！"),
                               QStringLiteral("您需要选择至少一个广告位！")};
    // mend[i] cures the failure that expected[i] names, so each attempt shows exactly one message.
    // The order of the list is the order in which SaveData checks: customer, salesperson, period,
    // then at least one line.
    const QList<std::function<void()>> mend{
        [&] { frm.setClient(c.client, QStringLiteral("远航贸易")); },
        [&] { frm.setSaler(c.saler, QStringLiteral("王小明")); },
        [&] { frm.dtPubEnd->setValue(at(2024, 4, 1)); },
        [&] { QVERIFY(frm.appendLine(line(c.dayBoard, "A001", "人民路1号", 0, 100, 1))); },
    };
    // The script is cleared before each attempt so that only that attempt's messages are compared.
    // No refused attempt writes a header.
    for (int i = 0; i < expected.size(); ++i) {
        script.clear();
        QVERIFY(!frm.SaveData());
        QCOMPARE(script.texts(), QStringList{expected[i]});
        QCOMPARE(count(d, QStringLiteral("select count(*) from TContract")), 0);
        mend[i]();
    }
    script.clear();
    // With all four mended, an end equal to the start is accepted.
    QVERIFY(frm.SaveData());
    QCOMPARE(count(d, QStringLiteral("select count(*) from TContract")), 1);
    // count reads the single PubEnd value here; 0 is how an unchecked picker is stored.
    QCOMPARE(count(d, QStringLiteral("select PubEnd from TContract")), 0);   // unchecked end: no date
}

void TstContractEdit::failedLineBatchWritesNothingAndRetryWritesOnce()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    const Company c = seed(d);

    TfrmContractEdit frm;
    prepareNew(frm, c);
    QVERIFY(frm.appendLine(line(c.dayBoard, "A001", "人民路1号", 0, 100, 31)));
    QVERIFY(frm.appendLine(line(c.monthBoard, "A002", "人民路2号", 1, 3000, 1.03)));

    // A temporary trigger aborts every insert into TContractDetail. The header write can succeed,
    // but the line write fails within the same save.
    d.execute(QStringLiteral("create temp trigger fail_lines before insert on TContractDetail "
                             "begin select raise(abort, 'injected'); end"));
    QVERIFY(!frm.SaveData());
    // The whole save is undone. There is no header and no line, the customer keeps type 0, and the
    // form has no contract id but still shows the number it offered.
    QCOMPARE(script.texts(), QStringList{QStringLiteral("存储数据库发生错误！")});
    QCOMPARE(count(d, QStringLiteral("select count(*) from TContract")), 0);
    QCOMPARE(count(d, QStringLiteral("select count(*) from TContractDetail")), 0);
    QCOMPARE(count(d, QStringLiteral("select ClientType from TBuy where ID = ?"), {c.client}), 0);
    QCOMPARE(frm.contractID(), -1);
    QCOMPARE(frm.EditBillID->text(), QStringLiteral("C202403150001"));

    d.execute(QStringLiteral("drop trigger fail_lines"));
    // With the trigger gone, the same form saves once: one header carrying the offered number,
    // with both lines under the new id and nothing left from the failed try.
    QVERIFY(frm.SaveData());
    QCOMPARE(count(d, QStringLiteral("select count(*) from TContract")), 1);
    QCOMPARE(count(d, QStringLiteral("select count(*) from TContractDetail")), 2);
    QCOMPARE(count(d, QStringLiteral("select count(*) from TContractDetail where MainID = ?"), {frm.contractID()}),
             2);
    QCOMPARE(d.scalar(QStringLiteral("select BillID from TContract")).toString(), QStringLiteral("C202403150001"));
    QCOMPARE(count(d, QStringLiteral("select ClientType from TBuy where ID = ?"), {c.client}), 1);
}

void TstContractEdit::numberIsTakenWhenSaving()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    const Company c = seed(d);
    // A number from the previous day does not count toward today's sequence.
    storeContract(d, QStringLiteral("C202403140007"), at(2024, 1, 1), at(2024, 1, 2), {});

    TfrmContractEdit first, second;
    prepareNew(first, c);
    prepareNew(second, c);
    // Both forms open with the same offered number, because opening does not reserve it.
    QCOMPARE(first.EditBillID->text(), QStringLiteral("C202403150001"));
    QCOMPARE(second.EditBillID->text(), QStringLiteral("C202403150001"));
    QVERIFY(first.appendLine(line(c.dayBoard, "A001", "人民路1号", 0, 100, 31)));
    QVERIFY(second.appendLine(line(c.yearBoard, "B001", "解放路8号", 2, 20000, 0.08)));
    QVERIFY(first.SaveData());
    QVERIFY(second.SaveData());
    // The second save finds 0001 taken, takes the next free number at the save, and shows it in
    // the form.
    QCOMPARE(second.EditBillID->text(), QStringLiteral("C202403150002"));
    QCOMPARE(d.query(QStringLiteral("select BillID from TContract where BillID like 'C20240315%' order by BillID"))
                 .rows,
             (QVector<QVector<QVariant>>{{QStringLiteral("C202403150001")}, {QStringLiteral("C202403150002")}}));
}

void TstContractEdit::numbersOfTheDayUsedUp()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    const Company c = seed(d);
    // Today's last four-digit number is already used, so no number is left for the day.
    storeContract(d, QStringLiteral("C202403159999"), at(2024, 1, 1), at(2024, 1, 2), {});

    TfrmContractEdit frm;
    prepareNew(frm, c);
    // Opening offers no number and shows one message naming 9999.
    QCOMPARE(frm.EditBillID->text(), QString());
    QCOMPARE(script.texts().size(), 1);
    QVERIFY(script.texts().first().contains(QStringLiteral("9999")));
    QVERIFY(frm.appendLine(line(c.dayBoard, "A001", "人民路1号", 0, 100, 31)));
    script.clear();
    // The save is refused with a message naming 9999. No contract is written, neither with a blank
    // number nor with any other.
    QVERIFY(!frm.SaveData());
    QCOMPARE(script.texts().size(), 1);
    QVERIFY(script.texts().first().contains(QStringLiteral("9999")));
    QCOMPARE(count(d, QStringLiteral("select count(*) from TContract")), 1);
    QCOMPARE(count(d, QStringLiteral("select count(*) from TContract where BillID is null or BillID = ''")), 0);
}

void TstContractEdit::uncheckedPickersStoreNoDate()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    const Company c = seed(d);

    TfrmContractEdit frm;
    prepareNew(frm, c);
    QVERIFY(frm.appendLine(line(c.dayBoard, "A001", "人民路1号", 0, 100, 31)));
    // With both pickers unchecked, the save stores 0.0 for each date and ignores the value the
    // picker holds.
    frm.dtPubStart->setChecked(false);
    frm.dtPubEnd->setChecked(false);
    QVERIFY(frm.SaveData());
    QCOMPARE(d.scalar(QStringLiteral("select PubStart from TContract")).toDouble(), 0.0);
    QCOMPARE(d.scalar(QStringLiteral("select PubEnd from TContract")).toDouble(), 0.0);

    // Loaded again: no dates, unchecked pickers; checking one brings today.
    TfrmContractEdit again;
    again.setOpenerState(frm.contractID(), -1, -1, QString());
    QVERIFY(again.ReadyData());
    QVERIFY(!again.dtPubStart->checked());
    QVERIFY(!again.dtPubEnd->checked());
    // An unchecked picker with no date shows a blank box.
    QCOMPARE(again.dtPubStart->dateEdit()->text().trimmed(), QString());   // shown blank
    again.dtPubEnd->setChecked(true);
    // Checking it fills in today from the fixed clock, shown as yyyy-MM-dd.
    QCOMPARE(again.dtPubEnd->date(), QDate(2024, 3, 15));
    QCOMPARE(again.dtPubEnd->dateEdit()->text(), QStringLiteral("2024-03-15"));

    // Choosing another day in a picker keeps the time of day it carries.
    TfrmContractEdit fresh;
    // This form is used without ReadyData. dtRec defaults to now, and setting only the date in its
    // box keeps the 10:30 it already held.
    fresh.dtRec->dateEdit()->setDate(QDate(2024, 2, 29));
    QCOMPARE(fresh.dtRec->value(), at(2024, 2, 29, 10, 30));
    QCOMPARE(fresh.dtPubEnd->value(), at(2024, 4, 14, 10, 30));   // opened: now + 30 days
}

void TstContractEdit::spaceRefusals()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    const Company c = seed(d);
    // Another contract books the month board from 12 to 15 March: wholly inside ours.
    storeContract(d, QStringLiteral("C202402010003"), at(2024, 3, 12, 9), at(2024, 3, 15, 9), {c.monthBoard});

    TfrmContractEdit frm;
    prepareNew(frm, c);
    QVERIFY(frm.appendLine(line(c.dayBoard, "A001", "人民路1号", 0, 100, 31)));
    QVERIFY(frm.appendLine(line(c.yearBoard, "B001", "解放路8号", 2, 20000, 0.08)));

    // The same space a second time is refused without a booking check, and the message names it as
    // code:address.
    QVERIFY(!frm.appendLine(line(c.dayBoard, "A001", "人民路1号", 0, 100, 5)));
    QCOMPARE(script.texts(), QStringList{QStringLiteral("您选择的广告位：[A001:人民路1号]已经添加！\n")});

    script.clear();
    // The other contract books the month board inside our period. The line is refused with a
    // message listing that contract's number and its dates, shown as days only.
    QVERIFY(!frm.appendLine(line(c.monthBoard, "A002", "人民路2号", 1, 3000, 1.03)));
    QCOMPARE(script.texts(),
             QStringList{QStringLiteral("选定广告位[ A002 ]的已签定档期与当前合同的期间有冲突，有冲突的合同号为：\n"
                                        "合同：C202402010003 合同期间 2024-03-12~2024-03-15\n")});

    // Changing the second line to the first line's space is refused; changing it in
    // place (same space, another price) is not.
    script.clear();
    QVERIFY(!frm.changeLine(1, line(c.dayBoard, "A001", "人民路1号", 0, 100, 2)));
    QCOMPARE(script.texts().size(), 1);
    QVERIFY(script.texts().first().endsWith(QStringLiteral("已经添加！\n")));
    script.clear();
    // The line keeps its own space, so it does not count as a duplicate of itself.
    QVERIFY(frm.changeLine(1, line(c.yearBoard, "B001", "解放路8号", 2, 18000, 0.08)));
    QVERIFY(script.shown().isEmpty());
    QCOMPARE(frm.EditPreTotal->text(), QStringLiteral("4540.00"));   // 3100 + 1440
    // The refused edits left the line count at two.
    QCOMPARE(frm.record().lines().recordCount(), 2);

    // A period that ends the day before the other contract starts is free.
    frm.dtPubEnd->setValue(at(2024, 3, 11, 23, 59));
    // CheckUse returns the clash text for a space, or an empty string when there is none. Here our
    // end, 11 March 23:59, falls before the other contract starts on 12 March at 09:00.
    QVERIFY(frm.CheckUse(c.monthBoard).isEmpty());
}

void TstContractEdit::failedBookingCheckRefusesTheLine()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    const Company c = seed(d);

    TfrmContractEdit frm;
    prepareNew(frm, c);
    // Dropping the view and the line table makes the booking check's read fail. The line is then
    // refused with the read-error message and is not taken unchecked.
    d.execute(QStringLiteral("drop view V_GGPDate"));
    d.execute(QStringLiteral("drop table TContractDetail"));
    QVERIFY(!frm.appendLine(line(c.dayBoard, "A001", "人民路1号", 0, 100, 31)));
    QCOMPARE(script.texts(), QStringList{QStringLiteral("广告位档期检查过程中，发生数据读取错误！")});
    QCOMPARE(frm.record().lines().recordCount(), 0);
}

void TstContractEdit::existingContract()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    const Company c = seed(d);
    const int id = storeContract(d, QStringLiteral("C202402010001"), at(2024, 3, 1, 8), at(2024, 3, 31, 8),
                                 {c.dayBoard, c.monthBoard}, c.client);
    // Header amounts that do not match the lines, FinStu 1, and a record date in February.
    d.execute(QStringLiteral("update TContract set SalerID = ?, PreTotal = 999, OtherCust = 1, ZK = 0, "
                             "Total = 1000, FinStu = 1, RecDate = ?, TrueContractNo = 'GS-17' where ID = ?"),
              {c.saler, at(2024, 2, 1, 16, 45), id});

    TfrmContractEdit frm;
    frm.setOpenerState(id, -1, -1, QString());
    QVERIFY(frm.ReadyData());
    // A stored contract opens with the edit title, its stored number, its names and its
    // contract-paper number.
    QCOMPARE(frm.windowTitle(), QStringLiteral("修改广告发布合同信息"));
    QCOMPARE(frm.EditBillID->text(), QStringLiteral("C202402010001"));
    QCOMPARE(frm.EditClientName->text(), QStringLiteral("远航贸易"));
    QCOMPARE(frm.EditSalerName->text(), QStringLiteral("王小明"));
    QCOMPARE(frm.EditTrueContractNo->text(), QStringLiteral("GS-17"));
    // The stored amounts stay on view (the lines sum to 100.00).
    QCOMPARE(frm.EditPreTotal->text(), QStringLiteral("999.00"));
    QCOMPARE(frm.EditTotal->text(), QStringLiteral("1000.00"));
    QCOMPARE(frm.DBGridEh1->rowCount(), 2);

    // Its own number is left out of the booking check: the line may be edited in place.
    QVERIFY(frm.changeLine(0, line(c.dayBoard, "A001", "人民路1号", 0, 120, 31)));
    QVERIFY(script.shown().isEmpty());
    QCOMPARE(frm.EditPreTotal->text(), QStringLiteral("3770.00"));   // 3720 + 50
    // Removing the month board's line takes its 50 off the pre-total, leaving the 3720 from 120 ×
    // 31.
    frm.record().lines().setRecNo(1);
    frm.Button2Click();   // confirmed by the script
    QCOMPARE(frm.EditPreTotal->text(), QStringLiteral("3720.00"));
    // The save keeps the number and the record date with its time. It recomputes the total as 3720
    // plus 1 other cost less 0 discount, keeps one line, and sets FinStu from the payments; there
    // are none, so 0.
    QVERIFY(frm.SaveData());

    QCOMPARE(count(d, QStringLiteral("select count(*) from TContract")), 1);
    QCOMPARE(count(d, QStringLiteral("select FinStu from TContract")), 0);   // no payment reaches the total
    QCOMPARE(d.scalar(QStringLiteral("select BillID from TContract")).toString(), QStringLiteral("C202402010001"));
    QCOMPARE(d.scalar(QStringLiteral("select RecDate from TContract")).toDouble(), at(2024, 2, 1, 16, 45));
    // OcrMonth follows the kept February record date, not the March period.
    QCOMPARE(d.scalar(QStringLiteral("select OcrMonth from TContract")).toString(), QStringLiteral("02"));
    QCOMPARE(d.scalar(QStringLiteral("select Total from TContract")).toDouble(), 3721.0);
    QCOMPARE(count(d, QStringLiteral("select count(*) from TContractDetail where MainID = ?"), {id}), 1);
    QCOMPARE(d.scalar(QStringLiteral("select Price from TContractDetail")).toDouble(), 120.0);

    // An identity without a contract opens a new one.
    TfrmContractEdit gone;
    // No contract has id 4711, so the form opens a new one with today's first number instead of
    // failing.
    gone.setOpenerState(4711, -1, -1, QString());
    QVERIFY(gone.ReadyData());
    QCOMPARE(gone.windowTitle(), QStringLiteral("新增广告发布合同信息"));
    QCOMPARE(gone.EditBillID->text(), QStringLiteral("C202403150001"));
}

void TstContractEdit::saveSetsStateFromPayments_data()
{
    QTest::addColumn<int>("storedState");
    QTest::addColumn<double>("otherCust");   // the total is 950.00 (the lines) + other costs - 100 discount
    QTest::addColumn<int>("state");
    QTest::newRow("fully paid, total raised") << 1 << 350.0 << 0;    // 1200.00: 200.00 open
    QTest::newRow("total lowered below paid") << 0 << 50.0 << 1;     // 900.00 of 1000.00 paid
    QTest::newRow("total lowered to paid") << 0 << 150.0 << 1;       // 1000.00
    QTest::newRow("total stays at paid") << 1 << 150.0 << 1;
}

void TstContractEdit::saveSetsStateFromPayments()
{
    // 已完成 exactly when the stored payments reach the total, also after the editor
    // changed the total.
    QFETCH(int, storedState);
    QFETCH(double, otherCust);
    QFETCH(int, state);
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    const Company c = seed(d);
    const int id = storeContract(d, QStringLiteral("C202402010001"), at(2024, 3, 1, 8), at(2024, 3, 31, 8),
                                 {c.dayBoard}, c.client);
    d.execute(QStringLiteral("update TContract set SalerID = ?, Total = 1000, FinStu = ? where ID = ?"),
              {c.saler, storedState, id});
    // Payments are linked by the contract's number in MainBillID: 600 + 400 = 1000 paid.
    for (double paid : {600.0, 400.0})
        d.execute(QStringLiteral("insert into TContractHK (BillID, MainBillID, HKTotal) values ('I1', 'C202402010001', ?)"),
                  {paid});

    TfrmContractEdit frm;
    frm.setOpenerState(id, -1, -1, QString());
    QVERIFY(frm.ReadyData());
    // 9.5 days at 100 gives 950.00 for the only line.
    QVERIFY(frm.changeLine(0, line(c.dayBoard, "A001", "人民路1号", 0, 100, 9.5)));   // 950.00
    frm.EditZK->setText(QStringLiteral("100"));
    frm.EditOtherCust->setText(QString::number(otherCust));
    QVERIFY(frm.SaveData());
    // The total is 950 less the 100 discount plus other costs. FinStu is then 1 exactly when that
    // total is at most the 1000 paid: 1200 gives 0, while 900 and 1000 give 1.
    QCOMPARE(d.scalar(QStringLiteral("select Total from TContract")).toDouble(), 850.0 + otherCust);
    QCOMPARE(count(d, QStringLiteral("select FinStu from TContract")), state);
}

void TstContractEdit::totalBeyondTheBoundRefused_data()
{
    QTest::addColumn<double>("qty");         // of a line at 99999999.99 a day
    QTest::addColumn<QString>("otherCust");
    QTest::addColumn<bool>("refused");
    // 99999999.99 × 10000 = 999999999900.00, so 99.99 of other costs lands exactly on the bound,
    // and 100 goes a cent past it.
    QTest::newRow("at the bound") << 10000.0 << "99.99" << false;   // 999999999999.99
    QTest::newRow("a cent past it") << 10000.0 << "100" << true;
    QTest::newRow("far past it") << 99999999.0 << "" << true;       // about 1e16
}

void TstContractEdit::totalBeyondTheBoundRefused()
{
    QFETCH(double, qty);
    QFETCH(QString, otherCust);
    QFETCH(bool, refused);
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    const Company c = seed(d);
    TfrmContractEdit frm;
    prepareNew(frm, c);
    QVERIFY(frm.appendLine(line(c.dayBoard, "A001", "人民路1号", 0, 99999999.99, qty)));
    frm.EditOtherCust->setText(otherCust);
    // The bound is checked in SaveData before anything is written, and a refused save shows only
    // the amount message.
    QCOMPARE(frm.SaveData(), !refused);
    QCOMPARE(script.texts(), refused ? QStringList{QStringLiteral("合同金额不能超过999999999999.99！")} : QStringList());
    QCOMPARE(count(d, QStringLiteral("select count(*) from TContract")), refused ? 0 : 1);
    if (!refused)
        QCOMPARE(d.scalar(QStringLiteral("select Total from TContract")).toDouble(), 999999999999.99);
}

// Two programs edit the same contract: the second save finds what the first stored and is
// refused, with nothing written, instead of merging the two line sets.
void TstContractEdit::savesOfAnotherProgramAreNotMerged()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    const Company c = seed(d);
    const int id = storeContract(d, QStringLiteral("C202402010001"), at(2024, 3, 1, 8), at(2024, 3, 31, 8),
                                 {c.dayBoard}, c.client);
    d.execute(QStringLiteral("update TContract set SalerID = ? where ID = ?"), {c.saler, id});
    // Every refused save in this test must show this message.
    const QString kChanged = QStringLiteral("该合同已在别处被修改或删除，请关闭后重新打开再修改！");

    // Another program, on a connection of its own, opens the contract, edits and saves it.
    auto otherProgram = [&](const std::function<void(ContractRecord &, ContractFields &)> &edit) {
        // A second Database on the same file, opened with the configured key. Its ContractRecord
        // loads, edits and saves on its own, apart from frm.
        auto other = db::Database::open(folder.file(QStringLiteral("DB/ZYDB.dat")), db::Database::configuredKey());
        ContractRecord record(*other);
        record.load(id);
        ContractFields fields = record.fields();
        edit(record, fields);
        // save takes the edited fields and today's date.
        record.save(fields, kNow.date());
    };

    // Both add a line.
    {
        TfrmContractEdit frm;
        frm.setOpenerState(id, -1, -1, QString());
        QVERIFY(frm.ReadyData());
        // frm has loaded first. The other program then adds A002 and saves, so frm's own added
        // line must not be written next to it.
        otherProgram([&](ContractRecord &r, ContractFields &) {
            r.addLine(line(c.monthBoard, "A002", "人民路2号", 1, 3000, 1), QString());
        });
        QVERIFY(frm.appendLine(line(c.yearBoard, "B001", "解放路8号", 2, 20000, 1)));
        QVERIFY(!frm.SaveData());
        QVERIFY(script.showed(kChanged));
        // The stored lines are the original X and the other program's A002, without frm's B001.
        QCOMPARE(columnTextsOf(d, id), QStringList({QStringLiteral("X"), QStringLiteral("A002")}));
    }
    // The other program changes the header only; this one removes a line.
    script.clear();
    {
        TfrmContractEdit frm;
        frm.setOpenerState(id, -1, -1, QString());
        QVERIFY(frm.ReadyData());
        // Only the header changes elsewhere. frm removes the second line, A002, and is still
        // refused, so a change to any part of the contract counts.
        otherProgram([&](ContractRecord &, ContractFields &f) { f.Desp = QStringLiteral("别处的备注"); });
        frm.record().lines().setRecNo(1);
        frm.Button2Click();
        QVERIFY(!frm.SaveData());
        QVERIFY(script.showed(kChanged));
        QCOMPARE(count(d, QStringLiteral("select count(*) from TContractDetail where MainID = ?"), {id}), 2);
        // Both lines and the other program's note survive.
        QCOMPARE(d.scalar(QStringLiteral("select Desp from TContract")).toString(), QStringLiteral("别处的备注"));
    }
    // The other program deleted the contract.
    script.clear();
    {
        TfrmContractEdit frm;
        frm.setOpenerState(id, -1, -1, QString());
        QVERIFY(frm.ReadyData());
        // Lines and header are deleted through d after frm has loaded. frm's save, even of a note
        // alone, must not recreate them.
        d.execute(QStringLiteral("delete from TContractDetail"));
        d.execute(QStringLiteral("delete from TContract"));
        frm.EditDesp->setText(QStringLiteral("改"));
        QVERIFY(!frm.SaveData());
        QVERIFY(script.showed(kChanged));
        QCOMPARE(count(d, QStringLiteral("select count(*) from TContract")), 0);
        QCOMPARE(count(d, QStringLiteral("select count(*) from TContractDetail")), 0);
    }
}

void TstContractEdit::customerDeletedMeanwhile()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    const Company c = seed(d);
    TfrmContractEdit frm;
    prepareNew(frm, c);
    QVERIFY(frm.appendLine(line(c.dayBoard, "A001", "人民路1号", 0, 100, 31)));
    // The customer row disappears after it was chosen. The save checks it again and is refused
    // with nothing written.
    d.execute(QStringLiteral("delete from TBuy where ID = ?"), {c.client});
    QVERIFY(!frm.SaveData());
    QVERIFY(script.showed(QStringLiteral("该客户已被删除，请重新选择客户！")));
    QCOMPARE(count(d, QStringLiteral("select count(*) from TContract")), 0);
    QCOMPARE(count(d, QStringLiteral("select count(*) from TContractDetail")), 0);
}

// However a line came in (by hand, class import, copy, the preset space) and however the
// period moved afterwards, a save that would double-book a space is refused with the
// other contract named, and nothing is written. Lines and period left alone are not
// checked again.
void TstContractEdit::bookingsCheckedWhenSaving_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<bool>("refused");
    QTest::newRow("period moved onto a booking") << "move period" << true;
    QTest::newRow("line added, then the period moved") << "add then move" << true;
    QTest::newRow("class import") << "import" << true;
    QTest::newRow("copy of a contract") << "copy" << true;
    QTest::newRow("preset space") << "preset" << true;
    QTest::newRow("line moved to a booked space") << "move line" << true;
    QTest::newRow("old clash, period kept") << "old clash" << false;
    QTest::newRow("own lines, no number, period moved") << "no number" << false;
    QTest::newRow("other contract without an end date") << "no end" << false;
}

void TstContractEdit::bookingsCheckedWhenSaving()
{
    QFETCH(QString, route);
    QFETCH(bool, refused);
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    const Company c = seed(d);
    // The day board is booked from 20 March to 10 April.
    const int other = storeContract(d, QStringLiteral("C202402010001"), at(2024, 3, 20, 8), at(2024, 4, 10, 8),
                                    {c.dayBoard}, c.client);
    // Gives the other contract's day-board line the code A001 in place of storeContract's X.
    d.execute(QStringLiteral("update TContractDetail set GGPCode = 'A001' where MainID = ?"), {other});
    // This contract, 1 to 10 March, on the year board.
    const int own = storeContract(d, QStringLiteral("C202402010002"), at(2024, 3, 1, 8), at(2024, 3, 10, 8),
                                  {c.yearBoard}, c.client);
    // There is no where clause, so both stored contracts get the salesperson and pass that check
    // when saved or copied.
    d.execute(QStringLiteral("update TContract set SalerID = ?"), {c.saler});

    TfrmContractEdit frm;
    auto openOwn = [&] {
        frm.setOpenerState(own, -1, -1, QString());
        QVERIFY(frm.ReadyData());
    };
    if (route == QLatin1String("move period")) {
        // The own line is switched in the table to the day board, which is free for 1 to 10 March.
        // The end then moves to 25 March, across the booking that starts on the 20th.
        d.execute(QStringLiteral("update TContractDetail set GGPID = ?, GGPCode = 'A001' where MainID = ?"),
                  {c.dayBoard, own});
        openOwn();
        frm.dtPubEnd->setValue(at(2024, 3, 25, 8));
    } else if (route == QLatin1String("add then move")) {
        // The line is added while the period still ends on 10 March, so the check at append
        // passes. Only the save can see the clash after the end moves to 31 March.
        openOwn();
        QVERIFY(frm.appendLine(line(c.dayBoard, "A001", "人民路1号", 0, 100, 10)));   // free until the 19th
        frm.dtPubEnd->setValue(at(2024, 3, 31, 8));
    } else if (route == QLatin1String("import")) {
        prepareNew(frm, c);
        // Class 0001 brings the day board without any check, and the March period clashes from the
        // 20th.
        QVERIFY(frm.importClass(QStringLiteral("0001")));
    } else if (route == QLatin1String("copy")) {
        // The copy takes the other contract's day-board line and, as copiedContractAndPresets
        // shows, its start, so it clashes with its own source.
        frm.setOpenerState(-1, -1, -1, QStringLiteral("C202402010001"));
        QVERIFY(frm.ReadyData());
    } else if (route == QLatin1String("preset")) {
        // A preset day board and customer; the salesperson and a March period are set by hand.
        frm.setOpenerState(-1, c.dayBoard, c.client, QString());
        QVERIFY(frm.ReadyData());
        frm.setSaler(c.saler, QStringLiteral("王小明"));
        frm.dtPubStart->setValue(at(2024, 3, 1, 10, 30));
        frm.dtPubEnd->setValue(at(2024, 3, 31, 10, 30));
    } else if (route == QLatin1String("move line")) {
        // The other contract moves onto this one's period after the line was taken.
        openOwn();
        // While the other contract still starts on 20 March, the changed line is free for 1 to 10
        // March. The other contract's start then moves to 5 March in the table, after the form
        // took the line.
        QVERIFY(frm.changeLine(0, line(c.dayBoard, "A001", "人民路1号", 0, 100, 10)));
        d.execute(QStringLiteral("update TContract set PubStart = ? where ID = ?"), {at(2024, 3, 5, 8), other});
    } else if (route == QLatin1String("old clash")) {
        // Stored already clashing: the own contract runs to 25 March on the day board. Only the
        // note changes, so neither lines nor period are checked again, and the save passes.
        d.execute(QStringLiteral("update TContract set PubEnd = ? where ID = ?"), {at(2024, 3, 25, 8), own});
        d.execute(QStringLiteral("update TContractDetail set GGPID = ?, GGPCode = 'A001' where MainID = ?"),
                  {c.dayBoard, own});
        openOwn();
        frm.EditDesp->setText(QStringLiteral("只改备注"));
    } else if (route == QLatin1String("no number")) {
        // With a blank number, the own stored line must not be taken for another contract's
        // booking, even though no number tells the two apart.
        d.execute(QStringLiteral("update TContract set BillID = '' where ID = ?"), {own});
        openOwn();
        frm.dtPubEnd->setValue(at(2024, 3, 15, 8));
        // Its own line is not another contract's booking.
        QVERIFY(frm.changeLine(0, line(c.yearBoard, "B001", "解放路8号", 2, 20000, 1)));
    } else if (route == QLatin1String("no end")) {
        // Stored without dates (an end of 100 or less): it books nothing.
        d.execute(QStringLiteral("update TContract set PubStart = 0, PubEnd = 50 where ID = ?"), {other});
        // The new contract has no start date and ends on 31 March. The other contract's stored
        // dates book nothing, so the day-board line is accepted.
        prepareNew(frm, c);
        frm.dtPubStart->setChecked(false);
        frm.dtPubStart->setValue(0);
        QVERIFY(frm.appendLine(line(c.dayBoard, "A001", "人民路1号", 0, 100, 31)));
    }
    // A QVERIFY that fails inside openOwn returns only from the lambda. This check stops the test
    // before it saves a form that never loaded.
    QVERIFY(!QTest::currentTestFailed());

    // Snapshots of both tables, compared row for row after a refused save.
    const db::Rows before = d.query(QStringLiteral("select * from TContract order by ID"));
    const db::Rows linesBefore = d.query(QStringLiteral("select * from TContractDetail order by ID"));
    script.clear();
    QCOMPARE(frm.SaveData(), !refused);
    if (refused) {
        // The start in the message is read from the table because the move line route changes it;
        // the end is 10 April in every route.
        QCOMPARE(script.texts(),
                 QStringList{QStringLiteral("选定广告位[ A001 ]的已签定档期与当前合同的期间有冲突，有冲突的合同号为：\n"
                                            "合同：C202402010001 合同期间 ") +
                             dt::format(d.scalar(QStringLiteral("select PubStart from TContract where ID = ?"), {other})
                                            .toDouble()) +
                             QStringLiteral("~2024-04-10\n")});
        QCOMPARE(d.query(QStringLiteral("select * from TContract order by ID")).rows, before.rows);
        QCOMPARE(d.query(QStringLiteral("select * from TContractDetail order by ID")).rows, linesBefore.rows);
    } else {
        // Any message on an accepted save fails the test, and the messages are joined into the
        // failure text.
        QVERIFY2(script.shown().isEmpty(), qPrintable(script.texts().join(" | ")));
    }
}

void TstContractEdit::copiedContractAndPresets()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    const Company c = seed(d);
    const int source = storeContract(d, QStringLiteral("C202402010001"), at(2024, 3, 1, 8), at(2024, 3, 31, 8),
                                     {c.dayBoard, c.monthBoard}, c.client);
    d.execute(QStringLiteral("update TContract set SalerID = ?, OtherCust = 7, ZK = 2, PubContent = '旧内容', "
                             "RecDate = ? where ID = ?"),
              {c.saler, at(2024, 2, 1), source});
    // An attachment row on the source, which a copy must not bring along.
    d.execute(QStringLiteral("insert into TContractFJ (MainID, FJName, FileName) values (?, 'a.pdf', 'x.pdf')"),
              {source});

    TfrmContractEdit copy;
    copy.setOpenerState(-1, -1, -1, QStringLiteral("C202402010001"));
    QVERIFY(copy.ReadyData());
    // A copy gets a new number from today, the source's customer, salesperson, content and start,
    // but the current record date.
    QCOMPARE(copy.EditBillID->text(), QStringLiteral("C202403150001"));
    QCOMPARE(copy.clientID(), c.client);
    QCOMPARE(copy.salerID(), c.saler);
    QCOMPARE(copy.EditPubContent->text(), QStringLiteral("旧内容"));
    QCOMPARE(copy.dtPubStart->value(), at(2024, 3, 1, 8));
    QCOMPARE(copy.dtRec->value(), dt::fromDateTime(kNow));
    QCOMPARE(copy.record().lines().recordCount(), 2);
    QCOMPARE(copy.record().attachments().recordCount(), 0);
    // The two copied lines at 50 each give 100.00. Adding the copied 7 of other costs and taking
    // off the 2 discount gives 105.00.
    QCOMPARE(copy.EditPreTotal->text(), QStringLiteral("100.00"));
    QCOMPARE(copy.EditTotal->text(), QStringLiteral("105.00"));
    // Copied lines were not checked, but editing one checks it: the source books it.
    QVERIFY(!copy.changeLine(0, line(c.dayBoard, "A001", "人民路1号", 0, 100, 31)));
    QVERIFY(script.texts().last().contains(QStringLiteral("C202402010001")));
    script.clear();
    // Moved to April, after the source ends on 31 March, the same edit is accepted.
    copy.dtPubStart->setValue(at(2024, 4, 1, 8));
    copy.dtPubEnd->setValue(at(2024, 4, 30, 8));
    QVERIFY(copy.changeLine(0, line(c.dayBoard, "A001", "人民路1号", 0, 100, 30)));
    QVERIFY(copy.SaveData());
    // The copy is stored with both lines under its own id, and the source keeps its two.
    QCOMPARE(count(d, QStringLiteral("select count(*) from TContractDetail where MainID = ?"), {copy.contractID()}),
             2);
    QCOMPARE(count(d, QStringLiteral("select count(*) from TContractDetail where MainID = ?"), {source}), 2);

    // A number that does not exist: an empty new contract, no message.
    TfrmContractEdit none;
    // A number to copy that no stored contract has.
    none.setOpenerState(-1, -1, -1, QStringLiteral("C209901010001"));
    script.clear();
    QVERIFY(none.ReadyData());
    QVERIFY(script.shown().isEmpty());
    QCOMPARE(none.clientID(), 0);
    QCOMPARE(none.record().lines().recordCount(), 0);

    // A preset space: one line with the space's code, address, type, style and price,
    // counting 0 until edited; a preset customer shows its name.
    TfrmContractEdit preset;
    preset.setOpenerState(-1, c.monthBoard, c.client, QString());
    QVERIFY(preset.ReadyData());
    QCOMPARE(preset.record().lines().recordCount(), 1);
    const ContractLine l = preset.record().line(0);
    QCOMPARE(l.GGPCode, QStringLiteral("A002"));
    QCOMPARE(l.GGPName, QStringLiteral("人民路2号"));
    QCOMPARE(l.GGPType, QStringLiteral("路牌"));
    QCOMPARE(l.Price, 3000.0);
    // Quantity 0 makes the preset line's total, and so the pre-total, 0.00.
    QCOMPARE(preset.EditPreTotal->text(), QStringLiteral("0.00"));
    QCOMPARE(preset.EditClientName->text(), QStringLiteral("远航贸易"));
    QCOMPARE(preset.clientID(), c.client);
}

void TstContractEdit::classImportAndDelete()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    const Company c = seed(d);
    // The class import itself checks no bookings and no duplicates (the save checks bookings).
    storeContract(d, QStringLiteral("C202402010003"), at(2024, 3, 1), at(2024, 3, 31), {c.dayBoard});

    TfrmContractEdit frm;
    prepareNew(frm, c);
    // Importing the same class twice adds both of its spaces each time, with no message.
    QVERIFY(frm.importClass(QStringLiteral("0001")));
    QVERIFY(frm.importClass(QStringLiteral("0001")));
    QVERIFY(script.shown().isEmpty());
    QCOMPARE(frm.record().lines().recordCount(), 4);
    const ContractLine l = frm.record().line(1);
    QCOMPARE(l.GGPCode, QStringLiteral("A002"));
    QCOMPARE(l.Unit, 1);
    QCOMPARE(l.Qty, 1.0);
    QCOMPARE(l.Total, 3000.0);
    // Each import brings the day board at 100 and the month board at 3000, each with quantity 1:
    // 3100 twice is 6200.00.
    QCOMPARE(frm.EditPreTotal->text(), QStringLiteral("6200.00"));
    QCOMPARE(frm.record().lines().recNo(), 3);   // the recomputation leaves the last line current

    // A quote in the class code is a value, not statement text.
    QVERIFY(frm.importClass(QStringLiteral("0001' or '1'='1")));
    // The quoted text matches no class, so nothing is added.
    QCOMPARE(frm.record().lines().recordCount(), 4);

    frm.record().lines().setRecNo(0);
    // The first delete is declined: the line stays, and the confirmation is the only message.
    script.no();
    frm.Button2Click();
    QCOMPARE(frm.record().lines().recordCount(), 4);
    QCOMPARE(script.texts(), QStringList{QStringLiteral("您确认取消对指定广告牌的发布吗？")});
    // With no answer queued, each of the four further clicks removes the current line, emptying
    // the set and the pre-total.
    for (int i = 0; i < 4; ++i)
        frm.Button2Click();
    QCOMPARE(frm.record().lines().recordCount(), 0);
    QCOMPARE(frm.EditPreTotal->text(), QStringLiteral("0.00"));
}

void TstContractEdit::lineDialog()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    const Company c = seed(d);

    TfrmContractEditDetail dlgForm;
    // setDays gives the dialog the contract's length in days; the quantity here comes from
    // setValues.
    dlgForm.setDays(31);
    ContractLine empty;
    empty.Qty = 1;
    dlgForm.setValues(empty);
    // Confirming without a space shows one message and leaves the dialog unsaved.
    dlgForm.cmdEnsureClick();
    QCOMPARE(script.texts(), QStringList{QStringLiteral("请选择广告位！")});
    QVERIFY(!dlgForm.saved());

    // Taking a space reads its type, style, unit and price from its row. Unit 1 shows as 月.
    dlgForm.takeSpace(c.monthBoard, QStringLiteral("A002"), QStringLiteral("人民路2号"));
    QCOMPARE(dlgForm.EditGGPType->text(), QStringLiteral("路牌"));
    QCOMPARE(dlgForm.EditGGPStyle->text(), QStringLiteral("单面"));
    QCOMPARE(dlgForm.cmbUnit->currentText(), QStringLiteral("月"));
    QCOMPARE(dlgForm.EditPrice->text(), QStringLiteral("3000.00"));
    QCOMPARE(dlgForm.EditQty->text(), QStringLiteral("1.00"));   // a pick keeps the quantity
    QCOMPARE(dlgForm.EditTotal->text(), QStringLiteral("3000.00"));

    dlgForm.EditPrice->setText(QStringLiteral("100"));
    dlgForm.EditQty->setText(QStringLiteral("3"));
    dlgForm.EditPubCust->setText(QStringLiteral("20"));
    dlgForm.EditMakeCust->setText(QStringLiteral("12.5"));
    // AutoCalc recomputes the total from the boxes: 100 × 3 + 20 + 12.5 = 332.50.
    dlgForm.AutoCalc();
    QCOMPARE(dlgForm.EditTotal->text(), QStringLiteral("332.50"));
    // values() returns what the boxes hold, with the fee kept as typed, 12.5.
    const ContractLine v = dlgForm.values();
    QCOMPARE(v.GGPID, c.monthBoard);
    QCOMPARE(v.Unit, 1);
    QCOMPARE(v.MakeCust, 12.5);
    QCOMPARE(v.Total, 332.5);
    grabIfAsked(&dlgForm, QStringLiteral("contract_line_dialog.png"));

    // The fee is stored whole (half to even), the total keeps the fee as typed.
    TfrmContractEdit frm;
    prepareNew(frm, c);
    QVERIFY(frm.appendLine(v));
    QVERIFY(frm.SaveData());
    // 12.5 rounds half to even to 12, where 12.6 gave 13 earlier, while the line total keeps
    // 332.5.
    QCOMPARE(count(d, QStringLiteral("select MakeCust from TContractDetail")), 12);
    QCOMPARE(d.scalar(QStringLiteral("select Total from TContractDetail")).toDouble(), 332.5);
}

void TstContractEdit::lineDialogOpenerWithPickerCancelled()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    const Company c = seed(d);

    // The space picker opens first and is cancelled; the dialog then shows unit 天 and
    // the days as quantity; a space picked afterwards brings its unit and price.
    onNextDialog([c](QWidget *picker) {
        QVERIFY(qobject_cast<TfrmGGPMain *>(picker));
        onNextDialog([c](QWidget *w) {
            auto *form = qobject_cast<TfrmContractEditDetail *>(w);
            QVERIFY(form);
            QCOMPARE(form->cmbUnit->currentText(), QStringLiteral("天"));
            QCOMPARE(form->EditQty->text(), QStringLiteral("31.00"));
            form->takeSpace(c.yearBoard, QStringLiteral("B001"), QStringLiteral("解放路8号"));
            form->cmdEnsureClick();
        });
        static_cast<QDialog *>(picker)->reject();
    });
    int id = 0, unit = 0;
    QString code, name, type, style;
    double price = 0, qty = 1, pub = 0, make = 0, total = 0;
    // EditContractDetail hands the line back through its reference arguments and returns whether
    // it was confirmed.
    QVERIFY(EditContractDetail(31, id, code, name, type, style, unit, price, qty, pub, make, total));
    QCOMPARE(id, c.yearBoard);
    QCOMPARE(code, QStringLiteral("B001"));
    QCOMPARE(name, QStringLiteral("解放路8号"));
    // The year board's unit and price. The quantity 31 stays from before the pick, so the total is
    // 20000 × 31 = 620000.
    QCOMPARE(unit, 2);
    QCOMPARE(price, 20000.0);
    QCOMPARE(qty, 31.0);
    QCOMPARE(total, 620000.0);
}

void TstContractEdit::viewOnly()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    const Company c = seed(d);
    const int id = storeContract(d, QStringLiteral("C202402010001"), at(2024, 3, 1), at(2024, 3, 31), {c.dayBoard},
                                 c.client);

    bool checked = false;
    // ViewContract opens the editor without its confirm button. The handler checks that and the
    // number, then cancels.
    onNextDialog([&checked](QWidget *w) {
        auto *form = qobject_cast<TfrmContractEdit *>(w);
        QVERIFY(form);
        QVERIFY(form->cmdEnsure->isHidden());
        QCOMPARE(form->EditBillID->text(), QStringLiteral("C202402010001"));
        checked = true;
        form->cmdCancel->click();
    });
    // A view closed by cancel returns false; checked proves that the handler ran at all.
    QVERIFY(!ViewContract(id));
    QVERIFY(checked);
}

void TstContractEdit::attachmentsAndPrinting()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    const Company c = seed(d);
    // A source file inside the program folder but outside DB.
    const QString source = testsupport::writeFile(folder.file(QStringLiteral("in/scan.pdf")), "%PDF-1.4");

    TfrmContractEdit frm;
    prepareNew(frm, c);
    frm.Button3Click();   // never stored: nothing to print
    QCOMPARE(script.texts(), QStringList{QStringLiteral("打印之前，请首先保存当前单据！")});
    QVERIFY(frm.appendLine(line(c.dayBoard, "A001", "人民路1号", 0, 100, 31)));
    // An attachment added before the first save appears in the attachment grid at once and is
    // stored with the contract.
    QVERIFY(frm.attachmentFiles().add(source));
    QCOMPARE(frm.DBGridEh2->rowCount(), 1);
    QVERIFY(frm.SaveData());
    // The stored row keeps the source's file name in FJName and the copy's name in FileName.
    const QString stored = d.scalar(QStringLiteral("select FileName from TContractFJ where MainID = ? and FJName = "
                                                   "'scan.pdf'"),
                                    {frm.contractID()})
                               .toString();
    QVERIFY(!stored.isEmpty());
    QVERIFY(QFile::exists(folder.file(QStringLiteral("DB/")) + stored));

    // Removing it in the editor deletes row and file with the save, not before.
    onNextDialog([](QWidget *w) {
        auto *form = qobject_cast<TfrmContractEdit *>(w);
        QVERIFY(form);
        QCOMPARE(form->DBGridEh2->rowCount(), 1);
        form->cmdDeleteClick();   // confirmed by the script
        QCOMPARE(form->DBGridEh2->rowCount(), 0);
        form->cmdEnsure->click();
    });
    // EditContract opens the stored contract. The handler deletes the attachment and confirms, and
    // only that save removes both the row and the copy.
    QVERIFY(EditContract(frm.contractID(), -1, QString()));
    QCOMPARE(count(d, QStringLiteral("select count(*) from TContractFJ")), 0);
    QVERIFY(!QFile::exists(folder.file(QStringLiteral("DB/")) + stored));
}

void TstContractEdit::enterMovesToNextField()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    TfrmContractEdit frm;
    frm.setOpenerState(-1, -1, -1, QString());
    QVERIFY(frm.ReadyData());
    frm.show();
    QVERIFY(QTest::qWaitForWindowActive(&frm));
    frm.EditTrueContractNo->setFocus();
    // Return in a line box moves focus onward and neither accepts nor closes the form.
    QTest::keyClick(frm.EditTrueContractNo, Qt::Key_Return);
    QVERIFY(!frm.EditTrueContractNo->hasFocus());
    QVERIFY(frm.isVisible());
}

void TstContractEdit::totalsRecomputedWhenTotalLosesFocus()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    const Company c = seed(folder.db());
    TfrmContractEdit frm;
    prepareNew(frm, c);
    QVERIFY(frm.appendLine(line(c.monthBoard, "A002", "人民路2号", 1, 3000, 1)));
    frm.show();
    frm.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&frm));
    frm.EditOtherCust->setText(QStringLiteral("10"));
    frm.EditTotal->setText(QStringLiteral("0.00"));   // as shown before the change took effect
    frm.EditTotal->setFocus();
    QTRY_VERIFY(frm.EditTotal->hasFocus());
    // Moving focus away from the total recomputes it from the lines and other costs: 3000 + 10 =
    // 3010.00. QTRY waits for the focus events to arrive.
    frm.EditDesp->setFocus();
    QTRY_COMPARE(frm.EditTotal->text(), QStringLiteral("3010.00"));
}

QTEST_MAIN(TstContractEdit)
#include "tst_contractedit.moc"
