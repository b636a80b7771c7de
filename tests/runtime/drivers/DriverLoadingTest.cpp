// Tests of driver loading and binding against the built modules: the Kaldra
// module and the variable database's test driver found in their DRIVERS
// folders, bound by name, given a cookie, called in the host's order and
// released; missing and refused libraries; the cookie table under loads
// and unloads while other threads look cookies up; clones for other projects.
#include "platform/platform.h"

#include "runtime/drivers/DriverLink.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/RecordServices.h"
#include "tests/common/ScopedWorkingFolder.h"
#include "platform/win32/PathMap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// The test side of the test driver module, as loaded by the host.
struct TestModule {
    HMODULE handle = LoadLibraryW(u"\\DRIVERS\\RtdbTestDriver.dll");
    template <class F>
    F Get(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
    }
    ~TestModule() {
        if (handle) FreeLibrary(handle);
    }
};

struct DriverState {
    LPBYTE input;
    LPBYTE output;
    DWORD inputSize, outputSize;
    int initCount, startupCount, shutdownCount, longOperation;
};

class DriverLoadingTest : public ::testing::Test {
protected:
    void TearDown() override {
        m_working.reset();
        plat::SetDataRoot("");
        if (!m_root.empty()) std::filesystem::remove_all(m_root);
    }
    // A data root of this run whose DRIVERS are the built ones, and the
    // working folder, where the log of a driver without a project goes.
    void UseKaldraRoot() {
        m_root = std::filesystem::temp_directory_path() / ("kaldra-load-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_root);
        std::filesystem::create_directory_symlink(std::filesystem::path(SHMI_TEST_KALDRA_ROOT) / "DRIVERS",
                                                  m_root / "DRIVERS");
        plat::SetDataRoot(m_root.string());
        m_working.emplace(m_root);
    }
    std::filesystem::path m_root;
    std::optional<testutil::ScopedWorkingFolder> m_working;
};

TEST_F(DriverLoadingTest, KaldraIsBoundCalledInOrderAndReleased) {
    UseKaldraRoot();
    CDriverLink link(nullptr);
    link.Name = u"Kaldra";
    link.FileName = u"Kaldra.dll";
    ASSERT_TRUE(link.Load()) << link.ErrorText.ToUtf8();
    EXPECT_TRUE(link.Load());  // already loaded
    const DWORD cookie = link.GetCookie();
    ASSERT_NE(0u, cookie);
    EXPECT_EQ(&link, CDriverLink::FromCookie(cookie));
    // No settings file in that folder: Init refuses, and the driver stays
    // loaded but is not called any further.
    EXPECT_FALSE(link.InitDriver(u"\\NoProject\\"));
    EXPECT_EQ(CString(u"Error initializing the Driver 'Kaldra'"), link.ErrorText);
    EXPECT_TRUE(link.IsLoaded());
    EXPECT_EQ(1u, link.CallRW());
    EXPECT_TRUE(link.CallIsStarted());
    EXPECT_FALSE(link.CallShutDown());
    link.CallVariableInUse(nullptr, FALSE);
    link.Unload();
    EXPECT_FALSE(link.IsLoaded());
    EXPECT_EQ(nullptr, CDriverLink::FromCookie(cookie));
    // A reload gets a new cookie; the old one finds nothing.
    ASSERT_TRUE(link.Load());
    EXPECT_NE(cookie, link.GetCookie());
    EXPECT_EQ(nullptr, CDriverLink::FromCookie(cookie));
}

// A script asks for the driver's automation object while the start sets it
// and the stop releases it: it gets the object or none, never half of one.
TEST_F(DriverLoadingTest, TheAutomationObjectIsAskedForWhileTheDriverStartsAndStops) {
    UseKaldraRoot();
    CDriverLink link(nullptr);
    link.Name = u"Kaldra";
    link.FileName = u"Kaldra.dll";
    std::atomic<bool> stop{false};
    std::thread script([&] {
        while (!stop)
            if (IDispatch* d = link.GetIDispatch(TRUE)) d->Release();
    });
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(link.Load()) << link.ErrorText.ToUtf8();
        link.InitDriver(u"\\NoProject\\");
        link.Unload();
    }
    stop = true;
    script.join();
    EXPECT_EQ(link.GetIDispatch(FALSE), nullptr);
}

