/*
 * The dialog that imports spreadsheet rows as ad spaces. Opening a workbook reads sheet previews
 * until one succeeds, the preview grid shows that sheet's non-empty columns, and the mapping grid
 * pairs each mapping line with a sheet column name, set by automatic matching or by the column
 * menu. The steps share the open workbook, the chosen sheet index m_sheet, the sheet's column
 * names and the columns offered, and an import needs m_sheet to be a readable sheet. Button4Click
 * checks the mapping and asks for a class, then UpdateData reads the whole sheet again and reports
 * the rows written and skipped.
 */
#include "uExcelLoadIn.h"

#include "Dialogs.h"
#include "ExcelImport.h"
#include "ProgressBox.h"
#include "Workbook.h"
#include "uDM.h"
#include "uGGPClassSelect.h"
#include "uPub.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHash>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Columns 0 to 4 hold the parts of a mapping line; this sixth column holds the chosen sheet column
// and is the only one that changes after cmdJSClick.
const int kColumnTarget = 5;   // the mapping grid's column of the sheet column name

// The reason follows the fixed heading after a "\r", so every read failure, whether on opening, on
// switching sheets or during an import, starts with the same text.
QString readErrorText(const QString &reason)
{
    return QStringLiteral("读取数据表发生错误！\r") + reason;
}


}  // namespace

TfrmExcelLoadIn::TfrmExcelLoadIn(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Excel数据导入工具"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);

    auto *page = new QGroupBox(QStringLiteral("请选择用于导入的Excel文件"));
    m_sheetPanel = new QWidget;
    auto *sheetRow = new QHBoxLayout(m_sheetPanel);
    sheetRow->setContentsMargins(0, 0, 0, 0);
    cmbTables = new QComboBox;
    cmbTables->setMinimumWidth(200);
    auto *sheetLabel = new QLabel(QStringLiteral("Excel文件所包含表名称"));
    sheetLabel->setBuddy(cmbTables);
    sheetRow->addWidget(sheetLabel);
    sheetRow->addWidget(cmbTables);
    sheetRow->addStretch();
    // The sheet list stays disabled until a workbook is open, and closeWorkbook disables it again.
    m_sheetPanel->setEnabled(false);
    // activated fires only on a user's choice, so openWorkbook's setCurrentIndex does not read the
    // sheet a second time.
    connect(cmbTables, &QComboBox::activated, this, &TfrmExcelLoadIn::cmbTablesClick);

    DBGridEh1 = new QTableWidget;
    DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_previewNote = new QLabel;
    m_previewNote->hide();

    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(m_sheetPanel);
    pageLayout->addWidget(DBGridEh1, 1);
    pageLayout->addWidget(m_previewNote);

    // The mapping grid: the title row, then one row per mapping line.
    auto *mappingBox = new QGroupBox(QStringLiteral("字段对应设置"));
    Grid = new QTableWidget(0, 6);
    Grid->setHorizontalHeaderLabels({QStringLiteral("指标名称"), QStringLiteral("字段名称"), QStringLiteral("指标类型"),
                                     QStringLiteral("唯一性关键字段"), QStringLiteral("必填字段"),
                                     QStringLiteral("对应Excel列")});
    // The unique and required columns are filled by cmdJSClick but never shown.
    Grid->setColumnHidden(3, true);
    Grid->setColumnHidden(4, true);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->verticalHeader()->hide();
    Grid->setColumnWidth(0, 110);
    Grid->setColumnWidth(1, 90);
    Grid->setColumnWidth(2, 70);
    Grid->horizontalHeader()->setStretchLastSection(true);
    Button1 = new QPushButton(QStringLiteral("对应设定"));
    Button1->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, &TfrmExcelLoadIn::Button1Click);
    PopupMenu1 = new QMenu(this);
    auto *mappingLayout = new QVBoxLayout(mappingBox);
    mappingLayout->addWidget(Grid, 1);
    mappingLayout->addWidget(Button1, 0, Qt::AlignLeft);
    mappingBox->setMinimumWidth(400);

    auto *middle = new QHBoxLayout;
    middle->addWidget(page, 3);
    middle->addWidget(mappingBox, 2);

    Button6 = new QPushButton(QStringLiteral("选择来源Excel数据"));
    Button4 = new QPushButton(QStringLiteral("导入数据"));
    Button3 = new QPushButton(QStringLiteral("退出(&X)"));
    for (QPushButton *b : {Button6, Button4, Button3})
        b->setAutoDefault(false);
    // Importing stays off until a workbook with a readable sheet is open.
    Button4->setEnabled(false);
    connect(Button6, &QPushButton::clicked, this, &TfrmExcelLoadIn::Button6Click);
    connect(Button4, &QPushButton::clicked, this, &TfrmExcelLoadIn::Button4Click);
    connect(Button3, &QPushButton::clicked, this, &TfrmExcelLoadIn::Button3Click);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Button6);
    buttons->addStretch();
    buttons->addWidget(Button4);
    buttons->addWidget(Button3);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(middle, 1);
    layout->addLayout(buttons);
    resize(1000, 560);
    // With no workbook yet, m_shownColumns is empty, so this fills the mapping grid and leaves the
    // column menu empty.
    cmdJSClick();
}

