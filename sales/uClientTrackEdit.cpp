/*
 * Edits one prospect's row in TBuy together with its tracking records in a modal dialog, all held
 * in a PreClientRecord until saved. ReadyData loads the record and either fills the boxes or
 * prepares a new entry. SaveData collects the boxes into PreClientFields and lets the record
 * validate and write them. Adding or changing a tracking record returns the new tracking status,
 * which the program puts into the disabled status box. An event filter on the name-related boxes
 * proposes the short code, runs the duplicate-name check and opens the salesperson picker.
 * EditClientTrack checks the database, runs ReadyData, then exec.
 */
#include "uClientTrackEdit.h"

#include "ClientRecord.h"
#include "DataGrid.h"
#include "DateTime.h"
#include "DateTimePicker.h"
#include "Dialogs.h"
#include "EditBoxes.h"
#include "PreClientData.h"
#include "uCLientList.h"
#include "uDM.h"
#include "uOperator.h"
#include "uPreClientTrackEdit.h"
#include "uPub.h"

#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Pairs each name with its position, so a grid column storing an integer shows the name at that
// index: names {a, b} give codes (0, a) and (1, b).
QVector<GridCode> codesOf(const QStringList &names)
{
    QVector<GridCode> codes;
    for (int i = 0; i < names.size(); ++i)
        codes.append(GridCode(i, names[i]));
    return codes;
}

// A stored date below 100 is no date: the box shows blank until a day is chosen.
void showDate(TDateTimePicker *picker, double value)
{
    // The value is set first so that the edit's date is the value's own date. Making that date the
    // minimum puts the edit on its minimum, where Qt shows the special text, here a blank.
    picker->setValue(value);
    QDateEdit *edit = picker->dateEdit();
    if (value < 100) {
        edit->setMinimumDate(edit->date());
        edit->setSpecialValueText(QStringLiteral(" "));
    }
}

// An index outside the list selects nothing (-1) instead of a wrong entry: index 5 in a box of
// three items gives -1.
void chooseIndex(QComboBox *box, int index)
{
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

}  // namespace

// m_record is opened on DM->ADOLocal(), so DM must exist before construction; EditClientTrack
// checks it first.
TfrmClientTrackEdit::TfrmClientTrackEdit(int ClientType, QWidget *parent)
    : QDialog(parent), m_record(DM->ADOLocal()), m_newClientType(ClientType)
{
    buildUi();
    // As a new prospect starts: no salesperson, received and next follow-up now.
    const double now = dt::fromDateTime(Clock::now());
    dtRec->setValue(now);
    dtNext->setValue(now);
    cmbSex->setCurrentIndex(0);
    cmbClientType->setCurrentIndex(0);
    // The status box is disabled; the program sets it, starting every prospect as tracked.
    cmbJsStu1->setCurrentIndex(preclient::Tracking);
    cmbYXClass->addItems(preclient::levelNames(YXClassList));
    // An empty level list leaves the box with no selection; boxes() then writes m_loadedYXClass.
    cmbYXClass->setCurrentIndex(cmbYXClass->count() > 0 ? 0 : -1);
}

