#include "uResFJDocEdit.h"

#include "DateTime.h"
#include "Dialogs.h"
#include "FJStore.h"
#include "PreviewFrm.h"
#include "RichDocument.h"
#include "Rtf.h"
#include "uPub.h"

#include <QAbstractTextDocumentLayout>
#include <QButtonGroup>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextTable>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int kNameWidth = 255;   // TGGPFJ.FJName
constexpr int kIndentStep = 20;
constexpr int kMaxIndent = 200;
constexpr int kMaxSplit = 50;     // pieces of one split; more would only freeze the editor
constexpr qint64 kMaxPictureFile = 64LL * 1024 * 1024;
constexpr int kProgressDelayMs = 500;
const char kRtfMime[] = "text/rtf";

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
// "格式复位" applies.
QTextCharFormat normalText()
{
    QTextCharFormat f;
    f.setFontFamilies(QStringList{QStringLiteral("宋体")});
    f.setFontPointSize(12);
    f.setFontWeight(QFont::Normal);
    f.setFontItalic(false);
    f.setFontUnderline(false);
    f.setFontStrikeOut(false);
    f.setForeground(QColor(Qt::black));
    return f;
}

QByteArray readSmallFile(const QString &path, qint64 limit, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    if (file.size() > limit) {
        *error = QStringLiteral("文件过大");
        return {};
    }
    return file.readAll();
}

// The cells a table command acts on: the selected cells, or the caret's cell.
struct CellRange {
    QTextTable *table = nullptr;
    int row = 0, rows = 0, col = 0, cols = 0;
};

CellRange currentCells(const QTextCursor &cursor)
{
    QTextTable *table = cursor.currentTable();
    if (!table)
        return {};
    if (cursor.hasComplexSelection()) {
        int row, rows, col, cols;
        cursor.selectedTableCells(&row, &rows, &col, &cols);
        return {table, row, rows, col, cols};
    }
    const QTextTableCell cell = table->cellAt(cursor);
    if (!cell.isValid())
        return {};
    return {table, cell.row(), cell.rowSpan(), cell.column(), cell.columnSpan()};
}

// The top-left corners of the distinct cells of a range, last first, so that changing
// one leaves the positions of those still to come valid.
QVector<QPoint> cellOrigins(const CellRange &range)
{
    QVector<QPoint> origins;
    for (int r = range.row; r < range.row + range.rows; ++r)
        for (int c = range.col; c < range.col + range.cols; ++c) {
            const QTextTableCell cell = range.table->cellAt(r, c);
            const QPoint origin(cell.column(), cell.row());
            if (!origins.contains(origin))
                origins << origin;
        }
    std::reverse(origins.begin(), origins.end());
    return origins;
}

// Splits the cell at (row, col) into n columns of its full height; columns are added
// to the table when the cell spans fewer than n, widening the other rows' cells.
void splitIntoColumns(QTextTable *t, int row, int col, int n)
{
    const QTextTableCell cell = t->cellAt(row, col);
    const int r0 = cell.row(), c0 = cell.column(), rs = cell.rowSpan(), cs = cell.columnSpan();
    if (n <= 1 && cs == 1)
        return;
    n = std::max(n, 1);
    const int extra = n - cs;
    if (extra > 0) {
        const int edge = c0 + cs;   // the new columns go here
        t->insertColumns(edge, extra);
        for (int r = 0; r < t->rows();) {
            if (r >= r0 && r < r0 + rs) {
                r = r0 + rs;
                continue;
            }
            const QTextTableCell left = t->cellAt(r, edge - 1);
            if (left.column() + left.columnSpan() == edge)
                t->mergeCells(left.row(), left.column(), left.rowSpan(), left.columnSpan() + extra);
            r = left.row() + left.rowSpan();
        }
    }
    const int total = std::max(n, cs);
    t->splitCell(r0, c0, rs, 1);
    for (int k = 1; k < n; ++k) {
        const int width = (k == n - 1) ? total - k : 1;
        t->mergeCells(r0, c0 + k, rs, width);
    }
    if (n == 1 && total > 1)
        t->mergeCells(r0, c0, rs, total);
}

