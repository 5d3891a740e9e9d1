/*
 * Holds the program-wide state that the data module and main window fill, plus shared helpers. The
 * helpers build paths under AppPath and clean up file names and numeric box text. They copy files
 * through QSaveFile, start programs, documents and browser pages through the shell layer, and wait
 * while serving events. The Enter-moves-on rule is applied by an application-wide event filter.
 */
#include "uPub.h"

#include "Dialogs.h"
#include "Gbk.h"
#include "Paths.h"
#include "Shell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSaveFile>
#include <QTextEdit>
#include <QThread>
#include <QUrl>

QString AppPath;
QString CurLogPass;
bool SortAscending = false;
QString GGPDateView;
QString YXClassList;
int GGPShowMapType = 0;
int GGPGL = 0;
int TargetClientID = 0;
QStringList MapGGPQueue;
int SHHintDays = 0;
int DQHintDays = 0;

QString AppFile(const QString &relative)
{
    return paths::withSlash(AppPath) + paths::canonical(relative);
}

QString ExecutableFolder()
{
    return paths::withSlash(QCoreApplication::applicationDirPath());
}

// ---------------------------------------------------------------- text helpers

QString GetFileExtName(const QString &fileName)
{
    // The cut is the last of the three separators; with none, each lastIndexOf gives -1 and mid(0)
    // keeps the whole name.
    const qsizetype cut = std::max({fileName.lastIndexOf(QLatin1Char('\\')), fileName.lastIndexOf(QLatin1Char('/')),
                                    fileName.lastIndexOf(QLatin1Char(':'))});
    QString name = fileName.mid(cut + 1);
    // At most three leading parts are dropped: "x.tar.gz" loses "x." and "tar." and gives "gz"; a
    // name without a dot comes back whole.
    for (int i = 0; i < 3; ++i) {
        const qsizetype dot = name.indexOf(QLatin1Char('.'));
        if (dot < 0)
            break;
        name.remove(0, dot + 1);
    }
    return name;
}

QString HalfWidthNumber(const QString &text)
{
    QString s = text;
    for (QChar &c : s) {
        // Full-width digits map by offset, so U+FF13 becomes '3'.
        if (c >= QChar(0xFF10) && c <= QChar(0xFF19))
            c = QChar(u'0' + (c.unicode() - 0xFF10));
        else if (c == QChar(0xFF0E) || c == QChar(0x3002))
            c = QLatin1Char('.');
    }
    return s;
}

QString CleanNumStr(const QString &text)
{
    QString s = text;
    s.remove(QLatin1Char(' '));
    // This is tested before the trailing dot, so "." becomes "0.0" rather than empty; "12."
    // becomes "12" and " " becomes "0".
    if (s == QLatin1String(".") || s == QLatin1String(".0"))
        s = QStringLiteral("0.0");
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    if (s.isEmpty())
        s = QStringLiteral("0");
    return s;
}

QString AmountText(double value)
{
    return QString::number(value, 'f', 2);
}

QString FillZeroLeft(const QString &s, int width)
{
    // Length counts GBK bytes, so a Chinese character counts two: "中1" is 3 bytes and width 5
    // gives "00中1".
    const int length = int(gbk::encode(s).size());
    if (width <= length)
        return s;
    return QString(width - length, QLatin1Char('0')) + s;
}

int CountSubStr(const QString &sub, const QString &s)
{
    if (sub.isEmpty())
        return 0;
    int count = 0;
    qsizetype from = 0;
    // Each search resumes past the match, so "aa" in "aaaa" counts 2, not 3.
    while ((from = s.indexOf(sub, from)) >= 0) {
        ++count;
        from += sub.size();
    }
    return count;
}

// ---------------------------------------------------------------- files and desktop

FileCopyError::FileCopyError(const QString &message) : std::runtime_error(message.toStdString()) {}

void CopyFileTo(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw FileCopyError(QStringLiteral("无法读取文件 %1：%2").arg(source, in.errorString()));
    const QFileInfo sourceInfo(source), targetInfo(target);
    // Compared only when the target exists, since canonicalFilePath is empty for a missing file;
    // this stops a copy onto itself from truncating the source.
    if (targetInfo.exists() && sourceInfo.canonicalFilePath() == targetInfo.canonicalFilePath())
        throw FileCopyError(QStringLiteral("不能把文件复制到它自己：%1").arg(source));

    QSaveFile out(target);
    out.setDirectWriteFallback(true);   // a folder where only the file may be written
    if (!out.open(QIODevice::WriteOnly))
        throw FileCopyError(QStringLiteral("无法写入文件 %1：%2").arg(target, out.errorString()));
    char buffer[64 * 1024];
    for (;;) {
        // read gives -1 on error and 0 at the end; the copy goes in 64 KiB chunks.
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0)
            throw FileCopyError(QStringLiteral("无法读取文件 %1：%2").arg(source, in.errorString()));
        if (n == 0)
            break;
        if (out.write(buffer, n) != n)
            throw FileCopyError(QStringLiteral("无法写入文件 %1：%2").arg(target, out.errorString()));
    }
    // commit renames the temporary over the target; a throw before it destroys out uncommitted,
    // which discards the temporary and leaves the target as it was.
    if (!out.commit())
        throw FileCopyError(QStringLiteral("无法写入文件 %1：%2").arg(target, out.errorString()));
}