// Builds every box, then caps text lengths against the TBuy columns, so building reads the
// database once per limited box.
void TfrmClientTrackEdit::buildUi()
{
    auto box = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    EditName = box("EditName");
    SpeedButton3 = new QToolButton(this);
    SpeedButton3->setText(QStringLiteral("..."));
    SpeedButton3->setToolTip(QStringLiteral("从正式顾客中选择"));
    EditCode = box("EditCode");
    EditCode->setToolTip(QStringLiteral("缺省为客户名称的拼音首字母简写"));
    cmbSex = new QComboBox(this);
    cmbSex->addItems(preclient::sexNames());
    EditSFSn = box("EditSFSn");
    EditJGSn = box("EditJGSn");
    EditTele = box("EditTele");
    EditMobile = box("EditMobile");
    EditFax = box("EditFax");
    EditAddress = box("EditAddress");
    EditPostCode = box("EditPostCode");
    EditEMail = box("EditEMail");
    EditTaxNo = box("EditTaxNo");
    EditBank = box("EditBank");
    EditBankNo = box("EditBankNo");
    EditSalerName = box("EditSalerName");
    // The salesperson is only set through the picker, so the shown name and m_salerID always
    // change together.
    EditSalerName->setReadOnly(true);
    SpeedButton4 = new QToolButton(this);
    SpeedButton4->setText(QStringLiteral("..."));
    SpeedButton4->setToolTip(QStringLiteral("选择业务员"));
    cmbYXClass = new QComboBox(this);
    dtRec = new TDateTimePicker(this);
    dtRec->setEnabled(false);
    EditLinkName = box("EditLinkName");
    EditLinkTel = box("EditLinkTel");
    cmbJsStu1 = new QComboBox(this);
    cmbJsStu1->addItems(preclient::trackStuNames());
    // The status only comes from ReadyData, takeOver and the results of adding or changing a
    // tracking record.
    cmbJsStu1->setEnabled(false);
    dtNext = new TDateTimePicker(this);
    EditDesp = box("EditDesp");
    cmbClientType = new QComboBox(this);
    cmbClientType->addItems({QStringLiteral("意向"), QStringLiteral("正式")});
    // Hidden but still read by boxes(), so the client type is saved with every write.
    cmbClientType->setVisible(false);

    // The editor's own limits, never wider than the columns they are written to.
    limitBox(EditName, "Name", 50);
    limitBox(EditCode, "Code", 30);
    limitBox(EditSFSn, "SFSn", 50);
    limitBox(EditJGSn, "JGSn", 50);
    limitBox(EditTele, "Tel", 30);
    limitBox(EditMobile, "Mobile", 30);
    limitBox(EditFax, "Fax", 20);
    limitBox(EditAddress, "Address", 50);
    limitBox(EditPostCode, "PostCode", 10);
    limitBox(EditEMail, "EMail", 20);
    limitBox(EditTaxNo, "TaxCode", 20);
    limitBox(EditBank, "Bank", 20);
    limitBox(EditBankNo, "BankNo", 20);
    limitBox(EditLinkName, "LinkName", 50);
    limitBox(EditLinkTel, "LinkTel", 30);
    limitBox(EditDesp, "Desp", 20);

    auto *form = new QGridLayout;
    int row = 0;
    // Each pair puts its caption in column 2*column and its field or layout in the next column.
    // row is captured by reference, so each ++row moves the following pairs one row down.
    auto pair = [&](int column, const QString &caption, QWidget *w, QLayout *l = nullptr) {
        form->addWidget(new QLabel(caption, this), row, column * 2);
        if (l)
            form->addLayout(l, row, column * 2 + 1);
        else
            form->addWidget(w, row, column * 2 + 1);
    };
    auto *nameRow = BoxWithButton(EditName, SpeedButton3);
    nameRow->addWidget(RequiredMark(this));
    pair(0, QStringLiteral("客户名称"), nullptr, nameRow);
    pair(1, QStringLiteral("客户简码"), EditCode);
    ++row;
    pair(0, QStringLiteral("性    别"), cmbSex);
    pair(1, QStringLiteral("身份证号"), EditSFSn);
    ++row;
    pair(0, QStringLiteral("组织机构代码证号"), EditJGSn);
    pair(1, QStringLiteral("联系电话"), EditTele);
    ++row;
    auto *mobileRow = new QHBoxLayout;
    mobileRow->addWidget(EditMobile, 1);
    mobileRow->addWidget(RequiredMark(this));
    pair(0, QStringLiteral("手    机"), nullptr, mobileRow);
    pair(1, QStringLiteral("传    真"), EditFax);
    ++row;
    pair(0, QStringLiteral("联系地址"), EditAddress);
    pair(1, QStringLiteral("邮政编码"), EditPostCode);
    ++row;
    pair(0, QStringLiteral("电子邮件"), EditEMail);
    pair(1, QStringLiteral("税    号"), EditTaxNo);
    ++row;
    pair(0, QStringLiteral("开户银行"), EditBank);
    pair(1, QStringLiteral("银行帐号"), EditBankNo);
    ++row;
    pair(0, QStringLiteral("业 务 员"), nullptr, BoxWithButton(EditSalerName, SpeedButton4));
    pair(1, QStringLiteral("意向等级"), cmbYXClass);
    ++row;
    pair(0, QStringLiteral("接待日期"), dtRec);
    form->setColumnMinimumWidth(1, 200);
    form->setColumnMinimumWidth(3, 200);

    auto *linkGroup = new QGroupBox(QStringLiteral("联系人信息"), this);
    auto *linkLayout = new QHBoxLayout(linkGroup);
    linkLayout->addWidget(new QLabel(QStringLiteral("姓名"), linkGroup));
    linkLayout->addWidget(EditLinkName, 1);
    linkLayout->addWidget(new QLabel(QStringLiteral("联系电话"), linkGroup));
    linkLayout->addWidget(EditLinkTel, 1);

    DBGridEh1 = new TDataGrid(this);
    DBGridEh1->setColumns({
        {"TrackDate", QStringLiteral("跟踪日期"), 80, Qt::AlignCenter, true, {}, "yyyy-MM-dd"},
        {"TrackDesp", QStringLiteral("跟踪说明"), 220},
        {"TrackResult", QStringLiteral("下一步跟踪措施"), 100, Qt::AlignLeft, true,
         codesOf(preclient::trackResultNames())},
    });
    // The grid shows the record's own tracking set, so addTrack, updateTrack and removeNewestTrack
    // appear without reloading.
    DBGridEh1->setRecordSet(&m_record.tracks());
    DBGridEh1->setMinimumHeight(140);
    cmdAddTrack = new QPushButton(QStringLiteral("新增"), this);
    cmdEditTrack = new QPushButton(QStringLiteral("修改"), this);
    cmdDelTrack = new QPushButton(QStringLiteral("删除"), this);
    auto *trackButtons = new QVBoxLayout;
    trackButtons->addWidget(cmdAddTrack);
    trackButtons->addWidget(cmdEditTrack);
    trackButtons->addWidget(cmdDelTrack);
    trackButtons->addStretch();
    auto *trackGroup = new QGroupBox(QStringLiteral("历次跟踪详情"), this);
    auto *trackLayout = new QHBoxLayout(trackGroup);
    trackLayout->addWidget(DBGridEh1, 1);
    trackLayout->addLayout(trackButtons);

    auto *stateRow = new QGridLayout;
    stateRow->addWidget(new QLabel(QStringLiteral("跟踪状态"), this), 0, 0);
    stateRow->addWidget(cmbJsStu1, 0, 1);
    stateRow->addWidget(new QLabel(QStringLiteral("计划下次跟踪时间"), this), 0, 2);
    stateRow->addWidget(dtNext, 0, 3);
    stateRow->addWidget(new QLabel(QStringLiteral("备    注"), this), 1, 0);
    stateRow->addWidget(EditDesp, 1, 1, 1, 3);
    stateRow->setColumnStretch(1, 1);
    stateRow->setColumnStretch(3, 1);

    cmdEnsure = new QPushButton(QStringLiteral("保存(&S)"), this);
    cmdCancel = new QPushButton(QStringLiteral("取消(&X)"), this);
    // With no auto-default button, Enter never saves or cancels by itself; the Enter filter
    // installed below moves focus instead.
    for (QPushButton *b : {cmdAddTrack, cmdEditTrack, cmdDelTrack, cmdEnsure, cmdCancel})
        b->setAutoDefault(false);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(linkGroup);
    layout->addWidget(trackGroup);
    layout->addLayout(stateRow);
    layout->addLayout(ButtonRow({cmdEnsure, cmdCancel}));
    // The window takes exactly its contents' size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    for (QLineEdit *e : {EditName, EditSFSn, EditJGSn, EditLinkName})
        e->installEventFilter(this);   // a key released proposes the short code
    EditSalerName->installEventFilter(this);   // a double click picks a salesperson
    connect(SpeedButton3, &QToolButton::clicked, this, &TfrmClientTrackEdit::SpeedButton3Click);
    connect(SpeedButton4, &QToolButton::clicked, this, &TfrmClientTrackEdit::SpeedButton4Click);
    connect(cmdAddTrack, &QPushButton::clicked, this, &TfrmClientTrackEdit::cmdAddTrackClick);
    connect(cmdEditTrack, &QPushButton::clicked, this, &TfrmClientTrackEdit::cmdEditTrackClick);
    connect(DBGridEh1, &TDataGrid::rowActivated, this, &TfrmClientTrackEdit::cmdEditTrackClick);
    connect(cmdDelTrack, &QPushButton::clicked, this, &TfrmClientTrackEdit::cmdDelTrackClick);
    connect(cmdEnsure, &QPushButton::clicked, this, &TfrmClientTrackEdit::cmdEnsureClick);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Top to bottom as the window reads.
    QWidget *order[] = {EditLinkName, EditLinkTel, DBGridEh1, cmdAddTrack, cmdEditTrack, cmdDelTrack,
                        dtNext->dateEdit(), EditDesp, cmdEnsure, cmdCancel};
    // Each widget is linked to the one before it, so n widgets take n-1 calls.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    EnterToTabFilter::install(this);   // Enter moves to the next field
}