// The same across rows: the cell at (row, col) becomes n rows of its full width.
void splitIntoRows(QTextTable *t, int row, int col, int n)
{
    const QTextTableCell cell = t->cellAt(row, col);
    const int r0 = cell.row(), c0 = cell.column(), rs = cell.rowSpan(), cs = cell.columnSpan();
    if (n <= 1 && rs == 1)
        return;
    n = std::max(n, 1);
    const int extra = n - rs;
    if (extra > 0) {
        const int edge = r0 + rs;
        t->insertRows(edge, extra);
        for (int c = 0; c < t->columns();) {
            if (c >= c0 && c < c0 + cs) {
                c = c0 + cs;
                continue;
            }
            const QTextTableCell above = t->cellAt(edge - 1, c);
            if (above.row() + above.rowSpan() == edge)
                t->mergeCells(above.row(), above.column(), above.rowSpan() + extra, above.columnSpan());
            c = above.column() + above.columnSpan();
        }
    }
    const int total = std::max(n, rs);
    t->splitCell(r0, c0, 1, cs);
    for (int k = 1; k < n; ++k) {
        const int height = (k == n - 1) ? total - k : 1;
        t->mergeCells(r0 + k, c0, height, cs);
    }
    if (n == 1 && total > 1)
        t->mergeCells(r0, c0, total, cs);
}

// A merged cell as its origin and size.
struct CellSpan {
    int row, col, rows, cols;
};

// The merged cells that the rows (columns) first .. first + count - 1 cross.
QVector<CellSpan> mergedCellsAcross(QTextTable *t, bool columns, int first, int count)
{
    QVector<CellSpan> found;
    const int across = columns ? t->rows() : t->columns();
    for (int line = first; line < first + count; ++line)
        for (int i = 0; i < across;) {
            const QTextTableCell cell = columns ? t->cellAt(i, line) : t->cellAt(line, i);
            const CellSpan span{cell.row(), cell.column(), cell.rowSpan(), cell.columnSpan()};
            i = columns ? span.row + span.rows : span.col + span.cols;
            const bool known = std::any_of(found.cbegin(), found.cend(), [&span](const CellSpan &s) {
                return s.row == span.row && s.col == span.col;
            });
            if ((span.rows > 1 || span.cols > 1) && !known)
                found << span;
        }
    return found;
}

// Moves the text of one cell to the start of another (an empty one).
void moveCellText(QTextTable *t, int fromRow, int fromCol, int toRow, int toCol)
{
    const QTextTableCell from = t->cellAt(fromRow, fromCol);
    QTextCursor text = from.firstCursorPosition();
    text.setPosition(from.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    if (!text.hasSelection())
        return;
    const QTextDocumentFragment fragment = text.selection();
    text.removeSelectedText();
    QTextCursor to = t->cellAt(toRow, toCol).firstCursorPosition();
    to.insertFragment(fragment);
}

// Removes count rows (columns) from first on. The toolkit's removal fails on a merged
// cell that the removed lines cross once the table has been laid out for the screen,
// so each such cell is split first and what is left of it is merged again afterwards;
// its text goes to the part that stays.
void removeTableLines(QTextTable *t, bool columns, int first, int count)
{
    const QVector<CellSpan> merged = mergedCellsAcross(t, columns, first, count);
    const int end = first + count;
    for (const CellSpan &m : merged)
        t->splitCell(m.row, m.col, 1, 1);
    for (const CellSpan &m : merged) {
        const int start = columns ? m.col : m.row, length = columns ? m.cols : m.rows;
        if (start >= first && start + length > end)   // the origin goes, a part stays
            moveCellText(t, m.row, m.col, columns ? m.row : end, columns ? end : m.col);
    }
    if (columns)
        t->removeColumns(first, count);
    else
        t->removeRows(first, count);
    for (const CellSpan &m : merged) {
        const int start = columns ? m.col : m.row, length = columns ? m.cols : m.rows;
        const int left = std::max(0, first - start) + std::max(0, start + length - end);
        if (left == 0)
            continue;
        const int newStart = std::min(start, first);
        const int rows = columns ? m.rows : left, cols = columns ? left : m.cols;
        if (rows > 1 || cols > 1)
            t->mergeCells(columns ? m.row : newStart, columns ? newStart : m.col, rows, cols);
    }
}

bool hasPageBreak(const QTextBlock &block)
{
    return block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore;
}

}  // namespace

