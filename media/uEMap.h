// The e-map window: the enabled spaces placed on the map as labels with a marker for
// their status, the spaces bound to a position stacked beneath it; placing a space by
// a click on the map; centring on a space that another window asks for; the start
// position, level and window size kept in MapPara.Ini; a picture of the map saved as
// JPEG. Created once at start as the first child window; it cannot be closed. The web
// view and the filter lists are made by StartMap: at once for a window made on its own,
// and for the program's map once the main window has started (the web engine is slow
// to load), with the map's commands waiting until then.
#pragma once

#include "EMapData.h"
#include "EMapLabelWorker.h"
#include "EMapPage.h"
#include "MapView.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>

class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QLabel;
class QToolButton;

class TfrmEMap : public QWidget {
    Q_OBJECT
public:
    // The map modes.
    enum MapMode { Normal = 0, Waiting = 1, Placing = 2 };

    // startMap false: the view and the filter lists wait for StartMap.
    explicit TfrmEMap(QWidget *parent = nullptr, bool startMap = true);
    ~TfrmEMap() override;

    // Makes the web view from the map library and fills the filter lists, then runs the
    // commands that waited for them; once. When the library cannot be loaded it says so
    // and the map stays empty, its commands disabled.
    void StartMap();
    bool mapStarted() const { return m_mapStarted; }
    // The view's widget; null until the map has started, or when it could not.
    QWidget *mapWidget() const { return WebBrowser1 ? WebBrowser1->widget() : nullptr; }

    // ---- operations on the page
    void InitMapHtml();               // the page text from the current settings
    void LoadHtmlToWebBrowser();      // loads it: a new page, no labels
    void AddALabel(const QString &caption, qint64 id, double wd, double jd, emap::LabelStyle style);
    void ClearAll();
    void GetMapCenter();
    bool GetZoom();                   // true when the page was asked (the mode is then Waiting)

    // The label rebuild: asks the label worker for the labels of the filters, of which
    // the page receives only what changed, in one call, when they come. When the
    // database cannot be read (locked by another program, a query failed) the labels
    // stay as they are until the next rebuild.
    void ReadyGGPBZ();
    // The labels of the last rebuild that could read; whether one is still to come.
    const QVector<emap::MapLabel> &labels() const { return m_labels; }
    bool labelsPending() const { return m_labelsAsked || m_readAgain || m_resendAgain; }

    // ---- commands
    void cmdFilterClick();            // 过滤(&F)
    void cmdClearClick();             // 清除条件
    void cmdSetStartClick();          // 设置当前地图为启动地图
    void cmdRefreshMapClick();        // 刷新地图
    void cmdSavePictureClick();       // 地图保存为图片
    void cmdPlaceClick();             // 标注广告位
    void cmdRefreshLabelsClick();     // 刷新地图标注
    // Placing mode for the space chosen by 标注广告位: the next map click places it.
    void StartPlacing(int id, const QString &code, const QString &address);
    void cmdSelectSalerClick();       // 业务员 picker
    void N1Click();                   // 广告位资料
    void N2Click();                   // 广告位最新合同
    void N3Click();                   // 广告位发布排期状态

    // ---- timers and page notifications
    void TimerMsgDealTimer();         // one queued event
    void TimerLocateTimer();          // one space of MapGGPQueue
    void TimerGetZoomTimer();
    void TimerRefBZTimer();
    void WebBrowser1DocumentComplete(bool ok);
    // The renderer behind the page ended: says so and loads the page again (its labels
    // follow once it is ready); when it ends again before that, says so and waits for
    // 刷新地图.
    void WebBrowser1RendererGone();
    void queueAddress(const QString &address);   // what the browser announces

    // ---- state, for the program and its tests
    int mapMode() const { return m_mapMode; }
    const QStringList &ListMsg() const { return m_listMsg; }
    const emap::MapSettings &settings() const { return m_settings; }
    QString settingsFileName() const { return m_iniName; }
    const QString &pageText() const { return m_pageText; }
    QString labelId() const { return m_labelId; }
    int zoomLevel() const { return m_settings.StartZoom; }
    double currentSpan() const { return emap::ZoomSpan(m_settings.StartZoom); }
    bool pageReady() const { return m_pageReady; }