// Caps the box at the smaller of the stored column width and the editor's limit: a column of 40
// with a limit of 50 allows 40 characters.
void TfrmClientTrackEdit::limitBox(QLineEdit *box, const char *column, int limit)
{
    const int width = clientrec::columnWidth(DM->ADOLocal(), QStringLiteral("TBuy"), QLatin1String(column));
    box->setMaxLength(qMin(width, limit));
}

// A read error ends with a message and false. Otherwise the record tells whether a stored row was
// found, and that decides the title, defaults and buttons.
bool TfrmClientTrackEdit::ReadyData(int ID)
{
    try {
        m_record.load(ID);
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("读取本地数据发生错误！"), this);
        return false;
    }
    m_existing = !m_record.isNew();
    if (!m_existing) {
        setWindowTitle(QStringLiteral("新增潜在顾客档案"));
        // A new entry starts with no salesperson, whatever an earlier load in this window had set.
        m_salerID = -1;
        // Only type 1 starts as 正式; any other value, e.g. 2, starts as 意向.
        cmbClientType->setCurrentIndex(m_newClientType == 1 ? 1 : 0);
        return true;
    }
    setWindowTitle(QStringLiteral("修改潜在顾客档案"));
    showRecord();
    // A deal closes the tracking: the prospect can be viewed, not saved.
    cmdEnsure->setVisible(cmbJsStu1->currentIndex() != preclient::Deal);
    return true;
}

