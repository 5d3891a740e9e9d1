// The map window: its controls, its settings and the window size they keep, and the
// commands of its buttons and menu. What reaches the page lives in EMapPageCalls.cpp
// (loading it, the calls the window makes, the events it sends back); the label
// rebuild in EMapRebuild.cpp, its work done by the label worker (EMapLabelWorker.cpp).
#include "uEMap.h"

#include "Dialogs.h"
#include "JpegImage.h"
#include "uDM.h"
#include "uGGPEdit.h"
#include "uGGPMain.h"
#include "uGGPMainData.h"
#include "uGGPStatus.h"
#include "uOpeners.h"
#include "uOperator.h"
#include "uPub.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

// Set by each constructor to the newest window; the destructor clears it only while it still
// points at that window, so a later window keeps its entry when an earlier one is destroyed.
TfrmEMap *frmEMap = nullptr;

namespace {

const char kCaption[] = "广告位信息在地图上地标注";
// Timer intervals in milliseconds, each applied once in the constructor.
constexpr int kMsgDealMs = 50;
constexpr int kLocateMs = 100;
constexpr int kZoomPollMs = 3000;
constexpr int kFirstRefreshMs = 15000;

// An editable filter box whose typed text is never added to its list, at least six characters wide
// and limited to 100 characters.
QComboBox *filterCombo(const char *name)
{
    auto *box = new QComboBox;
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(6);
    box->lineEdit()->setMaxLength(100);
    return box;
}

}  // namespace

// The window comes up without its map view; StartMap must run before any map command does its
// work.
TfrmEMap *CreateEMap()
{
    return new TfrmEMap(nullptr, false);
}

TfrmEMap::TfrmEMap(QWidget *parent, bool startMap) : QWidget(parent)
{
    frmEMap = this;
    setObjectName(QStringLiteral("frmEMap"));
    setWindowTitle(QString::fromUtf8(kCaption));
    buildLayout();

    TimerMsgDeal.setInterval(kMsgDealMs);
    TimerLocate.setInterval(kLocateMs);
    TimerGetZoom.setInterval(kZoomPollMs);
    TimerRefBZ.setInterval(kFirstRefreshMs);
    connect(&TimerMsgDeal, &QTimer::timeout, this, &TfrmEMap::TimerMsgDealTimer);
    connect(&TimerLocate, &QTimer::timeout, this, &TfrmEMap::TimerLocateTimer);
    connect(&TimerGetZoom, &QTimer::timeout, this, &TfrmEMap::TimerGetZoomTimer);
    connect(&TimerRefBZ, &QTimer::timeout, this, &TfrmEMap::TimerRefBZTimer);

    m_mapMode = Normal;
    m_iniName = AppFile(QStringLiteral("MapPara.Ini"));
    cmbStu->setCurrentIndex(0);
    // resizeEvent ignores resizes while m_loading is set, so the size that readSettings applies is
    // not taken for the user's own resize and written back.
    m_loading = true;
    readSettings();
    m_loading = false;
    InitMapHtml();
    // The map commands and the refresh and save buttons stay disabled until StartMap has a view;
    // StartMap enables refresh and save.
    setMapCommandsEnabled(false);
    cmdRefreshMap->setEnabled(false);
    cmdSavePicture->setEnabled(false);
    if (startMap)
        StartMap();
}

