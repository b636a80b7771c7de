// The run-time statistics as a client of another make reads them: a Python
// peer written from the wire format alone logs on to the running project's
// network server over loopback and asks for the statistics (request 6003)
// while the test changes what they count.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/drawing/controls/DrawButton.h"
#include "runtime/drawing/controls/DrawDisplay.h"
#include "runtime/drawing/controls/DrawGauge.h"
#include "runtime/drawing/controls/DrawListBox.h"
#include "runtime/drawing/controls/DrawOcxObj.h"
#include "runtime/drawing/controls/DrawTabObj.h"
#include "runtime/drawing/datawnd/DrawGridBox.h"
#include "runtime/drawing/datawnd/DrawHourSelector.h"
#include "runtime/screens/DrawWholeSynObj.h"
#include "runtime/logging/HisLogThread.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "tests/common/VariableWatcher.h"
#include "tests/common/WaitUntil.h"
#include "tests/runtime/network/TestPorts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <poll.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using apptest::Section;

// A child program whose standard input and output are the test's, line by line.
class ChildProgram {
public:
    explicit ChildProgram(const std::vector<std::string>& args) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~ChildProgram() {
        if (m_in >= 0) close(m_in);  // the end of its input ends the program
        int status = 0;
        if (m_pid > 0 && !testutil::WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, 10000)) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        if (m_out >= 0) close(m_out);
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool Started() const { return m_pid > 0; }
    bool Send(const std::string& line) {
        const std::string text = line + "\n";
        return write(m_in, text.data(), text.size()) == ssize_t(text.size());
    }
    // The next line, or nothing when none came within the time.
    std::optional<std::string> ReadLine(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (const size_t at = m_buffer.find('\n'); at != std::string::npos) {
                std::string line = m_buffer.substr(0, at);
                m_buffer.erase(0, at + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            pollfd p{m_out, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, int(left)) <= 0) return std::nullopt;
            char chunk[4096];
            const ssize_t n = read(m_out, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            m_buffer.append(chunk, size_t(n));
        }
    }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    std::string m_buffer;
};

// The Python client: one report per question, keyed by the counter's ID.
class StatisticsClient {
public:
    StatisticsClient(uint16_t port, const std::string& user, const std::string& password)
        : m_program({"python3", SHMI_APP_TEST_DIR "/StatisticsClient.py", std::to_string(port), user, password}) {}

    // "session N" once logged on; the client's failure text otherwise.
    std::string Greeting() { return m_program.ReadLine(20000).value_or("no answer"); }
    std::map<unsigned, std::string> Ask() {
        std::map<unsigned, std::string> report;
        if (!m_program.Send("ask")) return report;
        while (const std::optional<std::string> line = m_program.ReadLine(30000)) {
            if (*line == "end") break;
            if (line->rfind("item ", 0) != 0) {
                ADD_FAILURE() << *line;
                break;
            }
            const size_t space = line->find(' ', 5);
            report[unsigned(std::stoul(line->substr(5, space - 5)))] =
                space == std::string::npos ? std::string() : line->substr(space + 1);
        }
        return report;
    }

private:
    ChildProgram m_program;
};

unsigned long Count(const std::map<unsigned, std::string>& report, unsigned id) {
    const auto it = report.find(id);
    return it == report.end() || it->second.empty() || it->second == "-" ? ~0ul : std::stoul(it->second);
}

const char kUsers[] = "<HisLogSett>1</HisLogSett>"
                      "<UserGroupsList><UserGroup><Name DefLevel=\"5\">Operators</Name><UsersList>"
                      "<User><Name Password=\"op\">operator</Name></User>"
                      "</UsersList></UserGroup></UserGroupsList>";

const char kDatabase[] = "<AreaData NumInput=\"64\" NumOutput=\"64\" NumFlag=\"64\" UseSharedMemory=\"0\"/>"
                         "<VariableList><Variable><Name Type=\"4\" AreaType=\"1\" Address=\"0\">Level</Name></Variable>"
                         "<Variable><Name Type=\"6\" AreaType=\"2\">_SysVar_:NumTCPClient</Name></Variable>"
                         "<Variable><Name Type=\"6\" AreaType=\"2\">_SysVar_:NumUDPClient</Name></Variable>"
                         "</VariableList>";

}  // namespace

