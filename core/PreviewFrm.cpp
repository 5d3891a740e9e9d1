/*
 * Runs the program's single document print preview: CreatePreviewDoc makes the instance on its
 * first call and FreePreviewDoc deletes it. The preview widget paints on its own A4 printer by
 * having RVPrint1 print into it whenever it asks for pages, and attachPrint asks for that repaint.
 * The paging buttons move the widget's current page between 1 and RVPrint1's page count and
 * refresh the label. The zoom box reads typed or chosen text through ParseZoomInput, applies it,
 * then shows the zoom actually in effect. Printing builds a separate high-resolution A4 printer,
 * or writes a PDF file when no printer is installed.
 */
#include "PreviewFrm.h"

#include "Dialogs.h"
#include "ProgressBox.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

// Null until CreatePreviewDoc runs, and again after FreePreviewDoc.
TfrmPreviewDoc *frmPreviewDoc = nullptr;

// Returns the same dialog on every call until FreePreviewDoc; only the first call creates it.
TfrmPreviewDoc *CreatePreviewDoc()
{
    if (!frmPreviewDoc)
        frmPreviewDoc = new TfrmPreviewDoc;
    return frmPreviewDoc;
}

// Nulls the pointer after deleting, so a second call deletes nothing and a later CreatePreviewDoc
// builds a fresh dialog.
void FreePreviewDoc()
{
    delete frmPreviewDoc;
    frmPreviewDoc = nullptr;
}

// Trimmed text is first matched against the two fit modes, then read as a whole number with one
// optional trailing '%'. Examples: " 75% " gives Percent 75; "600%" gives Invalid carrying 600;
// "abc" or "100%%" (still "100%" after the chop) gives Invalid carrying 0.
ZoomInput ParseZoomInput(const QString &text)
{
    const QString t = text.trimmed();
    if (t == QStringLiteral("自适应页宽"))
        return {ZoomInput::PageWidth, 0};
    if (t == QStringLiteral("整页显示"))
        return {ZoomInput::FullPage, 0};
    QString number = t;
    if (number.endsWith(QLatin1Char('%')))
        number.chop(1);
    bool ok = false;
    const int value = number.toInt(&ok);
    // The accepted range is 10 to 500 inclusive, the same bounds the error message names.
    if (!ok || value < 10 || value > 500)
        return {ZoomInput::Invalid, ok ? value : 0};
    return {ZoomInput::Percent, value};
}

TfrmPreviewDoc::TfrmPreviewDoc(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("文档打印预览"));
    setObjectName(QStringLiteral("frmPreviewDoc"));

    // The preview's own printer at screen resolution; setFullPage makes the page rectangle cover
    // the whole sheet.
    m_printer = new QPrinter(QPrinter::ScreenResolution);
    m_printer->setPageSize(QPageSize(QPageSize::A4));
    m_printer->setFullPage(true);

    cmb = new QComboBox(this);
    cmb->setEditable(true);
    cmb->setInsertPolicy(QComboBox::NoInsert);
    cmb->addItems({QStringLiteral("200%"), QStringLiteral("150%"), QStringLiteral("100%"), QStringLiteral("75%"),
                   QStringLiteral("50%"), QStringLiteral("25%"), QStringLiteral("10%"), QStringLiteral("自适应页宽"),
                   QStringLiteral("整页显示")});
    // Starts empty; the first previewChanged writes the real zoom into it.
    cmb->setCurrentIndex(-1);
    cmb->setMinimumWidth(110);
    // When the box is editable, keys and focus go to its line edit, so both are watched for Enter
    // and focus-out.
    cmb->installEventFilter(this);
    cmb->lineEdit()->installEventFilter(this);

    Button1 = new QPushButton(QStringLiteral("第一页"), this);
    Button2 = new QPushButton(QStringLiteral("前一页"), this);
    Button3 = new QPushButton(QStringLiteral("下一页"), this);
    Button4 = new QPushButton(QStringLiteral("末页"), this);
    Label1 = new QLabel(this);
    Label1->setMinimumWidth(70);
    Label1->setAlignment(Qt::AlignCenter);
    Button5 = new QPushButton(QStringLiteral("打印"), this);
    Button6 = new QPushButton(QStringLiteral("关闭"), this);
    // With auto-default off, no button takes Enter for itself.
    for (QPushButton *b : {Button1, Button2, Button3, Button4, Button5, Button6})
        b->setAutoDefault(false);

    rvpp = new QPrintPreviewWidget(m_printer, this);
    rvpp->setViewMode(QPrintPreviewWidget::SinglePageView);
    // Each repaint of the preview reprints the whole document into the printer the widget hands
    // over.
    connect(rvpp, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter *printer) {
        WaitCursor wait;
        RVPrint1.print(printer, true);
    });
    // Keeps the zoom box in step with zoom changes made by the widget itself, such as fit modes.
    connect(rvpp, &QPrintPreviewWidget::previewChanged, this, &TfrmPreviewDoc::rvppZoomChanged);

    connect(Button1, &QPushButton::clicked, this, &TfrmPreviewDoc::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmPreviewDoc::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TfrmPreviewDoc::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TfrmPreviewDoc::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TfrmPreviewDoc::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmb, &QComboBox::activated, this, &TfrmPreviewDoc::cmbApply);

    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("显示比例"), this));
    bar->addWidget(cmb);
    bar->addSpacing(12);
    bar->addWidget(Button1);
    bar->addWidget(Button2);
    bar->addWidget(Label1);
    bar->addWidget(Button3);
    bar->addWidget(Button4);
    bar->addSpacing(12);
    bar->addWidget(Button5);
    bar->addWidget(Button6);
    bar->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(rvpp, 1);
    resize(860, 760);
}