// ---------------------------------------------------------------- TRichViewEdit

TRichViewEdit::TRichViewEdit(QWidget *parent) : QTextEdit(parent), m_doc(new RichDocument(this))
{
    setDocument(m_doc);
    setAcceptRichText(true);
    viewport()->setAutoFillBackground(false);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    setPalette(p);
}

void TRichViewEdit::paintEvent(QPaintEvent *event)
{
    const int dx = horizontalScrollBar()->value(), dy = verticalScrollBar()->value();
    {
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), Qt::white);
        const QImage &background = m_doc->background();
        if (!background.isNull())
            painter.drawImage(QPoint(-dx, -dy), background);
    }
    QTextEdit::paintEvent(event);

    // Page breaks show as a dashed line above their paragraph; only the blocks in view
    // are looked at, so long documents repaint as fast as short ones.
    QPainter painter(viewport());
    painter.setPen(QPen(Qt::gray, 1, Qt::DashLine));
    for (QTextBlock block = cursorForPosition(QPoint(0, 0)).block(); block.isValid(); block = block.next()) {
        const QRectF r = m_doc->documentLayout()->blockBoundingRect(block);
        const int y = qRound(r.top()) - dy - 1;
        if (y > viewport()->height())
            break;
        if (y >= 0 && (block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore))
            painter.drawLine(0, y, viewport()->width(), y);
    }
}

void TRichViewEdit::keyPressEvent(QKeyEvent *event)
{
    const int blocks = m_doc->blockCount();
    QTextEdit::keyPressEvent(event);
    if (m_doc->blockCount() > blocks)
        keepPageBreakOnOneParagraph();
}

// A new paragraph takes the format of the one it was split from; a page break stays
// with the first of the two, as part of the same undo step.
void TRichViewEdit::keepPageBreakOnOneParagraph()
{
    QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    if (!hasPageBreak(block) || !hasPageBreak(block.previous()))
        return;
    QTextBlockFormat f = block.blockFormat();
    f.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
    cursor.joinPreviousEditBlock();
    cursor.setBlockFormat(f);
    cursor.endEditBlock();
}

void TRichViewEdit::replaceDocument(RichDocument *doc)
{
    RichDocument *old = m_doc;
    doc->setParent(this);
    m_doc = doc;
    setDocument(doc);
    old->deleteLater();
}

QMimeData *TRichViewEdit::createMimeDataFromSelection() const
{
    QMimeData *data = QTextEdit::createMimeDataFromSelection();
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return data;
    QTextDocument selection;
    QTextCursor(&selection).insertFragment(cursor.selection());
    for (const QString &name : ImageNames(selection))
        selection.addResource(QTextDocument::ImageResource, QUrl(name), rtf::pictureBytes(*m_doc, name));
    data->setData(QString::fromLatin1(kRtfMime), rtf::write(selection));
    return data;
}

bool TRichViewEdit::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasFormat(QString::fromLatin1(kRtfMime)) || QTextEdit::canInsertFromMimeData(source);
}

void TRichViewEdit::insertFromMimeData(const QMimeData *source)
{
    // RTF carries the pictures with it, so it is taken before Qt's own formats. A paste
    // that cannot be read is ignored.
    if (source->hasFormat(QString::fromLatin1(kRtfMime))) {
        RichDocument pasted;
        if (rtf::read(source->data(QString::fromLatin1(kRtfMime)), pasted).ok) {
            QTextCursor cursor = textCursor();
            cursor.beginEditBlock();
            m_doc->insertDocument(cursor, pasted);
            cursor.endEditBlock();
            setTextCursor(cursor);
            return;
        }
    }
    QTextEdit::insertFromMimeData(source);
}

