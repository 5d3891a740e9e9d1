// Ends the start-up programs of bench_startup at the first event after the first paint
// of the widget it watches: what follows (tear-down) is not part of the wait.
#pragma once

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <unistd.h>

class EndAfterFirstPaint : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            QTimer::singleShot(0, [] { _exit(0); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_painted = false;
};
