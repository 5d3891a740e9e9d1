#include "uEMap.h"

#include "DateTime.h"
#include "Dialogs.h"
#include "JpegImage.h"
#include "uDM.h"
#include "uGGPEdit.h"
#include "uGGPMain.h"
#include "uGGPMainData.h"
#include "uGGPStatus.h"
#include "uMain.h"
#include "uOpeners.h"
#include "uOperator.h"
#include "uPub.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <sqlcipher/sqlite3.h>
#include <utility>

TfrmEMap *frmEMap = nullptr;

namespace {

const char kCaption[] = "广告位信息在地图上地标注";
constexpr int kMsgDealMs = 50;
constexpr int kLocateMs = 100;
constexpr int kZoomPollMs = 3000;
constexpr int kFirstRefreshMs = 15000;
constexpr int kRefreshMs = 3000;
// A placement waits this long at most for another program's lock; a rebuild not at all.
constexpr int kPlaceLockWaitMs = 1000;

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
    m_loading = true;
    readSettings();
    m_loading = false;
    InitMapHtml();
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
    m_mapStarted = true;
    QString reason;
    WebBrowser1 = emap::CreateMapView(this, &reason);
    if (!WebBrowser1) {
        const QString message = QStringLiteral("电子地图组件无法加载，地图不可用。");
        MapPlaceholder->setText(message);
        dlg::error(message + QLatin1Char('\n') + reason, this);
        m_waiting.clear();
        return;
    }
    QWidget *view = WebBrowser1->widget();
    view->setObjectName(QStringLiteral("WebBrowser1"));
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
    const QList<void (TfrmEMap::*)()> waiting = std::exchange(m_waiting, {});
    for (const auto command : waiting)
        (this->*command)();
}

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
    top->addLayout(buttons, 1, column, 1, 2);
    for (int c = 1; c < 10; c += 2)
        top->setColumnStretch(c, 1);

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
    f.status = std::max(cmbStu->currentIndex(), 0);
    return f;
}

// ---------------------------------------------------------------- settings

QWidget *TfrmEMap::frame() const
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        return sub;
    return const_cast<TfrmEMap *>(this);
}

QSize TfrmEMap::workArea() const
{
    // A child window fits the main window's work area, so that its bottom buttons show.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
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
    m_written = m_settings;
    const bool wasLoading = m_loading;
    m_loading = true;
    applyWindowSize();
    m_loading = wasLoading;
    if (GGPGL == 1 && DM && DM->connected())
        m_demoIds = emap::ReadDemoGGPIDs(DM->ADOLocal(), TargetClientID);
}

bool TfrmEMap::saveSettings()
{
    if (m_settings == m_written)
        return true;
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
    if (!screen.isEmpty() && (frame()->width() > screen.width() || frame()->height() > screen.height())) {
        // A web view beyond the screen can bring the web engine down; beyond the work
        // area it hides the bottom buttons.
        frame()->resize(frame()->size().boundedTo(screen));
        return;
    }
    m_appliedSize = frame()->size();
    emap::MapSettings next = m_settings;
    next.FormWidth = frame()->width();
    next.FormHeight = frame()->height();
    emap::ApplyMinimumSize(next);
    emap::BoundToScreen(next, screen);
    if (next.FormWidth == m_settings.FormWidth && next.FormHeight == m_settings.FormHeight)
        return;
    m_settings = next;
    saveSettings();
    InitMapHtml();
    if (m_shownOnce)
        cmdRefreshMapClick();
}

// ---------------------------------------------------------------- the page

void TfrmEMap::InitMapHtml()
{
    m_pageText = emap::InitMapHtml(m_settings);
}

void TfrmEMap::LoadHtmlToWebBrowser()
{
    ++m_pageLoad;
    m_pageReady = false;
    m_pageLabels.clear();   // a new page has none
    if (WebBrowser1)
        WebBrowser1->loadPage(m_pageText);
}

void TfrmEMap::AddALabel(const QString &caption, qint64 id, double wd, double jd, emap::LabelStyle style)
{
    if (WebBrowser1 && m_pageReady)
        runLabelScript(m_pageLabels.add({caption, id, wd, jd, style}));
}

void TfrmEMap::ClearAll()
{
    if (WebBrowser1 && m_pageReady) {
        WebBrowser1->runScript(emap::ClearAllScript());
        m_pageLabels.clear();
    }
}

void TfrmEMap::sendLabels(const QVector<emap::MapLabel> &labels)
{
    // Until the page is ready its labels would be lost; the first rebuild after sends all.
    if (!WebBrowser1 || !m_pageReady)
        return;
    const QString script = m_pageLabels.update(labels);
    if (!script.isEmpty())
        runLabelScript(script);
}

