// The shared text, file and desktop helpers.
#include "testsupport.h"

#include "Shell.h"
#include "UnitStrings.h"
#include "uPub.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

// QtTest runs every private slot as a test; each slot ending in _data builds a table of named
// rows, and the slot of the same name without the suffix runs once per row, reading its columns
// with QFETCH.
class TstHelpers : public QObject {
    Q_OBJECT
private slots:
    void findItemIndex_data();
    void findItemIndex();
    void getFileExtName_data();
    void getFileExtName();
    void cleanNumStr_data();
    void cleanNumStr();
    void fillZeroLeft_data();
    void fillZeroLeft();
    void countSubStr_data();
    void countSubStr();

    void copyFileTo_data();
    void copyFileTo();
    void copyFileToFailures();

    void shellRun_data();
    void shellRun();
    void openInBrowser_data();
    void openInBrowser();

    void delayTicksKeepsEventsFlowing();

    void enterToTab_data();
    void enterToTab();
    void enterToTabFilterKeepsDefaultButtonQuiet();
    void enterOnFocusedButtonPressesIt();
};

// ---------------------------------------------------------------- text helpers

void TstHelpers::findItemIndex_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("s");
    QTest::addColumn<int>("expected");
    // An empty list gives -1, so -1 means no match.
    QTest::newRow("empty list") << QStringList() << "a" << -1;
    // With duplicates the first index wins, and the search starts at 0, so "x" at index 0 is
    // skipped and the result is 1, not 2.
    QTest::newRow("first of two equal") << QStringList{"x", "abc", "abc"} << "abc" << 1;
    QTest::newRow("case matters") << QStringList{"ABC"} << "abc" << -1;
    QTest::newRow("chinese") << QStringList{"天", "月", "年"} << "年" << 2;
    // An empty string is matched like any other item, so the result is its index, 1, rather than
    // "not found".
    QTest::newRow("empty item") << QStringList{"a", ""} << "" << 1;
}

void TstHelpers::findItemIndex()
{
    QFETCH(QStringList, items);
    QFETCH(QString, s);
    QFETCH(int, expected);
    QCOMPARE(FindItemIndex(items, s), expected);
}

void TstHelpers::getFileExtName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // Only the text after the last separator counts, so dots in folder names (the "dotted folder"
    // rows) are ignored; backslashes, slashes and a drive colon all count as separators.
    QTest::newRow("windows path") << "C:\\data\\report.doc" << "doc";
    // A name with no dot gives back the whole name rather than an empty extension.
    QTest::newRow("no dot") << "photo" << "photo";
    QTest::newRow("three dots") << "a.b.c.d" << "d";
    QTest::newRow("four dots") << "a.b.c.d.e" << "d.e";
    // A leading dot is treated as the extension separator, so ".profile" gives "profile".
    QTest::newRow("leading dot") << ".profile" << "profile";
    QTest::newRow("dotted folder, slash") << "/home/u.v/report.pdf" << "pdf";
    QTest::newRow("dotted folder, backslash") << "C:\\x.y\\photo" << "photo";
    QTest::newRow("drive only") << "D:notes.txt" << "txt";
    QTest::newRow("empty") << "" << "";
}

void TstHelpers::getFileExtName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(GetFileExtName(name), expected);
}

void TstHelpers::cleanNumStr_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Text that is empty or only blanks becomes "0", and a lone dot, alone or in blanks, becomes
    // "0.0", so an unfilled input mask still yields a number string.
    QTest::newRow("empty") << "" << "0";
    QTest::newRow("blanks") << "     " << "0";
    QTest::newRow("dot") << "." << "0.0";
    QTest::newRow("dot in blanks") << " . " << "0.0";
    QTest::newRow("untouched mask") << "        .  " << "0.0";
    QTest::newRow("dot zero") << ".0" << "0.0";
    QTest::newRow("trailing dot") << "12." << "12";
    // Inner blanks are dropped, so "1 234.50" becomes "1234.50"; only spaces are removed, and the
    // "tab stays" row shows that a tab is kept.
    QTest::newRow("inner blank") << "1 234.50" << "1234.50";
    QTest::newRow("one dot only") << "5.." << "5.";
    // ".5" stays as it is, while ".0" becomes "0.0"; a leading dot is rewritten only when nothing
    // but zeros follows it.
    QTest::newRow("leading dot") << ".5" << ".5";
    QTest::newRow("minus") << "-" << "-";
    QTest::newRow("tab stays") << "1\t2" << "1\t2";
}

