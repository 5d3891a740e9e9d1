// The editor window: its controls, toolbar and menu. What the commands do lives in
// ResFJDocFile.cpp (the document file), ResFJDocFormat.cpp (formatting) and
// ResFJDocTables.cpp (tables and pictures).
#include "uResFJDocEdit.h"

#include "RichDocument.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Used as the maximum length of the attachment name editor.
constexpr int kNameWidth = 255;   // TGGPFJ.FJName
// The increase button passes this step to IndentBy as is, and the decrease button passes it
// negated.
constexpr int kIndentStep = 20;

// Creates a flat, auto-raised tool button at least 26 pixels wide. Only the alignment and
// bold/italic/underline buttons are made checkable.
QToolButton *toolButton(QWidget *parent, const QString &text, const QString &tip, bool checkable = false)
{
    auto *b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(tip);
    b->setCheckable(checkable);
    b->setAutoRaise(true);
    b->setMinimumWidth(26);
    return b;
}

// The "Normal text" style: what an empty document is written in, and what

}  // namespace

// Same pattern as EditResFJ: a failed load leaves the caller's strings untouched, the values are
// copied back even on cancel, and only the return value reports a save.
bool EditResFJDoc(int ID, QString &FJName, QString &FileName)
{
    TfrmResFJDocEdit frm;
    if (!frm.ReadyData(ID, FJName, FileName))
        return false;
    frm.exec();
    FJName = frm.attachmentName();
    FileName = frm.fileName();
    return !frm.cancelled();
}