void TfrmEMap::StartMap()
{
    if (m_mapStarted)
        return;
    // Set before the view is created, so a failed creation is never retried and waitForMap stops
    // queuing commands from now on.
    m_mapStarted = true;
    QString reason;
    WebBrowser1 = emap::CreateMapView(this, &reason);
    if (!WebBrowser1) {
        const QString message = QStringLiteral("电子地图组件无法加载，地图不可用。");
        MapPlaceholder->setText(message);
        dlg::error(message + QLatin1Char('\n') + reason, this);
        // Without a view the placeholder keeps the message, and the queued commands are dropped
        // rather than run against no map.
        m_waiting.clear();
        return;
    }
    QWidget *view = WebBrowser1->widget();
    view->setObjectName(QStringLiteral("WebBrowser1"));
    // replaceWidget hands back the layout item that held the placeholder; deleting it and the
    // placeholder leaves the view in the same slot, with its stretch of 1.
    delete layout()->replaceWidget(MapPlaceholder, view);
    delete MapPlaceholder;
    MapPlaceholder = nullptr;
    WebBrowser1->setHandlers([this](const QString &address) { queueAddress(address); },
                             [this](bool ok) { WebBrowser1DocumentComplete(ok); });
    WebBrowser1->setRendererGoneHandler([this] { WebBrowser1RendererGone(); });
    cmdRefreshMap->setEnabled(true);
    cmdSavePicture->setEnabled(true);
    fillFilterLists();

    TimerMsgDeal.start();
    TimerLocate.start();
    TimerGetZoom.start();
    if (m_shownOnce) {
        // A window already on screen loads its page now; a reload that waited is this.
        m_waiting.removeAll(&TfrmEMap::cmdRefreshMapClick);
        LoadHtmlToWebBrowser();
    }
    // The list is taken out and emptied before the commands run, so nothing a command does can
    // change the list being walked; the commands run in the order they were first asked for.
    const QList<void (TfrmEMap::*)()> waiting = std::exchange(m_waiting, {});
    for (const auto command : waiting)
        (this->*command)();
}

// Before the map starts, a command is remembered once and true tells the caller to stop; clicking
// Filter three times runs it only once when the map arrives.
bool TfrmEMap::waitForMap(void (TfrmEMap::*command)())
{
    if (m_mapStarted)
        return false;
    if (!m_waiting.contains(command))
        m_waiting.append(command);
    return true;
}

TfrmEMap::~TfrmEMap()
{
    if (frmEMap == this)
        frmEMap = nullptr;
}

