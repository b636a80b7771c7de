// The network server's view of far hosts: the verdict on a message's source,
// the banned list, the refused log-ons per host and account, and the record
// of the connections the listening transports refused. Any thread may ask:
// the host lock guards the bans and the log-on table, the refusal lock the
// refused connections, and neither is held while the log is written.
#include "platform/platform.h"

#include "runtime/network/NetworkServer.h"

#include "platform/net/Winsock.h"
#include "platform/ui/WinUser.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/network/NetworkStrings.h"

#include <malloc.h>

#include <algorithm>
#include <functional>

using MsgConnect::MCInetTransport;
using MsgConnect::MCRefusal;

namespace {

std::u16string Key(const CString& s) { return std::u16string(s.GetString(), size_t(s.GetLength())); }

// A host that the address range and every bound can judge: a dotted IPv4
// address, nothing else.
bool IsDottedAddress(const CString& host) { return ::inet_addr(Narrow(host).c_str()) != INADDR_NONE; }

// A dotted IPv4 address with its first octet most significant; anything else
// counts as 255.255.255.255.
uint32_t HostNumber(const CString& text) {
    // inet_addr gives INADDR_NONE for what is no address.
    return ntohl(::inet_addr(Narrow(text).c_str()));
}

// Refused log-ons are counted per host and account (names in any case).
std::u16string LogOnKey(const CString& host, const CString& account) {
    CString lower = account;
    lower.MakeLower();
    return Key(host) + u'\n' + Key(lower);
}

// Accounts' records may outgrow the table's limit this many times over
// (each one is a count a guesser must not get back); past that a host
// without a record is refused unchecked rather than guessing uncounted.
constexpr size_t kLogOnRecordsHardFactor = 16;

// Refused connections: hosts counted apart in one period, and those named
// in its report (the ones refused most); the others add up in one line.
constexpr size_t kRefusedHostsKept = 256;
constexpr size_t kRefusedHostsTold = 16;

// Connections at once from which a fall to a quarter counts as a flood's end.
constexpr uint32_t kFloodConnections = 128;

}  // namespace

CNetworkServer::Admission CNetworkServer::JudgeSource(const CString& address, CString& host, CSourceMap*& map) {
    host = GetSourceHost(address);
    if (IsBanned(host)) return Admission::Banned;
    const int colon = address.Find(u':');
    if (colon < 0) return Admission::Blocked;
    CString transport = address.Left(colon);
    transport.MakeLower();
    if (transport == CString(u"mmf")) {
        // A client on the same panel.
        map = &LocalSources;
        return Admission::Admitted;
    }
    // The transports name the socket's peer: an address that names none has
    // no host that the range, the bans or the bounds could judge.
    if (!IsDottedAddress(host)) return Admission::Unjudged;
    const CNetTransportSettings* t = &Settings.TCP;
    map = &TCPSources;
    if (transport == CString(u"http")) {
        map = &HTTPSources;
        t = &Settings.HTTP;
    } else if (transport == CString(u"udp")) {
        map = &UDPSources;
        t = &Settings.UDP;
    }
    return HostAllowed(host, *t) ? Admission::Admitted : Admission::Blocked;
}

bool CNetworkServer::HostAllowed(const CString& host, const CNetTransportSettings& t) const {
    for (const CString& b : Settings.BannedIPList)
        if (b.CompareNoCase(host) == 0) return false;
    const uint32_t a = HostNumber(host);
    return HostNumber(t.StartingIPAddress) <= a && a <= HostNumber(t.EndingIPAddress);
}

// ---- Bans ----------------------------------------------------------------------

void CNetworkServer::BanSource(CNetSourceMonitor* s) {
    // The name is kind:host:port-number; the host is what stays banned.
    CString name = s->Name;
    const int dash = name.ReverseFind(u'-');
    if (dash > 0) name = name.Left(dash);
    BanSourceName(GetSourceHost(name));
}

