// The viewers' station channel on the messaging framework. Each request
// that expects a reply is entered in one process-wide table under a number
// of its own; the messenger's callbacks take it out again, so an outcome
// that arrives after its channel went finds nothing and is dropped, and the
// code and first parameter handed to the window are those it sent (a server
// may answer under another code).
#include "platform/platform.h"

#include "runtime/app/ViewerStationLink.h"

#include "runtime/alarms/AlarmManager.h"
#include "runtime/app/ProjectNetwork.h"
#include "runtime/app/User.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/drawing/viewers/ListWindowFrame.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/network/MessageText.h"
#include "runtime/network/NetworkClient.h"
#include "runtime/network/NetworkServer.h"
#include "runtime/network/NetworkStrings.h"
#include "runtime/network/StationMessenger.h"

#include <map>
#include <mutex>

using namespace MsgConnect;

namespace {

// channel is only compared, never dereferenced, so the destructor can pick out its own entries.
// sink is not called directly either; it goes to the registry's Deliver.
struct PendingRequest {
    const void* channel;
    IViewerStationClient* sink;
    UINT code, param1;
};

// Guards both the table and the counter. It is released before the messenger or a sink is called:
// the mutex is not recursive, and a callback on the same thread takes it again in TakePending.
std::mutex g_pendingLock;
std::map<uintptr_t, PendingRequest> g_pending;
// Starts at 1 because Send uses 0 to mean that no entry was made.
uintptr_t g_nextRequest = 1;

// Finds and erases under one lock, so when a reply, a time-out and an error compete for one
// number, only the first gets the entry. On false, out is left as it was.
bool TakePending(uintptr_t id, PendingRequest& out) {
    std::lock_guard<std::mutex> guard(g_pendingLock);
    auto it = g_pending.find(id);
    if (it == g_pending.end()) return false;
    out = it->second;
    g_pending.erase(it);
    return true;
}

// Text and result are read from the message first. The lambda captures locals by reference, so it
// is valid only until this function returns and must not be kept for later.
void OnReply(uintptr_t id, MCMessage* m) {
    PendingRequest p;
    if (!TakePending(id, p)) return;
    CString text;
    GetMessageText(*m, text);
    const UINT result = m->Result;
    CViewerStationRegistry::Get().Deliver(
        p.sink, [&](IViewerStationClient& c) { c.OnServerReply(p.code, p.param1, result, text); });
}

void OnTimeout(uintptr_t id, MCMessage*) {
    PendingRequest p;
    if (!TakePending(id, p)) return;
    CViewerStationRegistry::Get().Deliver(p.sink, [&](IViewerStationClient& c) { c.OnServerTimeout(p.code); });
}

void OnError(uintptr_t id, MCMessage*, int error) {
    PendingRequest p;
    if (!TakePending(id, p)) return;
    CViewerStationRegistry::Get().Deliver(p.sink, [&](IViewerStationClient& c) { c.OnServerError(p.code, error); });
}

// One window's connection to a primary server and an optional backup. The client, station and sink
// are held by reference and the project by plain pointer, so they must outlive the channel.
class CViewerStationChannel final : public IViewerStationChannel {
public:
    CViewerStationChannel(CNetworkClient& client, CNetworkServer& station, CWdeDoc* project, IViewerStationClient& sink,
                          const CString& server, const CString& backup)
        : m_client(client), m_station(station), m_project(project), m_sink(sink) {
        CreateNetworkMessenger(station.Settings, m_set);
        // The name is resolved as an alias before the rules are looked up. Without rules for the
        // primary, m_current stays null and Send returns FALSE.
        m_primary = m_client.GetClientRules(m_client.ResolveAlias(server));
        if (!backup.IsEmpty()) m_backup = m_client.GetClientRules(m_client.ResolveAlias(backup));
        m_current = m_primary;
        if (m_current) m_guard = std::make_unique<CSetServerInUse>(&m_client, m_current->Name);
    }
    ~CViewerStationChannel() override {
        {
            // The entries go before the messenger does, so a callback that runs while the
            // messenger is being destroyed finds nothing to deliver to this channel.
            std::lock_guard<std::mutex> guard(g_pendingLock);
            std::erase_if(g_pending, [this](const auto& entry) { return entry.second.channel == this; });
        }
        DestroyNetworkMessenger(m_set);
        m_guard.reset();
    }

    CString GetServerName() const override { return m_current ? m_current->Name : CString(); }
    bool IsServerInUse() override { return m_current && m_client.IsServerInUse(m_current->Name); }

