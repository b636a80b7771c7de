// The server's request side under load: log-ons (1001 and its log-off
// 1007) and variable reads (1003) from 1, 10 and 100 client stations at
// once, historical-log pages (1012) from 10, each station a messenger set of
// its own over loopback TCP, and the memory a logged-on client costs the
// server. Baselines: a bare TCP request/answer of the measured wire bytes
// between as many socket pairs, sqlite3 running the page's own statement on
// the same file, and the source record's own size. HandOver: what one
// thread waking another costs on this machine, by the mechanisms the
// request path uses, against a condition variable.
#include "platform/platform.h"

#include "bench/common/TimesReporter.h"
#include "bench/common/WireBytes.h"
#include "runtime/msgconnect/MCSocket.h"
#include "runtime/network/MessageText.h"
#include "runtime/network/NetSourceMonitor.h"
#include "runtime/network/NetworkServer.h"
#include "runtime/network/ServerJobText.h"
#include "runtime/network/ServerTableJobs.h"
#include "runtime/network/StationMessenger.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/shell/DynHistoryCtrl.h"

#include "tests/common/TestDatabase.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <dirent.h>
#include <malloc.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
constexpr int kClients = 10;  // the pages' clients
constexpr int kMaxClients = 100;  // the most stations of the read and log-on runs
constexpr int kReadsPerClient = 300;
constexpr int kLogOnsPerClient = 30;
constexpr int kPagesPerClient = 20;
constexpr int kFullReadsPerClient = 2;  // a full read takes a few hundred times a page
constexpr uint32_t kPageRows = 50;
constexpr int kLogRows = 10000;
constexpr int kMemoryClients = 100;
constexpr int kVariables = 100;

uint16_t FreePort() {
    MsgConnect::MCStdSocket s;
    s.Create(MsgConnect::skStream, true);
    // Every address, as the server listens: a port held on another loopback
    // address is free on 127.0.0.1 alone.
    s.SetLocalAddress("0.0.0.0");
    s.SetLocalPort(0);
    s.Bind();
    return s.LocalPort();
}

class CBenchProject : public INetworkProject {
public:
    CDBVariableDoc* database = nullptr;
    CString GetProjectFileName() override { return u"requests.hmiprj"; }
    bool CheckUserLogon(const CString& user, const CString&, bool, CNetUser& found) override {
        found.Name = user;
        found.Level = 1023;
        return true;
    }
    bool FindUser(const CString& name, CNetUser& found) override {
        found.Name = name;
        found.Level = 1023;  // as logged on: sessions follow their user
        return true;
    }
    bool PasswordManagement() override { return false; }
    bool IsChildProject() override { return false; }
    CDBVariableDoc* GetVariableDatabase() override { return database; }
};

// The historical log in a SQLite file of the data root, as the log writer
// makes it (its index on the time column).
class CBenchTables : public INetTableServices {
public:
    bool GetHisLogTables(CWdeDoc*, NetHisLogTables& t) override {
        t.store.file = u"\\requests.sdf";
        return true;
    }
    bool GetTraceTable(CWdeDoc*, const CNetUser*, const CString&, NetTraceTables&, CString&) override { return false; }
    bool FindLoggerDefinition(CWdeDoc*, const CString&, NetLoggerDefinition&) override { return false; }
    IInMemoryDatabase* CreateImdbConnection() override { return nullptr; }
};

CString VariableList() {
    CString list;
    for (int i = 0; i < kVariables; ++i) {
        CString v;
        v.Format(u"<Variable><Name Type=\"7\" AreaType=\"1\">V%d</Name></Variable>", i);
        list += v;
    }
    return list;
}

// One client station: its messenger set and its session on the server.
struct Station {
    CNetworkMessengerSet set;
    std::string target;
    uint32_t session = 0;