void TfrmClientTrackEdit::showRecord()
{
    // The stored level is kept apart because chooseIndex gives -1 for a level beyond the list: a
    // stored 7 with five levels shows nothing, and boxes() writes 7 back.
    const PreClientFields v = m_record.fields();
    EditName->setText(v.Name);
    EditCode->setText(v.Code);
    chooseIndex(cmbSex, v.Sex);
    EditSFSn->setText(v.SFSn);
    EditJGSn->setText(v.JGSn);
    EditTele->setText(v.Tel);
    EditMobile->setText(v.Mobile);
    EditFax->setText(v.Fax);
    EditAddress->setText(v.Address);
    EditPostCode->setText(v.PostCode);
    EditEMail->setText(v.EMail);
    EditTaxNo->setText(v.TaxCode);
    EditBank->setText(v.Bank);
    EditBankNo->setText(v.BankNo);
    m_salerID = v.SalerID;
    EditSalerName->setText(v.SalerName);
    m_loadedYXClass = v.YXClass;
    chooseIndex(cmbYXClass, v.YXClass);
    showDate(dtRec, v.RecordDate);
    EditLinkName->setText(v.LinkName);
    EditLinkTel->setText(v.LinkTel);
    chooseIndex(cmbJsStu1, v.TrackStu);
    showDate(dtNext, v.TrackDate);
    EditDesp->setText(v.Desp);
    chooseIndex(cmbClientType, v.ClientType);
}