// ---------------------------------------------------------------- the editor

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
    auto *alignGroup = new QButtonGroup(this);
    alignGroup->setExclusive(true);
    for (QToolButton *b : {btnLeft, btnCenter, btnRight, btnJustify}) {
        alignGroup->addButton(b);
        connect(b, &QToolButton::clicked, this, &TfrmResFJDocEdit::AlignmentClick);
    }
    btnIdentDec = toolButton(this, QStringLiteral("⇤"), QStringLiteral("减少缩进量"));
    btnIdentInc = toolButton(this, QStringLiteral("⇥"), QStringLiteral("增加缩进量"));
    connect(btnIdentDec, &QToolButton::clicked, this, [this] { IndentBy(-kIndentStep); });
    connect(btnIdentInc, &QToolButton::clicked, this, [this] { IndentBy(kIndentStep); });

    cmbFont = new QComboBox(this);
    cmbFont->addItems(QFontDatabase::families());
    cmbFont->setMinimumWidth(150);
    cmbFont->setMaxVisibleItems(20);
    connect(cmbFont, &QComboBox::activated, this, &TfrmResFJDocEdit::FontNameChosen);

    cmbFontSize = new QComboBox(this);
    cmbFontSize->setEditable(true);
    cmbFontSize->setInsertPolicy(QComboBox::NoInsert);
    cmbFontSize->addItems({"8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26", "28", "36", "48", "72"});
    cmbFontSize->setMinimumWidth(60);
    cmbFontSize->lineEdit()->installEventFilter(this);
    connect(cmbFontSize, &QComboBox::activated, this, &TfrmResFJDocEdit::FontSizeChosen);

    btnBold = toolButton(this, QStringLiteral("B"), QStringLiteral("粗体"), true);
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
    rve->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(rve, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu3->popup(rve->viewport()->mapToGlobal(at)); });
    connect(rve, &QTextEdit::currentCharFormatChanged, this, &TfrmResFJDocEdit::rveCurTextStyleChanged);
    connect(rve, &QTextEdit::cursorPositionChanged, this, &TfrmResFJDocEdit::rveCurParaStyleChanged);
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

    setTabOrder(EditPath, rve);
    setTabOrder(rve, cmdPrint);
    setTabOrder(cmdPrint, cmdOutWord);
    setTabOrder(cmdOutWord, cmdSave);
    setTabOrder(cmdSave, cmdCancel);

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

bool TfrmResFJDocEdit::ReadyData(int ID, const QString &FJName, const QString &FileName)
{
    m_id = ID;
    m_cancelled = true;
    EditPath->setText(FJName);
    if (ID < 0 && FileName.isEmpty()) {
        m_fileName = fjstore::newFileName(Clock::now(), QString::fromLatin1(fjstore::kDocumentExt));
        return true;
    }
    m_fileName = FileName;
    const QString path = fjstore::pathOf(FileName);
    if (path.isEmpty()) {
        dlg::error(QStringLiteral("附件文件名无效，不能打开：") + FileName, this);
        return false;
    }
    if (!QFileInfo::exists(path))
        return true;   // a removed file opens empty; saving writes it again
    QString error;
    if (!document()->load(path, &error)) {
        // Opening it empty would let the next save overwrite a document that may still
        // be read elsewhere (or written by an earlier version): keep it untouched.
        dlg::warning(QStringLiteral("不能读取附件文档“%1”，为避免覆盖原文件，文档没有打开。\n%2").arg(FileName, error), this);
        return false;
    }
    rve->moveCursor(QTextCursor::Start);
    rveCurTextStyleChanged();
    rveCurParaStyleChanged();
    return true;
}

// ---------------------------------------------------------------- toolbar

Qt::Alignment TfrmResFJDocEdit::GetAlignmentFromUI() const
{
    if (btnLeft->isChecked())
        return Qt::AlignLeft;
    if (btnRight->isChecked())
        return Qt::AlignRight;
    if (btnCenter->isChecked())
        return Qt::AlignHCenter;
    return Qt::AlignJustify;
}

void TfrmResFJDocEdit::SetAlignmentToUI(Qt::Alignment alignment)
{
    const Qt::Alignment h = alignment & Qt::AlignHorizontal_Mask;
    if (h & Qt::AlignJustify)
        btnJustify->setChecked(true);
    else if (h & Qt::AlignHCenter)
        btnCenter->setChecked(true);
    else if (h & Qt::AlignRight)
        btnRight->setChecked(true);
    else
        btnLeft->setChecked(true);
}

