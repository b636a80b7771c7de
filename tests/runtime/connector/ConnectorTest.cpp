// The remote-access router's link as the router drives it: the registered
// message sent from another thread to the "SHMIConnector" window, the
// documents in the named shared memories, and the message window itself.
#include "platform/platform.h"

#include "runtime/connector/KelmoraConnector.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

using testutil::WaitUntil;

namespace {

class CFakeProgram : public IRemoteAccessProject {
public:
    bool IsStartupComplete() override { return started.load(); }
    bool HasActiveProject() override { return project.load(); }
    bool ListLogs(AvailableLogList& out, DWORD) override {
        ++lists;
        if (!listOk) return false;
        out = logs;
        return true;
    }
    bool ExportLogs(const LogRequest& request, DWORD) override {
        std::lock_guard<std::mutex> l(lock);
        exported.push_back(request);
        return true;
    }
    void SetIncomingSms(const SmsMessage& sms) override {
        std::lock_guard<std::mutex> l(lock);
        received.push_back(sms);
    }
    void SetServiceConnected(LONG v) override { connected = v; }
    void SetSessionCount(LONG v) override { sessions = v; }

    std::atomic<bool> started{true}, project{true};
    bool listOk = true;
    AvailableLogList logs;
    std::atomic<int> lists{0};
    std::atomic<LONG> connected{-100}, sessions{-100};
    std::mutex lock;
    std::vector<LogRequest> exported;
    std::vector<SmsMessage> received;
};

// The router's side of a document: a memory it makes and fills.
std::unique_ptr<MemoryMappedFile> RouterMemory(const char16_t* name, const std::string& bytes, DWORD size = 0) {
    auto m = std::make_unique<MemoryMappedFile>(name, size ? size : DWORD(bytes.size() + 1));
    std::memcpy(m->View(), bytes.data(), std::min<size_t>(bytes.size(), m->Size()));
    if (bytes.size() < m->Size()) static_cast<char*>(m->View())[bytes.size()] = 0;
    return m;
}

std::string AvailableLogsText() {
    MemoryMappedFile m(kAvailableLogsMemory);
    std::vector<uint8_t> bytes;
    m.ReadAll(bytes);
    return std::string(reinterpret_cast<const char*>(bytes.data()));
}

class Connector : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RemoteAccessConnector::Start(&program));
        ASSERT_TRUE(WaitUntil([] { return FindWindowW(u"SHMIConnector", nullptr) != nullptr; }, 5000));
        window = FindWindowW(u"SHMIConnector", nullptr);
        message = RegisterWindowMessageW(u"SHMIKelmoraConnectorIPCMessage");
        RemoteAccessConnector::Handler()->SetWaits(1000, 1000);
    }
    void TearDown() override {
        RemoteAccessConnector::Stop();
        EXPECT_EQ(FindWindowW(u"SHMIConnector", nullptr), nullptr);
    }
    LRESULT Send(WPARAM kind, LPARAM value = 0) { return SendMessageW(window, message, kind, value); }

    CFakeProgram program;
    HWND window = nullptr;
    UINT message = 0;
};

}  // namespace

TEST_F(Connector, KindsAndProjectState) {
    // Kinds the runtime does not serve, its own broadcasts among them.
    for (WPARAM kind : {WPARAM(0), WPARAM(5), WPARAM(7), WPARAM(99)}) EXPECT_EQ(Send(kind, 1), 1) << kind;
    EXPECT_EQ(Send(4, 1), 0);
    EXPECT_EQ(program.connected.load(), 1);
    EXPECT_EQ(Send(6, LPARAM(-3)), 0);
    EXPECT_EQ(program.sessions.load(), -3);
    // Without an open project every served kind answers 2 and does nothing.
    program.project = false;
    for (WPARAM kind : {1, 2, 3, 4, 6}) EXPECT_EQ(Send(kind, 7), 2) << kind;
    EXPECT_EQ(program.lists.load(), 0);
    EXPECT_EQ(program.sessions.load(), -3);
    // Another message of the window is not the connector's.
    EXPECT_EQ(SendMessageW(window, message + 1, 1, 0), 0);
}

TEST_F(Connector, StartupWaitIsBounded) {
    program.started = false;
    std::thread starter([&] {
        Sleep(300);
        program.started = true;
    });
    const DWORD begin = GetTickCount();
    EXPECT_EQ(Send(4, 5), 0);  // answered once the program has started
    EXPECT_GE(GetTickCount() - begin, 200u);
    starter.join();
    EXPECT_EQ(program.connected.load(), 5);
    // A program that never finishes starting: the request fails after the wait.
    program.started = false;
    EXPECT_EQ(Send(4, 6), 1);
    EXPECT_EQ(program.connected.load(), 5);
}

