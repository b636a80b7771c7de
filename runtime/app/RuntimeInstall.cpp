// The one place where the higher layers' implementations of the lower layers'
// interfaces are installed.
#include "platform/platform.h"

#include "runtime/app/RuntimeInstall.h"

#include "runtime/app/EventLog.h"
#include "runtime/app/ProjectAlarmLink.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/drivers/DriverLink.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/rtdb/ProjectDriver.h"
#include "runtime/shell/GlobalDrawing.h"

namespace {

// The project as the layers below the application reach it.
class CDocumentProjectLink : public IProjectLink {
public:
    void AddSysLogMessage(CWdeDoc* project, const CString& text, UINT targets) override {
        project->AddSysLogMessage(text, targets);
    }
    CString GetFolder(CWdeDoc* project, ProjectFolder folder) override {
        switch (folder) {
        case ProjectFolder::Project: return project->GetProjectPath();
        case ProjectFolder::Data: return project->GetDataPath();
        case ProjectFolder::Alarms: return project->GetAlarmsPath();
        case ProjectFolder::Drawing: return project->GetDrawingPath();
        case ProjectFolder::Log: return project->GetLogPath();
        case ProjectFolder::DataLoggerRecipe: return project->GetDataLoggerRecipePath();
        case ProjectFolder::NetworkUserLog: return project->GetNetworkUserLogPath();
        }
        return CString();
    }
    IEventLog* GetEventLog(CWdeDoc* project) override { return project->GetEventLog(); }
    UINT GetNumActiveUsers(CWdeDoc* project) override {
        CUserManager* users = project->GetUserManager();
        return users ? UINT(users->GetNumActiveUsers()) : 0;
    }
};

} // namespace

void InstallRuntimeServices() {
    static CDocumentProjectLink project;
    InstallProjectLink(&project);
    InstallProjectDriverFactory(&GetDriverLinkFactory());
    InstallSystemColors(&GetGlobalDrawing());
    static CAppCommandHost commands;
    SetCommandHost(&commands);
}
