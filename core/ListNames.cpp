#include "ListNames.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace listnames {

namespace {

// Every name of one look-up in one block: the identities in ascending order, and per
// identity where its name starts in one buffer of the engine's own UTF-8. A list reads
// a few names per cell it shows; a hash of tens of thousands of strings would cost more
// to build at every query than the rows it serves.
class NameBlock {
public:
    void read(db::Database &database, const QString &namesSql)
    {
        db::Statement st(database, namesSql);
        st.bind({});
        bool ordered = true;
        while (st.step()) {
            if (st.columnIsNull(0))
                continue;
            const qint64 key = st.columnInt64(0);
            ordered = ordered && (m_ids.empty() || m_ids.back() < key);
            m_ids.push_back(key);
            m_starts.push_back(quint32(m_text.size()));
            // A null name is kept apart from an empty one: a null is what a look-up that
            // finds no row gives, an empty text is shown as the empty text.
            m_null.push_back(st.columnIsNull(1));
            const QByteArrayView utf8 = st.columnUtf8(1);
            m_text.append(utf8.data(), utf8.size());
        }
        m_starts.push_back(quint32(m_text.size()));
        if (!ordered)
            sortById();
        m_text.squeeze();
    }

    QVariant name(qint64 id) const
    {
        const auto found = std::lower_bound(m_ids.cbegin(), m_ids.cend(), id);
        if (found == m_ids.cend() || *found != id)
            return {};
        const size_t i = size_t(found - m_ids.cbegin());
        if (m_null[i])
            return {};
        return QString::fromUtf8(m_text.constData() + m_starts[i], m_starts[i + 1] - m_starts[i]);
    }

private:
    // Names read in another order than their identities' (a statement with its own
    // order): sorted once; of repeated identities the first read stays, as a look-up
    // by the first matching row would give.
    void sortById()
    {
        std::vector<size_t> order(m_ids.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return m_ids[a] < m_ids[b]; });
        std::vector<qint64> ids;
        std::vector<quint32> starts;
        std::vector<bool> nulls;
        QByteArray text;
        text.reserve(m_text.size());
        for (size_t i : order) {
            if (!ids.empty() && ids.back() == m_ids[i])
                continue;
            ids.push_back(m_ids[i]);
            starts.push_back(quint32(text.size()));
            nulls.push_back(m_null[i]);
            text.append(m_text.constData() + m_starts[i], m_starts[i + 1] - m_starts[i]);
        }
        starts.push_back(quint32(text.size()));
        m_ids.swap(ids);
        m_starts.swap(starts);
        m_null.swap(nulls);
        m_text.swap(text);
    }

    std::vector<qint64> m_ids;
    std::vector<quint32> m_starts;   // one more than m_ids: the end of the last name
    std::vector<bool> m_null;
    QByteArray m_text;
};

}  // namespace

void AddNameField(RecordSet &list, const QString &nameField, const QString &idField, const QString &namesSql)
{
    auto names = std::make_shared<NameBlock>();
    names->read(list.database(), namesSql);
    // The identity's field is looked up once per opening, not at every cell.
    list.addComputedField(nameField, [idField, names = std::shared_ptr<const NameBlock>(names),
                                      column = -1](const RecordSet &set, int row) mutable -> QVariant {
        if (column < 0 || set.fieldName(column).compare(idField, Qt::CaseInsensitive) != 0)
            column = set.fieldIndex(idField);
        const QVariant id = set.value(row, column);
        if (!id.isValid())
            return {};
        return names->name(id.toLongLong());
    });
}

}  // namespace listnames
