// The class picker: a modal dialog showing the class tree, from which a class without
// subclasses is picked.
#pragma once

#include <QDialog>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;

class TfrmGGPClassSelect : public QDialog {
    Q_OBJECT
public:
    explicit TfrmGGPClassSelect(QWidget *parent = nullptr);

    // Loads the tree; false (after the message) when the classes cannot be read.
    bool ReadyData();

    bool picked() const { return m_picked; }
    QString pickedCode() const { return m_pickedCode; }

    // "选中(&S)", a double click and Enter in the tree.
    void cmdSelectClick();

    QTreeWidget *Tree;
    QPushButton *cmdSelect;
    QPushButton *cmdClose;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_picked = false;
    QString m_pickedCode;
};

// True when a class was picked; TypeCode then holds its code. When the picker was shown
// and nothing was picked, TypeCode becomes empty.
bool SelectGGPClass(QString &TypeCode);
