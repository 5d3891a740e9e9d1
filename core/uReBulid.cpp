/*
 * Empties the database's business tables, and on request its basic tables, from a fixed statement
 * list, behind a modal confirmation dialog. ReBulidStatements holds every statement,
 * ReBulidStatementsToRun picks the ones for the chosen scope, and ClearSystemData runs them in one
 * transaction. The dialog keeps its two check boxes consistent, asks for confirmation and emits
 * closeChildWindowsRequested. It then calls ExecAllSQL on DM->ADOLocal() and reports the outcome.
 */
#include "uReBulid.h"
#include "EditBoxes.h"

#include "Dialogs.h"
#include "uDM.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Marks a statement as basic-data; the marker is stripped before the statement runs and is never
// sent to the database.
const QString kBasicPrefix = QStringLiteral("B_");
}

const QStringList &ReBulidStatements()
{
    // Statements run in this order: seven marked basic, eight business.
    static const QStringList list = {
        QStringLiteral("B_Delete from TBuy"),
        QStringLiteral("B_Delete from TBuyLinker"),
        QStringLiteral("B_Delete from TDepart"),
        QStringLiteral("B_Delete from TEmployee"),
        QStringLiteral("B_Delete from TGGP"),
        QStringLiteral("B_Delete from TGGPClass"),
        QStringLiteral("B_Delete from TGGPFJ"),
        QStringLiteral("Delete from TContract"),
        QStringLiteral("Delete from TContractDetail"),
        QStringLiteral("Delete from TContractFJ"),
        QStringLiteral("Delete from TContractHK"),
        QStringLiteral("Delete from TPreClientDetail"),
        QStringLiteral("Delete from NeedGLClient"),
        QStringLiteral("Delete from NeedGLClientGGP"),
        QStringLiteral("Delete from TXZDetail"),
    };
    return list;
}

QStringList ReBulidStatementsToRun(bool clearBasic)
{
    QStringList out;
    // Example: with clearBasic false only the eight unmarked lines are kept; with true all fifteen
    // run, and "B_Delete from TBuy" becomes "Delete from TBuy".
    for (const QString &line : ReBulidStatements()) {
        if (!line.startsWith(kBasicPrefix))
            out << line;
        else if (clearBasic)
            out << line.mid(kBasicPrefix.size());
    }
    return out;
}

void ClearSystemData(db::Database &database, bool clearBasic)
{
    // If any execute throws, the commit below is never reached and the exception leaves this
    // function.
    db::Transaction transaction(database);
    for (const QString &statement : ReBulidStatementsToRun(clearBasic))
        database.execute(statement);
    transaction.commit();
}

// ---------------------------------------------------------------- TfrmReBulid

TfrmReBulid::TfrmReBulid(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("系统重建"));

    auto *warningBox = new QGroupBox(QStringLiteral("警告！！！"), this);
    auto *warning = new QLabel(QStringList{QStringLiteral("    系统重建将会将系统中所有信息清除，本功能仅用"),
                                           QStringLiteral("于对期初测试、熟悉系统所产生的测试数据的清除。"),
                                           QStringLiteral("    在执行本功能之前，建议首先在服务端备份数据库"),
                                           QStringLiteral("。若由于没有备份数据而造成损失，开发商概不负责。")}
                                   .join(QLatin1Char('\n')),
                               warningBox);
    warning->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = warning->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    warning->setPalette(palette);
    QFont font = warning->font();
    // Enlarges the warning by a quarter, e.g. 8 pt becomes 10 pt.
    font.setPointSizeF(font.pointSizeF() * 1.25);
    warning->setFont(font);
    auto *warningLayout = new QVBoxLayout(warningBox);
    warningLayout->addWidget(warning);

    cmkYW = new QCheckBox(QStringLiteral("清除业务数据"), this);
    chkJB = new QCheckBox(QStringLiteral("清除基本信息"), this);
    // Together these two slots keep the rule that clearing basic data implies clearing business
    // data.
    connect(chkJB, &QCheckBox::toggled, this, &TfrmReBulid::chkJBClick);
    connect(cmkYW, &QCheckBox::toggled, this, &TfrmReBulid::cmkYWClick);

    cmdSH = new QPushButton(QStringLiteral("系统重建"), this);
    cmdCancel = new QPushButton(QStringLiteral("取消(&X)"), this);
    // Neither button becomes the dialog's default, so pressing Enter does not start the rebuild.
    cmdSH->setAutoDefault(false);
    cmdCancel->setAutoDefault(false);
    connect(cmdSH, &QPushButton::clicked, this, &TfrmReBulid::cmdSHClick);
    connect(cmdCancel, &QPushButton::clicked, this, &TfrmReBulid::cmdCancelClick);   // Esc rejects too

    auto *choices = new QHBoxLayout;
    choices->addWidget(cmkYW);
    choices->addWidget(chkJB);
    choices->addStretch();
    auto *buttons = ButtonRow({cmdSH, cmdCancel});

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(warningBox);
    layout->addLayout(choices);
    layout->addLayout(buttons);
}

// Basic data cannot be cleared alone: its rows are what the business rows refer to.
void TfrmReBulid::chkJBClick()
{
    // The setChecked call emits toggled, which runs cmkYWClick; that slot sees the box checked and
    // changes nothing.
    if (chkJB->isChecked())
        cmkYW->setChecked(true);
}

void TfrmReBulid::cmkYWClick()
{
    // Turning business off also turns basic off, so basic is never left checked alone.
    if (!cmkYW->isChecked())
        chkJB->setChecked(false);
}

bool TfrmReBulid::ExecAllSQL(int clearBasic)
{
    // Cleared first so that lastError never reports an earlier run's failure.
    m_lastError.clear();
    try {
        // Only the value 1 clears basic data; 0 or any other value, e.g. 2, clears business data
        // only. Exceptions other than db::DbError are not caught here.
        ClearSystemData(DM->ADOLocal(), clearBasic == 1);
        return true;
    } catch (const db::DbError &e) {
        m_lastError = e.message();
        return false;
    }
}

void TfrmReBulid::cmdSHClick()
{
    // Because chkJB implies cmkYW, this only triggers when cmkYW is unchecked.
    if (!cmkYW->isChecked() && !chkJB->isChecked()) {
        dlg::warning(QStringLiteral("至少需要选择一项清除项目！"), this);
        return;
    }
    if (!dlg::confirmWarning(QStringLiteral("系统重建将清除所有数据，请确认您已经备份了数据库，是否继续？"), this))
        return;
    // Child windows are asked to close before any row is deleted.
    emit closeChildWindowsRequested();
    if (ExecAllSQL(chkJB->isChecked() ? 1 : 0))
        dlg::information(QStringLiteral("系统重建完成！"), this);
    else
        dlg::error(QStringLiteral("系统重建失败，没有清除任何数据！\n%1").arg(m_lastError), this);
    // The dialog is accepted after both success and failure.
    accept();
}

void TfrmReBulid::cmdCancelClick()
{
    reject();
}

bool ShowReBulid(const std::function<void()> &closeChildWindows)
{
    TfrmReBulid form;
    // An empty function is not connected, so the signal then reaches nothing.
    if (closeChildWindows)
        QObject::connect(&form, &TfrmReBulid::closeChildWindowsRequested, &form, closeChildWindows);
    form.exec();
    // Returns true however the dialog was closed.
    return true;
}
