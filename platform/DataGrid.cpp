/*
 * A read-only table view over a RecordSet, driven by column descriptions, with multi-row captions,
 * a footer row and number and date display formats. GridModel adapts the record set to Qt's model:
 * it maps each GridColumn to a field index and turns the set's reload, row change, insert and
 * remove signals into model notifications. TDataGrid keeps the view's current row and the set's
 * recNo in step in both directions, guarded by m_syncing, lays out a footer strip below the
 * viewport, and keeps column order in the column list rather than in the header. TGridHeader
 * paints '|'-separated caption pieces as grouped rows together with sort arrows.
 */
#include "DataGrid.h"

#include "DateTime.h"
#include "Dialogs.h"
#include "RecordSet.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <cmath>

// ---------------------------------------------------------------------------
// Display formats

namespace {

// |value| rounded half away from zero to `decimals` places, as digits without a sign:
// {integer part, fraction part}. Rounding works on the value's 15 significant digits,
// so 2.675 becomes 2.68 as a user expects, not 2.67 as its binary form would give.
std::pair<QString, QString> roundedDigits(double value, int decimals)
{
    // Rounding works on the magnitude; formatNumber adds the sign.
    const double a = std::abs(value);
    if (a == 0 || !std::isfinite(a))
        return {QStringLiteral("0"), QString(decimals, QLatin1Char('0'))};
    // For 2.675 this gives "2.67500000000000e+00": the 15 digits "267500000000000" and exponent 0.
    const QString e = QString::number(a, 'e', 14);           // d.ddddddddddddddde±XX
    const int ePos = e.indexOf(QLatin1Char('e'));
    QString digits = e.left(ePos).remove(QLatin1Char('.'));   // 15 digits
    const int exponent = e.mid(ePos + 1).toInt();
    // For 2.675, intDigits is 1; for 0.05, the exponent is -2 and intDigits is -1.
    int intDigits = exponent + 1;                             // digits before the point
    // For 2.675 with 2 decimals, keep is 3: kept is "267", and the next digit, '5', rounds it up
    // to "268".
    const int keep = intDigits + decimals;                    // digits to keep
    // keep below 0 means the value lies below a tenth of the last kept place, so it rounds to
    // zero; with keep 0 the value can still round up. For example, 0.005 with 2 decimals gives
    // "1", padded to 0.01.
    if (keep < 0)
        return {QStringLiteral("0"), QString(decimals, QLatin1Char('0'))};
    // Padding makes digits.at(keep) exist when more digits are kept than the 15 there are.
    while (digits.size() <= keep)
        digits.append(QLatin1Char('0'));
    QString kept = digits.left(keep);
    if (digits.at(keep) >= QLatin1Char('5')) {
        int i = kept.size() - 1;
        // The carry runs over trailing nines: 9.995 with 2 decimals keeps "999", which becomes
        // "000" with a '1' in front and one more integer digit, giving 10.00.
        while (i >= 0 && kept.at(i) == QLatin1Char('9')) {
            kept[i] = QLatin1Char('0');
            --i;
        }
        if (i >= 0) {
            kept[i] = QChar(kept.at(i).unicode() + 1);
        } else {
            kept.prepend(QLatin1Char('1'));
            ++intDigits;
        }
    }
    // Place the point: pad with zeros on the left when the value is below 1.
    if (intDigits <= 0) {
        // For 0.05 with 2 decimals, kept "5" becomes "05": the integer part is then empty (shown
        // as "0") and the fraction is "05".
        kept.prepend(QString(-intDigits, QLatin1Char('0')));
        intDigits = 0;
    }
    QString intPart = kept.left(intDigits);
    QString fracPart = kept.mid(intDigits);
    while (intPart.size() > 1 && intPart.at(0) == QLatin1Char('0'))
        intPart.remove(0, 1);
    if (intPart.isEmpty())
        intPart = QStringLiteral("0");
    return {intPart, fracPart.leftJustified(decimals, QLatin1Char('0'), true)};
}

bool looksLikeDateFormat(const QString &f)
{
    static const char *const marks[] = {"yy", "MM", "dd", "hh", "HH", "mm", "ss"};
    for (const char *m : marks)
        if (f.contains(QLatin1String(m)))
            return true;
    return false;
}

QString plainText(const QVariant &value)
{
    // Doubles are shown with up to 15 significant digits, dropping trailing zeros.
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 15);
    return value.toString();
}

}  // namespace