void TfrmEMap::runLabelScript(const QString &script)
{
    const int load = m_pageLoad;
    const qsizetype expected = m_pageLabels.count();
    const std::weak_ptr<bool> life = m_life;
    WebBrowser1->runScript(script, [this, life, load, expected](const QVariant &held) {
        // An answer of a page replaced since, or of a window that is gone, tells nothing.
        if (life.expired() || load != m_pageLoad || !m_pageReady)
            return;
        bool ok = false;
        if (held.toLongLong(&ok) == expected && ok)
            return;
        // The call failed or the page holds something else: what it holds is unknown.
        // It gets the whole set again, once per page; after that the next rebuild does.
        m_pageLabels.clear();
        if (m_resentOnLoad != load) {
            m_resentOnLoad = load;
            sendLabels(m_labels);
        }
    });
}

void TfrmEMap::GetMapCenter()
{
    if (m_pageReady)
        WebBrowser1->runScript(emap::GetCenterScript());
}

bool TfrmEMap::GetZoom()
{
    if (!m_pageReady)
        return false;
    WebBrowser1->runScript(emap::GetZoomScript());
    m_mapMode = Waiting;
    return true;
}

void TfrmEMap::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shownOnce) {
        // The frame takes the size of the settings file, without the resize handling,
        // within the room it has where it is shown.
        emap::BoundToScreen(m_settings, workArea());
        m_loading = true;
        m_appliedSize = QSize();
        applyWindowSize();
        m_loading = false;
        m_shownOnce = true;
        LoadHtmlToWebBrowser();   // once the map has started, when it has not yet
    }
}

void TfrmEMap::WebBrowser1DocumentComplete(bool)
{
    m_pageReady = true;
    m_rendererRestarting = false;
    setMapCommandsEnabled(true);
    TimerRefBZ.start();
    // A page that has come up holds nothing, whatever the page before it held: it gets
    // the labels of the last rebuild at once.
    m_pageLabels.clear();
    sendLabels(m_labels);
}

void TfrmEMap::WebBrowser1RendererGone()
{
    const bool again = m_rendererRestarting;
    m_pageReady = false;
    m_pageLabels.clear();
    setMapCommandsEnabled(false);
    if (again) {
        // It ended again before its new page came up: no reload in a loop.
        m_rendererRestarting = false;
        dlg::error(QStringLiteral("地图页面再次意外停止工作，地图暂不可用。\n请稍后点击“刷新地图”重试。"), this);
        return;
    }
    m_rendererRestarting = true;
    LoadHtmlToWebBrowser();
    dlg::warning(QStringLiteral("地图页面意外停止工作，已重新载入地图。"), this);
}

void TfrmEMap::closeEvent(QCloseEvent *event)
{
    event->ignore();   // the map lives as long as the program
}

