// What the system variables read of their project beyond the database: the
// expression evaluator and the alarms. The application installs it at start;
// until then the alarm and expression names read 0 and the alarm commands do
// nothing.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class CWdeDoc;
class CAlarmThresholdObject;
class CPropertyBaseUpdater;

class ISystemVariableProject {
public:
    virtual ~ISystemVariableProject() = default;

    // Expressions registered with the project's evaluator; nothing while its
    // thread cannot be pinned.
    virtual std::optional<UINT> GetExpressionCount(CWdeDoc* project) = 0;
    virtual UINT GetNotAcknowledgedAlarmCount(CWdeDoc* project) = 0;
    virtual UINT GetActiveAlarmCount(CWdeDoc* project) = 0;
    virtual UINT GetSubscribedAlarmCount(CWdeDoc* project) = 0;
    // Entries waiting in the historical-log and data-logger threads; nothing
    // while the thread cannot be pinned.
    virtual std::optional<UINT> GetPendingLogEntries(CWdeDoc* project) = 0;
    virtual std::optional<UINT> GetPendingDataLoggerEntries(CWdeDoc* project) = 0;
    // The historical-log writer's last opening of its database failed; false
    // while its thread cannot be pinned.
    virtual bool IsHisLogOpenFailed(CWdeDoc* project) = 0;
    // The scan time (ms) last taken by the project's own IL logic thread;
    // nothing while the project has none.
    virtual std::optional<ULONG> GetILLogicCycleTime(CWdeDoc* project) = 0;
    // The process's in-memory database: bytes in use of its local pool and
    // of its shared memory, and the sizes reserved for them; nothing while
    // the process has no instance.
    struct ImdbMemory {
        uint64_t localUsed = 0, sharedUsed = 0, localReserved = 0, sharedReserved = 0;
    };
    virtual std::optional<ImdbMemory> GetImdbMemory() = 0;
    // The project's last-interaction file, written again once a minute.
    virtual void WriteLastInteractionFile(CWdeDoc* project) = 0;
    enum class Loaded { Scripts, Screens, Accelerators, Menus };
    // The clients of the project's network server by transport (web: the
    // web clients among them) and the messages waiting on each transport;
    // none for a transport that does not run.
    struct NetworkCounts {
        UINT tcp = 0, udp = 0, http = 0, local = 0, web = 0;
        std::optional<UINT> tcpOutgoing, udpOutgoing, httpOutgoing, localOutgoing;
    };
    virtual NetworkCounts GetNetworkCounts(CWdeDoc* project) = 0;
    virtual UINT GetLoadedResourceCount(CWdeDoc* project, Loaded kind) = 0;

    // The observer hears every later state change of the project's alarms
    // (OnAlarmStateChanged); the answer is the active thresholds with their
    // states at the time.
    virtual std::vector<std::pair<CAlarmThresholdObject*, int>>
    RegisterAlarmObserver(CWdeDoc* project, CPropertyBaseUpdater* observer) = 0;
    virtual void UnregisterAlarmObserver(CWdeDoc* project, CPropertyBaseUpdater* observer) = 0;
    // The threshold's text in the first language.
    virtual CString GetAlarmDisplayText(CAlarmThresholdObject* threshold) = 0;

    // The alarm commands, for no user and every area.
    virtual bool HasParentProject(CWdeDoc* project) = 0;
    // Reads the project-wide silence from the settings and answers it.
    virtual bool ReadProjectSilence(CWdeDoc* project) = 0;
    virtual bool IsAlarmSoundOn(CWdeDoc* project) = 0;
    virtual void ToggleAlarmSound(CWdeDoc* project) = 0;
    virtual void AckAllAlarms(CWdeDoc* project) = 0;
    virtual void ResetAllAlarms(CWdeDoc* project) = 0;
    virtual int GetProfileInt(const char16_t* section, const char16_t* entry, int defaultValue) = 0;
};

void InstallSystemVariableProject(ISystemVariableProject* project);
ISystemVariableProject* GetSystemVariableProject();