void TfrmEMap::buildLayout()
{
    // Two rows, so that the window still fits its minimum width of 800.
    TopBar = new QWidget;
    auto *top = new QGridLayout(TopBar);
    top->setContentsMargins(4, 4, 4, 2);
    top->setVerticalSpacing(2);
    // The lambda captures row and column by reference, so each call places a label and its box in
    // the next two columns of the current row.
    int row = 0, column = 0;
    auto addLabelled = [&](const char *caption, QWidget *box) {
        auto *label = new QLabel(QString::fromUtf8(caption));
        label->setBuddy(box);
        top->addWidget(label, row, column++);
        top->addWidget(box, row, column++);
    };
    EditGGPCode = new QLineEdit;
    EditGGPCode->setObjectName(QStringLiteral("EditGGPCode"));
    EditGGPCode->setMaxLength(50);
    addLabelled("编码", EditGGPCode);
    cmbAddress = filterCombo("cmbAddress");
    addLabelled("位置", cmbAddress);
    cmbMideaType = filterCombo("cmbMideaType");
    addLabelled("类型", cmbMideaType);
    cmbMideaStyle = filterCombo("cmbMideaStyle");
    addLabelled("样式", cmbMideaStyle);
    cmbSize = filterCombo("cmbSize");
    addLabelled("尺寸", cmbSize);
    row = 1;
    column = 0;
    cmbDPosition = filterCombo("cmbDPosition");
    addLabelled("方位", cmbDPosition);
    cmbDRoute = filterCombo("cmbDRoute");
    addLabelled("线路", cmbDRoute);
    cmbStu = new QComboBox;
    cmbStu->setObjectName(QStringLiteral("cmbStu"));
    cmbStu->addItems({QStringLiteral("全部"), QStringLiteral("空闲"), QStringLiteral("预定"), QStringLiteral("发布中")});
    addLabelled("状态", cmbStu);
    EditSalerName = new QLineEdit;
    EditSalerName->setObjectName(QStringLiteral("EditSalerName"));
    EditSalerName->setMaxLength(50);
    EditSalerName->installEventFilter(this);
    btnSelectSaler = new QToolButton;
    btnSelectSaler->setText(QStringLiteral("…"));
    btnSelectSaler->setToolTip(QStringLiteral("选择业务员"));
    auto *saler = new QWidget;
    auto *salerLayout = new QHBoxLayout(saler);
    salerLayout->setContentsMargins(0, 0, 0, 0);
    salerLayout->setSpacing(1);
    salerLayout->addWidget(EditSalerName, 1);
    salerLayout->addWidget(btnSelectSaler);
    addLabelled("业务员", saler);
    cmdFilter = new QPushButton(QStringLiteral("过滤(&F)"));
    cmdClear = new QPushButton(QStringLiteral("清除条件"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmdFilter);
    buttons->addWidget(cmdClear);
    // Row 1 holds three labelled pairs in columns 0 to 5, so the two buttons take columns 6 and 7.
    top->addLayout(buttons, 1, column, 1, 2);
    // Only the odd columns 1, 3, 5, 7 and 9, where the boxes sit, stretch; the labels keep their
    // width.
    for (int c = 1; c < 10; c += 2)
        top->setColumnStretch(c, 1);

    // The placeholder holds the map's place in the layout until StartMap swaps the view in, and
    // shows the reason when the view cannot be made.
    MapPlaceholder = new QLabel;
    MapPlaceholder->setAlignment(Qt::AlignCenter);
    MapPlaceholder->setAutoFillBackground(true);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(4, 2, 4, 4);
    cmdSetStart = new QPushButton(QStringLiteral("设置当前地图为启动地图"));
    cmdSetStart->setToolTip(QStringLiteral(
        "将地图拖动到您的城市所在地，点本按钮，设置后，下次启动的时候，自动以当前地图为启动地图"));
    cmdRefreshMap = new QPushButton(QStringLiteral("刷新地图"));
    cmdSavePicture = new QPushButton(QStringLiteral("地图保存为图片"));
    cmdPlace = new QPushButton(QStringLiteral("标注广告位"));
    cmdRefreshLabels = new QPushButton(QStringLiteral("刷新地图标注"));
    for (QPushButton *b : {cmdSetStart, cmdRefreshMap, cmdSavePicture, cmdPlace, cmdRefreshLabels}) {
        // Auto-default lets Enter press whichever of these buttons has the focus.
        b->setAutoDefault(true);
        bottom->addWidget(b);
    }
    bottom->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(TopBar);
    layout->addWidget(MapPlaceholder, 1);
    layout->addLayout(bottom);

    PopupMenu1 = new QMenu(this);
    QAction *n1 = PopupMenu1->addAction(QStringLiteral("广告位资料"), this, &TfrmEMap::N1Click);
    QAction *n2 = PopupMenu1->addAction(QStringLiteral("广告位最新合同"), this, &TfrmEMap::N2Click);
    PopupMenu1->addSeparator();
    QAction *n3 = PopupMenu1->addAction(QStringLiteral("广告位发布排期状态"), this, &TfrmEMap::N3Click);
    n1->setObjectName(QStringLiteral("N1"));
    n2->setObjectName(QStringLiteral("N2"));
    n3->setObjectName(QStringLiteral("N3"));
    // The slots are filled by the program; an empty one leaves its item disabled.
    connect(PopupMenu1, &QMenu::aboutToShow, this, [n2, n3] {
        n2->setEnabled(bool(openers::EditContract));
        n3->setEnabled(bool(openers::ShowGGPSchedule));
    });

    connect(cmdFilter, &QPushButton::clicked, this, &TfrmEMap::cmdFilterClick);
    connect(cmdClear, &QPushButton::clicked, this, &TfrmEMap::cmdClearClick);
    connect(cmdSetStart, &QPushButton::clicked, this, &TfrmEMap::cmdSetStartClick);
    connect(cmdRefreshMap, &QPushButton::clicked, this, &TfrmEMap::cmdRefreshMapClick);
    connect(cmdSavePicture, &QPushButton::clicked, this, &TfrmEMap::cmdSavePictureClick);
    connect(cmdPlace, &QPushButton::clicked, this, &TfrmEMap::cmdPlaceClick);
    connect(cmdRefreshLabels, &QPushButton::clicked, this, &TfrmEMap::cmdRefreshLabelsClick);
    connect(btnSelectSaler, &QToolButton::clicked, this, &TfrmEMap::cmdSelectSalerClick);
    connect(EditGGPCode, &QLineEdit::returnPressed, this, &TfrmEMap::cmdFilterClick);
    connect(EditSalerName, &QLineEdit::returnPressed, this, &TfrmEMap::cmdFilterClick);
    for (QComboBox *box : {cmbAddress, cmbMideaType, cmbMideaStyle, cmbSize, cmbDPosition, cmbDRoute}) {
        // activated fires only on the user's choice, so the list filling in fillFilterLists and
        // the clearing in cmdClearClick do not start a filter on their own.
        connect(box, &QComboBox::activated, this, &TfrmEMap::cmdFilterClick);
        connect(box->lineEdit(), &QLineEdit::returnPressed, this, &TfrmEMap::cmdFilterClick);
    }
    connect(cmbStu, &QComboBox::activated, this, &TfrmEMap::cmdFilterClick);
}

void TfrmEMap::fillFilterLists()
{
    const ggpmain::FilterLists lists = ggpmain::ReadFilterLists();
    const auto fill = [](QComboBox *box, const QStringList &items) {
        box->clear();
        box->addItems(items);
        // No item is chosen and the text is empty, so a freshly filled box adds no condition taken
        // from its first entry.
        box->setCurrentIndex(-1);
        box->setEditText(QString());
    };
    fill(cmbAddress, lists.areaClass);
    fill(cmbMideaType, lists.mideaType);
    fill(cmbMideaStyle, lists.mideaStyle);
    fill(cmbSize, lists.size);
    fill(cmbDPosition, lists.dPosition);
    fill(cmbDRoute, lists.dRoute);
}

void TfrmEMap::setMapCommandsEnabled(bool enabled)
{
    cmdSetStart->setEnabled(enabled);
    cmdPlace->setEnabled(enabled);
    cmdRefreshLabels->setEnabled(enabled);
    // Disabling the bar disables every filter box and both filter buttons with it.
    TopBar->setEnabled(enabled);
}

emap::MapFilter TfrmEMap::currentFilter() const
{
    emap::MapFilter f;
    f.ggpCode = EditGGPCode->text();
    f.address = cmbAddress->currentText();
    f.mideaType = cmbMideaType->currentText();
    f.dPosition = cmbDPosition->currentText();
    f.dRoute = cmbDRoute->currentText();
    f.mideaStyle = cmbMideaStyle->currentText();
    f.size = cmbSize->currentText();
    f.salerName = EditSalerName->text();
    // An index of -1 (nothing chosen) counts as the first status, 0.
    f.status = std::max(cmbStu->currentIndex(), 0);
    return f;
}

// ---------------------------------------------------------------- settings

QWidget *TfrmEMap::frame() const
{
    // Inside an MDI area the sub-window carries the window's size and state, so sizes are read and
    // applied there.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        return sub;
    return const_cast<TfrmEMap *>(this);
}

QSize TfrmEMap::workArea() const
{
    // A child window fits the main window's work area, so that its bottom buttons show.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        // Only a visible MDI area counts; otherwise the screen's available area is used, and an
        // empty size when there is no screen at all.
        if (QMdiArea *area = sub->mdiArea(); area && area->isVisible())
            return area->viewport()->size();
    }
    const QScreen *s = frame()->screen();
    if (!s)
        s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry().size() : QSize();
}