namespace grid {

// Example "￥#,##0.00元" with 1234.5: the prefix is "￥", the pattern "#,##0.00" and the suffix "元",
// giving "￥1,234.50元"; -1234.5 gives "-￥1,234.50元", with the sign before the prefix.
QString formatNumber(double value, const QString &format)
{
    // prefix, the pattern of 0 # , . and a suffix ("￥#,##0.00元")
    int start = -1;
    for (int i = 0; i < format.size(); ++i)
        if (format.at(i) == QLatin1Char('0') || format.at(i) == QLatin1Char('#')) {
            start = i;
            break;
        }
    // A format without a 0 or # placeholder is returned as literal text, whatever the value.
    if (start < 0)
        return format;
    // A '.' or ',' directly before the first placeholder belongs to the pattern, so ".00" is a
    // pattern without integer digits.
    while (start > 0 && (format.at(start - 1) == QLatin1Char('.') || format.at(start - 1) == QLatin1Char(',')))
        --start;
    int end = start;
    while (end < format.size() && QStringLiteral("0#,.").contains(format.at(end)))
        ++end;
    const QString prefix = format.left(start);
    const QString pattern = format.mid(start, end - start);
    const QString suffix = format.mid(end);

    const int point = pattern.indexOf(QLatin1Char('.'));
    const QString intPattern = point < 0 ? pattern : pattern.left(point);
    const QString fracPattern = point < 0 ? QString() : pattern.mid(point + 1);
    const bool thousands = intPattern.contains(QLatin1Char(','));
    const int minInt = intPattern.count(QLatin1Char('0'));
    const int decimals = fracPattern.count(QLatin1Char('0')) + fracPattern.count(QLatin1Char('#'));
    const int minDecimals = [&] {
        // For "0.0#", last is 0, so at least one decimal is shown: 1.5 gives "1.5" and 1.25 gives
        // "1.25".
        int last = -1;   // '0' places are always shown, up to the last one
        int n = 0;
        for (QChar c : fracPattern)
            if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
                if (c == QLatin1Char('0'))
                    last = n;
                ++n;
            }
        return last + 1;
    }();

    auto [intPart, fracPart] = roundedDigits(value, decimals);
    while (fracPart.size() > minDecimals && fracPart.endsWith(QLatin1Char('0')))
        fracPart.chop(1);
    // Zero is judged after rounding, so -0.001 with "0.00" gives "0.00" without a minus.
    const bool zero = intPart == QLatin1String("0") && !fracPart.contains(QRegularExpression(QStringLiteral("[1-9]")));
    // A pattern without '0' before the point, such as "#.##", drops a leading zero: 0.5 gives
    // ".5".
    if (intPart == QLatin1String("0") && minInt == 0)
        intPart.clear();
    if (intPart.size() < minInt)
        intPart = intPart.rightJustified(minInt, QLatin1Char('0'));
    // A comma is inserted every three digits from the right: "1234567" becomes "1,234,567".
    if (thousands)
        for (int i = intPart.size() - 3; i > 0; i -= 3)
            intPart.insert(i, QLatin1Char(','));
    QString number = intPart;
    if (!fracPart.isEmpty())
        number += QLatin1Char('.') + fracPart;
    const QString sign = (value < 0 && !zero) ? QStringLiteral("-") : QString();
    return sign + prefix + number + suffix;
}

QString formatValue(const QVariant &value, const QString &format, bool blankZeroDate)
{
    if (!value.isValid() || value.isNull())
        return QString();
    if (format.isEmpty())
        return plainText(value);
    // A value that does not convert to a number is shown plain, even when the column has a format.
    bool numeric = false;
    const double number = value.toDouble(&numeric);
    if (!numeric)
        return plainText(value);
    if (looksLikeDateFormat(format)) {
        if (blankZeroDate && dt::isBlank(number))
            return QString();
        // Numbers are days counted from 1899-12-30, with the fraction giving the time of day: 1.5
        // is 1899-12-31 12:00.
        const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
        const qint64 ms = qint64(std::llround(number * 86400000.0));
        // Days are rounded down for negative values: -0.25 gives -21600000 ms, day -1, and 18:00
        // on 1899-12-29.
        const qint64 days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
        const QDateTime when(base.date().addDays(days), QTime(0, 0).addMSecs(int(ms - days * 86400000)));
        return when.toString(format);
    }
    return formatNumber(number, format);
}

int titleRowCount(const QVector<GridColumn> &columns)
{
    // Each column adds one title row per '|' in its caption; the grid takes the largest count, at
    // least 1.
    int rows = 1;
    for (const GridColumn &c : columns)
        rows = std::max(rows, c.titleRowCount());
    return rows;
}

}  // namespace grid

