// The project document as the network server's alarm and project-service
// requests ask for it: alarm thresholds by unique id, acknowledge and reset,
// alarm areas, scheduler plans, scripts, events, the restart request, the
// name lists, the statistics and the scripts' remote trace.
#include "platform/platform.h"

#include "runtime/app/NetServerTablesLink.h"

#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmThresholdObject.h"
#include "runtime/app/ProjectLoggers.h"
#include "runtime/app/ProjectLogic.h"
#include "runtime/app/User.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/RuntimeStatistics.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/logging/HisLogThread.h"
#include "runtime/logic/basic/ScriptExecuter.h"
#include "runtime/logic/basic/ScriptExecuterList.h"
#include "runtime/logic/il/ILCode.h"
#include "runtime/logic/objects/ExpEvaluatorThread.h"
#include "runtime/logic/schedulers/SchedulerObject.h"
#include "runtime/network/NetSourceMonitor.h"
#include "runtime/network/ServerProjectRequests.h"
#include "platform/ui/WinUser.h"
#include "runtime/rtdb/DBConnections.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace {

CAlarmManager* AlarmsOf(CWdeDoc* project) {
    CWdeDoc* owner = project ? project->GetAlarmOwner() : nullptr;
    return owner ? owner->GetAlarmManager() : nullptr;
}

CUser* UserOf(CWdeDoc* project, const CNetUser* user) {
    CWdeDoc* root = project ? project->GetRootDocument() : nullptr;
    CUserManager* users = root ? root->GetUserManager() : nullptr;
    return users && user ? users->FindUser(user->Name) : nullptr;
}

// A mask of 0 or 0xFFFF0000 admits everyone, as a variable's or a recipe
// column's does; else the user's mask must share a bit.
bool MaskAdmits(DWORD mask, CWdeDoc* project, const CNetUser* user) {
    if (mask == 0 || mask == 0xFFFF0000u) return true;
    CUser* u = UserOf(project, user);
    return u && (u->GetAccessMask() & mask) != 0;
}

class CNetServerProjectLink : public INetProjectServices {
public:
    CAlarmThresholdObject* FindAlarm(CWdeDoc* project, DWORD uniqueId) override {
        CAlarmManager* alarms = AlarmsOf(project);
        return alarms ? alarms->FindUniqueId(uniqueId) : nullptr;
    }

    void ReadAlarmRow(CAlarmThresholdObject* t, netjobs::AlarmRowData& row) override {
        const ThresholdState s = t->GetState();
        row.uniqueId = s.uniqueId;
        t->GetDisplayTexts(row.text, row.help, nullptr);
        row.timeOn = s.timeOn;
        row.timeAck = s.timeAck;
        row.timeOff = s.timeOff;
        row.timeReset = s.timeReset;
        row.severity = t->Severity.load();
        row.status = s.status >= 0 && s.status <= 4 ? s.status : 0;
        row.totalTimeOn = s.totalTimeOn;
        row.lastOn = s.onPeriodStart.m_dt;
        row.onCount = s.totNumOn;
        row.ackCount = s.totNumAck;
        row.resetCount = s.totNumReset;
        row.textColor = t->TextColor;
        row.backColor = t->BackColor;
        row.blinkTextColor = t->BlinkTextColor;
        row.blinkBackColor = t->BlinkBackColor;
        row.blinkOnNewAlarm = t->HasOption(ALARM_OPT_BLINK_ON_NEW);
    }

    void ReadAlarmAckInfo(CAlarmThresholdObject* t, NetAlarmAckInfo& info) override {
        const ThresholdState s = t->GetState();
        info.supportAck = t->HasOption(ALARM_OPT_SUPPORT_ACK);
        info.commentOnAck = t->CommentOnAck;
        info.status = s.status;
        t->GetDisplayTexts(info.text, info.help, nullptr);
        info.timeOn = s.timeOn;
        info.timeOff = s.timeOff;
    }

    bool CanWriteAlarm(CWdeDoc*, CAlarmThresholdObject* t, const CNetUser* user) override {
        const CString name = user ? user->Name : CString();
        return t->CheckWriteAccess(user ? &name : nullptr);
    }

    bool CanReadAlarm(CWdeDoc*, CAlarmThresholdObject* t, const CNetUser* user) override {
        const CString name = user ? user->Name : CString();
        return t->CheckReadAccess(user ? &name : nullptr);
    }

    void ReadAlarmFilterInfo(CAlarmThresholdObject* t, CString& area, CString& text, DWORD& severity,
                             int& status) override {
        CString help;
        area = t->Area;
        t->GetDisplayTexts(text, help, nullptr);
        severity = t->Severity.load();
        status = t->GetStatus();
    }

