/*
 * Edits one TEmployee row in a modal dialog. The constructor builds the fields. ReadyData then
 * fills them from the row with the given ID or, when no row has it, switches to adding a new one.
 * SaveData checks the name and writes every field with an INSERT or an UPDATE. The dialog counts
 * as cancelled until a save succeeds, and ShowOperatorEdit runs these steps and reports that flag.
 */
#include "uOperatorEdit.h"
#include "EditBoxes.h"

#include "Dialogs.h"
#include "uDM.h"
#include "uPub.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kNameWidth = 20;     // TEmployee.Name
constexpr int kTextWidth = 255;    // the other text columns

// An empty box is stored as no value, so that several salespeople without a short
// code do not collide on the unique code.
QVariant textValue(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

}  // namespace

TfrmOperatorEdit::TfrmOperatorEdit(int ID, int DepartID, QWidget *parent)
    : QDialog(parent), m_id(ID), m_departID(DepartID)
{
    setWindowTitle(QStringLiteral("新增/修改业务员信息"));

    auto line = [](int width) {
        auto *e = new QLineEdit;
        e->setMaxLength(width);
        return e;
    };
    EditName = line(kNameWidth);
    EditName->setToolTip(QStringLiteral("必须填写项目"));
    EditCode = line(kTextWidth);
    cmbSex = new QComboBox;
    cmbSex->addItems({QStringLiteral("男"), QStringLiteral("女")});
    EditTel = line(kTextWidth);
    EditEMail = line(kTextWidth);
    EditAddress = line(kTextWidth);
    EditPostCode = line(kTextWidth);
    cmbStu = new QComboBox;
    cmbStu->addItems({QStringLiteral("离职"), QStringLiteral("在职")});
    // A new salesperson starts as employed (在职); sex starts at the first item.
    cmbStu->setCurrentIndex(1);
    EditDesp = new QPlainTextEdit;
    EditDesp->setTabChangesFocus(true);
    EditDesp->setFixedHeight(70);

    auto *nameLabel = new QLabel(QStringLiteral("姓名<font color=red>*</font>"));
    nameLabel->setToolTip(EditName->toolTip());
    auto *fields = new QGridLayout;
    // Each of the two field columns takes a label and a box; for example, col 1 puts the label in
    // grid column 2 and the box in column 3.
    auto add = [&](int row, int col, QWidget *label, QWidget *field) {
        fields->addWidget(label, row, col * 2, Qt::AlignRight);
        fields->addWidget(field, row, col * 2 + 1);
    };
    auto label = [](const char *text) { return new QLabel(QString::fromUtf8(text)); };
    add(0, 0, nameLabel, EditName);
    add(0, 1, label("简码"), EditCode);
    add(1, 0, label("性别"), cmbSex);
    add(1, 1, label("联系电话"), EditTel);
    add(2, 0, label("E_Mail"), EditEMail);
    add(2, 1, label("地址"), EditAddress);
    add(3, 0, label("邮编"), EditPostCode);
    add(3, 1, label("在职状态"), cmbStu);
    fields->addWidget(label("备注"), 4, 0, Qt::AlignRight | Qt::AlignTop);
    // The remarks box spans grid columns 1 to 3, under both field columns.
    fields->addWidget(EditDesp, 4, 1, 1, 3);
    // Only the box columns stretch; the label columns keep their width.
    fields->setColumnStretch(1, 1);
    fields->setColumnStretch(3, 1);

    auto *btnOk = new QPushButton(QStringLiteral("确认(&E)"));
    auto *btnCancel = new QPushButton(QStringLiteral("取消(&X)"));
    btnOk->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    connect(btnOk, &QPushButton::clicked, this, &TfrmOperatorEdit::SaveData);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = ButtonRow({btnOk, btnCancel});

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    QWidget *order[] = {EditName, EditCode, cmbSex, EditTel, EditEMail, EditAddress,
                        EditPostCode, cmbStu, EditDesp, btnOk, btnCancel};
    // Chains each widget to the next, so Tab follows the order of the array.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // The short code follows the name; a stored code is shown because it is filled in
    // after the name when a row is loaded.
    connect(EditName, &QLineEdit::textChanged, this,
            [this](const QString &name) { EditCode->setText(GetPinyinCode(name)); });
    EnterToTabFilter::install(this);
    resize(460, 240);
}

