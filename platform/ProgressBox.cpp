#include "ProgressBox.h"

#include <QCoreApplication>

ProgressBox::ProgressBox(QWidget *parent, const QString &label, int delayMs)
    : m_box(label, QStringLiteral("取消"), 0, 1000, parent)
{
    m_box.setWindowTitle(parent->windowTitle());
    m_box.setWindowModality(Qt::WindowModal);
    m_box.setMinimumDuration(delayMs);
    m_box.setAutoClose(false);
    m_box.setAutoReset(false);
}

bool ProgressBox::report(double part)
{
    if (part < 0) {
        if (m_box.maximum() != 0)
            m_box.setRange(0, 0);
        m_box.setValue(0);
    } else {
        if (m_box.maximum() == 0)
            m_box.setRange(0, 1000);
        m_box.setValue(int(part * 1000));
    }
    // Once the box shows, 取消 is a click like any other; before that, nothing of the
    // user's may run in the middle of the work.
    if (m_box.isVisible())
        QCoreApplication::processEvents();
    return !m_box.wasCanceled();
}