void TstHelpers::cleanNumStr()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(CleanNumStr(text), expected);
}

void TstHelpers::fillZeroLeft_data()
{
    QTest::addColumn<QString>("s");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("expected");
    QTest::newRow("serial") << "7" << 4 << "0007";
    QTest::newRow("quarter") << "3" << 2 << "03";
    QTest::newRow("exact") << "1234" << 4 << "1234";
    // Padding only adds zeros; text already longer than width is returned whole, never cut.
    QTest::newRow("longer, not cut") << "12345" << 4 << "12345";
    QTest::newRow("width 0") << "7" << 0 << "7";
    QTest::newRow("negative width") << "7" << -3 << "7";
    // Empty input is padded to the full width, so width 3 gives "000".
    QTest::newRow("empty") << "" << 3 << "000";
    // Width is measured with a CJK character counting as two, so "号" already fills 2 of the 4 and
    // needs only two zeros.
    QTest::newRow("chinese counts two") << "号" << 4 << "00号";
}

void TstHelpers::fillZeroLeft()
{
    QFETCH(QString, s);
    QFETCH(int, width);
    QFETCH(QString, expected);
    QCOMPARE(FillZeroLeft(s, width), expected);
}

void TstHelpers::countSubStr_data()
{
    QTest::addColumn<QString>("sub");
    QTest::addColumn<QString>("s");
    QTest::addColumn<int>("expected");
    QTest::newRow("two bars") << "|" << "a|b|c" << 2;
    QTest::newRow("none") << "|" << "abc" << 0;
    // An empty substring counts as 0 matches rather than one at every position.
    QTest::newRow("empty sub") << "" << "abc" << 0;
    // Matches don't overlap: after a match the search resumes past it, so "aaa" holds "aa" once
    // and "aaaa" holds it twice.
    QTest::newRow("not overlapping") << "aa" << "aaa" << 1;
    QTest::newRow("twice") << "aa" << "aaaa" << 2;
    QTest::newRow("title rows") << "|" << "发布日期|开始" << 1;
}

void TstHelpers::countSubStr()
{
    QFETCH(QString, sub);
    QFETCH(QString, s);
    QFETCH(int, expected);
    QCOMPARE(CountSubStr(sub, s), expected);
}

// ---------------------------------------------------------------- CopyFileTo

void TstHelpers::copyFileTo_data()
{
    QTest::addColumn<QByteArray>("source");
    // A null array means the target doesn't exist before the copy; a non-null one, even "", is
    // written there first.
    QTest::addColumn<QByteArray>("oldTarget");   // null: no target yet
    QTest::newRow("new target") << QByteArray("picture bytes") << QByteArray();
    // Overwriting a longer file with a shorter one must truncate it, so no bytes of "old and much
    // longer" may follow "new".
    QTest::newRow("shorter source leaves no tail") << QByteArray("new") << QByteArray("old and much longer");
    QTest::newRow("empty source") << QByteArray("") << QByteArray("old");
    // 300 KiB filled with varying bytes, so a copy that stops early or writes zeros would differ
    // from the source.
    QByteArray big(300 * 1024, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    QTest::newRow("larger than a buffer") << big << QByteArray("x");
}

void TstHelpers::copyFileTo()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, oldTarget);
    QTemporaryDir dir;
    const QString from = testsupport::writeFile(dir.filePath("src.jpg"), source);
    // The target sits in nested folders; CopyFileTo doesn't create them (see the missing-folder
    // case), so the else branch makes them when no old target is written.
    const QString to = dir.filePath("DB/FJImage/20240101120000.JPG");
    if (!oldTarget.isNull())
        testsupport::writeFile(to, oldTarget);
    else
        QDir().mkpath(dir.filePath("DB/FJImage"));
    CopyFileTo(from, to);
    QCOMPARE(testsupport::readFile(to), source);
    // The source must be left unchanged, so a move or a truncation of the source would fail here.
    QCOMPARE(testsupport::readFile(from), source);
}