TfrmExcelLoadIn::~TfrmExcelLoadIn() = default;

QString TfrmExcelLoadIn::mappingCell(int line, int column) const
{
    const QTableWidgetItem *item = Grid->item(line - 1, column);
    return item ? item->text() : QString();
}

void TfrmExcelLoadIn::closeWorkbook()
{
    // The mapping grid is left as it is; only the workbook, the sheet state and the preview are
    // dropped.
    m_book.reset();
    m_sheet = -1;
    m_columns.clear();
    m_shownColumns.clear();
    cmbTables->clear();
    DBGridEh1->clear();
    DBGridEh1->setRowCount(0);
    DBGridEh1->setColumnCount(0);
    m_previewNote->hide();
    m_sheetPanel->setEnabled(false);
    Button4->setEnabled(false);
}

void TfrmExcelLoadIn::Button6Click()
{
    const QString path = dlg::openFile(QStringLiteral("选择用来导入的数据文件"), AppPath,
                                       QStringLiteral("Excel 数据文件 (*.xls *.xlsx)"), this);
    // A cancelled file dialog returns the empty path and changes nothing.
    if (!path.isEmpty())
        openWorkbook(path);
}

bool TfrmExcelLoadIn::openWorkbook(const QString &path)
{
    // A file that cannot be opened changes nothing: a workbook opened before stays.
    std::unique_ptr<wb::Workbook> book;
    // Everything is read into locals first, so a failure below returns before closeWorkbook and
    // the current workbook stays.
    SheetPreview preview;
    int first = -1;
    {
        // The progress box lives only in this block, so it is gone before the workbook is
        // installed and the closing message shows.
        ProgressBox progress(this, QStringLiteral("正在打开工作簿……"), progressDelayMs);
        try {
            book = wb::Workbook::open(path, workbookLimits, progress.callback());
        } catch (const wb::WorkbookError &e) {
            progress.close();
            // A system error shows its message alone, a cancel shows nothing, and any other cause
            // adds the hint that the file may be wrong.
            if (e.cause() == wb::WorkbookError::Cause::System)
                dlg::error(e.message(), this);   // the file may well be right
            else if (e.cause() != wb::WorkbookError::Cause::Cancelled)
                dlg::error(QStringLiteral("确认选择的数据文件是正确的数据文件！\n") + e.message(), this);
            return false;
        }
        // An empty or unreadable sheet before the one with the data is listed, not opened.
        QString firstError;
        // The loop ends at the first readable sheet. Example: sheet 0 is empty and sheet 1 holds
        // data; sheet 0 fails with the empty-sheet reason, which is kept in firstError, and sheet
        // 1 sets first to 1.
        for (int i = 0; i < book->sheetNames().size() && first < 0; ++i) {
            QString error;
            if (readPreview(*book, i, preview, progress.callback(), error)) {
                first = i;
            } else if (error.isEmpty()) {
                // An empty reason means the progress callback cancelled; this returns with no
                // message.
                return false;   // cancelled
            } else {
                if (firstError.isEmpty())
                    firstError = error;
                // A failed read may have filled columns or rows before it threw, so the preview is
                // reset before the next sheet.
                preview = SheetPreview();
            }
        }
        // When no sheet can be read, the reason shown is that of the first sheet that failed.
        if (first < 0) {
            progress.close();
            dlg::error(readErrorText(firstError), this);
            return false;
        }
    }
    // closeWorkbook empties the sheet list before the new names are added. m_imported is reset so
    // the new workbook can be imported.
    closeWorkbook();
    m_book = std::move(book);
    m_imported = false;
    cmbTables->addItems(m_book->sheetNames());
    cmbTables->setCurrentIndex(first);
    m_sheet = first;
    showPreview(preview);
    m_sheetPanel->setEnabled(true);
    // The order matters: showPreview has already set m_columns and m_shownColumns, so cmdJSClick
    // builds the menu from the new columns, and Button2Click then matches against them.
    cmdJSClick();
    Button2Click();
    Button4->setEnabled(true);
    dlg::information(QStringLiteral("请首先在广告位基本信息中建立好广告位分类，导入之前，要指定广告位所属分类！"), this);
    return true;
}

