// Contract attachments: stored names and extensions, the copy (no execute bit), names
// within one second, what an editor session leaves behind when it is saved or
// cancelled, opening through the shell, and names from the database that are not bare.
#include "testsupport.h"

#include "ContractAttachments.h"
#include "DateTime.h"
#include "RecordSet.h"
#include "Shell.h"
#include "uPub.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Every expected stored name in this file is this moment written as year, month, day, hour, minute
// and second: 15 March 2024, 14:05:09 gives 20240315140509, followed by a point and the extension
// when there is one.
const QDateTime kMoment(QDate(2024, 3, 15), QTime(14, 5, 9));

// The TContractFJ rows of one contract, as the editor holds them.
std::unique_ptr<RecordSet> attachmentRows(db::Database &d, qint64 contractID)
{
    // The contract id is bound as a parameter and not pasted into the statement. Tests pass -1 for
    // a contract not yet stored, so the set opens with no rows, as the zero counts in copyFailures
    // expect.
    auto rows = std::make_unique<RecordSet>(d);
    rows->setSql("select * from TContractFJ where MainID=?", {contractID});
    // Names the table that applyUpdates writes the set's pending rows back to.
    rows->setUpdateTable("TContractFJ");
    rows->open();
    return rows;
}

// Sets MainID to the contract on every pending row, then writes them with applyUpdates. The tests
// call saved() on the attachments only after this returns, so files are settled only once their
// rows are stored.
void saveRows(RecordSet &rows, qint64 contractID)
{
    rows.setAllPending("MainID", contractID);
    rows.applyUpdates();
}

// Lists the plain files of the program's DB folder without the database file ZYDB.dat. QDir::Files
// also leaves out folders such as FJImage, so the list holds only attachment copies, and an empty
// list means no copy was made.
QStringList dataFolderFiles(const testsupport::ProgramFolder &folder)
{
    QStringList names = QDir(folder.file("DB")).entryList(QDir::Files);
    names.removeAll("ZYDB.dat");
    return names;
}

// Fixes Clock for one scope so that stored names can be predicted. The destructor hands Clock an
// empty QDateTime, and it runs even when a failing QVERIFY returns early from the test.
struct FixedClock {
    explicit FixedClock(const QDateTime &t) { Clock::setFixed(t); }
    ~FixedClock() { Clock::setFixed(QDateTime()); }
};

}  // namespace

class TstContractAttach : public QObject {
    Q_OBJECT
private slots:
    void extensions_data();
    void extensions();
    void storedNames();
    void copyKeepsBytesWithoutExecuteBit();
    void sameSecondGivesDistinctNames();
    void addThenCancelLeavesNoFile();
    void removeWaitsForSave();
    void copyFailures();
    void openThroughShell();
    void namesFromDatabaseMustBeBare();
};

// Each row gives a source path under a temporary folder, the extension extensionOf must find, and
// the name the copy gets at kMoment. The extension is what follows the last point of the file name
// alone: a point in a folder name counts for nothing, a trailing point gives none, case is kept
// (XLSX), and archive.tar.gz gives gz.
void TstContractAttach::extensions_data()
{
    QTest::addColumn<QString>("relative");   // under a temporary folder
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("stored");

    QTest::newRow("pdf") << "scan.pdf" << "pdf" << "20240315140509.pdf";
    QTest::newRow("no point") << "README" << "" << "20240315140509";
    QTest::newRow("folder with a point") << "my.docs/README" << "" << "20240315140509";
    QTest::newRow("folder with a point, file with one") << "my.docs/plan.XLSX" << "XLSX" << "20240315140509.XLSX";
    QTest::newRow("two points") << "archive.tar.gz" << "gz" << "20240315140509.gz";
    QTest::newRow("trailing point") << "odd." << "" << "20240315140509";
    QTest::newRow("chinese name") << QStringLiteral("合同扫描件.jpg") << "jpg" << "20240315140509.jpg";
}