    explicit Station(uint16_t serverPort) {
        CNetworkServicesSettings own;
        own.TCP.Port = FreePort();
        CreateNetworkMessenger(own, set);
        target = "SOCKET:127.0.0.1:" + std::to_string(serverPort) + "|MSQ";
    }
    ~Station() { DestroyNetworkMessenger(set); }
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // The answer code, or ~0 when no reply came.
    uint32_t Send(uint32_t code, uint32_t param, const CString& text, CString* reply = nullptr) {
        MsgConnect::MCMessage m;
        m.MsgCode = code;
        m.Param1 = param;
        m.Param2 = session;
        m.Priority = 125;
        m.ReplyData = 1;
        SetMessageText(m, text);
        int sent = 0;
        try {
            sent = set.Messenger->SendMessageTimeout(target.c_str(), &m, 10000, 0, 0, nullptr);
        } catch (const MsgConnect::EMCError&) {
            sent = -1;
        }
        if (reply) GetMessageText(m, *reply);
        free(m.Data);
        return sent == 1 ? m.Result : ~0u;
    }
    bool LogOn() {
        CString reply;
        if (Send(1001, 7780, u"op\tpw\t\t\t\t\t\t\t1152", &reply) != 1) return false;
        session = uint32_t(_wtoi(reply.GetString()));
        return session != 0;
    }
    // A second session logged on and off again; the station's own stays.
    bool LogOnAndOff() {
        const uint32_t own = session;
        session = 0;
        const bool on = LogOn();
        const bool off = on && Send(1007, 7780, u"") == 1;
        session = own;
        return off;
    }
    // A job request repeated at once while it answers 5, as the client
    // does; repeats counts the requests that answered 5.
    uint32_t Job(uint32_t code, uint32_t param, const CString& text, CString& reply, long& repeats) {
        for (;;) {
            const uint32_t r = Send(code, param, text, &reply);
            if (r != 5) return r;
            ++repeats;
        }
    }
};

std::string DataRoot() { return "/tmp/shmi-bench-requests-" + std::to_string(getpid()); }