bool TfrmExcelLoadIn::readPreview(wb::Workbook &book, int index, SheetPreview &preview,
                                  const wb::OpenProgress &progress, QString &error)
{
    // Marks each column that has a header text or any cell in the preview rows. Only these columns
    // are shown.
    QVector<bool> used;
    try {
        auto sheet = book.readSheet(index);
        wb::Row row;
        // The first row is the header, and an empty sheet throws so that it is reported like any
        // read error.
        if (!sheet->next(row))
            throw wb::WorkbookError(QStringLiteral("数据表是空的，没有列名称。"));
        const QStringList header = row.dense();
        preview.columns = xlsimport::headerNames(header);
        used.resize(preview.columns.size());
        for (int c = 0; c < header.size(); ++c)
            used[c] = !header.at(c).isEmpty();
        while (sheet->next(row)) {
            // The check comes before appending. A sheet with exactly 500 data rows ends with more
            // false, and with 501 rows the 501st sets more.
            if (preview.rows.size() == kPreviewRows) {
                preview.more = true;
                break;
            }
            // An empty callback, as cmbTablesClick passes, is skipped. A false answer means
            // cancel, and the function returns with no reason.
            if (progress && !progress(sheet->progress()))
                return false;   // cancelled: nothing to say
            // Only the cells that hold something: a row may reach column XFD.
            QVector<QPair<int, QString>> kept;
            for (qsizetype k = 0; k < row.columns.size(); ++k) {
                const int c = row.columns.at(k);
                // A cell past the last named column ends the row, so that cell and those after it
                // are not shown.
                if (c >= preview.columns.size())
                    break;
                kept.append({c, row.texts.at(k)});
                used[c] = true;
            }
            preview.rows.append(kept);
        }
    } catch (const wb::WorkbookError &e) {
        error = e.message();
        return false;
    }
    // shown lists the used columns in ascending order. Example: headers "编码", "", "地址" with column
    // 1 empty in every row give shown {0, 2}.
    for (int c = 0; c < used.size(); ++c)
        if (used.at(c))
            preview.shown.append(c);
    return true;
}

void TfrmExcelLoadIn::showPreview(const SheetPreview &preview)
{
    m_columns = preview.columns;
    m_shownColumns = preview.shown;
    QStringList titles;
    // With shown {0, 2}, sheet column 2 becomes preview column 1. Every kept cell marked its
    // column used, so each cell finds its column here.
    QHash<int, int> gridColumn;   // sheet column -> preview column
    for (int i = 0; i < preview.shown.size(); ++i) {
        titles << preview.columns.at(preview.shown.at(i));
        gridColumn.insert(preview.shown.at(i), i);
    }
    DBGridEh1->clear();
    DBGridEh1->setColumnCount(int(titles.size()));
    DBGridEh1->setHorizontalHeaderLabels(titles);
    DBGridEh1->setRowCount(int(preview.rows.size()));
    for (int r = 0; r < preview.rows.size(); ++r)
        for (const auto &cell : preview.rows.at(r))
            DBGridEh1->setItem(r, gridColumn.value(cell.first), new QTableWidgetItem(cell.second));
    DBGridEh1->resizeColumnsToContents();
    // Columns are fitted to their text and then capped at 100 pixels.
    for (int c = 0; c < DBGridEh1->columnCount(); ++c)
        if (DBGridEh1->columnWidth(c) > 100)
            DBGridEh1->setColumnWidth(c, 100);
    m_previewNote->setText(QStringLiteral("此处只列出前 %1 行，导入时读取全部数据行。").arg(kPreviewRows));
    // The note shows only when readPreview stopped at kPreviewRows.
    m_previewNote->setVisible(preview.more);
}

