/*
 * A modal dialog that adds or changes one maintenance record of TXZDetail through a RecordSet,
 * with a text box capped in GBK bytes for the maintenance content. EditXZ builds the dialog and
 * must call ReadyData before exec. ReadyData opens the record by ID. When there is no such row, it
 * appends a new one stamped with the current time and, if the preset code finds a space, with that
 * space. SpeedButton1Click, also reached by double-clicking the three read-only space boxes,
 * replaces the space shown. SaveData validates, writes four fields to the current row and applies
 * the update; only then does it clear m_cancelled, so saved() turns true.
 */
#include "uXZEdit.h"

#include "DateTime.h"
#include "Dialogs.h"
#include "RecordSet.h"
#include "XZRecord.h"
#include "uDM.h"
#include "uGGPMain.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A text box that holds at most maxBytes of GBK text. A keystroke, paste or drop that
// would go beyond is refused whole: the text and the cursor stay as they were.
class GbkLimitedEdit : public QPlainTextEdit {
public:
    // maxBytes is compared with the GBK byte count of the whole text after the insertion, not with
    // a count of characters.
    explicit GbkLimitedEdit(int maxBytes) : m_maxBytes(maxBytes) {}

protected:
    // Only keys that insert text are measured: typedText gives an empty string for navigation,
    // deletion and paste keys, fits accepts empty text, so those keys always reach the base class.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (!fits(typedText(event))) {
            QApplication::beep();
            // Accepting the refused key marks it as handled, so it is not passed on to the parent
            // widget.
            event->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

    void inputMethodEvent(QInputMethodEvent *event) override
    {
        // Only the committed string is counted; text still being composed is not yet part of the
        // document.
        if (fits(event->commitString())) {
            QPlainTextEdit::inputMethodEvent(event);
            return;
        }
        QApplication::beep();
        // The refused commit is replaced by an event with the same preedit and attributes but no
        // commit string, so the input method's composition is still brought up to date while
        // nothing is inserted.
        QInputMethodEvent withoutCommit(event->preeditString(), event->attributes());
        QPlainTextEdit::inputMethodEvent(&withoutCommit);
    }

    void insertFromMimeData(const QMimeData *source) override
    {
        // Data without text is passed on unmeasured and left to the base class; text is measured
        // whole, so a paste that does not fit inserts nothing at all, not a shortened part.
        if (source->hasText() && !fits(source->text())) {
            QApplication::beep();
            return;
        }
        QPlainTextEdit::insertFromMimeData(source);
    }

private:
    // What a key inserts: its text when printable, a line break for Enter.
    static QString typedText(const QKeyEvent *event)
    {
        // Enter counts as a line break, so a box already at its limit refuses Enter as well.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            return QStringLiteral("\n");
        // The paste shortcut is measured once, by insertFromMimeData with the clipboard text, and
        // not a second time here.
        if (event->matches(QKeySequence::Paste))
            return QString();   // goes through insertFromMimeData
        const QString text = event->text();
        // Control characters such as backspace are not printable and give an empty string, which
        // always fits. A leading surrogate admits characters outside the basic plane.
        return !text.isEmpty() && (text.at(0).isPrint() || text.at(0).isSurrogate()) ? text : QString();
    }

    // Whether the text still fits once inserted in place of the selection.
    bool fits(const QString &inserted) const
    {
        // An empty insertion never makes the text longer.
        if (inserted.isEmpty())
            return true;
        const QTextCursor cursor = textCursor();
        const QString text = toPlainText();
        const qsizetype start = cursor.selectionStart();
        const qsizetype end = cursor.selectionEnd();
        // The text is rebuilt as it would stand: what precedes the selection, the insertion, then
        // what follows it. For example, with a limit of 10 and a text of ten one-byte characters
        // with two of them selected, typing one such character gives 9 bytes and is accepted.
        return xz::gbkBytes(text.left(start) + inserted + text.mid(end)) <= m_maxBytes;
    }

    int m_maxBytes;
};

}  // namespace

