// How the network client reaches one server (time-out, log-on user,
// transport, priority, dial-up station), and the run-time state of the
// conversation with it: session, connected variables, request queues.
#pragma once

#include "platform/platform.h"

#include "runtime/rtdb/PropertyBaseUpdater.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CNetworkClient;
class CSetServerInUse;
class CDBVariableObj;
class CClientRulesInterface;

namespace markup {
class CMarkupArchive;
}

// Names other threads hand to the client thread, with the answers it gives.
struct CClientRequestQueue {
    CClientRequestQueue();
    ~CClientRequestQueue();
    CClientRequestQueue(const CClientRequestQueue&) = delete;
    CClientRequestQueue& operator=(const CClientRequestQueue&) = delete;
    bool IsPending(const CString& name) const;

    std::deque<CString> Pending;
    std::map<std::u16string, BOOL> Results;
    HANDLE Served = nullptr;  // auto-reset
};

class CClientRules : public CPropertyBaseUpdater {
public:
    enum Queue { RunScript, StopScript, FireEvent, AreaOn, AreaActive, QueueCount };

    explicit CClientRules(CNetworkClient* owner, const CString& name = CString());
    ~CClientRules() override;
    CClientRules(const CClientRules&) = delete;
    CClientRules& operator=(const CClientRules&) = delete;

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 105; }
    // The settings, the name included; anything but rules is refused.
    void CopyFrom(const CPropertyBaseUpdater& source) override;
    IDispatch* GetIDispatch(BOOL addRef) override;
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;
    void SerializeXML(markup::CMarkupArchive& ar);

    // ---- Settings.
    CString Name;
    DWORD NetworkClientTimeout = 2000;
    BYTE MaxProcessingRetries = 3;
    DWORD WaitTimeAfterProcessing = 2000;
    CString DefaultClientUser;
    DWORD DefaultPingTime = 250;
    signed char defPriority = 0;
    BYTE defProtocol = 1;  // 0/1 TCP, 2 UDP, 3 HTTP, 4 shared memory
    CString RASStation;
    bool useRAS = false;

    // ---- Run-time state.
    CNetworkClient* Owner = nullptr;
    LONG InUseCount = 0;
    UINT LastMessage = 0;
    // The server answered the last log-on with a refusal (a wrong password,
    // an unknown user): asking again at once would only be refused again and
    // keep the server's lock-out of the user armed.
    bool LogOnRefused = false;
    // The last log-on was told and no request has been served since: a
    // server that takes log-ons and fails every request after them is told
    // of once, not at every log-on again.
    bool LogOnTold = false;
    std::atomic<uint32_t> Session{0};
    std::atomic<bool> LoggedOn{false};
    std::recursive_mutex ServerLock;
    std::atomic<LONG> GuardCount{0};
    CSetServerInUse* Guard = nullptr;
    bool UsesRAS = false;
    std::atomic<bool> GuardHeld{false};
    std::vector<CDBVariableObj*> Connected;
    std::map<std::u16string, CDBVariableObj*> RemoteNames;
    CClientRequestQueue Queues[QueueCount];

    // The automation object's hand-over (see CClientRulesInterface).
    CClientRulesInterface* Automation = nullptr;
};