bool WriteHisLog(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    std::string sql = "CREATE TABLE Alarms (TimeCol DateTime,MSecCol Smallint,LocalCol DateTime,UserCol nvarchar(255),"
                      "EventCol nvarchar(24),EvNumCol Smallint,EvDescCol nvarchar(255),DescCol nvarchar(255),"
                      "CommCol nvarchar(255),DurCol Integer,UniID Integer,TraID Integer);"
                      "CREATE INDEX AlarmsTime ON Alarms (TimeCol);BEGIN;";
    for (int i = 0; i < kLogRows; ++i) {
        const std::string n = std::to_string(i);
        sql += "INSERT INTO Alarms VALUES (" + std::to_string(45000.0 + i / 1440.0) + "," + std::to_string(i % 1000) +
               "," + std::to_string(45000.0 + i / 1440.0) + ",'Operator','ALARM ON'," + std::to_string(i % 500) +
               ",'Tank " + n + " level high','Level above the high limit','',0," + n + ",0);";
    }
    sql += "COMMIT;";
    const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// A server with V0..V99 and its historical log, and ten client stations
// logged on, each monitoring every variable.
struct Server {
    CString list = VariableList();
    testutil::CTestDatabase db{list.GetString()};
    CBenchProject project;
    CBenchTables tables;
    CNetworkServer server{nullptr, &project};
    std::string root = DataRoot();
    std::string logFile = root + "/requests.sdf";
    std::vector<std::unique_ptr<Station>> clients;
    bool ready = false;
    std::string failure = "server not ready";

    Server() {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        plat::SetDataRoot(root);
        plat::ReloadRegistry();
        InstallNetTableServices(&tables);
        project.database = db.db.get();
        for (int i = 0; i < kVariables; ++i) {
            CString v;
            v.Format(u"V%d", i);
            db[v]->SetValueDouble(i * 1.5, nullptr);
        }
        server.Settings.TCP.Port = FreePort();
        // No connection of the runs idles out between the benchmarks.
        server.Settings.TCP.Inactivity = 600000;
        // Every station is on loopback: one host to the server.
        server.ConnectionsPerHost = 1000;
        server.MaxSourcesPerHost = 1000;
        const bool written = WriteHisLog(logFile);
        server.StartThreads(nullptr, nullptr);
        server.ResumeThreads();
        if (!written) {
            failure = "historical log not written";
            return;
        }
        for (int c = 0; c < kMaxClients; ++c) {
            clients.push_back(std::make_unique<Station>(server.Settings.TCP.Port));
            if (!clients.back()->LogOn()) {
                failure = "log-on failed";
                return;
            }
            for (int i = 0; i < kVariables; ++i) {
                CString v;
                v.Format(u"V%d", i);
                const uint32_t r = clients.back()->Send(1002, 7780, v);
                if (r != 1) {
                    failure = "monitoring refused: " + std::to_string(r);
                    return;
                }
            }
        }
        ready = true;
    }
    ~Server() {
        clients.clear();
        server.RequestStop();
        while (!server.WaitStopped()) Sleep(10);
        InstallNetTableServices(nullptr);
        plat::SetDataRoot("");
        plat::ReloadRegistry();
        std::filesystem::remove_all(root);
    }
};

std::unique_ptr<Server> g_server;
Server& TheServer() {
    if (!g_server) g_server = std::make_unique<Server>();
    return *g_server;
}

// ---- Where the threads' time goes: per thread, the switches it made
// itself (it went to sleep: a hand-over or a lock wait), the ones forced on
// it (preempted), its time on a processor and its time runnable but waiting
// for one (/proc/<tid>/status and schedstat).
struct ThreadFigures {
    double voluntary = 0, involuntary = 0, cpuNs = 0, queuedNs = 0;
    void Add(const ThreadFigures& o, double sign = 1) {
        voluntary += sign * o.voluntary;
        involuntary += sign * o.involuntary;
        cpuNs += sign * o.cpuNs;
        queuedNs += sign * o.queuedNs;
    }
};
ThreadFigures ReadThread(const std::string& dir) {
    ThreadFigures f;
    if (FILE* st = std::fopen((dir + "/status").c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, st)) {
            long n = 0;
            if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1) f.voluntary = double(n);
            if (std::sscanf(line, "nonvoluntary_ctxt_switches: %ld", &n) == 1) f.involuntary = double(n);
        }
        std::fclose(st);
    }
    if (FILE* ss = std::fopen((dir + "/schedstat").c_str(), "r")) {
        unsigned long long on = 0, queued = 0;
        if (std::fscanf(ss, "%llu %llu", &on, &queued) == 2) f.cpuNs = double(on), f.queuedNs = double(queued);
        std::fclose(ss);
    }
    return f;
}
// The live threads by id, with their names.
struct LiveThread {
    std::string name;
    ThreadFigures figures;
};
std::map<long, LiveThread> ReadLiveThreads() {
    std::map<long, LiveThread> out;
    DIR* d = opendir("/proc/self/task");
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string dir = std::string("/proc/self/task/") + e->d_name;
        LiveThread t;
        if (FILE* c = std::fopen((dir + "/comm").c_str(), "r")) {
            char name[64] = {};
            if (std::fgets(name, sizeof name, c)) t.name = std::string(name, strcspn(name, "\n"));
            std::fclose(c);
        }
        t.figures = ReadThread(dir);
        out[std::atol(e->d_name)] = t;
    }
    closedir(d);
    return out;
}
// The threads a run starts and ends (the callers, the echo's far ends) add
// their own figures here, by kind, before they end.
std::mutex g_shortLivedLock;
std::map<std::string, ThreadFigures> g_shortLived;
struct ThreadTally {
    std::string kind;
    ThreadFigures start = ReadThread("/proc/thread-self");
    explicit ThreadTally(std::string k) : kind(std::move(k)) {}
    ~ThreadTally() {
        ThreadFigures f = ReadThread("/proc/thread-self");
        f.Add(start, -1);
        std::lock_guard<std::mutex> lock(g_shortLivedLock);
        g_shortLived[kind].Add(f);
    }
};
// The figures of a stretch of runs by thread kind: the long-lived threads
// between two samples (by name) and what the short-lived ones added.
class ThreadSampler {
public:
    void Start() {
        before = ReadLiveThreads();
        std::lock_guard<std::mutex> lock(g_shortLivedLock);
        g_shortLived.clear();
    }
    void Stop() {
        for (const auto& [tid, t] : ReadLiveThreads()) {
            const auto it = before.find(tid);
            if (it == before.end()) continue;
            ThreadFigures d = t.figures;
            d.Add(it->second.figures, -1);
            byKind[t.name].Add(d);
        }
        std::lock_guard<std::mutex> lock(g_shortLivedLock);
        for (const auto& [kind, f] : g_shortLived) byKind[kind].Add(f);
    }
    // Counters per item: switches by kind, and the totals.
    void Report(benchmark::State& state, double items) const {
        if (items <= 0) return;
        ThreadFigures all;
        for (const auto& [kind, f] : byKind) {
            all.Add(f);
            if (f.voluntary / items >= 0.05) state.counters["sw_" + kind] = f.voluntary / items;
            if (f.cpuNs / items >= 100) state.counters["us_" + kind] = f.cpuNs / items / 1e3;
        }
        state.counters["switches"] = all.voluntary / items;
        state.counters["preempted"] = all.involuntary / items;
        state.counters["cpu_us"] = all.cpuNs / items / 1e3;
        state.counters["queued_us"] = all.queuedNs / items / 1e3;
    }

private:
    std::map<long, LiveThread> before;
    std::map<std::string, ThreadFigures> byKind;
};

double LoadAverage() {
    double l = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &l) != 1) l = 0;
        std::fclose(f);
    }
    return l;
}

