/*
 * Builds and runs the ad-space editor dialog over a GGPRecord, which holds the loaded fields, the
 * class code and the attachment record set. EditGGP creates the dialog, loads the record and fills
 * the controls with ReadyData, and then runs exec. The result comes from m_cancelled, which only
 * SaveData clears, after a successful write. Values go into the controls through showFields and
 * come back through fieldsFromControls, which SaveData validates and passes to the record's save.
 * Attachment commands call the record's add, change and remove methods; reject drops added files
 * on a cancel, and SaveData drops removed files after a write.
 */
#include "uGGPEdit.h"
#include "GGPFilterBoxes.h"
#include "uResFJDocEdit.h"

#include "DataGrid.h"
#include "Dialogs.h"
#include "EditBoxes.h"
#include "FJStore.h"
#include "uDM.h"
#include "uGGPClassSelect.h"
#include "uGGPMainData.h"
#include "uOperator.h"
#include "uResFJ.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

using namespace ggpedit;

namespace {

// The editor for document attachments, used by "新增文档" and by editing a document row; while it is
// null, updateAttachmentButtons keeps those commands disabled and the click handlers return at
// once.
ResFJDocEditor g_docEditor = EditResFJDoc;

// An editable combo whose typed text is never added to its item list; kTextWidth caps what can be
// typed.
QComboBox *editableList(QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->lineEdit()->setMaxLength(kTextWidth);
    box->setMinimumWidth(160);
    return box;
}

QComboBox *fixedList(QWidget *parent, const QStringList &items)
{
    auto *box = new QComboBox(parent);
    box->addItems(items);
    return box;
}

}  // namespace

void SetResFJDocEditor(ResFJDocEditor editor)
{
    // Later clicks use the new editor at once, but the button states follow it only at the next
    // updateAttachmentButtons.
    g_docEditor = editor;
}

bool EditGGP(const QString &ClassCode, int ID, int CopyID)
{
    if (!DatabaseReady())
        return false;
    TfrmGGPEdit frm;
    // If loading fails, the dialog is never shown and the caller gets false, as it would for a
    // cancel.
    if (!frm.ReadyData(ClassCode, ID, CopyID))
        return false;
    frm.exec();
    // m_cancelled starts true and only a successful SaveData clears it, so every other way of
    // closing returns false.
    return !frm.cancelled();
}

