// The province/city picker of the customer editor. City changes are written at once,
// so they stay even when the picker is cancelled.
#pragma once

#include "RecordSet.h"

#include <QDialog>

class QPushButton;
class TDataGrid;

class TfrmCustAreaSelect : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCustAreaSelect(QWidget *parent = nullptr);

    // Reads the provinces and the first province's cities; false, after a message,
    // when the province list cannot be read.
    bool ReadyData();
    // province + "\" + city once chosen; empty otherwise.
    QString chosenArea() const { return m_chosen; }

    RecordSet &provinces() { return m_provinces; }
    RecordSet &cities() { return m_cities; }

    TDataGrid *gridProvince;
    TDataGrid *gridCity;
    QPushButton *cmdAddCity;
    QPushButton *cmdEditCity;
    QPushButton *cmdDeleteCity;
    QPushButton *cmdEnsure;
    QPushButton *cmdCancel;

    void cmdAddCityClick();
    void cmdEditCityClick();
    void cmdDeleteCityClick();
    void cmdEnsureClick();

private:
    void loadCities();
    QString currentProvinceID() const;
    qint64 currentCityKey() const;
    void selectCity(const QString &field, const QVariant &value);

    RecordSet m_provinces;
    RecordSet m_cities;
    QString m_chosen;
};

// Opens the picker; province + "\" + city, or empty text when cancelled or when the
// province list cannot be read.
QString SelectCustArea();