bool GridColumn::isDateFormat() const
{
    return looksLikeDateFormat(format);
}

QString GridColumn::codeText(const QVariant &value, bool *found) const
{
    // The value is compared as its plain text with each code exactly; the first match wins, and no
    // match gives empty text with *found false.
    const QString key = plainText(value);
    for (const GridCode &c : codes)
        if (c.code == key) {
            if (found)
                *found = true;
            return c.text;
        }
    if (found)
        *found = false;
    return QString();
}

QString GridColumn::displayText(const QVariant &value) const
{
    // A coded column ignores its format.
    if (isCoded())
        return codeText(value);
    return grid::formatValue(value, format, blankZeroDate);
}

int GridColumn::titleRowCount() const
{
    return int(caption.count(QLatin1Char('|'))) + 1;
}

QString GridColumn::titlePiece(int row) const
{
    const QStringList pieces = caption.split(QLatin1Char('|'));
    // Rows beyond the caption's pieces repeat its last piece.
    return row < pieces.size() ? pieces.at(row) : pieces.last();
}

// ---------------------------------------------------------------------------
// The item model over the record set

class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridModel(QObject *parent) : QAbstractTableModel(parent)
    {
        // A sum over every row is worked out once per change, not at every paint.
        connect(this, &GridModel::footerChanged, this, [this] { footerSums.clear(); });
    }

    QVector<GridColumn> columns;
    QHash<int, QString> footerSums;   // column -> footer text of a sum, until the rows change
    QVector<int> fieldIndex;   // per column: the record set's field index, -1 when unbound
    // QPointer becomes null when the record set is destroyed, so every later check of records sees
    // it gone.
    QPointer<RecordSet> records;

    void setRecordSet(RecordSet *rs)
    {
        beginResetModel();
        // Only the old set's connections to this model are dropped; TDataGrid drops its own
        // separately.
        if (records)
            records->disconnect(this);
        records = rs;
        if (rs) {
            connect(rs, &RecordSet::reloaded, this, [this] { reset(); });
            connect(rs, &QObject::destroyed, this, [this] {
                // Every column is unbound on destruction, so data shows empty text until another
                // set is given.
                beginResetModel();
                fieldIndex.fill(-1, columns.size());
                endResetModel();
            });
            connect(rs, &RecordSet::rowChanged, this, [this](int row) {
                // One changed row repaints all of its columns, and the footer sums are worked out
                // again.
                emit dataChanged(index(row, 0), index(row, columnCount() - 1));
                emit footerChanged();
            });
            connect(rs, &RecordSet::rowsInserted, this, [this](int first, int last) {
                // The rows are already in the set when the signal arrives; the begin and end pair
                // only tells the view.
                beginInsertRows({}, first, last);
                endInsertRows();
                emit footerChanged();
            });
            connect(rs, &RecordSet::rowsRemoved, this, [this](int first, int last) {
                beginRemoveRows({}, first, last);
                endRemoveRows();
                emit footerChanged();
            });
        }
        resolveFields();
        endResetModel();
        emit footerChanged();
    }

    void reset()
    {
        beginResetModel();
        resolveFields();
        endResetModel();
        emit footerChanged();
    }

    void resolveFields()
    {
        // Columns with an empty field, or all columns while the set is closed, keep -1.
        fieldIndex.fill(-1, columns.size());
        if (!records || !records->isOpen())
            return;
        for (int i = 0; i < columns.size(); ++i)
            if (!columns[i].field.isEmpty())
                fieldIndex[i] = records->fieldIndex(columns[i].field);
    }

    QVariant valueAt(int row, int column) const
    {
        // Out-of-range requests give an invalid QVariant, which formatValue shows as empty text.
        if (!records || column < 0 || column >= fieldIndex.size() || fieldIndex[column] < 0)
            return QVariant();
        if (row < 0 || row >= records->recordCount())
            return QVariant();
        return records->value(row, fieldIndex[column]);
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        if (parent.isValid() || !records || !records->isOpen())
            return 0;
        return records->recordCount();
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : columns.size();
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return QVariant();
        const GridColumn &c = columns.at(index.column());
        if (role == Qt::DisplayRole)
            return fieldIndex.value(index.column(), -1) < 0 ? QString()
                                                             : c.displayText(valueAt(index.row(), index.column()));
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(c.alignment | Qt::AlignVCenter));
        return QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns.size())
            return columns.at(section).caption.split(QLatin1Char('|')).join(QLatin1Char(' '));
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    // For edits that keep the number of columns: no model reset, so the selection and the scroll
    // position stay.
    void columnsEdited()
    {
        resolveFields();
        if (!columns.isEmpty()) {
            emit headerDataChanged(Qt::Horizontal, 0, columns.size() - 1);
            if (rowCount() > 0)
                emit dataChanged(index(0, 0), index(rowCount() - 1, columns.size() - 1));
        }
        emit footerChanged();
    }

    void replaceColumns(const QVector<GridColumn> &list)
    {
        // The number of columns may change, so the model is reset as a whole.
        beginResetModel();
        columns = list;
        resolveFields();
        endResetModel();
        emit footerChanged();
    }

