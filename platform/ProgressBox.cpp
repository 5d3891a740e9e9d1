#include "ProgressBox.h"

#include <QApplication>
#include <climits>

WaitCursor::WaitCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor()
{
    QApplication::restoreOverrideCursor();
}

ProgressBox::ProgressBox(QWidget *parent, const QString &label, int delayMs)
    : m_box(label, QStringLiteral("取消"), 0, 1000, parent), m_delayMs(delayMs)
{
    m_box.setWindowTitle(parent->windowTitle());
    m_box.setWindowModality(Qt::WindowModal);
    // The box decides itself when to show: QProgressDialog's own timer needs an event
    // loop, and it never shows for work that keeps reporting "unknown".
    m_box.setMinimumDuration(INT_MAX);
    m_box.setAutoClose(false);
    m_box.setAutoReset(false);
    m_box.hide();
    m_started.start();
}

bool ProgressBox::report(double part)
{
    if (part < 0) {
        if (m_box.maximum() != 0)
            m_box.setRange(0, 0);
    } else {
        if (m_box.maximum() == 0)
            m_box.setRange(0, 1000);
        m_box.setValue(int(part * 1000));
    }
    if (!m_box.isVisible() && !m_box.wasCanceled() && m_started.elapsed() >= m_delayMs)
        m_box.show();
    // Once the box shows, 取消 is a click like any other; before that, nothing of the
    // user's may run in the middle of the work.
    if (m_box.isVisible())
        QCoreApplication::processEvents();
    return !m_box.wasCanceled();
}
