/*
 * A modal editor for one customer and its contact list, backed by a ClientRecord that loads,
 * checks and saves them. EditClient builds the dialog, calls ReadyData to load the record and fill
 * the boxes, runs it, and reports whether cmdEnsureClick saved. The contact grid shows the
 * record's own contacts set, and the contact buttons act on that set through the record. The name
 * and contact boxes drive an automatic code proposal, and the area class combo decides whether the
 * city picker can be used.
 */
#include "uClient.h"

#include "DataGrid.h"
#include "Dialogs.h"
#include "EditBoxes.h"
#include "uCustAreaSelect.h"
#include "uDM.h"
#include "uEditALinker.h"
#include "uPub.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Compared with the area combo's index in ReadyData and areaClassChanged to enable the city
// picker.
constexpr int kOtherProvinces = 1;   // 其他省市: the only class with a region picker

}  // namespace

TfrmClient::TfrmClient(QWidget *parent) : QDialog(parent), m_record(DM->ADOLocal())
{
    buildUi();
    // The combo is already at index 0 after addItems, so no change signal fires here; the picker
    // is therefore disabled directly.
    cmbAreaClass->setCurrentIndex(0);
    sbCustCity->setEnabled(false);
}

void TfrmClient::buildUi()
{
    // Builds a line edit owned by the dialog and names the widget with the given text.
    auto box = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    EditName = box("EditName");
    EditCode = box("EditCode");
    cmbAreaClass = new QComboBox(this);
    cmbAreaClass->addItems(clientrec::editorAreaNames());
    EditCity = box("EditCity");
    sbCustCity = new QToolButton(this);
    sbCustCity->setText(QStringLiteral("..."));
    EditLinkName = box("EditLinkName");
    EditTel = box("EditTel");
    EditMobile = box("EditMobile");
    EditEMail = box("EditEMail");
    EditAddress = box("EditAddress");
    EditPostCode = box("EditPostCode");
    EditHomepage = box("EditHomepage");
    EditDesp = box("EditDesp");

    // The editor's own limits, never wider than the columns they are written to.
    limitBox(EditName, "Name", 150);
    // Without an editor limit the box takes the column width as it is.
    limitBox(EditCode, "Code");
    limitBox(EditCity, "City");
    limitBox(EditLinkName, "LinkName", 150);
    limitBox(EditTel, "Tel", 150);
    limitBox(EditMobile, "Mobile", 150);
    limitBox(EditEMail, "EMail", 150);
    limitBox(EditAddress, "Address", 100);
    limitBox(EditPostCode, "PostCode");
    limitBox(EditHomepage, "HomePage");
    limitBox(EditDesp, "Desp");

    auto *form = new QGridLayout;
    auto label = [this](const QString &text) { return new QLabel(text, this); };
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(EditName);
    nameRow->addWidget(RequiredMark(this));
    form->addWidget(label(QStringLiteral("客户名称")), 0, 0);
    form->addLayout(nameRow, 0, 1);
    form->addWidget(label(QStringLiteral("客户简码")), 0, 2);
    form->addWidget(EditCode, 0, 3);
    form->addWidget(label(QStringLiteral("区域类别")), 1, 0);
    form->addWidget(cmbAreaClass, 1, 1);
    auto *cityRow = new QHBoxLayout;
    cityRow->addWidget(EditCity);
    cityRow->addWidget(sbCustCity);
    form->addWidget(label(QStringLiteral("总部所在地")), 1, 2);
    form->addLayout(cityRow, 1, 3);
    form->addWidget(label(QStringLiteral("联 系 人")), 2, 0);
    form->addWidget(EditLinkName, 2, 1);
    form->addWidget(label(QStringLiteral("联系电话")), 2, 2);
    form->addWidget(EditTel, 2, 3);
    form->addWidget(label(QStringLiteral("联系手机")), 3, 0);
    form->addWidget(EditMobile, 3, 1);
    form->addWidget(label(QStringLiteral("电子邮件")), 3, 2);
    form->addWidget(EditEMail, 3, 3);
    form->addWidget(label(QStringLiteral("联系地址")), 4, 0);
    form->addWidget(EditAddress, 4, 1);
    form->addWidget(label(QStringLiteral("邮政编码")), 4, 2);
    form->addWidget(EditPostCode, 4, 3);
    form->addWidget(label(QStringLiteral("网      址")), 5, 0);
    form->addWidget(EditHomepage, 5, 1, 1, 3);
    form->addWidget(label(QStringLiteral("备    注")), 6, 0);
    form->addWidget(EditDesp, 6, 1, 1, 3);
    form->setColumnMinimumWidth(1, 220);
    form->setColumnMinimumWidth(3, 220);

    DBGridEh1 = new TDataGrid(this);
    DBGridEh1->setColumns({
        {"Name", "姓名", 65},
        {"Duty", "职务", 55},
        {"Email", "电子邮件", 100},
        {"WorkTel", "办公电话", 80},
        {"Mobile", "移动电话", 80},
        {"Fax", "传真", 65},
        {"ID", "ID", 40, Qt::AlignLeft, false},
        {"MainID", "MainID", 40, Qt::AlignLeft, false},
    });
    DBGridEh1->setRecordSet(&m_record.contacts());
    DBGridEh1->setMinimumSize(470, 150);
    cmdAddLinker = new QPushButton(QStringLiteral("增加"), this);
    cmdEditLinker = new QPushButton(QStringLiteral("修改"), this);
    cmdDeleteLinker = new QPushButton(QStringLiteral("删除"), this);
    auto *linkerButtons = new QVBoxLayout;
    linkerButtons->addWidget(cmdAddLinker);
    linkerButtons->addWidget(cmdEditLinker);
    linkerButtons->addWidget(cmdDeleteLinker);
    linkerButtons->addStretch();
    auto *group = new QGroupBox(QStringLiteral("联系人资料(至少有一条联系人记录)"), this);
    auto *groupLayout = new QHBoxLayout(group);
    groupLayout->addWidget(DBGridEh1, 1);
    groupLayout->addLayout(linkerButtons);

    cmdEnsure = new QPushButton(QStringLiteral("确认"), this);
    cmdCancel = new QPushButton(QStringLiteral("取消"), this);
    auto *buttons = ButtonRow({cmdEnsure, cmdCancel});
    for (QPushButton *b : {cmdAddLinker, cmdEditLinker, cmdDeleteLinker, cmdEnsure, cmdCancel})
        b->setAutoDefault(false);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(group);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // A change in any of these five boxes rewrites the code box from the name, so a code typed by
    // hand is replaced whenever one of them changes.
    for (QLineEdit *e : {EditName, EditLinkName, EditTel, EditMobile, EditEMail})
        connect(e, &QLineEdit::textChanged, this, &TfrmClient::proposeCode);
    connect(cmbAreaClass, &QComboBox::currentIndexChanged, this, &TfrmClient::areaClassChanged);
    connect(sbCustCity, &QToolButton::clicked, this, &TfrmClient::pickCity);
    // The filter lets a double-click in the city box open the region picker; see eventFilter.
    EditCity->installEventFilter(this);
    connect(cmdAddLinker, &QPushButton::clicked, this, &TfrmClient::addLinker);
    connect(cmdEditLinker, &QPushButton::clicked, this, &TfrmClient::editLinker);
    connect(DBGridEh1, &TDataGrid::rowActivated, this, &TfrmClient::editLinker);
    connect(cmdDeleteLinker, &QPushButton::clicked, this, &TfrmClient::deleteLinker);
    connect(cmdEnsure, &QPushButton::clicked, this, &TfrmClient::cmdEnsureClick);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    EnterToTabFilter::install(this);   // Enter moves to the next field
}

