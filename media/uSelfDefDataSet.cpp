/*
 * Implements the dialog that edits the single settings row of TSelfDataField, which holds a show
 * flag, a display name and a width in pixels for each custom column. The constructor fills every
 * control with selfdef::defaultSettings. ReadyData then overwrites them from the first row when
 * the table can be read and has one, and SaveData writes the controls back through the same
 * RecordSet. Column names are a base name plus the one-based column number; for example, the third
 * column's width is FieldWidth3. ShowSelfDefDataSet runs this sequence and reports whether a save
 * succeeded.
 */
#include "uSelfDefDataSet.h"
#include "EditBoxes.h"

#include "Dialogs.h"
#include "RecordSet.h"
#include "uDM.h"
#include "uSelfDefFields.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

TfrmSelfDefDataSet::TfrmSelfDefDataSet(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("自定义数据列设置"));

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("显示状态"), this), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("显示名称"), this), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("列宽度"), this), 0, 3);
    // Digits only, typed or pasted; nine of them always fit the integer column.
    auto *digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), this);
    const selfdef::Settings defaults = selfdef::defaultSettings();
    // Controls go in grid row i + 1, because row 0 holds the headings.
    for (int i = 0; i < selfdef::kColumnCount; ++i) {
        CheckBox[i] = new QCheckBox(QStringLiteral("显示"), this);
        EditName[i] = new QLineEdit(defaults[i].name, this);
        EditWidth[i] = new QLineEdit(QString::number(defaults[i].width), this);
        EditWidth[i]->setValidator(digits);
        EditWidth[i]->setMaximumWidth(70);
        const int row = i + 1;
        grid->addWidget(new QLabel(QStringLiteral("自定义列%1").arg(row), this), row, 0);
        grid->addWidget(CheckBox[i], row, 1);
        grid->addWidget(EditName[i], row, 2);
        auto *width = new QHBoxLayout;
        width->addWidget(EditWidth[i]);
        width->addWidget(new QLabel(QStringLiteral("像素"), this));
        grid->addLayout(width, row, 3);
    }

    cmdEnsure = new QPushButton(QStringLiteral("保存(&S)"), this);
    cmdCancel = new QPushButton(QStringLiteral("取消(&X)"), this);
    connect(cmdEnsure, &QPushButton::clicked, this, &TfrmSelfDefDataSet::SaveData);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = ButtonRow({cmdEnsure, cmdCancel});

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
}

TfrmSelfDefDataSet::~TfrmSelfDefDataSet() = default;

bool TfrmSelfDefDataSet::ReadyData()
{
    try {
        m_settings = std::make_unique<RecordSet>(DM->ADOLocal());
        m_settings->setSql(QStringLiteral("Select * from TSelfDataField"));
        // rowid is set as the key, so applyUpdates can write back the row that was read or
        // appended.
        m_settings->setUpdateTable(QStringLiteral("TSelfDataField"), QStringLiteral("rowid"));
        m_settings->open();
    } catch (const db::DbError &) {
        // m_settings keeps the unopened record set, and SaveData detects this through isOpen.
        return true;   // the controls keep their defaults; a save tries again and reports
    }
    if (m_settings->isEmpty()) {
        m_settings->append();   // written only by a save
        return true;
    }
    // Only the first row is used, even if the table holds more than one.
    m_settings->first();
    for (int i = 0; i < selfdef::kColumnCount; ++i) {
        const QString n = QString::number(i + 1);
        // Any nonzero ShowField value checks the box.
        CheckBox[i]->setChecked(m_settings->integer(QStringLiteral("ShowField") + n) != 0);
        EditName[i]->setText(m_settings->text(QStringLiteral("FieldName") + n));
        EditWidth[i]->setText(m_settings->text(QStringLiteral("FieldWidth") + n));
    }
    return true;
}

void TfrmSelfDefDataSet::SaveData()
{
    // Empty widths are filled in before writing, so no column is stored without a width.
    for (QLineEdit *w : EditWidth)
        if (w->text().isEmpty())
            w->setText(QString::number(selfdef::kDefaultWidth));
    // m_settings is null when ReadyData was never called.
    if (!m_settings)
        m_settings = std::make_unique<RecordSet>(DM->ADOLocal());
    try {
        if (!m_settings->isOpen()) {   // the load failed: try once more now
            m_settings->setSql(QStringLiteral("Select * from TSelfDataField"));
            m_settings->setUpdateTable(QStringLiteral("TSelfDataField"), QStringLiteral("rowid"));
            m_settings->open();
            if (m_settings->isEmpty())
                m_settings->append();
            else
                m_settings->first();
        }
    } catch (const db::DbError &e) {
        dlg::error(e.message(), this);
        return;
    }
    for (int i = 0; i < selfdef::kColumnCount; ++i) {
        const QString n = QString::number(i + 1);
        m_settings->setValue(QStringLiteral("ShowField") + n, CheckBox[i]->isChecked() ? 1 : 0);
        m_settings->setValue(QStringLiteral("FieldName") + n, EditName[i]->text());
        // At most nine digits, or the default width, reach this point, so the conversion cannot
        // overflow.
        m_settings->setValue(QStringLiteral("FieldWidth") + n, EditWidth[i]->text().toLongLong());
    }
    try {
        // If the write fails, the dialog stays open with m_cancelled still true, and Save can be
        // tried again.
        m_settings->applyUpdates();
    } catch (const db::DbError &e) {
        dlg::error(e.message(), this);
        return;
    }
    m_cancelled = false;
    accept();
}

bool ShowSelfDefDataSet()
{
    // When the database is not ready, no dialog is shown and nothing counts as saved.
    if (!DatabaseReady())
        return false;
    TfrmSelfDefDataSet form;
    // The result is not checked; ReadyData returns true on every path.
    form.ReadyData();
    form.exec();
    return !form.cancelled();
}
