// Script executers per project and the action of Script commands.
#include "platform/platform.h"

#include "runtime/logic/basic/ScriptExecuterList.h"

#include "runtime/foundation/StopDeadline.h"

#include "runtime/commands/CommandHost.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/logic/basic/ScriptExecuter.h"
#include "runtime/logic/basic/ScriptResource.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {
struct ProjectScripts {
    // Shared: a caller that found an executer keeps it while it uses it,
    // even when an unload or the project's stop takes it from the list.
    std::map<CString, std::shared_ptr<CScriptExecuter>> byName;  // lower-case name
    // Executers whose unload timed out after another took their name: they
    // end with the project.
    std::vector<std::shared_ptr<CScriptExecuter>> stranded;
};
std::mutex g_lock;
std::map<CWdeDoc*, ProjectScripts> g_projects;
std::atomic<IScriptServerHandOff*> g_handOff{nullptr};

CString Key(const CString& name) {
    CString key = name;
    key.Trim();
    key.MakeLower();
    return key;
}

// "name,rest": the name and what follows the first comma.
void SplitName(const CString& text, CString& name, CString& rest) {
    const int comma = text.Find(u',');
    name = comma >= 0 ? text.Left(comma) : text;
    rest = comma >= 0 ? text.Mid(comma + 1) : CString();
    name.Trim();
}

// The script resource of a name, loaded for the duration of one call.
class LoadedScript {
public:
    LoadedScript(CWdeDoc* project, const CString& name)
        : resource(project, name, GetProjectScriptPath(project, name)),
          loaded(!name.IsEmpty() && resource.AcquireResource(nullptr, FALSE)) {
        if (loaded) return;
        // The file is named: one that is there but does not load is damaged.
        const CString path = resource.GetFilePath();
        CString line;
        if (!name.IsEmpty() && !path.IsEmpty() && GetFileAttributesW(path.GetString()) != INVALID_FILE_ATTRIBUTES)
            line.Format(u"Cannot read the script '%s': its file '%s' is damaged or not a script", name.GetString(),
                        path.GetString());
        else
            line = FormatResourceString(IDS_SCRIPT_NOT_FOUND, name) +
                   (path.IsEmpty() ? CString() : u" (file '" + path + u"')");
        GetGlobalData().LogSystemText(line, LOG_COLOUR_ALARM);
    }
    ~LoadedScript() {
        if (loaded) resource.ReleaseResource();
    }
    LoadedScript(const LoadedScript&) = delete;
    LoadedScript& operator=(const LoadedScript&) = delete;

    CScriptResource resource;
    const bool loaded;
};

// What a call needs to know of a script. A script that has its executer
// answers from the executer's copy of the resource; any other is read from
// its file for the call (366 when there is none).
struct ScriptLookup {
    ScriptLookup(CWdeDoc* project, const CString& name) {
        {
            std::lock_guard guard(g_lock);
            auto p = g_projects.find(project);
            if (p != g_projects.end())
                if (auto e = p->second.byName.find(Key(name)); e != p->second.byName.end() && e->second) {
                    found = true;
                    runAtServer = e->second->Resource->RunAtServer;
                    ownTimeout = e->second->Resource->SyncroScriptTimeout;
                }
        }
        if (!found) Load(project, name);
    }
    // The file, also for a script whose executer went since the lookup.
    bool Load(CWdeDoc* project, const CString& name) {
        if (!file) file = std::make_unique<LoadedScript>(project, name);
        if (!file->loaded) return false;
        found = true;
        runAtServer = file->resource.RunAtServer;
        ownTimeout = file->resource.SyncroScriptTimeout;
        return true;
    }

    bool found = false, runAtServer = false;
    DWORD ownTimeout = 0;
    std::unique_ptr<LoadedScript> file;
};

// An executer whose unload timed out was asked to end its thread; once that
// thread has ended it gets a new one. False while the old one still runs.
bool EnsureStarted(CScriptExecuter& executer, IStatusTextWindow* statusWnd, IProgressBar* progressBar) {
    if (executer.Ready) return true;
    if (executer.IsRunning() || !executer.WaitStopped()) return false;
    executer.StartThreads(statusWnd, progressBar);
    executer.ResumeThreads(statusWnd, progressBar);
    return true;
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
}  // namespace

void SetScriptServerHandOff(IScriptServerHandOff* handOff) { g_handOff = handOff; }

CString GetProjectScriptPath(CWdeDoc* project, const CString& name) {
    CString folder;
    if (IProjectLink* link = GetProjectLink(); link && project)
        folder = link->GetFolder(project, ProjectFolder::Project);
    CString file = name;
    if (GetResourceTypeForFile(file) != 0) file += u".hmibas";
    return folder + file;
}

std::shared_ptr<CScriptExecuter> FindProjectScript(CWdeDoc* project, const CString& name) {
    std::lock_guard guard(g_lock);
    auto p = g_projects.find(project);
    if (p == g_projects.end()) return nullptr;
    auto e = p->second.byName.find(Key(name));
    return e == p->second.byName.end() ? nullptr : e->second;
}

size_t CountProjectScripts(CWdeDoc* project) {
    std::lock_guard guard(g_lock);
    auto p = g_projects.find(project);
    return p == g_projects.end() ? 0 : p->second.byName.size();
}

