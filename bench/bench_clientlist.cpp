// The customer list (客户信息) at 20,000 formal customers among 120,000 customers and
// prospects: opening, and re-listing by name and by region class, each beside the plain
// scan of its statement; and the memory the open list holds.
#include "BenchSupport.h"

#include "DataGrid.h"
#include "Dialogs.h"
#include "RecordSet.h"
#include "uCLientList.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <cstdio>

namespace {

// Gets the floor the way the list builds its rows: clientlist::conditions turns the filter into a
// condition and fills params, which is joined to the formal-customer clause and Code order and
// scanned, taking the median of 5 runs.
double floorOf(db::Database &d, const clientlist::Filter &filter)
{
    db::Params params;
    const QString condition = clientlist::conditions(filter, params);
    const QString sql =
        QStringLiteral("select * from TBuy where ClientType=1 and UserType=0 ") + condition + QStringLiteral(" order by Code");
    return bench::medianOf(5, [&] { bench::scan(d, sql, params); });
}

void show(QWidget &w)
{
    // Shows the window and runs pending events so that its grid is painted inside the timed step.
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
        // Grabbing a label with Chinese text loads the fonts first, so the open timing measures
        // the list alone.
        QLabel warm(QStringLiteral("客户信息"));
        warm.grab();
    }
    auto &d = company.db();
    bench::printHeader();

    // Each of the 5 runs builds, fills and shows a fresh window, as the menu opens it.
    const double open = bench::medianOf(5, [] {
        TfrmCLientList form(TfrmCLientList::Mode::Manage);
        form.ReadyData();
        show(form);
    });
    // This window stays open; its row count names the open row and it serves every re-query case.
    TfrmCLientList form(TfrmCLientList::Mode::Manage);
    form.ReadyData();
    show(form);
    const int rows = form.list().recordCount();
    bench::printRow(QStringLiteral("customer list, %1 customers: open").arg(QLocale(QLocale::English).toString(rows)),
                    open, floorOf(d, clientlist::Filter()), 2, 100);

    struct Case {
        const char *what;
        QString text;
        int area;
    };
    const QVector<Case> cases = {
        {"name or code contains 杭州", QStringLiteral("杭州"), -1},
        {"region class 本市", QString(), 0},
    };
    for (const Case &c : cases) {
        form.EditName->setText(c.text);
        // A negative area selects the box's last entry; with 4 entries, -1 gives index 3.
        form.cmbAreaType->setCurrentIndex(c.area < 0 ? form.cmbAreaType->count() - 1 : c.area);
        const double ms = bench::medianOf(5, [&] {
            form.cmdQueryClick();
            QApplication::processEvents();
        });
        // The floor's filter repeats the case's text and area, so both sides read the same rows.
        clientlist::Filter f;
        f.text = c.text;
        f.areaClass = c.area;
        bench::printRow(QStringLiteral("customer list: re-query, %1 (%2 rows)")
                            .arg(QString::fromUtf8(c.what))
                            .arg(form.list().recordCount()),
                        ms, floorOf(d, f), 2, 100);
    }
    return bench::exitStatus();
}
