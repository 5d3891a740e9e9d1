// Revenue statistics by salesperson, ad space and period, and the customer analysis:
// the period includes its end day, groups come ordered by their keys, a salesperson
// missing from the staff keeps its row, the detail lists follow the current row, and
// failures are reported where the windows report them.
#include "testsupport.h"

#include "DataGrid.h"
#include "DateTime.h"
#include "DateTimePicker.h"
#include "uClientAly.h"
#include "uSaleCountGGP.h"
#include "uSaleCountSaler.h"
#include "uSaleCountTime.h"
#include "uPub.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <algorithm>
#include <random>
#include <tuple>

namespace {

using testsupport::addCustomer;
using testsupport::addSalesperson;

struct Fixture {
    qint64 wang = 0, li = 0;
    qint64 huadong = 0, prospect = 0, outside = 0;
};

QDateTime at(int y, int m, int d, int h = 10, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

qint64 addContract(db::Database &d, const QString &billID, const QDateTime &recDate, qint64 client, qint64 saler,
                   double total)
{
    const QDate day = recDate.date();
    d.execute("insert into TContract (BillID, RecDate, ClientID, SalerID, Total, OcrYear, OcrQuarter, OcrMonth)"
              " values (?, ?, ?, ?, ?, ?, ?, ?)",
              {billID, dt::fromDateTime(recDate), client, saler, total, day.toString("yyyy"),
               QStringLiteral("0%1").arg((day.month() - 1) / 3 + 1), day.toString("MM")});
    return d.lastInsertId();
}

void addLine(db::Database &d, qint64 contract, int ggpID, const QString &code, const QString &name, double total)
{
    d.execute("insert into TContractDetail (MainID, GGPID, GGPCode, GGPName, Total) values (?, ?, ?, ?, ?)",
              {contract, ggpID, code, name, total});
}

// The period is 2024-01-01 .. 2024-06-30. Salesperson 99 is not on the staff.
Fixture fill(db::Database &d)
{
    Fixture f;
    f.wang = addSalesperson(d, QStringLiteral("王小明"));
    f.li = addSalesperson(d, QStringLiteral("李四"));
    f.huadong = addCustomer(d, QStringLiteral("华东广告"));
    f.prospect = addCustomer(d, QStringLiteral("潜在客户"), 0);
    f.outside = addCustomer(d, QStringLiteral("期外客户"));
    const qint64 c1 = addContract(d, "C1", at(2024, 1, 1, 0, 0), f.huadong, f.li, 1000);       // first moment
    const qint64 c2 = addContract(d, "C2", at(2024, 6, 30, 23, 59), f.huadong, f.wang, 500);   // last day
    const qint64 c3 = addContract(d, "C3", at(2024, 4, 2), f.prospect, 99, 300);
    addContract(d, "C4", at(2024, 2, 10), f.prospect, f.li, 50);                               // no lines
    const qint64 out1 = addContract(d, "C5", at(2024, 7, 1, 0, 0), f.huadong, f.wang, 7000);   // day after
    const qint64 out2 = addContract(d, "C6", at(2023, 12, 31, 23, 59), f.outside, f.wang, 8000);
    addLine(d, c1, 2, "A-02", QStringLiteral("东门广场"), 600);
    addLine(d, c1, 1, "A-01", QStringLiteral("人民路口"), 300);
    addLine(d, c2, 1, "A-01", QStringLiteral("人民路口（新）"), 450);   // the space's address changed
    addLine(d, c3, 2, "A-02", QStringLiteral("东门广场"), 280);
    addLine(d, out1, 1, "A-01", QStringLiteral("人民路口"), 7000);
    addLine(d, out2, 2, "A-02", QStringLiteral("东门广场"), 8000);
    return f;
}

template <class Form>
void setPeriod(Form &frm, const QDate &start, const QDate &end)
{
    frm.dtStart->setDate(start);
    frm.dtEnd->setDate(end);
}

QStringList texts(TDataGrid *grid, const char *field)
{
    QStringList out;
    const int column = grid->findColumnByField(QString::fromLatin1(field));
    for (int row = 0; row < grid->rowCount(); ++row)
        out << grid->displayText(row, column);
    return out;
}

QStringList billIDs(TfrmSaleCountBase &frm)
{
    return testsupport::columnTexts(frm.detail(), "BillID");
}


// A company whose contract identities are not in date order: 2023-2024 registered in a
// random order, then 2025 in date order with one contract deleted (its lines left behind).
// Codes of a space differ in letter case only or not at all, names mix upper and lower
// case and characters whose Unicode order is not their GBK order (一 U+4E00 sorts after
// 啊 U+554A in GBK). Totals are quarters, so every sum is exact.
void fillShuffled(db::Database &d)
{
    QRandomGenerator rnd(7);
    db::Transaction transaction(d);
    const qint64 saler = addSalesperson(d, QStringLiteral("王小明"));
    const qint64 client = addCustomer(d, QStringLiteral("华东广告"));
    const QStringList codes{"A-1", "a-1", "A-2", "b-7", "B-7"};
    const QStringList names{QStringLiteral("一号路口"), QStringLiteral("啊号路口"), "Road", "road",
                            QStringLiteral("人民路口"), QStringLiteral("一号路口")};
    auto contract = [&](int n, const QDateTime &recDate) {
        const qint64 id = addContract(d, QStringLiteral("C%1").arg(n, 4, 10, QChar('0')), recDate, client, saler, 0);
        for (int l = 0, lines = 1 + rnd.bounded(3); l < lines; ++l) {
            const int ggp = 1 + rnd.bounded(6);
            addLine(d, id, ggp, codes[(ggp + rnd.bounded(2)) % codes.size()], names[rnd.bounded(names.size())],
                    0.25 * (1 + rnd.bounded(40000)));
        }
        return id;
    };
    QVector<int> days;
    for (int i = 0; i < 240; ++i)
        days << rnd.bounded(731);
    std::shuffle(days.begin(), days.end(), std::mt19937(11));
    for (int i = 0; i < days.size(); ++i)
        contract(i, QDateTime(QDate(2023, 1, 1).addDays(days[i]), QTime(rnd.bounded(24), rnd.bounded(60))));
    // Lines without a space, a code or a name, beside an empty name; space identities
    // below zero and far above the others.
    const qint64 odd = addContract(d, "C0299", at(2024, 2, 1), client, saler, 0);
    for (const auto &[ggp, code, name, total] :
         {std::tuple{QVariant(), QVariant(), QVariant("Road"), 1.5}, std::tuple{QVariant(), QVariant(), QVariant("road"), 2.25},
          std::tuple{QVariant(3), QVariant("A-2"), QVariant(""), 4.0}, std::tuple{QVariant(3), QVariant("A-2"), QVariant(), 8.0},
          std::tuple{QVariant(3), QVariant("a-2"), QVariant(""), 16.0}, std::tuple{QVariant(-5), QVariant("Z"), QVariant("z"), 0.5},
          std::tuple{QVariant(qint64(1) << 40), QVariant("Y"), QVariant("y"), 0.75},
          std::tuple{QVariant(qint64(1) << 40), QVariant("y"), QVariant("Y"), 32.0}})
        d.execute("insert into TContractDetail (MainID, GGPID, GGPCode, GGPName, Total) values (?, ?, ?, ?, ?)",
                  {odd, ggp, code, name, total});
    // The last moments of a day, and the first of the next.
    contract(300, at(2024, 6, 30, 23, 59));
    contract(301, at(2024, 7, 1, 0, 0));
    for (int day = 0; day < 181; ++day) {
        const qint64 id = contract(400 + day, QDateTime(QDate(2025, 1, 1).addDays(day), QTime(23, 59, 59)));
        if (day == 150)
            d.execute("delete from TContract where ID=?", {id});
    }
    transaction.commit();
}

// GGPID, code and name of a group as one text, and its total.
QStringList groupsOf(const RecordSet &rows)
{
    QStringList out;
    for (int r = 0; r < rows.recordCount(); ++r)
        out << QStringLiteral("%1|%2|%3|%4")
                   .arg(rows.value(r, "GGPID").toLongLong())
                   .arg(rows.value(r, "GGPCode").toString(), rows.value(r, "GGPName").toString())
                   .arg(rows.value(r, "Total").toDouble(), 0, 'f', 2);
    return out;
}

}  // namespace

class TstSaleCount : public QObject {
    Q_OBJECT
private slots:
    void bySalesperson();
    void salespersonMissingOrDeleted();
    void byAdSpace();
    void byAdSpaceEqualsPlainGrouping_data();
    void byAdSpaceEqualsPlainGrouping();
    void byPeriod();
    void detailUsesPickersAsTheyStand();
    void failures();
    void customerAnalysis();
    void customerAnalysisSortAndButtons();
    void openersAndMissingDatabase();
    void pickersKeepTheirSizeWhenMaximized();
    void screenshots();
};

void TstSaleCount::bySalesperson()
{
    testsupport::ProgramFolder folder;
    const Fixture f = fill(folder.db());
    TfrmSaleCountSaler frm;
    QCOMPARE(frm.windowTitle(), QStringLiteral("按业务员统计营业额"));
    QCOMPARE(frm.dtStart->date(), Clock::today().addDays(-365));
    setPeriod(frm, QDate(2024, 1, 1), QDate(2024, 6, 30));
    QVERIFY(frm.ReadyData());
    // By SalerID: 王小明 (1), 李四 (2), then the missing 99, marked as deleted.
    QCOMPARE(testsupport::columnTexts(frm.summary(), "SalerID"), (QStringList{QString::number(f.wang),
                                                                             QString::number(f.li), "99"}));
    QCOMPARE(texts(frm.DBGridEh2, "name"),
             (QStringList{QStringLiteral("王小明"), QStringLiteral("李四"), QStringLiteral("（已删除）[99]")}));
    QCOMPARE(texts(frm.DBGridEh2, "TotalA"), (QStringList{"500.00", "1050.00", "300.00"}));
    QCOMPARE(frm.DBGridEh2->footerText(frm.DBGridEh2->findColumnByField("name")), QStringLiteral("合计"));
    QCOMPARE(frm.DBGridEh2->footerText(frm.DBGridEh2->findColumnByField("TotalA")), QStringLiteral("1850.00"));

    // The first row's contracts, then each row's as it becomes current.
    QCOMPARE(billIDs(frm), QStringList{"C2"});
    frm.summary().setRecNo(1);
    QCOMPARE(billIDs(frm), (QStringList{"C4", "C1"}));
    frm.summary().setRecNo(2);
    QCOMPARE(billIDs(frm), QStringList{"C3"});
    TDataGrid *detail = frm.DBGridEh1;
    QCOMPARE(texts(detail, "ClientName"), QStringList{QStringLiteral("潜在客户")});
    QCOMPARE(texts(detail, "SalerName"), QStringList{""});
    QCOMPARE(texts(detail, "PubStart"), QStringList{"1899-12-30"});   // an empty date is not blanked
    QCOMPARE(texts(detail, "RecDate"), QStringList{"2024-04-02"});

    // 查看合同 opens the contract read-only.
    bool viewed = false;
    testsupport::onNextDialog([&](QWidget *w) {
        viewed = w->findChildren<QPushButton *>().size() > 0 && w->metaObject()->className() == QByteArray("TfrmContractEdit");
        w->close();
    });
    frm.Button2->click();
    QVERIFY(viewed);
}

void TstSaleCount::byAdSpace()
{
    testsupport::ProgramFolder folder;
    fill(folder.db());
    TfrmSaleCountGGP frm;
    QCOMPARE(frm.windowTitle(), QStringLiteral("按广告位统计业绩"));
    setPeriod(frm, QDate(2024, 1, 1), QDate(2024, 6, 30));
    frm.ReadyData();
    // Line totals only; one row per stored code and name, by space then code and name.
    QCOMPARE(texts(frm.DBGridEh2, "GGPCode"), (QStringList{"A-01", "A-01", "A-02"}));
    QCOMPARE(texts(frm.DBGridEh2, "GGPName"),
             (QStringList{QStringLiteral("人民路口"), QStringLiteral("人民路口（新）"), QStringLiteral("东门广场")}));
    QCOMPARE(texts(frm.DBGridEh2, "Total"), (QStringList{"300.00", "450.00", "880.00"}));
    QCOMPARE(frm.DBGridEh2->footerText(frm.DBGridEh2->findColumnByField("Total")), QStringLiteral("1630.00"));
    // Every contract of the period with a line on the space.
    QCOMPARE(billIDs(frm), (QStringList{"C2", "C1"}));
    frm.summary().setRecNo(2);
    QCOMPARE(billIDs(frm), (QStringList{"C3", "C1"}));
}

void TstSaleCount::byAdSpaceEqualsPlainGrouping_data()
{
    using revenue::LineRead;
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    // How the period's lines are read with every index, and without the one in group order.
    QTest::addColumn<LineRead>("read");
    QTest::addColumn<LineRead>("readOtherwise");
    const LineRead range = LineRead::IdentityRange, walk = LineRead::SpaceOrder;
    QTest::newRow("shuffled years") << QDate(2023, 3, 1) << QDate(2024, 12, 31) << walk << range;
    QTest::newRow("ends on a day's last minute") << QDate(2024, 1, 1) << QDate(2024, 6, 30) << range << range;
    QTest::newRow("across both kinds") << QDate(2024, 7, 1) << QDate(2025, 3, 31) << walk << range;
    QTest::newRow("in date order, a gap") << QDate(2025, 1, 1) << QDate(2025, 6, 30) << walk << range;
    QTest::newRow("in date order, no gap") << QDate(2025, 1, 1) << QDate(2025, 5, 30) << walk << range;
    QTest::newRow("a quarter in date order") << QDate(2025, 1, 1) << QDate(2025, 3, 31) << range << range;
    QTest::newRow("short, scattered") << QDate(2024, 3, 1) << QDate(2024, 3, 31) << LineRead::EachContract
                                      << LineRead::EachContract;
    QTest::newRow("nothing") << QDate(2030, 1, 1) << QDate(2030, 12, 31) << LineRead::None << LineRead::None;
}

void TstSaleCount::byAdSpaceEqualsPlainGrouping()
{
    QFETCH(QDate, start);
    QFETCH(QDate, end);
    QFETCH(revenue::LineRead, read);
    QFETCH(revenue::LineRead, readOtherwise);
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    fillShuffled(d);

    // The plain grouping, ordered by its keys under the program's collation.
    const db::Rows plain = d.query(
        "SELECT GGPID,GGPCode,GGPName,Sum(Total) from TContractDetail where MainID in"
        " (Select ID from TContract where RecDate>=? and RecDate<?) group by GGPID,GGPCode,GGPName",
        {dt::fromDate(start), dt::fromDate(end.addDays(1))});
    auto rows = plain.rows;
    // Nulls first.
    const auto compare = [](const QVariant &a, const QVariant &b) {
        if (a.isNull() || b.isNull())
            return int(b.isNull()) - int(a.isNull());
        return a.typeId() == QMetaType::QString ? db::compareJet(a.toString(), b.toString())
                                                : (a.toLongLong() > b.toLongLong()) - (a.toLongLong() < b.toLongLong());
    };
    std::sort(rows.begin(), rows.end(), [&](const QVector<QVariant> &a, const QVector<QVariant> &b) {
        for (int i = 0; i < 3; ++i)
            if (const int c = compare(a[i], b[i]))
                return c < 0;
        return false;
    });

    // With every index, without the one in group order, without either.
    for (const QString &dropped :
         {QString(), QStringLiteral("IX_TContractDetail_GGPID_GGPCode_GGPName"), QStringLiteral("IX_TContractDetail_MainID_GGPID")}) {
        if (!dropped.isEmpty())
            d.execute("drop index " + dropped);
        RecordSet got(d);
        QCOMPARE(revenue::openByGGP(got, {start, end}), dropped.isEmpty() ? read : readOtherwise);
        QCOMPARE(got.recordCount(), rows.size());
        for (int r = 0; r < rows.size(); ++r) {
            const QString where = QStringLiteral("row %1 of %2 (without %3)").arg(r).arg(groupsOf(got).value(r), dropped);
            // Which spelling a group shows is the engine's choice: the same code under the collation.
            for (const int i : {0, 1, 2})
                QVERIFY2(compare(got.value(r, i), rows[r][i]) == 0, qPrintable(where));
            QVERIFY2(got.value(r, "Total").toDouble() == rows[r][3].toDouble(), qPrintable(where));
        }
    }
}

void TstSaleCount::byPeriod()
{
    testsupport::ProgramFolder folder;
    fill(folder.db());
    TfrmSaleCountTime frm;
    QCOMPARE(frm.windowTitle(), QStringLiteral("按时间段统计业绩"));
    QVERIFY(!frm.hasDetail());
    QVERIFY(frm.chkYear->isChecked() && !frm.chkYear->isEnabled());
    setPeriod(frm, QDate(2023, 12, 31), QDate(2024, 7, 1));
    frm.ReadyData();
    const int quarter = frm.DBGridEh2->findColumnByField("OcrQuarter");
    const int month = frm.DBGridEh2->findColumnByField("OcrMonth");
    QCOMPARE(texts(frm.DBGridEh2, "OcrMonth"), (QStringList{"12", "01", "02", "04", "06", "07"}));
    QVERIFY(frm.DBGridEh2->column(quarter).visible && frm.DBGridEh2->column(month).visible);

    // Unticking 月 reruns by quarter; unticking both gives one row per year.
    frm.chkMonth->click();
    QCOMPARE(texts(frm.DBGridEh2, "OcrYear"), (QStringList{"2023", "2024", "2024", "2024"}));
    QCOMPARE(texts(frm.DBGridEh2, "OcrQuarter"), (QStringList{"04", "01", "02", "03"}));
    QCOMPARE(texts(frm.DBGridEh2, "TotalA"), (QStringList{"8000.00", "1050.00", "800.00", "7000.00"}));
    QVERIFY(frm.DBGridEh2->column(quarter).visible && !frm.DBGridEh2->column(month).visible);
    frm.chkQuarter->click();
    QCOMPARE(texts(frm.DBGridEh2, "OcrYear"), (QStringList{"2023", "2024"}));
    QCOMPARE(texts(frm.DBGridEh2, "TotalA"), (QStringList{"8000.00", "8850.00"}));
    QVERIFY(!frm.DBGridEh2->column(quarter).visible);
}

void TstSaleCount::detailUsesPickersAsTheyStand()
{
    testsupport::ProgramFolder folder;
    const Fixture f = fill(folder.db());
    TfrmSaleCountSaler frm;
    setPeriod(frm, QDate(2024, 1, 1), QDate(2024, 6, 30));
    frm.ReadyData();
    QCOMPARE(billIDs(frm), QStringList{"C2"});
    // The pickers move on without 统计(&C): the summary stays, the next row lists the new period.
    setPeriod(frm, QDate(2024, 7, 1), QDate(2024, 7, 1));
    frm.summary().setRecNo(1);
    frm.summary().setRecNo(0);
    QCOMPARE(billIDs(frm), QStringList{"C5"});
    QCOMPARE(frm.summary().recordCount(), 3);

    // A period with nothing: the summary is empty and the detail keeps what it showed.
    setPeriod(frm, QDate(2030, 1, 1), QDate(2030, 1, 31));
    frm.cmdQuery->click();
    QCOMPARE(frm.summary().recordCount(), 0);
    QCOMPARE(billIDs(frm), QStringList{"C5"});
    Q_UNUSED(f);
}

void TstSaleCount::failures()
{
    testsupport::ProgramFolder folder;
    fill(folder.db());
    TfrmSaleCountSaler frm;
    setPeriod(frm, QDate(2024, 1, 1), QDate(2024, 6, 30));
    frm.ReadyData();
    // The detail's failure is reported; the summary's is not (an empty summary).
    folder.db().execute("alter table TBuy rename to TBuyGone");
    dlg::Script script;
    frm.summary().setRecNo(1);
    QCOMPARE(script.texts().size(), 1);
    QVERIFY(script.texts().first().startsWith(QStringLiteral("导入结算单据列表数据失败!")));
    folder.db().execute("alter table TBuyGone rename to TBuy");
    folder.db().execute("alter table TEmployee rename to TEmployeeGone");
    script.clear();
    QVERIFY(frm.ReadyData());
    QCOMPARE(frm.summary().recordCount(), 0);
    QVERIFY(script.texts().isEmpty());

    // The customer analysis reports both.
    TfrmClientAly aly;
    setPeriod(aly, QDate(2024, 1, 1), QDate(2024, 6, 30));
    aly.ReadyData();
    QCOMPARE(script.texts().size(), 1);   // its contracts name the salesperson
    QVERIFY(script.texts().first().startsWith(QStringLiteral("导入结算单据列表数据失败!")));
    folder.db().execute("alter table TBuy rename to TBuyGone");
    script.clear();
    QVERIFY(aly.ReadyData());
    QCOMPARE(aly.summary().recordCount(), 0);
    QCOMPARE(script.texts().size(), 1);
}

void TstSaleCount::customerAnalysis()
{
    testsupport::ProgramFolder folder;
    const Fixture f = fill(folder.db());
    TfrmClientAly frm;
    QCOMPARE(frm.windowTitle(), QStringLiteral("客户分析"));
    QCOMPARE(frm.lblPeriod->text(), QStringLiteral("结费期间"));
    QCOMPARE(frm.dtStart->date(), Clock::today().addDays(-30));
    setPeriod(frm, QDate(2024, 1, 1), QDate(2024, 6, 30));
    frm.ReadyData();
    // Only the period's contracts count; a prospect is listed like a customer.
    QCOMPARE(texts(frm.DBGridEh2, "Name"), (QStringList{QStringLiteral("华东广告"), QStringLiteral("潜在客户")}));
    QCOMPARE(texts(frm.DBGridEh2, "Total"), (QStringList{"1500.00", "350.00"}));
    QCOMPARE(frm.DBGridEh2->footerText(frm.DBGridEh2->findColumnByField("Total")), QStringLiteral("1850.00"));
    QVERIFY(!frm.DBGridEh2->column(frm.DBGridEh2->findColumnByField("Code")).visible);
    QCOMPARE(billIDs(frm), (QStringList{"C2", "C1"}));
    frm.summary().setRecNo(1);
    QCOMPARE(billIDs(frm), (QStringList{"C4", "C3"}));
    Q_UNUSED(f);
}

void TstSaleCount::customerAnalysisSortAndButtons()
{
    testsupport::ProgramFolder folder;
    const Fixture f = fill(folder.db());
    TfrmClientAly frm;
    setPeriod(frm, QDate(2023, 1, 1), QDate(2024, 6, 30));
    frm.ReadyData();
    QCOMPARE(frm.summary().recordCount(), 3);
    // After a title click the contracts are those of the row current after the sort.
    SortAscending = false;   // the click flips it to ascending
    emit frm.DBGridEh2->titleClicked(frm.DBGridEh2->findColumnByField("Total"));
    QCOMPARE(texts(frm.DBGridEh2, "Total"), (QStringList{"350.00", "1500.00", "8000.00"}));
    frm.summary().first();
    QCOMPARE(billIDs(frm), (QStringList{"C4", "C3"}));

    // 顾客档案 opens the customer editor for the current customer.
    QString opened;
    testsupport::onNextDialog([&](QWidget *w) {
        opened = QString::fromLatin1(w->metaObject()->className());
        w->close();
    });
    frm.cmdClientFile->click();
    QCOMPARE(opened, QStringLiteral("TfrmClient"));
    Q_UNUSED(f);
}

void TstSaleCount::openersAndMissingDatabase()
{
    testsupport::ProgramFolder folder;
    folder.dm->closeConnection();
    dlg::Script script;
    QVERIFY(!ShowSaleCountSaler());
    QVERIFY(!ShowSaleCountGGP());
    QVERIFY(!ShowSaleCountTime());
    QVERIFY(!ShowClientAly());
    QCOMPARE(script.shown().size(), 4);
    for (const dlg::Shown &s : script.shown())
        QCOMPARE(s.kind, dlg::Kind::Error);
}

void TstSaleCount::salespersonMissingOrDeleted()
{
    // Rows without a salesperson on the staff each say which they are, instead of four
    // blank names.
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    const qint64 client = addCustomer(d, QStringLiteral("华东广告"));
    const qint64 gone = addSalesperson(d, QStringLiteral("已离职"));
    d.execute("delete from TEmployee where ID=?", {gone});
    addContract(d, "C1", at(2024, 3, 1), client, gone, 100);
    addContract(d, "C2", at(2024, 3, 2), client, 0, 200);
    addContract(d, "C3", at(2024, 3, 3), client, 77, 300);
    addContract(d, "C4", at(2024, 3, 4), client, 0, 400);
    d.execute("update TContract set SalerID=null where BillID='C4'");
    // On the staff with no name: blank, not deleted.
    const qint64 nameless = addSalesperson(d, QStringLiteral("无名"));
    d.execute("update TEmployee set Name=null where ID=?", {nameless});
    addContract(d, "C5", at(2024, 3, 5), client, nameless, 500);
    TfrmSaleCountSaler frm;
    setPeriod(frm, QDate(2024, 1, 1), QDate(2024, 6, 30));
    QVERIFY(frm.ReadyData());
    QCOMPARE(texts(frm.DBGridEh2, "name"),
             (QStringList{QStringLiteral("（无）"), QStringLiteral("（无）[0]"), QStringLiteral("（已删除）[%1]").arg(gone),
                          QString(), QStringLiteral("（已删除）[77]")}));
    QCOMPARE(texts(frm.DBGridEh2, "TotalA"), (QStringList{"400.00", "200.00", "100.00", "500.00", "300.00"}));
    // Each row still lists its own contracts.
    frm.summary().setRecNo(0);
    QCOMPARE(billIDs(frm), QStringList{"C4"});
    frm.summary().setRecNo(1);
    QCOMPARE(billIDs(frm), QStringList{"C2"});
}

void TstSaleCount::pickersKeepTheirSizeWhenMaximized()
{
    testsupport::ProgramFolder folder;
    fill(folder.db());
    TfrmSaleCountSaler saler;
    TfrmSaleCountGGP ggp;
    TfrmSaleCountTime time;
    TfrmClientAly aly;
    for (TfrmSaleCountBase *frm : std::initializer_list<TfrmSaleCountBase *>{&saler, &ggp, &time, &aly}) {
        frm->resize(1900, 1000);
        frm->show();
        QVERIFY(QTest::qWaitForWindowExposed(frm));
        for (TDateTimePicker *picker : {frm->dtStart, frm->dtEnd})
            QVERIFY2(picker->width() <= picker->sizeHint().width(),
                     qPrintable(QString("%1: %2 px").arg(frm->windowTitle()).arg(picker->width())));
        frm->hide();
    }
}

void TstSaleCount::screenshots()
{
    testsupport::ProgramFolder folder;
    fill(folder.db());
    TfrmSaleCountSaler saler;
    setPeriod(saler, QDate(2024, 1, 1), QDate(2024, 6, 30));
    saler.ReadyData();
    testsupport::grabIfAsked(&saler, "salecount-saler.png");
    TfrmSaleCountTime time;
    setPeriod(time, QDate(2023, 1, 1), QDate(2024, 12, 31));
    time.ReadyData();
    testsupport::grabIfAsked(&time, "salecount-time.png");
    TfrmClientAly aly;
    setPeriod(aly, QDate(2024, 1, 1), QDate(2024, 6, 30));
    aly.ReadyData();
    testsupport::grabIfAsked(&aly, "clientaly.png");
}

QTEST_MAIN(TstSaleCount)
#include "tst_salecount.moc"
