// Every fuzz entry point over its seed corpus (tests/fuzz/<name>/): each seed whole, cut
// short and with bytes changed. The libFuzzer targets (fuzz/, scripts/fuzz) search much
// further; this keeps the entry points and their seeds working in every build.
#include "uBackup.h"

#include <QtTest>

#include <cstddef>
#include <cstdint>

void fuzzGridLayout(const uint8_t *data, size_t size);
void fuzzContractLayout(const uint8_t *data, size_t size);
void fuzzJpegReader(const uint8_t *data, size_t size);
void fuzzBackupArchive(const uint8_t *data, size_t size);
void fuzzUpdateParsers(const uint8_t *data, size_t size);
void fuzzWorkbookReader(const uint8_t *data, size_t size);
void fuzzRtfReader(const uint8_t *data, size_t size);
void fuzzMapEvent(const uint8_t *data, size_t size);
void fuzzMapSettings(const uint8_t *data, size_t size);

namespace {

using Entry = void (*)(const uint8_t *, size_t);

void run(Entry entry, const QByteArray &bytes)
{
    entry(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
}

}  // namespace

class TestFuzzSeeds : public QObject {
    Q_OBJECT
private slots:
    void seedsAndVariants_data();
    void seedsAndVariants();
    void everyTargetHasSeeds();
    void validBackupSeedsRestore();
};

void TestFuzzSeeds::seedsAndVariants_data()
{
    QTest::addColumn<QString>("corpus");
    QTest::addColumn<void *>("entry");
    const auto row = [](const char *name, Entry entry) {
        QTest::newRow(name) << QString::fromLatin1(name) << reinterpret_cast<void *>(entry);
    };
    row("grid_layout", fuzzGridLayout);
    row("contract_layout", fuzzContractLayout);
    row("jpeg_reader", fuzzJpegReader);
    row("backup_archive", fuzzBackupArchive);
    row("update_parsers", fuzzUpdateParsers);
    row("workbook_reader", fuzzWorkbookReader);
    row("rtf_reader", fuzzRtfReader);
    row("map_event", fuzzMapEvent);
    row("map_settings", fuzzMapSettings);
}

void TestFuzzSeeds::seedsAndVariants()
{
    QFETCH(QString, corpus);
    QFETCH(void *, entry);
    const Entry fuzz = reinterpret_cast<Entry>(entry);
    const QDir dir(QStringLiteral(SOURCE_DIR "/tests/fuzz/") + corpus);
    const QStringList names = dir.entryList(QDir::Files);
    QVERIFY2(names.size() >= 3, qPrintable(dir.path()));
    // The same variants on every run: about 100 cuts and 150 changed bytes per seed.
    QRandomGenerator random(15);
    for (const QString &name : names) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray seed = f.readAll();
        run(fuzz, seed);
        run(fuzz, QByteArray());
        const qsizetype step = qMax<qsizetype>(1, seed.size() / 100);
        for (qsizetype n = 0; n < seed.size(); n += step)
            run(fuzz, seed.left(n));
        for (int i = 0; i < 150 && !seed.isEmpty(); ++i) {
            QByteArray changed = seed;
            const qsizetype at = random.bounded(seed.size());
            changed[at] = char(i % 3 == 0 ? 0xFF : i % 3 == 1 ? 0 : random.bounded(256));
            run(fuzz, changed);
        }
    }
}

void TestFuzzSeeds::everyTargetHasSeeds()
{
    // A libFuzzer target without a corpus, or a corpus without a target, is a mistake.
    const QStringList targets = QDir(QStringLiteral(SOURCE_DIR "/fuzz")).entryList({QStringLiteral("fuzz_*.cpp")});
    QVERIFY(!targets.isEmpty());
    QStringList fromTargets;
    for (QString t : targets)
        fromTargets << t.mid(5).chopped(4);
    fromTargets.sort();
    QStringList corpora = QDir(QStringLiteral(SOURCE_DIR "/tests/fuzz")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    corpora.sort();
    QCOMPARE(corpora, fromTargets);
}

// The fuzzer reaches the restore itself only from archives that pass every check.
void TestFuzzSeeds::validBackupSeedsRestore()
{
    const QDir seeds(QStringLiteral(SOURCE_DIR "/tests/fuzz/backup_archive"));
    const QStringList valid = seeds.entryList({QStringLiteral("valid*")});
    QVERIFY(!valid.isEmpty());
    for (const QString &name : valid) {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("DB")));
        try {
            backup::RestoreBackup(seeds.filePath(name), dir.filePath(QStringLiteral("DB")), {});
        } catch (const backup::BackupError &e) {
            QFAIL(qPrintable(name + QStringLiteral(": ") + e.detail()));
        }
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("DB/ZYDB.dat"))));
    }
}

QTEST_MAIN(TestFuzzSeeds)   // the RTF reader lays text out with the fonts
#include "tst_fuzzseeds.moc"