void CNetworkServer::BanSourceName(const CString& host) {
    if (host.IsEmpty()) return;
    {
        std::lock_guard<std::mutex> lock(m_hostLock);
        if (std::find(m_banned.begin(), m_banned.end(), host) != m_banned.end()) return;
        m_banned.push_back(host);
    }
    SourcesChanged();
    GetGlobalData().LogNetServicesMessage(IDS_NET_SOURCE_BANNED, LOG_COLOUR_ALARM, host);
    if (Settings.NetworkBeepOnAttack) MessageBeep(MB_ICONHAND);
}

bool CNetworkServer::IsBanned(const CString& host) const {
    std::lock_guard<std::mutex> lock(m_hostLock);
    return std::find(m_banned.begin(), m_banned.end(), host) != m_banned.end();
}

bool CNetworkServer::ClearBannedSources() {
    std::lock_guard<std::mutex> lock(m_hostLock);
    const bool any = !m_banned.empty();
    m_banned.clear();
    SourcesChanged();
    return any;
}

// ---- Refused log-ons -----------------------------------------------------------

bool CNetworkServer::LogOnLocked(const CString& host, const CString& account, bool known) {
    bool tell = false;
    size_t records = 0;
    {
        std::lock_guard<std::mutex> lock(m_hostLock);
        auto it = m_logOnFailures.find(LogOnKey(host, account));
        if (it != m_logOnFailures.end())
            return it->second.lockedFor && DWORD(GetTickCount() - it->second.lockedAt) < it->second.lockedFor;
        // A made-up name logs nobody on: its guesses need no count.
        records = m_logOnFailures.size();
        if (!known || records < size_t(LogOnRecordLimit.load()) * kLogOnRecordsHardFactor) return false;
        tell = !m_logOnTableFullTold;
        m_logOnTableFullTold = true;
    }
    if (tell) GetGlobalData().LogNetServicesMessage(IDS_NET_LOGON_TABLE_FULL, LOG_COLOUR_ALARM, unsigned(records));
    return true;
}

void CNetworkServer::LogOnFailed(CNetSourceMonitor* s, const CString& host, const CString& account, bool known) {
    unsigned lockedSeconds = 0;
    {
        std::lock_guard<std::mutex> lock(m_hostLock);
        const std::u16string key = LogOnKey(host, account);
        const size_t limit = LogOnRecordLimit.load();
        if (m_logOnFailures.size() >= limit && !m_logOnFailures.count(key)) MakeLogOnRoom();
        // A made-up name finds no room in a table of real accounts' guesses;
        // an account's guess is always counted (LogOnLocked bounds them).
        if (m_logOnFailures.size() >= limit && !known) return;
        LogOnFailures& f = m_logOnFailures[key];
        f.known = known;
        // A success never clears the count: guesses between log-ons still add up.
        if (f.count < 255) ++f.count;
        if (f.count <= Settings.NetworkMaxFailsNum) return;
        // The name is refused from this host for a while that doubles with
        // every lock-out, up to the quarantine's own time; other names, other
        // hosts and the sessions already logged on go on.
        const uint64_t longest = std::max<uint64_t>(uint64_t(Settings.MinuteCleanQuarantineIP) * 60000, 1000);
        const uint64_t delay =
            std::min<uint64_t>(uint64_t(LogOnLockout.load()) << std::min<int>(f.lockouts, 20), longest);
        f.lockedFor = DWORD(std::max<uint64_t>(delay, 1));
        f.lockedAt = GetTickCount();
        if (f.lockouts < 255) ++f.lockouts;
        f.count = 0;
        lockedSeconds = unsigned((f.lockedFor + 999) / 1000);
    }
    CGlobalData& g = GetGlobalData();
    g.LogNetServicesMessage(IDS_NET_MAX_ERRORS, LOG_COLOUR_ALARM, s->Name, account);
    g.LogNetServicesMessage(IDS_NET_LOGON_LOCKED, LOG_COLOUR_ALARM, account, host, lockedSeconds);
    if (Settings.NetworkBeepOnAttack) MessageBeep(MB_ICONHAND);
}