signals:
    void footerChanged();
};

// The footer row below the data, aligned with the columns.
class GridFooterBar : public QWidget {
public:
    explicit GridFooterBar(TDataGrid *grid) : QWidget(grid), m_grid(grid) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().button());
        p.setPen(palette().mid().color());
        p.drawLine(0, 0, width(), 0);
        QHeaderView *header = m_grid->horizontalHeader();
        // The cells follow the header's section positions, so the footer scrolls sideways with the
        // data; scrollContentsBy repaints it.
        for (int c = 0; c < m_grid->columnCount(); ++c) {
            if (header->isSectionHidden(c))
                continue;
            const QRect cell(header->sectionViewportPosition(c), 1, header->sectionSize(c), height() - 1);
            // Cells entirely outside the bar are skipped.
            if (cell.right() < 0 || cell.left() > width())
                continue;
            p.setPen(palette().mid().color());
            p.drawLine(cell.topRight(), cell.bottomRight());
            p.setPen(palette().buttonText().color());
            p.drawText(cell.adjusted(3, 0, -3, 0), int(m_grid->column(c).alignment | Qt::AlignVCenter),
                       m_grid->footerText(c));
        }
    }

private:
    TDataGrid *m_grid;
};

// ---------------------------------------------------------------------------
// The grid

TDataGrid::TDataGrid(QWidget *parent)
    : QTableView(parent), m_model(new GridModel(this)), m_footer(nullptr)
{
    // The custom header is installed before setModel so that it is given the model with the view.
    setHorizontalHeader(new TGridHeader(this));
    // Rows are removed after the record set has chosen its new current row; the view and
    // its selection move their own current index off the removed rows meanwhile, which
    // must not move the record set's a second time. Connected before the view's own
    // handlers, so that it comes first.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { m_syncing = true; });
    setModel(m_model);
    m_footer = new GridFooterBar(this);
    m_footer->hide();

    verticalHeader()->hide();
    // A data row is one line of the font plus 8 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    verticalHeader()->setMinimumSectionSize(fontMetrics().height() + 2);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    setTabKeyNavigation(false);

    QHeaderView *header = horizontalHeader();
    header->setSectionsClickable(true);
    header->setSectionsMovable(true);
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    connect(header, &QHeaderView::sectionClicked, this, &TDataGrid::titleClicked);
    connect(header, &QHeaderView::sectionMoved, this, &TDataGrid::onSectionMoved);
    // A width the user drags is written back to the column description, so applyColumnGeometry
    // keeps it later; the footer cells move with it.
    connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (logical >= 0 && logical < m_model->columns.size() && size > 0)
            m_model->columns[logical].width = size;
        m_footer->update();
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            emit rowActivated(index.row());
    });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                // From view to record set: moving the current row sets recNo. m_syncing keeps
                // syncCurrentFromRecords, reached again through the set's currentChanged, from
                // moving the view a second time.
                if (m_syncing || !m_model->records || !current.isValid())
                    return;
                m_syncing = true;
                m_model->records->setRecNo(current.row());
                m_syncing = false;
                emit currentRowChanged(current.row());
            });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] {
        // The guard set at rowsAboutToBeRemoved is lifted, then the view follows the row the
        // record set chose.
        m_syncing = false;
        if (m_model->records)
            syncCurrentFromRecords(m_model->records->recNo());
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // After a reset, such as a reload, the view's current row follows the set's recNo.
        if (m_model->records)
            syncCurrentFromRecords(m_model->records->recNo());
    });
    connect(m_model, &GridModel::footerChanged, m_footer, qOverload<>(&QWidget::update));
}

TDataGrid::~TDataGrid() = default;

