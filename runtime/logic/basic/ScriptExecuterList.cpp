// Script executers per project and the action of Script commands.
#include "platform/platform.h"

#include "runtime/logic/basic/ScriptExecuterList.h"

#include "runtime/commands/CommandHost.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/logic/basic/ScriptExecuter.h"
#include "runtime/logic/basic/ScriptResource.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace {
struct ProjectScripts {
    std::map<CString, std::unique_ptr<CScriptExecuter>> byName; // lower-case name
};
std::mutex g_lock;
std::map<CWdeDoc*, ProjectScripts> g_projects;

CString Key(const CString& name) {
    CString key = name;
    key.Trim();
    key.MakeLower();
    return key;
}

// Script commands: 0 run, 1 run and wait (the command's time-out), 2 run
// safe, 3 stop.
BOOL ScriptCommandAction(CCommandInterpreter& command, CWdeDoc* document, CPropertyBaseUpdater*) {
    ScriptCommandArgs args;
    command.GetScriptCommand(args);
    if (args.script.IsEmpty()) return FALSE;
    if (args.action == 3) return StopProjectScript(document, args.script);
    CString text = args.script;
    if (!args.parameters.IsEmpty()) text += u"," + args.parameters;
    const DWORD wait = args.action == 1 ? (args.timeout ? args.timeout : 5000) : 0;
    return RunProjectScript(document, text, wait, args.newInstAllowed != 0);
}
} // namespace

CString GetProjectScriptPath(CWdeDoc* project, const CString& name) {
    CString folder;
    if (IProjectLink* link = GetProjectLink(); link && project) folder = link->GetFolder(project, ProjectFolder::Project);
    CString file = name;
    if (GetResourceTypeForFile(file) != 0) file += u".hmibas";
    return folder + file;
}

CScriptExecuter* FindProjectScript(CWdeDoc* project, const CString& name) {
    std::lock_guard guard(g_lock);
    auto p = g_projects.find(project);
    if (p == g_projects.end()) return nullptr;
    auto e = p->second.byName.find(Key(name));
    return e == p->second.byName.end() ? nullptr : e->second.get();
}

BOOL RunProjectScript(CWdeDoc* project, const CString& nameAndParameters, DWORD waitMs, BOOL newInstance,
                      IDispatch* user) {
    RegisterScriptStrings();
    CString name = nameAndParameters, parameters;
    const int comma = name.Find(u',');
    if (comma >= 0) {
        parameters = name.Mid(comma + 1);
        name = name.Left(comma);
    }
    name.Trim();
    CScriptExecuter* executer = nullptr;
    {
        std::lock_guard guard(g_lock);
        auto& slot = g_projects[project].byName[Key(name)];
        if (!slot) {
            CScriptResource resource(project, name, GetProjectScriptPath(project, name));
            if (name.IsEmpty() || !resource.AcquireResource(nullptr, FALSE)) {
                g_projects[project].byName.erase(Key(name));
                GetGlobalData().LogSystemMessage(IDS_SCRIPT_NOT_FOUND, LOG_COLOUR_MESSAGE, name);
                return FALSE;
            }
            slot = std::make_unique<CScriptExecuter>(&resource, nullptr);
            resource.ReleaseResource();
            slot->StartThreads(nullptr, nullptr);
            slot->ResumeThreads();
        }
        executer = slot.get();
    }
    if (waitMs == kScriptOwnTimeout) waitMs = executer->Resource ? executer->Resource->SyncroScriptTimeout : 5000;
    // An idle executer runs the script itself; a further instance is
    // started only while it runs.
    if (executer->IsRunning()) {
        if (newInstance && executer->RunInstance(waitMs, parameters.GetString(), user)) return TRUE;
        GetGlobalData().LogSystemMessage(IDS_SCRIPT_TOO_MANY_INSTANCES, LOG_COLOUR_MESSAGE, name);
        return FALSE;
    }
    executer->Parameters = parameters;
    if (user) executer->SetUser(user);
    return executer->Execute(waitMs);
}

BOOL StopProjectScript(CWdeDoc* project, const CString& name) {
    CScriptExecuter* executer = FindProjectScript(project, name);
    if (!executer) {
        RegisterScriptStrings();
        GetGlobalData().LogSystemMessage(IDS_SCRIPT_NOT_FOUND, LOG_COLOUR_MESSAGE, name);
        return FALSE;
    }
    executer->Stop(CString());
    std::lock_guard guard(executer->InstancesLock);
    for (CScriptExecuter* instance : executer->Instances) instance->Stop(CString());
    return TRUE;
}

BOOL IsProjectScriptRunning(CWdeDoc* project, const CString& name) {
    CScriptExecuter* executer = FindProjectScript(project, name);
    return executer && executer->IsRunning();
}

void StopProjectScripts(CWdeDoc* project) {
    std::map<CString, std::unique_ptr<CScriptExecuter>> executers;
    {
        std::lock_guard guard(g_lock);
        auto p = g_projects.find(project);
        if (p == g_projects.end()) return;
        executers.swap(p->second.byName);
        g_projects.erase(p);
    }
    for (auto& [name, executer] : executers) executer->PreStopNotice(TRUE);
    for (auto& [name, executer] : executers) executer->RequestStop();
    for (auto& [name, executer] : executers) {
        const DWORD start = GetTickCount();
        const DWORD limit = executer->Resource->SyncroScriptTimeout + 5000;
        while (!executer->WaitStopped() && GetTickCount() - start < limit) Sleep(20);
    }
}

void InstallScriptCommands() { SetCommandAction(enum_ct_script, &ScriptCommandAction); }