bool TfrmEMap::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == EditSalerName && event->type() == QEvent::MouseButtonDblClick) {
        cmdSelectSalerClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- label rebuild

emap::LabelOptions TfrmEMap::labelOptions() const
{
    emap::LabelOptions options;
    options.showMapType = GGPShowMapType;
    options.demoOnly = GGPGL == 1;
    options.demoIds = m_demoIds;
    options.span = currentSpan();
    options.now = Clock::now();
    return options;
}

QVector<emap::MapLabel> TfrmEMap::ReadyGGPBZ()
{
    QVector<emap::MapLabel> labels;
    try {
        db::Database &d = DM ? DM->ADOLocal() : throw db::DbError(QStringLiteral("数据库未打开"), 0);
        // Never a wait for another program's lock on the UI thread: a rebuild that
        // cannot read at once is left to the next tick. The data's stamp is read first,
        // so that a lock is met before anything forgiving reads an empty answer.
        db::LockWait noWait(d, 0);
        const emap::DataStamp stamp = emap::ReadDataStamp(d);
        // The settings first: the stacking step follows the level they hold.
        readSettings();
        const emap::MapFilter filter = currentFilter();
        if (!m_rowReader && !m_rowReaderFailed) {
            m_rowReader = new emap::BackgroundRowReader(d.path(), db::Database::configuredKey(), this);
            connect(m_rowReader, &emap::BackgroundRowReader::rowsRead, this, &TfrmEMap::rowsRead);
        }
        if (m_rowReader && !m_rowReaderFailed && m_labelReader.changedElsewhere(stamp, filter)) {
            // Another program's commit: its rows are read off this thread (a large
            // database takes a second), and the labels stay as they are until they come.
            if (m_rowReader->read(filter)) {
                m_rowsBase = m_labelReader.stamp();
                m_rowsStamp = stamp;
            }
            return m_labels;
        }
        labels = m_labelReader.read(d, filter, labelOptions());
    } catch (const db::DbError &) {
        // A rebuild that cannot read leaves the labels as they are.
        return {};
    }
    m_labels = labels;
    sendLabels(labels);
    return labels;
}

void TfrmEMap::rowsRead(bool ok, const emap::MapFilter &filter, const emap::MapRows &rows)
{
    if (!ok) {
        // Without its own connection the reader cannot help: the rows are read here.
        m_rowReaderFailed = true;
        return;
    }
    // Rows read here since, or other filters chosen meanwhile, make these worthless.
    const emap::MapFilter now = currentFilter();
    if (m_labelReader.stamp() != m_rowsBase || !m_labelReader.changedElsewhere(m_rowsStamp, now))
        return;
    m_labelReader.adopt(rows, m_rowsStamp, filter);
    m_labels = m_labelReader.labels(now, labelOptions());
    sendLabels(m_labels);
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
    TimerGetZoom.stop();
    GetMapCenter();
}

void TfrmEMap::cmdRefreshMapClick()
{
    if (waitForMap(&TfrmEMap::cmdRefreshMapClick))
        return;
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
    if (!WebBrowser1)
        return;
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
    if (SelectOneGGP(id, code, address) && id >= 0)
        StartPlacing(id, code, address);
}

void TfrmEMap::StartPlacing(int id, const QString &code, const QString &address)
{
    m_placingId = id;
    m_placingCode = code;
    m_placingAddress = address;
    m_mapMode = Placing;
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

// ---------------------------------------------------------------- events and timers

void TfrmEMap::queueAddress(const QString &address)
{
    m_listMsg.append(address);
}

void TfrmEMap::TimerMsgDealTimer()
{
    if (m_listMsg.isEmpty())
        return;
    TimerMsgDeal.stop();
    handleEvent(emap::DecodeMapEvent(m_listMsg.takeFirst()));
    TimerMsgDeal.start();
}

void TfrmEMap::handleEvent(const emap::MapEvent &e)
{
    if (!e.valid())
        return;
    const char16_t letter = e.letter.unicode();
    switch (m_mapMode) {
    case Normal:
        if (letter == 'B') {
            m_labelId = e.labelId;
            if (!m_labelId.isEmpty())
                PopupMenu1->popup(QCursor::pos());
        }
        break;
    case Waiting:
        if (letter == 'C') {
            m_settings.StartWD = e.wd;
            m_settings.StartJD = e.jd;
            if (saveSettings())
                dlg::information(QStringLiteral("当前中心位置已经保存：%1,%2")
                                     .arg(QString::number(e.wd, 'f', 5), QString::number(e.jd, 'f', 5)),
                                 this);
            else
                dlg::error(QStringLiteral("无法保存地图设置文件：%1").arg(m_iniName), this);
            GetZoom();
        } else if (letter == 'D') {
            const bool changed = e.level != m_settings.StartZoom;
            m_settings.StartZoom = e.level;
            saveSettings();
            if (changed)
                ReadyGGPBZ();
            m_mapMode = Normal;
        }
        break;
    case Placing:
        if (letter == 'A') {
            placeSpace(e.wd, e.jd);
            m_mapMode = Normal;
        }
        break;
    }
}

void TfrmEMap::placeSpace(double wd, double jd)
{
    bool placed = false;
    QString reason;
    try {
        db::Database &d = DM ? DM->ADOLocal() : throw db::DbError(QStringLiteral("数据库未打开"), 0);
        db::LockWait shortWait(d, kPlaceLockWaitMs);
        placed = emap::PlaceGGP(d, m_placingId, wd, jd);
        if (!placed)
            reason = QStringLiteral("该广告位已不存在。");
    } catch (const db::DbError &e) {
        reason = e.code() == SQLITE_BUSY || e.code() == SQLITE_LOCKED ? QStringLiteral("数据库正被其他程序使用，请稍后再试。")
                                                                      : e.message();
    }
    if (placed) {
        AddALabel(m_placingCode + QLatin1Char('>') + m_placingAddress, m_placingId, wd, jd, emap::LabelStyle::S01);
        dlg::information(QStringLiteral("选定的广告位标注成功！"), this);
    } else {
        dlg::error(QStringLiteral("选定的广告位标注失败！\n%1").arg(reason), this);
    }
    ReadyGGPBZ();
    TimerRefBZ.start();
    m_mapMode = Normal;
}

void TfrmEMap::TimerLocateTimer()
{
    // Spaces queued before the map has its view wait for it.
    if (MapGGPQueue.isEmpty() || !WebBrowser1)
        return;
    TimerLocate.stop();
    bool ok = false;
    const qint64 id = MapGGPQueue.takeFirst().trimmed().toLongLong(&ok);
    double wd = 0, jd = 0;
    if (ok && DM && DM->connected() && emap::ReadGGPPosition(DM->ADOLocal(), id, wd, jd)) {
        WebBrowser1->runScript(emap::GoToPosScript(wd, jd));
        if (!BringChildToFront<TfrmEMap>()) {
            raise();
            activateWindow();
        }
    }
    TimerLocate.start();
}

void TfrmEMap::TimerGetZoomTimer()
{
    GetZoom();
}

void TfrmEMap::TimerRefBZTimer()
{
    TimerRefBZ.setInterval(kRefreshMs);
    ReadyGGPBZ();
    TimerGetZoom.start();
}