    // TRUE means that the messenger took the message without an exception; with reply set, the
    // outcome comes later through the sink.
    BOOL Send(UINT code, BYTE priority, UINT param1, UINT param2, const CString& text, bool reply) override {
        if (!m_set.Messenger || !m_current) return FALSE;
        const std::string address = Narrow(m_station.BuildRemoteAddress(*m_current));
        if (address.empty()) return FALSE;
        MCMessage m;
        m.MsgCode = code;
        // Priority 0 selects the server's default: with defPriority 3, a call with 0 sends 3 and a
        // call with 5 sends 5.
        m.Priority = static_cast<int8_t>(priority ? priority : static_cast<BYTE>(m_current->defPriority));
        m.Param1 = param1;
        m.Param2 = param2;
        m.ReplyData = reply ? 1 : 0;
        SetMessageText(m, text);
        uintptr_t id = 0;
        BOOL sent = TRUE;
        try {
            if (!reply) {
                uint32_t result = 0;
                // No table entry is made here, so the sink hears nothing further, and the limit is
                // a fixed 1000 ms instead of the server's own time-out.
                m_set.Messenger->SendMessageTimeout(address.c_str(), &m, 1000, 0, 0, &result);
            } else {
                {
                    // The entry must exist before the send: an outcome may arrive before
                    // SendMessageCallback returns, and would be dropped if its number were not yet
                    // known.
                    std::lock_guard<std::mutex> guard(g_pendingLock);
                    id = g_nextRequest++;
                    g_pending[id] = PendingRequest{this, &m_sink, code, param1};
                }
                m_set.Messenger->SendMessageCallback(address.c_str(), &m, m_current->NetworkClientTimeout, OnReply,
                                                     OnTimeout, OnError, id);
            }
        } catch (...) {
            // A nonzero id means the entry was made. It is withdrawn so that a failed send leaves
            // nothing behind; the caller learns of the failure from FALSE.
            if (id) {
                std::lock_guard<std::mutex> guard(g_pendingLock);
                g_pending.erase(id);
            }
            const CNetException e = DescribeCurrentException();
            GetGlobalData().LogNetClientMessage(IDS_NET_SERVER_ERROR, LOG_COLOUR_ALARM, e.Code, e.Text.Left(128));
            sent = FALSE;
        }
        // Reached after success and failure alike, since the catch lets no exception past; the
        // early returns above come before the text is set.
        free(m.Data);
        return sent;
    }

    void Pump() override {
        if (m_set.Messenger) m_set.Messenger->DispatchMessages();
    }

    // The request's time-out, reported at the messenger's next housekeeping,
    // and a second for the reply on its way.
    DWORD GetAnswerLimit() const override {
        // With a time-out of 5000 this gives 6000 plus the housekeeping interval; 0 means no
        // server is selected.
        return m_current ? m_current->NetworkClientTimeout + kNetworkHousekeepingMs + 1000 : 0;
    }

    bool SwitchServer() override {
        if (!m_backup) return false;
        // Released first, because the assignment below would otherwise mark the new server while
        // the old one is still marked.
        m_guard.reset();
        m_current = m_current == m_primary ? m_backup : m_primary;
        m_guard = std::make_unique<CSetServerInUse>(&m_client, m_current->Name);
        return true;
    }

    // The active user takes precedence; the current server's default user is tried only when
    // nobody is active. If neither exists, found keeps its initial value.
    ViewerLogOnUser FindLogOnUser() override {
        ViewerLogOnUser out;
        CUserManager* users = m_project ? m_project->GetUserManager() : nullptr;
        if (!users) return out;
        CUser* user = users->GetActiveUser();
        if (!user && m_current && !m_current->DefaultClientUser.IsEmpty())
            user = users->FindUser(m_current->DefaultClientUser);
        if (!user) return out;
        out.found = true;
        out.name = user->m_strName;
        out.password = user->GetPassword();
        if (CAlarmManager* alarms = m_project->GetAlarmManager()) out.soundOn = alarms->IsAlarmSoundOn(&out.name);
        return out;
    }

private:
    CNetworkClient& m_client;
    CNetworkServer& m_station;
    CWdeDoc* m_project;
    IViewerStationClient& m_sink;
    CNetworkMessengerSet m_set;
    CClientRules* m_primary = nullptr;
    CClientRules* m_backup = nullptr;
    // Equals m_primary or m_backup, or is null; the rules are never deleted here.
    CClientRules* m_current = nullptr;
    // Follows m_current: whoever changes the server must replace this mark too.
    std::unique_ptr<CSetServerInUse> m_guard;
};

// Matches the factory's signature by taking client, station and project from the window; null when
// the window has no project or the project no network.
std::unique_ptr<IViewerStationChannel> ChannelOfWindow(CDrawObj& window, IViewerStationClient& sink,
                                                       const CString& server, const CString& backup) {
    CWdeDoc* project = window.GetProjectDoc();
    CProjectNetwork* network = project ? project->GetNetwork() : nullptr;
    if (!network) return nullptr;
    return CreateViewerStationChannel(network->Client, network->Server, project, sink, server, backup);
}

}  // namespace

std::unique_ptr<IViewerStationChannel> CreateViewerStationChannel(CNetworkClient& client, CNetworkServer& station,
                                                                  CWdeDoc* project, IViewerStationClient& sink,
                                                                  const CString& server, const CString& backup) {
    // Checked only at creation; a channel already made is not told when the client stops.
    if (!client.IsStarted()) return nullptr;
    return std::make_unique<CViewerStationChannel>(client, station, project, sink, server, backup);
}

void InstallViewerStationLink() { SetViewerStationChannelFactory(ChannelOfWindow); }
