/*
 * Lets the user pick a province and then one of its cities or districts, and maintain the cities
 * of the chosen province. Moving in the province list reloads the city list through loadCities,
 * which queries by the current province's provinceID. Adding, renaming and deleting a city each
 * write through custarea, reload the list and move back to the affected row with selectCity.
 * Confirming joins the province and city names into m_chosen. SelectCustArea returns chosenArea()
 * after exec(), and only cmdEnsureClick sets that value.
 */
#include "uCustAreaSelect.h"
#include "EditBoxes.h"

#include "CustArea.h"
#include "DataGrid.h"
#include "Dialogs.h"
#include "uDM.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kNewCityPrompt = QStringLiteral("请输入新的地区名称：");
const QString kStoreFailed = QStringLiteral("存储数据发生错误！");
}  // namespace

// Both record sets are bound to the local connection. A DbError from here is caught in
// SelectCustArea.
TfrmCustAreaSelect::TfrmCustAreaSelect(QWidget *parent)
    : QDialog(parent), m_provinces(DM->ADOLocal()), m_cities(DM->ADOLocal())
{
    setWindowTitle(QStringLiteral("全国区县选择"));

    gridProvince = new TDataGrid(this);
    gridProvince->setColumns({{"province", "省/市/自治区", 175}});
    gridProvince->setRecordSet(&m_provinces);
    gridProvince->setFixedSize(200, 320);

    gridCity = new TDataGrid(this);
    gridCity->setColumns({
        {"city", "城市/地区", 175},
        {"ID", "id", 40, Qt::AlignLeft, false},
        {"cityID", "cityID", 40, Qt::AlignLeft, false},
        {"father", "father", 40, Qt::AlignLeft, false},
    });
    gridCity->setRecordSet(&m_cities);
    gridCity->setFixedSize(200, 280);

    cmdAddCity = new QPushButton(QStringLiteral("添加县市"), this);
    cmdEditCity = new QPushButton(QStringLiteral("修改县市"), this);
    cmdDeleteCity = new QPushButton(QStringLiteral("删除县市"), this);
    cmdEnsure = new QPushButton(QStringLiteral("确认"), this);
    cmdCancel = new QPushButton(QStringLiteral("取消"), this);
    // With auto-default off, Enter in the dialog does not press any of these buttons.
    for (QPushButton *b : {cmdAddCity, cmdEditCity, cmdDeleteCity, cmdEnsure, cmdCancel})
        b->setAutoDefault(false);

    auto *cityButtons = new QHBoxLayout;
    cityButtons->addWidget(cmdAddCity);
    cityButtons->addWidget(cmdEditCity);
    cityButtons->addWidget(cmdDeleteCity);
    auto *group = new QGroupBox(QStringLiteral("选定区域对应的地级市/区"), this);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(gridCity);
    groupLayout->addLayout(cityButtons);

    auto *lists = new QHBoxLayout;
    lists->addWidget(gridProvince);
    lists->addWidget(group);
    auto *buttons = ButtonRow({cmdEnsure, cmdCancel});
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(lists);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(&m_provinces, &RecordSet::currentChanged, this, &TfrmCustAreaSelect::loadCities);
    // A double-click on a city confirms it, just like 确认.
    connect(gridCity, &TDataGrid::rowActivated, this, &TfrmCustAreaSelect::cmdEnsureClick);
    connect(cmdAddCity, &QPushButton::clicked, this, &TfrmCustAreaSelect::cmdAddCityClick);
    connect(cmdEditCity, &QPushButton::clicked, this, &TfrmCustAreaSelect::cmdEditCityClick);
    connect(cmdDeleteCity, &QPushButton::clicked, this, &TfrmCustAreaSelect::cmdDeleteCityClick);
    connect(cmdEnsure, &QPushButton::clicked, this, &TfrmCustAreaSelect::cmdEnsureClick);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfrmCustAreaSelect::ReadyData()
{
    try {
        // A failure to read the provinces ends ReadyData with false, and SelectCustArea then
        // returns an empty string.
        m_provinces.setSql(QString::fromLatin1(custarea::kProvinceSql));
        m_provinces.open();
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("读取数据发生错误！"), this);
        return false;
    }
    // Loads the cities of whichever province the open left current.
    loadCities();
    return true;
}