TfrmPreviewDoc::~TfrmPreviewDoc()
{
    delete rvpp;   // before the printer it paints on
    rvpp = nullptr;
    delete m_printer;
}

void TfrmPreviewDoc::attachPrint()
{
    rvpp->updatePreview();
}

void TfrmPreviewDoc::updatePageLabel()
{
    // Reads like "2 / 5": the widget's current page over RVPrint1's page count.
    Label1->setText(QStringLiteral("%1 / %2").arg(rvpp->currentPage()).arg(RVPrint1.pagesCount()));
}

void TfrmPreviewDoc::Button1Click()
{
    rvpp->setCurrentPage(1);
    updatePageLabel();
}

void TfrmPreviewDoc::Button2Click()
{
    // Clamped so that page 1 stays on page 1.
    rvpp->setCurrentPage(std::max(1, rvpp->currentPage() - 1));
    updatePageLabel();
}

void TfrmPreviewDoc::Button3Click()
{
    // Clamped so that the last page stays on the last page.
    rvpp->setCurrentPage(std::min(RVPrint1.pagesCount(), rvpp->currentPage() + 1));
    updatePageLabel();
}

void TfrmPreviewDoc::Button4Click()
{
    rvpp->setCurrentPage(RVPrint1.pagesCount());
    updatePageLabel();
}

void TfrmPreviewDoc::Button5Click()
{
    // With no pages there is nothing to send, and no file dialog is shown.
    if (RVPrint1.pagesCount() <= 0)
        return;
    // A separate high-resolution printer, so the screen-resolution preview printer is left
    // untouched.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setCopyCount(1);
    printer.setCollateCopies(false);
    printer.setDocName(QString());
    QString pdf;
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        // No printer installed: the pages go into a PDF file instead.
        pdf = dlg::saveFile(QStringLiteral("系统中没有安装打印机，打印到PDF文件"), QString(),
                            QStringLiteral("PDF文件 (*.pdf)"), this);
        // Cancelling the file dialog abandons printing.
        if (pdf.isEmpty())
            return;
        // A name typed without an extension gets ".pdf", e.g. "report" becomes "report.pdf";
        // "a.txt" is kept as typed.
        if (QFileInfo(pdf).suffix().isEmpty())
            pdf += QStringLiteral(".pdf");
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
    } else {
        printer.setPrinterName(QPrinterInfo::defaultPrinter().printerName());
    }
    PrintOutcome outcome;
    {
        WaitCursor wait;
        ProgressBox progress(this, QStringLiteral("正在打印……"), progressDelayMs);
        outcome = RVPrint1.print(&printer, false, progress.callback());
    }
    ReportPrintOutcome(outcome, this);
}

void TfrmPreviewDoc::cmbApply()
{
    // A guard against re-entry: the modal error box takes focus from the still-modified line edit,
    // and that focus-out would call back in here.
    if (m_applying)
        return;
    m_applying = true;
    const ZoomInput zoom = ParseZoomInput(cmb->currentText());
    switch (zoom.kind) {
    case ZoomInput::PageWidth:
        rvpp->fitToWidth();
        break;
    case ZoomInput::FullPage:
        rvpp->fitInView();
        break;
    case ZoomInput::Percent:
        rvpp->setZoomMode(QPrintPreviewWidget::CustomZoom);
        rvpp->setZoomFactor(zoom.percent / 100.0);
        break;
    case ZoomInput::Invalid:
        dlg::error(QStringLiteral("请输入数值 10 到 500"), this, QStringLiteral("比例"));
        break;
    }
    // Replaces whatever was typed (including refused text) with the zoom now in effect; fit modes
    // show their resulting percent.
    rvppZoomChanged();
    // Clears the typed flag so that a later focus-out does not apply the same text again.
    cmb->lineEdit()->setModified(false);
    m_applying = false;
}

void TfrmPreviewDoc::rvppZoomChanged()
{
    // rvpp is null once the destructor has deleted it.
    if (!rvpp)
        return;
    // A zoom factor of 0.75 shows as "75%".
    cmb->setEditText(QString::number(qRound(rvpp->zoomFactor() * 100)) + QLatin1Char('%'));
}

bool TfrmPreviewDoc::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == cmb || watched == cmb->lineEdit()) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                cmbApply();
                // Enter is consumed so that it is not also handled by the combo box or the dialog.
                return true;
            }
        } else if (event->type() == QEvent::FocusOut && watched == cmb->lineEdit() && cmb->lineEdit()->isModified()) {
            cmbApply();   // only what was typed; leaving the box untouched changes nothing
        }
    }
    return QDialog::eventFilter(watched, event);
}
