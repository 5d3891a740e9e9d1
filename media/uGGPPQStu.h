// The schedule of one ad space (合同排期状况表): a strip of 366 days around today in
// which the days booked by the space's contracts are green and today is red, and the
// list of every contract that books the space. Modal.
#pragma once

#include <QDate>
#include <QDialog>
#include <memory>
#include <optional>

class QLineEdit;
class QPushButton;
class QTableWidget;
class RecordSet;
class TDataGrid;

namespace ggpschedule {

inline constexpr int kDaysBefore = 180;   // column 0 is this many days ago
inline constexpr int kColumns = 366;      // column 180 is today, 365 is 185 days ahead
inline constexpr int kTodayColumn = kDaysBefore;

struct ColumnRange {
    int first;
    int last;
};

// The strip columns that a contract period colours: its whole days that the strip
// shows. pubStart and pubEnd are stored day numbers (time of day and empty dates
// included: an empty start reads as long ago, an empty end as over long ago). None when
// the period misses the strip or ends before it starts.
std::optional<ColumnRange> BookedColumns(double pubStart, double pubEnd, const QDate &today);

}  // namespace ggpschedule

class TfrmGGPPQStu : public QDialog {
    Q_OBJECT
public:
    explicit TfrmGGPPQStu(int GGPID, QWidget *parent = nullptr);
    ~TfrmGGPPQStu() override;

    // Dates the strip, shows the space and lists its contracts. False (after the
    // message) only when the database is not open; a space or contract read that fails
    // leaves the window empty and it opens all the same.
    bool ReadyData();
    bool ReadyContract();

    void ViewContractClick();   // 查看合同, double-click on the list

    RecordSet *dsContract() { return m_contracts.get(); }
    // The strip colour of column c (0..365); invalid for the normal colour.
    QColor dayColour(int column) const;

    QLineEdit *EditGGPCode, *EditAddress;
    QTableWidget *Grid;
    TDataGrid *DBGridEh2;
    QPushButton *cmdView, *cmdClose;

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildControls();
    void showToday();

    int m_ggpID;
    QDate m_today;
    std::unique_ptr<RecordSet> m_contracts;
};

// Shows the schedule of the space modally.
void ShowGGPSchedule(int GGPID);
