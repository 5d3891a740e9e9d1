#include "MapBrowser.h"

#include "EMapPage.h"

#include <QCoreApplication>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

void TMapHost::post(const QString &address)
{
    emit posted(address);
}

void TMapHost::ready(int load)
{
    emit pageReady(load);
}

TMapPage::TMapPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent) {}

bool TMapPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    const QString address = url.toString();
    emit navigationAnnounced(address);
    if (address.contains(QLatin1String(emap::kEventMarker), Qt::CaseInsensitive))
        return false;
    if (!isMainFrame)
        return true;
    // The map page never leaves itself: history (the mouse's back button), reloads and
    // links would bring up a page the window knows nothing of. Only the window's own
    // loads pass.
    if (!m_loadExpected || type == NavigationTypeBackForward || type == NavigationTypeReload)
        return false;
    m_loadExpected = false;
    return true;
}

QWebEnginePage *TMapPage::createWindow(WebWindowType)
{
    return nullptr;   // the page opens no windows
}

void TMapPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &)
{
    // Silent: a script error of the page is nobody's business but the page's.
}

namespace {

// One profile for every map page, off the record (the map writes nothing to disk). It
// belongs to the application, so that it outlives the pages.
QWebEngineProfile *mapProfile()
{
    static QWebEngineProfile *profile = new QWebEngineProfile(QCoreApplication::instance());
    return profile;
}

}  // namespace

TMapBrowser::TMapBrowser(QWidget *parent)
    : QWebEngineView(parent),
      m_page(new TMapPage(mapProfile(), this)),
      m_channel(new QWebChannel(this)),
      m_host(new TMapHost(this))
{
    // The page comes from the program's resources and draws tiles from the server of
    // the settings file.
    m_page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    m_page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    // Loading the map must not pull the keyboard focus (and the active child window) to it.
    m_page->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    setFocusPolicy(Qt::ClickFocus);
    m_channel->registerObject(QStringLiteral("emapHost"), m_host);
    m_page->setWebChannel(m_channel);
    setPage(m_page);
    setContextMenuPolicy(Qt::NoContextMenu);
    connect(m_host, &TMapHost::posted, this, &TMapBrowser::addressQueued);
    connect(m_page, &TMapPage::navigationAnnounced, this, &TMapBrowser::addressQueued);
    // Not the page's load: that waits for every tile, and a tile server may never answer.
    // A page being replaced may still report; only the last load counts.
    connect(m_host, &TMapHost::pageReady, this, [this](int load) {
        if (load == m_load)
            emit documentComplete(true);
    });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                if (status != QWebEnginePage::NormalTerminationStatus)
                    emit rendererGone();
            });
}

TMapBrowser::~TMapBrowser() = default;

void TMapBrowser::loadPage(const QString &html)
{
    // The page reads its load's tag from its address and hands it back when ready.
    QUrl base(QString::fromLatin1(emap::kPageBase));
    base.setFragment(QStringLiteral("load=%1").arg(++m_load));
    m_page->expectLoad();
    m_page->setHtml(html, base);
}

void TMapBrowser::runScript(const QString &script, const std::function<void(const QVariant &)> &done)
{
    if (done)
        m_page->runJavaScript(script, done);
    else
        m_page->runJavaScript(script);
}

void TMapBrowser::setHandlers(std::function<void(const QString &)> address, std::function<void(bool)> loaded)
{
    disconnect(this, &TMapBrowser::addressQueued, nullptr, nullptr);
    disconnect(this, &TMapBrowser::documentComplete, nullptr, nullptr);
    if (address)
        connect(this, &TMapBrowser::addressQueued, this, std::move(address));
    if (loaded)
        connect(this, &TMapBrowser::documentComplete, this, std::move(loaded));
}

void TMapBrowser::setRendererGoneHandler(std::function<void()> gone)
{
    disconnect(this, &TMapBrowser::rendererGone, nullptr, nullptr);
    if (gone)
        connect(this, &TMapBrowser::rendererGone, this, std::move(gone));
}

qint64 TMapBrowser::rendererProcessId() const
{
    return m_page->renderProcessPid();
}

// The library's entry point (emap::kCreateMapViewSymbol).
extern "C" Q_DECL_EXPORT emap::MapView *qvCreateMapView(QWidget *parent)
{
    return new TMapBrowser(parent);
}
