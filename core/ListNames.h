// Names shown beside the rows of a list (a customer's, a salesperson's), read once per
// listing into memory rather than looked up by a sub-select for every row.
//
//   list.setSql("select * from TContract where ...");
//   listnames::AddNameField(list, "SalerName", "SalerID", "select ID, Name from TEmployee");
//   list.open();
#pragma once

#include "RecordSet.h"

namespace listnames {

// Adds (or replaces) the read-only field nameField: the name that namesSql (identity,
// name) gives for the row's idField; null when there is none, as a sub-select finding no
// row gives. The names are read now, in one pass. Throws db::DbError.
void AddNameField(RecordSet &list, const QString &nameField, const QString &idField, const QString &namesSql);

}  // namespace listnames
