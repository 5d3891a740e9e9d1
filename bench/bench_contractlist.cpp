// The contract list (合同登记与管理) at 250,000 contracts: opening with no filter (every
// contract), and re-listing with the filters a user types, each beside the plain scan of
// the same rows and columns (the contracts, and the names shown beside them read once);
// and the memory the open list holds.
#include "BenchSupport.h"

#include "DataGrid.h"
#include "DateTimePicker.h"
#include "Dialogs.h"
#include "RecordSet.h"
#include "uContract.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <cstdio>

namespace {

// What the list shows, read plainly: the contracts that match, newest number first,
// and the salespeople's and customers' names once.
double floorOf(db::Database &d, const contractlist::Filter &filter)
{
    return bench::medianOf(5, [&] {
        db::Params params;
        const QString condition = contractlist::conditions(filter, params);
        bench::scan(d, QStringLiteral("select * from TContract where 1=1 ") + condition
                           + QStringLiteral(" order by BillID desc"),
                    params);
        bench::scan(d, QStringLiteral("select ID, Name from TEmployee"));
        bench::scan(d, QStringLiteral("select ID, Name from TBuy"));
    });
}

void show(QWidget &w)
{
    w.resize(1100, 600);
    w.show();
    QApplication::processEvents();
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::Company company;
    dlg::Script quiet;
    {
        QLabel warm(QStringLiteral("合同登记与管理"));
        warm.grab();
    }
    auto &d = company.db();
    const int contracts = d.scalar(QStringLiteral("select count(*) from TContract")).toInt();
    const QString size = QLocale(QLocale::English).toString(contracts);
    if (QCoreApplication::arguments().contains(QStringLiteral("--parts"))) {
        // Where the time of a listing goes, piece by piece (to the error channel).
        const char *pieces[] = {
            "select * from TContract",
            "select * from TContract order by BillID desc",
            "select ID from TContract order by BillID desc",
            "select ID, BillID from TContract order by BillID desc",
            "select total(Total), count(*) from TContract",
            "select ID, Name from TBuy",
            "select ID, Name from TEmployee",
            "select * from TContract where RecDate >= 45000 order by BillID desc",
            "select ID from TContract where RecDate >= 45000 order by BillID desc",
        };
        for (const char *sql : pieces)
            std::fprintf(stderr, "%8.1f ms  %s\n", bench::medianOf(3, [&] { bench::scan(d, QString::fromUtf8(sql)); }),
                         sql);
    }
    bench::printHeader();

    // Memory first, in a heap that no list has used yet.
    double held = 0;
    {
        const double before = bench::heapMB();
        TfrmContract form;
        form.ReadyData();
        show(form);
        held = bench::heapMB() - before;
    }

    const double open = bench::medianOf(5, [] {
        TfrmContract form;   // as the menu opens it: every contract
        form.ReadyData();
        show(form);
    });
    bench::printRow(QStringLiteral("contract list, %1 contracts: open").arg(size), open,
                    floorOf(d, contractlist::Filter()), 2, 200);
    const double values = bench::valueBytesMB(
        d, QStringLiteral("select TContract.*, (select Name from TEmployee where ID = SalerID), "
                          "(select Name from TBuy where ID = ClientID) from TContract"));
    bench::printLimitRow(QStringLiteral("contract list, %1 contracts: MB held (floor: the values' bytes)").arg(size),
                         held, values, QStringLiteral("< 100 MB"), held < 100);

    TfrmContract form;
    form.ReadyData();
    show(form);
    struct Case {
        const char *what;
        std::function<void()> set;
    };
    const QVector<Case> cases = {
        {"every contract", [&] {}},
        {"registered in the last 90 days", [&] { form.chkDate->setChecked(true); }},
        {"customer name contains 杭州", [&] { form.EditClientName->setText(QStringLiteral("杭州")); }},
        {"salesperson name contains 业务员1", [&] { form.EditYWYName->setText(QStringLiteral("业务员1")); }},
        {"number contains 2024", [&] { form.EditBillID->setText(QStringLiteral("C2024")); }},
    };
    for (const Case &c : cases) {
        form.chkDate->setChecked(false);
        for (QLineEdit *box : {form.EditClientName, form.EditYWYName, form.EditBillID, form.EditTrueContractNo})
            box->clear();
        c.set();
        const double ms = bench::medianOf(5, [&] {
            form.cmdQueryClick();
            QApplication::processEvents();
        });
        const double floor = floorOf(d, form.filter());
        const int rows = form.list().recordCount();
        bench::printRow(QStringLiteral("contract list: re-query, %1 (%2 rows)").arg(QString::fromUtf8(c.what)).arg(rows),
                        ms, floor, 2, rows > 100000 ? 200 : 100);
    }
    return bench::exitStatus();
}
