// The network server: settings, start and stop, the main thread and the
// workers, client sessions and the variable requests.
#include "platform/platform.h"

#include "runtime/network/NetworkServer.h"
#include "runtime/network/NetworkServerAutomation.h"

#include "platform/win32/Unicode.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SafeWinThreadPointer.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/msgconnect/PlatformData.h"
#include "runtime/network/ClientRules.h"
#include "runtime/network/MessageText.h"
#include "runtime/network/NetworkStrings.h"
#include "runtime/network/StationTransports.h"
#include "runtime/network/VersionSerializer.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include "platform/net/Winsock.h"
#include "platform/win32/File.h"
#include "platform/win32/Time.h"
#include "platform/ui/WinUser.h"
#include "runtime/foundation/StringTable.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <thread>
#include <tuple>

using namespace MsgConnect;

enum : uint32_t {
    kMsgConnect = 1001,
    kMsgSubscribe = 1002,
    kMsgPoll = 1003,
    kMsgStopMonitoring = 1004,
    kMsgLogOff = 1007,
    kMsgSourceRemoved = 1008,
    kMsgWrite = 1009,
    kMsgVariableChanged = 1010,
    // Not a message code: CheckSourceRequest compares it with Param2 of a connect request to
    // recognise a debugging client. AddSource refuses it as a session number, so a session can't
    // be mistaken for that client.
    kDebugClient = 6000,
};

// A post (change notice, goodbye) the client's notice port has not taken
// in this time is dropped; the session's posts then wait this long before
// the port is tried again.
constexpr uint32_t kPostTimeout = 10000;
constexpr DWORD kNoticeRetryAfter = 60000;

// One thread of the server: the main thread (index -1) or a worker.
class CNetServerThread : public CSafeWinThreadPointer {
public:
    CNetServerThread(CNetworkServer* server, int index) : m_server(server), m_index(index) {}
    int Run() override {
        plat::SetThreadName(m_index < 0 ? "shmi-netserver" : "shmi-networker");
        if (m_index < 0)
            m_server->ServerThreadProc();
        else
            m_server->WorkerThreadProc(m_index);
        return 0;
    }

private:
    CNetworkServer* m_server;
    int m_index;
};

namespace {
// Widens despite its name: Latin-1 bytes become the wide text of a CString. The copy goes through
// c_str(), so it ends at the first null character.
CString Narrowed(const std::string& s) { return CString(plat::FromLatin1(s).c_str()); }
// Map key of a source, taken with its explicit length and without folding case: two spellings of
// one address give two keys.
std::u16string Key(const CString& s) { return std::u16string(s.GetString(), size_t(s.GetLength())); }
// hardware_concurrency may return 0 when the count is unknown. The floor of 1 keeps a
// per-processor pool setting from being multiplied down to nothing.
int Processors() { return std::max(1, int(std::thread::hardware_concurrency())); }

// One program a client can name in Param1 of its connect request. The text goes into the log;
// alternatePassword is handed on to CheckUserLogon.
struct ClientKind {
    uint32_t value;
    const char16_t* text;
    bool alternatePassword;
};
// A value missing from this table doesn't refuse the log-on: CheckSourceRequest then logs
// "Unknown" and checks the password with the alternate flag off.
constexpr ClientKind kClientKinds[] = {
    {7777, u"Mobile 1.0", true},   {7778, u"Mobile 2.0", true},    {7779, u"Java Network", false},
    {7780, u"Native WinCE", true}, {7781, u"Native Win32", false},
};
}  // namespace

// ---- Construction and settings ---------------------------------------------

CNetworkServer::CNetworkServer(CWdeDoc* project, INetworkProject* link)
    : m_pProject(project), m_link(link), m_clientVersion(std::make_unique<VersionSerializerClient1>()) {
    RegisterNetworkStrings();
    // Manual reset, so one cancel stays visible to each later wait of a pausing restart until
    // StartThreads, called from outside that restart, clears it.
    m_restartCancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

// The order matters. ReleaseAll ends the threads first, so the maps and the deferred list can then
// be emptied without their locks. Clearing the maps may defer more sources, so the list is drained
// after them. The cancel event is closed last because ReleaseAll still signals it.
CNetworkServer::~CNetworkServer() {
    ReleaseServerAutomation(this);
    ReleaseAll();
    for (CSourceMap* m : {&TCPSources, &UDPSources, &HTTPSources, &LocalSources}) ClearSourceMap(*m);
    while (!m_deferred.empty()) {
        CNetSourceMonitor* s = m_deferred.front();
        m_deferred.pop_front();
        DestroySource(s);
    }
    CloseHandle(m_restartCancel);
}

int CNetworkServer::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = u"Network Services";
    typeText = u"Network Services";
    return 48;
}
int CNetworkServer::GetStateImage() { return 48; }
// Without keepObject the server deletes itself, so it must live on the heap and the caller must
// not touch it afterwards.
void CNetworkServer::Remove(BOOL keepObject, BOOL) {
    if (!keepObject) delete this;
}

// Reads only: when the archive is storing, nothing is written.
void CNetworkServer::SerializeXML(markup::CMarkupArchive& ar) {
    if (!ar.IsStoring()) Settings.Read(ar);
}

CString CNetworkServer::ProjectFileName() const { return m_link ? m_link->GetProjectFileName() : CString(); }

// To be called inside a catch handler, since it describes the exception being handled at that
// moment. The callers here use it to log a failure and carry on.
void CNetworkServer::ReportServices(UINT id) {
    const CNetException e = DescribeCurrentException();
    GetGlobalData().LogNetServicesMessage(id, LOG_COLOUR_ALARM, e.Code, e.Text, ProjectFileName());
}

// A positive setting is a count, a negative one a count per processor; either is doubled, and at
// least 2 threads come out. With 4 processors, 3 gives 6, -2 gives 2 * 4 * 2 = 16, and 0 gives 2.
int CNetworkServer::WorkerPoolSize(int32_t setting, int processors) {
    const int n = setting < 0 ? -setting * processors : setting;
    return std::max(2, n * 2);
}

// One thread above the worker formula, so a setting of 3 gives 7 and a setting of 0 gives 3.
int CNetworkServer::TransportPoolSize(int32_t setting, int processors) {
    return WorkerPoolSize(setting, processors) + 1;
}

// ---- Version exchange --------------------------------------------------------

CString CNetworkServer::GetServerVersionText() const {
    std::ostringstream out;
    VersionSerializerServer1(2, 3, 3, kRuntimeBuildNumber, 1).Serialize(out);
    return Narrowed(out.str());
}

void CNetworkServer::ReadClientVersion(const CString& text) {
    // The raw pointer that Deserialize returns is owned here at once. If it is null or describes
    // something other than a client, the cast yields null and a default client version takes its
    // place, so m_clientVersion is left holding an object either way.
    std::unique_ptr<VersionSerializer> parsed(VersionSerializer::Deserialize(Narrow(text)));
    if (dynamic_cast<VersionSerializerClient*>(parsed.get()))
        m_clientVersion = std::move(parsed);
    else
        m_clientVersion = std::make_unique<VersionSerializerClient1>();
}

bool CNetworkServer::ShouldAnswerVersion() const {
    // False in one case: a client version of the first kind whose numbers are all zero. That is
    // also what a text that couldn't be read as a client version leaves behind if a default-made
    // version has zero numbers. Any other kind of version is answered.
    auto* c = dynamic_cast<const VersionSerializerClient1*>(m_clientVersion.get());
    return !(c && c->AllNumbersZero());
}

// ---- Start and stop ------------------------------------------------------------

void CNetworkServer::ConfigureInetTransport(MCInetTransport& tr, const CNetTransportSettings& t, uint32_t inactivity,
                                            int processors) {
    // Shared by the TCP and HTTP transports. The caller scales the inactivity time beforehand,
    // because the two use different factors. The messenger is attached as the last step, when the
    // limits and the refusal callback are already in place.
    tr.m_port = t.Port;
    tr.SetTransportMode(0);
    tr.m_inactivityTimeout = inactivity;
    tr.m_maxMessageSize = t.MaxMsgSize;
    tr.m_messageTimeout = t.MaxTimeout;
    tr.m_outgoingSpeedLimit = t.OutgoingMaxSpeed;
    tr.m_incomingSpeedLimit = t.IncomingMaxSpeed;
    tr.m_allowForwarding = t.AllowRouting;
    tr.m_reconnectInterval = t.SocketAttemptsInterval;
    tr.m_maxConnectAttempts = t.SocketAttemptsToConnect;
    if (t.UseSOCKS) {
        tr.m_useSocksProxy = true;
        tr.m_useHttpProxy = false;
        CNetUser user;
        // The SOCKS user must exist in the project. If the name isn't found, neither user nor
        // password is set, while the proxy's host, version and port below still apply.
        if (m_link && !t.SOCKSUser.IsEmpty() && m_link->FindUser(t.SOCKSUser, user)) {
            tr.m_socksUser = Narrow(user.Name);
            CString password;
            // The password is passed to the proxy only if the setting asks for it and the project
            // can supply it; otherwise the user name goes alone.
            if (Settings.SOCKSUseUserPassword && m_link->GetUserPassword(user.Name, password))
                tr.m_socksPassword = Narrow(password);
        }
        tr.m_socksHost = Narrow(t.SOCKSServer);
        tr.m_socksVersion = t.SOCKSVer;
        tr.m_socksPort = t.SOCKSPort;
        tr.m_socksResolveRemotely = t.SOCKSResAdd;
        tr.m_socksAuthentication = t.SOCKSAuth;
    }
    tr.Pool().m_minThreads = TransportPoolSize(t.ThreadPoolSize, processors);
    // ClientThreadLimit bounds the logged-on connections served at once
    // (their jobs' threads); 0: no limit. Connections that have not logged
    // on are bounded apart, in all and per host, and have a short time to
    // log on: neither a flood of them nor idle ones keep a client out. One
    // more thread runs the listener.
    const uint32_t untrusted = UnauthenticatedConnections.load();
    // Summed in 64 bits and capped, so that neither a large limit nor the final + 1 overflows an
    // int. A limit of 20 with 10 connections not logged on gives 31 threads; a limit of 0 stays 0,
    // which means no bound.
    tr.Pool().m_maxThreads =
        t.ClientThreadLimit ? int(std::min<uint64_t>(uint64_t(t.ClientThreadLimit) + untrusted, 0x7FFFFFF0u)) + 1 : 0;
    tr.m_maxServerConnections = t.ClientThreadLimit;
    tr.m_maxConnectionsPerHost = ConnectionsPerHost.load();
    tr.m_maxUntrustedConnections = untrusted;
    tr.m_untrustedTimeLimit = LogOnTimeLimit.load();
    tr.m_maxConnectionsPerTag = ConnectionsPerSession.load();
    // Each refused connection is counted; the log gets one line per host
    // and period (the housekeeping), never one per connection.
    tr.m_onRefused = &CNetworkServer::OnConnectionRefused;
    // The callback is a plain function; this pointer is how it finds its server again.
    tr.m_refusedUserData = this;
    if (!t.BindSourceIP.IsEmpty()) tr.SetBindAddress(Narrow(t.BindSourceIP).c_str());
    tr.SetMessenger(m_messenger);
}