void TstHelpers::copyFileToFailures()
{
    QTemporaryDir dir;
    const QString target = testsupport::writeFile(dir.filePath("target.txt"), "keep me");
    const QString source = testsupport::writeFile(dir.filePath("source.txt"), "data");

    // Missing source: raises before the target is touched.
    QVERIFY_THROWS_EXCEPTION(FileCopyError, CopyFileTo(dir.filePath("missing.txt"), target));
    // The missing source has to be detected before the target is opened for writing, or the target
    // would already be emptied.
    QCOMPARE(testsupport::readFile(target), QByteArray("keep me"));

    // Missing target folder.
    QVERIFY_THROWS_EXCEPTION(FileCopyError, CopyFileTo(source, dir.filePath("nofolder/x.txt")));

    // Onto itself, also by another spelling of the path: refused, content kept.
    QVERIFY_THROWS_EXCEPTION(FileCopyError, CopyFileTo(target, target));
    // "/./" spells the same file differently; the refusal has to compare resolved paths, not
    // strings, or the target would be truncated before it is read.
    QVERIFY_THROWS_EXCEPTION(FileCopyError, CopyFileTo(target, dir.path() + "/./target.txt"));
    QCOMPARE(testsupport::readFile(target), QByteArray("keep me"));

    // A read-only target is refused and keeps its content (root writes anyway).
    QFile::setPermissions(target, QFile::ReadOwner);
    // A process with root rights can still write to a read-only file, so the refusal is checked
    // only when the file really reads as not writable.
    if (!QFileInfo(target).isWritable()) {
        QVERIFY_THROWS_EXCEPTION(FileCopyError, CopyFileTo(source, target));
        QCOMPARE(testsupport::readFile(target), QByteArray("keep me"));
    }
    // Write permission is restored before the final check, which passes this file as the target
    // again.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);

    // The message names the file.
    try {
        CopyFileTo(dir.filePath("missing.txt"), target);
        QFAIL("no exception");
    } catch (const FileCopyError &e) {
        // The message must contain the missing file's name, which is why the same missing source
        // is used again here.
        QVERIFY(e.message().contains("missing.txt"));
    }
}

// ---------------------------------------------------------------- ShellRun, OpenInBrowser

void TstHelpers::shellRun_data()
{
    // Names are relative to the temporary folder; the test builds that folder itself before each
    // call.
    QTest::addColumn<QString>("file");         // relative to a folder holding PRadoze (executable) and a.doc
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<int>("kind");             // -1: nothing launched
    QTest::addColumn<QString>("target");       // relative, or the address
    QTest::addColumn<QStringList>("arguments");
    // Kinds are stored as int so the table can also hold -1, which no Kind value uses.
    const int program = int(shell::Kind::Program), document = int(shell::Kind::Document);
    QTest::newRow("program, no parameters") << "PRadoze" << "" << program << "PRadoze" << QStringList();
    QTest::newRow("blank parameters pass none") << "PRadoze" << "  " << program << "PRadoze" << QStringList();
    // Parameters are split into separate arguments with quotes grouping words, and ";rm" arrives
    // as one plain argument rather than being run by a shell.
    QTest::newRow("parameters split, quotes kept together")
        << "PRadoze" << "-a \"two words\" ;rm" << program << "PRadoze" << QStringList{"-a", "two words", ";rm"};
    // Asking for "PRadoze.exe" launches the existing "PRadoze", so a Windows program name still
    // finds the program here.
    QTest::newRow("windows name of the program") << "PRadoze.exe" << "" << program << "PRadoze" << QStringList();
    // a.doc has no execute permission, so it is opened as a document rather than run as a program.
    QTest::newRow("document opens with its program") << "a.doc" << "" << document << "a.doc" << QStringList();
    QTest::newRow("missing file does nothing") << "nothing.exe" << "" << -1 << "" << QStringList();
    QTest::newRow("empty name does nothing") << "" << "" << -1 << "" << QStringList();
}