void TDataGrid::setColumns(const QVector<GridColumn> &columns)
{
    // Sort markers start as None, one per column.
    m_markers = QVector<SortMarker>(columns.size(), SortMarker::None);
    m_model->replaceColumns(columns);
    applyColumnGeometry();
}

const QVector<GridColumn> &TDataGrid::columns() const { return m_model->columns; }
int TDataGrid::columnCount() const { return m_model->columns.size(); }
const GridColumn &TDataGrid::column(int index) const { return m_model->columns.at(index); }
GridColumn &TDataGrid::column(int index) { return m_model->columns[index]; }

void TDataGrid::refreshColumns()
{
    // refreshColumns keeps the existing markers by position.
    m_markers.resize(m_model->columns.size());
    m_model->columnsEdited();
    applyColumnGeometry();
}

void TDataGrid::setColumnVisible(int index, bool visible)
{
    m_model->columns[index].visible = visible;
    // Both the column description and the view's hidden state are changed, so applyColumnGeometry
    // later keeps the setting.
    setColumnHidden(index, !visible);
    m_footer->update();
}

int TDataGrid::findColumnByField(const QString &field) const
{
    // The comparison ignores case; the first matching column wins, and -1 means none.
    for (int i = 0; i < m_model->columns.size(); ++i)
        if (m_model->columns[i].field.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVector<int> TDataGrid::visibleColumns() const
{
    QVector<int> out;
    for (int i = 0; i < m_model->columns.size(); ++i)
        if (m_model->columns[i].visible)
            out.append(i);
    return out;
}

int TDataGrid::titleRowCount() const { return grid::titleRowCount(m_model->columns); }

void TDataGrid::setRecordSet(RecordSet *records)
{
    // The grid's own connections to the old set are dropped here, and the model drops its own.
    if (m_model->records)
        m_model->records->disconnect(this);
    m_model->setRecordSet(records);
    if (records)
        connect(records, &RecordSet::currentChanged, this, &TDataGrid::syncCurrentFromRecords);
}

RecordSet *TDataGrid::recordSet() const { return m_model->records; }
int TDataGrid::rowCount() const { return m_model->rowCount(); }
QVariant TDataGrid::value(int row, int column) const { return m_model->valueAt(row, column); }

QString TDataGrid::displayText(int row, int column) const
{
    if (!isBound(column))
        return QString();
    return m_model->columns.at(column).displayText(value(row, column));
}

bool TDataGrid::isBound(int column) const
{
    return column >= 0 && column < m_model->fieldIndex.size() && m_model->fieldIndex[column] >= 0;
}

bool TDataGrid::hasFooter() const
{
    for (const GridColumn &c : m_model->columns)
        if (c.footer.kind != GridFooter::None)
            return true;
    return false;
}

QString TDataGrid::footerText(int column) const
{
    const GridColumn &c = m_model->columns.at(column);
    switch (c.footer.kind) {
    case GridFooter::None:
        return QString();
    case GridFooter::Text:
        return c.footer.text;
    case GridFooter::Count:
        // A count footer formats the number of rows with the footer text as its number format.
        return grid::formatNumber(rowCount(), c.footer.text);
    case GridFooter::Sum: {
        if (!isBound(column))
            return QString();
        // A sum is computed once per column by the record set over all rows and cached until
        // footerChanged clears the cache.
        const auto known = m_model->footerSums.constFind(column);
        if (known != m_model->footerSums.cend())
            return *known;
        const QString text = grid::formatNumber(m_model->records->sum(c.field), c.footer.text);
        m_model->footerSums.insert(column, text);
        return text;
    }
    }
    return QString();
}

int TDataGrid::currentRow() const
{
    // -1 when there is no set or it is closed.
    return m_model->records && m_model->records->isOpen() ? m_model->records->recNo() : -1;
}

void TDataGrid::setMultiSelect(bool multi)
{
    setSelectionMode(multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

bool TDataGrid::multiSelect() const
{
    return selectionMode() == QAbstractItemView::ExtendedSelection;
}

QVector<int> TDataGrid::selectedRows() const
{
    QVector<int> rows;
    for (const QModelIndex &i : selectionModel()->selectedRows())
        rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    // Selected rows come sorted; without a selection the result is the current row alone, and it
    // is empty when there is no current row either.
    if (rows.isEmpty() && currentRow() >= 0)
        rows.append(currentRow());
    return rows;
}

void TDataGrid::setSortMarker(int column, SortMarker marker)
{
    if (column < 0 || column >= m_markers.size())
        return;
    m_markers[column] = marker;
    horizontalHeader()->viewport()->update();
}

SortMarker TDataGrid::sortMarker(int column) const
{
    return m_markers.value(column, SortMarker::None);
}

void TDataGrid::toggleSort(int column, bool &ascending)
{
    if (column < 0 || column >= columnCount())
        return;
    // The caller's flag is flipped and the marker shown before the set is checked, so the arrow
    // changes even when no sort runs.
    ascending = !ascending;
    setSortMarker(column, ascending ? SortMarker::Ascending : SortMarker::Descending);
    RecordSet *rs = m_model->records;
    if (!rs || !rs->isOpen())
        return;
    const QString field = m_model->columns.at(column).field;
    if (field.isEmpty() || !rs->hasField(field)) {
        dlg::error(QStringLiteral("没有找到字段'%1'，不能排序。").arg(field), this);
        return;
    }
    try {
        rs->sort(field, ascending);
    } catch (const std::exception &e) {
        // Any std::exception from sorting is shown with its message; the order of the set is then
        // left to RecordSet.
        dlg::errorWithReason(QStringLiteral("排序发生错误！"), QString::fromUtf8(e.what()), this);
    }
}

int TDataGrid::dataRowHeight() const { return verticalHeader()->defaultSectionSize(); }

QSize TDataGrid::minimumSizeHint() const
{
    QSize size = QTableView::minimumSizeHint();
    const int title = horizontalHeader()->isHidden() ? 0 : horizontalHeader()->sizeHint().height();
    const int footer = hasFooter() ? dataRowHeight() : 0;
    const int bar = horizontalScrollBar()->sizeHint().height();
    // Room for the frame on both sides, the title, one data row, the footer and the horizontal
    // scroll bar.
    size.setHeight(std::max(size.height(), 2 * frameWidth() + title + dataRowHeight() + footer + bar));
    return size;
}

void TDataGrid::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // Enter without modifiers activates the current row, as a double-click does. It is
        // accepted even without a current row, so it does not reach the dialog, whose default
        // button would otherwise take it.
        if (currentRow() >= 0)
            emit rowActivated(currentRow());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TDataGrid::updateGeometries()
{
    // The base class lays out the title and sets the viewport margins without room for
    // the footer; the footer's strip is taken from the viewport afterwards, and the
    // scroll ranges are worked out again for the smaller viewport.
    if (m_inGeometry)
        return;
    if (!m_footer) {   // still being built
        QTableView::updateGeometries();
        return;
    }
    // The layout is skipped when every measure it depends on equals the one recorded after the
    // last layout.
    const LayoutInputs inputs = layoutInputs();
    if (m_laidOutFor == inputs) {
        // Nothing the layout depends on has changed (a list read again with as many
        // rows): keep it. Removing rows may have switched off the row title's updates.
        if (!verticalHeader()->updatesEnabled())
            verticalHeader()->setUpdatesEnabled(true);
        return;
    }
    m_inGeometry = true;
    ++m_layouts;
    // The base layout clamps the scroll position to a range worked out without the
    // footer's strip, one row short when the grid grows while scrolled to its end; the
    // position is put back once the range is right. A grid scrolled to its end stays
    // there while only its size changes: a window being maximized passes through
    // heights of its own, and the position a taller one clamps to would leave the last
    // row cut off at the final height.
    const int scrolledTo = verticalScrollBar()->value();
    // The grid counts as scrolled to its end only when an earlier layout had the same data length
    // and a nonzero range and the position is at its maximum.
    const bool scrolledToEnd = m_laidOutFor && m_laidOutFor->dataLength == inputs.dataLength &&
                               verticalScrollBar()->maximum() > 0 &&
                               scrolledTo >= verticalScrollBar()->maximum();
    QTableView::updateGeometries();
    // The footer is one data row high, and only present when some column has a footer.
    const int footerHeight = hasFooter() ? dataRowHeight() : 0;
    const QMargins m = viewportMargins();
    // Setting the margins shows or hides the scroll bars by the ranges they hold, and
    // each bar shown or hidden resizes the viewport the ranges are worked out from. Left
    // half done, the bars' own deferred update resizes the viewport again and calls for
    // another layout, which leaves it half done once more: the grid would lay itself out
    // forever. So ranges and margins are set in turn until the viewport stands still;
    // each bar can change the viewport once, so this ends after three rounds at most.
    setViewportMargins(m.left(), m.top(), m.right(), footerHeight);
    for (int round = 0; round < 3; ++round) {
        const QSize before = viewport()->size();
        fitScrollRanges();
        setViewportMargins(m.left(), m.top(), m.right(), footerHeight);
        if (viewport()->size() == before)
            break;
    }
    // setValue clamps to the new range; a grid that was at its end is put at the new maximum.
    verticalScrollBar()->setValue(scrolledToEnd ? verticalScrollBar()->maximum() : scrolledTo);
    const QRect vg = viewport()->geometry();
    if (!horizontalHeader()->isHidden())
        horizontalHeader()->setGeometry(vg.left(), vg.top() - m.top(), vg.width(), m.top());
    // The footer sits in the bottom margin directly below the viewport.
    m_footer->setGeometry(vg.left(), vg.bottom() + 1, vg.width(), footerHeight);
    m_footer->setVisible(footerHeight > 0);
    m_footer->update();
    // Recorded after the layout, since the layout itself changes the viewport's size.
    m_laidOutFor = layoutInputs();
    m_inGeometry = false;
}

void TDataGrid::fitScrollRanges()
{
    // For example, 50 rows of 24 pixels (1200) in a 400-pixel viewport give a range of 0 to 800.
    verticalScrollBar()->setRange(0, std::max(0, verticalHeader()->length() - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(dataRowHeight());
    horizontalScrollBar()->setRange(0, std::max(0, horizontalHeader()->length() - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

TDataGrid::LayoutInputs TDataGrid::layoutInputs() const
{
    LayoutInputs in;
    in.size = size();
    in.viewport = viewport()->size();
    in.visible = isVisible();
    in.direction = layoutDirection();
    in.rows = m_model->rowCount();
    in.dataLength = verticalHeader()->length();
    in.titleLength = horizontalHeader()->length();
    in.titleHeight = horizontalHeader()->isHidden() ? -1 : horizontalHeader()->sizeHint().height();
    in.sideWidth = verticalHeader()->isHidden() ? -1 : verticalHeader()->sizeHint().width();
    in.rowHeight = dataRowHeight();
    in.footer = hasFooter();
    return in;
}

void TDataGrid::changeEvent(QEvent *event)
{
    // A new style or font may change any measure: lay out afresh.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        m_laidOutFor.reset();
        updateGeometry();
    }
    QTableView::changeEvent(event);
}

// The footer lies outside the viewport, so a horizontal scroll must repaint it.
void TDataGrid::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    if (dx)
        m_footer->update();
}

void TDataGrid::syncCurrentFromRecords(int row)
{
    if (m_syncing)
        return;
    const QModelIndex current = currentIndex();
    // Record set to view: a row outside the grid clears the selection under the guard, so recNo is
    // not touched.
    if (row < 0 || row >= rowCount()) {
        if (current.isValid()) {
            m_syncing = true;
            selectionModel()->clear();
            m_syncing = false;
        }
        return;
    }
    // The row may be current without being highlighted (the view moved its current
    // index over removed rows without selecting): select it then.
    if (current.isValid() && current.row() == row && selectionModel()->isRowSelected(row, QModelIndex()))
        return;
    // The current column is kept when visible, otherwise the first visible column is used, so the
    // current index never lands on a hidden column.
    int col = current.isValid() ? current.column() : 0;
    const QVector<int> visible = visibleColumns();
    if (!visible.contains(col) && !visible.isEmpty())
        col = visible.first();
    m_syncing = true;
    selectionModel()->setCurrentIndex(m_model->index(row, col),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_syncing = false;
    scrollTo(m_model->index(row, col));
    // Emitted here as well, so listeners hear of moves made by the record set and not only by the
    // user.
    emit currentRowChanged(row);
}

void TDataGrid::applyColumnGeometry()
{
    // Forgetting the recorded inputs forces the next updateGeometries to lay out again.
    m_laidOutFor.reset();
    QHeaderView *header = horizontalHeader();
    for (int i = 0; i < m_model->columns.size(); ++i) {
        const GridColumn &c = m_model->columns[i];
        header->resizeSection(i, c.width);
        setColumnHidden(i, !c.visible);
    }
    header->updateGeometry();
    updateGeometry();   // the title rows and the footer make the least height
    updateGeometries();
    header->viewport()->update();
    m_footer->update();
}

void TDataGrid::onSectionMoved(int, int oldVisual, int newVisual)
{
    // Column order lives in the column list: undo the header's own move and move the
    // column description instead, so that model column i is always grid column i.
    QHeaderView *header = horizontalHeader();
    {
        const QSignalBlocker block(header);
        // Signals are blocked so that undoing the move does not call this method again.
        header->moveSection(newVisual, oldVisual);
    }
    // The column list and the markers move together, so column i and marker i stay matched.
    m_model->columns.move(oldVisual, newVisual);
    m_markers.move(oldVisual, newVisual);
    m_model->columnsEdited();
    applyColumnGeometry();
    emit columnsMoved();
}

// ---------------------------------------------------------------------------
// The title

TGridHeader::TGridHeader(TDataGrid *grid) : QHeaderView(Qt::Horizontal, grid), m_grid(grid) {}

QSize TGridHeader::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    // One line of the font plus 8 pixels per title row: two rows with a 16-pixel font give 48.
    size.setHeight(m_grid->titleRowCount() * (fontMetrics().height() + 8));
    return size;
}

void TGridHeader::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    const int rows = m_grid->titleRowCount();
    // The height is split evenly between the title rows, with at least 1 pixel each.
    const int rowHeight = std::max(1, height() / rows);
    const int n = m_grid->columnCount();

    auto drawCell = [&](const QRect &rect, const QString &text) {
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = rect;
        opt.position = QStyleOptionHeader::Middle;
        style()->drawControl(QStyle::CE_HeaderSection, &opt, &p, this);
        p.setBrush(Qt::NoBrush);
        p.setPen(palette().mid().color());
        p.drawRect(rect.adjusted(0, 0, -1, -1));
        p.setPen(palette().buttonText().color());
        p.drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignCenter, text);
    };
    // Columns whose captions share the pieces 0..level (and go on below it) are one group.
    auto sameGroup = [&](int a, int b, int level) {
        const QStringList pa = m_grid->column(a).caption.split(QLatin1Char('|'));
        const QStringList pb = m_grid->column(b).caption.split(QLatin1Char('|'));
        // Both columns need a piece below level; a column whose caption ends at level is never
        // grouped there.
        if (pa.size() <= level + 1 || pb.size() <= level + 1)
            return false;
        for (int i = 0; i <= level; ++i)
            if (pa[i] != pb[i])
                return false;
        return true;
    };
    auto previousVisible = [&](int c) {
        for (int i = c - 1; i >= 0; --i)
            if (!isSectionHidden(i))
                return i;
        return -1;
    };

    for (int c = 0; c < n; ++c) {
        if (isSectionHidden(c))
            continue;
        const int x = sectionViewportPosition(c);
        const int w = sectionSize(c);
        const QStringList pieces = m_grid->column(c).caption.split(QLatin1Char('|'));
        // Upper levels first: adjacent captions "Sales|Q1" and "Sales|Q2" share one "Sales" cell
        // on level 0, then "Q1" and "Q2" each get their own cell.
        for (int level = 0; level + 1 < pieces.size(); ++level) {
            const int prev = previousVisible(c);
            if (prev >= 0 && sameGroup(prev, c, level))
                continue;   // drawn with the group's first column
            int span = w;
            for (int next = c + 1; next < n; ++next) {
                if (isSectionHidden(next))
                    continue;
                if (!sameGroup(c, next, level))
                    break;
                // The span reaches the right edge of the last visible group member, passing over
                // hidden columns between them.
                span = sectionViewportPosition(next) + sectionSize(next) - x;
            }
            drawCell(QRect(x, level * rowHeight, span, rowHeight), pieces[level]);
        }
        // The last piece fills from its level down to the bottom, so a one-piece caption beside
        // two-piece captions takes the full height.
        const int top = (pieces.size() - 1) * rowHeight;
        const QRect last(x, top, w, height() - top);
        drawCell(last, pieces.last());

        const SortMarker marker = m_grid->sortMarker(c);
        // The arrow is drawn only in columns wider than 12 pixels, centered 7 pixels from the
        // cell's right edge.
        if (marker != SortMarker::None && w > 12) {
            const int cx = last.right() - 7;
            const int cy = last.center().y();
            QPolygon arrow;
            if (marker == SortMarker::Ascending)
                arrow << QPoint(cx - 4, cy + 2) << QPoint(cx + 4, cy + 2) << QPoint(cx, cy - 3);
            else
                arrow << QPoint(cx - 4, cy - 2) << QPoint(cx + 4, cy - 2) << QPoint(cx, cy + 3);
            p.setPen(Qt::NoPen);
            p.setBrush(palette().buttonText());
            p.drawPolygon(arrow);
            p.setBrush(Qt::NoBrush);
        }
    }
}

#include "DataGrid.moc"