namespace {

// The Linux spelling of a Windows program name: "PRadoze.exe" -> "PRadoze" when only
// the latter exists.
QString existingFile(const QString &fileName)
{
    if (QFileInfo::exists(fileName))
        return fileName;
    if (fileName.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) {
        const QString bare = fileName.chopped(4);
        if (QFileInfo(bare).isExecutable())
            return bare;
    }
    return QString();
}

bool hasScheme(const QString &text)
{
    // Prefixes are matched ignoring case; text with any of them is treated as an address, not a
    // path.
    static const char *const kSchemes[] = {"http://", "https://", "file:", "mailto:", "ftp://"};
    for (const char *scheme : kSchemes)
        if (text.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            return true;
    return false;
}

}  // namespace

void ShellRun(const QString &fileName, const QString &parameters)
{
    if (hasScheme(fileName)) {
        shell::openUrl(QUrl(fileName));
        return;
    }
    // A name that exists neither as given nor without ".exe" is silently ignored.
    const QString file = existingFile(fileName);
    if (file.isEmpty())
        return;
    const QFileInfo info(file);
    if (info.isFile() && info.isExecutable()) {
        // splitCommand splits like a command line, with quotes grouping words; blank parameters
        // give no arguments.
        const QStringList arguments =
            parameters.trimmed().isEmpty() ? QStringList() : QProcess::splitCommand(parameters);
        shell::startProgram(info.absoluteFilePath(), arguments);
    } else {
        shell::openDocument(info.absoluteFilePath());
    }
}

bool OpenInBrowser(const QString &addressOrPath, QWidget *parent)
{
    if (addressOrPath.isEmpty())
        return false;
    const bool address = hasScheme(addressOrPath);
    // A local path is made absolute so the handler check and the file URL name the same file
    // whatever the current folder.
    const QString path = address ? QString() : QFileInfo(addressOrPath).absoluteFilePath();
    // The desktop's opener starts whether or not a program will take the page, and its
    // failure reaches nobody: ask first whether a browser (the program for web pages)
    // is there.
    if (!shell::hasHandlerFor(address ? QStringLiteral("page.html") : path)) {
        dlg::warning(QStringLiteral("系统中没有可以打开网页的浏览器，请安装浏览器后打开：\n%1")
                         .arg(address ? addressOrPath : QDir::toNativeSeparators(path)),
                     parent);
        return false;
    }
    return shell::openUrl(address ? QUrl(addressOrPath) : QUrl::fromLocalFile(path));
}

void DelayTicks(quint32 milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // Because of <=, it returns a little after the given time, and 0 still serves events once; the
    // 1 ms sleep keeps the loop from spinning.
    while (quint64(timer.elapsed()) <= milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(1);
    }
}

// ---------------------------------------------------------------- Enter to next field

namespace {

bool isMemo(const QWidget *w)
{
    return qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QTextEdit *>(w);
}

// The next control of the same window that takes the focus by Tab, as Tab would find it.
QWidget *nextInTabOrder(QWidget *from)
{
    QWidget *window = from->window();
    // Walks the focus chain round from the control and stops on coming back to it. It passes over
    // controls of other windows, hidden or disabled ones, ones without Tab focus and ones with a
    // focus proxy.
    for (QWidget *w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain()) {
        if (w->window() == window && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()
            && !w->focusProxy())
            return w;
    }
    return nullptr;
}

}  // namespace

bool EnterToTab(QWidget *activeControl, int key, Qt::KeyboardModifiers shift)
{
    if (!activeControl || (key != Qt::Key_Return && key != Qt::Key_Enter))
        return false;
    // Plain Enter in a memo is left to the memo for a new line; Ctrl+Enter moves on.
    if (isMemo(activeControl) && !(shift & Qt::ControlModifier))
        return false;
    // Enter moves between input boxes; on a focused button it presses the button.
    if (auto *button = qobject_cast<QAbstractButton *>(activeControl)) {
        if (button->isEnabled())
            button->click();
        return true;
    }
    // With no next control the key stays unhandled and reaches the dialog as usual.
    QWidget *next = nextInTabOrder(activeControl);
    if (!next)
        return false;
    next->setFocus(Qt::TabFocusReason);
    return true;
}

EnterToTabFilter::EnterToTabFilter(QWidget *form) : QObject(form), m_form(form)
{
    // Installed on the application so that controls added later are covered. As a child of the
    // form it is deleted with it, which also removes it from the application's filters.
    qApp->installEventFilter(this);
}

EnterToTabFilter *EnterToTabFilter::install(QWidget *form)
{
    return new EnterToTabFilter(form);
}

bool EnterToTabFilter::eventFilter(QObject *watched, QEvent *event)
{
    // Seen before the control itself, as a form with key preview sees it; only the
    // first delivery (to the focus widget), not its propagation to the parents.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto *w = static_cast<QWidget *>(watched);
    // Events for other windows and the copies propagated to parents are ignored; only this form's
    // focus widget is handled.
    if (w != QApplication::focusWidget() || w->window() != m_form)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // Returning true consumes the Enter, so the dialog's default button never sees it.
    return EnterToTab(w, key->key(), key->modifiers());
}
