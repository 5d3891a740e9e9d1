// The department picker used when a salesperson moves to another department.
#pragma once

#include <QDialog>
#include <QString>

class RecordSet;
class TDataGrid;

// The department list of the staff windows, by name.
inline constexpr const char *kDepartListSql = "select * from TDepart Order by DepartName";

// Opens departs on that list; false (after the message) when it could not be read.
bool OpenDepartList(RecordSet &departs, QWidget *parent);

class TfrmSelecctDepart : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSelecctDepart(QWidget *parent = nullptr);

    // Loads the departments; false (after the message) when they could not be read.
    bool ReadyDepart();
    void btnSelectClick();

    bool cancelled() const { return m_cancelled; }
    int pickedID() const { return m_pickedID; }
    QString pickedName() const { return m_pickedName; }
    TDataGrid *grid() const { return m_grid; }
    RecordSet *departs() const { return m_departs; }

private:
    RecordSet *m_departs;
    TDataGrid *m_grid;
    bool m_cancelled = true;
    int m_pickedID = 0;
    QString m_pickedName;
};

// Picks a department: true with its ID and name; otherwise 0, empty text and false.
bool SelectDepart(int &ID, QString &Name);
