// A trend's conversation with its history server. The trend pumps the
// channel on the thread that runs its load, so the messenger is the
// channel's own: its callbacks run on that thread only, and they find the
// channel through a process-wide list, which drops an answer for a channel
// that has gone or for a request that is no longer the one waited for.
#include "platform/platform.h"

#include "runtime/app/TrendHistoryLink.h"

#include "runtime/app/ProjectNetwork.h"
#include "runtime/app/User.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/drawing/trend/TrendHistory.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/msgconnect/MCMessenger.h"
#include "runtime/network/MessageText.h"
#include "runtime/network/NetworkStrings.h"
#include "runtime/network/StationMessenger.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

using namespace MsgConnect;

namespace {

constexpr UINT kLogOff = 1007;
constexpr DWORD kLogOffTimeoutMs = 1000;
constexpr DWORD kPumpWaitMs = 50;

class CStationHistoryChannel;

std::mutex g_channelsLock;
std::map<uint32_t, CStationHistoryChannel*> g_channels;
uint32_t g_nextChannel = 0;

class CStationHistoryChannel : public ITrendHistoryChannel {
public:
    CStationHistoryChannel(CWdeDoc* project, CProjectNetwork& network, CDrawTrendObj& trend)
        : m_project(project), m_network(network), m_trend(trend), m_main(trend.NetworkServer),
          m_backup(trend.BackupServer) {
        CreateNetworkMessenger(m_network.Server.Settings, m_set);
        m_inUse = std::make_unique<CSetServerInUse>(&m_network.Client, Current());
        std::lock_guard<std::mutex> lock(g_channelsLock);
        do {
            m_id = ++g_nextChannel;
        } while (m_id == 0 || g_channels.count(m_id));
        g_channels[m_id] = this;
    }
    ~CStationHistoryChannel() override {
        {
            std::lock_guard<std::mutex> lock(g_channelsLock);
            g_channels.erase(m_id);
        }
        DestroyNetworkMessenger(m_set);
        m_inUse.reset();
    }
    CStationHistoryChannel(const CStationHistoryChannel&) = delete;
    CStationHistoryChannel& operator=(const CStationHistoryChannel&) = delete;

    BOOL Send(CDrawTrendObj&, UINT code, UINT param1, UINT param2, const CString& text, CString& error) override {
        CClientRules* rules = m_network.Client.GetClientRules(Current());
        const CString address = rules ? m_network.Server.BuildRemoteAddress(*rules) : CString();
        if (address.IsEmpty()) {
            error = u"No address for the server '" + Current() + u"'";
            return FALSE;
        }
        if (!m_set.Messenger) {
            error = u"No messenger";
            return FALSE;
        }
        MCMessage m;
        m.MsgCode = code;
        m.Priority = code == kLogOff ? 125 : rules->defPriority;
        m.Param1 = param1;
        m.Param2 = param2;
        m.ReplyData = code == kLogOff ? 0 : 1;
        SetMessageText(m, text);
        const std::string to = Narrow(address);
        bool sent = false;
        try {
            if (code == kLogOff) {
                uint32_t result = 0;
                m_set.Messenger->SendMessageTimeout(to.c_str(), &m, kLogOffTimeoutMs, 1, 0, &result);
            } else {
                m_pending = ++m_request;
                m_set.Messenger->SendMessageCallback(to.c_str(), &m, rules->NetworkClientTimeout, &OnReply, &OnTimeout,
                                                     &OnError, Key());
            }
            sent = true;
        } catch (...) {
            const CNetException e = DescribeCurrentException();
            GetGlobalData().LogNetClientMessage(IDS_NET_SERVER_ERROR, LOG_COLOUR_ALARM, e.Code, e.Text);
            error = e.Text;
            m_pending = 0;
        }
        free(m.Data);
        return sent;
    }

    void Pump(CDrawTrendObj&) override {
        if (!m_set.Messenger) return;
        WaitForSingleObject(m_set.Messenger->m_completedEvent.Handle(), kPumpWaitMs);
        m_set.Messenger->DispatchMessages();
    }

    void FailOver() override {
        if (m_backup.IsEmpty()) return;
        m_inUse.reset();
        m_onBackup = !m_onBackup;
        m_inUse = std::make_unique<CSetServerInUse>(&m_network.Client, Current());
    }

    CString ServerName() override { return Current(); }

    bool LogOnUser(CString& name, CString& password) override {
        CUserManager* users = m_project ? m_project->GetUserManager() : nullptr;
        if (!users) return false;
        CUser* user = users->GetActiveUser();
        if (!user) {
            CClientRules* rules = m_network.Client.GetClientRules(Current());
            if (rules && !rules->DefaultClientUser.IsEmpty()) user = users->FindUser(rules->DefaultClientUser);
        }
        if (!user) return false;
        name = user->m_strName;
        password = user->GetPassword();
        return true;
    }

private:
    CString Current() const { return m_onBackup ? m_backup : m_main; }
    uintptr_t Key() const { return (uintptr_t(m_id) << 32) | m_pending; }

    // The channel and request of a callback; null when either is gone.
    static CStationHistoryChannel* Find(uintptr_t key) {
        std::lock_guard<std::mutex> lock(g_channelsLock);
        auto it = g_channels.find(uint32_t(key >> 32));
        if (it == g_channels.end() || it->second->m_pending != uint32_t(key) || it->second->m_pending == 0)
            return nullptr;
        it->second->m_pending = 0;
        return it->second;
    }
    static void OnReply(uintptr_t key, MCMessage* m) {
        if (CStationHistoryChannel* c = Find(key)) {
            CString text;
            GetMessageText(*m, text);
            c->m_trend.OnServerReply(m->MsgCode, m->Result, text);
        }
    }
    static void OnTimeout(uintptr_t key, MCMessage*) {
        if (CStationHistoryChannel* c = Find(key)) c->m_trend.OnServerTimeout();
    }
    static void OnError(uintptr_t key, MCMessage*, int code) {
        if (CStationHistoryChannel* c = Find(key)) c->m_trend.OnServerError(code);
    }

    CWdeDoc* m_project;
    CProjectNetwork& m_network;
    CDrawTrendObj& m_trend;
    CString m_main, m_backup;
    bool m_onBackup = false;
    CNetworkMessengerSet m_set;
    std::unique_ptr<CSetServerInUse> m_inUse;
    uint32_t m_id = 0;
    // The callbacks run on the pumping thread, which also sends.
    uint32_t m_request = 0, m_pending = 0;
};

std::unique_ptr<ITrendHistoryChannel> MakeChannel(CDrawTrendObj& trend) {
    IDrawScreen* screen = trend.GetScreen();
    CWdeDoc* document = screen ? screen->GetProjectDocument() : nullptr;
    if (!document) document = GetGlobalData().m_pDoc;
    CProjectNetwork* network = document ? document->GetNetwork() : nullptr;
    if (!network || trend.NetworkServer.IsEmpty()) return nullptr;
    return std::make_unique<CStationHistoryChannel>(document, *network, trend);
}

}  // namespace

void InstallTrendHistoryLink() {
    SetTrendHistoryChannelFactory(&MakeChannel);
    // The trends' reports reach the output window's pages.
    CDrawTrendObj::SetSystemMessageSink([](const CString& text) { GetGlobalData().LogSystemText(text); });
    CDrawTrendObj::SetDBMSMessageSink(
        [](const CString& text, int colour) { GetGlobalData().LogDBMSText(text, colour); });
}