void TfrmClient::limitBox(QLineEdit *box, const char *column, int editorLimit)
{
    // The maximum length comes from the named column of table TBuy and is capped by editorLimit
    // when that is positive. For example, a column width of 200 with a limit of 150 gives 150, and
    // a width of 100 with a limit of 150 gives 100.
    int width = clientrec::columnWidth(DM->ADOLocal(), QStringLiteral("TBuy"), QLatin1String(column));
    if (editorLimit > 0)
        width = qMin(width, editorLimit);
    box->setMaxLength(width);
}

bool TfrmClient::ReadyData(int ClientID)
{
    try {
        // The record decides whether the customer is new; -1 or an ID matching no row makes
        // isNew() true, and the boxes stay empty.
        m_record.load(ClientID);
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("读取数据发生错误！"), this);
        return false;
    }
    if (m_record.isNew()) {
        setWindowTitle(QStringLiteral("新增竟买人信息"));
        return true;
    }
    setWindowTitle(QStringLiteral("查看/修改客户信息"));
    // In this order: filling the name and then the contact boxes proposes the code
    // again, as typing into them would.
    const ClientFields v = m_record.fields();
    EditName->setText(v.Name);
    EditCode->setText(v.Code);
    EditAddress->setText(v.Address);
    EditPostCode->setText(v.PostCode);
    EditHomepage->setText(v.HomePage);
    EditLinkName->setText(v.LinkName);
    EditTel->setText(v.Tel);
    EditMobile->setText(v.Mobile);
    EditEMail->setText(v.EMail);
    EditDesp->setText(v.Desp);
    // An area class outside the combo's range, such as -1 or count(), falls back to index 0.
    cmbAreaClass->setCurrentIndex(v.AreaClass >= 0 && v.AreaClass < cmbAreaClass->count() ? v.AreaClass : 0);
    EditCity->setText(v.City);
    // Set directly, because setCurrentIndex emits no change signal when the index is already the
    // stored one.
    sbCustCity->setEnabled(cmbAreaClass->currentIndex() == kOtherProvinces);
    return true;
}