void TstHelpers::shellRun()
{
    QFETCH(QString, file);
    QFETCH(QString, parameters);
    QFETCH(int, kind);
    QFETCH(QString, target);
    QFETCH(QStringList, arguments);
    QTemporaryDir dir;
    // A shell script header with owner-execute permission makes this file count as a program.
    const QString program = testsupport::writeFile(dir.filePath("PRadoze"), "#!/bin/sh\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    testsupport::writeFile(dir.filePath("a.doc"), "doc");

    // The recorder is created before the call, so it lists each launch ShellRun asks for while the
    // recorder is alive.
    shell::Recorder recorder;
    // An empty name is passed as a null QString, not as the folder path that filePath("") would
    // give.
    ShellRun(file.isEmpty() ? QString() : dir.filePath(file), parameters);
    if (kind < 0) {
        QVERIFY(recorder.launches().isEmpty());
        return;
    }
    QCOMPARE(recorder.launches().size(), 1);
    const shell::Launch &launch = recorder.launches().first();
    QCOMPARE(int(launch.kind), kind);
    // The expected target is resolved against the same temporary folder, so a relative name in the
    // table compares with the absolute path that was launched.
    QCOMPARE(launch.target, dir.filePath(target));
    QCOMPARE(launch.arguments, arguments);
}

void TstHelpers::openInBrowser_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("address") << "https://quilvane.example/tutorial/" << "https://quilvane.example/tutorial/";
    QTest::newRow("local help page") << "/opt/qv/Help/Help.htm" << "file:///opt/qv/Help/Help.htm";
    QTest::newRow("blank in path") << "/opt/q v/Help.htm" << "file:///opt/q v/Help.htm";
}

void TstHelpers::openInBrowser()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    shell::Recorder recorder;
    OpenInBrowser(text);
    QCOMPARE(recorder.launches().size(), 1);
    QCOMPARE(int(recorder.launches().first().kind), int(shell::Kind::Url));
    QCOMPARE(recorder.launches().first().target, expected);
}

// ---------------------------------------------------------------- DelayTicks

void TstHelpers::delayTicksKeepsEventsFlowing()
{
    bool fired = false;
    // The 20 ms timer can only fire if DelayTicks keeps processing events during its 120 ms wait;
    // a plain sleep would leave fired false.
    QTimer::singleShot(20, this, [&] { fired = true; });
    QElapsedTimer timer;
    timer.start();
    DelayTicks(120);
    // The wait must last longer than requested, not merely about as long.
    QVERIFY(timer.elapsed() > 120);
    QVERIFY(fired);   // events were handled during the wait

    timer.restart();
    DelayTicks(0);
    // A zero delay must return at once; 100 ms leaves room for a slow test machine.
    QVERIFY(timer.elapsed() < 100);
}

// ---------------------------------------------------------------- EnterToTab

namespace {

// A dialog whose widgets are all its children, so the dialog deletes them; they are created in the
// order name, memo, rich, last, ok, which is the default tab order the Enter tests step through.
struct Form {
    QDialog dialog;
    QLineEdit *name = new QLineEdit(&dialog);
    QPlainTextEdit *memo = new QPlainTextEdit(&dialog);
    QTextEdit *rich = new QTextEdit(&dialog);
    QLineEdit *last = new QLineEdit(&dialog);
    QPushButton *ok = new QPushButton("确认(&E)", &dialog);

    Form()
    {
        auto *layout = new QVBoxLayout(&dialog);
        for (QWidget *w : {static_cast<QWidget *>(name), static_cast<QWidget *>(memo),
                           static_cast<QWidget *>(rich), static_cast<QWidget *>(last), static_cast<QWidget *>(ok)})
            layout->addWidget(w);
        // As default button, ok is what a plain Enter would normally press; the filter tests check
        // that Enter in an edit box doesn't reach it.
        ok->setDefault(true);
        // The dialog is shown and made active because setFocus takes effect only in an active
        // window; the tests still wait until the focus has arrived.
        dialog.show();
        dialog.activateWindow();
        QApplication::setActiveWindow(&dialog);
    }
    QWidget *byName(const QString &n)
    {
        // Any name other than the first three gives "last".
        return n == "name" ? static_cast<QWidget *>(name)
             : n == "memo" ? static_cast<QWidget *>(memo)
             : n == "rich" ? static_cast<QWidget *>(rich)
                           : static_cast<QWidget *>(last);
    }
};

}  // namespace

