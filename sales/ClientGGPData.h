// Demonstration customers (NeedGLClient) and the ad spaces chosen for each of them
// (NeedGLClientGGP). No widgets here.
#pragma once

#include "RecordSet.h"

namespace clientggp {

// Every demonstration customer, by name (ClientID, ClientName; addressed by rowid).
// Throws db::DbError.
void openCustomers(RecordSet &customers);
// One customer's spaces with the space's code, type, style, area, address and size,
// by space identity. Throws db::DbError.
void openSpaces(RecordSet &spaces, qint64 clientID);

enum class AddResult { Added, AlreadyThere };
// Adds a demonstration customer, keeping the name it has now; a customer is listed
// once. The test and the write run in one transaction. Throws db::DbError.
AddResult addCustomer(db::Database &database, qint64 clientID, const QString &clientName);
// Removes a demonstration customer together with all its spaces, in one
// transaction; the customer's own row (TBuy) stays. Throws db::DbError.
void removeCustomer(db::Database &database, qint64 clientID);

// Adds a space to a customer's set; the same space may be added twice. Throws.
void addSpace(db::Database &database, qint64 clientID, qint64 ggpID);
// Removes one row of a customer's set, by its rowid. Throws db::DbError.
void removeSpace(db::Database &database, qint64 rowid);

}  // namespace clientggp