CString CNetworkServer::ServerMappingName() const {
    // The same name stands in the mmf address that BuildRemoteAddress returns, so the two texts
    // must be changed together.
    CString name(u"SolvaneHMICEMMF");
    // A second runtime on the panel must not take over the first one's block.
    if (m_link && m_link->RunningInstances() > 1) {
        CString pid;
        pid.Format(u"%lu", static_cast<unsigned long>(GetCurrentProcessId()));
        name += pid;
    }
    return name;
}

void CNetworkServer::CreateOwnMessenger() {
    // Does nothing when the messenger already exists, so it may be called ahead of StartThreads.
    // The messenger then lasts until ReleaseAll destroys it.
    if (!m_own.Messenger) CreateNetworkMessenger(Settings, m_own);
}

// Builds the server in a suspended state: messenger and queue, transports, router, events, then
// threads. No thread of the server runs before ResumeThreads. The result is TRUE on every path,
// even with the network disabled or a transport that failed; failures show in the log, and later
// code tests the pointers for null.
BOOL CNetworkServer::StartThreads(IStatusTextWindow* statusWnd, IProgressBar* progressBar) {
    CGlobalData& g = GetGlobalData();
    // A restart by the failed main thread must leave the event alone: clearing it would lose a
    // stop that came in from outside during the restart.
    if (!OnRestartingThread()) ResetEvent(m_restartCancel);
    m_resumed = false;
    // A start on demand goes ahead even with the network disabled in the settings. Otherwise
    // nothing is created, and the message is left out when the StartedByClient callback answers
    // true.
    if (!Settings.EnableNetwork && !StartedOnDemand) {
        if (!StartedByClient || !StartedByClient()) g.LogSystemMessage(IDS_NET_SERVER_DISABLED, LOG_COLOUR_NORMAL);
        return TRUE;
    }
    if (!Settings.TCP.Enabled && !Settings.UDP.Enabled && !Settings.HTTP.Enabled && !Settings.Local.Enabled)
        g.LogSystemMessage(IDS_NET_NO_TRANSPORT, LOG_COLOUR_ALARM);
    {
        // Changes queued before this start are dropped. The lock is needed because
        // QueueVariableChange fills the same lists.
        std::lock_guard<std::mutex> lock(m_changeLock);
        m_pendingChanges.clear();
        m_workChanges.clear();
    }
    if (statusWnd && progressBar) progressBar->SetRange(0, 6);
    ShowNetProgress(statusWnd, progressBar, IDS_NET_PROGRESS_SERVER_INIT);
    m_unknownUser = LoadStringResource(IDS_NET_UNKNOWN_USER);
    ClearBannedSources();

    m_messenger = new MCMessenger;
    m_queue = new MCQueue;
    m_queue->SetName("MSQ");
    // HandleRequest is given the queue, not the server. For that reason MapQueue ties the queue to
    // this server before SetMessenger makes it reachable for messages.
    m_queue->m_onUnhandled = [](void*, MCQueue* queue, MCMessage* m, bool& handled) {
        CNetworkServer::HandleRequest(queue, m, handled);
    };
    m_queue->m_unhandledUserData = this;
    MapQueue(m_queue, this);
    m_queue->SetMessenger(m_messenger);
    m_messenger->SetDirectDispatch(&m_directReads);

    {
        std::lock_guard<std::mutex> lock(m_scheduleLock);
        m_pendingSources.clear();
    }
    // Minutes turned into housekeeping passes: twelve of 5 seconds make one minute. A setting of
    // 10 gives 120, and Housekeeping clears the quarantine when its counter passes that, on the
    // 121st run.
    m_quarantineTicks = Settings.MinuteCleanQuarantineIP * 12;
    m_housekeepingCount = 0;
    const int processors = Processors();

    if (g.m_bSafeMode) {
        // Safe mode changes Settings itself, not a copy, so the code that later asks which
        // transports are enabled sees shared memory alone. It has to come before
        // CreateOwnMessenger, which builds from the same settings.
        Settings.Local.Enabled = true;
        Settings.TCP.Enabled = Settings.UDP.Enabled = Settings.HTTP.Enabled = false;
    }
    CreateOwnMessenger();

    if (Settings.TCP.Enabled) {
        ShowNetProgress(statusWnd, progressBar, IDS_NET_PROGRESS_TCP_INIT);
        // Each transport has its own try block, so one that fails is logged and the others still
        // start. The pointer goes into m_transports before the configuration, which lets
        // ReleaseAll free a transport that failed halfway.
        try {
            m_tcp = new CKivSocketTransport(m_pProject);
            m_transports.TCP = m_tcp;
            // The factor 2 matches the one CheckInactiveSources applies to TCP sources; HTTP uses
            // 30 in both places. Change them together, or connections and sessions will expire at
            // different times.
            ConfigureInetTransport(*m_tcp, Settings.TCP, Settings.TCP.Inactivity * 2, processors);
        } catch (...) {
            ReportServices(IDS_NET_SERVER_TCP_INIT);
        }
    }
    if (Settings.UDP.Enabled) {
        ShowNetProgress(statusWnd, progressBar, IDS_NET_PROGRESS_UDP_INIT);
        try {
            const CNetTransportSettings& t = Settings.UDP;
            auto* udp = new CKivUDPTransport(m_pProject);
            m_transports.UDP = udp;
            udp->m_port = t.Port;
            udp->m_mode = 0;
            udp->m_maxMessageSize = t.MaxMsgSize;
            udp->m_allowForwarding = t.AllowRouting;
            if (!t.BindSourceIP.IsEmpty()) udp->SetBindAddress(Narrow(t.BindSourceIP).c_str());
            udp->SetMessenger(m_messenger);
        } catch (...) {
            ReportServices(IDS_NET_SERVER_UDP_INIT);
        }
    }
    if (Settings.HTTP.Enabled) {
        ShowNetProgress(statusWnd, progressBar, IDS_NET_PROGRESS_HTTP_INIT);
        try {
            const CNetTransportSettings& t = Settings.HTTP;
            auto* http = new CKivHTTPTransport(m_pProject);
            m_transports.HTTP = http;
            http->m_requestTime = 0;
            http->SetWebProxyHost(Narrow(t.ProxyAddress).c_str());
            http->m_webProxyPort = t.ProxyPort;
            http->m_useWebProxy = t.UseProxy;
            ConfigureInetTransport(*http, t, t.Inactivity * 30, processors);
        } catch (...) {
            ReportServices(IDS_NET_SERVER_HTTP_INIT);
        }
    }
    // A child project gets no shared-memory transport, even when its settings enable one.
    if (Settings.Local.Enabled && !(m_link && m_link->IsChildProject())) {
        ShowNetProgress(statusWnd, progressBar, IDS_NET_PROGRESS_LOCAL_INIT);
        try {
            auto* local = new CKivMMFTransport(m_pProject);
            m_transports.Local = local;
            local->SetMappingName(Narrow(ServerMappingName()).c_str());
            local->SetMessenger(m_messenger);
            local->m_transferTimeout = Settings.Local.MaxTimeout;
        } catch (...) {
            ReportServices(IDS_NET_SERVER_LOCAL_INIT);
        }
    }
    ShowNetProgress(statusWnd, progressBar, IDS_NET_PROGRESS_TRANSFORMERS_INIT);
    try {
        CreateTransformers(Settings, m_transports);
    } catch (...) {
        ReportServices(IDS_NET_SERVER_TRANSFORMERS_INIT);
    }
    // Whoever runs the plant learns that passwords cross the network readable.
    if (Settings.EnableNetwork)
        for (const auto& [name, t, transport] :
             {std::tuple{u"TCP", &Settings.TCP, static_cast<MCBaseTransport*>(m_tcp)},
              std::tuple{u"UDP", &Settings.UDP, m_transports.UDP},
              std::tuple{u"HTTP", &Settings.HTTP, m_transports.HTTP}})
            if (transport && !t->Encrypt)
                g.LogNetServicesMessage(IDS_NET_CLEAR_LOGONS, LOG_COLOUR_ALARM, CString(name), ProjectFileName());
    // The router exists only when there are routes; with an empty table the messenger runs without
    // one.
    if (!Settings.RoutingTable.empty()) {
        m_router = new MCRouter;
        for (const auto& [name, route] : Settings.RoutingTable)
            m_router->AddRoute(Narrow(name).c_str(), Narrow(route).c_str());
        m_router->m_messenger = m_messenger;
        m_messenger->SetRouter(m_router);
    }

    // This event is manual reset and stays set while changes remain, so the main loop comes back
    // for the next one without a new signal. The stop event is manual reset too, because a single
    // SetEvent has to reach the main thread and all workers.
    m_changesQueued = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_mainEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Auto reset: one signal wakes one worker. ReleaseSource signals again while sources are left,
    // which passes the work on to the next worker.
    m_jobQueued = CreateEventW(nullptr, FALSE, FALSE, nullptr);

    m_main = new CNetServerThread(this, -1);
    // If the thread can't be created the pointer is null, and ResumeThreads, WaitStopped and
    // ReleaseAll all allow for that.
    if (!m_main->CreateThread(CREATE_SUSPENDED)) {
        delete m_main;
        m_main = nullptr;
    }
    if (Settings.EnableNetwork && !StartedOnDemand) {
        ShowNetProgress(statusWnd, progressBar, IDS_NET_PROGRESS_POOLS_INIT);
        const int n = WorkerPoolSize(Settings.NetworkJobProcessingPoolSize, processors);
        for (int i = 0; i < n; ++i) {
            // Created signalled, so a worker that is never resumed counts as ended in WaitStopped.
            // The event and the worker share one index, which is why a failed worker still puts a
            // null into m_workers.
            m_workerEnded.push_back(CreateEventW(nullptr, TRUE, TRUE, nullptr));
            auto* w = new CNetServerThread(this, i);
            if (!w->CreateThread(CREATE_SUSPENDED)) {
                delete w;
                w = nullptr;
            }
            m_workers.push_back(w);
        }
    }

    ShowNetProgress(statusWnd, progressBar, IDS_NET_PROGRESS_ACTIVATING);
    // A transport that cannot listen (its port taken) still sends; the
    // housekeeping tries its port again.
    m_notListening.clear();
    m_portsWaited = 0;
    // Tries a transport twice: as configured, then after the fallback has switched it to mode 2,
    // in which it can send without listening. A second failure is only logged. A null transport
    // returns before the fallback runs, so the lambdas below may capture a null pointer.
    auto activate = [this, &g](MCBaseTransport* t, auto fallback) {
        if (!t) return;
        try {
            t->SetActive(true);
        } catch (const EMCError& e) {
            // UDP isn't an MCInetTransport and has no place in the list of ports to retry. The
            // cast holds because activate is called with the HTTP, UDP and TCP transports alone.
            auto* inet = t == m_transports.UDP ? nullptr : static_cast<MCInetTransport*>(t);
            if (e.ErrorCode == WSAEADDRINUSE) {
                g.LogNetServicesMessage(IDS_NET_PORT_IN_USE, LOG_COLOUR_ALARM, CString(TransportName(t)), PortOf(t),
                                        ProjectFileName());
                if (inet) m_notListening.push_back(inet);
                // Kept equal to the length of m_notListening here, in ListenAgain and in
                // ReleaseAll.
                m_portsWaited = int(m_notListening.size());
            } else
                ReportServices(IDS_NET_SERVICES_ERROR);
            try {
                fallback();
                t->SetActive(true);
            } catch (...) {
                ReportServices(IDS_NET_SERVICES_ERROR);
            }
        } catch (...) {
            ReportServices(IDS_NET_SERVICES_ERROR);
            try {
                fallback();
                t->SetActive(true);
            } catch (...) {
                ReportServices(IDS_NET_SERVICES_ERROR);
            }
        }
    };
    auto* http = static_cast<MCHttpTransport*>(m_transports.HTTP);
    auto* udp = static_cast<MCUDPTransport*>(m_transports.UDP);
    activate(http, [http] { http->SetTransportMode(2); });
    activate(udp, [udp] { udp->m_mode = 2; });
    activate(m_tcp, [this] { m_tcp->SetTransportMode(2); });
    // Shared memory has no second mode to fall back to, so it gets a single attempt.
    if (m_transports.Local) {
        try {
            m_transports.Local->SetActive(true);
        } catch (...) {
            ReportServices(IDS_NET_SERVICES_ERROR);
        }
    }
    return TRUE;
}