void TfrmResFJDocEdit::rveCurTextStyleChanged()
{
    m_updating = true;
    const QTextCharFormat f = rve->currentCharFormat();
    QString family = f.fontFamilies().toStringList().value(0);
    if (family.isEmpty())
        family = f.font().family();
    showFontName(family);
    const double size = f.fontPointSize() > 0 ? f.fontPointSize() : f.font().pointSizeF();
    cmbFontSize->setEditText(QString::number(qRound(size)));
    btnBold->setChecked(f.fontWeight() >= QFont::DemiBold);
    btnItalic->setChecked(f.fontItalic());
    btnUnderline->setChecked(f.fontUnderline());
    m_updating = false;
}

// Selects the font in the list; a font of the document that this computer lacks (the
// normal style's 宋体 on most) is added to the list, so the box always names the font.
void TfrmResFJDocEdit::showFontName(const QString &family)
{
    int index = cmbFont->findText(family);
    if (index < 0 && !family.isEmpty()) {
        cmbFont->insertItem(0, family);
        index = 0;
    }
    cmbFont->setCurrentIndex(index);
}

void TfrmResFJDocEdit::rveCurParaStyleChanged()
{
    SetAlignmentToUI(rve->textCursor().blockFormat().alignment());
}

void TfrmResFJDocEdit::applyCharFormat(const QTextCharFormat &format)
{
    rve->mergeCurrentCharFormat(format);
}

void TfrmResFJDocEdit::BoldClick()
{
    QTextCharFormat f;
    f.setFontWeight(btnBold->isChecked() ? QFont::Bold : QFont::Normal);
    applyCharFormat(f);
}

void TfrmResFJDocEdit::ItalicClick()
{
    QTextCharFormat f;
    f.setFontItalic(btnItalic->isChecked());
    applyCharFormat(f);
}

void TfrmResFJDocEdit::UnderlineClick()
{
    QTextCharFormat f;
    f.setFontUnderline(btnUnderline->isChecked());
    applyCharFormat(f);
}

void TfrmResFJDocEdit::FontNameChosen()
{
    if (m_updating || cmbFont->currentIndex() < 0)
        return;
    QTextCharFormat f;
    f.setFontFamilies(QStringList{cmbFont->currentText()});
    applyCharFormat(f);
    if (isVisible())
        rve->setFocus();
}

void TfrmResFJDocEdit::FontSizeChosen()
{
    const QString text = cmbFontSize->currentText().trimmed();
    if (m_updating || text.isEmpty())
        return;
    bool ok = false;
    int size = text.toInt(&ok);
    // Not a number, or a size no font has: the size 10.
    if (!ok || size < 1 || size > 1638)
        size = 10;
    QTextCharFormat f;
    f.setFontPointSize(size);
    applyCharFormat(f);
    cmbFontSize->setEditText(QString::number(size));
    if (isVisible())
        rve->setFocus();
}

void TfrmResFJDocEdit::FontDialogClick()
{
    QFont font = rve->currentCharFormat().font();
    if (dlg::scripted()) {
        QString text = font.toString();
        if (!dlg::input(QStringLiteral("字体"), QStringLiteral("字体"), text, this) || !font.fromString(text))
            return;
    } else {
        bool ok = false;
        font = QFontDialog::getFont(&ok, font, this, QStringLiteral("字体"));
        if (!ok)
            return;
    }
    QTextCharFormat f;
    f.setFont(font, QTextCharFormat::FontPropertiesAll);
    f.setFontFamilies(QStringList{font.family()});
    applyCharFormat(f);
}

void TfrmResFJDocEdit::FontColorClick()
{
    const QTextCharFormat current = rve->currentCharFormat();
    QColor colour = current.foreground().style() == Qt::NoBrush ? QColor(Qt::black) : current.foreground().color();
    if (dlg::scripted()) {
        QString text = colour.name();
        if (!dlg::input(QStringLiteral("文本颜色"), QStringLiteral("颜色"), text, this))
            return;
        colour = QColor(text);
    } else {
        colour = QColorDialog::getColor(colour, this, QStringLiteral("文本颜色"));
    }
    if (!colour.isValid())
        return;
    QTextCharFormat f;
    f.setForeground(colour);
    applyCharFormat(f);
}

void TfrmResFJDocEdit::AlignmentClick()
{
    QTextBlockFormat f;
    f.setAlignment(GetAlignmentFromUI());
    rve->textCursor().mergeBlockFormat(f);
}