// Runs one body per client on a thread of its own; false when one failed.
bool OnEveryClient(int clients, const std::function<bool(int)>& body) {
    std::atomic<bool> ok{true};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            ThreadTally tally("caller");
            if (!body(c)) ok = false;
        });
    for (auto& t : threads) t.join();
    return ok;
}

// ---- Wire bytes of one request and its answer.

// The request and answer bytes of one exchange, measured on the first
// client's sockets over a run of them.
struct WireSizes {
    int request = 0, answer = 0;
};
WireSizes Measure(Server& s, const std::function<void(Station&)>& exchange) {
    constexpr int n = 200;
    Station& c = *s.clients[0];
    exchange(c);
    const benchutil::WireBytes before = benchutil::BytesToPort(s.server.Settings.TCP.Port);
    for (int i = 0; i < n; ++i) exchange(c);
    const benchutil::WireBytes after = benchutil::BytesToPort(s.server.Settings.TCP.Port);
    return {int((after.sent - before.sent) / n), int((after.received - before.received) / n)};
}
WireSizes g_readSizes, g_logOnSizes;
WireSizes ReadSizes(Server& s) {
    if (!g_readSizes.request) g_readSizes = Measure(s, [](Station& c) { c.Send(1003, 7780, u"V7"); });
    return g_readSizes;
}
// A log-on and its log-off: two exchanges.
WireSizes LogOnSizes(Server& s) {
    if (!g_logOnSizes.request) g_logOnSizes = Measure(s, [](Station& c) { c.LogOnAndOff(); });
    return g_logOnSizes;
}

// ---- Log-ons and variable reads.

// The baseline: loopback socket pairs, a thread at each end; the client end
// sends the request bytes, the far end answers with the answer bytes. Set up
// once before the timing, as the server's sessions are logged on once: the
// timed rounds are the exchanges alone.
class EchoLinks {
public:
    EchoLinks(int clients, int requestBytes, int answerBytes) : m_request(requestBytes), m_answer(answerBytes) {
        for (int c = 0; c < clients; ++c) {
            auto p = std::make_unique<Pair>();
            p->listener.Create(MsgConnect::skStream, true);
            p->listener.SetLocalAddress("127.0.0.1");
            p->listener.SetLocalPort(0);
            p->listener.Bind();
            p->listener.Listen(1);
            p->client.Create(MsgConnect::skStream, true);
            p->client.SetRemoteAddress("127.0.0.1");
            p->client.SetRemotePort(p->listener.LocalPort());
            p->client.ConnectBlocking();
            p->peer.reset(p->listener.Accept());
            if (!p->peer) return;
            m_pairs.push_back(std::move(p));
        }
        // Each far end answers until its client end closes.
        for (auto& p : m_pairs)
            m_far.emplace_back([this, pair = p.get()] {
                ThreadTally tally("far");
                std::vector<char> in(static_cast<size_t>(m_request)), out(static_cast<size_t>(m_answer));
                for (;;) {
                    int got = 0;
                    while (got < m_request) {
                        int n = 0;
                        if (pair->peer->ReceiveRaw(in.data() + got, m_request - got, n) != 0 || n <= 0) return;
                        got += n;
                    }
                    int sent = 0;
                    if (pair->peer->SendRaw(out.data(), m_answer, sent) != 0 || sent != m_answer) return;
                }
            });
    }
    ~EchoLinks() {
        for (auto& p : m_pairs) p->client.Close(true);
        for (auto& t : m_far) t.join();
    }
    bool Ready(int clients) const { return int(m_pairs.size()) == clients; }

    bool Round(int clients, int rounds) {
        return OnEveryClient(clients, [&](int c) {
            MsgConnect::MCStdSocket& client = m_pairs[size_t(c)]->client;
            std::vector<char> request(static_cast<size_t>(m_request)), answer(static_cast<size_t>(m_answer));
            for (int i = 0; i < rounds; ++i) {
                int sent = 0;
                if (client.SendRaw(request.data(), m_request, sent) != 0 || sent != m_request) return false;
                int got = 0;
                while (got < m_answer) {
                    int n = 0;
                    if (client.ReceiveRaw(answer.data() + got, m_answer - got, n) != 0 || n <= 0) return false;
                    got += n;
                }
            }
            return true;
        });
    }

private:
    struct Pair {
        MsgConnect::MCStdSocket listener, client;
        std::unique_ptr<MsgConnect::MCSocket> peer;
    };
    const int m_request, m_answer;
    std::vector<std::unique_ptr<Pair>> m_pairs;
    std::vector<std::thread> m_far;
};