const char16_t* CNetworkServer::TransportName(const MCBaseTransport* t) const {
    if (t == m_transports.HTTP) return u"HTTP";
    if (t == m_transports.UDP) return u"UDP";
    // Whatever is neither HTTP nor UDP is taken for TCP. The callers pass only these three
    // transports; PortOf decides in the same way.
    return u"TCP";
}

unsigned CNetworkServer::PortOf(const MCBaseTransport* t) const {
    if (t == m_transports.HTTP) return unsigned(Settings.HTTP.Port);
    if (t == m_transports.UDP) return unsigned(Settings.UDP.Port);
    return unsigned(Settings.TCP.Port);
}

// Runs on the main thread, outside the serve lock. Listen throws while the port is still taken,
// and the transport then stays in the list. When the last one succeeds, the "started" message that
// ResumeThreads held back is written.
void CNetworkServer::ListenAgain() {
    for (auto it = m_notListening.begin(); it != m_notListening.end();) {
        try {
            (*it)->Listen();
        } catch (...) {
            ++it;  // still taken: the next housekeeping tries again
            continue;
        }
        GetGlobalData().LogNetServicesMessage(IDS_NET_LISTENING, LOG_COLOUR_NORMAL, CString(TransportName(*it)),
                                              PortOf(*it), ProjectFileName());
        it = m_notListening.erase(it);
        m_portsWaited = int(m_notListening.size());
        if (m_notListening.empty())
            GetGlobalData().LogNetServicesMessage(IDS_NET_STARTED, LOG_COLOUR_NORMAL, ProjectFileName());
    }
}

void CNetworkServer::ResumeThreads(IStatusTextWindow*, IProgressBar*) {
    // Once per start: a client that needed the server started and resumed it
    // before the project resumes its managers, this server among them.
    if (m_resumed.exchange(true)) return;
    // Not started while a port is taken: the start is told once it listens.
    const bool listening = m_notListening.empty();
    // The list of waiting ports had to be read before this call: once resumed, the main thread
    // changes it in ListenAgain.
    if (m_main) m_main->ResumeThread();
    if (m_messenger && listening)
        GetGlobalData().LogNetServicesMessage(IDS_NET_STARTED, LOG_COLOUR_NORMAL, ProjectFileName());
    for (size_t i = 0; i < m_workers.size(); ++i) {
        if (!m_workers[i]) continue;
        // Reset before the resume. Done afterwards, it could wipe out the end signal of a worker
        // that finished quickly, and WaitStopped would wait for it without end.
        ResetEvent(m_workerEnded[i]);
        m_workers[i]->ResumeThread();
    }
}

// Signals the stop and returns without waiting; the caller then polls WaitStopped until that
// returns TRUE.
void CNetworkServer::RequestStop(IStatusTextWindow*, IProgressBar*) {
    // Set before the lock is taken, because a main thread busy with its restart watches this event
    // while it pauses or tries for the same lock. The restart itself skips the signal, or it would
    // cancel its own work.
    if (!OnRestartingThread()) SetEvent(m_restartCancel);
    std::lock_guard<std::recursive_mutex> lock(m_restartLock);
    // The sources stay until the main thread has ended: it may be serving a
    // request of one of them right now. WaitStopped clears the maps.
    if (m_stop) SetEvent(m_stop);
    // Starting point for the time WaitStopped allows for messages still being delivered.
    m_stopTick = GetTickCount();
}

// Meant to be polled. FALSE means "not yet, call again", and each call runs through the checks
// from the top: retired main thread, workers, undelivered messages, main thread, then the deferred
// sources one at a time. TRUE comes once the threads are released and the maps are cleared.
BOOL CNetworkServer::WaitStopped(IStatusTextWindow* statusWnd, IProgressBar*) {
    if (!OnRestartingThread()) SetEvent(m_restartCancel);
    std::lock_guard<std::recursive_mutex> lock(m_restartLock);
    // A main thread pausing before its restart ends at once on the cancel.
    if (m_retiredMain && !OnRestartingThread() && WaitForSingleObject(*m_retiredMain, 0) != WAIT_OBJECT_0) return FALSE;
    if (m_stop) SetEvent(m_stop);
    // Workers are tested with a zero wait, so a window thread that polls here stays responsive
    // while a job finishes.
    for (size_t i = 0; i < m_workers.size(); ++i)
        if (m_workers[i] && WaitForSingleObject(m_workerEnded[i], 0) != WAIT_OBJECT_0) return FALSE;
    // Messages still on their way get a share of their transport's time-out.
    const struct {
        MCBaseTransport* transport;
        uint32_t limit;
        UINT text;
    } delivering[] = {{m_tcp, Settings.TCP.MaxTimeout, IDS_NET_PROGRESS_TCP_DELIVERING},
                      {m_transports.Local, Settings.Local.MaxTimeout, IDS_NET_PROGRESS_LOCAL_DELIVERING},
                      {m_transports.HTTP, Settings.HTTP.MaxTimeout, IDS_NET_PROGRESS_HTTP_DELIVERING},
                      {m_transports.UDP, Settings.TCP.MaxTimeout, IDS_NET_PROGRESS_UDP_DELIVERING}};
    for (const auto& d : delivering) {
        if (!d.transport || d.transport->PendingCount() == 0) continue;
        // A time-out of 32000 ms leaves 2000 ms from the stop request for delivery; after that the
        // pending messages no longer hold the stop up. The unsigned difference stays right when
        // the tick count wraps.
        if (GetTickCount() - m_stopTick >= d.limit / 16) continue;
        if (statusWnd && m_waitText.First(d.text)) statusWnd->SetStatusText(LoadStringResource(d.text));
        return FALSE;
    }
    // The handle is null before a start and after ReleaseAll, so release and "stopped" message
    // happen once per run while later calls go straight on to the deferred sources. If no main
    // thread could be created, nobody would signal the event, so it isn't waited for.
    if (m_mainEnded) {
        // Nothing of the sources is touched while the main thread may still
        // reach them.
        if (m_main && WaitForSingleObject(m_mainEnded, 0) != WAIT_OBJECT_0) return FALSE;
        ReleaseAll();
        GetGlobalData().LogNetServicesMessage(IDS_NET_STOPPED, LOG_COLOUR_NORMAL, ProjectFileName());
    }
    CNetSourceMonitor* next = nullptr;
    bool more = false;
    {
        // The lock covers just the removal from the list. The source is destroyed outside it, as
        // that may take long and other threads add to the list.
        std::lock_guard<std::mutex> lock(m_deferredLock);
        if (!m_deferred.empty()) {
            next = m_deferred.front();
            m_deferred.pop_front();
            more = !m_deferred.empty();
        }
    }
    if (next) {
        if (statusWnd && m_waitText.First(IDS_NET_PROGRESS_CLEANING))
            statusWnd->SetStatusText(LoadStringResource(IDS_NET_PROGRESS_CLEANING));
        DestroySource(next);
        // The caller pumps its messages between the steps.
        if (more) return FALSE;
    }
    for (CSourceMap* m : {&TCPSources, &UDPSources, &HTTPSources, &LocalSources}) ClearSourceMap(*m);
    m_waitText.End();
    return TRUE;
}

