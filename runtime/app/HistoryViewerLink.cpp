// The project document as the historical-log and trace windows ask for it:
// the names and file of the historical log, child projects, and connections
// of their own on the in-memory database.
#include "platform/platform.h"

#include "runtime/app/HistoryViewerLink.h"

#include "runtime/app/User.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/drawing/viewers/DrawHisLogWndProject.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/imdb/core/Connection.h"

namespace {

class CHistoryViewerLink : public IHistoryViewerProject {
public:
    void GetHisLogNames(CWdeDoc* project, HisLogSqlNames& names) override {
        CStringList columns;
        project->GetHisLogColumnNames(columns, FALSE);
        // The document lists the description before the event text; the
        // tables keep the event text first.
        static const int order[HISLOG_COL_COUNT] = {
            HISLOG_COL_TIME,    HISLOG_COL_MSEC,     HISLOG_COL_LOCALTIME, HISLOG_COL_USER,
            HISLOG_COL_EVENT,   HISLOG_COL_EVENTNUM, HISLOG_COL_DESC,      HISLOG_COL_EVENTTEXT,
            HISLOG_COL_COMMENT, HISLOG_COL_DURATION, HISLOG_COL_UNIQUEID,  HISLOG_COL_TRANSACTIONID};
        int i = 0;
        for (POSITION pos = columns.GetHeadPosition(); pos && i < HISLOG_COL_COUNT; ++i)
            names.Columns[order[i]] = columns.GetNext(pos);
        names.AlarmTable = project->AlarmTable;
        names.DriverTable = project->DriverTable;
        names.SysTable = project->SysTable;
        names.UseIMDB = project->UseRoDuvariDI;
    }
    CString GetHisLogConnection(CWdeDoc* project, CString& password) override {
        password.Empty();
        if (CUserManager* users = project->GetUserManager(); users && !project->User.IsEmpty())
            if (CUser* user = users->FindUser(project->User)) password = user->GetPassword();
        // The writer's file: the Dsn setting, else the project name with
        // "_HisLog", in the project's log folder.
        CString name = project->Dsn;
        if (name.IsEmpty()) name = project->GetProjectName() + u"_HisLog";
        CString ext = GetGlobalData().m_strADOCEDataSourceExt;
        if (ext.IsEmpty()) ext = u".sdf";
        return project->GetLogPath() + name + ext;
    }
    CWdeDoc* GetChildProject(CWdeDoc* project, const CString& name) override { return project->GetChildProject(name); }
    IInMemoryDatabase* CreateImdbConnection() override {
        auto* handle = new CImdbHandle;
        (*handle)->m_dateOrder = 2;  // dates in the statements are year first
        return handle;
    }
};

}  // namespace

void InstallHistoryViewerLink() {
    static CHistoryViewerLink link;
    InstallHistoryViewerProject(&link);
}