    emap::MapView *WebBrowser1 = nullptr;   // null until the map has started
    QLabel *MapPlaceholder = nullptr;       // in the view's place until then
    QLineEdit *EditGGPCode = nullptr;
    QComboBox *cmbAddress = nullptr;
    QComboBox *cmbMideaType = nullptr;
    QComboBox *cmbMideaStyle = nullptr;
    QComboBox *cmbSize = nullptr;
    QComboBox *cmbDPosition = nullptr;
    QComboBox *cmbDRoute = nullptr;
    QComboBox *cmbStu = nullptr;
    QLineEdit *EditSalerName = nullptr;
    QToolButton *btnSelectSaler = nullptr;
    QPushButton *cmdFilter = nullptr;
    QPushButton *cmdClear = nullptr;
    QPushButton *cmdSetStart = nullptr;
    QPushButton *cmdRefreshMap = nullptr;
    QPushButton *cmdSavePicture = nullptr;
    QPushButton *cmdPlace = nullptr;
    QPushButton *cmdRefreshLabels = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QWidget *TopBar = nullptr;

    QTimer TimerMsgDeal;
    QTimer TimerLocate;
    QTimer TimerGetZoom;
    QTimer TimerRefBZ;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildLayout();
    void fillFilterLists();
    void setMapCommandsEnabled(bool enabled);
    emap::MapFilter currentFilter() const;
    // Reads MapPara.Ini and applies the window size.
    void readSettings();
    bool saveSettings();              // writes when a value changed; false on a failed write
    QWidget *frame() const;           // the child-window frame, or the form itself
    // The room the window has: the main window's work area for a child window there,
    // else the available area of its screen.
    QSize workArea() const;
    // The stored size, when it is not the size last applied or taken from the window,
    // and the window is neither minimized nor maximized.
    void applyWindowSize();
    emap::LabelOptions labelOptions() const;
    emap::LabelRequest labelRequest(bool read) const;
    // Asks for the labels: read again (a rebuild), or those held sent again (a new page,
    // one that does not hold what it was sent). One request at a time: what is asked
    // meanwhile follows it.
    void askLabels(bool read);
    void labelsBuilt(bool connected, const emap::LabelAnswer &answer);
    // The labels and the change set of an answer; the page runs it while it still holds
    // what the change set starts from.
    void takeLabels(const emap::LabelAnswer &answer);
    // Runs a label change on the page and checks the count of labels it answers with:
    // a page that does not hold what it was sent gets the whole set again.
    void runLabelScript(const QString &script);
    void handleEvent(const emap::MapEvent &event);
    void placeSpace(double wd, double jd);
    // True when the map has not started yet: the command is kept (once) and runs when it
    // has.
    bool waitForMap(void (TfrmEMap::*command)());

    emap::MapSettings m_settings;
    emap::MapSettings m_written;      // what the file holds
    QSize m_appliedSize;              // the window's size as last applied or stored
    emap::LabelWorker *m_labelWorker = nullptr;   // made at the first request
    bool m_labelWorkerFailed = false;             // no connection of its own: the work is done here
    emap::LabelReader m_labelReader;              // the rows, when read here
    bool m_labelsAsked = false;                   // a request under way
    bool m_readAgain = false;                     // asked for meanwhile
    bool m_resendAgain = false;
    emap::PageLabels m_pageLabels;    // what the page of the current load holds
    QVector<emap::MapLabel> m_labels; // the labels of the last rebuild, for every new page
    int m_pageLoad = 0;               // counts the page's loads
    int m_resentOnLoad = -1;          // the load whose labels were sent again after a check
    bool m_rendererRestarting = false; // reloaded after its renderer ended, not ready yet
    // Ends with the window, before its view: answers of the page that arrive later are
    // dropped.
    std::shared_ptr<bool> m_life = std::make_shared<bool>(true);
    QString m_iniName;
    QString m_pageText;
    int m_mapMode = Normal;
    bool m_loading = false;
    bool m_pageReady = false;
    bool m_shownOnce = false;
    bool m_mapStarted = false;
    QList<void (TfrmEMap::*)()> m_waiting;
    QStringList m_listMsg;
    QString m_labelId;
    int m_placingId = 0;
    QString m_placingCode;
    QString m_placingAddress;
};

// The program's e-map window, made once at start without its view; the main window
// shows it as its first child and starts it once the program has started.
TfrmEMap *CreateEMap();
extern TfrmEMap *frmEMap;
