// Start-up: from starting the process to the first event after the main window's first
// paint, with the synthetic company's database, beside a bare Qt MDI window built the
// same way (application attribute, Chinese locale and translations, the seven Chinese
// menu titles), and the peak memory of both. Both run as programs of their own (bench/startup/), so that loading
// the libraries counts.
#include "BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <cstdio>
#include <sys/resource.h>

namespace {

// The fastest of several starts of a program, in ms; negative when it failed.
double fastestStart(const QString &program, const QStringList &arguments, int runs)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        QElapsedTimer t;
        t.start();
        p.start(program, arguments);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
            return -1;
        }
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

// The peak resident memory of the largest child process waited for so far, in MB.
double childrenPeakMB()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::Company company;
    QFile marker(company.folder() + QStringLiteral("NotFirst.txt"));
    marker.open(QIODevice::WriteOnly);
    marker.close();

    const QString dir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    // One start of each first (not counted), so that both find their libraries in the
    // file cache. The bare window runs first: the peak memory of children is the largest.
    fastestStart(dir + QStringLiteral("startup_bare"), {}, 1);
    const double bare = fastestStart(dir + QStringLiteral("startup_bare"), {}, 7);
    const double barePeak = childrenPeakMB();
    fastestStart(dir + QStringLiteral("startup_porvex"), {company.folder()}, 1);
    const double porvex = fastestStart(dir + QStringLiteral("startup_porvex"), {company.folder()}, 7);
    const double porvexPeak = childrenPeakMB();   // the larger of the two
    if (bare < 0 || porvex < 0)
        return 1;
    bench::printHeader();
    bench::printRow(QStringLiteral("start-up to the main window painted (floor: a bare Qt MDI window with the "
                                   "same Chinese locale, Qt's Chinese translations and the seven Chinese menu titles)"),
                    porvex, bare, 1.5, 0);
    bench::printLimitRow(QStringLiteral("start-up: peak MB of the program (floor: the bare window's)"), porvexPeak,
                         barePeak, QStringLiteral("—"), true);
    return bench::exitStatus();
}
