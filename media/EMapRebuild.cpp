// The map window's label rebuild: the rows of the filters, their labels and the change
// set that the page receives, all made by the label worker off the window's thread;
// the window takes only the change set.
#include "uEMap.h"

#include "DateTime.h"
#include "EMapLabelWorker.h"
#include "uDM.h"
#include "uPub.h"

#include <utility>

namespace {

constexpr int kRefreshMs = 3000;

}  // namespace

emap::LabelOptions TfrmEMap::labelOptions() const
{
    emap::LabelOptions options;
    options.showMapType = GGPShowMapType;
    options.demoOnly = GGPGL == 1;
    options.span = currentSpan();
    options.now = Clock::now();
    return options;
}

void TfrmEMap::ReadyGGPBZ()
{
    // The settings first: the stacking step follows the level they hold.
    readSettings();
    askLabels(true);
}

emap::LabelRequest TfrmEMap::labelRequest(bool read) const
{
    emap::LabelRequest request;
    request.read = read;
    request.filter = currentFilter();
    request.options = labelOptions();
    request.demoClientId = TargetClientID;
    request.labels = m_labels;
    request.toPage = WebBrowser1 && m_pageReady;
    if (request.toPage)
        request.page = m_pageLabels;   // shared, not copied, until one side changes
    return request;
}

void TfrmEMap::askLabels(bool read)
{
    if (m_labelsAsked) {
        (read ? m_readAgain : m_resendAgain) = true;
        return;
    }
    db::Database *d = nullptr;
    try {
        d = DM ? &DM->ADOLocal() : nullptr;
    } catch (const db::DbError &) {
    }
    if (!d && read)
        return;   // nothing to read from: the labels stay as they are
    if (d && !m_labelWorker && !m_labelWorkerFailed) {
        m_labelWorker = new emap::LabelWorker(d->path(), db::Database::configuredKey(), this);
        connect(m_labelWorker, &emap::LabelWorker::labelsBuilt, this, &TfrmEMap::labelsBuilt);
    }
    if (m_labelWorker && !m_labelWorkerFailed) {
        m_labelsAsked = m_labelWorker->build(labelRequest(read));
        return;
    }
    // Without a connection of its own the worker cannot help: the work is done here,
    // never waiting for another program's lock (the labels then stay as they are until
    // the next tick).
    std::optional<db::LockWait> noWait;
    if (d)
        noWait.emplace(*d, 0);
    takeLabels(emap::BuildLabels(d, m_labelReader, labelRequest(read)));
}

void TfrmEMap::labelsBuilt(bool connected, const emap::LabelAnswer &answer)
{
    m_labelsAsked = false;
    if (connected) {
        takeLabels(answer);
    } else {
        m_labelWorkerFailed = true;
        m_readAgain = true;
    }
    // What was asked meanwhile: a read sends its change set too.
    if (std::exchange(m_readAgain, false)) {
        m_resendAgain = false;
        askLabels(true);
    } else if (std::exchange(m_resendAgain, false)) {
        askLabels(false);
    }
}

void TfrmEMap::takeLabels(const emap::LabelAnswer &answer)
{
    QVector<emap::MapLabel> oldLabels;
    emap::PageLabels oldPage;
    if (answer.read)
        oldLabels = std::exchange(m_labels, answer.labels);
    // Until the page is up its labels would be lost; it gets them all when it is.
    if (WebBrowser1 && m_pageReady) {
        if (answer.toPage && answer.pageRevision == m_pageLabels.revision()) {
            oldPage = std::exchange(m_pageLabels, answer.page);
            if (!answer.script.isEmpty())
                runLabelScript(answer.script);
        } else {
            // The page changed meanwhile (a new page, a label placed, a failed check):
            // the change set is made again from what it holds now.
            m_resendAgain = true;
        }
    }
    // What the window lets go of is freed off its thread.
    if (m_labelWorker && !m_labelWorkerFailed)
        m_labelWorker->discard(std::move(oldLabels), std::move(oldPage));
}

void TfrmEMap::TimerRefBZTimer()
{
    TimerRefBZ.setInterval(kRefreshMs);
    ReadyGGPBZ();
    TimerGetZoom.start();
}
