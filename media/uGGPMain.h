// The ad-space catalogue: spaces listed by class and filters, created, copied, edited,
// reclassified, deleted and bound to another space's map position. The same window is
// the single-space picker of other windows.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QTreeWidget;
class RecordSet;
class TDataGrid;
class TListFrame;

class TfrmGGPMain : public QDialog {
    Q_OBJECT
public:
    explicit TfrmGGPMain(QWidget *parent = nullptr);
    ~TfrmGGPMain() override;

    // The picker's adjustments, made before loading: tree buttons, add, edit and delete
    // hidden, "选中(&S)" shown, status preset to idle, one row at a time.
    void SetPickerMode();
    bool isPicker() const;

    // Builds the class tree, lists "全部" and fills the filter lists. False (after the
    // message) when the classes cannot be read.
    bool ReadyTree();

    // The code of the next child of parentCode; empty (after a message) when the
    // look-up failed or the parent already has its 9999 children.
    QString GetMaxNum(const QString &parentCode);

    // The custom-column settings applied to the grid.
    void ReSetSelfDfField();
    int GetColumnColByField(const QString &field) const;

    // Lists the spaces of the selected node with the filters.
    void TreeClick();
    void ReadyDetail(const QString &classCode);

    // Tree commands.
    void cmdAddRootClick();
    void cndAddSonClick();
    void cmdEditClick();
    void cmdDeleteClick();

    // List commands.
    void Button3Click();          // 变更分类
    void cmdAddClientClick();     // 增加(&A)
    void Button6Click();          // 复制新增
    void cmdEditClientClick();    // 修改(&E), double click
    void cmdDeleteClientClick();  // 删除(&D)
    void Button5Click();          // 排期状态
    void PosBandSetClick();       // 指定位置绑定
    void PosBandClearClick();     // 取消绑定
    void cmdSelectClick();        // 选中(&S)
    void RecomputePinyinClick();  // Ctrl+F9
    void SendExcelClick();        // 发送Excel
    void TitleClick(int column);

    // The picker's result.
    bool cancelled() const { return m_cancelled; }
    int pickedID() const { return m_pickedID; }
    QString pickedCode() const { return m_pickedCode; }
    QString pickedAddress() const { return m_pickedAddress; }

    RecordSet &dsGGP() { return *m_list; }

    // Controls, as the window's design names them.
    QGroupBox *GroupBoxTree;
    QTreeWidget *Tree;
    QToolButton *cmdAddRoot, *cndAddSon, *cmdEdit, *cmdDelete;
    QLineEdit *EditGGPCode;
    QComboBox *cmbAddress, *cmbMideaType, *cmbMideaStyle, *cmbStu, *cmbSize, *cmbDPosition, *cmbDRoute;
    QPushButton *Button2;         // 过滤(&F)
    TDataGrid *DBGridEh2;
    QPushButton *Button3, *cmdAddClient, *Button6, *cmdEditClient, *cmdDeleteClient, *Button5, *cmdPosBand,
        *cmdSelect, *Button1;
    QMenu *PosBandMenu;

private:
    void buildControls();
    void setGridColumns();
    void relistAndReturnTo(qint64 id);
    bool listEmpty() const;
    // Writes the current space's position binding (0: none); a failed write is taken
    // back without a message.
    bool storePosBand(int bandId);

    std::unique_ptr<RecordSet> m_list;
    TListFrame *m_frame = nullptr;
    bool m_cancelled = true;
    int m_pickedID = 0;
    QString m_pickedCode;
    QString m_pickedAddress;
};

// The catalogue for maintenance (menu "广告位信息维护").
void ShowGGPMain();
// The single-space picker: enabled spaces only, opening on the idle ones. The three
// variables always receive the picked space's values (0 and empty when none) once the
// window was shown.
bool SelectOneGGP(int &GGPID, QString &GGPCode, QString &Address);
