// The browser that hosts the e-map page: a web view whose page reports its events to
// the window as event strings over a web channel, announces every navigation (and
// refuses the event addresses and every new window), and runs the window's script
// calls. Script errors are not shown. Built into the map library (libqv_mapview), the
// only part of the program that links the web engine; the map window reaches it
// through emap::MapView.
#pragma once

#include "MapView.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>

class QWebChannel;
class QWebEngineProfile;

// The window's end of the web channel, known to the page as "emapHost".
class TMapHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void post(const QString &address);
    // The page's script and the channel are up (the tiles may still be loading); load is
    // the tag its address carries, which tells one load of the page from another.
    Q_INVOKABLE void ready(int load);
signals:
    void posted(const QString &address);
    void pageReady(int load);
};

class TMapPage : public QWebEnginePage {
    Q_OBJECT
public:
    TMapPage(QWebEngineProfile *profile, QObject *parent);
    // The next navigation of the main frame is the program's own load of the page.
    void expectLoad() { m_loadExpected = true; }
signals:
    void navigationAnnounced(const QString &address);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &source) override;

private:
    bool m_loadExpected = false;
};

class TMapBrowser : public QWebEngineView, public emap::MapView {
    Q_OBJECT
public:
    explicit TMapBrowser(QWidget *parent = nullptr);
    ~TMapBrowser() override;

    QWidget *widget() override { return this; }
    void loadPage(const QString &html) override;
    void runScript(const QString &script, const std::function<void(const QVariant &)> &done = {}) override;
    void setHandlers(std::function<void(const QString &address)> address, std::function<void(bool ok)> loaded) override;
    void setRendererGoneHandler(std::function<void()> gone) override;
    qint64 rendererProcessId() const override;

signals:
    // An event string from the page, or the address of an announced navigation.
    void addressQueued(const QString &address);
    // The page of the last load has its script and its channel ready, whatever its
    // tiles are doing.
    void documentComplete(bool ok);
    // The renderer process ended abnormally: the page is gone.
    void rendererGone();

private:
    TMapPage *m_page;
    QWebChannel *m_channel;
    TMapHost *m_host;
    int m_load = 0;   // the tag of the last load
};
