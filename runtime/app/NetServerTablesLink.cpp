// The project document as the network server's table jobs ask for it: the
// historical log, the trace tables and the data-logger and recipe
// definitions, with where each lives.
#include "platform/platform.h"

#include "runtime/app/NetServerTablesLink.h"

#include "runtime/app/ProjectLoggers.h"
#include "runtime/app/User.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/drawing/viewers/DrawHisLogWndProject.h"
#include "runtime/logging/Report.h"
#include "runtime/network/NetSourceMonitor.h"
#include "runtime/network/ServerTableJobs.h"
#include "runtime/rtdb/DBConnections.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

namespace {

CString PasswordOf(CWdeDoc* project, const CString& userName) {
    CUserManager* users = project->GetUserManager();
    CUser* user = users && !userName.IsEmpty() ? users->FindUser(userName) : nullptr;
    return user ? user->GetPassword() : CString();
}

class CNetServerTablesLink : public INetTableServices {
public:
    bool GetHisLogTables(CWdeDoc* project, NetHisLogTables& tables) override {
        IHistoryViewerProject* link = GetHistoryViewerProject();
        if (!project || !link) return false;
        HisLogSqlNames names;
        link->GetHisLogNames(project, names);
        for (int i = 0; i < HISLOG_COL_COUNT; ++i) tables.columns[i] = names.Columns[i];
        tables.sysTable = names.SysTable;
        tables.alarmTable = names.AlarmTable;
        tables.driverTable = names.DriverTable;
        tables.store.inMemory = names.UseIMDB;
        if (!names.UseIMDB) tables.store.file = link->GetHisLogConnection(project, tables.store.password);
        return true;
    }

    bool GetTraceTable(CWdeDoc* project, const CNetUser* user, const CString& variable, NetTraceTables& tables,
                       CString& table) override {
        CDBVariableDoc* database = project ? project->GetDatabase() : nullptr;
        CDBVariableObj* v = database ? database->FindVariable(variable) : nullptr;
        // An unpublished variable is not disclosed, nor one the user may not read.
        if (!v || !v->EnableTCPIPServer) return false;
        // The trace of a variable the user may not read is not disclosed.
        if (v->AccessLevelRead != ACCESS_READ_EVERYONE && PasswordManagementOn(project)) {
            CUserManager* users = project->GetUserManager();
            CUser* u = users && user ? users->FindUser(user->Name) : nullptr;
            if (!u || (u->GetAccessMask() & v->AccessLevelRead) == 0) return false;
        }
        const TraceSqlNames names = TraceSqlNames::FromDatabase(*database);
        for (int i = 0; i < TRACE_COL_COUNT; ++i) tables.columns[i] = names.Columns[i];
        tables.store.inMemory = names.UseIMDB;
        if (!names.UseIMDB)
            tables.store.file = rtdb::GetTraceDBConnectionString(*database, FALSE, &tables.store.password);
        table = v->TraceTableName;
        if (table.IsEmpty()) {
            table = variable;
            table.Replace(u":", u"_");
        }
        return true;
    }

    bool FindLoggerDefinition(CWdeDoc* project, const CString& name, NetLoggerDefinition& d) override {
        CReport* r = project ? FindProjectDataLogger(*project, name) : nullptr;
        if (!r) return false;
        d.table = r->GetTableName();
        d.recipe = r->IsRecipe;
        d.store.inMemory = r->InMemory();
        if (!d.store.inMemory) {
            d.store.file = r->GetConnectionString();
            d.store.password = PasswordOf(project, r->User);
        }
        auto pick = [](const CString& quoted, const CString& plain) { return quoted.IsEmpty() ? plain : quoted; };
        d.timeCol = pick(r->QuotedTimeCol, r->TimeCol);
        d.msecCol = pick(r->QuotedMSecCol, r->MSecCol);
        d.localCol = pick(r->QuotedLocalTimeCol, r->LocalTimeCol);
        d.userCol = pick(r->QuotedUserCol, r->UserColName);
        d.reasonCol = pick(r->QuotedReasonCol, r->ReasonColName);
        for (CReportColumn* c : r->Columns) {
            NetLoggerDefinition::Column column;
            column.name = c->GetSQLName();
            column.quality = c->AddQualityCol;
            column.timeStamp = c->AddTimeStampCol;
            column.updates = c->AddNumUpdatesCol;
            column.recipeIndex = c->RecipeIndex;
            if (CDBVariableDoc* db = r->GetDatabaseDoc())
                if (CDBVariableObj* v = db->GetVariableReference(c->Variable).variable)
                    column.writeMask = v->AccessLevelWrite;
            if (column.quality) column.qualityName = c->GetQualityColName();
            if (column.timeStamp) column.timeStampName = c->GetTimeStampColName();
            if (column.updates) column.updatesName = c->GetNumUpdatesColName();
            d.columns.push_back(column);
        }
        return true;
    }

    IInMemoryDatabase* CreateImdbConnection() override {
        IHistoryViewerProject* link = GetHistoryViewerProject();
        return link ? link->CreateImdbConnection() : nullptr;
    }

private:
    static bool PasswordManagementOn(CWdeDoc* project) {
        CUserManager* users = project->GetRootDocument() ? project->GetRootDocument()->GetUserManager() : nullptr;
        return users && users->IsPasswordMngEnabled();
    }
};

}  // namespace

void InstallNetServerTablesLink() {
    static CNetServerTablesLink link;
    InstallNetTableServices(&link);
}