TEST_F(DriverLoadingTest, TestDriverRunsThroughItsLifeCycle) {
    plat::SetDataRoot(SHMI_TEST_DRIVER_ROOT);
    CDriverLink link(nullptr);
    link.Name = u"TestDriver";
    link.FileName = u"RtdbTestDriver.dll";
    ASSERT_TRUE(link.InitDriver(u"\\Project\\")) << link.ErrorText.ToUtf8();  // loads first
    link.CallStartup();
    EXPECT_TRUE(link.CallIsStarted());
    EXPECT_EQ(0u, link.CallRW());
    link.CallLongOperation(true);
    EXPECT_TRUE(link.CallShutDown());
    EXPECT_EQ(0, link.Started);
    link.Unload();
    EXPECT_FALSE(link.IsLoaded());
    EXPECT_FALSE(link.Initialised);
    EXPECT_EQ(1u, link.CallRW());  // unloaded: the "not available" answer
}

TEST_F(DriverLoadingTest, LoadAsksTheVersionOnceAndUnloadShutsDown) {
    plat::SetDataRoot(SHMI_TEST_DRIVER_ROOT);
    TestModule module;
    auto versions = module.Get<int (*)()>("RtdbTestDriver_VersionCount");
    auto state = module.Get<void (*)(DriverState*)>("RtdbTestDriver_State");
    ASSERT_TRUE(versions && state);
    const int before = versions();
    CDriverLink link(nullptr);
    link.Name = u"TestDriver";
    link.FileName = u"RtdbTestDriver.dll";
    ASSERT_TRUE(link.InitDriver(u"\\Project\\"));
    EXPECT_TRUE(link.Load());
    EXPECT_EQ(before + 1, versions());
    // Two drivers of one library carry their own cookies.
    CDriverLink second(nullptr);
    second.FileName = u"RtdbTestDriver.dll";
    ASSERT_TRUE(second.Load());
    EXPECT_NE(link.GetCookie(), second.GetCookie());
    EXPECT_EQ(&second, CDriverLink::FromCookie(second.GetCookie()));
    second.Unload();
    // An initialised driver is shut down before its library goes.
    DriverState s{};
    state(&s);
    const int shutdowns = s.shutdownCount;
    link.Unload();
    state(&s);
    EXPECT_EQ(shutdowns + 1, s.shutdownCount);
    // One that is not initialised is not.
    ASSERT_TRUE(link.Load());
    link.Unload();
    state(&s);
    EXPECT_EQ(shutdowns + 1, s.shutdownCount);
}

// A library that lacks the driver entry points is refused and released.
TEST_F(DriverLoadingTest, LibraryWithoutDriverEntryPoints) {
    std::string system;
    for (const char* candidate : {"/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6",
                                  "/lib/aarch64-linux-gnu/libm.so.6", "/usr/lib/aarch64-linux-gnu/libm.so.6"})
        if (std::filesystem::exists(candidate)) system = candidate;
    if (system.empty()) GTEST_SKIP() << "no system library to stand for a foreign one";
    const std::string root = "/tmp/shmi-drvload-" + std::to_string(getpid());
    std::filesystem::create_directories(root + "/DRIVERS");
    std::filesystem::create_symlink(system, root + "/DRIVERS/NotADriver.so");
    plat::SetDataRoot(root);
    {
        CDriverLink link(nullptr);
        link.FileName = u"NotADriver.dll";
        EXPECT_FALSE(link.Load());
        EXPECT_FALSE(link.IsLoaded());
        EXPECT_EQ(CString(u"The Driver 'NotADriver.dll' is not a valid Driver"), link.ErrorText);
        EXPECT_EQ(0u, link.GetCookie());
        EXPECT_EQ(1u, link.CallRW());
    }
    std::filesystem::remove_all(root);
}