void TfrmResFJDocEdit::IndentBy(int delta)
{
    QTextCursor cursor = rve->textCursor();
    QTextDocument *doc = rve->document();
    QTextBlock block = doc->findBlock(cursor.selectionStart());
    const QTextBlock last = doc->findBlock(cursor.selectionEnd());
    cursor.beginEditBlock();
    for (;;) {
        QTextCursor at(block);
        QTextBlockFormat f = block.blockFormat();
        f.setLeftMargin(std::clamp(int(f.leftMargin()) + delta, 0, kMaxIndent));
        at.setBlockFormat(f);
        if (block == last || !block.isValid())
            break;
        block = block.next();
    }
    cursor.endEditBlock();
}

void TfrmResFJDocEdit::LineSpacing(int percent)
{
    QTextBlockFormat f;
    if (percent == 100)
        f.setLineHeight(0, QTextBlockFormat::SingleHeight);
    else
        f.setLineHeight(percent, QTextBlockFormat::ProportionalHeight);
    rve->textCursor().mergeBlockFormat(f);
}

void TfrmResFJDocEdit::FormatResetClick()
{
    // Merged rather than set, so that cell formats inside the selection (their spans)
    // stay; the normal style names every property it resets.
    rve->mergeCurrentCharFormat(normalText());
}

void TfrmResFJDocEdit::DeleteClick()
{
    rve->textCursor().removeSelectedText();
}

void TfrmResFJDocEdit::PageBreakClick()
{
    QTextCursor cursor = rve->textCursor();
    cursor.beginEditBlock();
    cursor.insertBlock();
    QTextBlockFormat f = cursor.blockFormat();
    f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    cursor.setBlockFormat(f);
    cursor.endEditBlock();
    rve->setTextCursor(cursor);
}

void TfrmResFJDocEdit::InsertPictureClick()
{
    const QString path = dlg::openFile(
        QStringLiteral("插入图片"), QString(),
        QStringLiteral("图片文件 (*.bmp *.wmf *.emf *.ico *.jpg *.jpeg *.png);;所有文件 (*.*)"), this);
    if (path.isEmpty())
        return;
    QString why;
    const QByteArray bytes = readSmallFile(path, kMaxPictureFile, &why);
    const QString name = bytes.isEmpty() ? QString() : document()->addPicture(bytes, &why);
    if (name.isEmpty()) {
        dlg::error(QStringLiteral("不能读取图片文件：") + QFileInfo(path).fileName(), this, QStringLiteral("错误"));
        return;
    }
    const QImage image = DecodePicture(rtf::pictureBytes(*document(), name), false);
    QTextImageFormat f;
    f.setName(name);
    f.setWidth(image.width());
    f.setHeight(image.height());
    f.setVerticalAlignment(QTextCharFormat::AlignBaseline);
    rve->textCursor().insertImage(f);
}

void TfrmResFJDocEdit::BackgroundClick()
{
    const QString path = dlg::openFile(QStringLiteral("选择背景文件"), AppFile(QStringLiteral("BasicBackImg")),
                                       QStringLiteral("JPEG图片文件 (*.jpg);;JPEG图片文件 (*.jpeg)"), this);
    if (path.isEmpty())
        return;
    QString why;
    const QByteArray bytes = readSmallFile(path, kMaxPictureFile, &why);
    if (bytes.isEmpty() || !document()->setBackground(bytes, &why)) {
        dlg::error(QStringLiteral("不能读取背景图片：%1\n%2").arg(QFileInfo(path).fileName(), why), this);
        return;
    }
    document()->setModified(true);
    rve->viewport()->update();
}

// ---------------------------------------------------------------- tables

void TfrmResFJDocEdit::InsertTableClick()
{
    QTextTableFormat f;
    f.setBorder(2);
    // Raised outside, cells lowered: the light and dark edges are shades of the brush.
    f.setBorderStyle(QTextFrameFormat::BorderStyle_Outset);
    f.setBorderBrush(QColor(160, 160, 160));
    f.setCellPadding(3);
    f.setCellSpacing(0);
    // The text width, in six equal columns, so that empty cells can be typed into.
    f.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    f.setColumnWidthConstraints(QVector<QTextLength>(6, QTextLength(QTextLength::PercentageLength, 100.0 / 6)));
    rve->textCursor().insertTable(10, 6, f);
}

