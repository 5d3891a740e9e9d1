// The status query (广告牌状态): the enabled spaces of a class with their status and
// their latest contract, filtered by status and by text; from a row the user opens the
// space, its customer, its latest contract, its schedule, its maintenance records and
// its place on the e-map. A child window of the main window.
#pragma once

#include <QVector>
#include <QWidget>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class RecordSet;
class TDataGrid;
class TListFrame;

class TfrmGGPStu : public QWidget {
    Q_OBJECT
public:
    // Fills the filter lists and restores the column layout; reads nothing else. Does
    // not throw when the database is not open.
    explicit TfrmGGPStu(QWidget *parent = nullptr);
    ~TfrmGGPStu() override;

    // Loads the class tree with the leading "全部", selects it and lists. False (after
    // "读取数据发生错误！") when the classes cannot be read.
    bool ReadyTree();
    // Lists the enabled spaces of the class (empty: the root) with the filter bar.
    void ReadyClassData(const QString &ClassCode);

    void cmdQueryClick();        // 查询(&Q), tree, 状态, 含下级, Enter in a filter box
    void SelSalerClick();        // the salesperson picker
    void GGPDetailClick();       // 广告位详情
    void LastContractClick();    // 广告位最新合同
    void ScheduleClick();        // 广告位发布排期状态, double-click on a row
    void ClientClick();          // 顾客资料
    void SendExcelClick();       // 发送Excel
    void MapLocateClick();       // 地图定位
    void XZListClick();          // 休整情况
    void PrintClick();           // 打印
    void TitleClick(int column);

    RecordSet *dsGGP() { return m_list.get(); }
    bool filterListsRead() const { return m_filterListsRead; }

    QGroupBox *GroupBoxTree;
    QTreeWidget *Tree;
    QCheckBox *chkIncludeSon;
    QLineEdit *EditGGPCode;
    QComboBox *cmbAddress, *cmbMideaType, *cmbMideaStyle, *cmbStu, *cmbSize, *cmbDPosition, *cmbDRoute;
    QPushButton *cmdQuery;
    QLineEdit *EditSalerName;
    QToolButton *sbSelSaler;
    TDataGrid *DBGridEh2;
    QPushButton *cmdGGPDetail, *cmdLastContract, *cmdSchedule, *cmdClient, *cmdExcel, *cmdMap, *cmdXZ, *cmdClose;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void setGridColumns();
    QVector<QComboBox *> filterListBoxes() const;
    void fillFilterLists();   // the six filter lists, once
    qint64 currentID() const;

    std::unique_ptr<RecordSet> m_list;
    TListFrame *m_frame = nullptr;
    double m_listedAt = 0;   // the moment of the last query, which the row status compares with
    int m_pubStartField = -1;
    int m_pubEndField = -1;
    bool m_filterListsRead = false;
};

// Opens the latest contract of the space, or says that it has none. Nothing without
// the contract editor in this build.
void OpenLatestContractOf(qint64 ggpID, QWidget *parent);

// Opens the status query as a child window, listing the root's spaces. False (and no
// window) when the class tree cannot be read. The main window brings an open one to the
// front instead: ChildOpener<TfrmGGPStu>(ShowGGPStu).
bool ShowGGPStu();