TfrmGGPEdit::TfrmGGPEdit(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("新增广告位信息"));

    EditGGPCode = new QLineEdit(this);
    EditGGPCode->setMaxLength(kTextWidth);
    EditClassName = new QLineEdit(this);
    // Read-only: the class changes only through sbSelClass, and showClassName fills in the name.
    EditClassName->setReadOnly(true);
    sbSelClass = new QToolButton(this);
    sbSelClass->setText(QStringLiteral("..."));
    sbSelClass->setToolTip(QStringLiteral("选择广告位分类"));
    connect(sbSelClass, &QToolButton::clicked, this, &TfrmGGPEdit::selectClass);

    cmbMideaType = editableList(this);
    cmbMideaStyle = editableList(this);
    cmbAreaClass = editableList(this);
    cmbDPosition = editableList(this);
    cmbDRoute = editableList(this);
    cmbSize = editableList(this);
    cmbAddress = new QLineEdit(this);
    cmbAddress->setMaxLength(kTextWidth);

    EditSalerName = new QLineEdit(this);
    EditSalerName->setReadOnly(true);
    // The event filter turns a double click in this read-only box into the saler picker.
    EditSalerName->installEventFilter(this);
    sbSelCWJB = new QToolButton(this);
    sbSelCWJB->setText(QStringLiteral("..."));
    sbSelCWJB->setToolTip(QStringLiteral("选择业务员"));
    connect(sbSelCWJB, &QToolButton::clicked, this, &TfrmGGPEdit::selectSaler);

    EditPrice = new QLineEdit(this);
    AcceptAmountsOnly(EditPrice);
    EditPrice->setAlignment(Qt::AlignRight);
    // The list indexes are the stored codes: 0 天, 1 月, 2 年, and for the status 0 禁用, 1 启用.
    cmbUnit = fixedList(this, {QStringLiteral("天"), QStringLiteral("月"), QStringLiteral("年")});
    cmbUseStu = fixedList(this, {QStringLiteral("禁用"), QStringLiteral("启用")});
    cmbUnit->setCurrentIndex(0);
    // These defaults hold until showFields puts in the loaded values.
    cmbUseStu->setCurrentIndex(1);
    EditDesp = new QLineEdit(this);
    EditDesp->setMaxLength(kDespWidth);

    auto label = [this](const char *text) { return new QLabel(QString::fromUtf8(text), this); };
    auto *form = new QGridLayout;
    form->setHorizontalSpacing(8);
    form->addWidget(label("广告位编码"), 0, 0);
    form->addWidget(EditGGPCode, 0, 1);
    form->addWidget(label("所属分类"), 0, 2);
    form->addLayout(BoxWithButton(EditClassName, sbSelClass), 0, 3);
    form->addWidget(label("广告位类型"), 1, 0);
    form->addWidget(cmbMideaType, 1, 1);
    form->addWidget(label("广告位样式"), 1, 2);
    form->addWidget(cmbMideaStyle, 1, 3);
    form->addWidget(label("所在地区"), 2, 0);
    form->addWidget(cmbAreaClass, 2, 1);
    form->addWidget(label("规格尺寸"), 2, 2);
    form->addWidget(cmbSize, 2, 3);
    form->addWidget(label("方    位"), 3, 0);
    form->addWidget(cmbDPosition, 3, 1);
    form->addWidget(label("线    路"), 3, 2);
    form->addWidget(cmbDRoute, 3, 3);
    form->addWidget(label("详细位置"), 4, 0);
    form->addWidget(cmbAddress, 4, 1, 1, 3);
    form->addWidget(label("所属业务员"), 5, 0);
    form->addLayout(BoxWithButton(EditSalerName, sbSelCWJB), 5, 1);
    form->addWidget(label("启用状态"), 5, 2);
    form->addWidget(cmbUseStu, 5, 3);
    form->addWidget(label("报    价"), 6, 0);
    auto *priceRow = new QHBoxLayout;
    priceRow->addWidget(EditPrice, 1);
    priceRow->addWidget(label("元/"));
    priceRow->addWidget(cmbUnit);
    form->addLayout(priceRow, 6, 1);
    form->addWidget(label("备    注"), 7, 0);
    form->addWidget(EditDesp, 7, 1, 1, 3);
    form->setColumnStretch(1, 1);
    form->setColumnStretch(3, 1);

    GroupBox1 = new QGroupBox(QStringLiteral("广告位位置以及样式图片"), this);
    DBGridEh1 = new TDataGrid(GroupBox1);
    DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridEh1->setMinimumHeight(140);
    cmdAppend = new QPushButton(QStringLiteral("新增(&A)"), GroupBox1);
    Button2 = new QPushButton(QStringLiteral("新增文档"), GroupBox1);
    cmdEdit = new QPushButton(QStringLiteral("修改(&E)"), GroupBox1);
    cmdDelete = new QPushButton(QStringLiteral("删除(&D)"), GroupBox1);
    // Enter in a box must not open an attachment dialog.
    for (QPushButton *b : {cmdAppend, Button2, cmdEdit, cmdDelete})
        b->setAutoDefault(false);
    connect(cmdAppend, &QPushButton::clicked, this, &TfrmGGPEdit::cmdAppendClick);
    connect(Button2, &QPushButton::clicked, this, &TfrmGGPEdit::cmdAppendDocClick);
    connect(cmdEdit, &QPushButton::clicked, this, &TfrmGGPEdit::cmdEditClick);
    connect(cmdDelete, &QPushButton::clicked, this, &TfrmGGPEdit::cmdDeleteClick);
    // Activating a row edits that attachment. When the current row changes, the buttons are
    // updated, because whether 修改 is allowed depends on the row's type.
    connect(DBGridEh1, &TDataGrid::rowActivated, this, [this](int) { cmdEditClick(); });
    connect(DBGridEh1, &TDataGrid::currentRowChanged, this, [this](int) { updateAttachmentButtons(); });

    auto *fjButtons = new QVBoxLayout;
    fjButtons->addWidget(cmdAppend);
    fjButtons->addWidget(Button2);
    fjButtons->addWidget(cmdEdit);
    fjButtons->addWidget(cmdDelete);
    fjButtons->addStretch(1);
    auto *fjLayout = new QHBoxLayout(GroupBox1);
    fjLayout->addWidget(DBGridEh1, 1);
    fjLayout->addLayout(fjButtons);

    cmdEnsure = new QPushButton(QStringLiteral("保存(&S)"), this);
    cmdCancel = new QPushButton(QStringLiteral("取消(&X)"), this);
    // Neither is a default button, so Enter in a box neither saves nor cancels.
    cmdEnsure->setAutoDefault(false);
    cmdCancel->setAutoDefault(false);
    connect(cmdEnsure, &QPushButton::clicked, this, &TfrmGGPEdit::SaveData);
    // Cancel goes through the overridden reject, which drops the files added while editing.
    connect(cmdCancel, &QPushButton::clicked, this, &TfrmGGPEdit::reject);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(cmdEnsure);
    bottom->addWidget(cmdCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(GroupBox1, 1);
    layout->addLayout(bottom);

    // Tab runs through the form row by row, left to right; the boxes the program fills
    // take no Tab focus (their buttons do).
    EditClassName->setFocusPolicy(Qt::ClickFocus);
    EditSalerName->setFocusPolicy(Qt::ClickFocus);
    const QList<QWidget *> order{EditGGPCode, sbSelClass, cmbMideaType, cmbMideaStyle, cmbAreaClass, cmbSize,
                                 cmbDPosition, cmbDRoute, cmbAddress, sbSelCWJB, cmbUseStu, EditPrice,
                                 cmbUnit, EditDesp, DBGridEh1, cmdAppend, Button2, cmdEdit, cmdDelete,
                                 cmdEnsure, cmdCancel};
    // Each widget is chained to the one after it, giving the Tab order of the list.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    resize(640, 520);

    // Before ReadyData there is no record, so all four attachment buttons start disabled.
    updateAttachmentButtons();
}

