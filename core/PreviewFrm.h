// The document print preview ("文档打印预览"): pages of a document attachment with
// paging, zoom and printing. One instance, created hidden at start-up, is filled and
// shown modally by the document editor's "打印".
#pragma once

#include "RichDocPrint.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPrinter;
class QPrintPreviewWidget;
class QPushButton;

// How a typed zoom text reads: page width, whole page, a percentage, or refused.
struct ZoomInput {
    enum Kind { PageWidth, FullPage, Percent, Invalid };
    Kind kind = Invalid;
    int percent = 0;
};
ZoomInput ParseZoomInput(const QString &text);

class TfrmPreviewDoc : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPreviewDoc(QWidget *parent = nullptr);
    ~TfrmPreviewDoc() override;

    RichDocPrint RVPrint1;
    QPrintPreviewWidget *rvpp;
    QComboBox *cmb;
    QPushButton *Button1, *Button2, *Button3, *Button4, *Button5, *Button6;
    QLabel *Label1;
    int progressDelayMs = 500;   // a long print shows its progress after this

    // Shows the pages of RVPrint1 (after its FormatPages) in the preview control.
    void attachPrint();

public slots:
    void Button1Click();   // 第一页
    void Button2Click();   // 前一页
    void Button3Click();   // 下一页
    void Button4Click();   // 末页
    void Button5Click();   // 打印
    void cmbApply();       // the zoom box's text

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updatePageLabel();
    void rvppZoomChanged();

    QPrinter *m_printer;
    bool m_applying = false;
};

// The program's one preview: created by the main window at start-up (or by the first
// caller when there is no main window), freed when the program ends.
extern TfrmPreviewDoc *frmPreviewDoc;
TfrmPreviewDoc *CreatePreviewDoc();
void FreePreviewDoc();