    void SetAlarmComment(CAlarmThresholdObject* t, const CString& comment) override {
        std::lock_guard guard(t->StateLock);
        t->PendingComment = comment;
        t->CommentGiven = true;
    }

    void AckAlarms(CWdeDoc* project, const CNetUser* user, const CString& area, CAlarmThresholdObject* one,
                   bool collect, std::vector<DWORD>* needComment) override {
        CAlarmManager* alarms = AlarmsOf(project);
        if (!alarms) return;
        const CString name = user ? user->Name : CString();
        CThresholdList list = one ? CThresholdList{one} : alarms->GetAllThresholds();
        for (CAlarmThresholdObject* t : list) t->AckAllMark = true;
        CThresholdList waiting;
        alarms->AckAlarms(list, false, &name, area.IsEmpty() ? nullptr : &area, collect, collect ? &waiting : nullptr);
        if (needComment)
            for (CAlarmThresholdObject* t : waiting) needComment->push_back(t->GetState().uniqueId);
    }

    void ResetAlarms(CWdeDoc* project, const CNetUser* user, const CString& area, CAlarmThresholdObject* one) override {
        CAlarmManager* alarms = AlarmsOf(project);
        if (!alarms) return;
        const CString name = user ? user->Name : CString();
        alarms->ResetAlarms(one ? CThresholdList{one} : alarms->GetAllThresholds(), false, &name,
                            area.IsEmpty() ? nullptr : &area);
    }

    bool IsAlarmAreaOn(CWdeDoc* project, const CString& area) override {
        CAlarmManager* alarms = AlarmsOf(project);
        return alarms && alarms->IsAlarmAreaOn(area);
    }
    bool IsAlarmAreaActive(CWdeDoc* project, const CString& area) override {
        CAlarmManager* alarms = AlarmsOf(project);
        return alarms && alarms->IsAlarmAreaActive(area);
    }

    bool ReadSchedulerPlan(CWdeDoc* project, const CNetUser* user, const CString& child, const CString& name, int form,
                           CString& plan) override {
        CSchedulerObject* s = Scheduler(project, child, name);
        if (!s) return false;
        if (PasswordManagement(project) && !MaskAdmits(s->AccessLevelRead, project, user)) return false;
        return (form < 2 ? s->GetPlanString(plan, form == 1) : s->GetPlanItemsXml(plan, form == 3)) != FALSE;
    }

    uint32_t WriteSchedulerPlan(CWdeDoc* project, const CNetUser* user, const CString& child, const CString& name,
                                int form, const CString& plan) override {
        CSchedulerObject* s = Scheduler(project, child, name);
        if (!s) return 3;
        // A plan changes what the plant does: the write mask counts with or
        // without password management.
        if (!MaskAdmits(s->AccessLevelWrite, project, user)) return 1001;
        const BOOL set = form < 2 ? s->SetPlanString(plan, form == 1) : s->SetPlanItemsXml(plan, form == 3);
        return set && s->SavePlanFile() ? 1 : 3;
    }

    bool RunScript(CWdeDoc* project, const CString& script, bool stop) override {
        if (!project || script.IsEmpty()) return false;
        return (stop ? project->StopScript(script) : project->RunScript(script, 0, TRUE)) != FALSE;
    }

    bool ExecuteEvent(CWdeDoc* project, const CString& event) override {
        CProjectLogic* logic = project ? project->GetProjectLogic() : nullptr;
        return logic && logic->ExecuteEvent(event) != 0;
    }

    bool PasswordManagement(CWdeDoc* project) override {
        CWdeDoc* root = project ? project->GetRootDocument() : nullptr;
        CUserManager* users = root ? root->GetUserManager() : nullptr;
        return users && users->IsPasswordMngEnabled();
    }

    int UserLevel(CWdeDoc* project, const CNetUser* user) override {
        CUser* u = UserOf(project, user);
        return u ? u->GetLevel() : (user ? user->Level.load() : 0);
    }

    void RequestRestart(CWdeDoc* project, const CString& userName) override {
        CGlobalData& g = GetGlobalData();
        g.m_strRestartProject = project->GetPathName();
        g.m_bRestartRequest = true;
        CString text;
        text.Format(u"Restarting Project '%s' as Remote User '%s' has requested", g.m_strRestartProject.GetString(),
                    userName.GetString());
        g.LogSystemText(text, 2);
        if (HWND main = static_cast<HWND>(g.m_pMainWnd)) PostMessageW(main, WM_APP + 0x50d, 0, 0);
    }