bool TfrmOperatorEdit::ReadyData()
{
    db::Rows rows;
    try {
        // A new salesperson's ID of -1 matches no row, so it takes the empty-result branch below.
        rows = DM->ADOLocal().query(QStringLiteral("Select * from TEmployee Where ID=?"), {m_id});
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("读取数据发生错误！"), this);
        return false;
    }
    // An ID whose row is gone is treated the same way: m_id becomes -1 and SaveData inserts
    // instead of updating.
    if (rows.isEmpty()) {
        setWindowTitle(QStringLiteral("新增业务员信息"));
        m_id = -1;
        m_pass = QVariant();
        return true;
    }
    setWindowTitle(QStringLiteral("修改业务员信息"));
    auto text = [&](const char *field) { return DM->valueText(rows.value(0, QString::fromLatin1(field))); };
    // Stored numbers outside the list give -1, which means no selection; for example, a Sex of 2
    // with two items.
    auto index = [&](const char *field, int count) {
        const int i = rows.value(0, QString::fromLatin1(field)).toInt();
        return i >= 0 && i < count ? i : -1;
    };
    EditName->setText(text("Name"));
    EditCode->setText(text("Code"));
    cmbSex->setCurrentIndex(index("Sex", cmbSex->count()));
    EditTel->setText(text("Tel"));
    EditAddress->setText(text("Address"));
    EditPostCode->setText(text("PostCode"));
    EditEMail->setText(text("EMail"));
    EditDesp->setPlainText(text("Desp"));
    cmbStu->setCurrentIndex(index("WorkStu", cmbStu->count()));
    m_pass = rows.value(0, QStringLiteral("Pass"));
    return true;
}

void TfrmOperatorEdit::SaveData()
{
    // The name is the only required field.
    if (EditName->text().isEmpty()) {
        dlg::information(QStringLiteral("业务员姓名不能为空！"), this);
        EditName->setFocus();
        return;
    }
    // The order matches both the INSERT column list and the UPDATE SET list; the UPDATE adds m_id
    // for its WHERE. A list with nothing chosen (-1) saves 0, so a loaded Sex of 5 is saved as 男.
    const db::Params values = {
        EditName->text(),
        textValue(EditCode->text()),
        std::max(0, cmbSex->currentIndex()),
        textValue(EditTel->text()),
        textValue(EditAddress->text()),
        textValue(EditPostCode->text()),
        textValue(EditEMail->text()),
        textValue(EditDesp->toPlainText()),
        std::max(0, cmbStu->currentIndex()),
        0,   // IsSystemUser: administrators are never written here
        m_pass,
        m_departID,
    };
    try {
        db::Database &db = DM->ADOLocal();
        if (m_id < 0) {
            db.execute(QStringLiteral("INSERT INTO TEmployee (Name, Code, Sex, Tel, Address, PostCode, EMail, "
                                      "Desp, WorkStu, IsSystemUser, Pass, DepartID) "
                                      "VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"),
                       values);
            // The new ID is kept, so m_id names the written row after the save.
            m_id = int(db.lastInsertId());
        } else {
            db::Params p = values;
            p.append(m_id);
            // COALESCE makes a null flag count as 0; a row whose IsSystemUser is 1 matches nothing
            // and stays as it is.
            db.execute(QStringLiteral("UPDATE TEmployee SET Name=?, Code=?, Sex=?, Tel=?, Address=?, PostCode=?, "
                                      "EMail=?, Desp=?, WorkStu=?, IsSystemUser=?, Pass=?, DepartID=? "
                                      "WHERE ID=? AND COALESCE(IsSystemUser, 0)<>1"),
                       p);
        }
    } catch (const db::DbError &e) {
        // A uniqueness error is reported as a duplicate code; empty codes are stored as null by
        // textValue above.
        if (e.isUniqueViolation())
            dlg::error(QStringLiteral("编码必须是唯一的！"), this);
        else
            dlg::error(QStringLiteral("存储数据发生错误！\n%1").arg(e.message()), this);
        return;
    }
    // Only this path clears the flag, so Cancel, Esc and every failed save leave it set.
    m_cancelled = false;
    accept();
}

bool ShowOperatorEdit(int ID, int DepartID)
{
    if (!DatabaseReady())
        return false;
    TfrmOperatorEdit form(ID, DepartID);
    if (!form.ReadyData())
        return false;
    form.exec();
    // True only when SaveData succeeded; a read failure returns false before the dialog opens.
    return !form.cancelled();
}
