// The system variables' view of a project document: its expression
// evaluator and the alarms of its alarm owner.
#include "platform/platform.h"

#include "runtime/app/KivXCEApp.h"
#include "runtime/app/ProjectLoggers.h"
#include "runtime/app/ProjectIL.h"
#include "runtime/app/ProjectNetwork.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmThresholdObject.h"
#include "runtime/foundation/SafeWinThreadPointer.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/logging/HisLogThread.h"
#include "runtime/logic/basic/ScriptExecuterList.h"
#include "runtime/logic/objects/ExpEvaluatorThread.h"
#include "runtime/rtdb/SystemVariableProject.h"

namespace {

CAlarmManager* AlarmsOf(CWdeDoc* project) {
    CWdeDoc* owner = project ? project->GetAlarmOwner() : nullptr;
    return owner ? owner->GetAlarmManager() : nullptr;
}

class CSystemVariableLink : public ISystemVariableProject {
public:
    std::optional<UINT> GetExpressionCount(CWdeDoc* project) override {
        CDBVariableDoc* database = project ? project->GetDatabase() : nullptr;
        CLockThreadPointer pin(database ? GetExpressionEvaluator(database) : nullptr);
        auto* evaluator = static_cast<CExpEvaluatorThread*>(pin.Get());
        if (!evaluator) return std::nullopt;
        return evaluator->ExpressionCounts().first;
    }
    UINT GetNotAcknowledgedAlarmCount(CWdeDoc* project) override {
        CAlarmManager* alarms = AlarmsOf(project);
        return alarms ? UINT(alarms->GetUnacknowledgedList().size()) : 0;
    }
    UINT GetActiveAlarmCount(CWdeDoc* project) override {
        CAlarmManager* alarms = AlarmsOf(project);
        return alarms ? UINT(alarms->GetActiveList().size()) : 0;
    }
    UINT GetSubscribedAlarmCount(CWdeDoc* project) override {
        CAlarmManager* alarms = AlarmsOf(project);
        return alarms ? UINT(alarms->GetAlarmObserverCount()) : 0;
    }
    std::optional<UINT> GetPendingLogEntries(CWdeDoc* project) override {
        CLockThreadPointer pin(project ? project->GetHisLogThread() : nullptr);
        auto* log = static_cast<CHisLogThread*>(pin.Get());
        return log ? std::optional<UINT>(UINT(log->PendingEntries())) : std::nullopt;
    }
    std::optional<UINT> GetPendingDataLoggerEntries(CWdeDoc* project) override {
        return project ? GetProjectLoggerQueue(*project) : std::nullopt;
    }
    bool IsHisLogOpenFailed(CWdeDoc* project) override {
        CLockThreadPointer pin(project ? project->GetHisLogThread() : nullptr);
        auto* log = static_cast<CHisLogThread*>(pin.Get());
        return log && log->OpenFailed.load();
    }
    std::optional<ULONG> GetILLogicCycleTime(CWdeDoc* project) override {
        CProjectIL* il = project ? project->GetProjectIL() : nullptr;
        CLockThreadPointer pin(il ? il->GetThread(true) : nullptr);
        auto* thread = static_cast<CILLogicThread*>(pin.Get());
        if (!thread) return std::nullopt;
        return ULONG(thread->CycleTime.load());
    }
    void WriteLastInteractionFile(CWdeDoc* project) override {
        if (project) project->WriteLastInteraction();
    }
    std::optional<ImdbMemory> GetImdbMemory() override {
        ImdbMemory m;
        if (!GetProcessIMDBMemory(m.localUsed, m.sharedUsed, m.localReserved, m.sharedReserved)) return std::nullopt;
        return m;
    }
    NetworkCounts GetNetworkCounts(CWdeDoc* project) override {
        NetworkCounts n;
        CProjectNetwork* network = project ? project->GetNetwork() : nullptr;
        if (!network) return n;
        const NetClientCounts c = network->Server.PublishedCounts();
        n.tcp = c.tcp;
        n.udp = c.udp;
        n.http = c.http;
        n.local = c.local;
        n.web = c.web;
        n.tcpOutgoing = c.tcpOutgoing;
        n.udpOutgoing = c.udpOutgoing;
        n.httpOutgoing = c.httpOutgoing;
        n.localOutgoing = c.localOutgoing;
        return n;
    }
    UINT GetLoadedResourceCount(CWdeDoc* project, Loaded kind) override {
        if (!project) return 0;
        switch (kind) {
        case Loaded::Scripts: return UINT(CountProjectScripts(project));
        case Loaded::Screens: return UINT(project->GetLoadedScreenCount());
        case Loaded::Accelerators: return project->GetActiveAccelerator() ? 1u : 0u;
        case Loaded::Menus: return UINT(project->GetLoadedMenuCount());
        }
        return 0;
    }
    std::vector<std::pair<CAlarmThresholdObject*, int>> RegisterAlarmObserver(CWdeDoc* project,
                                                                              CPropertyBaseUpdater* observer) override {
        std::vector<std::pair<CAlarmThresholdObject*, int>> states;
        CAlarmManager* alarms = AlarmsOf(project);
        if (!alarms) return states;
        std::lock_guard guard(alarms->AlarmLock());
        CThresholdList active;
        alarms->RegisterAlarmObserver(observer, &active);
        for (CAlarmThresholdObject* threshold : active) states.emplace_back(threshold, threshold->GetStatus());
        return states;
    }
    void UnregisterAlarmObserver(CWdeDoc* project, CPropertyBaseUpdater* observer) override {
        if (CAlarmManager* alarms = AlarmsOf(project)) alarms->UnregisterAlarmObserver(observer);
    }
    CString GetAlarmDisplayText(CAlarmThresholdObject* threshold) override {
        CString text, help;
        if (threshold) threshold->GetDisplayTexts(text, help, nullptr);
        return text;
    }
    bool HasParentProject(CWdeDoc* project) override { return project && project->GetParentDocument(); }
    bool ReadProjectSilence(CWdeDoc* project) override {
        CAlarmManager* alarms = AlarmsOf(project);
        if (!alarms) return false;
        alarms->ReadAlarmSilence();
        return alarms->IsProjectSilenced();
    }
    bool IsAlarmSoundOn(CWdeDoc* project) override {
        CAlarmManager* alarms = AlarmsOf(project);
        return alarms && alarms->IsAlarmSoundOn(nullptr);
    }
    void ToggleAlarmSound(CWdeDoc* project) override {
        if (CAlarmManager* alarms = AlarmsOf(project)) alarms->ToggleAlarmSound(nullptr);
    }
    void AckAllAlarms(CWdeDoc* project) override {
        if (project) project->AckAllAlarms(nullptr, nullptr, false);
    }
    void ResetAllAlarms(CWdeDoc* project) override {
        if (project) project->ResetAllAlarms(nullptr, nullptr);
    }
    int GetProfileInt(const char16_t* section, const char16_t* entry, int defaultValue) override {
        return int(GetKivXCEApp().GetProfileInt(section, entry, defaultValue));
    }
};

}  // namespace

void InstallSystemVariableLink() {
    static CSystemVariableLink link;
    InstallSystemVariableProject(&link);
}