// Tears down in the reverse order of use: threads, transports, queue, messenger, router, events.
// It blocks until the threads have ended. Pointers and handles are nulled and the lists emptied,
// so a second call finds nothing left to free.
void CNetworkServer::ReleaseAll() {
    if (!OnRestartingThread()) SetEvent(m_restartCancel);
    std::lock_guard<std::recursive_mutex> restartLock(m_restartLock);
    // The threads end on the stop event; nothing below is freed under them.
    if (m_stop) SetEvent(m_stop);
    for (size_t i = 0; i < m_workers.size(); ++i) {
        if (!m_workers[i]) continue;
        // A worker that is still suspended would never see the stop event, and the endless wait
        // below would not return. Resuming one that already runs does no harm.
        m_workers[i]->ResumeThread();
        // Waits for the thread itself, not for its ended event: the event is set while the thread
        // still runs code of the object deleted next.
        WaitForSingleObject(*m_workers[i], INFINITE);
        delete m_workers[i];
    }
    m_workers.clear();
    // The main thread of a failed run, left behind by its own restart. Another thread has to
    // collect it, so it is skipped when the caller is that same thread.
    if (m_retiredMain && m_retiredMain->m_nThreadID != GetCurrentThreadId()) {
        WaitForSingleObject(*m_retiredMain, INFINITE);
        delete m_retiredMain;
        m_retiredMain = nullptr;
    }
    if (m_main) {
        if (m_main->m_nThreadID == GetCurrentThreadId()) {
            // The restart path: this thread cannot wait for itself.
            m_retiredMain = m_main;
        } else {
            m_main->ResumeThread();
            WaitForSingleObject(*m_main, INFINITE);
            delete m_main;
        }
        m_main = nullptr;
    }
    // The transports go before the messenger they are attached to.
    DestroyNetworkMessenger(m_transports);
    m_tcp = nullptr;
    m_notListening.clear();
    m_portsWaited = 0;
    if (m_queue) {
        // The queue is unmapped and detached before it is deleted, and it goes before the
        // messenger that delivers into it.
        MapQueue(m_queue, nullptr);
        m_queue->SetMessenger(nullptr);
        delete m_queue;
        m_queue = nullptr;
    }
    // The messenger lets go of the router first, so that it holds no pointer to it when both are
    // deleted.
    if (m_messenger) m_messenger->SetRouter(nullptr);
    delete m_messenger;
    m_messenger = nullptr;
    delete m_router;
    m_router = nullptr;
    DestroyNetworkMessenger(m_own);
    // Closed this late because the workers and the main loop wait on these handles. On the restart
    // path the calling main thread has left its loop and from then on waits on m_restartCancel
    // alone.
    for (HANDLE* h : {&m_changesQueued, &m_stop, &m_mainEnded, &m_jobQueued}) {
        if (*h) CloseHandle(*h);
        *h = nullptr;
    }
    for (HANDLE h : m_workerEnded) CloseHandle(h);
    m_workerEnded.clear();
    {
        std::lock_guard<std::mutex> lock(m_scheduleLock);
        m_pendingSources.clear();
    }
    // Starting on demand holds for one run; the next start follows the settings unless the flag is
    // set again.
    StartedOnDemand = false;
}

// ---- Main thread and workers -------------------------------------------------

void CNetworkServer::ServerThreadProc() {
    // ServerLoop returns normally only on the stop event, so any other end is an exception. The
    // transports are shut down on this thread in both cases, each in its own try block so that one
    // failure doesn't spare the rest.
    try {
        ServerLoop();
    } catch (...) {
        ReportServices(IDS_NET_SERVICES_ERROR);
    }
    for (MCBaseTransport* t :
         {static_cast<MCBaseTransport*>(m_tcp), m_transports.HTTP, m_transports.Local, m_transports.UDP}) {
        if (!t) continue;
        try {
            t->Shutdown();
        } catch (...) {
            ReportServices(IDS_NET_SERVICES_ERROR);
        }
    }
    // Tells a wanted stop from a failure. It is read before RestartAfterFailure, whose RequestStop
    // sets the same event.
    const bool stopped = WaitForSingleObject(m_stop, 0) == WAIT_OBJECT_0;
    SetEvent(m_mainEnded);
    if (!stopped) RestartAfterFailure();
}

// Runs on the main thread that just failed and carries out a full stop and a new start from there.
// It gives up as soon as m_restartCancel is set, since somebody outside then wants the server
// stopped.
void CNetworkServer::RestartAfterFailure() {
    GetGlobalData().LogNetServicesMessage(IDS_NET_UNEXPECTED_END, LOG_COLOUR_ALARM, ProjectFileName());
    auto cancelled = [this](DWORD wait) { return WaitForSingleObject(m_restartCancel, wait) == WAIT_OBJECT_0; };
    // A stop from outside may hold the lock while it waits for this thread:
    // its cancel lets this thread go.
    auto acquire = [&] {
        // Tries again every 10 ms and doesn't block, because the lock's holder may be waiting for
        // this very thread to end.
        while (!m_restartLock.try_lock())
            if (cancelled(10)) return false;
        // The lock may have become free only because an outside stop finished its work. The cancel
        // is therefore tested once more, and the lock handed back if it is set.
        if (!cancelled(0)) return true;
        m_restartLock.unlock();
        return false;
    };
    if (!acquire()) return;
    std::unique_lock<std::recursive_mutex> lock(m_restartLock, std::adopt_lock);
    // From here on OnRestartingThread tells RequestStop, WaitStopped, ReleaseAll and StartThreads
    // that the restart is calling them, so they leave the cancel event as it is.
    m_restartingThread = GetCurrentThreadId();
    try {
        RequestStop();
        while (!WaitStopped()) Sleep(100);
    } catch (...) {
        ReportServices(IDS_NET_SERVICES_ERROR);
    }
    // The lock is free during the pause, so an outside stop can get in. The pause is a wait on the
    // cancel event and ends early in that case.
    lock.unlock();
    if (!cancelled(RestartPause.load()) && acquire()) {
        lock = std::unique_lock<std::recursive_mutex>(m_restartLock, std::adopt_lock);
        // The new main thread takes over; this one ends.
        try {
            // Creates a new main thread while this one still runs. ReleaseAll has put this one
            // into m_retiredMain, and a later release from another thread waits for it and deletes
            // it.
            StartThreads(nullptr, nullptr);
            ResumeThreads();
        } catch (...) {
            ReportServices(IDS_NET_SERVICES_ERROR);
        }
    }
    m_restartingThread = 0;
}

void CNetworkServer::ServerLoop() {
    m_lastHousekeeping = GetTickCount();
    m_housekeepingCount = 0;
    // The reads that connections' threads answer are served while this loop
    // runs, and never once it has ended: what a stop clears afterwards is
    // the stopping thread's alone.
    struct Serving {
        CNetworkServer& server;
        explicit Serving(CNetworkServer& s) : server(s) {
            // The flag changes under the serve lock, so a read already in progress on a
            // connection's thread is finished before serving is turned on or off.
            std::lock_guard<CServeLock> lock(server.m_serveLock);
            server.m_serving = true;
        }
        // Also runs when the loop is left by an exception. The pass lock is declared inside the
        // loop body and is released before this destructor takes the same lock.
        ~Serving() {
            std::lock_guard<CServeLock> lock(server.m_serveLock);
            server.m_serving = false;
        }
    } serving(*this);
    for (;;) {
        // The wait touches nothing of the sources: only the rest of the pass
        // keeps the connections' reads out.
        const int r = m_messenger->WaitForMessages(2, m_changesQueued, m_stop);
        // Result 0 means queued changes, 1 the stop event, 2 a message, and 258 (WAIT_TIMEOUT) a
        // quiet period. Under steady traffic the time-out may not come, so the elapsed time is
        // tested as well.
        if (r == 258 || (r == 2 && GetTickCount() - m_lastHousekeeping >= 5000)) {
            // A port that was taken may need a pool thread to listen again,
            // which connections' threads waiting for the lock could hold.
            ListenAgain();
        }
        if (LoopHook) LoopHook();
        std::lock_guard<CServeLock> pass(m_serveLock);
        if (r == 0) {
            CDBVariableObj* v = nullptr;
            {
                std::lock_guard<std::mutex> lock(m_changeLock);
                // One variable is posted per pass, so requests are answered between the notices of
                // a long burst. The event is reset only when both lists are empty and under the
                // lock that QueueVariableChange signals it under; no change can slip in unnoticed
                // between the test and the reset.
                while (!m_pendingChanges.empty()) {
                    m_workChanges.push_back(m_pendingChanges.front());
                    m_pendingChanges.pop_front();
                }
                if (m_workChanges.empty())
                    ResetEvent(m_changesQueued);
                else {
                    v = m_workChanges.front();
                    m_workChanges.pop_front();
                }
            }
            if (v) {
                for (CSourceMap* m : {&TCPSources, &UDPSources, &HTTPSources, &LocalSources})
                    PostVariableChanged(*m, v);
                {
                    std::lock_guard<std::mutex> lock(m_changeLock);
                    // The writer is forgotten only after all four maps were served, because
                    // PostVariableChanged looks it up for each map to leave the writer out.
                    m_changeWriter.erase(v);
                }
                if (m_own.Messenger) m_own.Messenger->DispatchMessages();
            }
            m_messenger->DispatchMessages();
        } else if (r == 1) {
            // Messages that arrived before the stop are still dispatched, then the loop ends.
            m_messenger->DispatchMessages();
            return;
        } else if (r == 2) {
            m_messenger->DispatchMessages();
            if (GetTickCount() - m_lastHousekeeping >= 5000) Housekeeping();
        } else if (r == 258) {
            Housekeeping();
        } else {
            m_messenger->DispatchMessages();
        }
    }
}