void TfrmResFJDocEdit::InsertRows(bool below)
{
    const CellRange range = currentCells(rve->textCursor());
    if (!range.table)
        return;
    range.table->insertRows(below ? range.row + range.rows : range.row, 1);
}

void TfrmResFJDocEdit::InsertColumns(bool right)
{
    const CellRange range = currentCells(rve->textCursor());
    if (!range.table)
        return;
    range.table->insertColumns(right ? range.col + range.cols : range.col, 1);
}

void TfrmResFJDocEdit::removeEmptyLines(QTextTable *t)
{
    // A row (column) whose every position is covered by a cell that starts above (to
    // the left) holds no cell of its own.
    for (int r = t->rows() - 1; r > 0; --r) {
        bool empty = true;
        for (int c = 0; c < t->columns() && empty; ++c)
            empty = t->cellAt(r, c).row() < r;
        if (empty)
            removeTableLines(t, false, r, 1);
    }
    for (int c = t->columns() - 1; c > 0; --c) {
        bool empty = true;
        for (int r = 0; r < t->rows() && empty; ++r)
            empty = t->cellAt(r, c).column() < c;
        if (empty)
            removeTableLines(t, true, c, 1);
    }
}

void TfrmResFJDocEdit::DeleteRows()
{
    QTextCursor cursor = rve->textCursor();
    const CellRange range = currentCells(cursor);
    if (!range.table)
        return;
    cursor.beginEditBlock();
    if (range.rows >= range.table->rows()) {
        range.table->removeRows(0, range.table->rows());   // the whole table goes
    } else {
        removeTableLines(range.table, false, range.row, range.rows);
        removeEmptyLines(range.table);
    }
    cursor.endEditBlock();
}

void TfrmResFJDocEdit::DeleteColumns()
{
    QTextCursor cursor = rve->textCursor();
    const CellRange range = currentCells(cursor);
    if (!range.table)
        return;
    cursor.beginEditBlock();
    if (range.cols >= range.table->columns()) {
        range.table->removeColumns(0, range.table->columns());
    } else {
        removeTableLines(range.table, true, range.col, range.cols);
        removeEmptyLines(range.table);
    }
    cursor.endEditBlock();
}

void TfrmResFJDocEdit::MergeCells()
{
    QTextCursor cursor = rve->textCursor();
    const CellRange range = currentCells(cursor);
    if (!range.table || (range.rows <= 1 && range.cols <= 1))
        return;
    cursor.beginEditBlock();
    range.table->mergeCells(range.row, range.col, range.rows, range.cols);
    removeEmptyLines(range.table);
    cursor.endEditBlock();
}

void TfrmResFJDocEdit::splitCells(bool intoColumns)
{
    QTextCursor cursor = rve->textCursor();
    const CellRange range = currentCells(cursor);
    if (!range.table)
        return;
    QString text = QStringLiteral("2");
    const bool ok = intoColumns ? dlg::input(QStringLiteral("垂直方向撤分"), QStringLiteral("列数（左右选择的单元格）:"), text, this)
                                : dlg::input(QStringLiteral("水平方向撤分"), QStringLiteral("行数（左右选择的单元格）:"), text, this);
    if (!ok)
        return;
    const int n = std::min(text.trimmed().toInt(), kMaxSplit);   // not a number: 0
    if (n <= 0)
        return;
    cursor.beginEditBlock();
    for (const QPoint &origin : cellOrigins(range)) {
        if (intoColumns)
            splitIntoColumns(range.table, origin.y(), origin.x(), n);
        else
            splitIntoRows(range.table, origin.y(), origin.x(), n);
    }
    cursor.endEditBlock();
}

void TfrmResFJDocEdit::SplitCellsVertically()
{
    splitCells(true);
}

void TfrmResFJDocEdit::SplitCellsHorizontally()
{
    splitCells(false);
}

