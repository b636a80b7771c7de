// Two processes over the socket transport: a server station in a child
// process of this test program (started like SpawnSelf, but with its id
// kept, so that a failing test still ends it), requests from the parent,
// and a server that dies while a request waits.
#include "platform/platform.h"

#include "tests/runtime/msgconnect/StationHelpers.h"

#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace MsgConnect;
using namespace mctest;

namespace {

// Child mode: a server station on a port of the system's, which it writes
// to the parent's pipe; code 999 ends it, code 998 kills it without a reply
// (a dead peer). It runs once every static object of the program exists,
// before the first test.
template <class StationType>
void RunChild(const char* pipeFd) {
    MCAESEncryption aes;
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    aes.SetKey(key, sizeof key);
    MCZLibCompression zlib;
    auto* station = new StationType(0, 1);
    station->transport.SetEncryption(&aes);
    station->transport.SetCompression(&zlib);
    static std::atomic<bool> quit{false};
    station->handler = [](MCMessage* m, bool& handled) {
        if (m->MsgCode == 998) _exit(3);
        if (m->MsgCode == 999) quit = true;
        m->Result = m->Param1 + uint32_t(getpid() != 0 ? 1000 : 0);
        std::string text = "pid " + std::to_string(getpid()) + ": " + TextOf(*m);
        free(m->Data);
        SetText(*m, text);
        handled = true;
    };
    station->Start();
    const uint16_t port = uint16_t(station->transport.m_port);
    const int fd = atoi(pipeFd);
    if (write(fd, &port, sizeof port) != sizeof port) _exit(4);
    close(fd);
    while (!quit) {
        station->messenger.WaitForMessages(2, nullptr, nullptr);
        station->messenger.DispatchMessages();
    }
    // The reply to 999 must be with the kernel before the process ends.
    testutil::WaitUntil([&] { return station->transport.PendingCount() == 0; }, 2000);
    _exit(0);
}

struct ChildMode : testing::Environment {
    void SetUp() override {
        const char* pipeFd = std::getenv("SHMI_MC_SERVER_PIPE");
        if (!pipeFd) return;
        const char* kind = std::getenv("SHMI_MC_SERVER_KIND");
        if (kind && std::string(kind) == "HTTP")
            RunChild<HttpStation>(pipeFd);
        else
            RunChild<Station>(pipeFd);
    }
};
[[maybe_unused]] testing::Environment* const g_childMode = testing::AddGlobalTestEnvironment(new ChildMode);

// The child process; ended by its id when a test fails before it quits.
struct Child {
    uint16_t port = 0;
    pid_t pid = -1;
    int status = -1;
    std::string kind;
    explicit Child(const std::string& transportName = "SOCKET") : kind(transportName) {
        int fds[2];
        if (pipe(fds) != 0) return;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back("SHMI_MC_SERVER_PIPE=" + std::to_string(fds[1]));
        env.push_back("SHMI_MC_SERVER_KIND=" + kind);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char self[] = "/proc/self/exe";
        char* argv[] = {self, nullptr};
        if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) pid = -1;
        close(fds[1]);
        // The child's listening port, once it listens.
        pollfd p = {fds[0], POLLIN, 0};
        if (pid > 0 && poll(&p, 1, 10000) == 1 && read(fds[0], &port, sizeof port) != sizeof port) port = 0;
        close(fds[0]);
    }
    // The exit code, or -1 when it did not end within the time.
    int Exit(DWORD ms = 10000) {
        testutil::WaitUntil([&] { return pid <= 0 || waitpid(pid, &status, WNOHANG) == pid; }, ms);
        if (!WIFEXITED(status)) return -1;
        pid = -1;
        return WEXITSTATUS(status);
    }
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string Address() const { return kind + ":127.0.0.1:" + std::to_string(port) + "|MSQ"; }
};

template <class StationType>
void Encrypting(StationType& s, MCAESEncryption& aes, MCZLibCompression& zlib) {
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    aes.SetKey(key, sizeof key);
    s.transport.SetEncryption(&aes);
    s.transport.SetCompression(&zlib);
}

}  // namespace

template <class StationType>
void RequestsToAChild(const std::string& kind) {
    Child child(kind);
    MCAESEncryption aes;
    MCZLibCompression zlib;
    StationType client(0, 2);
    Encrypting(client, aes, zlib);
    client.transport.m_maxConnectAttempts = 2;  // the child listens before it names its port
    client.Start();
    for (uint32_t i = 1; i <= 3; ++i) {
        MCMessage m;
        m.Param1 = i;
        m.ReplyData = 1;
        SetText(m, "request " + std::to_string(i));
        uint32_t result = 0;
        ASSERT_EQ(client.messenger.SendMessageTimeout(child.Address().c_str(), &m, 10000, 1, 0, &result), 1);
        EXPECT_EQ(result, 1000 + i);
        const std::string text = TextOf(m);
        EXPECT_NE(text.find("request " + std::to_string(i)), std::string::npos) << text;
        EXPECT_EQ(text.find("pid " + std::to_string(getpid())), std::string::npos) << "answered by the child";
        free(m.Data);
    }
    MCMessage quit;
    quit.MsgCode = 999;
    EXPECT_EQ(client.messenger.SendMessageTimeout(child.Address().c_str(), &quit, 10000, 1, 0, nullptr), 1);
    EXPECT_EQ(child.Exit(), 0);
}

template <class StationType>
void ADeadChild(const std::string& kind) {
    Child child(kind);
    MCAESEncryption aes;
    MCZLibCompression zlib;
    StationType client(0, 2);
    Encrypting(client, aes, zlib);
    // The child listens before it names its port; a job reads the limit
    // when it starts.
    client.transport.m_maxConnectAttempts = 2;
    client.transport.m_requestTime = 100;
    client.Start();
    MCMessage hello;
    ASSERT_EQ(client.messenger.SendMessageTimeout(child.Address().c_str(), &hello, 10000, 1, 0, nullptr), 1);

    MCMessage fatal;
    fatal.MsgCode = 998;
    const DWORD start = GetTickCount();
    try {
        client.messenger.SendMessageTimeout(child.Address().c_str(), &fatal, 30000, 1, 0, nullptr);
        FAIL() << "the peer died";
    } catch (const EMCError& e) {
        EXPECT_TRUE(e.ErrorCode == 205 || e.ErrorCode == 206) << e.ErrorCode;
    }
    EXPECT_LT(GetTickCount() - start, 15000u) << "never a hang";
    EXPECT_EQ(child.Exit(), 3);
}

TEST(Processes, RequestsToAServerInAnotherProcess) { RequestsToAChild<Station>("SOCKET"); }
TEST(Processes, ADeadPeerFailsTheWaitingRequest) { ADeadChild<Station>("SOCKET"); }
TEST(Processes, HttpRequestsToAServerInAnotherProcess) { RequestsToAChild<HttpStation>("HTTP"); }
TEST(Processes, HttpDeadPeerFailsTheWaitingRequest) { ADeadChild<HttpStation>("HTTP"); }
