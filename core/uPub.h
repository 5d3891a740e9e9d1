// Program-wide state shared by the windows, and the shared helpers.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <stdexcept>

class QWidget;

// ---- program-wide state ------------------------------------------------------
// Start values are those before the data module and the main window set them.

// The folder of the running executable, with a trailing slash.
extern QString AppPath;
extern QString CurLogPass;       // stored login password (hash) of the parameter row
extern bool SortAscending;       // the shared sort direction of the list grids
extern QString GGPDateView;      // name of the bookings view
extern QString YXClassList;      // intention levels, one a line
extern int GGPShowMapType;       // map label style
extern int GGPGL;                // 1: the map shows the target customer's spaces only
extern int TargetClientID;       // demonstration customer picked at start-up
extern QStringList MapGGPQueue;  // space identities waiting to be shown on the map
extern int SHHintDays;           // posting reminder days
extern int DQHintDays;           // expiry reminder days

// AppPath + the canonical spelling of a program-relative name ("db\ZYDB.dat").
QString AppFile(const QString &relative);
// The folder of the running executable, with a trailing slash.
QString ExecutableFolder();

// ---- text helpers --------------------------------------------------------------

// Extension of a file name: the name part (after the last "\", "/" or ":") with
// everything up to the first "." removed, three times over ("a.b.c.d.e" -> "d.e").
QString GetFileExtName(const QString &fileName);
// Text of a numeric input box, blanks removed; "." and ".0" read "0.0", one trailing
// "." is dropped, empty text reads "0". Does not check that the result is a number.
QString CleanNumStr(const QString &text);
// A number as a Chinese input method may type it, in ASCII: full-width digits
// ("１２３") become digits, the full-width and the ideographic full stop ("．", "。")
// the decimal point. Everything else stays as it is.
QString HalfWidthNumber(const QString &text);
// An amount as it is shown and stored: two decimals, a half rounded away from zero
// (0.125 -> "0.13", where printf gives "0.12").
QString AmountText(double value);
// s with "0" put in front up to width (counted in GBK bytes); never cut.
QString FillZeroLeft(const QString &s, int width);
// Non-overlapping occurrences of sub in s, searched from the left; 0 for an empty sub.
int CountSubStr(const QString &sub, const QString &s);

// ---- files and the desktop -----------------------------------------------------

class FileCopyError : public std::runtime_error {
public:
    explicit FileCopyError(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};

// Copies source over target (an existing target is replaced whole). The target is
// written under a temporary name and renamed, so a failure never leaves it
// half-written (unless only the file itself, not its folder, may be written). Throws FileCopyError when the source cannot be read, the target
// cannot be written, or both name the same file; the target is then untouched.
void CopyFileTo(const QString &source, const QString &target);

// Runs a program with the parameter text as its arguments (split as a command line,
// no shell, none at all when the text is empty), or opens a document with the
// desktop's default program. Does not wait and reports nothing; a missing file does
// nothing. "X.exe" names the program "X" when only that exists.
void ShellRun(const QString &fileName, const QString &parameters = QString());
// Opens an address (with its scheme) or a local file in the desktop's default browser.
// Where the desktop has no browser, says so with the address or file to open by hand
// and returns false.
bool OpenInBrowser(const QString &addressOrPath, QWidget *parent = nullptr);
// Keeps the window system served for more than the given milliseconds, then returns.
void DelayTicks(quint32 milliseconds);

// Enter (or keypad Enter) in activeControl moves the focus to the next control of
// its window in tab order; in a memo (multi-line text box) only with Ctrl held.
// True when the focus was moved.
bool EnterToTab(QWidget *activeControl, int key, Qt::KeyboardModifiers shift);

// Gives a dialog the Enter-moves-on behaviour for every control it holds (also ones
// added later). The Enter that moves the focus is consumed, so it never presses the
// dialog's default button. Lives as long as the dialog.
class EnterToTabFilter : public QObject {
public:
    static EnterToTabFilter *install(QWidget *form);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit EnterToTabFilter(QWidget *form);
    QWidget *m_form;
};

// ---- pinyin initials -----------------------------------------------------------
// Both work on the GBK bytes of the text. The range variant keeps single-byte
// characters as typed and gives a blank outside the level-1 block; the table variant
// upper-cases the whole result. Their boundaries differ slightly; both results are
// stored and searched, so neither may change.

// The initial of the double-byte character in the first two bytes (a missing second
// byte reads as 0): an upper-case letter, or a blank.
char PinyinInitialGbk(const QByteArray &gbk);
QChar PinyinInitial(const QString &text);
// Range variant: initials of area and address of an ad space.
QByteArray GetPinyinInitialsGbk(const QByteArray &gbk);
QString GetPinyinInitials(const QString &text);
// Table variant: the proposed short code of a salesperson, customer or prospect.
QByteArray GetPinyinCodeGbk(const QByteArray &gbk);
QString GetPinyinCode(const QString &text);