void TfrmEMap::applyWindowSize()
{
    QWidget *f = frame();
    const QSize stored(m_settings.FormWidth, m_settings.FormHeight);
    // A minimized or maximized frame keeps its geometry; a size already applied once is not
    // applied again.
    if (stored == m_appliedSize || (f->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        return;
    m_appliedSize = stored;
    if (f->size() != stored)
        f->resize(stored);
}

void TfrmEMap::readSettings()
{
    m_settings = emap::ReadMapSettings(m_iniName);
    emap::BoundToScreen(m_settings, workArea());
    // m_written mirrors what the file holds, so saveSettings writes only when something has
    // changed.
    m_written = m_settings;
    // The constructor has already set m_loading, so the old value is restored instead of being
    // cleared.
    const bool wasLoading = m_loading;
    m_loading = true;
    applyWindowSize();
    m_loading = wasLoading;
}

bool TfrmEMap::saveSettings()
{
    if (m_settings == m_written)
        return true;
    // On a failed write m_written stays as it was, so the next call tries again.
    if (!emap::WriteMapSettings(m_iniName, m_settings))
        return false;
    m_written = m_settings;
    return true;
}

void TfrmEMap::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Sizes given before the first showing are the frame's, not the user's; a
    // minimized window's is nobody's.
    if (m_loading || !m_shownOnce || (frame()->windowState() & Qt::WindowMinimized))
        return;
    const QSize screen = workArea();
    // A 1300 by 900 frame in a 1280 by 800 work area is shrunk to 1280 by 800; that resize comes
    // back through this handler and is recorded then.
    if (!screen.isEmpty() && (frame()->width() > screen.width() || frame()->height() > screen.height())) {
        // A web view beyond the screen can bring the web engine down; beyond the work
        // area it hides the bottom buttons.
        frame()->resize(frame()->size().boundedTo(screen));
        return;
    }
    // Recording the size the user chose keeps applyWindowSize from resizing the frame back to an
    // older stored size.
    m_appliedSize = frame()->size();
    emap::MapSettings next = m_settings;
    next.FormWidth = frame()->width();
    next.FormHeight = frame()->height();
    emap::ApplyMinimumSize(next);
    emap::BoundToScreen(next, screen);
    // When the minimum and the screen bounds give back the stored size, nothing is saved and the
    // page is not rebuilt.
    if (next.FormWidth == m_settings.FormWidth && next.FormHeight == m_settings.FormHeight)
        return;
    m_settings = next;
    saveSettings();
    // The page is rebuilt for the new size and then reloaded through the refresh command.
    InitMapHtml();
    if (m_shownOnce)
        cmdRefreshMapClick();
}

void TfrmEMap::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shownOnce) {
        // The frame takes the size of the settings file, without the resize handling,
        // within the room it has where it is shown.
        emap::BoundToScreen(m_settings, workArea());
        m_loading = true;
        // Clearing the applied size makes applyWindowSize resize even when the stored size was
        // applied once before showing.
        m_appliedSize = QSize();
        applyWindowSize();
        m_loading = false;
        m_shownOnce = true;
        LoadHtmlToWebBrowser();   // once the map has started, when it has not yet
    }
}