void CNetworkServer::MakeLogOnRoom() {
    const DWORD now = GetTickCount();
    auto locked = [now](const LogOnFailures& f) { return f.lockedFor && DWORD(now - f.lockedAt) < f.lockedFor; };
    // Room comes only from records that guard nothing: names that are no
    // account (a lock of one protects nobody), then records that count
    // nothing. An account's count is never cleared for another host's
    // guesses: that would hand the guesser its tries back.
    const std::function<bool(const LogOnFailures&)> rounds[] = {
        [](const LogOnFailures& f) { return !f.known; },
        [&](const LogOnFailures& f) { return !locked(f) && f.count == 0 && f.lockouts == 0; }};
    for (const auto& drop : rounds) {
        if (m_logOnFailures.size() < LogOnRecordLimit.load()) return;
        for (auto it = m_logOnFailures.begin(); it != m_logOnFailures.end();)
            it = drop(it->second) ? m_logOnFailures.erase(it) : std::next(it);
    }
}

void CNetworkServer::ForgetLogOnFailures(bool all) {
    std::lock_guard<std::mutex> lock(m_hostLock);
    if (!all) {
        MakeLogOnRoom();
        return;
    }
    // The quarantine's cleaning: a name still locked keeps its lock and how
    // often it was locked.
    const DWORD now = GetTickCount();
    for (auto it = m_logOnFailures.begin(); it != m_logOnFailures.end();)
        it = it->second.lockedFor && DWORD(now - it->second.lockedAt) < it->second.lockedFor
                 ? std::next(it)
                 : m_logOnFailures.erase(it);
    m_logOnTableFullTold = false;
}

size_t CNetworkServer::LogOnRecordCount() const {
    std::lock_guard<std::mutex> lock(m_hostLock);
    return m_logOnFailures.size();
}

// ---- Refused connections -------------------------------------------------------

void CNetworkServer::OnConnectionRefused(void* server, MCInetTransport*, const char* host, MCRefusal why) {
    static_cast<CNetworkServer*>(server)->CountRefusedConnection(CString(plat::FromLatin1(host ? host : "").c_str()),
                                                                 int(why));
}

void CNetworkServer::CountRefusedConnection(const CString& host, int why) {
    if (why < 0 || why >= kRefusalKinds) return;
    std::lock_guard<std::mutex> lock(m_refusalLock);
    // A flood from many hosts costs this record no more than its bound.
    RefusedCounts* c = m_refused.Find(Key(host), kRefusedHostsKept);
    if (!c)
        ++m_refused.other;
    else if (c->n[why] < 0xFFFFFFFFu)
        ++c->n[why];
}

namespace {

// A period's report: the hosts counted most, one line each, the others in
// one line. total gives a host's count (hosts of none are left out).
template <class Counts, class Total, class TellHost, class TellOthers>
void TellPeriod(const std::map<std::u16string, Counts>& hosts, uint64_t other, DWORD start, Total total,
                TellHost tellHost, TellOthers tellOthers) {
    std::vector<std::pair<std::u16string, Counts>> ranked;
    for (const auto& entry : hosts)
        if (total(entry.second)) ranked.push_back(entry);
    std::stable_sort(ranked.begin(), ranked.end(),
                     [&](const auto& a, const auto& b) { return total(a.second) > total(b.second); });
    const unsigned seconds = unsigned((uint64_t(DWORD(GetTickCount() - start)) + 999) / 1000);
    for (size_t i = 0; i < ranked.size(); ++i) {
        if (i >= kRefusedHostsTold)
            other += total(ranked[i].second);
        else
            tellHost(CString(ranked[i].first.c_str()), seconds, ranked[i].second);
    }
    if (other) tellOthers(seconds, unsigned(std::min<uint64_t>(other, 0xFFFFFFFFu)));
}

}  // namespace

