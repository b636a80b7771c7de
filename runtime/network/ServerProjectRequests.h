// The alarm and project-service requests of the network server and the jobs
// that build lists and statistics: the answer codes and reply texts, over
// what they need of the project (INetProjectServices, which the project
// document implements). Plant-changing requests (acknowledge and reset,
// scheduler plans, scripts, events, restart) are checked against the
// source's user whether or not password management is on.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "runtime/network/ServerJobText.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class CWdeDoc;
class CAlarmThresholdObject;
class CPropertyBaseUpdater;
struct CNetUser;

// What the acknowledge request must know of one threshold.
struct NetAlarmAckInfo {
    bool supportAck = false, commentOnAck = false;
    int status = 0;  // 0 none, 1 OFF, 2 ACKOFF, 3 ON, 4 ACK
    CString text, help;
    SYSTEMTIME timeOn{}, timeOff{};
};

// The sources of the network server by transport, counted on its main thread
// (web: the web and mobile clients among them), and the messages waiting to
// go out on each transport; none for a transport the server does not run.
struct NetClientCounts {
    UINT tcp = 0, udp = 0, http = 0, local = 0, web = 0;
    std::optional<UINT> tcpOutgoing, udpOutgoing, httpOutgoing, localOutgoing;
};

class INetProjectServices {
public:
    virtual ~INetProjectServices() = default;

    // ---- Alarms.
    // The threshold with that unique id; null when none.
    virtual CAlarmThresholdObject* FindAlarm(CWdeDoc* project, DWORD uniqueId) = 0;
    virtual void ReadAlarmRow(CAlarmThresholdObject* threshold, netjobs::AlarmRowData& row) = 0;
    virtual void ReadAlarmAckInfo(CAlarmThresholdObject* threshold, NetAlarmAckInfo& info) = 0;
    virtual bool CanWriteAlarm(CWdeDoc* project, CAlarmThresholdObject* threshold, const CNetUser* user) = 0;
    // The threshold's read access for the user (always with password
    // management off).
    virtual bool CanReadAlarm(CWdeDoc* project, CAlarmThresholdObject* threshold, const CNetUser* user) = 0;
    // What the source's alarm filter tests: area, display text, severity and
    // status.
    virtual void ReadAlarmFilterInfo(CAlarmThresholdObject* threshold, CString& area, CString& text, DWORD& severity,
                                     int& status) = 0;
    virtual void SetAlarmComment(CAlarmThresholdObject* threshold, const CString& comment) = 0;
    // one null: every threshold of the project. collect: thresholds that need
    // a comment are not acknowledged; their unique ids go to needComment.
    virtual void AckAlarms(CWdeDoc* project, const CNetUser* user, const CString& areaFilter,
                           CAlarmThresholdObject* one, bool collect, std::vector<DWORD>* needComment) = 0;
    virtual void ResetAlarms(CWdeDoc* project, const CNetUser* user, const CString& areaFilter,
                             CAlarmThresholdObject* one) = 0;
    virtual bool IsAlarmAreaOn(CWdeDoc* project, const CString& area) = 0;
    virtual bool IsAlarmAreaActive(CWdeDoc* project, const CString& area) = 0;

    // ---- Schedulers, scripts, events, restart.
    // The plan of the scheduler in the project (or the named child project);
    // forms 0/1 week/holiday text, 2/3 their items as XML. False when there is
    // no such scheduler or the user may not read it.
    virtual bool ReadSchedulerPlan(CWdeDoc* project, const CNetUser* user, const CString& child,
                                   const CString& scheduler, int form, CString& plan) = 0;
    // 1 written and saved, 3 failed or unknown, 1001 the user may not write it.
    virtual uint32_t WriteSchedulerPlan(CWdeDoc* project, const CNetUser* user, const CString& child,
                                        const CString& scheduler, int form, const CString& plan) = 0;
    virtual bool RunScript(CWdeDoc* project, const CString& script, bool stop) = 0;
    virtual bool ExecuteEvent(CWdeDoc* project, const CString& event) = 0;
    virtual bool PasswordManagement(CWdeDoc* project) = 0;
    // The user's effective level (its group's when its own is -1).
    virtual int UserLevel(CWdeDoc* project, const CNetUser* user) = 0;
    // Sets the restart request with the project's path, logs it and asks the
    // main window to restart.
    virtual void RequestRestart(CWdeDoc* project, const CString& userName) = 0;
    // ---- The remote trace of a script (its executer's synchronisation).
    // False when the script has no executer (it has not run).
    virtual bool HasScriptExecuter(CWdeDoc* project, const CString& script) = 0;
    // Switches the script's trace on or off; false when it already is so, or
    // the script has no executer.
    virtual bool SetScriptTrace(CWdeDoc* project, const CString& script, bool on) = 0;
    virtual void QueueScriptInput(CWdeDoc* project, const CString& script, const CString& line) = 0;
    // The oldest trace line the script wrote; false when there is none.
    virtual bool TakeScriptOutput(CWdeDoc* project, const CString& script, CString& line) = 0;