PreClientFields TfrmClientTrackEdit::boxes() const
{
    PreClientFields v;
    v.Name = EditName->text();
    v.Code = EditCode->text();
    // Sex keeps -1 when nothing is chosen, unlike status and client type below.
    v.Sex = cmbSex->currentIndex();   // -1: none chosen yet
    v.SFSn = EditSFSn->text();
    v.JGSn = EditJGSn->text();
    v.Tel = EditTele->text();
    v.Mobile = EditMobile->text();
    v.Fax = EditFax->text();
    v.Address = EditAddress->text();
    v.PostCode = EditPostCode->text();
    v.EMail = EditEMail->text();
    v.TaxCode = EditTaxNo->text();
    v.Bank = EditBank->text();
    v.BankNo = EditBankNo->text();
    v.SalerID = m_salerID;
    v.SalerName = EditSalerName->text();
    // A stored level beyond the list keeps its position.
    v.YXClass = cmbYXClass->currentIndex() >= 0 ? cmbYXClass->currentIndex() : m_loadedYXClass;
    v.RecordDate = dtRec->value();
    v.LinkName = EditLinkName->text();
    v.LinkTel = EditLinkTel->text();
    // No selection is stored as 0, not -1.
    v.TrackStu = qMax(0, cmbJsStu1->currentIndex());
    v.TrackDate = dtNext->value();
    v.Desp = EditDesp->text();
    v.ClientType = qMax(0, cmbClientType->currentIndex());
    return v;
}

// Database failures end with a message. A validation result puts the focus on the offending box,
// and only Ok counts as saved.
bool TfrmClientTrackEdit::SaveData()
{
    const PreClientFields v = boxes();
    PreClientRecord::Check result;
    try {
        // Today's date is passed in for the record's own use while writing.
        result = m_record.save(v, Clock::today());
    } catch (const RecordChangedError &) {
        dlg::error(QString::fromUtf8(clientrec::kChangedElsewhereMessage), this);
        return false;
    } catch (const db::DbError &e) {
        dlg::saveFailed(QStringLiteral("存储数据发生错误!"), e, this);
        return false;
    }
    switch (result) {
    case PreClientRecord::Check::EmptyName:
        dlg::warning(QStringLiteral("顾客名称必须输入！"), this);
        EditName->setFocus();
        return false;
    case PreClientRecord::Check::EmptyMobile:
        dlg::warning(QStringLiteral("顾客手机号务必输入！"), this);
        EditMobile->setFocus();
        return false;
    case PreClientRecord::Check::NextDateNotSet:
        dlg::warning(QStringLiteral("您选择了继续跟踪，但没有正确设置下次跟踪的时间！"), this);
        dtNext->setFocus();
        return false;
    case PreClientRecord::Check::Ok:
        break;
    }
    return true;
}

// Reloads the window with the given row, replacing everything typed so far. Because that row
// exists, m_existing turns true, and later name checks are skipped.
void TfrmClientTrackEdit::takeOver(int id)
{
    if (!ReadyData(id))
        return;
    // Tracked again as a prospect, whatever it was.
    cmbJsStu1->setCurrentIndex(preclient::Tracking);
    // Shown again even when the loaded row was a closed deal, since its status is now tracking.
    cmdEnsure->setVisible(true);
    cmbClientType->setCurrentIndex(0);
}

void TfrmClientTrackEdit::EditNameExit()
{
    // Existing records need no duplicate check. m_checkingName stops a second check while the
    // question is still open.
    if (m_existing || m_checkingName)
        return;
    const QString name = EditName->text();
    if (name.isEmpty())
        return;
    const qint64 id = preclient::findByName(DM->ADOLocal(), name);
    // findByName gives a negative ID when no prospect has this name.
    if (id < 0)
        return;
    m_checkingName = true;
    const bool yes = dlg::confirm(
        QStringLiteral("名称为：") + name + QStringLiteral("的顾客已经存在，是否立即调入修改？"), this);
    m_checkingName = false;
    if (yes)
        takeOver(int(id));
}

