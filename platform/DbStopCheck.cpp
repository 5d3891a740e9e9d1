/*
 * Registers an SQLite progress handler for the object's lifetime that interrupts the running
 * statement whenever shouldStop returns true.
 */
#include "DbStopCheck.h"

#include "Db.h"

#include <sqlcipher/sqlite3.h>

namespace db {

StopCheck::StopCheck(Database &db, std::function<bool()> shouldStop, int steps)
    : m_db(db), m_shouldStop(std::move(shouldStop))
{
    sqlite3_progress_handler(m_db.handle(), steps, &StopCheck::call, this);
}

StopCheck::~StopCheck()
{
    // Clearing the handler keeps the engine from calling a destroyed object.
    sqlite3_progress_handler(m_db.handle(), 0, nullptr, nullptr);
}

int StopCheck::call(void *self)
{
    return static_cast<StopCheck *>(self)->m_shouldStop() ? 1 : 0;
}

}  // namespace db
