// The document attachment editor of an ad space: a rich-text document with its
// attachment name, kept in the attachment store (DB/FJImage/) under its ".RVF" name.
// It previews and prints the document, exports it as RTF and imports RTF into it.
#pragma once

#include "RichViewEdit.h"

#include <QDialog>
#include <QString>
#include <QTextCharFormat>

class QAction;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class RichDocument;

// Opens the editor for the attachment ID (-1 for a new one). FJName and FileName carry
// the attachment's name and its file name in the store (empty for a new document);
// after the editor closes they hold the editor's values, also when it was cancelled.
// True when the document was saved. When the stored document cannot be opened (a
// message says why) or its opening is cancelled, the file is left untouched and both
// are left as they were.
bool EditResFJDoc(int ID, QString &FJName, QString &FileName);

class TfrmResFJDocEdit : public QDialog {
    Q_OBJECT
public:
    explicit TfrmResFJDocEdit(QWidget *parent = nullptr);

    // Loads the editor; false (after a message) when the stored file name is not a bare
    // name or the stored document exists but cannot be read, and false (without one)
    // when its reading is cancelled. A missing file opens as an empty document.
    bool ReadyData(int ID, const QString &FJName, const QString &FileName);

    QString attachmentName() const;
    QString fileName() const { return m_fileName; }
    bool cancelled() const { return m_cancelled; }
    RichDocument *document() const;

    Qt::Alignment GetAlignmentFromUI() const;
    void SetAlignmentToUI(Qt::Alignment alignment);

    QLineEdit *EditPath;
    QToolButton *btnLeft, *btnCenter, *btnRight, *btnJustify;
    QToolButton *btnIdentDec, *btnIdentInc;
    QComboBox *cmbFont, *cmbFontSize;
    QToolButton *btnBold, *btnItalic, *btnUnderline, *btnFont, *btnFontColor;
    QToolButton *SpeedButton6;   // page break
    QToolButton *SpeedButton1;   // background picture
    QGroupBox *GroupBox1;
    TRichViewEdit *rve;
    QMenu *PopupMenu3;
    QPushButton *cmdPrint, *cmdOutWord, *cmdSave, *cmdCancel;
    // How long opening or importing a file goes on before its progress box shows.
    int progressDelayMs = 500;

public slots:
    void cmdSaveClick();
    void cmdPrintClick();
    void cmdOutWordClick();
    void SaveAsClick();        // 另存为..
    void ImportClick();        // 从文件..导入
    void InsertPictureClick();
    void InsertTableClick();
    void BackgroundClick();    // 设置背景图
    void PageBreakClick();     // 插入分页符号
    void FormatResetClick();   // 格式复位
    void DeleteClick();        // 删除 (the selection)
    void LineSpacing(int percent);
    void AlignmentClick();
    void IndentBy(int delta);
    void BoldClick();
    void ItalicClick();
    void UnderlineClick();
    void FontNameChosen();
    void FontSizeChosen();
    void FontDialogClick();
    void FontColorClick();
    // Table commands; outside a table they do nothing. One that would leave the table
    // larger than it was and beyond what the editor allows (500 rows, 64 columns, and
    // the table cells a document may hold to be saved and opened again) is refused
    // with a message; a table already beyond can always be made smaller.
    void InsertRows(bool below);
    void InsertColumns(bool right);
    void DeleteRows();
    void DeleteColumns();
    void MergeCells();
    void SplitCellsVertically();     // into columns
    void SplitCellsHorizontally();   // into rows
    void UnmergeCells(bool rows, bool columns);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenu();
    static QTextCharFormat normalText();
    void rveCurTextStyleChanged();
    void rveCurParaStyleChanged();
    void showFontName(const QString &family);
    void applyCharFormat(const QTextCharFormat &format);
    bool exportRtf(const QString &caption, const QString &filter, const QString &defaultExt);
    void splitCells(bool intoColumns);
    void deleteCoveredLines(bool columns);
    // Tab in a table moves the caret to the next cell in reading order, Shift+Tab to the
    // one before; Tab in the last cell adds a row below, as the table commands do. False
    // (the key left to the editor) outside tables.
    bool tabInTable(bool back);

    int m_id = -1;
    QString m_fileName;
    bool m_cancelled = true;
    bool m_updating = false;
};