// The chosen customer's name is not used; takeOver reads the whole row by ID.
void TfrmClientTrackEdit::SpeedButton3Click()
{
    int id = 0;
    QString name;
    if (SelectClient(id, name))
        takeOver(id);
}

// Cancelling the picker changes neither the ID nor the shown name.
void TfrmClientTrackEdit::SpeedButton4Click()
{
    int id = -1;
    QString name;
    if (!SelectOperator(id, name))
        return;
    m_salerID = id;
    EditSalerName->setText(name);
}

// The track editor starts at the current time with result 0; cancelling adds nothing.
void TfrmClientTrackEdit::cmdAddTrackClick()
{
    QString tracker, desp;
    double date = dt::fromDateTime(Clock::now());
    int result = 0;
    if (!EditPreClientTrack(tracker, desp, date, result))
        return;
    TrackFields v;
    v.TrackerName = tracker;
    v.TrackDesp = desp;
    v.TrackDate = date;
    v.TrackResult = result;
    // addTrack returns the tracking status that follows from the new record, shown in the status
    // box.
    cmbJsStu1->setCurrentIndex(m_record.addTrack(v));
}

void TfrmClientTrackEdit::cmdEditTrackClick()
{
    RecordSet &tracks = m_record.tracks();
    const int row = tracks.recNo();
    // Nothing to edit without rows or without a current row.
    if (tracks.isEmpty() || row < 0)
        return;
    TrackFields v = m_record.track(row);
    if (!EditPreClientTrack(v.TrackerName, v.TrackDesp, v.TrackDate, v.TrackResult))
        return;
    // Changing a record can change the status, just as adding one does.
    cmbJsStu1->setCurrentIndex(m_record.updateTrack(row, v));
}

void TfrmClientTrackEdit::cmdDelTrackClick()
{
    RecordSet &tracks = m_record.tracks();
    // A negative row means there are no tracking records.
    const int newest = preclient::newestTrackRow(tracks);
    if (newest < 0)
        return;
    // The newest record is made current before the question, so the grid shows which one would go.
    tracks.setRecNo(newest);
    if (!dlg::confirm(QStringLiteral("您确认删除最新的跟踪记录吗？"), this, QString(), false))
        return;
    m_record.removeNewestTrack();   // the status stays as it is
}

void TfrmClientTrackEdit::cmdEnsureClick()
{
    // A hidden save button, as for a closed deal, blocks saving through this handler as well.
    if (cmdEnsure->isHidden() || !SaveData())
        return;
    // Only a successful save clears the flag that EditClientTrack turns into its result.
    m_notSaved = false;
    accept();
}

bool TfrmClientTrackEdit::eventFilter(QObject *watched, QEvent *event)
{
    // Key releases are watched on the four boxes only; the code is always proposed from the name.
    if (event->type() == QEvent::KeyRelease
        && (watched == EditName || watched == EditSFSn || watched == EditJGSn || watched == EditLinkName)) {
        EditCode->setText(GetPinyinCode(EditName->text()));
    } else if (watched == EditName && event->type() == QEvent::FocusOut) {
        // Leaving the box for another field, not the window closing or a pop-up.
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // Losing focus to another window or a pop-up, or while the window is hidden, does not
        // trigger the check.
        if (isVisible() && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            EditNameExit();
    } else if (watched == EditSalerName && event->type() == QEvent::MouseButtonDblClick) {
        SpeedButton4Click();
        // The double click is consumed so the read-only box does not also select a word.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool EditClientTrack(int ClientID, int ClientType)
{
    // Checked before construction, because the constructor already reads the database.
    if (!DM || !DM->connected()) {
        dlg::error(QStringLiteral("读取本地数据发生错误！"));
        return false;
    }
    // The try covers construction too, whose column-width reads can fail like ReadyData's.
    try {
        TfrmClientTrackEdit frm(ClientType);
        if (!frm.ReadyData(ClientID))
            return false;
        frm.exec();
        // True only when 保存 succeeded; cancelling or closing gives false.
        return !frm.notSaved();
    } catch (const db::DbError &) {
        // No database connection: nothing can be read.
        dlg::error(QStringLiteral("读取本地数据发生错误！"));
        return false;
    }
}