    // The trace is the executer's synchronisation with a remote station: the
    // engine reports the script's trace lines through it while it is on.
    bool HasScriptExecuter(CWdeDoc* project, const CString& script) override {
        return project && FindProjectScript(project, script) != nullptr;
    }
    bool SetScriptTrace(CWdeDoc* project, const CString& script, bool on) override {
        const std::shared_ptr<CScriptExecuter> executer = project ? FindProjectScript(project, script) : nullptr;
        if (!executer || !executer->SetSyncEnabled(on ? TRUE : FALSE)) return false;
        // Lines the holder did not fetch are not handed to the next one.
        CString stale;
        if (!on)
            while (executer->GetSyncOutput(stale)) {}
        return true;
    }
    void QueueScriptInput(CWdeDoc* project, const CString& script, const CString& line) override {
        if (const std::shared_ptr<CScriptExecuter> executer = project ? FindProjectScript(project, script) : nullptr)
            executer->AddSyncInput(line);
    }
    bool TakeScriptOutput(CWdeDoc* project, const CString& script, CString& line) override {
        const std::shared_ptr<CScriptExecuter> executer = project ? FindProjectScript(project, script) : nullptr;
        return executer && executer->GetSyncOutput(line) != FALSE;
    }

    CWdeDoc* GetChildProject(CWdeDoc* project, const CString& name) override {
        return project ? project->GetChildProject(name) : nullptr;
    }
    void GetSchedulerNameList(CWdeDoc* project, const CNetUser* user, CString& list) override {
        project->GetSchedulerNameList(list, UserOf(project, user), TRUE);
    }
    void GetVariableNameList(CWdeDoc* project, const CNetUser* user, CString& list) override {
        project->GetVariableNameList(list, UserOf(project, user), TRUE);
    }

    CString GetStatisticsXml(CWdeDoc* project, int kind, const NetClientCounts& clients) override {
        markup::CMarkupArchive ar(0x11);
        if (kind == 11) {
            if (CILCode* il = project ? project->GetILCode() : nullptr) il->SerializeRunStateXML(ar);
        } else if (kind == 10) {
            WriteScriptStates(ScriptStates(project), ar);
        } else {
            WriteRuntimeStatistics(StatisticSources(project, clients), ar);
        }
        return ar.GetDoc();
    }

private:
    // Every script resource of the project (its ".hmibas" files) with the
    // state of its executer; a script that has not run has none.
    static std::vector<ScriptState> ScriptStates(CWdeDoc* project) {
        std::vector<ScriptState> states;
        if (!project) return states;
        const CString folder = project->GetProjectPath();
        WIN32_FIND_DATAW data{};
        HANDLE find = FindFirstFileW((folder + u"*.hmibas").GetString(), &data);
        if (find == INVALID_HANDLE_VALUE) return states;
        do {
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            CString name(data.cFileName);
            const int dot = name.ReverseFind(u'.');
            if (dot <= 0 || name.Mid(dot).CompareNoCase(u".hmibas") != 0) continue;
            ScriptState state;
            state.Name = name.Left(dot);
            if (const std::shared_ptr<CScriptExecuter> e = FindProjectScript(project, state.Name)) {
                state.Loaded = true;
                state.Error = e->Aborted.load();
                state.ErrorText = e->LastError;
                state.Running = e->Running.load();
                state.Paused = e->Paused.load();
                state.StartTime = e->StartTime;
                state.TotalRunTime = e->TotalRunTime;
            }
            states.push_back(state);
        } while (FindNextFileW(find, &data));
        FindClose(find);
        return states;
    }

