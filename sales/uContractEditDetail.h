// The contract line dialog: one space of a contract with its unit, price, quantity,
// fees and total.
#pragma once

#include "ContractRecord.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

class TfrmContractEditDetail : public QDialog {
    Q_OBJECT
public:
    explicit TfrmContractEditDetail(QWidget *parent = nullptr);

    // The days of the contract period, for the quantity of a new line.
    void setDays(int days) { m_days = days; }
    int days() const { return m_days; }

    // The boxes from a line and back (amounts through CleanNumStr; the unit as the list's
    // index; the space identity as the dialog keeps it).
    void setValues(const ContractLine &line);
    ContractLine values() const;

    // A new line (empty code box): picks the space, then derives the quantity from the
    // days and the unit shown and computes the total. An existing line is shown as it is.
    bool ReadyData();
    // price × quantity + publishing fee + production fee into the total box.
    void AutoCalc();

    // The space pick (the button beside the code box, a double-click on it): the single
    // space picker, then takeSpace().
    void sbSelCWJBClick();
    // Takes a picked space: code and address as given, type, style, unit and price read
    // from the space; the total follows, the quantity stays.
    void takeSpace(int ggpID, const QString &code, const QString &address);

    void cmdEnsureClick();
    bool saved() const { return m_saved; }

    QLineEdit *EditGGPCode;
    QToolButton *sbSelCWJB;
    QLineEdit *EditGGPName;
    QLineEdit *EditGGPType;
    QLineEdit *EditGGPStyle;
    QLineEdit *EditPrice;
    QLineEdit *EditQty;
    QComboBox *cmbUnit;
    QLineEdit *EditPubCust;
    QLineEdit *EditMakeCust;
    QLineEdit *EditTotal;
    QPushButton *cmdEnsure;
    QPushButton *cmdCancel;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();

    int m_ggpID = 0;
    int m_days = 0;
    bool m_saved = false;
};

// Opens the line dialog with the given values (a new line: empty code, so the space
// picker opens first) and hands back what the boxes hold. True when "保存(&S)" closed it.
bool EditContractDetail(int Days, int &GGPID, QString &GGPCode, QString &GGPName, QString &GGPType,
                        QString &GGPStyle, int &Unit, double &Price, double &Qty, double &PubCust,
                        double &MakeCust, double &Total);