    // ---- Lists and statistics.
    // The child project of that name (the project itself for an empty name);
    // null when unknown.
    virtual CWdeDoc* GetChildProject(CWdeDoc* project, const CString& name) = 0;
    virtual void GetSchedulerNameList(CWdeDoc* project, const CNetUser* user, CString& list) = 0;
    virtual void GetVariableNameList(CWdeDoc* project, const CNetUser* user, CString& list) = 0;
    // kind 9 run-time, 10 script, 11 logic statistics as XML text; clients:
    // the server's sources when the request came (kind 9).
    virtual CString GetStatisticsXml(CWdeDoc* project, int kind, const NetClientCounts& clients) = 0;
};

void InstallNetProjectServices(INetProjectServices* services);
INetProjectServices* GetNetProjectServices();

// The least level that runs or stops a script or fires an event remotely.
constexpr int kRemoteCommandLevel = 1;
// The level that restarts the project remotely.
constexpr int kRestartLevel = 1023;

// ---- Alarm rows job (kind 5).
struct NetAlarmQueues {
    std::mutex& queueLock;
    std::deque<CAlarmThresholdObject*>& queue;
    std::mutex& changedLock;
    std::deque<CAlarmThresholdObject*>& changed;
    std::deque<CAlarmThresholdObject*>& inProgress;
};
// listMode: up to countOrId rows (as unsigned) from the queue, else from the
// changed alarms; otherwise the full row of the threshold with that id, or
// notFound. matches: the source's filter and read access.
CString RunAlarmRowsJob(CWdeDoc* project, NetAlarmQueues queues, bool listMode, int32_t countOrId,
                        const netjobs::AlarmClient& client, const std::function<bool(CAlarmThresholdObject*)>& matches,
                        const CString& notFound, const std::function<bool(CAlarmThresholdObject*)>& mayRead);

// The source's alarm filter (area and text patterns, severity and its mode,
// status mask) and the user's read access.
struct NetAlarmFilter {
    CString area, text;
    int32_t severity = 0;
    uint8_t mode = 0;
    uint16_t statusMask = 0;
};
bool MatchesAlarmFilter(CWdeDoc* project, const CNetUser* user, const NetAlarmFilter& filter,
                        CAlarmThresholdObject* threshold);

// ---- Alarm requests.
struct NetAlarmAckAnswer {
    uint32_t answer = 1;
    CString reply;
    bool probe = false;  // -2: the message's code becomes 1043
};
NetAlarmAckAnswer AcknowledgeAlarms(CWdeDoc* project, const CNetUser* user, const CString& areaFilter, int32_t id,
                                    const CString& comment, int clientVersion);
uint32_t ResetAlarms(CWdeDoc* project, const CNetUser* user, const CString& areaFilter, int32_t id);
uint32_t AlarmAreaState(CWdeDoc* project, const CString& area, bool on);

// ---- Project service requests.
uint32_t ReadSchedulerPlan(CWdeDoc* project, const CNetUser* user, int form, const CString& text, CString& reply);
uint32_t WriteSchedulerPlan(CWdeDoc* project, const CNetUser* user, int form, const CString& text);
uint32_t RunOrStopScript(CWdeDoc* project, const CNetUser* user, bool stop, const CString& script);
uint32_t RunEvent(CWdeDoc* project, const CNetUser* user, const CString& event);
uint32_t RestartProject(CWdeDoc* project, const CNetUser* user);
// The remote trace of a script for one source. claim: -1 keep, 0 release,
// other claim. No answer code (0) for an empty text; 3 no such script (or no
// tab), 9 the claim or release failed or another source holds the trace,
// 1001 the user's level is below kRemoteCommandLevel, 1 done (the oldest
// trace line in reply, when there is one). script: the script's name.
uint32_t ScriptRemoteTrace(CWdeDoc* project, const CNetUser* user, const void* source, int32_t claim,
                           const CString& text, CString& reply, CString& script);
// Releases the trace when this source holds it (the source goes).
void ReleaseScriptTrace(CWdeDoc* project, const CString& script, const void* source);

// ---- List and statistics jobs (kinds 14, 15, 9, 10, 11).
CString RunSchedulerListJob(CWdeDoc* project, const CNetUser* user, const CString& child);
CString RunVariableListJob(CWdeDoc* project, const CNetUser* user, const CString& child);
CString RunStatisticsJob(CWdeDoc* project, int kind, const NetClientCounts& clients = {});
