// The toolkit's own dialogs speak Chinese, and destructive questions default to 否.
#include "ChineseLocale.h"
#include "DateTimePicker.h"
#include "Dialogs.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

// initTestCase installs the Chinese locale; the later slots rely on it being the default QLocale.
class TstDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void standardButtonsReadChinese_data();
    void standardButtonsReadChinese();
    void dialogsReadChinese();
    void destructiveConfirmationDefaultsToNo();
    void scriptRecordsWarning();
    void calendarWeekStartsOnMonday();
};

namespace {

// A caption reads in English when, without its accelerator, it holds Latin letters
// and no Chinese.
bool readsEnglish(QString text)
{
    // Removes an accelerator in either form, so "确定(&O)" becomes "确定" and its O no longer counts
    // as an English letter.
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)|&")));
    // Only the CJK Unified Ideographs block counts as Chinese, so a caption such as "PDF 文件" does
    // not read as English.
    return text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))
        && !text.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]")));
}

// findChildren searches recursively, so buttons inside nested button boxes are checked too; the
// list holds the offending captions for the failure message.
QStringList englishButtons(QWidget *w)
{
    QStringList out;
    for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
        if (!b->text().isEmpty() && readsEnglish(b->text()))
            out << b->text();
    return out;
}

}  // namespace

void TstDialogs::initTestCase()
{
    QVERIFY2(InstallChineseLocale(), "Qt's Chinese translations (qt6-translations-l10n) are missing");
    QCOMPARE(QLocale().name(), QStringLiteral("zh_CN"));
}

void TstDialogs::standardButtonsReadChinese_data()
{
    QTest::addColumn<int>("button");
    // One row per standard button, named by its enum value, so a failure names the button that
    // still reads in English.
    for (auto b : {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel, QMessageBox::Save,
                   QMessageBox::Close, QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore})
        QTest::addRow("%d", int(b)) << int(b);
}

void TstDialogs::standardButtonsReadChinese()
{
    QFETCH(int, button);
    // The box holds only the button under test, so button() below finds it.
    QMessageBox box(QMessageBox::Question, "标题", "内容", QMessageBox::StandardButton(button));
    const QString text = box.button(QMessageBox::StandardButton(button))->text();
    QVERIFY2(!readsEnglish(text), qPrintable(text));
}

void TstDialogs::dialogsReadChinese()
{
    QInputDialog input;
    input.setLabelText("名称");
    input.show();
    QVERIFY2(englishButtons(&input).isEmpty(), qPrintable(englishButtons(&input).join(',')));

    QFileDialog files(nullptr, "打开");
    // Only Qt's own dialog is made of widgets that findChildren can inspect, so the non-native one
    // is forced.
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.show();
    QVERIFY2(englishButtons(&files).isEmpty(), qPrintable(englishButtons(&files).join(',')));
    // The file dialog's labels must read in Chinese as well as its buttons.
    for (QLabel *label : files.findChildren<QLabel *>())
        QVERIFY2(!readsEnglish(label->text()), qPrintable(label->text()));
}

void TstDialogs::destructiveConfirmationDefaultsToNo()
{
    // Enter on the box as it opens, and Esc, both answer 否.
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // A zero timeout fires once confirmWarning's modal loop is running, so activeModalWidget
        // is the box it opened. The icon is captured here and compared after the call, because a
        // failing check inside the lambda only leaves the lambda.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            icon = box->icon();
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
            QTest::keyClick(box, Qt::Key(key));
        });
        // Return presses the default button and Esc the escape button; both must answer false.
        QVERIFY(!dlg::confirmWarning("您确认删除吗？"));
        QCOMPARE(icon, QMessageBox::Warning);
    }
    // An ordinary question keeps 是 as its default.
    QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return); });
    // Return presses the default button, so a true answer shows that 是 is confirm's default.
    QVERIFY(dlg::confirm("继续吗？"));
}

void TstDialogs::scriptRecordsWarning()
{
    dlg::Script script;
    // With a Script in place no box is shown. After no(), confirmWarning answers false while the
    // following confirm still answers true, and shown() keeps both questions in order with their
    // warning flags.
    script.no();
    QVERIFY(!dlg::confirmWarning("删除？"));
    QVERIFY(dlg::confirm("继续？"));
    QCOMPARE(script.shown().size(), 2);
    QVERIFY(script.shown()[0].warning);
    QVERIFY(!script.shown()[1].warning);
}

// The date pickers' calendar starts the week on 周一, as a Chinese office calendar does.
void TstDialogs::calendarWeekStartsOnMonday()
{
    TDateTimePicker picker;
    // The calendar checked is the popup of the QDateEdit inside the picker.
    QCalendarWidget *calendar = picker.findChild<QDateEdit *>()->calendarWidget();
    QVERIFY(calendar);
    QCOMPARE(calendar->firstDayOfWeek(), Qt::Monday);
}

QTEST_MAIN(TstDialogs)
#include "tst_dialogs.moc"