QString TfrmCustAreaSelect::currentProvinceID() const
{
    // With no current province this gives an empty string, and the city query runs with that as
    // its parameter.
    return m_provinces.recNo() >= 0 ? m_provinces.text(QStringLiteral("provinceID")) : QString();
}

qint64 TfrmCustAreaSelect::currentCityKey() const
{
    // A key of -1 means no city is current, and the edit and delete commands then do nothing.
    return m_cities.recNo() >= 0 ? m_cities.integer(QStringLiteral("RowKey")) : -1;
}

void TfrmCustAreaSelect::loadCities()
{
    m_cities.setSql(QString::fromLatin1(custarea::kCitySql), {currentProvinceID()});
    m_cities.tryOpen();   // an unreadable city list shows empty
}

void TfrmCustAreaSelect::selectCity(const QString &field, const QVariant &value)
{
    // A linear search that stops at the first row whose field equals the value. When nothing
    // matches, the position stays where the reload left it.
    for (int row = 0; row < m_cities.recordCount(); ++row) {
        if (m_cities.value(row, field) == value) {
            m_cities.setRecNo(row);
            return;
        }
    }
}

void TfrmCustAreaSelect::cmdAddCityClick()
{
    if (m_provinces.recNo() < 0)
        return;
    QString name;
    // A cancelled input or a blank name changes nothing.
    if (!dlg::input(kNewCityPrompt, kNewCityPrompt, name, this) || name.trimmed().isEmpty())
        return;
    try {
        const qint64 id = custarea::addCity(DM->ADOLocal(), name, currentProvinceID());
        loadCities();
        // The new city is found by the ID that addCity returned. Renames and deletes find it by
        // RowKey instead.
        selectCity(QStringLiteral("ID"), id);
    } catch (const db::DbError &) {
        dlg::error(kStoreFailed, this);
    }
}

void TfrmCustAreaSelect::cmdEditCityClick()
{
    const qint64 key = currentCityKey();
    if (key < 0)
        return;
    // The input box opens with the city's current name.
    QString name = m_cities.text(QStringLiteral("city"));
    if (!dlg::input(kNewCityPrompt, kNewCityPrompt, name, this) || name.trimmed().isEmpty())
        return;
    try {
        custarea::renameCity(DM->ADOLocal(), key, name);
        loadCities();
        selectCity(QStringLiteral("RowKey"), key);
    } catch (const db::DbError &) {
        dlg::error(kStoreFailed, this);
    }
}

void TfrmCustAreaSelect::cmdDeleteCityClick()
{
    const qint64 key = currentCityKey();
    if (key < 0)
        return;
    if (!dlg::confirmWarning(QStringLiteral("您确认删除选定地区信息吗？"), this))
        return;
    try {
        // Any other DbError is swallowed without a message, as the comment below states.
        custarea::deleteCity(DM->ADOLocal(), key);
    } catch (const db::DbError &e) {
        // A city that cannot be deleted simply stays in the list; another program's
        // write is worth a word, as the delete may be tried again.
        if (e.isBusy())
            dlg::error(QString::fromUtf8(dlg::kDatabaseBusy), this);
    }
    // The list is reloaded whether or not the delete worked. After a successful delete selectCity
    // finds no row and the position stays where the reload put it.
    loadCities();
    selectCity(QStringLiteral("RowKey"), key);
}

void TfrmCustAreaSelect::cmdEnsureClick()
{
    // Confirming needs both a province and a city. Otherwise the dialog stays open.
    if (m_cities.recNo() < 0 || m_provinces.recNo() < 0)
        return;
    // The stored text is whatever custarea::joinArea makes of the two names.
    m_chosen = custarea::joinArea(m_provinces.text(QStringLiteral("province")), m_cities.text(QStringLiteral("city")));
    accept();
}

QString SelectCustArea()
{
    try {
        TfrmCustAreaSelect frm;
        if (!frm.ReadyData())
            return QString();
        frm.exec();
        return frm.chosenArea();
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("读取数据发生错误！"));
        return QString();
    }
}
