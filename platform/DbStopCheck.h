// Long work on a connection that has a deadline or that the user may cancel.
#pragma once

#include <functional>

namespace db {

class Database;

// While it lives, the engine asks shouldStop every `steps` virtual-machine steps of
// whatever runs on the connection; true interrupts the statement, which then fails
// (DbError with SQLITE_INTERRUPT). shouldStop may also keep the window live.
class StopCheck {
public:
    StopCheck(Database &db, std::function<bool()> shouldStop, int steps = 10000);
    ~StopCheck();
    StopCheck(const StopCheck &) = delete;
    StopCheck &operator=(const StopCheck &) = delete;

private:
    static int call(void *self);
    Database &m_db;
    std::function<bool()> m_shouldStop;
};

}  // namespace db
