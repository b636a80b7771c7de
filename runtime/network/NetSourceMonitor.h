// One client source of the network server: a station, web client or tool
// that talks to it, with its session number, user and watched variables.
#pragma once

#include "platform/platform.h"

#include "runtime/rtdb/PropertyBaseUpdater.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

class CNetworkServer;
class CDBVariableObj;

// A user the project admitted: name and access level (-1: the group's).
struct CNetUser {
    CString Name;
    int Level = 0;
};

class CNetSourceMonitor : public CPropertyBaseUpdater {
public:
    enum : uint8_t { Authenticated = 1, Busy = 2, DeleteWhenDone = 4, Notify = 8 };
    using Job = std::function<void(CNetSourceMonitor*)>;

    CNetSourceMonitor(CNetworkServer* server, const CString& address);
    ~CNetSourceMonitor() override;

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 0; }
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;
    // A watched variable changed (on the writer's thread): queued for the
    // server's main thread.
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override;

    // Sets the notify flag and the address notices go to.
    void BuildReplyAddress();
    // TRUE when no server-side screen window is left (none is kept yet).
    BOOL ReleaseWindow() { return TRUE; }
    bool Has(uint8_t flag) const { return (Flags & flag) != 0; }

    // Watching: the variable is marked in use with this source as requester.
    void Watch(CDBVariableObj* variable, const CString& remoteName);
    void Unwatch(const CString& remoteName);
    bool Watches(CDBVariableObj* variable) const;
    void UnwatchAll();

    CString Name;
    CString ReplyAddress;
    uint32_t ClientKind = 0;
    DWORD LastActivity = 0;
    uint8_t FailureCount = 0;
    int32_t Number = 0;
    bool HasUser = false;
    CNetUser User;
    uint8_t Flags = 0;
    std::deque<Job*> Jobs;
    CNetworkServer* Server;

private:
    std::map<std::u16string, CDBVariableObj*> m_watched;
};