void TfrmExcelLoadIn::cmbTablesClick(int index)
{
    // Nothing happens without a workbook or when the list has no current item.
    if (!m_book || index < 0)
        return;
    SheetPreview preview;
    QString error;
    // No progress callback is passed, so a sheet switch cannot be cancelled.
    if (!readPreview(*m_book, index, preview, {}, error)) {
        dlg::error(readErrorText(error), this);
        // Nothing is importable until a readable sheet is chosen; the column menu
        // stays as it was.
        m_sheet = -1;
        DBGridEh1->clear();
        DBGridEh1->setRowCount(0);
        DBGridEh1->setColumnCount(0);
        m_previewNote->hide();
        Button4->setEnabled(false);
        return;
    }
    m_sheet = index;
    showPreview(preview);
    // The mapping texts are kept. A name that the new sheet lacks is caught by Button4Click's
    // missingColumn check.
    rebuildColumnMenu();
    // A workbook that was already imported stays closed to a second import on any of its sheets.
    Button4->setEnabled(!m_imported);
}

void TfrmExcelLoadIn::cmdJSClick()
{
    // The grid gets one row per mapping text. Columns 0 to 4 are rewritten, while a target item is
    // created only when missing, so mapped column names survive the rebuild.
    const QStringList texts = xlsimport::mappingTexts();
    Grid->setRowCount(int(texts.size()));
    for (int i = 0; i < texts.size(); ++i) {
        const xlsimport::MappingLine line = xlsimport::splitMappingLine(texts.at(i));
        const QStringList words{line.caption, line.field, line.type, line.unique, line.required};
        for (int c = 0; c < words.size(); ++c)
            Grid->setItem(i, c, new QTableWidgetItem(words.at(c)));
        if (!Grid->item(i, kColumnTarget))
            Grid->setItem(i, kColumnTarget, new QTableWidgetItem);
    }
    // Selecting the first line gives the column menu a line to map into.
    if (Grid->currentRow() < 0)
        Grid->setCurrentCell(0, 0);
    rebuildColumnMenu();
}

void TfrmExcelLoadIn::rebuildColumnMenu()
{
    PopupMenu1->clear();
    // Only the shown columns are offered. Columns that are named in m_columns but empty in the
    // preview are left out.
    for (int column : m_shownColumns) {
        const QString &name = m_columns.at(column);
        QString caption = name;
        // Example: a column "A&B" becomes "A&&B" and shows as "A&B" rather than underlining B.
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));   // no accelerator: the caption is the name
        QAction *action = PopupMenu1->addAction(caption);
        // The name is captured by value, so the action maps the name as it was when the menu was
        // built.
        connect(action, &QAction::triggered, this, [this, name] { mapCurrentLine(name); });
    }
}

void TfrmExcelLoadIn::Button2Click()
{
    // The current mapping is passed in, and the result is written back row by row, bounded by both
    // the list size and the grid's row count.
    QStringList mapped = mappedColumns();
    xlsimport::autoMatch(m_columns, xlsimport::mappingLines(), mapped);
    for (int i = 0; i < mapped.size() && i < Grid->rowCount(); ++i)
        Grid->item(i, kColumnTarget)->setText(mapped.at(i));
}

void TfrmExcelLoadIn::Button1Click()
{
    // The menu opens at the button's top-left corner in screen coordinates.
    PopupMenu1->popup(Button1->mapToGlobal(QPoint(0, 0)));
}

void TfrmExcelLoadIn::mapCurrentLine(const QString &columnName)
{
    const int row = Grid->currentRow();
    // With no current line or no target item, the pick is ignored.
    if (row >= 0 && Grid->item(row, kColumnTarget))
        Grid->item(row, kColumnTarget)->setText(columnName);
}

QStringList TfrmExcelLoadIn::mappedColumns() const
{
    QStringList mapped;
    // A missing item gives an empty entry, so each index still matches its grid row.
    for (int i = 0; i < Grid->rowCount(); ++i)
        mapped << (Grid->item(i, kColumnTarget) ? Grid->item(i, kColumnTarget)->text() : QString());
    return mapped;
}