// Called from ServerLoop with the serve lock held, so it may change the source maps. It frees one
// deferred source per run, which keeps the pause for the clients short.
void CNetworkServer::Housekeeping() {
    CNetSourceMonitor* s = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_deferredLock);
        if (!m_deferred.empty()) {
            s = m_deferred.front();
            m_deferred.pop_front();
        }
    }
    if (s) DestroySource(s);
    CleanUserLogFolder();
    m_lastHousekeeping = GetTickCount();
    CheckInactiveSources();
    {
        // Counted first and then copied under a lock of its own, so PublishedCounts can answer
        // other threads without touching the maps.
        const NetClientCounts counts = CountClients();
        std::lock_guard<std::mutex> lock(m_publishedLock);
        m_published = counts;
    }
    ReportRefusedConnections();
    ReportUntoldSources();
    TrimAfterFlood();
    // The notices' envelopes complete on the own messenger.
    if (m_own.Messenger) m_own.Messenger->DispatchMessages();
    // The counter goes back to zero after each clean-up, so the quarantine ends for all banned
    // sources together and not at a time of their own.
    if (++m_housekeepingCount > m_quarantineTicks) {
        m_housekeepingCount = 0;
        if (ClearBannedSources()) GetGlobalData().LogNetServicesMessage(IDS_NET_BANNED_CLEANED, LOG_COLOUR_NORMAL);
        // The counts of refused log-ons go with the quarantine; a name still
        // locked keeps its lock and how often it was locked.
        ForgetLogOnFailures(true);
    }
    if (m_messenger) m_messenger->DispatchMessages();
}