void TfrmResFJDocEdit::UnmergeCells(bool rows, bool columns)
{
    QTextCursor cursor = rve->textCursor();
    const CellRange range = currentCells(cursor);
    if (!range.table)
        return;
    cursor.beginEditBlock();
    for (const QPoint &origin : cellOrigins(range)) {
        const QTextTableCell cell = range.table->cellAt(origin.y(), origin.x());
        range.table->splitCell(cell.row(), cell.column(), rows ? 1 : cell.rowSpan(), columns ? 1 : cell.columnSpan());
    }
    cursor.endEditBlock();
}

// ---------------------------------------------------------------- files

bool TfrmResFJDocEdit::exportRtf(const QString &caption, const QString &filter, const QString &defaultExt)
{
    QString path = dlg::saveFile(caption, QString(), filter, this);
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + defaultExt;
    QString why;
    if (!rtf::writeFile(path, *document(), &why)) {
        dlg::error(QStringLiteral("导出文件发生错误！\n") + why, this);
        return false;
    }
    return true;
}

void TfrmResFJDocEdit::SaveAsClick()
{
    exportRtf(QStringLiteral("另存为RTF文件"), QStringLiteral("RTF文件 (*.rtf)"), QStringLiteral("RTF"));
}

void TfrmResFJDocEdit::cmdOutWordClick()
{
    exportRtf(QStringLiteral("导出为Word文档"), QStringLiteral("Word文档 (*.Doc)"), QStringLiteral("Doc"));
}

void TfrmResFJDocEdit::ImportClick()
{
    const QString path = dlg::openFile(QStringLiteral("从文件导入"), QString(),
                                       QStringLiteral("模板文件 (*.rtf);;文本文件 (*.txt)"), this);
    if (path.isEmpty())
        return;
    // Read into a new document first: a file that cannot be read, or an import that is
    // cancelled, leaves the document as it was.
    auto imported = std::make_unique<RichDocument>();
    imported->setUndoRedoEnabled(false);
    const rtf::ReadResult result = readRtfWithProgress(path, *imported);
    if (result.cancelled)
        return;
    if (!result.ok) {
        dlg::error(QStringLiteral("导入RTF文件发生错误！\n") + result.error, this);
        return;
    }
    imported->setUndoRedoEnabled(true);
    // The import replaces the content; the background picture stays.
    imported->setBackground(document()->backgroundBytes());
    rve->replaceDocument(imported.release());
    document()->setModified(true);
    rve->moveCursor(QTextCursor::Start);
    rveCurTextStyleChanged();
    rveCurParaStyleChanged();
    rve->viewport()->update();
    if (result.skippedPictures > 0)
        dlg::information(QStringLiteral("文件中有%1张图片不是PNG或JPEG格式，或者无法读取，没有导入。").arg(result.skippedPictures), this);
}

// Reads an RTF file showing progress, with a button that cancels it, when reading
// takes long.
rtf::ReadResult TfrmResFJDocEdit::readRtfWithProgress(const QString &path, RichDocument &into)
{
    QProgressDialog progress(QStringLiteral("正在导入文件……"), QStringLiteral("取消"), 0, 1000, this);
    progress.setWindowTitle(windowTitle());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(kProgressDelayMs);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    const rtf::ReadResult result = rtf::readFile(path, into, rtf::Limits(), [&progress](double part) {
        progress.setValue(int(part * 1000));   // a modal progress box handles events here
        return !progress.wasCanceled();
    });
    progress.close();
    return result;
}

void TfrmResFJDocEdit::cmdPrintClick()
{
    TfrmPreviewDoc *preview = CreatePreviewDoc();
    preview->RVPrint1.AssignSource(*document());
    if (preview->RVPrint1.FormatPages() <= 0)
        return;
    preview->attachPrint();
    preview->Button1Click();
    preview->exec();
}

void TfrmResFJDocEdit::cmdSaveClick()
{
    if (EditPath->text().isEmpty()) {
        dlg::information(QStringLiteral("请输入附件名称。"), this);
        EditPath->setFocus();
        return;
    }
    QString why;
    const QString path = fjstore::pathOf(m_fileName);
    if (path.isEmpty() || !document()->save(path, &why)) {
        dlg::error(QStringLiteral("存储数据发生错误！\n") + why, this);
        return;
    }
    document()->setModified(false);
    m_cancelled = false;
    accept();
}

bool TfrmResFJDocEdit::eventFilter(QObject *watched, QEvent *event)
{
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
    return QDialog::eventFilter(watched, event);
}