TfrmGGPEdit::~TfrmGGPEdit() = default;

bool TfrmGGPEdit::ReadyData(const QString &ClassCode, int ID, int CopyID)
{
    try {
        // The record is built and loaded in a local first, so m_record stays null if loading
        // throws and the dialog is never shown.
        auto record = std::make_unique<GGPRecord>(DM->ADOLocal());
        record->load(ClassCode, ID, CopyID);
        m_record = std::move(record);
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("读取数据发生错误！"), this);
        return false;
    }
    setWindowTitle(m_record->isNew() ? QStringLiteral("新增广告位信息") : QStringLiteral("查看/修改广告位信息"));
    showFields(m_record->fields);
    showClassName();

    auto column = [](const QString &field, const QString &caption, int width) {
        GridColumn c;
        c.field = field;
        c.caption = caption;
        c.width = width;
        return c;
    };
    GridColumn id = column(QStringLiteral("ID"), QStringLiteral("ID"), 40);
    id.visible = false;
    GridColumn type = column(QStringLiteral("FJType"), QStringLiteral("附件类型"), 80);
    type.alignment = Qt::AlignCenter;
    // The FJType codes are shown as text: FJPicture as 图片, FJDocument as 文档.
    type.codes = {{FJPicture, QStringLiteral("图片")}, {FJDocument, QStringLiteral("文档")}};
    DBGridEh1->setColumns({id, column(QStringLiteral("FJName"), QStringLiteral("附件名称"), 260), type});
    // The grid is given the record's attachment set by pointer, so the attachment commands work on
    // the rows the grid shows.
    DBGridEh1->setRecordSet(&m_record->attachments());
    fillLists();
    // Now that the record exists, the buttons are enabled to match the first attachment row, if
    // there is one.
    updateAttachmentButtons();
    return true;
}