void CNetworkServer::CleanUserLogFolder(ULONGLONG now) {
    if (!m_link) return;
    // The main thread and worker 0 both come here. Whoever finds the lock taken leaves at once, as
    // the other is already cleaning.
    std::unique_lock<std::mutex> lock(m_logCleaningLock, std::try_to_lock);
    if (!lock.owns_lock()) return;
    CString folder = m_link->GetNetworkUserLogPath();
    if (folder.IsEmpty()) return;
    auto withoutSeparator = [](CString f) {
        // Stops at one character, so that a folder that is just a separator isn't cut down to an
        // empty text.
        while (f.GetLength() > 1 && (f[f.GetLength() - 1] == u'/' || f[f.GetLength() - 1] == u'\\'))
            f = f.Left(f.GetLength() - 1);
        return f;
    };
    // The project's own files are never taken for old logs.
    const CString project = ProjectFileName();
    const int slash = std::max(project.ReverseFind(u'/'), project.ReverseFind(u'\\'));
    if (slash >= 0 && withoutSeparator(folder).CompareNoCase(withoutSeparator(project.Left(slash + 1))) == 0) return;
    // Zero stands for the present time, read as FILETIME counts; any other value is used as the
    // caller's clock.
    if (!now) {
        FILETIME t{};
        GetSystemTimeAsFileTime(&t);
        now = (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    }
    constexpr double kDay = 864000000000.0;  // FILETIME counts per day
    // At most one scan a day. The difference is signed: if the clock was set back it is negative,
    // counts as less than a day, and the scan waits until the clock has caught up. The first call
    // after construction isn't held back while the stored time is still zero.
    if (m_lastLogCleaning && (double(LONGLONG(now - m_lastLogCleaning)) / kDay) < 1.0) return;
    // Noted before the folder is opened, so a folder that can't be read isn't tried again until
    // the next day.
    m_lastLogCleaning = now;
    const CString last = folder.Right(1);
    if (last != u"/" && last != u"\\") folder += u"/";
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW((folder + u"*").GetString(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const CString name(data.cFileName);
        if (name == u"." || name == u".." || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        Sleep(10);
        const CString path = folder + name;
        // A log being written cannot be opened without sharing: it is skipped.
        HANDLE file =
            CreateFileW(path.GetString(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;
        FILETIME written{};
        const BOOL known = GetFileTime(file, nullptr, nullptr, &written);
        CloseHandle(file);
        if (!known) continue;
        const ULONGLONG w = (ULONGLONG(written.dwHighDateTime) << 32) | written.dwLowDateTime;
        // The age counts from the last write. With a setting of 30, a file written 30.5 days ago
        // goes and one written exactly 30 days ago stays. The scan ends after the first deletion,
        // so one call removes one file at most.
        if (double(LONGLONG(now - w)) / kDay > double(Settings.CleanUserLogFile) &&
            GetFileAttributesW(path.GetString()) != INVALID_FILE_ATTRIBUTES) {
            DeleteFileW(path.GetString());
            break;
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

void CNetworkServer::WorkerThreadProc(int index) {
    // Copied once: ReleaseAll closes these handles only after it has waited for the worker. The
    // stop comes first because the lowest signalled index is reported, so it wins over a waiting
    // job.
    HANDLE waits[2] = {m_stop, m_jobQueued};
    for (;;) {
        // Messages to the windows a job made wake the worker that owns them.
        const DWORD r = MsgWaitForMultipleObjects(2, waits, FALSE, m_workerWait.load(), QS_ALLINPUT);
        if (r == WAIT_OBJECT_0) break;
        if (r == WAIT_TIMEOUT) {
            MSG waiting;
            // Only worker 0 does this, and only while the wait isn't 1 ms, the value that new
            // sources and jobs set, and no window message is waiting. It returns to the wait
            // without looking for a job.
            if (index == 0 && m_workerWait.load() != 1 && !PeekMessageW(&waiting, nullptr, 0, 0, PM_NOREMOVE))
                CleanUserLogFolder();
            continue;
        }
        if (r != WAIT_OBJECT_0 + 1 && r != WAIT_OBJECT_0 + 2) continue;
        // Windows that jobs created (a served screen's view) are served here.
        MSG msg;
        bool quit = false;
        // At most 100 messages per wake-up, so a busy window can't keep the worker from its jobs.
        // WM_QUIT ends this round of messages but not the thread, which obeys the stop event
        // alone.
        for (int i = 0; i < 100 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
            if (msg.message == WM_QUIT) {
                quit = true;
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        (void)quit;
        // Looked for after a window message as well as after a job signal; null means another
        // worker was faster or there was nothing to do.
        CNetSourceMonitor* s = TakeReadySource();
        if (!s) continue;
        try {
            s->ProcessJob();
        } catch (CException* e) {
            e->Delete();
            s->ResetJobsAfterFailure();
        } catch (...) {
            // Not of the framework's family, but no job may take its worker
            // down or leave its request pending for good.
            s->ResetJobsAfterFailure();
        }
        // Reached after success and failure alike. Without it the source would stay Busy, and no
        // worker could take it again.
        ReleaseSource(s);
    }
    SetEvent(m_workerEnded[size_t(index)]);
}

// A kind that is already pending isn't added twice, and a source is listed once however many kinds
// it has. Repeated requests before a worker gets there therefore lead to one job.
void CNetworkServer::QueueJob(CNetSourceMonitor* s, ServerJobKind kind) {
    {
        std::lock_guard<std::mutex> lock(m_scheduleLock);
        if (std::find(s->PendingJobs.begin(), s->PendingJobs.end(), kind) == s->PendingJobs.end())
            s->PendingJobs.push_back(kind);
        if (std::find(m_pendingSources.begin(), m_pendingSources.end(), s) == m_pendingSources.end())
            m_pendingSources.push_back(s);
        m_workerWait = 1;
    }
    WakeWorkers();
}

// The event is null while the server isn't started; the job then just stays in the list.
void CNetworkServer::WakeWorkers() {
    if (m_jobQueued) SetEvent(m_jobQueued);
}

// Takes the first source that isn't Busy and moves it to the end, so that sources get their turn.
// From A (busy), B, C it returns B and leaves A, C, B. The Busy flag, set under the lock, keeps
// two workers from running jobs of one source at the same time.
CNetSourceMonitor* CNetworkServer::TakeReadySource() {
    std::lock_guard<std::mutex> lock(m_scheduleLock);
    for (auto it = m_pendingSources.begin(); it != m_pendingSources.end(); ++it) {
        CNetSourceMonitor* s = *it;
        if (s->Has(CNetSourceMonitor::Busy)) continue;
        s->Flags |= CNetSourceMonitor::Busy;
        m_pendingSources.erase(it);
        m_pendingSources.push_back(s);
        return s;
    }
    return nullptr;
}

// Ends a worker's hold on a source. The source is listed again only if jobs came in meanwhile; if
// its removal was asked for during the job, it goes to the deferred list instead.
void CNetworkServer::ReleaseSource(CNetSourceMonitor* s) {
    bool signal = false;
    {
        std::lock_guard<std::mutex> lock(m_scheduleLock);
        s->Flags &= uint8_t(~CNetSourceMonitor::Busy);
        m_pendingSources.erase(std::remove(m_pendingSources.begin(), m_pendingSources.end(), s),
                               m_pendingSources.end());
        if (!s->Has(CNetSourceMonitor::DeleteWhenDone)) {
            if (!s->PendingJobs.empty()) m_pendingSources.push_back(s);
        } else {
            AddDeferred(s);
        }
        if (!m_pendingSources.empty()) {
            // One day in milliseconds: with this wait the workers in effect sleep until an event
            // or a window message wakes them.
            m_workerWait = 86400000;
            signal = true;
        }
    }
    if (signal && m_jobQueued) SetEvent(m_jobQueued);
}

// TRUE hands the source to the caller, who may destroy it. FALSE means a worker is using it: it is
// marked, and ReleaseSource defers it when the job ends. Test and mark share one lock with
// TakeReadySource, so no worker can pick the source up in between.
BOOL CNetworkServer::UnscheduleSource(CNetSourceMonitor* s) {
    std::lock_guard<std::mutex> lock(m_scheduleLock);
    if (s->Has(CNetSourceMonitor::Busy)) {
        s->Flags |= CNetSourceMonitor::DeleteWhenDone;
        return FALSE;
    }
    m_pendingSources.erase(std::remove(m_pendingSources.begin(), m_pendingSources.end(), s), m_pendingSources.end());
    s->PendingJobs.clear();
    if (!m_pendingSources.empty()) m_workerWait = 86400000;
    return TRUE;
}

// The scheduling lock may be held here: the deferred-deletion lock comes after it.
void CNetworkServer::AddDeferred(CNetSourceMonitor* s) {
    std::lock_guard<std::mutex> lock(m_deferredLock);
    // A source may be reported twice, by its worker and by the code removing it. It must be listed
    // once, because each entry is deleted.
    if (std::find(m_deferred.begin(), m_deferred.end(), s) == m_deferred.end()) m_deferred.push_back(s);
}

// The source must be out of the maps and the schedule by now. Its entries as a writer go before
// the delete: they are compared by address, and a new source placed at the same address would
// otherwise miss the notice.
void CNetworkServer::DestroySource(CNetSourceMonitor* s) {
    s->RemoveAllMonitors();
    {
        std::lock_guard<std::mutex> lock(m_changeLock);
        for (auto it = m_changeWriter.begin(); it != m_changeWriter.end();)
            it = it->second == s ? m_changeWriter.erase(it) : std::next(it);
    }
    delete s;
}

// ---- Sources -------------------------------------------------------------------

int CNetworkServer::ActiveSourceCount() const {
    return int(TCPSources.size() + UDPSources.size() + HTTPSources.size() + LocalSources.size());
}

// Walks the live maps, so it belongs on the main thread; other threads take PublishedCounts. An
// absent transport gives no outgoing count at all, which differs from the 0 of an idle one.
NetClientCounts CNetworkServer::CountClients() const {
    NetClientCounts n;
    n.tcp = UINT(TCPSources.size());
    n.udp = UINT(UDPSources.size());
    n.http = UINT(HTTPSources.size());
    n.local = UINT(LocalSources.size());
    for (const CSourceMap* map : {&TCPSources, &UDPSources, &HTTPSources, &LocalSources})
        for (const auto& [key, source] : *map) n.web += source->IsWebClient() ? 1 : 0;
    const auto outgoing = [](MCBaseTransport* t) -> std::optional<UINT> {
        return t ? std::optional<UINT>(UINT(std::max(0, t->PendingCount()))) : std::nullopt;
    };
    n.tcpOutgoing = outgoing(m_tcp);
    n.udpOutgoing = outgoing(m_transports.UDP);
    n.httpOutgoing = outgoing(m_transports.HTTP);
    n.localOutgoing = outgoing(m_transports.Local);
    return n;
}

NetClientCounts CNetworkServer::PublishedCounts() const {
    std::lock_guard<std::mutex> lock(m_publishedLock);
    return m_published;
}

CSourceMap& CNetworkServer::MapForAddress(const CString& address) {
    CString lower = address;
    lower.MakeLower();
    // Find returning 0 means the lowered address begins with that text. An address that matches
    // none of the three prefixes is filed under TCP.
    if (lower.Find(u"http") == 0) return HTTPSources;
    if (lower.Find(u"mmf") == 0) return LocalSources;
    if (lower.Find(u"udp") == 0) return UDPSources;
    return TCPSources;
}

// Accepts null: a missing source, like one without a user, gets the text for an unknown user that
// StartThreads loaded.
CString CNetworkServer::UserNameOf(const CNetSourceMonitor* s) const {
    return s && s->HasUser ? s->User.Name : m_unknownUser;
}

uint32_t CNetworkServer::SourcesPerHost() const {
    // A quarter of the table at most, yet at least one: 100 allowed clients give 25 per host,
    // while 3 clients give 3 / 4 = 0, raised to 1. A smaller MaxSourcesPerHost wins.
    return std::max<uint32_t>(1, std::min<uint32_t>(MaxSourcesPerHost.load(), Settings.MaxNumberConnectedClients / 4));
}

// Returns null when a limit refuses the client or something throws. On success the source is in
// the given map under "address-number", the same form FindSource builds.
CNetSourceMonitor* CNetworkServer::AddSource(const CString& address, CSourceMap& map, int32_t proposed) {
    CGlobalData& g = GetGlobalData();
    const CString host = GetSourceHost(address);
    if (uint32_t(ActiveSourceCount()) >= Settings.MaxNumberConnectedClients) {
        if (TellSourceLine(host, true))
            g.LogNetServicesMessage(IDS_NET_SOURCE_LIMIT, LOG_COLOUR_ALARM, address,
                                    Settings.MaxNumberConnectedClients);
        return nullptr;
    }
    // One host cannot take the whole table: sources that never log off stay
    // until their inactivity ends them, and the other hosts must still get in.
    uint32_t ofHost = 0;
    // Counts across the four maps, so a host can't get a second share by using another transport.
    // Host names are compared without case.
    for (const CSourceMap* m : {&TCPSources, &UDPSources, &HTTPSources, &LocalSources})
        for (const auto& [key, source] : *m) ofHost += GetSourceHost(source->SourceAddress).CompareNoCase(host) == 0;
    if (ofHost >= SourcesPerHost()) {
        if (TellSourceLine(host, true))
            g.LogNetServicesMessage(IDS_NET_SOURCE_LIMIT, LOG_COLOUR_ALARM, address, SourcesPerHost());
        return nullptr;
    }
    CNetSourceMonitor* s = nullptr;
    try {
        s = new CNetSourceMonitor(this, address);
        // Session numbers are not guessable: a client's proposal is kept only
        // when it is free and valid, every other number is drawn at random.
        int32_t number = proposed;
        CString key;
        // Repeats until the number is positive, isn't the debug client's and its key is free in
        // this map. A proposal of 0 fails the first test and is replaced. The mask keeps a drawn
        // number from turning negative, and a drawn 0 is simply drawn again.
        for (;;) {
            key.Format(u"%s-%lu", address.GetString(), static_cast<unsigned long>(uint32_t(number)));
            if (number > 0 && number != int32_t(kDebugClient) && map.find(Key(key)) == map.end()) break;
            number = int32_t(MCRandom() & 0x7FFFFFFF);
        }
        s->Number = number;
        // Name holds the bare address while SetReplyAddress runs and becomes the full key
        // afterwards. RemoveSource relies on that later form to find the map entry.
        s->Name = address;
        s->SourceAddress = address;
        s->SetReplyAddress();
        s->Name = key;
        map[Key(key)] = s;
        SourcesChanged();
    } catch (...) {
        delete s;
        ReportServices(IDS_NET_SERVICES_ERROR);
        return nullptr;
    }
    // A quiet source isn't announced in the log, and RemoveSource mentions its end only if it had
    // logged on.
    s->Quiet = !TellSourceLine(host, false);
    if (!s->Quiet) g.LogNetServicesMessage(IDS_NET_SOURCE_ACCEPTED, LOG_COLOUR_INVERTED, address);
    s->LastActivity = GetTickCount();
    m_workerWait = 1;
    return s;
}

CNetSourceMonitor* CNetworkServer::FindSource(const CString& address, int32_t number) {
    // "address-number", made without the formatter: every request looks
    // its source up under the serve lock.
    std::u16string key = Key(address);
    const size_t plain = key.size();
    // Room enough: an unsigned 32-bit number has at most 10 digits.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, uint32_t(number)).ptr;
    key += u'-';
    for (const char* d = digits; d != end; ++d) key += char16_t(*d);
    // First the full key, then the bare address. For address A and number 17 these are "A-17" and
    // "A", each looked up in all four maps before the next is tried.
    for (const std::u16string& k : {key, key.substr(0, plain)})
        for (CSourceMap* m : {&TCPSources, &UDPSources, &HTTPSources, &LocalSources}) {
            auto it = m->find(k);
            if (it != m->end()) return it->second;
        }
    return nullptr;
}

uint64_t NetCredentialOf(const CString& password) {
    // FNV-1a: compared within one run only, never stored or sent.
    uint64_t h = 14695981039346656037ull;
    for (int i = 0; i < password.GetLength(); ++i) {
        h ^= uint64_t(password[i]);
        h *= 1099511628211ull;
    }
    return h;
}

bool CNetworkServer::FollowSessionUser(CNetSourceMonitor* s, bool shared) {
    // Without a user or a project link there are no rights to compare, so the session passes.
    if (!s->HasUser || !m_link) return true;
    // The users belong to the project and change under the operator's hand:
    // a session holds only the rights its user holds now, not those it
    // logged on with.
    CNetUser now;
    // The credential is compared as well as the user, so a changed password ends the sessions that
    // logged on with the old one.
    if (m_link->CurrentUser(s->User, now) && now.Credential == s->User.Credential) {
        const int level = now.Level;
        const uint32_t mask = now.AccessMask;
        if (level == s->User.Level && mask == s->User.AccessMask) return true;
        // A shared caller may not write to the record. It gets false although the session is still
        // valid, and the record stays unchanged for a caller that may update it.
        if (shared) return false;
        s->User.Level = level;
        s->User.AccessMask = mask;
        return true;
    }
    if (shared) return false;
    // Said once: the session ends with it, and what its client sends after
    // finds no session.
    GetGlobalData().LogNetServicesMessage(IDS_NET_USER_WITHDRAWN, LOG_COLOUR_ALARM, UserNameOf(s), s->Name);
    // This may delete the source at once. After false with shared off, the caller must not use the
    // pointer again.
    RemoveSource(s, TRUE);
    return false;
}

// Two ways in: a connect request is checked as a log-on, any other needs a logged-on source and
// its session number in Param2. FALSE can also mean that the source has been removed, so callers
// must not rely on the pointer then.
BOOL CNetworkServer::CheckSourceRequest(CNetSourceMonitor* s, MCMessage* m, bool shared) {
    CGlobalData& g = GetGlobalData();
    auto failed = [&] {
        // Saturates: a count that wrapped would never ban.
        if (s->FailureCount < 255) ++s->FailureCount;
        // With a limit of 5 the sixth bad request in a row bans the source; one good request in
        // between sets the count back to 0. The log line comes first, as the source may be gone
        // after RemoveSource.
        if (s->FailureCount > Settings.NetworkMaxFailsNum) {
            g.LogNetServicesMessage(IDS_NET_MAX_ERRORS, LOG_COLOUR_ALARM, s->Name, UserNameOf(s));
            BanSource(s);
            RemoveSource(s, TRUE);
        }
        return FALSE;
    };
    if (m->MsgCode != kMsgConnect) {
        if (s->Has(CNetSourceMonitor::Authenticated) && int32_t(m->Param2) == s->Number) {
            if (!FollowSessionUser(s, shared)) return FALSE;
            // Written only when it changes: the reads of a source share it.
            if (s->FailureCount.load(std::memory_order_relaxed)) s->FailureCount = 0;
            return TRUE;
        }
        return failed();
    }
    m_refusedAsBanned = false;
    try {
        CString text;
        GetMessageText(*m, text);
        CString user, password;
        // The text holds user, tab, password, and perhaps another tab with more behind it, which
        // is cut off. "op", tab, "pw", tab, "x" gives user "op" and password "pw". Without a tab
        // the whole text is the user and the password stays empty.
        const int tab = text.Find(u'\t');
        if (tab < 0)
            user = text;
        else {
            user = text.Left(tab);
            password = text.Mid(tab + 1);
            const int next = password.Find(u'\t');
            if (next >= 0) password = password.Left(next);
        }
        user = user.Left(127);
        password = password.Left(127);
        s->ClientType = int32_t(m->Param1);
        const char16_t* kindText = u"Unknown";
        bool alternate = false;
        for (const ClientKind& k : kClientKinds)
            if (k.value == m->Param1) {
                kindText = k.text;
                alternate = k.alternatePassword;
            }
        if (!s->Quiet)
            g.LogNetServicesMessage(IDS_NET_AUTHENTICATING, LOG_COLOUR_MESSAGE, s->Name, user, CString(kindText));
        const CString host = GetSourceHost(s->SourceAddress);
        // Guesses count against the account the check takes, whatever
        // spelling of its name they came under.
        bool known = false;
        const CString account = m_link ? m_link->LogOnAccount(user, known) : user;
        if (LogOnLocked(host, account, known)) {
            // Not even checked: a locked name learns nothing of its password.
            m_refusedAsBanned = true;
            return FALSE;
        }
        CNetUser found;
        bool ok = m_link && m_link->CheckUserLogon(user, password, alternate, found);
        // The default user stands in only for an empty name. A name that was typed and refused
        // doesn't fall back to it.
        if (!ok && user.IsEmpty() && Settings.AllowDefaultUser && !Settings.DefaultUser.IsEmpty() && m_link &&
            m_link->FindUser(Settings.DefaultUser, found))
            ok = true;
        if (!ok) {
            LogOnFailed(s, host, account, known);
            return FALSE;
        }
        // Filled in before the debug checks below, so a refused debug client can have a user
        // already. The Authenticated flag isn't set in this method; TRUE only reports that the
        // log-on was accepted.
        s->User = found;
        s->HasUser = true;
        if (m->Param2 == kDebugClient) {
            if (!Settings.CanBeDebugged) return FALSE;
            // While password management is on, a debug client needs a user of level 1023 or
            // higher.
            if (m_link && m_link->PasswordManagement() && found.Level < 1023) return FALSE;
        }
        // The account's own name, whatever spelling logged it on.
        if (!found.Name.IsEmpty())
            g.LogNetServicesMessage(IDS_NET_AUTHENTICATED, LOG_COLOUR_MESSAGE, s->Name, found.Name);
        return TRUE;
    } catch (...) {
        ReportServices(IDS_NET_SERVICES_ERROR);
        return FALSE;
    }
}

// Reduces the typed name to the account: "PLANT\anna" and "anna@plant" both become "anna". If the
// project knows it, the project's own spelling is returned, so different spellings share one
// failure count; otherwise the shortened name comes back with known set to false.
CString INetworkProject::LogOnAccount(const CString& typed, bool& known) {
    CString name = typed;
    const int slash = name.ReverseFind(u'\\');
    if (slash >= 0)
        name = name.Mid(slash + 1);
    else if (const int at = name.ReverseFind(u'@'); at >= 0)
        name = name.Left(at);
    CNetUser user;
    known = FindUser(name, user);
    return known && !user.Name.IsEmpty() ? user.Name : name;
}

// Cuts the text at the last colon and keeps what follows the colon before it: "socket:panel:5000"
// becomes "socket:panel" and then "panel". A text without a colon comes back whole.
CString GetSourceHost(const CString& text) {
    CString t = text;
    const int last = t.ReverseFind(u':');
    if (last < 0) return t;
    t = t.Left(last);
    const int again = t.ReverseFind(u':');
    if (again >= 0) t = t.Mid(again + 1);
    return t;
}

CString NormalizeSourceAddress(const CString& text) {
    CString lower = text;
    lower.MakeLower();
    // For shared memory the part between the first colon and the colon after "#" is dropped:
    // "mmf:NAME#12:345" becomes "mmf:345". If one of these marks is missing, the text is returned
    // unchanged.
    if (lower.Find(u"mmf") >= 0) {
        const int first = text.Find(u':');
        if (first < 0) return text;
        const int hash = text.Find(u'#', first + 1);
        if (hash < 0) return text;
        const int other = text.Find(u':', hash + 1);
        if (other < 0 || other == first) return text;
        return text.Left(first + 1) + text.Mid(other + 1);
    }
    if (lower.Find(u"udp") >= 0) return text;
    // With three or more colons the two fields after the kind are dropped: "socket:1:2:panel:5000"
    // becomes "socket:panel:5000". The plain "socket:panel:5000" has two colons and stays as it
    // is.
    const int first = text.Find(u':');
    if (first < 0) return text;
    const int second = text.Find(u':', first + 1);
    if (second < 0) return text;
    const int third = text.Find(u':', second + 1);
    if (third < 0) return text;
    return text.Left(first + 1) + text.Mid(third + 1);
}

// Ends a session: distrust its connections, take it out of the maps, say goodbye, then destroy it
// or leave it to be deferred. The source may be freed on return, so callers must not use it
// afterwards.
void CNetworkServer::RemoveSource(CNetSourceMonitor* s, BOOL fromMaps) {
    // The session is over: the connections it made logged-on ones are bounded
    // again like any that has not logged on.
    if (m_messenger) m_messenger->DistrustSources(Narrow(s->Name).c_str());
    // No read is served by a verdict on this record from now on.
    SourcesChanged();
    if (fromMaps) {
        auto removeFirst = [this](const CString& key) {
            for (CSourceMap* m : {&TCPSources, &UDPSources, &HTTPSources, &LocalSources}) {
                auto it = m->find(Key(key));
                if (it != m->end()) {
                    m->erase(it);
                    return;
                }
            }
        };
        removeFirst(s->Name);
        // A source can also be stored under its bare address, the second form FindSource tries.
        // For "A-17" the entry "A" is erased too.
        const int dash = s->Name.ReverseFind(u'-');
        if (dash > 0) removeFirst(s->Name.Left(dash));
    }
    // If the screen view can't be closed now, the source is deferred and not destroyed, and no
    // goodbye is sent. Should a worker have it, UnscheduleSource marks it and the worker defers
    // it.
    if (!s->CloseScreenView()) {
        if (UnscheduleSource(s)) AddDeferred(s);
        return;
    }
    // What the session still had to post goes with it; a notice port that
    // did not answer is not dialled again to say goodbye.
    if (m_own.Messenger && !s->ReplyAddress.IsEmpty()) m_own.Messenger->DropPostsTo(Narrow(s->ReplyAddress).c_str());
    if (s->Has(CNetSourceMonitor::Authenticated) && !s->ReplyAddress.IsEmpty() && s->Has(CNetSourceMonitor::Notify) &&
        m_own.Messenger && !s->NoticeFailedAt) {
        try {
            MCMessage notice;
            notice.MsgCode = kMsgSourceRemoved;
            notice.Param2 = uint32_t(s->Number);
            notice.ReplyData = 1;
            m_own.Messenger->SendMessageCallback(Narrow(s->ReplyAddress).c_str(), &notice, kPostTimeout, nullptr,
                                                 nullptr, nullptr, 0);
        } catch (...) {
            ReportServices(IDS_NET_SERVICES_ERROR);
        }
    }
    if (!s->Quiet || s->Has(CNetSourceMonitor::Authenticated))
        GetGlobalData().LogNetServicesMessage(IDS_NET_SOURCE_REMOVED, LOG_COLOUR_INVERTED, s->Name, UserNameOf(s));
    // If a worker still runs a job of this source, nothing is deleted here: ReleaseSource puts it
    // on the deferred list, and Housekeeping or WaitStopped destroys it.
    if (UnscheduleSource(s)) DestroySource(s);
}

void CNetworkServer::CheckInactiveSources() {
    const DWORD now = GetTickCount();
    struct Limit {
        CSourceMap* map;
        DWORD ms;
    } limits[] = {{&TCPSources, Settings.TCP.Inactivity * 2},
                  {&UDPSources, Settings.UDP.Inactivity * 30},
                  {&HTTPSources, Settings.HTTP.Inactivity * 30},
                  {&LocalSources, Settings.Local.Inactivity * 30}};
    // Every source past its time goes in this pass: one per pass would leave
    // a full table taken for hours after its clients went.
    for (const Limit& l : limits) {
        // Collected first and removed afterwards, because RemoveSource erases from the map being
        // walked and would invalidate the iterator.
        std::vector<CNetSourceMonitor*> expired;
        // An unsigned difference of tick counts, right across a wrap of the counter. A TCP
        // inactivity of 30000 lets a source go after more than 60000 ms of silence.
        for (auto& [key, s] : *l.map)
            if (DWORD(now - s->LastActivity) > l.ms) expired.push_back(s);
        for (CNetSourceMonitor* s : expired) {
            GetGlobalData().LogNetServicesMessage(IDS_NET_SOURCE_INACTIVE, LOG_COLOUR_INVERTED, s->Name, UserNameOf(s));
            RemoveSource(s, TRUE);
        }
    }
}

// Empties a map without sending goodbyes. Each source is erased first and then destroyed, or
// deferred when its view is still open or a worker holds it.
void CNetworkServer::ClearSourceMap(CSourceMap& map) {
    SourcesChanged();
    while (!map.empty()) {
        CNetSourceMonitor* s = map.begin()->second;
        map.erase(map.begin());
        if (!s->CloseScreenView())
            AddDeferred(s);
        else if (UnscheduleSource(s))
            DestroySource(s);
        else
            AddDeferred(s);
    }
}

// ---- Requests ------------------------------------------------------------------

CString CNetworkServer::BuildRemoteAddress(const CClientRules& rules) const {
    // Gives the address of a remote server's queue, or an empty text if the protocol, the port or
    // the host can't be used. 2 is UDP, 3 HTTP, 4 the local station; 0 and 1 go over TCP.
    int protocol = rules.defProtocol;
    // A server on this computer is reached through the shared memory when
    // this station carries that transport, whatever the rules' protocol.
    if (Settings.Local.Enabled && protocol >= 0 && protocol <= 4) {
        const CString& name = rules.Name;
        if (name.CompareNoCase(u"localhost") == 0 || name.CompareNoCase(u"127.0.0.1") == 0 ||
            name.CompareNoCase(GetGlobalData().GetHostName()) == 0)
            protocol = 4;
    }
    // The local station is reached through the shared memory when this
    // station carries that transport, and over loopback TCP otherwise.
    if (protocol == 4 && Settings.Local.Enabled) return CString(u"mmf:SolvaneHMICEMMF|MSQ");
    // The "MSQ" at the end of both address forms is the queue name StartThreads sets; a different
    // name would reach no queue.
    const char16_t* kind = protocol == 2 ? u"udp" : protocol == 3 ? u"http" : u"socket";
    UINT port = protocol == 2 ? Settings.UDP.Port : protocol == 3 ? Settings.HTTP.Port : Settings.TCP.Port;
    if (protocol < 0 || protocol > 4) return CString();
    CString host = rules.Name;
    const int colon = host.ReverseFind(u':');
    if (colon > 0) {
        const CString digits = host.Mid(colon + 1);
        UINT p = 0;
        for (int i = 0; i < digits.GetLength(); ++i) {
            // The size is tested before the next digit is added, so a long row of digits can't
            // overflow. "panel:8080" gives port 8080 and host "panel"; "panel:" leaves 0 and is
            // refused below.
            if (digits[i] < u'0' || digits[i] > u'9' || p > 65535) return CString();
            p = p * 10 + UINT(digits[i] - u'0');
        }
        if (p == 0 || p > 65535) return CString();
        port = p;
        host = host.Left(colon);
    }
    // Protocol 4 arrives here only when the shared memory isn't enabled, and an empty name means
    // this computer too.
    if (host.IsEmpty() || protocol == 4) host = u"127.0.0.1";
    // The name goes into an address text: nothing in it may end the host.
    if (host.FindOneOf(u"|: \t") >= 0) return CString();
    CString address;
    address.Format(u"%s:%s:%u|MSQ", kind, host.GetString(), port);
    return address;
}

void CNetworkServer::ReplyText(MCMessage* m, uint32_t result, const CString& text) {
    m->Result = result;
    SetMessageText(*m, text);
}

// Takes a change from any thread and hands it to the main thread. The variable stays in
// m_announced after its notice went out, and further changes add nothing until ForgetAnnounced
// removes it.
void CNetworkServer::QueueVariableChange(CDBVariableObj* v, CNetSourceMonitor* writer) {
    std::lock_guard<std::mutex> lock(m_changeLock);
    auto listed = [v](const std::deque<CDBVariableObj*>& list) {
        return std::find(list.begin(), list.end(), v) != list.end();
    };
    // Announced until some source polls it: repeated changes make one post.
    if (listed(m_pendingChanges) || listed(m_workChanges) || listed(m_announced)) return;
    // The writer is remembered so that it isn't told of its own change. A change without one
    // erases the older entry, otherwise that source would miss this notice.
    if (writer)
        m_changeWriter[v] = writer;
    else
        m_changeWriter.erase(v);
    m_pendingChanges.push_back(v);
    m_announced.push_back(v);
    // Signalled under the same lock that ServerLoop resets the event under. The handle is null
    // before a start.
    if (m_changesQueued) SetEvent(m_changesQueued);
}

// Lets the next change of this variable be posted again.
void CNetworkServer::ForgetAnnounced(CDBVariableObj* v) {
    std::lock_guard<std::mutex> lock(m_changeLock);
    m_announced.erase(std::remove(m_announced.begin(), m_announced.end(), v), m_announced.end());
}

CString CNetworkServer::PostedName(CDBVariableObj* v) { return v->GetFullName(); }

void CNetworkServer::OnPostTimeout(uintptr_t server, MCMessage* post) {
    // On the main thread (the own messenger's completions): the session is
    // looked up by its number, it may be gone.
    auto* self = reinterpret_cast<CNetworkServer*>(server);
    for (CSourceMap* m : {&self->TCPSources, &self->UDPSources, &self->HTTPSources, &self->LocalSources})
        for (auto& [key, s] : *m)
            if (uint32_t(s->Number) == post->Param2) {
                if (!s->NoticeFailedAt)
                    GetGlobalData().LogNetServicesMessage(IDS_NET_NOTICE_PORT_SILENT, LOG_COLOUR_ALARM, s->Name,
                                                          s->ReplyAddress);
                // Zero means "no failure", so the lowest bit is set in case the tick count is just
                // 0. The time is off by 1 ms at most.
                s->NoticeFailedAt = GetTickCount() | 1;
                if (self->m_own.Messenger) self->m_own.Messenger->DropPostsTo(Narrow(s->ReplyAddress).c_str());
                return;
            }
}

// Returns false when the notice was not handed over: no messenger, no reply address, a port in its
// waiting time, or an error. Nothing is kept for a later attempt.
bool CNetworkServer::PostToSource(CNetSourceMonitor* s, uint32_t code, const CString* text) {
    if (!m_own.Messenger || s->ReplyAddress.IsEmpty()) return false;
    if (s->NoticeFailedAt) {
        // Within 60 seconds of a failure the post is dropped. The first one after that clears the
        // mark and tries the port again; if it too times out, OnPostTimeout sets the mark anew.
        if (GetTickCount() - s->NoticeFailedAt < kNoticeRetryAfter) return false;
        s->NoticeFailedAt = 0;
    }
    MCMessage post;
    post.MsgCode = code;
    post.Param2 = uint32_t(s->Number);
    post.ReplyData = text ? 1 : 0;
    try {
        if (text) SetMessageText(post, *text);
        m_own.Messenger->SendMessageCallback(Narrow(s->ReplyAddress).c_str(), &post, kPostTimeout, nullptr,
                                             &CNetworkServer::OnPostTimeout, nullptr, uintptr_t(this));
        s->NoticeQueueFullSaid = false;
    } catch (const EMCError& e) {
        free(post.Data);
        // A notice queue at its bound: said once, until a post goes again.
        if (s->NoticeQueueFullSaid) return false;
        s->NoticeQueueFullSaid = true;
        GetGlobalData().LogNetClientMessage(IDS_NET_SERVER_ERROR, LOG_COLOUR_ALARM, e.ErrorCode,
                                            CString(e.GetErrorMessage()));
        return false;
    } catch (...) {
        ReportServices(IDS_NET_SERVICES_ERROR);
        free(post.Data);
        return false;
    }
    // The text buffer belongs to this method and is freed on every path that reaches the send,
    // success included.
    free(post.Data);
    return true;
}

void CNetworkServer::PostVariableChanged(CSourceMap& map, CDBVariableObj* v) {
    const CString name = PostedName(v);
    // Used for comparison only, not followed, and so may be read under the lock and kept after it
    // is released.
    CNetSourceMonitor* writer = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_changeLock);
        auto it = m_changeWriter.find(v);
        if (it != m_changeWriter.end()) writer = it->second;
    }
    for (auto& [key, s] : map) {
        // Passed over are the source that wrote the value, those that did not ask for notices, and
        // those that don't monitor this name.
        if (s == writer || !s->Has(CNetSourceMonitor::Notify) || !s->MonitorsName(name)) continue;
        // Not even the name of a change goes to a user who may not read it.
        if (!MayAccess(s, v, false)) continue;
        // The result is ignored on purpose of the loop: one source that can't be reached doesn't
        // keep the others from their notice.
        PostToSource(s, kMsgVariableChanged, &name);
    }
}