    static RuntimeStatisticSources StatisticSources(CWdeDoc* project, const NetClientCounts& clients) {
        RuntimeStatisticSources s;
        s.tcpClients = [n = clients.tcp] { return n; };
        s.udpClients = [n = clients.udp] { return n; };
        s.httpClients = [n = clients.http] { return n; };
        s.localClients = [n = clients.local] { return n; };
        s.webClients = [n = clients.web] { return n; };
        s.tcpOutgoing = [n = clients.tcpOutgoing] { return n; };
        s.udpOutgoing = [n = clients.udpOutgoing] { return n; };
        s.httpOutgoing = [n = clients.httpOutgoing] { return n; };
        s.localOutgoing = [n = clients.localOutgoing] { return n; };
        s.projectRunning = [] { return GetAppRunFlags().RuntimeActive.load(); };
        // The in-use totals are the process's, not the project's.
        s.inUseBytes = [] { return UINT(std::max<LONG>(0, InUseIOBytes.load())); };
        s.inUseBits = [] { return UINT(std::max<LONG>(0, InUseIOBits.load())); };
        s.peakInUseBytes = [] { return UINT(InUseIOPeakBytes.load()); };
        if (!project) return s;
        s.alarms = [project] {
            CAlarmManager* alarms = AlarmsOf(project);
            return alarms ? UINT(alarms->GetAllThresholds().size()) : 0u;
        };
        s.alarmSubscriptions = [project] {
            CAlarmManager* alarms = AlarmsOf(project);
            return alarms ? UINT(alarms->GetAlarmObserverCount()) : 0u;
        };
        s.expressions = [project]() -> std::optional<std::pair<UINT, UINT>> {
            CDBVariableDoc* database = project->GetDatabase();
            CLockThreadPointer pin(database ? GetExpressionEvaluator(database) : nullptr);
            auto* evaluator = static_cast<CExpEvaluatorThread*>(pin.Get());
            return evaluator ? std::optional(evaluator->ExpressionCounts()) : std::nullopt;
        };
        s.activeUsers = [project] {
            CWdeDoc* root = project->GetRootDocument();
            CUserManager* users = root ? root->GetUserManager() : nullptr;
            return users ? UINT(users->GetNumActiveUsers()) : 0u;
        };
        s.loadedScripts = [project] {
            UINT n = 0;
            for (const ScriptState& script : ScriptStates(project)) n += script.Loaded ? 1 : 0;
            return n;
        };
        s.historicalLogQueue = [project]() -> std::optional<UINT> {
            CLockThreadPointer pin(project->GetHisLogThread());
            auto* log = static_cast<CHisLogThread*>(pin.Get());
            return log ? std::optional<UINT>(UINT(log->PendingEntries())) : std::nullopt;
        };
        s.traceQueue = [project]() -> std::optional<UINT> {
            CDBVariableDoc* database = project->GetDatabase();
            CLockThreadPointer pin(database ? database->TraceManager.load() : nullptr);
            auto* writer = dynamic_cast<rtdb::ITraceWriterStatus*>(pin.Get());
            return writer ? std::optional<UINT>(UINT(writer->PendingTraceEntries())) : std::nullopt;
        };
        s.dataLoggerQueue = [project] { return GetProjectLoggerQueue(*project); };
        s.inUseVariables = [project] {
            return CountVariables(project, [](CDBVariableObj& v) { return v.InUseCount > 0; });
        };
        s.dynamicVariables = [project] {
            return CountVariables(project, [](CDBVariableObj& v) { return v.DynamicTag; });
        };
        s.loadedScreens = [project] { return UINT(project->GetLoadedScreenCount()); };
        s.loadedMenus = [project] { return UINT(project->GetLoadedMenuCount()); };
        s.loadedAccelerators = [project] { return project->GetActiveAccelerator() ? 1u : 0u; };
        s.pool = [](UINT id) -> std::optional<std::pair<UINT, UINT>> {
            UINT live = 0, peak = 0;
            if (CFixedHeapClass::GetStatisticCounts(id, live, peak)) return std::make_pair(live, peak);
            // A pool of this program that no object has used yet.
            static const UINT pooled[] = {16526, 16527, 16528, 16529, 16530, 16531, 16533, 16535, 16536,
                                          16537, 16538, 16539, 16540, 16541, 16542, 16543, 16544, 16545,
                                          16546, 16547, 16548, 16549, 16550, 16551, 16552, 16553};
            if (std::find(std::begin(pooled), std::end(pooled), id) != std::end(pooled)) return std::make_pair(0u, 0u);
            return std::nullopt;
        };
        return s;
    }

    template <class Test>
    static UINT CountVariables(CWdeDoc* project, Test test) {
        CDBVariableDoc* database = project->GetDatabase();
        if (!database) return 0;
        UINT n = 0;
        for (POSITION pos = database->Variables.GetStartPosition(); pos;) {
            CString key;
            void* value = nullptr;
            database->Variables.GetNextAssoc(pos, key, value);
            if (auto* variable = static_cast<CDBVariableObj*>(value); variable && test(*variable)) ++n;
        }
        return n;
    }

    static CSchedulerObject* Scheduler(CWdeDoc* project, const CString& child, const CString& name) {
        CWdeDoc* target = child.IsEmpty() ? project : (project ? project->GetChildProject(child) : nullptr);
        return target ? target->FindScheduler(name) : nullptr;
    }
};

}  // namespace

void InstallNetServerProjectLink() {
    static CNetServerProjectLink link;
    InstallNetProjectServices(&link);
}