void TfrmExcelLoadIn::Button4Click()
{
    // The grid's first line must have a target column, as the warning names it the key that
    // identifies an ad space.
    if (mappingCell(1, kColumnTarget).isEmpty()) {
        dlg::warning(QStringLiteral("广告位编码 是系统关键信息，用来标志广告位的唯一性，必须指定对应的字段！"), this);
        return;
    }
    // A mapping left from another sheet would make every row fail.
    const QString missing = xlsimport::missingColumn(m_columns, mappedColumns());
    if (!missing.isEmpty()) {
        dlg::warning(QStringLiteral("当前数据表中没有对应的列[%1]，请重新设定字段对应！").arg(missing), this);
        return;
    }
    QString classCode;
    // Nothing is imported when no class is chosen.
    if (!SelectGGPClass(classCode))
        return;
    UpdateData(classCode);
}

void TfrmExcelLoadIn::UpdateData(const QString &ClassCode)
{
    // An import needs an open workbook and a readable sheet; after a failed sheet switch m_sheet
    // is -1.
    if (!m_book || m_sheet < 0)
        return;
    ProgressBox progressBox(this, QStringLiteral("正在导入数据……"), progressDelayMs);
    xlsimport::Result result;
    try {
        // The sheet is read again from its first row, so the import covers every row and not just
        // the preview.
        auto sheet = m_book->readSheet(m_sheet);
        result = xlsimport::importRows(DM->ADOLocal(), *sheet, m_columns, mappedColumns(), ClassCode,
                                       progressBox.callback());
    } catch (const wb::WorkbookError &e) {
        result.outcome = xlsimport::Result::ReadFailed;
        result.error = e.message();
    } catch (const db::DbError &e) {
        result.outcome = xlsimport::Result::WriteFailed;
        result.error = e.message();
    }
    progressBox.close();

    QStringList reasons;
    for (const auto &s : result.firstReasons)
        reasons << QStringLiteral("第%1行：%2").arg(s.sheetRow).arg(s.reason);
    // Only the first reasons are listed. Example: 30 rows skipped with 10 reasons gives ten lines,
    // then "……".
    if (result.skipped > result.firstReasons.size())
        reasons << QStringLiteral("……");
    const QString reasonText = reasons.isEmpty() ? QString() : QStringLiteral("\n\n跳过的行：\n") + reasons.join(QLatin1Char('\n'));

    switch (result.outcome) {
    // Each failure returns before m_imported is set, so the import can be tried again.
    case xlsimport::Result::Cancelled:
        dlg::information(QStringLiteral("导入已取消，没有写入任何数据。"), this);
        return;
    case xlsimport::Result::ReadFailed:
        dlg::error(readErrorText(result.error) + QStringLiteral("\n没有写入任何数据。"), this);
        return;
    case xlsimport::Result::WriteFailed:
        dlg::error(QStringLiteral("存储数据发生错误！\r") + result.error + QStringLiteral("\n没有写入任何数据。"), this);
        return;
    case xlsimport::Result::Done:
        break;
    }
    // No rows written and none skipped means the sheet had no data rows at all.
    if (result.written == 0 && result.skipped == 0) {
        dlg::warning(QStringLiteral("数据表中没有可导入的数据行！"), this);
        return;
    }
    if (result.written == 0) {
        dlg::warning(QStringLiteral("没有导入任何数据，%1 行都不能导入。").arg(result.skipped) + reasonText, this);
        return;
    }
    const QString done = QStringLiteral("导入数据结束，请在主界面中按 跟踪状态=初次录入 可查找到当前导入的记录！") +
                         QStringLiteral("\n\n共导入 %1 行，跳过 %2 行。").arg(result.written).arg(result.skipped) +
                         reasonText;
    dlg::information(done, this);
    // Only openWorkbook resets this flag, so the import button stays off for the rest of this
    // workbook.
    m_imported = true;
    Button4->setEnabled(false);
}

void TfrmExcelLoadIn::Button3Click()
{
    close();
}

void ShowExcelLoadIn()
{
    if (!DatabaseReady())   // the import writes into the database
        return;
    // The dialog lives on the stack and is destroyed, with its workbook, when the modal loop ends.
    TfrmExcelLoadIn form;
    form.exec();
}