void TfrmGGPEdit::showFields(const GGPFields &f)
{
    EditGGPCode->setText(f.GGPCode);
    cmbMideaType->setEditText(f.MideaType);
    cmbMideaStyle->setEditText(f.MideaStyle);
    cmbAreaClass->setEditText(f.AreaClass);
    cmbDPosition->setEditText(f.DPosition);
    cmbDRoute->setEditText(f.DRoute);
    cmbAddress->setText(f.Address);
    cmbSize->setEditText(f.Size);
    EditPrice->setText(f.Price);
    // A stored code outside the list's range shows no choice (index -1) rather than a wrong one;
    // fieldsFromControls then writes the stored code back.
    cmbUnit->setCurrentIndex(f.Unit >= 0 && f.Unit < cmbUnit->count() ? f.Unit : -1);
    cmbUseStu->setCurrentIndex(f.UseStu >= 0 && f.UseStu < cmbUseStu->count() ? f.UseStu : -1);
    EditDesp->setText(f.Desp);
    // The saler's ID is kept apart from the box, which shows only the name; selectSaler updates
    // both together.
    m_salerID = f.SalerID;
    EditSalerName->setText(f.SalerName);
}

void TfrmGGPEdit::showClassName()
{
    // The name comes from one look-up by class code; with no class code, no query runs and the box
    // is cleared.
    EditClassName->setText(m_record->classCode.isEmpty()
                               ? QString()
                               : DM->GetDataBySQL(QStringLiteral("Select TypeName from TGGPClass where TypeCode=?"),
                                                  {m_record->classCode}));
}

void TfrmGGPEdit::fillLists()
{
    // The values the catalogue's filter boxes offer, the typed texts kept.
    ggpmain::FillFilterBoxes({cmbMideaType, cmbMideaStyle, cmbAreaClass, cmbSize, cmbDPosition, cmbDRoute});
}

GGPFields TfrmGGPEdit::fieldsFromControls() const
{
    GGPFields f;
    f.GGPCode = EditGGPCode->text();
    f.MideaType = cmbMideaType->currentText();
    f.MideaStyle = cmbMideaStyle->currentText();
    f.AreaClass = cmbAreaClass->currentText();
    f.DPosition = cmbDPosition->currentText();
    f.DRoute = cmbDRoute->currentText();
    f.Address = cmbAddress->text();
    f.Size = cmbSize->currentText();
    f.Price = EditPrice->text();
    f.Desp = EditDesp->text();
    // A stored code outside the list shows no choice; it is written back unchanged.
    f.Unit = cmbUnit->currentIndex() >= 0 ? cmbUnit->currentIndex() : (m_record ? m_record->fields.Unit : 0);
    f.UseStu = cmbUseStu->currentIndex() >= 0 ? cmbUseStu->currentIndex() : (m_record ? m_record->fields.UseStu : 1);
    f.SalerID = m_salerID;
    f.SalerName = EditSalerName->text();
    return f;
}

QWidget *TfrmGGPEdit::controlOf(Problem::Field field) const
{
    // Maps a validation problem to the control that gets focus; None gives nullptr, so no focus
    // moves.
    switch (field) {
    case Problem::Code: return EditGGPCode;
    case Problem::Address: return cmbAddress;
    case Problem::Price: return EditPrice;
    case Problem::None: break;
    }
    return nullptr;
}

bool TfrmGGPEdit::SaveData()
{
    if (!m_record)
        return false;
    const GGPFields f = fieldsFromControls();
    // The control values are validated before anything is written; on a problem, its message is
    // shown and focus goes to its control.
    const Problem problem = GGPRecord::validate(f);
    if (!problem.ok()) {
        dlg::information(problem.message, this);
        if (QWidget *w = controlOf(problem.field))
            w->setFocus();
        return false;
    }
    try {
        // If the save fails, the window stays open with m_cancelled still true, so a later cancel
        // still drops the files added so far.
        m_record->save(f);
    } catch (const db::DbError &e) {
        dlg::saveFailed(QStringLiteral("存储数据发生错误！"), e, this);
        return false;
    }
    // Files of removed attachments are dropped only once the write has succeeded, so a failed save
    // leaves them in place.
    m_record->dropDeletedFiles();
    // This is cleared before accept, and EditGGP reads it as saved.
    m_cancelled = false;
    accept();
    return true;
}