void TfrmEMap::closeEvent(QCloseEvent *event)
{
    // The window stays open when closed; the program alone ends it.
    event->ignore();   // the map lives as long as the program
}

bool TfrmEMap::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == EditSalerName && event->type() == QEvent::MouseButtonDblClick) {
        cmdSelectSalerClick();
        // The double click is consumed so the line edit does not also select its word.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- commands

void TfrmEMap::cmdFilterClick()
{
    if (waitForMap(&TfrmEMap::cmdFilterClick))
        return;
    ReadyGGPBZ();
}

void TfrmEMap::cmdClearClick()
{
    if (waitForMap(&TfrmEMap::cmdClearClick))
        return;
    EditGGPCode->clear();
    // Code, address, type, style and size are cleared and status goes back to its first item;
    // route, position and salesperson keep their values.
    for (QComboBox *box : {cmbAddress, cmbMideaType, cmbMideaStyle, cmbSize}) {
        box->setCurrentIndex(-1);
        box->setEditText(QString());
    }
    cmbStu->setCurrentIndex(0);
    ReadyGGPBZ();
}

void TfrmEMap::cmdSetStartClick()
{
    if (waitForMap(&TfrmEMap::cmdSetStartClick))
        return;
    m_mapMode = Waiting;
    // The zoom poll stops while the mode is Waiting and the map's centre is asked for.
    TimerGetZoom.stop();
    GetMapCenter();
}

void TfrmEMap::cmdRefreshMapClick()
{
    if (waitForMap(&TfrmEMap::cmdRefreshMapClick))
        return;
    // The map commands are disabled while the page loads again, as setMapCommandsEnabled(false)
    // does.
    cmdSetStart->setEnabled(false);
    cmdPlace->setEnabled(false);
    cmdRefreshLabels->setEnabled(false);
    TopBar->setEnabled(false);
    m_rendererRestarting = false;
    LoadHtmlToWebBrowser();
}

void TfrmEMap::cmdSavePictureClick()
{
    if (waitForMap(&TfrmEMap::cmdSavePictureClick))
        return;
    QString fileName = dlg::saveFile(QStringLiteral("选择地图存储位置"), QString(),
                                     QStringLiteral("JPEG 图片文件 (*.jpg);;JPEG 图片文件 (*.jpeg)"), this);
    if (fileName.isEmpty())
        return;
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".JPG");
    DelayTicks(200);   // the dialog's trace leaves the screen first
    // After a failed StartMap the map counts as started but has no view, so waitForMap lets the
    // command through and this check stops it.
    if (!WebBrowser1)
        return;
    // The picture is the view as it is drawn on screen, saved as JPEG at quality 80.
    const QImage picture = WebBrowser1->widget()->grab().toImage();
    QString reason;
    if (!jpeg::saveJpeg(picture, fileName, 80, &reason))
        dlg::error(QStringLiteral("地图图片保存失败！\n%1").arg(reason), this);
}

