// The spreadsheet import of ad spaces: a workbook is chosen, one of its sheets shown,
// its columns mapped to the ad-space columns, and every row imported as a new ad space
// of one chosen class.
#pragma once

#include "Workbook.h"

#include <QDialog>
#include <QPair>
#include <QStringList>
#include <QVector>
#include <memory>

class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;

class TfrmExcelLoadIn : public QDialog {
    Q_OBJECT
public:
    explicit TfrmExcelLoadIn(QWidget *parent = nullptr);
    ~TfrmExcelLoadIn() override;

    // "选择来源Excel数据": asks for a file and opens it.
    void Button6Click();
    // Opens a workbook, lists its sheets, shows the first one that can be read and maps
    // its columns; false (after the message) when the file is not a workbook or none of
    // its sheets can be read.
    bool openWorkbook(const QString &path);
    // A sheet chosen in the sheet list.
    void cmbTablesClick(int index);
    // Fills the mapping grid from the mapping list and the column menu from the sheet.
    void cmdJSClick();
    // Maps every line whose caption names a sheet column.
    void Button2Click();
    // "对应设定": the column menu under the button.
    void Button1Click();
    // A column picked in the menu: mapped to the mapping grid's current line.
    void mapCurrentLine(const QString &columnName);
    // "导入数据": the checks, the class, then UpdateData.
    void Button4Click();
    // Imports every row of the current sheet into the given class.
    void UpdateData(const QString &ClassCode);
    void Button3Click();

    // Mapping grid: line 1..13, column 0..5 as the mapping list holds them.
    QString mappingCell(int line, int column) const;
    QStringList sheetColumns() const { return m_columns; }

    QComboBox *cmbTables;
    QTableWidget *DBGridEh1;   // the rows of the current sheet (the first ones)
    QTableWidget *Grid;        // the mapping grid
    QPushButton *Button1;
    QPushButton *Button6;
    QPushButton *Button4;
    QPushButton *Button3;
    QMenu *PopupMenu1;

    static constexpr int kPreviewRows = 500;
    // How long opening a workbook or an import runs before its progress box shows.
    int progressDelayMs = 500;
    // The bounds of the workbook reader.
    wb::Limits workbookLimits;

private:
    // The first rows of a sheet as the preview shows them.
    struct SheetPreview {
        QStringList columns;                        // every column's name, by position
        QVector<int> shown;                         // the columns that hold something
        QVector<QVector<QPair<int, QString>>> rows; // the non-empty cells of each row
        bool more = false;                          // rows beyond these follow
    };
    // Reads the preview of a sheet; false with the reason when it cannot be read, with
    // none when the progress callback cancelled.
    bool readPreview(wb::Workbook &book, int index, SheetPreview &preview, const wb::OpenProgress &progress,
                     QString &error);
    void showPreview(const SheetPreview &preview);
    void rebuildColumnMenu();
    QStringList mappedColumns() const;
    void closeWorkbook();

    QWidget *m_sheetPanel;
    QLabel *m_previewNote;
    std::unique_ptr<wb::Workbook> m_book;
    QStringList m_columns;
    QVector<int> m_shownColumns;   // of m_columns: those that the preview and the menu offer
    int m_sheet = -1;              // the sheet that an import reads; -1: none
    bool m_imported = false;       // the open workbook has been imported
};

// The main window's 期初媒体Excel导入: the window, modal.
void ShowExcelLoadIn();