// Runs the body on the first N stations, perClient items each, the
// stations at once; the summary divides the medians of both sides.
template <class Body>
void Timed(benchmark::State& state, int perClient, Body body) {
    Server& s = TheServer();
    if (!s.ready) {
        state.SkipWithError(s.failure.c_str());
        return;
    }
    const int clients = int(state.range(0));
    long done = 0;
    ThreadSampler threads;
    threads.Start();
    for (auto _ : state) {
        if (!body(s, clients)) {
            state.SkipWithError("a request failed");
            return;
        }
        done += long(clients) * perClient;
    }
    threads.Stop();
    state.SetItemsProcessed(done);
    threads.Report(state, double(done));
    state.counters["load"] = LoadAverage();
}

void TcpEchoOfReads(benchmark::State& state) {
    const WireSizes sizes = ReadSizes(TheServer());
    EchoLinks links(int(state.range(0)), sizes.request, sizes.answer);
    if (!links.Ready(int(state.range(0)))) {
        state.SkipWithError("the loopback pairs could not be made");
        return;
    }
    Timed(state, kReadsPerClient, [&](Server&, int clients) { return links.Round(clients, kReadsPerClient); });
    state.counters["request_bytes"] = sizes.request;
    state.counters["answer_bytes"] = sizes.answer;
}

void ReadVariables(benchmark::State& state) {
    Timed(state, kReadsPerClient, [](Server& s, int clients) {
        return OnEveryClient(clients, [&](int c) {
            Station& st = *s.clients[size_t(c)];
            for (int i = 0; i < kReadsPerClient; ++i) {
                CString v;
                v.Format(u"V%d", (c * 7 + i) % kVariables);
                CString reply;
                if (st.Send(1003, 7780, v, &reply) != 1 || reply.IsEmpty()) return false;
            }
            return true;
        });
    });
}

// The log-on's two exchanges as two echo rounds of half the bytes each.
void TcpEchoOfLogOns(benchmark::State& state) {
    const WireSizes sizes = LogOnSizes(TheServer());
    EchoLinks links(int(state.range(0)), sizes.request / 2, sizes.answer / 2);
    if (!links.Ready(int(state.range(0)))) {
        state.SkipWithError("the loopback pairs could not be made");
        return;
    }
    Timed(state, kLogOnsPerClient, [&](Server&, int clients) { return links.Round(clients, 2 * kLogOnsPerClient); });
    state.counters["request_bytes"] = sizes.request;
    state.counters["answer_bytes"] = sizes.answer;
}

void LogOns(benchmark::State& state) {
    Timed(state, kLogOnsPerClient, [](Server& s, int clients) {
        return OnEveryClient(clients, [&](int c) {
            for (int i = 0; i < kLogOnsPerClient; ++i)
                if (!s.clients[size_t(c)]->LogOnAndOff()) return false;
            return true;
        });
    });
}

// ---- Historical-log pages.

double g_heapPerLogOn = 0;

// The page's statement as the job builds it.
std::string PageStatement() {
    NetHisLogTables t;
    t.ApplyDefaults();
    CString sql, why;
    BuildHisLogStatement(t, u"1", sql, why);
    return plat::ToUtf8(std::u16string_view(sql.Str()));
}

// The baseline: sqlite3 opens the file, runs the statement, reads the
// page's rows as text and closes it, as the job does with its own
// connection, from 10 threads.
// allRows: every row of the statement read as UTF-16 text, as the SQL layer
// of the jobs reads them before the job takes its page.
bool SqlitePages(const std::string& file, const std::string& sql, int pages, bool allRows = false) {
    return OnEveryClient(kClients, [&](int) {
        for (int p = 0; p < pages; ++p) {
            sqlite3* db = nullptr;
            if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return false;
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
                sqlite3_close(db);
                return false;
            }
            size_t bytes = 0;
            uint32_t rows = 0;
            while ((allRows || rows < kPageRows) && sqlite3_step(st) == SQLITE_ROW) {
                for (int c = 0; c < sqlite3_column_count(st); ++c) {
                    if (allRows) {
                        const void* t = sqlite3_column_text16(st, c);
                        std::u16string copy(static_cast<const char16_t*>(t ? t : u""),
                                            size_t(sqlite3_column_bytes16(st, c)) / sizeof(char16_t));
                        bytes += copy.size();
                        continue;
                    }
                    const unsigned char* t = sqlite3_column_text(st, c);
                    bytes += t ? strlen(reinterpret_cast<const char*>(t)) : 0;
                }
                ++rows;
            }
            sqlite3_finalize(st);
            sqlite3_close(db);
            benchmark::DoNotOptimize(bytes);
            if (rows != (allRows ? uint32_t(kLogRows) : kPageRows)) return false;
        }
        return true;
    });
}

