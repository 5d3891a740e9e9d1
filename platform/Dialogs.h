// Every message box, confirmation, input box and file dialog of the program goes
// through here, so that tests can answer them and see what was shown.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>

class QWidget;

namespace db {
class DbError;
}

namespace dlg {

enum class Kind { Information, Warning, Error, Confirm, YesNoCancel, Input, OpenFile, SaveFile, Directory };

enum class Reply { Yes, No, Cancel };

void information(const QString &text, QWidget *parent = nullptr, const QString &title = QString());
void warning(const QString &text, QWidget *parent = nullptr, const QString &title = QString());
void error(const QString &text, QWidget *parent = nullptr, const QString &title = QString());
// The user's message, with the technical reason (a database or decoder text, often
// English) on a second line below it.
void errorWithReason(const QString &text, const QString &reason, QWidget *parent = nullptr);

// Yes/No question; true for Yes. defaultYes picks the button that Enter presses.
// Every save that fails on a database error says so here: text, or, when another program
// held the database past the busy timeout, kDatabaseBusy (the save wrote nothing and can
// be tried again).
inline constexpr const char *kDatabaseBusy = "另一个程序正在使用数据库，本次没有写入任何数据，请稍后再保存一次！";
void saveFailed(const QString &text, const db::DbError &error, QWidget *parent = nullptr);

bool confirm(const QString &text, QWidget *parent = nullptr, const QString &title = QString(),
             bool defaultYes = true);
// A destructive step: the warning icon, and 否 is the default for Enter and Esc.
bool confirmWarning(const QString &text, QWidget *parent = nullptr, const QString &title = QString());
Reply yesNoCancel(const QString &text, QWidget *parent = nullptr, const QString &title = QString());

// Input box: returns true on OK; value holds the start text and receives what was typed
// (also when the box was cancelled).
bool input(const QString &title, const QString &label, QString &value, QWidget *parent = nullptr,
           bool password = false);

// File dialogs: empty text when cancelled.
QString openFile(const QString &caption, const QString &dir = QString(), const QString &filter = QString(),
                 QWidget *parent = nullptr);
QString saveFile(const QString &caption, const QString &dir = QString(), const QString &filter = QString(),
                 QWidget *parent = nullptr);
QString directory(const QString &caption, const QString &dir = QString(), QWidget *parent = nullptr);

// True while a test Script is installed. A window with a dialog of its own (not one
// of the boxes above) asks this and answers through input() instead of blocking.
bool scripted();

// ---- for tests -------------------------------------------------------------
struct Shown {
    Kind kind;
    QString title;
    QString text;
    bool warning = false;   // a confirmation shown with the warning icon, 否 by default
};

// While installed, nothing is shown on screen: each call is recorded, and questions
// take the next queued answer (Yes for confirm, an OK with the start text for input,
// empty text for file dialogs when the queue is empty).
class Script {
public:
    Script();    // installs itself
    ~Script();   // uninstalls

    Script &yes();
    Script &no();
    Script &cancel();
    Script &text(const QString &typed, bool ok = true);
    Script &file(const QString &path);

    const QVector<Shown> &shown() const { return m_shown; }
    QStringList texts() const;              // the texts shown, in order
    bool showed(const QString &text) const; // some box showed exactly this text
    void clear() { m_shown.clear(); }

    // internal
    QVariant take();
    void record(Kind kind, const QString &title, const QString &text, bool warning = false);

private:
    QVector<Shown> m_shown;
    QVector<QVariant> m_answers;
};

}  // namespace dlg