void TstContractAttach::extensions()
{
    QFETCH(QString, relative);
    QFETCH(QString, ext);
    QFETCH(QString, stored);

    testsupport::ProgramFolder folder;
    QTemporaryDir src;
    const QString source = testsupport::writeFile(src.path() + "/" + relative, "bytes");
    // extensionOf is checked on its own first; add relies on the same result for ExdNAME and for
    // the suffix of the stored name.
    QCOMPARE(contractfj::extensionOf(source), ext);

    // The clock is fixed only after the source is written, so only the stored name depends on
    // kMoment.
    FixedClock clock(kMoment);
    auto rows = attachmentRows(folder.db(), -1);
    ContractAttachments fj(*rows);
    QString reason;
    // add reports why it failed through the optional reason string, which is printed here if it
    // does.
    QVERIFY2(fj.add(source, &reason), qPrintable(reason));
    // After add, the current row is the new attachment. FileName holds the stored name, ExdNAME
    // the bare extension, and FJName the source's own file name with its extension.
    QCOMPARE(rows->text("FileName"), stored);
    QCOMPARE(rows->text("ExdNAME"), ext);
    QCOMPARE(rows->text("FJName"), QFileInfo(source).fileName());
    QVERIFY(QFileInfo(folder.file("DB/" + stored)).isFile());
}

// storedNameAt builds a name from a given moment without reading the clock. isAttachmentName
// accepts both shapes storedNameAt produces and refuses each name in the list: the database file,
// another file, thirteen digits, a trailing point, a parent path, extra characters and the empty
// name.
void TstContractAttach::storedNames()
{
    QCOMPARE(contractfj::storedNameAt(kMoment, "pdf"), QStringLiteral("20240315140509.pdf"));
    QCOMPARE(contractfj::storedNameAt(kMoment, ""), QStringLiteral("20240315140509"));
    QVERIFY(contractfj::isAttachmentName("20240315140509.pdf"));
    QVERIFY(contractfj::isAttachmentName("20240315140509"));
    for (const char *name : {"ZYDB.dat", "Contract.html", "2024031514050.pdf", "20240315140509.", "../20240315140509",
                             "20240315140509x", ""})
        QVERIFY2(!contractfj::isAttachmentName(QString::fromUtf8(name)), name);
}

// The source is large, named .sh and marked executable for owner, group and others. The copy must
// match it byte for byte, yet carry no execute bit of any kind while keeping owner read and write.
void TstContractAttach::copyKeepsBytesWithoutExecuteBit()
{
    testsupport::ProgramFolder folder;
    QTemporaryDir src;
    QByteArray bytes;
    // Because 7 is odd, i*7 runs through all 256 byte values in every 256 steps, zero included, so
    // the comparison catches any byte value that is changed or dropped.
    for (int i = 0; i < 200000; ++i)
        bytes.append(char(i * 7));
    const QString source = testsupport::writeFile(src.path() + "/tool.sh", bytes);
    QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                      | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);

    FixedClock clock(kMoment);
    // copyIn copies without touching any row; FileName in the result is relative to the DB folder.
    const contractfj::StoredCopy copy = contractfj::copyIn(source);
    const QString stored = folder.file("DB/" + copy.FileName);
    QCOMPARE(testsupport::readFile(stored), bytes);
    const QFile::Permissions perms = QFile::permissions(stored);
    QVERIFY(!(perms & (QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther)));
    QVERIFY(perms & QFile::ReadOwner);
    QVERIFY(perms & QFile::WriteOwner);
}

