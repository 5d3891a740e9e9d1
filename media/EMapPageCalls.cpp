// The map window's calls to its page and what the page sends back: loading the page,
// its labels and the check of what it holds, the level and centre, the renderer's end,
// the events by map mode, placing a space and locating one.
#include "uEMap.h"

#include "Dialogs.h"
#include "uDM.h"
#include "uMain.h"
#include "uPub.h"

#include <QCursor>
#include <QMenu>
#include <sqlcipher/sqlite3.h>

namespace {

// A placement waits this long at most for another program's lock.
constexpr int kPlaceLockWaitMs = 1000;

}  // namespace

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
            askLabels(false);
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

void TfrmEMap::WebBrowser1DocumentComplete(bool)
{
    m_pageReady = true;
    m_rendererRestarting = false;
    setMapCommandsEnabled(true);
    TimerRefBZ.start();
    // A page that has come up holds nothing, whatever the page before it held: it gets
    // the labels of the last rebuild at once.
    m_pageLabels.clear();
    askLabels(false);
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