TEST(StatisticsClient, APythonPeerReadsEveryCounterAndSeesThemMove) {
    if (system("python3 -c pass > /dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    apptest::OutputWindow output;
    apptest::ProjectFolder folder;
    const uint16_t port = nettest::FreePort();
    ASSERT_NE(port, 0);
    folder.Write("Plant.hmiprj", Section("ProjectSettings", kUsers));
    folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
    folder.Write("Plant.hminetsvr", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<NetworkServices>"
                                    "<EnableNetwork NetworkJobProcessingPoolSize=\"1\">1</EnableNetwork>"
                                    "<UseTCPTransport Port=\"" +
                                        std::to_string(port) + "\">1</UseTCPTransport></NetworkServices>\n");
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    ASSERT_TRUE(doc.RunProject(nullptr));
    ASSERT_NE(doc.GetHisLogThread(), nullptr);
    {
        StatisticsClient client(port, "operator", "op");
        const std::string greeting = client.Greeting();
        ASSERT_EQ(greeting.rfind("session ", 0), 0u) << greeting;

        // Every row is answered; the client itself is the one TCP client, and
        // of the transports only TCP runs.
        std::map<unsigned, std::string> report = client.Ask();
        for (unsigned id = 16500; id <= 16553; ++id) EXPECT_EQ(report.count(id), 1u) << id;
        EXPECT_EQ(report[16503], "-");
        EXPECT_EQ(report[16516], "1");
        EXPECT_NE(Count(report, 16517), ~0ul) << report[16517];
        EXPECT_EQ(report[16519], "");
        EXPECT_EQ(report[16523], "");
        // The system variables count the same client.
        CDBVariableObj* tcp = doc.GetDatabase()->FindVariable(u"_SysVar_:NumTCPClient");
        ASSERT_NE(tcp, nullptr);
        EXPECT_TRUE(testutil::WaitUntil([&] { return tcp->GetValueAsDouble() == 1; }, 20000));
        EXPECT_EQ(doc.GetDatabase()->FindVariable(u"_SysVar_:NumUDPClient")->GetValueAsDouble(), 0);

        // A variable taken in use is counted while it is.
        const unsigned long inUse = Count(report, 16504);
        CDBVariableObj* level = doc.GetDatabase()->FindVariable(u"Level");
        ASSERT_NE(level, nullptr);
        testutil::CVariableWatcher watcher;
        level->SetInUse(TRUE, &watcher, 0, nullptr, FALSE);
        EXPECT_TRUE(testutil::WaitUntil([&] { return Count(client.Ask(), 16504) == inUse + 1; }, 10000));
        level->SetInUse(FALSE, &watcher, 0, nullptr, FALSE);
        EXPECT_TRUE(testutil::WaitUntil([&] { return Count(client.Ask(), 16504) == inUse; }, 10000));

        // The drawing objects' pools: each row follows the objects of its
        // kind as "live (peak)".
        const std::map<unsigned, std::string> before = client.Ask();
        std::vector<CDrawObj*> made = {new CDrawButton,       new CDrawOcxObj,  new CDrawWholeSynObj,
                                       new CDrawGaugeObj,     new CDrawEditObj, new CDrawTabObj,
                                       new CDrawHourSelector, new CDrawListBox, new CDrawGridBox};
        const unsigned rows[] = {16531, 16535, 16537, 16539, 16540, 16541, 16542, 16543, 16544};
        const std::map<unsigned, std::string> during = client.Ask();
        for (CDrawObj* object : made) delete object;
        const std::map<unsigned, std::string> after = client.Ask();
        for (unsigned row : rows) {
            unsigned live = 0, peak = 0, live1 = 0, peak1 = 0, live2 = 0, peak2 = 0;
            ASSERT_EQ(sscanf(before.at(row).c_str(), "%u (%u)", &live, &peak), 2) << row << ": " << before.at(row);
            ASSERT_EQ(sscanf(during.at(row).c_str(), "%u (%u)", &live1, &peak1), 2) << row << ": " << during.at(row);
            ASSERT_EQ(sscanf(after.at(row).c_str(), "%u (%u)", &live2, &peak2), 2) << row << ": " << after.at(row);
            EXPECT_EQ(live1, live + 1) << row;
            EXPECT_EQ(peak1, std::max(peak, live + 1)) << row;
            EXPECT_EQ(live2, live) << row;
            EXPECT_EQ(peak2, peak1) << row;
        }

        // Under a stream of events the historical log's queue fills, and it
        // empties once the stream ends. The stream keeps about a hundred
        // entries waiting, which the writer works off in seconds.
        std::atomic<bool> loading{true};
        CHisLogThread* log = doc.GetHisLogThread();
        std::thread load([&] {
            for (int i = 0; loading; ++i) {
                if (log->PendingEntries() < 100)
                    doc.AddSysLogMessage(CString(("Load " + std::to_string(i)).c_str()), 2);
                else
                    std::this_thread::yield();
            }
        });
        const bool filled = testutil::WaitUntil(
            [&] {
                const unsigned long queued = Count(client.Ask(), 16500);
                return queued != ~0ul && queued > 0;
            },
            20000);
        loading = false;
        load.join();
        EXPECT_TRUE(filled);
        EXPECT_TRUE(testutil::WaitUntil([&] { return Count(client.Ask(), 16500) == 0; }, 60000));
    }
    doc.PrepareStopProject();
    EXPECT_TRUE(doc.StopProject(nullptr));
}