void SqlitePage10(benchmark::State& state) {
    Server& s = TheServer();
    if (!s.ready) {
        state.SkipWithError(s.failure.c_str());
        return;
    }
    const std::string sql = PageStatement();
    long done = 0;
    for (auto _ : state) {
        if (!SqlitePages(s.logFile, sql, kPagesPerClient)) {
            state.SkipWithError("sqlite3 page failed");
            return;
        }
        done += kClients * kPagesPerClient;
    }
    state.SetItemsProcessed(done);
}

// Not a baseline of the ratio: what the page costs sqlite3 when every row of
// the statement is read, as the jobs' SQL layer does (see the profile).
void SqliteFullRead10(benchmark::State& state) {
    Server& s = TheServer();
    if (!s.ready) {
        state.SkipWithError(s.failure.c_str());
        return;
    }
    const std::string sql = PageStatement();
    long done = 0;
    for (auto _ : state) {
        if (!SqlitePages(s.logFile, sql, kFullReadsPerClient, true)) {
            state.SkipWithError("sqlite3 read failed");
            return;
        }
        done += kClients * kFullReadsPerClient;
    }
    state.SetItemsProcessed(done);
}

void HisLogPages10(benchmark::State& state) {
    Server& s = TheServer();
    if (!s.ready) {
        state.SkipWithError(s.failure.c_str());
        return;
    }
    long done = 0;
    std::atomic<long> repeats{0};
    for (auto _ : state) {
        const bool ok = OnEveryClient(kClients, [&](int c) {
            Station& st = *s.clients[size_t(c)];
            long mine = 0;
            struct Add {
                std::atomic<long>& to;
                long& n;
                ~Add() { to += n; }
            } add{repeats, mine};
            for (int p = 0; p < kPagesPerClient; ++p) {
                CString page;
                if (st.Job(1012, kPageRows, u"1", page, mine) != 1) return false;
                int rows = 0;
                for (int i = 0; i < page.GetLength(); ++i) rows += page[i] == netjobs::RowEnd;
                if (rows != int(kPageRows)) return false;
            }
            return true;
        });
        if (!ok) {
            state.SkipWithError("a page failed");
            return;
        }
        done += kClients * kPagesPerClient;
    }
    state.SetItemsProcessed(done);
    if (done > 0) state.counters["pending_answers_per_page"] = double(repeats.load()) / double(done);
}

// ---- Hand-overs: two threads pass a turn back and forth, each waking the
// other, by the mechanisms of the request path: the platform's event (the
// caller's and the server main thread's waits), the connection jobs'
// wake-up datagram read after a poll, and a condition variable and an
// eventfd for comparison. Pairs run at once, as the clients do.
constexpr int kTurns = 4000;
enum HandOverKind { kConditionVariable, kEventFd, kPlatformEvent, kWakeDatagram };
const char* const kHandOverNames[] = {"condition variable", "eventfd", "platform event", "wake-up datagram"};

// One side's wait and wake; `me` is 0 or 1.
class Turns {
public:
    explicit Turns(int kind) : kind(kind) {
        for (int i = 0; i < 2; ++i) {
            if (kind == kEventFd) fd[i] = eventfd(0, 0);
            if (kind == kPlatformEvent) event[i] = CreateEvent(nullptr, FALSE, FALSE, nullptr);
            if (kind == kWakeDatagram) {
                receiver[i].Create(MsgConnect::skDatagram, true);
                receiver[i].SetLocalAddress("127.0.0.1");
                receiver[i].SetLocalPort(0);
                receiver[i].Bind();
                sender[i].Create(MsgConnect::skDatagram, true);
                sender[i].SetLocalAddress("127.0.0.1");
                sender[i].Bind();
            }
        }
    }
    ~Turns() {
        for (int i = 0; i < 2; ++i) {
            if (fd[i] >= 0) close(fd[i]);
            if (event[i]) CloseHandle(event[i]);
        }
    }
    Turns(const Turns&) = delete;
    Turns& operator=(const Turns&) = delete;
    void Wake(int other) {
        switch (kind) {
        case kConditionVariable: {
            std::lock_guard<std::mutex> lock(m);
            turn = other;
            cv.notify_one();
            break;
        }
        case kEventFd: {
            const uint64_t one = 1;
            if (write(fd[other], &one, sizeof one) != sizeof one) failed = true;
            break;
        }
        case kPlatformEvent: SetEvent(event[other]); break;
        default: {
            const uint8_t byte = 1;
            int sent = 0;
            sender[other].SendTo(&byte, 1, "127.0.0.1", receiver[other].LocalPort(), sent);
            if (sent != 1) failed = true;
        }
        }
    }
    void Wait(int me) {
        switch (kind) {
        case kConditionVariable: {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return turn == me; });
            break;
        }
        case kEventFd: {
            uint64_t n = 0;
            if (read(fd[me], &n, sizeof n) != sizeof n) failed = true;
            break;
        }
        case kPlatformEvent: WaitForSingleObject(event[me], INFINITE); break;
        default: {
            plat::SocketWait w = {receiver[me].Handle(), true, false, false, false, false, false};
            plat::WaitSockets(&w, 1, INFINITE);
            uint8_t bytes[16];
            int got = 0;
            std::string host;
            uint16_t port = 0;
            if (receiver[me].ReceiveFrom(bytes, sizeof bytes, got, host, port) != 0 || got < 1) failed = true;
        }
        }
    }
    std::atomic<bool> failed{false};