void CNetworkServer::ReportRefusedConnections(bool force) {
    HostPeriod<RefusedCounts> period;
    {
        std::lock_guard<std::mutex> lock(m_refusalLock);
        if (!m_refused.Take(force, RefusalReportPeriod.load(), period)) return;
    }
    CGlobalData& g = GetGlobalData();
    TellPeriod(
        period.hosts, period.other, period.start,
        [](const RefusedCounts& c) {
            uint64_t n = 0;
            for (uint32_t v : c.n) n += v;
            return n;
        },
        [&](const CString& host, unsigned seconds, const RefusedCounts& c) {
            g.LogNetServicesMessage(IDS_NET_CONNECTIONS_REFUSED, LOG_COLOUR_ALARM, host, seconds,
                                    c.n[MsgConnect::rfHostBound], c.n[MsgConnect::rfTrustedBound],
                                    c.n[MsgConnect::rfUntrustedBound], c.n[MsgConnect::rfLogOnTime],
                                    c.n[MsgConnect::rfStalled], c.n[MsgConnect::rfNotFramed], c.n[kRefusedUnjudged]);
        },
        [&](unsigned seconds, unsigned others) {
            g.LogNetServicesMessage(IDS_NET_CONNECTIONS_REFUSED_OTHERS, LOG_COLOUR_ALARM, seconds, others);
        });
}

bool CNetworkServer::TellSourceLine(const CString& host, bool refused) {
    std::lock_guard<std::mutex> lock(m_refusalLock);
    SourceLines* l = m_sourceLines.Find(Key(host), kRefusedHostsKept);
    if (!l) {
        ++m_sourceLines.other;
        return false;
    }
    if (l->told < kSourceLinesPerHost) {
        ++l->told;
        return true;
    }
    uint32_t& n = refused ? l->refused : l->accepted;
    if (n < 0xFFFFFFFFu) ++n;
    return false;
}

void CNetworkServer::ReportUntoldSources(bool force) {
    HostPeriod<SourceLines> period;
    {
        std::lock_guard<std::mutex> lock(m_refusalLock);
        if (!m_sourceLines.Take(force, RefusalReportPeriod.load(), period)) return;
    }
    CGlobalData& g = GetGlobalData();
    TellPeriod(
        period.hosts, period.other, period.start, [](const SourceLines& l) { return uint64_t(l.accepted) + l.refused; },
        [&](const CString& host, unsigned seconds, const SourceLines& l) {
            g.LogNetServicesMessage(IDS_NET_SOURCES_UNTOLD, LOG_COLOUR_ALARM, host, seconds, l.accepted, l.refused);
        },
        [&](unsigned seconds, unsigned others) {
            g.LogNetServicesMessage(IDS_NET_SOURCES_UNTOLD_OTHERS, LOG_COLOUR_ALARM, seconds, others);
        });
}

void CNetworkServer::TrimAfterFlood() {
    uint32_t open = 0;
    bool largeGone = false;
    for (MCInetTransport* t : {static_cast<MCInetTransport*>(m_tcp), static_cast<MCInetTransport*>(m_transports.HTTP)})
        if (t) {
            open += uint32_t(t->CountServerConnections());
            largeGone |= t->LargeConnectionsGone();
        }
    m_connectionPeak = std::max(m_connectionPeak, open);
    // The allocator keeps what a flood's connections freed (their buffers,
    // their threads' arenas) for reuse and gives little back by itself; once
    // the connections are down to a quarter of their peak it is asked to.
    // So is it after a connection that held much (big frames read faster
    // than answered) is gone with all it held.
    if (largeGone || (m_connectionPeak >= kFloodConnections && open * 4 <= m_connectionPeak)) {
        malloc_trim(0);
        m_connectionPeak = open;
    }
}