// All four adds below happen within the same fixed second.
void TstContractAttach::sameSecondGivesDistinctNames()
{
    testsupport::ProgramFolder folder;
    QTemporaryDir src;
    const QString a = testsupport::writeFile(src.path() + "/a.pdf", "first");
    const QString b = testsupport::writeFile(src.path() + "/b.pdf", "second");
    const QString c = testsupport::writeFile(src.path() + "/c.doc", "third");

    FixedClock clock(kMoment);
    auto rows = attachmentRows(folder.db(), -1);
    ContractAttachments fj(*rows);
    QVERIFY(fj.add(a));
    QVERIFY(fj.add(b));
    QVERIFY(fj.add(a));
    QVERIFY(fj.add(c));   // another extension: the moment's own name is free
    QStringList names;
    for (int row = 0; row < rows->recordCount(); ++row)
        names << rows->value(row, "FileName").toString();
    // a.pdf takes the moment's own name. b.pdf finds that name taken and moves one second on, to
    // 10. The second copy of a.pdf moves on to 11. The rows keep the order of the adds.
    QCOMPARE(names, (QStringList{"20240315140509.pdf", "20240315140510.pdf", "20240315140511.pdf",
                                 "20240315140509.doc"}));
    // Later copies did not overwrite earlier ones: each name holds the bytes of the file added
    // under it.
    QCOMPARE(testsupport::readFile(folder.file("DB/20240315140509.pdf")), QByteArray("first"));
    QCOMPARE(testsupport::readFile(folder.file("DB/20240315140510.pdf")), QByteArray("second"));
}

void TstContractAttach::addThenCancelLeavesNoFile()
{
    testsupport::ProgramFolder folder;
    QTemporaryDir src;
    const QString source = testsupport::writeFile(src.path() + "/scan.pdf", "scan");
    const QString chosen = testsupport::writeFile(src.path() + "/photo.jpg", "photo");

    // A stored attachment, then an editor that adds two files (one through the dialog)
    // and is cancelled.
    auto stored = attachmentRows(folder.db(), 7);
    {
        // This is a day before kMoment, so the saved copy is 20240314140509.pdf. The session after
        // this block runs on the real clock.
        FixedClock clock(kMoment.addDays(-1));
        ContractAttachments fj(*stored);
        QVERIFY(fj.add(source));
        saveRows(*stored, 7);
        // Called only after the rows are stored; from then on the data folder holds just this one
        // copy.
        fj.saved();
    }
    QCOMPARE(dataFolderFiles(folder), QStringList{"20240314140509.pdf"});

    auto rows = attachmentRows(folder.db(), 7);
    ContractAttachments fj(*rows);
    // The script answers dialogs in order: the file dialog of addChosen returns chosen, and each
    // dialog shown is recorded with its title and text.
    dlg::Script script;
    script.file(chosen);
    QVERIFY(fj.addChosen());
    QCOMPARE(script.shown().first().title, QStringLiteral("选择附件文件"));
    QVERIFY(fj.add(source));
    // There are three copies now: the saved scan, the chosen photo and a second copy of the scan.
    QCOMPARE(dataFolderFiles(folder).size(), 3);
    // cancelled deletes the copies this session made and keeps the one stored earlier; the
    // session's rows were never written.
    fj.cancelled();
    QCOMPARE(dataFolderFiles(folder), QStringList{"20240314140509.pdf"});

    // Saved instead: both files stay with their rows.
    auto again = attachmentRows(folder.db(), 7);
    ContractAttachments fj2(*again);
    QVERIFY(fj2.add(source));
    QVERIFY(fj2.add(chosen));
    saveRows(*again, 7);
    fj2.saved();
    fj2.cancelled();   // a late cancel after the save deletes nothing
    QCOMPARE(dataFolderFiles(folder).size(), 3);
    // Three rows are stored under contract 7: the first session's one and this session's two.
    QCOMPARE(folder.db().scalar("select count(*) from TContractFJ where MainID=7").toInt(), 3);

    // Nothing chosen: no row, no file, no message.
    script.clear();
    // With the queue emptied, the file dialog returns no file, and addChosen reports false.
    QVERIFY(!fj2.addChosen());
    QCOMPARE(script.shown().size(), 1);   // the file dialog only
}

