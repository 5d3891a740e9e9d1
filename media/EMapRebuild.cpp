// The map window's label rebuild: the rows of the filters read (another program's
// commits on the row reader's thread), their labels, and the change set the page
// receives.
#include "uEMap.h"

#include "DateTime.h"
#include "uDM.h"
#include "uPub.h"

namespace {

constexpr int kRefreshMs = 3000;

}  // namespace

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

void TfrmEMap::TimerRefBZTimer()
{
    TimerRefBZ.setInterval(kRefreshMs);
    ReadyGGPBZ();
    TimerGetZoom.start();
}
