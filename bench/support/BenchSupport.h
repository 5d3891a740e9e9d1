// What every benchmark shares: the synthetic company, made once and kept in a cache
// file under the build tree, the timing of a step, memory figures, and the rows of the
// benchmark table.
//
//   bench::Company company(bench::Scale::office());   // made on the first run, then copied
//   bench::printHeader();
//   const double ms = bench::medianOf(5, [&] { window.open(); });
//   const double floorMs = bench::medianOf(5, [&] { bench::scan(db, sql); });
//   bench::printRow("catalogue: open", ms, floorMs, 2.0, 100);
#pragma once

#include "Db.h"
#include "uDM.h"

#include <QDate>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace bench {

// The size of a synthetic company. Contracts, lines, payments and customers follow the
// proportions of a large office; the figures of the benchmark table name them.
struct Scale {
    int spaces = 50000;
    int contracts = 250000;
    int linesPerContract = 4;      // 1,000,000 lines at 250,000 contracts
    int payments = 300000;
    int customers = 20000;
    int prospects = 100000;
    int employees = 200;

    // The company of the benchmark table: ten times the largest office.
    static Scale office() { return {}; }
    // A company of `spaces` spaces whose contracts and lines grow with it (the catalogue
    // at several sizes); payments and prospects are left out, the catalogue not reading them.
    static Scale catalogueOnly(int spaces);
    QString key() const;           // names the cache file
};

// A program folder holding a copy of the synthetic company's database, opened by a data
// module (DM). The company is made once per scale and generator version and kept under
// the build tree (bench-cache/); later runs copy the kept file.
class Company {
public:
    explicit Company(const Scale &scale = Scale::office());
    ~Company();
    const Scale &scale() const { return m_scale; }
    QString folder() const;                 // the program folder, with a trailing slash
    QString databaseFile() const;           // its DB/ZYDB.dat
    db::Database &db() { return m_dm->ADOLocal(); }

private:
    Scale m_scale;
    QTemporaryDir m_dir;
    std::unique_ptr<TDM> m_dm;
};

// The kept database file of a scale, made when missing.
QString cachedCompanyFile(const Scale &scale);
// A short digest of the schema's statements: a kept database named with it is made
// again after a schema change (a new index, a new column).
QString schemaKey();

// ---- timing and memory

// Milliseconds of the median of `runs` runs of step (after one run that is not
// counted, which finds the pages in the cache as a user's second look does).
double medianOf(int runs, const std::function<void()> &step);
// The resident memory of this process now, and its peak, in MB.
double residentMB();
double peakMB();
// Bytes of the heap in use now (what a list holds shows as the difference).
double heapMB();
// The bytes of the values a statement returns as the engine stores them (texts in
// UTF-8, 8 bytes a number): the floor of the memory a list of those rows holds.
double valueBytesMB(db::Database &database, const QString &sql, const db::Params &params = {});
// The date the synthetic company's dates are spread around; the clock is set to it.
QDate today();

// Reads every row and column of a statement and does nothing with them: the floor a
// list is compared with (a plain scan of the same rows and columns on the same
// connection). Returns the number of rows.
int scan(db::Database &database, const QString &sql, const db::Params &params = {});
// Prints the engine's plan of a statement under a label (the programs' --plans).
void printPlan(db::Database &database, const QString &label, const QString &sql, const db::Params &params = {});

// ---- the table

// The table's header (printed by each program; scripts/bench keeps one).
void printHeader();
// One row: `what`, the figure, its floor, their ratio and the targets (the ratio and
// an absolute limit, either left out when <= 0). ok when every target holds.
bool printRow(const QString &what, double ms, double floorMs, double maxRatio, double maxMs);
// A row whose target is only an absolute limit in the given unit (memory, growth).
bool printLimitRow(const QString &what, double value, double floorValue, const QString &target, bool ok);

// Exit status of a benchmark: 0 when every printed row was ok, 2 otherwise.
int exitStatus();

}  // namespace bench