void TstContractAttach::removeWaitsForSave()
{
    testsupport::ProgramFolder folder;
    QTemporaryDir src;
    const QString source = testsupport::writeFile(src.path() + "/scan.pdf", "scan");
    auto stored = attachmentRows(folder.db(), 3);
    {
        ContractAttachments fj(*stored);
        QVERIFY(fj.add(source));
        // The same source twice; each add gets its own stored name.
        QVERIFY(fj.add(source));
        saveRows(*stored, 3);
        fj.saved();
    }
    // Full paths of the two copies, read from the rows the first session saved.
    const QString first = folder.file("DB/" + stored->value(0, "FileName").toString());
    const QString second = folder.file("DB/" + stored->value(1, "FileName").toString());

    // Removed, then the editor is cancelled: row and file stay.
    {
        auto rows = attachmentRows(folder.db(), 3);
        ContractAttachments fj(*rows);
        dlg::Script script;
        // yes answers the confirmation that removeCurrent shows. The row leaves the set at once,
        // while both the file and the stored row wait for a save.
        script.yes();
        rows->setRecNo(0);
        QVERIFY(fj.removeCurrent());
        QCOMPARE(script.texts(), QStringList{QStringLiteral("您确认删除选定的附件吗？")});
        QCOMPARE(rows->recordCount(), 1);
        fj.cancelled();
        QVERIFY(QFileInfo::exists(first));
    }
    // Both rows are still stored, because the removal was never written.
    QCOMPARE(folder.db().scalar("select count(*) from TContractFJ where MainID=3").toInt(), 2);

    // Removed and saved: both gone; No keeps the row.
    auto rows = attachmentRows(folder.db(), 3);
    ContractAttachments fj(*rows);
    dlg::Script script;
    // Answers are used in order: the first removeCurrent is declined and returns false, and the
    // second is confirmed.
    script.no().yes();
    rows->setRecNo(0);
    QVERIFY(!fj.removeCurrent());
    QCOMPARE(rows->recordCount(), 2);
    QVERIFY(fj.removeCurrent());
    // A file added and removed in the same session goes as well.
    QVERIFY(fj.add(source));
    const QString added = fj.addedFiles().first();
    // remove takes a row index and asks nothing. removedFiles lists paths in the order of removal:
    // the earlier stored file first, then the one added in this session.
    fj.remove(rows->recordCount() - 1);
    QCOMPARE(fj.removedFiles(), (QStringList{first, added}));
    QVERIFY(QFileInfo::exists(first));   // not before the save
    saveRows(*rows, 3);
    fj.saved();
    // Only saved() deletes removed files. The second copy was never removed, so it stays.
    QVERIFY(!QFileInfo::exists(first));
    QVERIFY(!QFileInfo::exists(added));
    QVERIFY(QFileInfo::exists(second));
    QCOMPARE(folder.db().scalar("select count(*) from TContractFJ where MainID=3").toInt(), 1);
}

void TstContractAttach::copyFailures()
{
    testsupport::ProgramFolder folder;
    QTemporaryDir src;
    QDir(src.path()).mkpath("some.folder");
    auto rows = attachmentRows(folder.db(), -1);
    ContractAttachments fj(*rows);
    dlg::Script script;
    // Two answers for the file dialog: a file that does not exist and a folder. Neither can be
    // copied.
    script.file(src.path() + "/missing.pdf").file(src.path() + "/some.folder");
    QVERIFY(!fj.addChosen());
    QVERIFY(!fj.addChosen());
    // Each attempt records the file dialog and then an error, so the errors sit at entries 1 and
    // 3. Each error starts with the copy-failure line and a line break, with detail after it.
    QCOMPARE(script.shown().size(), 4);
    for (int i : {1, 3}) {
        QCOMPARE(script.shown()[i].kind, dlg::Kind::Error);
        QVERIFY(script.shown()[i].text.startsWith(QStringLiteral("复制选定的文件失败！\n")));
    }
    // A failed copy leaves neither a row nor a partial file.
    QCOMPARE(rows->recordCount(), 0);
    QVERIFY(dataFolderFiles(folder).isEmpty());

    // No data folder.
    const QString source = testsupport::writeFile(src.path() + "/a.txt", "a");
    // FJImage is removed and DB renamed away, so the data folder is gone when add copies. add must
    // fail, give a reason and add no row.
    QVERIFY(QDir(folder.file("DB/FJImage")).removeRecursively());
    QVERIFY(QFile::rename(folder.file("DB"), folder.file("DB-away")));
    QString reason;
    QVERIFY(!fj.add(source, &reason));
    QVERIFY(!reason.isEmpty());
    QCOMPARE(rows->recordCount(), 0);
}

