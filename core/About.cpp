/*
 * Builds a modal About dialog: the program icon in a sunken frame, the program name in a larger
 * bold font, and a version label. The constructor lays out the widgets, then calls FormCreate,
 * which fills the label from the database through the data module when DM exists. ShowAbout
 * creates the dialog on the stack and runs it.
 */
#include "About.h"
#include "EditBoxes.h"
#include "ProgramIcon.h"

#include "uDM.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfrmAbout::TfrmAbout(QWidget *parent) : QDialog(parent)
{
    const QString title = QStringLiteral("Quilvane管理系统");
    setWindowTitle(title);

    auto *picture = new QLabel(this);
    picture->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    picture->setLineWidth(2);
    picture->setAlignment(Qt::AlignCenter);
    picture->setFixedSize(88, 88);
    picture->setPixmap(ProgramIcon().pixmap(64, 64));

    auto *name = new QLabel(title, this);
    QFont big = name->font();
    // 1.6 times the label's own point size, so the name scales with the platform's default font.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    name->setFont(big);

    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));

    cmdClose = new QPushButton(QStringLiteral("确认(&E)"), this);
    cmdClose->setDefault(true);
    // Esc closes it too, as QDialog's cancel does.
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);

    auto *texts = new QVBoxLayout;
    texts->addWidget(name);
    texts->addWidget(lblVersion);
    texts->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(picture);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    auto *buttons = ButtonRow({cmdClose});
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);

    FormCreate();
}

void TfrmAbout::FormCreate()
{
    // The installed version stamp, written by the updater; nothing when unknown.
    const QString version =
        DM ? DM->GetDataBySQL(QStringLiteral("select ClientVer from TPara limit 1")) : QString();
    // With no DM the version is empty and the label shows only its prefix.
    lblVersion->setText(QStringLiteral("版本：") + version);
}

void ShowAbout(QWidget *parent)
{
    // Lives on the stack: exec blocks until the dialog closes, and the dialog and its child
    // widgets are destroyed on return.
    TfrmAbout form(parent);
    form.exec();
}