TfrmResFJDocEdit::TfrmResFJDocEdit(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("广告位附件文档编辑"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);

    EditPath = new QLineEdit(this);
    EditPath->setMaxLength(kNameWidth);

    btnLeft = toolButton(this, QStringLiteral("左"), QStringLiteral("左停靠"), true);
    btnCenter = toolButton(this, QStringLiteral("中"), QStringLiteral("居中"), true);
    btnRight = toolButton(this, QStringLiteral("右"), QStringLiteral("右停靠"), true);
    btnJustify = toolButton(this, QStringLiteral("齐"), QStringLiteral("两端对齐"), true);
    // The exclusive group keeps at most one alignment checked. All four buttons share the
    // AlignmentClick slot.
    auto *alignGroup = new QButtonGroup(this);
    alignGroup->setExclusive(true);
    for (QToolButton *b : {btnLeft, btnCenter, btnRight, btnJustify}) {
        alignGroup->addButton(b);
        connect(b, &QToolButton::clicked, this, &TfrmResFJDocEdit::AlignmentClick);
    }
    btnIdentDec = toolButton(this, QStringLiteral("⇤"), QStringLiteral("减少缩进量"));
    btnIdentInc = toolButton(this, QStringLiteral("⇥"), QStringLiteral("增加缩进量"));
    // Each lambda passes a signed step, so one IndentBy handles both directions.
    connect(btnIdentDec, &QToolButton::clicked, this, [this] { IndentBy(-kIndentStep); });
    connect(btnIdentInc, &QToolButton::clicked, this, [this] { IndentBy(kIndentStep); });

    cmbFont = new QComboBox(this);
    // activated fires only when the user picks an entry, so setting the combo from code when the
    // caret moves does not apply a font again.
    cmbFont->addItems(QFontDatabase::families());
    cmbFont->setMinimumWidth(150);
    cmbFont->setMaxVisibleItems(20);
    connect(cmbFont, &QComboBox::activated, this, &TfrmResFJDocEdit::FontNameChosen);

    cmbFontSize = new QComboBox(this);
    // The combo is editable so that any size can be typed, and NoInsert keeps typed sizes out of
    // the list. The filter on its line edit handles Enter and focus loss (see eventFilter).
    cmbFontSize->setEditable(true);
    cmbFontSize->setInsertPolicy(QComboBox::NoInsert);
    cmbFontSize->addItems({"8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26", "28", "36", "48", "72"});
    cmbFontSize->setMinimumWidth(60);
    cmbFontSize->lineEdit()->installEventFilter(this);
    connect(cmbFontSize, &QComboBox::activated, this, &TfrmResFJDocEdit::FontSizeChosen);

    btnBold = toolButton(this, QStringLiteral("B"), QStringLiteral("粗体"), true);
    // Each style button is drawn in its own style.
    QFont f = btnBold->font();
    f.setBold(true);
    btnBold->setFont(f);
    btnItalic = toolButton(this, QStringLiteral("I"), QStringLiteral("斜体"), true);
    f = btnItalic->font();
    f.setItalic(true);
    btnItalic->setFont(f);
    btnUnderline = toolButton(this, QStringLiteral("U"), QStringLiteral("下划线"), true);
    f = btnUnderline->font();
    f.setUnderline(true);
    btnUnderline->setFont(f);
    connect(btnBold, &QToolButton::clicked, this, &TfrmResFJDocEdit::BoldClick);
    connect(btnItalic, &QToolButton::clicked, this, &TfrmResFJDocEdit::ItalicClick);
    connect(btnUnderline, &QToolButton::clicked, this, &TfrmResFJDocEdit::UnderlineClick);
    btnFont = toolButton(this, QStringLiteral("字体"), QStringLiteral("字体"));
    btnFontColor = toolButton(this, QStringLiteral("颜色"), QStringLiteral("文本颜色"));
    connect(btnFont, &QToolButton::clicked, this, &TfrmResFJDocEdit::FontDialogClick);
    connect(btnFontColor, &QToolButton::clicked, this, &TfrmResFJDocEdit::FontColorClick);
    SpeedButton6 = toolButton(this, QStringLiteral("插入分页符号"), QStringLiteral("插入分页符号"));
    SpeedButton1 = toolButton(this, QStringLiteral("背景"), QStringLiteral("设置背景图"));
    connect(SpeedButton6, &QToolButton::clicked, this, &TfrmResFJDocEdit::PageBreakClick);
    connect(SpeedButton1, &QToolButton::clicked, this, &TfrmResFJDocEdit::BackgroundClick);

    GroupBox1 = new QGroupBox(QStringLiteral("附件文档内容："), this);
    rve = new TRichViewEdit(GroupBox1);
    // customContextMenuRequested gives a position in viewport coordinates, so the menu is mapped
    // from the viewport. PopupMenu3 is only created in buildMenu, which is safe because this
    // lambda runs after construction.
    rve->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(rve, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu3->popup(rve->viewport()->mapToGlobal(at)); });
    // Changes to the character format refresh the font controls, and caret moves refresh the
    // paragraph controls.
    connect(rve, &QTextEdit::currentCharFormatChanged, this, &TfrmResFJDocEdit::rveCurTextStyleChanged);
    connect(rve, &QTextEdit::cursorPositionChanged, this, &TfrmResFJDocEdit::rveCurParaStyleChanged);
    rve->installEventFilter(this);   // Tab in tables
    auto *groupLayout = new QVBoxLayout(GroupBox1);
    groupLayout->addWidget(rve);

    cmdPrint = new QPushButton(QStringLiteral("打印"), this);
    cmdOutWord = new QPushButton(QStringLiteral("导出为Doc"), this);
    cmdSave = new QPushButton(QStringLiteral("保存(&S)"), this);
    cmdCancel = new QPushButton(QStringLiteral("取消(&X)"), this);
    cmdSave->setDefault(true);
    connect(cmdPrint, &QPushButton::clicked, this, &TfrmResFJDocEdit::cmdPrintClick);
    connect(cmdOutWord, &QPushButton::clicked, this, &TfrmResFJDocEdit::cmdOutWordClick);
    connect(cmdSave, &QPushButton::clicked, this, &TfrmResFJDocEdit::cmdSaveClick);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    // buildMenu runs after rve exists because its actions connect straight to rve's slots.
    buildMenu();

    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("附件名称"), this));
    nameRow->addWidget(EditPath, 1);

    auto *bar = new QHBoxLayout;
    bar->setSpacing(2);
    for (QWidget *w : std::initializer_list<QWidget *>{btnLeft, btnCenter, btnRight, btnJustify, btnIdentDec, btnIdentInc})
        bar->addWidget(w);
    bar->addSpacing(8);
    bar->addWidget(new QLabel(QStringLiteral("字体"), this));
    bar->addWidget(cmbFont);
    bar->addWidget(new QLabel(QStringLiteral("字体大小"), this));
    bar->addWidget(cmbFontSize);
    bar->addSpacing(8);
    for (QWidget *w : std::initializer_list<QWidget *>{btnBold, btnItalic, btnUnderline, btnFont, btnFontColor,
                                                       SpeedButton6, SpeedButton1})
        bar->addWidget(w);
    bar->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmdPrint);
    buttons->addWidget(cmdOutWord);
    buttons->addStretch(1);
    buttons->addWidget(cmdSave);
    buttons->addWidget(cmdCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(nameRow);
    layout->addLayout(bar);
    layout->addWidget(GroupBox1, 1);
    layout->addLayout(buttons);
    resize(900, 660);

    // The tab order skips the toolbar, so Tab goes from the name field straight into the document.
    setTabOrder(EditPath, rve);
    setTabOrder(rve, cmdPrint);
    setTabOrder(cmdPrint, cmdOutWord);
    setTabOrder(cmdOutWord, cmdSave);
    setTabOrder(cmdSave, cmdCancel);

    // The reset document gets the normal text format, so the first typed text uses it. The two
    // refresh calls then set the toolbar to match, since no signal has fired yet.
    rve->richDocument()->reset();
    rve->setCurrentCharFormat(normalText());
    rveCurTextStyleChanged();
    rveCurParaStyleChanged();
}