void TstContractAttach::openThroughShell()
{
    testsupport::ProgramFolder folder;
    QTemporaryDir src;
    const QString source = testsupport::writeFile(src.path() + "/scan.pdf", "scan");
    auto rows = attachmentRows(folder.db(), -1);
    ContractAttachments fj(*rows);
    // The recorder notes each shell launch with its kind and its target.
    shell::Recorder shellLog;
    dlg::Script script;
    QVERIFY(!fj.openCurrent());   // no row: nothing
    QVERIFY(fj.add(source));
    QVERIFY(fj.openCurrent());
    QCOMPARE(shellLog.launches().size(), 1);
    QCOMPARE(shellLog.launches().first().kind, shell::Kind::Document);
    // The target is the full path of the stored copy under DB, launched as a document.
    QCOMPARE(shellLog.launches().first().target, folder.file("DB/" + rows->text("FileName")));

    // The file has gone: a message, nothing launched.
    QFile::remove(folder.file("DB/" + rows->text("FileName")));
    // The copy was deleted, so openCurrent shows a message and launches nothing; the launch count
    // stays at one.
    QVERIFY(!fj.openCurrent());
    QCOMPARE(shellLog.launches().size(), 1);
    QVERIFY(script.texts().last().startsWith(QStringLiteral("附件文件不存在")));
}

void TstContractAttach::namesFromDatabaseMustBeBare()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    testsupport::writeFile(folder.file("x"), "outside the data folder");
    // Rows written straight into the table carry names no stored copy has: a parent path, an
    // absolute path, a subfolder, a parent path with a backslash, and the database file's own
    // name.
    for (const char *name : {"../x", "/etc/passwd", "sub/20240315140509.pdf", "..\\x", "ZYDB.dat"})
        d.execute("insert into TContractFJ (MainID, FJName, ExdNAME, FileName) values (5, 'f', 'pdf', ?)",
                  {QString::fromUtf8(name)});
    // pathOf returns an empty string for a name with a path part and maps a bare name into DB.
    QVERIFY(contractfj::pathOf("../x").isEmpty());
    QVERIFY(contractfj::pathOf("/etc/passwd").isEmpty());
    QCOMPARE(contractfj::pathOf("20240315140509.pdf"), folder.file("DB/20240315140509.pdf"));

    auto rows = attachmentRows(d, 5);
    ContractAttachments fj(*rows);
    shell::Recorder shellLog;
    dlg::Script script;
    // The first four rows hold the path names. Each is refused with the bad-name message before
    // anything is launched; the fifth, ZYDB.dat, is not opened here.
    for (int row = 0; row < 4; ++row) {
        rows->setRecNo(row);
        QVERIFY(!fj.openCurrent());
        QVERIFY2(script.texts().last().startsWith(QStringLiteral("附件的文件名不正确")), qPrintable(script.texts().last()));
    }
    QVERIFY(shellLog.launches().isEmpty());

    // Removing such rows and saving deletes no file, the database least of all.
    while (!rows->isEmpty())
        fj.remove(0);
    QVERIFY(fj.removedFiles().isEmpty());
    saveRows(*rows, 5);
    fj.saved();
    // The file outside DB and the database both survive, while all rows are gone.
    QVERIFY(QFileInfo::exists(folder.file("x")));
    QVERIFY(QFileInfo::exists(folder.file("DB/ZYDB.dat")));
    QCOMPARE(d.scalar("select count(*) from TContractFJ").toInt(), 0);
}

QTEST_MAIN(TstContractAttach)
#include "tst_contractattach.moc"
