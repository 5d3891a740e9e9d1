// A progress box with 取消 over a window while a long read or import runs on the UI
// thread; it appears once the work has taken delayMs, whether or not the work can tell
// how far it is.
//
//   ProgressBox progress(this, QStringLiteral("正在导入数据……"), 500);
//   reader.read(path, progress.callback());   // the callback returns false after 取消
#pragma once

#include <QElapsedTimer>
#include <QProgressDialog>
#include <functional>

// The wait cursor over the whole program while it lives, for work on the UI thread.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

class ProgressBox {
public:
    ProgressBox(QWidget *parent, const QString &label, int delayMs);
    ~ProgressBox() { close(); }

    // The part done (0..1; below 0 when unknown); false once 取消 has been pressed.
    bool report(double part);
    std::function<bool(double)> callback()
    {
        return [this](double part) { return report(part); };
    }
    void close() { m_box.close(); }
    // For work that cannot be broken off: the box has no 取消.
    void withoutCancel() { m_box.setCancelButton(nullptr); }
    bool isShown() const { return m_box.isVisible(); }

private:
    QProgressDialog m_box;
    QElapsedTimer m_started;
    int m_delayMs;
};