TEST_F(Connector, AvailableLogs) {
    // No logs at all: the three sections are there, empty.
    EXPECT_EQ(Send(1), 0);
    const std::string empty = AvailableLogsText();
    EXPECT_EQ(empty.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << empty;
    EXPECT_NE(empty.find("<SHMIKelmoraConnector>\n    <AvailableLogList>\n        <Dataloggers/>\n"
                         "        <HistoricalLogs/>\n        <VariableTraces/>\n    </AvailableLogList>"),
              std::string::npos)
        << empty;

    program.logs.DataLoggers = {{u"Line \u00e9", u"2026-01-02T03:04Z"}, {u"a&b", u""}};
    program.logs.VariableTraces = {{u"Level", u"2026-05-06T07:08Z"}};
    EXPECT_EQ(Send(1), 0);
    const std::string full = AvailableLogsText();
    EXPECT_NE(full.find("<Log Name=\"Line \xc3\xa9\" DateTimeLastModified=\"2026-01-02T03:04Z\"/>"), std::string::npos)
        << full;
    EXPECT_NE(full.find("<Log Name=\"a&amp;b\" DateTimeLastModified=\"\"/>"), std::string::npos);
    EXPECT_NE(full.find("<VariableTraces>\n            <Log Name=\"Level\""), std::string::npos);

    // A shorter list reuses the memory: the text ends at its own zero byte.
    program.logs = AvailableLogList{};
    EXPECT_EQ(Send(1), 0);
    EXPECT_EQ(AvailableLogsText(), empty);

    // The collection fails: 1, and the memory keeps the last document.
    program.listOk = false;
    EXPECT_EQ(Send(1), 1);
    EXPECT_EQ(AvailableLogsText(), empty);
}

TEST_F(Connector, ExportRequests) {
    const struct {
        const char* document;
        LRESULT result;
        std::vector<std::u16string> dataLoggers = {}, historical = {}, traces = {};
    } cases[] = {
        {"<SHMIKelmoraConnector><LogRequest><Dataloggers><Log Name=\"Line\"/><Other/><Log Name=\"T\xc3\xa9\"/>"
         "</Dataloggers><HistoricalLogs/><VariableTraces><Log Name=\"Level\" X=\"1\"/></VariableTraces>"
         "</LogRequest></SHMIKelmoraConnector>",
         0,
         {u"Line", u"T\u00e9"},
         {},
         {u"Level"}},
        // An empty section, and the names of the others.
        {"\xef\xbb\xbf <?xml version=\"1.0\"?><R><LogRequest><Dataloggers></Dataloggers><HistoricalLogs>"
         "<Log Name=\"Alarms\"/></HistoricalLogs><VariableTraces/></LogRequest></R>",
         0,
         {},
         {u"Alarms"},
         {}},
        // One log without a name fails the whole request.
        {"<R><LogRequest><Dataloggers><Log Name=\"Line\"/></Dataloggers><HistoricalLogs><Log/></HistoricalLogs>"
         "<VariableTraces/></LogRequest></R>",
         1},
        // A missing section, a missing request element, invalid UTF-8.
        {"<R><LogRequest><Dataloggers/><HistoricalLogs/></LogRequest></R>", 1},
        {"<R><Other/></R>", 1},
        {"<R><LogRequest><Dataloggers><Log Name=\"\xff\"/></Dataloggers><HistoricalLogs/><VariableTraces/>"
         "</LogRequest></R>",
         1},
        // Not a document: refused before it is parsed.
        {"LogRequest", 1},
        {"", 1},
    };
    size_t served = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        auto memory = RouterMemory(kExportLogsMemory, c.document);
        EXPECT_EQ(Send(2), c.result);
        std::lock_guard<std::mutex> l(program.lock);
        if (c.result == 0) {
            ASSERT_EQ(program.exported.size(), ++served);
            EXPECT_EQ(program.exported.back().DataLoggers, c.dataLoggers);
            EXPECT_EQ(program.exported.back().HistoricalLogs, c.historical);
            EXPECT_EQ(program.exported.back().VariableTraces, c.traces);
        } else {
            EXPECT_EQ(program.exported.size(), served) << "nothing exported";
        }
    }
    // Without the router's memory, or with one that has no end.
    EXPECT_EQ(Send(2), 1);
    auto unterminated = RouterMemory(kExportLogsMemory, std::string(4096, '<'), 4096);
    EXPECT_EQ(Send(2), 1);
    EXPECT_EQ(program.exported.size(), served);
}