TEST_F(DriverLoadingTest, LibrariesThatCannotBeDrivers) {
    plat::SetDataRoot(SHMI_TEST_DRIVER_ROOT);
    const struct {
        const char16_t* file;
        const char16_t* error;
    } cases[] = {
        {u"Missing.dll", u"Error loading 'Missing.dll' : '"},
        {u"..\\RtdbTestDriver.dll", u"not a file name of the drivers folder"},
    };
    for (const auto& c : cases) {
        CDriverLink link(nullptr);
        link.FileName = c.file;
        EXPECT_FALSE(link.Load());
        EXPECT_FALSE(link.IsLoaded());
        EXPECT_NE(-1, link.ErrorText.Find(c.error)) << link.ErrorText.ToUtf8();
        EXPECT_EQ(0u, link.GetCookie());
        EXPECT_FALSE(link.InitDriver(u"\\Project\\"));
    }
}

// Drivers of several projects load and unload while the callbacks look
// their cookies up: the table is shared by the whole process.
TEST_F(DriverLoadingTest, CookieTableAcrossThreads) {
    plat::SetDataRoot(SHMI_TEST_DRIVER_ROOT);
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t)
        readers.emplace_back([&] {
            // Only the table is under test: a found driver may be gone the
            // moment after, so it is not looked into.
            while (!stop.load())
                for (DWORD c = 1; c < 200; ++c) (void)CDriverLink::FromCookie(c);
        });
    for (int i = 0; i < 40; ++i) {
        CDriverLink link(nullptr);
        link.FileName = u"RtdbTestDriver.dll";
        EXPECT_TRUE(link.Load());
        EXPECT_EQ(&link, CDriverLink::FromCookie(link.GetCookie()));
        link.Unload();
    }
    stop = true;
    for (auto& t : readers) t.join();
}

}  // namespace

namespace {
alignas(8) char g_projects[2];
CWdeDoc* ProjectToken(int n) { return reinterpret_cast<CWdeDoc*>(&g_projects[n]); }
CDBVariableDoc* g_databases[2];
}  // namespace

TEST_F(DriverLoadingTest, ACloneIsAnUnloadedDriverOfTheSameModuleInTheTargetProject) {
    CDBVariableDoc own(ProjectToken(0)), other(ProjectToken(1));
    g_databases[0] = &own;
    g_databases[1] = &other;
    const rtdb::DatabaseServices saved = rtdb::GetDatabaseServices();
    rtdb::DatabaseServices services = saved;
    services.GetProjectDatabase = [](CWdeDoc* project) -> CDBVariableDoc* {
        return project == ProjectToken(1) ? g_databases[1] : project == ProjectToken(0) ? g_databases[0] : nullptr;
    };
    rtdb::SetDatabaseServices(services);
    CDriverLink link(&own);
    link.Name = u"Kaldra";
    link.FileName = u"Kaldra.dll";
    struct Case {
        BOOL notIntoOwnProject;
        CWdeDoc* target;
        CDBVariableDoc* expected;  // null: no clone
    };
    const Case cases[] = {
        {FALSE, nullptr, &own},          {TRUE, nullptr, &own},          {FALSE, ProjectToken(1), &other},
        {TRUE, ProjectToken(1), &other}, {FALSE, ProjectToken(0), &own}, {TRUE, ProjectToken(0), nullptr},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CPropertyBaseUpdater> made(link.Clone(c.notIntoOwnProject, c.target));
        auto* copy = dynamic_cast<CDriverLink*>(made.get());
        if (!c.expected) {
            EXPECT_EQ(nullptr, made.get());
            continue;
        }
        ASSERT_NE(nullptr, copy);
        EXPECT_EQ(c.expected, copy->Owner);
        EXPECT_EQ(CString(u"Kaldra"), copy->Name);
        EXPECT_EQ(CString(u"Kaldra.dll"), copy->FileName);
        EXPECT_FALSE(copy->IsLoaded());
        EXPECT_EQ(0u, copy->GetCookie());
    }
    rtdb::SetDatabaseServices(saved);
}