ClientFields TfrmClient::boxes() const
{
    ClientFields v;
    v.Name = EditName->text();
    v.Code = EditCode->text();
    v.City = EditCity->text();
    v.Address = EditAddress->text();
    v.PostCode = EditPostCode->text();
    v.HomePage = EditHomepage->text();
    v.LinkName = EditLinkName->text();
    v.Tel = EditTel->text();
    v.Mobile = EditMobile->text();
    v.EMail = EditEMail->text();
    v.Desp = EditDesp->text();
    // The area class is stored as the combo index, the same numbering that ReadyData reads back.
    v.AreaClass = cmbAreaClass->currentIndex();
    return v;
}

bool TfrmClient::SaveData()
{
    const ClientFields v = boxes();
    // The checks run before any write. Each refusal moves focus to the place to correct: the name
    // box or the contact grid.
    switch (m_record.check(v)) {
    case ClientRecord::Check::EmptyName:
        dlg::warning(QStringLiteral("受让人名称不能为空！"), this);
        EditName->setFocus();
        return false;
    case ClientRecord::Check::NoContact:
        dlg::warning(QStringLiteral("至少需要录入一条联系人记录！"), this);
        DBGridEh1->setFocus();
        return false;
    case ClientRecord::Check::Ok:
        break;
    }
    try {
        m_record.save(v);
    } catch (const RecordChangedError &) {
        dlg::error(QString::fromUtf8(clientrec::kChangedElsewhereMessage), this);
        return false;
    } catch (const db::DbError &e) {
        dlg::saveFailed(QStringLiteral("保存数据发生错误，可能与服务器的连接已经断开！"), e, this);
        return false;
    }
    return true;
}

void TfrmClient::proposeCode()
{
    // The code always follows the name box, whichever connected box changed.
    EditCode->setText(GetPinyinCode(EditName->text()));
}

void TfrmClient::areaClassChanged(int index)
{
    sbCustCity->setEnabled(index == kOtherProvinces);
}

void TfrmClient::pickCity()
{
    // The guard keeps the picker closed while the area class is not kOtherProvinces.
    if (!sbCustCity->isEnabled())
        return;
    const QString area = SelectCustArea();
    // An empty result leaves the city as it was.
    if (!area.isEmpty())
        EditCity->setText(area);
}

bool TfrmClient::eventFilter(QObject *watched, QEvent *event)
{
    // A double-click is consumed only while the picker is enabled; otherwise it goes on to normal
    // handling.
    if (watched == EditCity && event->type() == QEvent::MouseButtonDblClick && sbCustCity->isEnabled()) {
        pickCity();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmClient::addLinker()
{
    RecordSet &contacts = m_record.contacts();
    // Only when EditALinker reports true is the row at the set's current position passed to the
    // record through adoptContact.
    if (EditALinker(contacts, 0))
        m_record.adoptContact(contacts.recNo());
}

void TfrmClient::editLinker()
{
    // Does nothing when there are no contacts, so EditALinker is never opened on an empty set.
    if (!m_record.contacts().isEmpty())
        EditALinker(m_record.contacts(), 1);
}

void TfrmClient::deleteLinker()
{
    RecordSet &contacts = m_record.contacts();
    // A negative record number means there is no current contact, and nothing is removed.
    if (contacts.recNo() >= 0)
        m_record.removeContact(contacts.recNo());
}

void TfrmClient::cmdEnsureClick()
{
    if (!SaveData())
        return;
    // Cleared only after a successful SaveData; closing or cancelling leaves it true, so
    // EditClient returns false.
    m_notSaved = false;
    accept();
}

bool EditClient(int ClientID)
{
    if (!DatabaseReady())
        return false;
    try {
        TfrmClient frm;
        // A load failure has already shown its message in ReadyData, so the dialog is not shown.
        if (!frm.ReadyData(ClientID))
            return false;
        frm.exec();
        return !frm.notSaved();
    } catch (const db::DbError &) {
        // No database connection: nothing can be read.
        dlg::error(QStringLiteral("读取数据发生错误！"));
        return false;
    }
}