TEST_F(Connector, IncomingSms) {
    const struct {
        const char* document;
        bool taken;
        const char16_t *sender = nullptr, *text = nullptr, *stamp = nullptr;
    } cases[] = {
        {"<Sms><Text>Pump 3 \xc3\xbc</Text><Sender>+4912</Sender><TimeStamp>2026/12/16 10:00</TimeStamp></Sms>", true,
         u"+4912", u"Pump 3 \u00fc", u"2026/12/16 10:00"},
        // An element without text is an empty value.
        {"<Sms><TimeStamp>t</TimeStamp><Sender/><Text>x</Text></Sms>", true, u"", u"x", u"t"},
        {"<Sms><TimeStamp>t</TimeStamp><Text>x</Text></Sms>", false},
        {"<Sms><TimeStamp>t</TimeStamp><Sender>\xc3</Sender><Text>x</Text></Sms>", false},
        {"  ", false},
        {"Sender=1", false},
    };
    size_t taken = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        auto memory = RouterMemory(kSmsMemory, c.document);
        EXPECT_EQ(Send(3), 0);  // 0 whatever the document
        std::lock_guard<std::mutex> l(program.lock);
        if (!c.taken) {
            EXPECT_EQ(program.received.size(), taken);
            continue;
        }
        ASSERT_EQ(program.received.size(), ++taken);
        EXPECT_EQ(program.received.back().Sender, c.sender);
        EXPECT_EQ(program.received.back().Text, c.text);
        EXPECT_EQ(program.received.back().TimeStamp, c.stamp);
    }
    EXPECT_EQ(Send(3), 0);  // no memory at all
    EXPECT_EQ(program.received.size(), taken);
}

// A program that ends moments after its start (a second instance) stops the
// connector before its thread has begun, or while it makes its window: the
// thread ends before the objects it runs on go, and leaves no window.
TEST(RemoteAccessConnectorLife, AStopRightAfterTheStartJoinsTheThreadFirst) {
    CFakeProgram program;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(RemoteAccessConnector::Start(&program));
        if (i % 4 == 1) std::this_thread::yield();
        if (i % 4 == 2) WaitUntil([] { return FindWindowW(u"SHMIConnector", nullptr) != nullptr; }, 5000);
        RemoteAccessConnector::Stop();
        ASSERT_EQ(RemoteAccessConnector::Server(), nullptr);
        ASSERT_EQ(FindWindowW(u"SHMIConnector", nullptr), nullptr) << i;
    }
}

TEST(MessageRouter, WindowAndLoop) {
    struct Echo : kovel::MESSAGEHANDLER {
        LRESULT HandleMessage(HWND w, UINT, WPARAM wParam, LPARAM) override {
            window = w;
            return LRESULT(wParam * 2);
        }
        HWND window = nullptr;
    } echo;
    const UINT id = RegisterWindowMessageW(u"ConnectorTestEcho");
    kovel::MessageRouter router;
    router.SetHandler(id, &echo);
    std::atomic<bool> failedSecond{false};
    std::thread loop([&] {
        router.RunMessageLoop();  // makes its own window
    });
    ASSERT_TRUE(WaitUntil([&] { return router.LoopThreadId() != 0; }, 5000));
    HWND w = FindWindowW(u"KelmoraRouterClass", nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(SendMessageW(w, id, 21, 0), 42);
    EXPECT_EQ(echo.window, w);
    // A second loop is refused.
    try {
        router.RunMessageLoop();
    } catch (const std::exception& e) {
        failedSecond = std::string(e.what()) == "Message loop already running";
    }
    EXPECT_TRUE(failedSecond.load());
    // A second router cannot take the same class.
    kovel::MessageRouter other;
    EXPECT_THROW(other.Create(u"KelmoraRouterClass"), std::exception);
    PostMessageW(w, WM_CLOSE, 0, 0);
    loop.join();
    EXPECT_FALSE(router.IsRunning());
    EXPECT_EQ(WaitForSingleObject(router.StoppedEvent(), 0), WAIT_OBJECT_0);
}

TEST(MemoryMappedFile, MissingAndResized) {
    try {
        MemoryMappedFile missing(u"Local\\ConnectorTestNowhere");
        ADD_FAILURE() << "opened a memory nobody made";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "CreateFileMapping failed");
    }
    MemoryMappedFile made(u"Local\\ConnectorTestMemory", 10);
    std::memcpy(made.View(), "abc", 4);
    made.Resize(5000);
    EXPECT_EQ(made.Size(), 5000u);
    MemoryMappedFile opened(u"Local\\ConnectorTestMemory");
    std::vector<uint8_t> bytes;
    opened.ReadAll(bytes);
    EXPECT_GE(bytes.size(), 5000u);
    EXPECT_EQ(bytes.size(), opened.Size());
}