BOOL RunProjectScript(CWdeDoc* project, const CString& nameAndParameters, DWORD waitMs, BOOL newInstance,
                      IStatusTextWindow* statusWnd, IProgressBar* progressBar, IDispatch* caller, int flag) {
    RegisterScriptStrings();
    if (!GetAppRunFlags().RuntimeActive.load() || !GetGlobalData().m_bScriptEnginePresent) return FALSE;
    CString name, parameters;
    SplitName(nameAndParameters, name, parameters);
    ScriptLookup script(project, name);
    if (!script.found) return FALSE;
    if (waitMs == kScriptOwnTimeout) waitMs = script.ownTimeout;
    if (IScriptServerHandOff* handOff = g_handOff.load(); handOff && script.runAtServer) {
        BOOL result = FALSE;
        if (handOff->RunAtServer(project, nameAndParameters, waitMs, result)) return result;
    }
    const CString key = Key(name);
    std::shared_ptr<CScriptExecuter> executer;
    {
        std::unique_lock guard(g_lock);
        auto registered = [&] {
            const auto& byName = g_projects[project].byName;
            const auto e = byName.find(key);
            return e != byName.end() && e->second;
        };
        if (!registered() && !script.file) {
            // Unloaded since the lookup: made again from the file.
            guard.unlock();
            if (!script.Load(project, name)) return FALSE;
            guard.lock();
        }
        auto& slot = g_projects[project].byName[key];
        if (!slot) {
            if (GetGlobalData().IsVirtualMemoryLow()) {
                g_projects[project].byName.erase(key);
                guard.unlock();
                GetGlobalData().LogSystemMessage(IDS_SCRIPT_LOW_MEMORY, LOG_COLOUR_ALARM, name);
                return FALSE;
            }
            slot = std::make_shared<CScriptExecuter>(&script.file->resource, nullptr);
            slot->StartThreads(statusWnd, progressBar);
            slot->ResumeThreads(statusWnd, progressBar);
        }
        executer = slot;
        // An idle executer runs the script itself; a further instance is
        // started only while it runs.
        if (EnsureStarted(*executer, statusWnd, progressBar) && !executer->IsRunning()) {
            if (caller) executer->SetUser(caller);
            executer->Parameters = parameters;
            if (flag != 0) executer->CloseAppAfterRun = flag == 1;
            guard.unlock();
            return executer->Execute(waitMs);
        }
    }
    if (newInstance && executer->Ready && executer->RunInstance(waitMs, parameters.GetString(), caller)) return TRUE;
    GetGlobalData().LogSystemMessage(IDS_SCRIPT_TOO_MANY_INSTANCES, LOG_COLOUR_ALARM, name);
    return FALSE;
}

BOOL StopProjectScript(CWdeDoc* project, const CString& nameAndInstance) {
    RegisterScriptStrings();
    CString name, instance;
    SplitName(nameAndInstance, name, instance);
    ScriptLookup script(project, name);
    if (!script.found) return FALSE;
    if (IScriptServerHandOff* handOff = g_handOff.load(); handOff && script.runAtServer) {
        BOOL result = FALSE;
        if (handOff->StopAtServer(project, nameAndInstance, result)) return result;
    }
    const std::shared_ptr<CScriptExecuter> executer = FindProjectScript(project, name);
    if (!executer) return FALSE;
    instance.Trim();
    executer->Stop(instance);
    return TRUE;
}

BOOL UnloadProjectScript(CWdeDoc* project, const CString& nameAndInstance) {
    RegisterScriptStrings();
    CString name, instance;
    SplitName(nameAndInstance, name, instance);
    instance.Trim();
    if (!ScriptLookup(project, name).found) return FALSE;
    const CString key = Key(name);
    std::shared_ptr<CScriptExecuter> executer, owned;
    {
        std::lock_guard guard(g_lock);
        auto p = g_projects.find(project);
        if (p == g_projects.end()) return FALSE;
        auto e = p->second.byName.find(key);
        if (e == p->second.byName.end() || !e->second) return FALSE;
        executer = e->second;
        // A script on a thread of its own leaves the list while that thread
        // ends, so that nobody starts it meanwhile. The shared script thread
        // serves other scripts too: a script there is only stopped and stays.
        if (executer->ThreadStarted && executer->Resource->SeparateThread) {
            owned = std::move(e->second);
            p->second.byName.erase(e);
        }
    }
    executer->Stop(instance);
    if (!owned) return TRUE;
    owned->RequestStop();
    const DWORD limit = 2 * owned->Resource->SyncroScriptTimeout;
    const DWORD start = GetTickCount();
    for (;;) {
        if (owned->WaitStopped()) return TRUE;  // the executer goes with owned
        Sleep(500);
        if (GetTickCount() - start > limit) break;
    }
    std::lock_guard guard(g_lock);
    ProjectScripts& scripts = g_projects[project];
    auto& slot = scripts.byName[key];
    if (!slot)
        slot = std::move(owned);
    else
        scripts.stranded.push_back(std::move(owned));
    return FALSE;
}

BOOL IsProjectScriptRunning(CWdeDoc* project, const CString& name) {
    const std::shared_ptr<CScriptExecuter> executer = FindProjectScript(project, name);
    return executer && executer->IsRunning();
}

void StopProjectScripts(CWdeDoc* project) {
    std::vector<std::shared_ptr<CScriptExecuter>> executers;
    {
        std::lock_guard guard(g_lock);
        auto p = g_projects.find(project);
        if (p == g_projects.end()) return;
        for (auto& [name, executer] : p->second.byName)
            if (executer) executers.push_back(std::move(executer));
        for (auto& executer : p->second.stranded) executers.push_back(std::move(executer));
        g_projects.erase(p);
    }
    for (auto& executer : executers) executer->PreStopNotice(TRUE);
    for (auto& executer : executers) executer->RequestStop();
    for (auto& executer : executers) {
        const DWORD start = GetTickCount();
        const DWORD limit = stopdeadline::Left(executer->Resource->SyncroScriptTimeout + 5000);
        while (!executer->WaitStopped() && GetTickCount() - start < limit) Sleep(20);
    }
}

void InstallScriptCommands() { SetCommandAction(enum_ct_script, &ScriptCommandAction); }
