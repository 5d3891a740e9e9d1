// A progress box with 取消 over a window while a long read or import runs on the UI
// thread; it appears only once the work has taken delayMs.
//
//   ProgressBox progress(this, QStringLiteral("正在导入数据……"), 500);
//   reader.read(path, progress.callback());   // the callback returns false after 取消
#pragma once

#include <QProgressDialog>
#include <functional>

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

private:
    QProgressDialog m_box;
};