void TstHelpers::enterToTab_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // An empty value means EnterToTab must return false and the focus must stay on the start
    // widget.
    QTest::addColumn<QString>("focusAfter");   // empty: no move
    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier;
    QTest::newRow("enter in a box moves on") << "name" << int(Qt::Key_Return) << none << "memo";
    QTest::newRow("keypad enter too") << "name" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "memo";
    // In multi-line editors a plain Enter is left to the editor for line breaks; only Ctrl+Enter
    // moves on.
    QTest::newRow("enter in a memo stays") << "memo" << int(Qt::Key_Return) << none << "";
    QTest::newRow("ctrl+enter in a memo moves on") << "memo" << int(Qt::Key_Return) << ctrl << "rich";
    QTest::newRow("enter in a rich memo stays") << "rich" << int(Qt::Key_Return) << none << "";
    QTest::newRow("ctrl+enter in a rich memo") << "rich" << int(Qt::Key_Return) << ctrl << "last";
    QTest::newRow("other key") << "name" << int(Qt::Key_A) << none << "";
    // Only Return and keypad Enter are handled; Tab and other keys return false and change
    // nothing.
    QTest::newRow("tab is not enter") << "name" << int(Qt::Key_Tab) << none << "";
}

void TstHelpers::enterToTab()
{
    QFETCH(QString, from);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, focusAfter);
    Form form;
    QWidget *start = form.byName(from);
    start->setFocus();
    // Focus changes can arrive later through events, so the test waits until the start widget
    // really has focus before pressing a key.
    QVERIFY(QTest::qWaitFor([&] { return start->hasFocus(); }));
    // EnterToTab is called directly, without an event filter, and its result tells whether it
    // moved the focus.
    const bool moved = EnterToTab(start, key, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(moved, !focusAfter.isEmpty());
    QWidget *expected = focusAfter.isEmpty() ? start : form.byName(focusAfter);
    QCOMPARE(QApplication::focusWidget(), expected);
}

void TstHelpers::enterToTabFilterKeepsDefaultButtonQuiet()
{
    Form form;
    // With the filter on the dialog, key presses go through EnterToTab before the dialog's own
    // default-button handling.
    EnterToTabFilter::install(&form.dialog);
    bool accepted = false;
    QObject::connect(&form.dialog, &QDialog::accepted, [&] { accepted = true; });
    form.name->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return form.name->hasFocus(); }));

    QTest::keyClick(form.name, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), form.memo);
    QVERIFY(!accepted);   // the Enter moved the focus; it did not press 确认

    QTest::keyClick(form.memo, Qt::Key_Return);   // a line break in the memo
    QCOMPARE(QApplication::focusWidget(), form.memo);
    // The plain Enter reached the memo as a line break, so the filter let it through untouched.
    QCOMPARE(form.memo->toPlainText(), QString("\n"));

    QTest::keyClick(form.memo, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), form.rich);
    // Ctrl+Enter moved the focus without also adding a second line break, so the filter consumed
    // the key.
    QCOMPARE(form.memo->toPlainText(), QString("\n"));
    QVERIFY(!accepted);
}

void TstHelpers::enterOnFocusedButtonPressesIt()
{
    Form form;
    EnterToTabFilter::install(&form.dialog);
    // Created after the form, so it comes after ok in the tab order and is not the default button.
    QPushButton other("取消", &form.dialog);
    other.show();
    int okClicks = 0, otherClicks = 0;
    QObject::connect(form.ok, &QPushButton::clicked, [&] { ++okClicks; });
    QObject::connect(&other, &QPushButton::clicked, [&] { ++otherClicks; });
    form.ok->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return form.ok->hasFocus(); }));
    QTest::keyClick(form.ok, Qt::Key_Return);
    QCOMPARE(okClicks, 1);
    // Enter on a focused button clicks it and leaves the focus there instead of moving it on.
    QCOMPARE(QApplication::focusWidget(), form.ok);   // pressed, not moved on

    // a focused button that is not the default one is the one pressed
    other.setFocus();
    QVERIFY(QTest::qWaitFor([&] { return other.hasFocus(); }));
    QTest::keyClick(&other, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(otherClicks, 1);
    // Only the focused button is clicked, even though ok is still the dialog's default.
    QCOMPARE(okClicks, 1);
}

// QTEST_MAIN creates the QApplication that the widget tests need and runs every slot in order.
QTEST_MAIN(TstHelpers)
#include "tst_helpers.moc"