private:
    int kind;
    std::mutex m;
    std::condition_variable cv;
    int turn = 0;
    int fd[2] = {-1, -1};
    HANDLE event[2] = {nullptr, nullptr};
    MsgConnect::MCStdSocket receiver[2], sender[2];
};

void HandOver(benchmark::State& state) {
    const int kind = int(state.range(0)), pairs = int(state.range(1));
    ThreadSampler threads;
    threads.Start();
    bool failed = false;
    for (auto _ : state) {
        std::vector<std::unique_ptr<Turns>> all;
        for (int p = 0; p < pairs; ++p) all.push_back(std::make_unique<Turns>(kind));
        std::vector<std::thread> sides;
        for (int p = 0; p < pairs; ++p)
            for (int me = 0; me < 2; ++me)
                sides.emplace_back([t = all[size_t(p)].get(), me] {
                    ThreadTally tally("side");
                    for (int i = 0; i < kTurns; ++i) {
                        if (me == 1) t->Wait(me);
                        t->Wake(1 - me);
                        if (me == 0) t->Wait(me);
                    }
                });
        for (auto& t : sides) t.join();
        for (auto& t : all) failed = failed || t->failed;
    }
    threads.Stop();
    if (failed) {
        state.SkipWithError("a hand-over failed");
        return;
    }
    // Each turn is one hand-over each way.
    const double handOvers = double(state.iterations()) * 2 * kTurns;
    threads.Report(state, handOvers * pairs);
    state.counters["load"] = LoadAverage();
    state.counters["ns_per_handover"] =
        benchmark::Counter(handOvers, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- Memory per logged-on client.

size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}
size_t ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

// 100 stations connect (a request before the log-on is answered 2 and
// leaves no source behind), then log on: the heap's growth over the log-ons
// is what the sources cost the server. Baseline: the source record's own
// size, so the ratio is what a source holds beyond its record.
void MemoryPerClient(benchmark::State& state) {
    Server& s = TheServer();
    if (!s.ready) {
        state.SkipWithError(s.failure.c_str());
        return;
    }
    for (auto _ : state) {
        const size_t heapBefore = HeapInUse();
        std::vector<std::unique_ptr<Station>> stations;
        for (int c = 0; c < kMemoryClients; ++c) {
            stations.push_back(std::make_unique<Station>(s.server.Settings.TCP.Port));
            if (stations.back()->Send(1003, 7780, u"V0") != 2) {
                state.SkipWithError("no connection");
                return;
            }
        }
        const int sourcesBefore = s.server.ActiveSourceCount();
        const size_t heapConnected = HeapInUse(), rssConnected = ResidentBytes();
        for (auto& st : stations)
            if (!st->LogOn()) {
                state.SkipWithError("log-on failed");
                return;
            }
        const size_t heapLoggedOn = HeapInUse(), rssLoggedOn = ResidentBytes();
        if (s.server.ActiveSourceCount() - sourcesBefore != kMemoryClients) {
            state.SkipWithError("sources missing");
            return;
        }
        const double perSource = (double(heapLoggedOn) - double(heapConnected)) / kMemoryClients;
        g_heapPerLogOn = perSource;
        state.counters["heap_per_logon"] = perSource;
        state.counters["rss_per_logon"] = (double(rssLoggedOn) - double(rssConnected)) / kMemoryClients;
        // Both ends of the connection live in this process: the station's
        // messenger set and the server's side of its socket.
        state.counters["heap_per_connected_station"] = (double(heapConnected) - double(heapBefore)) / kMemoryClients;
        state.counters["record_bytes"] = double(sizeof(CNetSourceMonitor));
        state.counters["ratio"] = perSource / double(sizeof(CNetSourceMonitor));
        for (auto& st : stations) st->Send(1007, 7780, u"");
    }
}

// Each side beside its baseline; the summary prints the ratios of their medians.
BENCHMARK(TcpEchoOfReads)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(ReadVariables)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(TcpEchoOfLogOns)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(LogOns)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(SqlitePage10)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(SqliteFullRead10)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(HisLogPages10)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(MemoryPerClient)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(HandOver)
    ->ArgsProduct({{kConditionVariable, kEventFd, kPlatformEvent, kWakeDatagram}, {1, 10}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
}  // namespace

int main(int argc, char** argv) {
    benchutil::InitializeInterleaved(argc, argv);
    // The server's lines (a few per log-on) would be written inside the timed part.
    CDynHistoryCtrl::SetEchoToStderr(false);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Seconds per item from the medians of the repetitions; 0 when the run
    // is missing.
    auto perItem = [&](const std::string& name, double items) {
        auto it = reporter.times.find(name + "/real_time");
        return it == reporter.times.end() ? 0.0 : it->second / 1e3 / items;
    };
    // Each run by its number of clients against the echo of as many pairs.
    auto perClients = [&](const char* what, const char* ours, const char* echo, int perClient, const WireSizes& bytes) {
        for (int n : {1, 10, kMaxClients}) {
            const std::string runs = "/" + std::to_string(n) + "/iterations:5";
            const double measured = perItem(ours + runs, double(n) * perClient);
            const double bare = perItem(echo + runs, double(n) * perClient);
            if (measured > 0 && bare > 0)
                std::printf("%s, %d clients: %.0f per second; bare TCP of the same bytes (%d and %d), %d pairs: "
                            "%.0f per second; ratio %.1f\n",
                            what, n, 1 / measured, bytes.request, bytes.answer, n, 1 / bare, measured / bare);
        }
    };
    perClients("variable reads", "ReadVariables", "TcpEchoOfReads", kReadsPerClient, g_readSizes);
    // One hand-over by each mechanism against the condition variable's.
    for (int pairs : {1, 10}) {
        const double base = perItem("HandOver/0/" + std::to_string(pairs) + "/iterations:3", 2.0 * kTurns);
        for (int kind = kEventFd; kind <= kWakeDatagram; ++kind) {
            const double t = perItem("HandOver/" + std::to_string(kind) + "/" + std::to_string(pairs) + "/iterations:3",
                                     2.0 * kTurns);
            if (t > 0 && base > 0)
                std::printf("one hand-over, %s, %d pairs: %.1f us; condition variable: %.1f us; ratio %.2f\n",
                            kHandOverNames[kind], pairs, t * 1e6, base * 1e6, t / base);
        }
    }
    perClients("log-ons with their log-off (two exchanges)", "LogOns", "TcpEchoOfLogOns", kLogOnsPerClient,
               g_logOnSizes);
    const double pages = double(kClients) * kPagesPerClient;
    const double hisLogPerPage = perItem("HisLogPages10/iterations:5", pages);
    const double sqlitePerPage = perItem("SqlitePage10/iterations:5", pages);
    const double sqliteFullPerPage = perItem("SqliteFullRead10/iterations:1", double(kClients) * kFullReadsPerClient);
    if (hisLogPerPage > 0 && sqlitePerPage > 0)
        std::printf("historical-log pages of %u rows, 10 clients: %.0f per second; sqlite3 on the file, "
                    "10 threads: %.0f per second; ratio %.1f\n",
                    kPageRows, 1 / hisLogPerPage, 1 / sqlitePerPage, hisLogPerPage / sqlitePerPage);
    // Not a peer: what a page would cost if every row were read.
    if (sqliteFullPerPage > 0)
        std::printf("  the same statement with all %d rows read by sqlite3, 10 threads: %.1f per second\n", kLogRows,
                    1 / sqliteFullPerPage);
    if (g_heapPerLogOn > 0)
        std::printf("heap per logged-on client (%d clients): %.0f bytes; source record: %zu bytes; ratio %.1f\n",
                    kMemoryClients, g_heapPerLogOn, sizeof(CNetSourceMonitor),
                    g_heapPerLogOn / double(sizeof(CNetSourceMonitor)));
    benchmark::Shutdown();
    g_server.reset();
    return 0;
}