void TfrmResFJDocEdit::buildMenu()
{
    PopupMenu3 = new QMenu(this);
    QMenu *m = PopupMenu3;
    m->addAction(QStringLiteral("撤消"), QKeySequence(QStringLiteral("Ctrl+Z")), rve, &QTextEdit::undo);
    m->addAction(QStringLiteral("恢复"), QKeySequence(QStringLiteral("Ctrl+Shift+Z")), rve, &QTextEdit::redo);
    m->addSeparator();
    m->addAction(QStringLiteral("剪切"), QKeySequence(QStringLiteral("Ctrl+X")), rve, &QTextEdit::cut);
    m->addAction(QStringLiteral("拷贝"), QKeySequence(QStringLiteral("Ctrl+C")), rve, &QTextEdit::copy);
    m->addAction(QStringLiteral("粘贴"), QKeySequence(QStringLiteral("Ctrl+V")), rve, &QTextEdit::paste);
    m->addAction(QStringLiteral("删除"), this, &TfrmResFJDocEdit::DeleteClick);
    m->addSeparator();
    QMenu *spacing = m->addMenu(QStringLiteral("行距"));
    // The argument is the line spacing as a percentage of single spacing.
    spacing->addAction(QStringLiteral("单倍行距"), this, [this] { LineSpacing(100); });
    spacing->addAction(QStringLiteral("1.5倍行距"), this, [this] { LineSpacing(150); });
    spacing->addAction(QStringLiteral("双倍行距"), this, [this] { LineSpacing(200); });
    m->addSeparator();
    m->addAction(QStringLiteral("全选"), rve, &QTextEdit::selectAll);
    m->addAction(QStringLiteral("格式复位"), this, &TfrmResFJDocEdit::FormatResetClick);
    m->addSeparator();
    m->addAction(QStringLiteral("插入图片"), this, &TfrmResFJDocEdit::InsertPictureClick);
    m->addAction(QStringLiteral("插入表格"), this, &TfrmResFJDocEdit::InsertTableClick);
    QMenu *insert = m->addMenu(QStringLiteral("插入"));
    // false inserts above or to the left and true below or to the right. The same applies to the
    // column entries.
    insert->addAction(QStringLiteral("上一行"), this, [this] { InsertRows(false); });
    insert->addAction(QStringLiteral("下一行"), this, [this] { InsertRows(true); });
    insert->addSeparator();
    insert->addAction(QStringLiteral("左一列"), this, [this] { InsertColumns(false); });
    insert->addAction(QStringLiteral("右一列"), this, [this] { InsertColumns(true); });
    QMenu *remove = m->addMenu(QStringLiteral("删除"));
    remove->addAction(QStringLiteral("行"), this, &TfrmResFJDocEdit::DeleteRows);
    remove->addAction(QStringLiteral("列"), this, &TfrmResFJDocEdit::DeleteColumns);
    m->addAction(QStringLiteral("合并单元格"), this, &TfrmResFJDocEdit::MergeCells);
    QMenu *split = m->addMenu(QStringLiteral("撤分单元格"));
    split->addAction(QStringLiteral("垂直撤分"), this, &TfrmResFJDocEdit::SplitCellsVertically);
    split->addAction(QStringLiteral("水平撤分"), this, &TfrmResFJDocEdit::SplitCellsHorizontally);
    QMenu *unmerge = m->addMenu(QStringLiteral("取消合并"));
    // The two flags choose whether row spans, column spans or both are undone.
    unmerge->addAction(QStringLiteral("行"), this, [this] { UnmergeCells(true, false); });
    unmerge->addAction(QStringLiteral("列"), this, [this] { UnmergeCells(false, true); });
    unmerge->addAction(QStringLiteral("行以及列"), this, [this] { UnmergeCells(true, true); });
    m->addSeparator();
    m->addAction(QStringLiteral("另存为.."), this, &TfrmResFJDocEdit::SaveAsClick);
    m->addAction(QStringLiteral("从文件..导入"), this, &TfrmResFJDocEdit::ImportClick);
}

RichDocument *TfrmResFJDocEdit::document() const
{
    return rve->richDocument();
}

QString TfrmResFJDocEdit::attachmentName() const
{
    return EditPath->text();
}

bool TfrmResFJDocEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == rve && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Only Shift may be held, since Shift+Tab means "back". Shift+Tab can arrive as
        // Key_Backtab or as Key_Tab with Shift, so both forms are checked.
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        const bool back = key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && key->modifiers() & Qt::ShiftModifier);
        // The key is consumed only when tabInTable handled it. Otherwise the editor gets it as
        // usual.
        if (plain && (key->key() == Qt::Key_Tab || back) && tabInTable(back))
            return true;
    }
    if (watched == cmbFontSize->lineEdit()) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                FontSizeChosen();
                return true;   // consumed: Enter here never saves the document
            }
        } else if (event->type() == QEvent::FocusOut && cmbFontSize->lineEdit()->isModified()) {
            cmbFontSize->lineEdit()->setModified(false);
            FontSizeChosen();
        }
    }
    // All other events keep their normal handling.
    return QDialog::eventFilter(watched, event);
}
