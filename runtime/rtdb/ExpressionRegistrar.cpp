// The registrars of expression texts, by database.
#include "platform/platform.h"

#include "runtime/rtdb/ExpressionRegistrar.h"

#include <map>
#include <mutex>

namespace {
// Guards the map below. Registrars() takes no lock itself, so both functions lock this before
// calling it.
std::mutex g_lock;
std::map<CDBVariableDoc*, IExpressionRegistrar*>& Registrars() {
    static std::map<CDBVariableDoc*, IExpressionRegistrar*> map;
    return map;
}
}  // namespace

void SetExpressionRegistrar(CDBVariableDoc* database, IExpressionRegistrar* registrar) {
    std::lock_guard guard(g_lock);
    if (registrar)
        Registrars()[database] = registrar;
    else
        Registrars().erase(database);
}

// A database without an entry gives null. The lock covers only the lookup, and the map never
// deletes a registrar: replacing or erasing an entry just drops the pointer.
IExpressionRegistrar* GetExpressionRegistrar(CDBVariableDoc* database) {
    std::lock_guard guard(g_lock);
    auto it = Registrars().find(database);
    return it != Registrars().end() ? it->second : nullptr;
}