void TfrmEMap::cmdPlaceClick()
{
    if (waitForMap(&TfrmEMap::cmdPlaceClick))
        return;
    int id = -1;
    QString code, address;
    // The id starts at -1, so placing begins only when a space with an identity of zero or more
    // was chosen.
    if (SelectOneGGP(id, code, address) && id >= 0)
        StartPlacing(id, code, address);
}

void TfrmEMap::StartPlacing(int id, const QString &code, const QString &address)
{
    m_placingId = id;
    m_placingCode = code;
    m_placingAddress = address;
    m_mapMode = Placing;
    // While placing, the timed label refresh and the zoom poll are both stopped.
    TimerRefBZ.stop();
    TimerGetZoom.stop();
}

void TfrmEMap::cmdRefreshLabelsClick()
{
    if (waitForMap(&TfrmEMap::cmdRefreshLabelsClick))
        return;
    ReadyGGPBZ();
}

void TfrmEMap::cmdSelectSalerClick()
{
    if (waitForMap(&TfrmEMap::cmdSelectSalerClick))
        return;
    int id = -1;
    QString name;
    if (SelectOperator(id, name)) {
        EditSalerName->setText(name);
        ReadyGGPBZ();
    }
}

void TfrmEMap::N1Click()
{
    bool ok = false;
    // m_labelId holds text; a label whose identity is not a number opens nothing.
    const int id = m_labelId.toInt(&ok);
    if (ok)
        EditGGP(QString(), id, 0);
}

void TfrmEMap::N2Click()
{
    bool ok = false;
    const qint64 id = m_labelId.toLongLong(&ok);
    if (!ok || !openers::EditContract)
        return;
    qint64 contractId = 0;
    try {
        contractId = ggpstatus::LatestContractID(DM->ADOLocal(), id);
    } catch (const db::DbError &e) {
        dlg::error(QStringLiteral("读取合同信息失败！\n%1").arg(e.message()), this);
        return;
    }
    // An identity of zero or below means the space has no contract yet, which is told to the user.
    if (contractId <= 0) {
        dlg::information(QStringLiteral("该广告牌还没有合同信息！"), this);
        return;
    }
    openers::EditContract(int(contractId));
}

void TfrmEMap::N3Click()
{
    bool ok = false;
    const int id = m_labelId.toInt(&ok);
    if (ok && openers::ShowGGPSchedule)
        openers::ShowGGPSchedule(id);
}