// The constructor only builds widgets and stores ID and presetCode; nothing is read until
// ReadyData.
TfrmXZEdit::TfrmXZEdit(int ID, const QString &presetCode, QWidget *parent)
    : QDialog(parent), m_id(ID), m_presetCode(presetCode)
{
    setWindowTitle(QStringLiteral("新增/修改休整信息"));

    dtOcrTime = new QDateTimeEdit;
    dtOcrTime->setDisplayFormat(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // The time is display only; SaveData writes m_ocrTime, not the value of this widget.
    dtOcrTime->setEnabled(false);
    m_salerLabel = new QLabel(QStringLiteral("登 记 人"));
    EditSalerName = new QLineEdit;
    EditSalerName->setReadOnly(true);
    // The recorder's label and box are placed in the grid but hidden; ReadyData still fills
    // EditSalerName.
    m_salerLabel->hide();
    EditSalerName->hide();
    EditGGPCode = new QLineEdit;
    EditGGPCode->setReadOnly(true);
    SpeedButton1 = new QToolButton;
    SpeedButton1->setText(QStringLiteral("..."));
    SpeedButton1->setToolTip(QStringLiteral("选择广告位"));
    EditAreaClass = new QLineEdit;
    EditAreaClass->setReadOnly(true);
    EditAddress = new QLineEdit;
    EditAddress->setReadOnly(true);
    EditXZContent = new GbkLimitedEdit(xz::kContentBytes);
    EditXZContent->setTabChangesFocus(true);
    EditXZContent->setMinimumHeight(90);
    // The three space boxes are read-only; a double-click on any of them is caught in eventFilter
    // and opens the space picker.
    for (QLineEdit *box : {EditGGPCode, EditAreaClass, EditAddress})
        box->installEventFilter(this);
    connect(SpeedButton1, &QToolButton::clicked, this, &TfrmXZEdit::SpeedButton1Click);

    auto *form = new QGridLayout;
    auto label = [](const char *text) { return new QLabel(QString::fromUtf8(text)); };
    form->addWidget(label("登记时间"), 0, 0);
    form->addWidget(dtOcrTime, 0, 1);
    form->addWidget(m_salerLabel, 0, 2);
    form->addWidget(EditSalerName, 0, 3);
    form->addWidget(label("广告位编码"), 1, 0);
    auto *codeRow = new QHBoxLayout;
    codeRow->addWidget(EditGGPCode, 1);
    codeRow->addWidget(SpeedButton1);
    form->addLayout(codeRow, 1, 1);
    form->addWidget(label("所属区域"), 2, 0);
    form->addWidget(EditAreaClass, 2, 1);
    form->addWidget(label("广告位地址"), 3, 0);
    form->addWidget(EditAddress, 3, 1);
    form->addWidget(label("休整内容"), 4, 0, Qt::AlignTop);
    form->addWidget(EditXZContent, 4, 1);
    form->setColumnStretch(1, 1);

    cmdEnsure = new QPushButton(QStringLiteral("保存(&S)"));
    cmdCancel = new QPushButton(QStringLiteral("取消(&X)"));
    connect(cmdEnsure, &QPushButton::clicked, this, &TfrmXZEdit::SaveData);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdEnsure);
    buttons->addWidget(cmdCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // Tab moves from the picker button to the content, then to Save and Cancel.
    setTabOrder(SpeedButton1, EditXZContent);
    setTabOrder(EditXZContent, cmdEnsure);
    setTabOrder(cmdEnsure, cmdCancel);
    resize(440, 280);
}

TfrmXZEdit::~TfrmXZEdit() = default;

bool TfrmXZEdit::eventFilter(QObject *watched, QEvent *event)
{
    // The double-click is consumed so that the line edit does not also handle it, for instance by
    // selecting a word.
    if (event->type() == QEvent::MouseButtonDblClick &&
        (watched == EditGGPCode || watched == EditAreaClass || watched == EditAddress)) {
        SpeedButton1Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmXZEdit::showSpace(int id, const QString &code, const QString &area, const QString &address)
{
    // m_ggpID is set together with the boxes, so the identity that SaveData writes matches the
    // code on screen.
    m_ggpID = id;
    EditGGPCode->setText(code);
    EditAreaClass->setText(area);
    EditAddress->setText(address);
}

bool TfrmXZEdit::ReadyData()
{
    try {
        db::Database &database = DM->ADOLocal();
        // The record set is created once, with TXZDetail as the table its updates go to; later
        // calls close it and reopen it with the same SQL.
        if (!m_query) {
            m_query = new RecordSet(database, this);
            m_query->setUpdateTable(QStringLiteral("TXZDetail"));
        }
        m_query->close();
        // An ID with no row, such as -1, gives an empty set, which is the new-record branch below.
        m_query->setSql(xz::selectSql() + QStringLiteral(" where ID=?"), {m_id});
        m_query->open();
        if (m_query->isEmpty()) {
            // New record: no recorder (-1) and the current time. If the preset code finds no
            // space, the boxes stay empty and m_ggpID keeps its previous value, 0 on a fresh
            // dialog.
            m_recorder = -1;
            EditSalerName->clear();
            m_ocrTime = dt::fromDateTime(Clock::now());
            xz::Space space;
            if (xz::spaceByCode(database, m_presetCode, space))
                showSpace(space.id, space.code, space.area, space.address);
            // The appended row is the current row that SaveData fills; SaveData refuses to write
            // when the set has no current row (recNo below 0).
            m_query->append();
        } else {
            m_ggpID = int(m_query->integer("GGPID"));
            m_ocrTime = m_query->number("OcrTime");
            EditSalerName->setText(m_query->text("OpName"));
            m_recorder = m_query->integer("Recorder");
            EditGGPCode->setText(m_query->text("GGPCode"));
            EditAreaClass->setText(m_query->text("AreaClass"));
            EditAddress->setText(m_query->text("Address"));
            // setPlainText does not pass through the key, input method or paste handlers, so a
            // stored text is shown whole even when it exceeds the byte limit.
            EditXZContent->setPlainText(m_query->text("XZContent"));
        }
        dtOcrTime->setDateTime(dt::toDateTime(m_ocrTime));
        EditXZContent->setFocus();
        return true;
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("读取数据库发生错误！"), this);
        return false;
    }
}

void TfrmXZEdit::SpeedButton1Click()
{
    int id = 0;
    QString code;
    QString address;
    // When the picker is cancelled, the space shown does not change.
    if (!SelectOneGGP(id, code, address))
        return;
    xz::Space space;
    // Area and address are read again by identity from the local database. If it is not connected
    // or has no such space, the picked code and address are kept and the area is left empty.
    if (!DM->connected() || !xz::spaceById(DM->ADOLocal(), id, space))
        space = {id, code, QString(), address};
    showSpace(id, code, space.area, space.address);
}

bool TfrmXZEdit::SaveData()
{
    const QString content = EditXZContent->toPlainText();
    // An empty problem text means the record may be saved.
    const QString problem = xz::validate(m_ggpID, EditGGPCode->text(), content);
    if (!problem.isEmpty()) {
        dlg::warning(problem, this);
        // For the missing-space message focus stays where it is, since the remedy is picking a
        // space; for any other problem the content box gets focus.
        if (problem != QString::fromUtf8(xz::kNoSpaceMessage))
            EditXZContent->setFocus();
        return false;
    }
    // m_query is null when ReadyData never got as far as creating it.
    if (!m_query || m_query->recNo() < 0) {
        dlg::error(QStringLiteral("存储数据发生错误！"), this);
        return false;
    }
    try {
        // Only time, space identity, recorder and content are written; the code, area and address
        // shown are not columns written here.
        m_query->setValue("OcrTime", m_ocrTime);
        m_query->setValue("GGPID", m_ggpID);
        m_query->setValue("Recorder", m_recorder);
        m_query->setValue("XZContent", content);
        m_query->applyUpdates();
    } catch (const db::DbError &e) {
        // On failure the dialog stays open with saved() still false, so the user can try again or
        // cancel.
        dlg::saveFailed(QStringLiteral("存储数据发生错误！\n") + e.message(), e, this);
        return false;
    }
    // m_cancelled is cleared only after applyUpdates succeeded; Cancel, closing the window or a
    // failed save all leave saved() false.
    m_cancelled = false;
    accept();
    return true;
}

// The result comes from saved(), not from exec, so it is true only when a save went through.
bool EditXZ(int ID, const QString &presetCode)
{
    TfrmXZEdit form(ID, presetCode);
    if (!form.ReadyData())
        return false;
    form.exec();
    return form.saved();
}
