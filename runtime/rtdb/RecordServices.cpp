// The table of services that the database document and the project document
// fill in for the variable record.
#include "platform/platform.h"

#include "runtime/rtdb/RecordServices.h"

#include "runtime/rtdb/IORequester.h"

namespace rtdb {
namespace {
DatabaseServices g_database;
ProjectServices g_project;
}  // namespace

void SetDatabaseServices(const DatabaseServices& services) { g_database = services; }
void SetProjectServices(const ProjectServices& services) { g_project = services; }
const DatabaseServices& GetDatabaseServices() { return g_database; }
const ProjectServices& GetProjectServices() { return g_project; }

BOOL IsDriverChanger(CPropertyBaseUpdater* object) {
    if (!object) return FALSE;
    if (dynamic_cast<CDriverRequester*>(object)) return TRUE;
    return g_database.IsDriverObject && g_database.IsDriverObject(object);
}
}  // namespace rtdb
