#include "ListNames.h"

#include <QHash>
#include <memory>

namespace listnames {

void AddNameField(RecordSet &list, const QString &nameField, const QString &idField, const QString &namesSql)
{
    auto names = std::make_shared<QHash<qint64, QString>>();
    db::Statement st(list.database(), namesSql);
    st.bind({});
    while (st.step())
        names->insert(st.column(0).toLongLong(), st.column(1).toString());
    // The identity's field is looked up once per opening, not at every cell.
    list.addComputedField(nameField, [idField, names = std::shared_ptr<const QHash<qint64, QString>>(names),
                                      column = -1](const RecordSet &set, int row) mutable -> QVariant {
        if (column < 0 || set.fieldName(column).compare(idField, Qt::CaseInsensitive) != 0)
            column = set.fieldIndex(idField);
        const QVariant id = set.value(row, column);
        if (!id.isValid())
            return {};
        const auto found = names->constFind(id.toLongLong());
        return found == names->cend() ? QVariant() : QVariant(*found);
    });
}

}  // namespace listnames