void TfrmGGPEdit::reject()
{
    // Added files are dropped only while nothing was saved; m_record is null when ReadyData
    // failed.
    if (m_record && m_cancelled)
        m_record->dropAddedFiles();
    QDialog::reject();
}

void TfrmGGPEdit::selectSaler()
{
    int id = m_salerID;
    QString name = EditSalerName->text();
    // The picker starts from the current saler; when it is cancelled, both the ID and the name
    // stay as they were.
    if (!SelectOperator(id, name))
        return;
    m_salerID = id;
    EditSalerName->setText(name);
}

void TfrmGGPEdit::selectClass()
{
    if (!m_record)
        return;
    QString code = m_record->classCode;
    // SelectGGPClass empties its argument when nothing is picked, so the record's class changes
    // only when it returns true.
    if (!SelectGGPClass(code))
        return;
    m_record->classCode = code;
    showClassName();
}

void TfrmGGPEdit::cmdAppendClick()
{
    if (!m_record)
        return;
    QString name, fileName;
    // -1 marks a new attachment; the name and the file come back from the attachment editor.
    if (!EditResFJ(-1, name, fileName))
        return;
    m_record->addAttachment(FJPicture, name, fileName);
    updateAttachmentButtons();
}

void TfrmGGPEdit::cmdAppendDocClick()
{
    if (!m_record || !g_docEditor)
        return;
    QString name, fileName;
    if (!g_docEditor(-1, name, fileName))
        return;
    m_record->addAttachment(FJDocument, name, fileName);
    updateAttachmentButtons();
}

void TfrmGGPEdit::cmdEditClick()
{
    if (!m_record)
        return;
    RecordSet &fj = m_record->attachments();
    const int row = fj.recNo();
    // A recNo below 0 means there is no current attachment row.
    if (row < 0)
        return;
    const int id = static_cast<int>(fj.integer(QStringLiteral("ID")));
    QString name = fj.text(QStringLiteral("FJName"));
    QString fileName = fj.text(QStringLiteral("FileName"));
    // Any type other than FJPicture is edited as a document.
    const bool document = fj.integer(QStringLiteral("FJType")) != FJPicture;
    bool confirmed = false;
    if (document) {
        // With no document editor, editing a document row does nothing.
        if (!g_docEditor)
            return;
        confirmed = g_docEditor(id, name, fileName);
    } else {
        confirmed = EditResFJ(id, name, fileName);
    }
    if (confirmed)
        m_record->changeAttachment(row, name, fileName);
}

void TfrmGGPEdit::cmdDeleteClick()
{
    if (!m_record)
        return;
    const int row = m_record->attachments().recNo();
    if (row < 0)
        return;
    if (!dlg::confirmWarning(QStringLiteral("您确认删除选定的附件吗？"), this))
        return;
    // The row is removed from the record, and the buttons are updated because the current row may
    // now be gone.
    m_record->removeAttachment(row);
    updateAttachmentButtons();
}

void TfrmGGPEdit::updateAttachmentButtons()
{
    const RecordSet *fj = m_record ? &m_record->attachments() : nullptr;
    const bool hasRow = fj && fj->recNo() >= 0;
    const bool document = hasRow && fj->integer(QStringLiteral("FJType")) != FJPicture;
    cmdAppend->setEnabled(fj != nullptr);
    Button2->setEnabled(fj != nullptr && g_docEditor != nullptr);
    // 修改 needs a current row, and a document row also needs a document editor.
    cmdEdit->setEnabled(hasRow && (!document || g_docEditor != nullptr));
    cmdDelete->setEnabled(hasRow);
}

bool TfrmGGPEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == EditSalerName && event->type() == QEvent::MouseButtonDblClick) {
        selectSaler();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmGGPEdit::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Each time the dialog is shown, it is centred on the available area of its current screen,
    // after the base class has handled the show.
    if (QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}
