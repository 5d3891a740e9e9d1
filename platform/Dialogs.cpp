/*
 * Sends every box through one switch: with no Script installed, each function runs a modal Qt
 * dialog; otherwise it records the call in the Script and returns the next queued answer. Answers
 * leave first in, first out, so a test queues them in the order the questions come, and an empty
 * queue gives each kind of question its own default. File dialogs run as Qt's widget dialog, with
 * a proxy that writes sizes, the folder type and dates in the program's locale.
 */
#include "Dialogs.h"

#include "Db.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QInputDialog>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

namespace dlg {

namespace {

Script *g_script = nullptr;

QString titleOr(const QString &title)
{
    // An empty title falls back to the application name, so no box has a blank caption.
    return title.isEmpty() ? QApplication::applicationName() : title;
}

struct InputAnswer {
    QString text;
    bool ok;
};

}  // namespace

static void message(QMessageBox::Icon icon, Kind kind, const QString &text, QWidget *parent,
                    const QString &title)
{
    // Under a Script nothing is shown: the box is recorded only by its Kind, and the icon is
    // dropped.
    if (g_script) {
        g_script->record(kind, title, text);
        return;
    }
    QMessageBox box(icon, titleOr(title), text, QMessageBox::Ok, parent);
    box.exec();
}

void information(const QString &text, QWidget *parent, const QString &title)
{
    message(QMessageBox::Information, Kind::Information, text, parent, title);
}

void warning(const QString &text, QWidget *parent, const QString &title)
{
    message(QMessageBox::Warning, Kind::Warning, text, parent, title);
}

void error(const QString &text, QWidget *parent, const QString &title)
{
    message(QMessageBox::Critical, Kind::Error, text, parent, title);
}

bool confirm(const QString &text, QWidget *parent, const QString &title, bool defaultYes)
{
    if (g_script) {
        g_script->record(Kind::Confirm, title, text);
        const QVariant a = g_script->take();
        // An empty queue counts as Yes. Reply::Yes is 0, and toInt() gives 0 for a value that is
        // not a number, so a queued path or text answer also reads as Yes.
        return !a.isValid() || a.toInt() == int(Reply::Yes);
    }
    QMessageBox box(QMessageBox::Question, titleOr(title), text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(defaultYes ? QMessageBox::Yes : QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void errorWithReason(const QString &text, const QString &reason, QWidget *parent)
{
    // The reason is trimmed and put on its own line, and a blank or whitespace-only reason leaves
    // the text alone: text "Save failed" with reason " disk full\n" gives "Save failed\ndisk
    // full".
    error(reason.trimmed().isEmpty() ? text : text + QLatin1Char('\n') + reason.trimmed(), parent);
}

void saveFailed(const QString &text, const db::DbError &failure, QWidget *parent)
{
    // A busy failure shows kDatabaseBusy instead of the caller's text, never both.
    error(failure.isBusy() ? QString::fromUtf8(kDatabaseBusy) : text, parent);
}

bool confirmWarning(const QString &text, QWidget *parent, const QString &title)
{
    if (g_script) {
        // The true flag marks this Shown entry as a warning confirmation; no other call sets it.
        g_script->record(Kind::Confirm, title, text, true);
        const QVariant a = g_script->take();
        return !a.isValid() || a.toInt() == int(Reply::Yes);
    }
    QMessageBox box(QMessageBox::Warning, titleOr(title), text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

Reply yesNoCancel(const QString &text, QWidget *parent, const QString &title)
{
    if (g_script) {
        g_script->record(Kind::YesNoCancel, title, text);
        const QVariant a = g_script->take();
        // The queued number is cast straight back to Reply, so yes(), no() and cancel() map one to
        // one; an empty queue gives Yes.
        return a.isValid() ? Reply(a.toInt()) : Reply::Yes;
    }
    QMessageBox box(QMessageBox::Question, titleOr(title), text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Reply::Yes;
    case QMessageBox::No:
        return Reply::No;
    default:
        return Reply::Cancel;
    }
}

bool input(const QString &title, const QString &label, QString &value, QWidget *parent, bool password)
{
    if (g_script) {
        g_script->record(Kind::Input, title, label);
        const QVariant a = g_script->take();
        // An empty queue leaves value as it was and reports OK.
        if (!a.isValid())
            return true;
        // Script::text() queues ["1" or "0", typed]: the second element replaces value, the first
        // decides the result, and a missing element reads as empty, which gives false.
        const QStringList parts = a.toStringList();   // [ok, text]
        value = parts.value(1);
        return parts.value(0) == QLatin1String("1");
    }
    QInputDialog box(parent);
    box.setWindowTitle(titleOr(title));
    box.setLabelText(label);
    box.setTextValue(value);
    box.setTextEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    const bool ok = box.exec() == QDialog::Accepted;
    value = box.textValue();
    return ok;
}

static QString fileAnswer(Kind kind, const QString &caption)
{
    // The caption serves as both title and text, so showed(caption) also finds a file dialog. An
    // empty queue gives empty text, and a queued Reply comes back as its number written out.
    g_script->record(kind, caption, caption);
    return g_script->take().toString();
}

namespace {

// Qt's file dialog writes the modification dates in the machine's locale rather than the
// program's, and its word for a folder is not in its Chinese catalogue: both in Chinese.
class ChineseFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    // Only the display text of a QFileSystemModel source changes: the size for files (column 1),
    // the type for folders (column 2) and the modified date (column 3), each through a default
    // QLocale, which follows QLocale::setDefault rather than the system.
    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (files && role == Qt::DisplayRole) {
            const QModelIndex source = mapToSource(index);
            if (index.column() == 1 && !files->isDir(source))
                return QLocale().formattedDataSize(files->size(source));
            if (index.column() == 2 && files->isDir(source))
                return QStringLiteral("文件夹");
            if (index.column() == 3)
                return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        }
        return QIdentityProxyModel::data(index, role);
    }
};

QString runFileDialog(QFileDialog &dialog)
{
    // A proxy model only takes effect in Qt's own widget dialog, so the native dialog is turned
    // off.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new ChineseFileColumns(&dialog));
    // Chinese sizes, types and dates are wider than the columns Qt sizes for English.
    if (auto *view = dialog.findChild<QTreeView *>()) {
        for (int column = 1; column <= 3; ++column)
            view->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    // value(0) also turns an empty selection into empty text.
    return dialog.selectedFiles().value(0);
}

}  // namespace

QString openFile(const QString &caption, const QString &dir, const QString &filter, QWidget *parent)
{
    if (g_script)
        return fileAnswer(Kind::OpenFile, caption);
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return runFileDialog(dialog);
}

QString saveFile(const QString &caption, const QString &dir, const QString &filter, QWidget *parent)
{
    if (g_script)
        return fileAnswer(Kind::SaveFile, caption);
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    return runFileDialog(dialog);
}

QString directory(const QString &caption, const QString &dir, QWidget *parent)
{
    if (g_script)
        return fileAnswer(Kind::Directory, caption);
    QFileDialog dialog(parent, caption, dir);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return runFileDialog(dialog);
}

bool scripted()
{
    return g_script != nullptr;
}

// ---------------------------------------------------------------- Script

Script::Script()
{
    // The newest Script wins: an older one that is still alive stops answering, and its destructor
    // then leaves g_script alone.
    g_script = this;
}

Script::~Script()
{
    if (g_script == this)
        g_script = nullptr;
}

Script &Script::yes()
{
    // Each builder queues one answer and returns *this for chaining: s.yes().no() answers the
    // first question Yes and the second No.
    m_answers.append(int(Reply::Yes));
    return *this;
}

Script &Script::no()
{
    m_answers.append(int(Reply::No));
    return *this;
}

Script &Script::cancel()
{
    m_answers.append(int(Reply::Cancel));
    return *this;
}

Script &Script::text(const QString &typed, bool ok)
{
    // Stored as a two-item string list that input() unpacks.
    m_answers.append(QStringList{ok ? QStringLiteral("1") : QStringLiteral("0"), typed});
    return *this;
}

Script &Script::file(const QString &path)
{
    m_answers.append(path);
    return *this;
}

QStringList Script::texts() const
{
    QStringList out;
    for (const Shown &s : m_shown)
        out << s.text;
    return out;
}

bool Script::showed(const QString &text) const
{
    for (const Shown &s : m_shown)
        if (s.text == text)
            return true;
    return false;
}

QVariant Script::take()
{
    // Answers leave in the order they were queued; an invalid QVariant tells the caller that the
    // queue is empty.
    return m_answers.isEmpty() ? QVariant() : m_answers.takeFirst();
}

void Script::record(Kind kind, const QString &title, const QString &text, bool warning)
{
    m_shown.append({kind, title, text, warning});
}

}  // namespace dlg
