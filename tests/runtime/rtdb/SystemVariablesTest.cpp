// Tests of the system-variable work, driven cycle by cycle on the test's
// thread: the square waves, the simulation ramp, the rotating text, the
// once-written constants, and the saves it makes once a second.
#include "platform/platform.h"

#include "RtdbTestProject.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/SystemVariableThread.h"
#include "runtime/rtdb/DBConnections.h"
#include "runtime/shell/TabViewBar.h"
#include "runtime/foundation/GlobalData.h"
#include "platform/ui/WinUser.h"
#include "runtime/app/User.h"
#include "runtime/app/UserManager.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using rtdbtest::LoadPlant;
using rtdbtest::ProjectFolder;

CString TextOf(CDBVariableObj* v) {
    VARIANT value;
    VariantInit(&value);
    v->GetValue(&value, FALSE);
    CString text = value.vt == VT_BSTR ? CString(value.bstrVal) : CString();
    VariantClear(&value);
    return text;
}

class SystemVariablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateHeadlessOutputWindow();
        m_project = std::make_unique<rtdbtest::CTestProject>(m_folder);
        m_db = std::make_unique<CDBVariableDoc>(m_project.get());
        ASSERT_TRUE(LoadPlant(*m_db, m_folder));
        for (auto [name, type] : {std::pair{u"_SysVar_:SimRampDouble", enum_VAR_TYPE_DOUBLE},
                                  std::pair{u"_SysVar_:SimRandString", enum_VAR_TYPE_STRING},
                                  std::pair{u"_SysVar_:StrobeEmptyDispatcher", enum_VAR_TYPE_WORD},
                                  std::pair{u"_SysVar_:StrobeExitApp", enum_VAR_TYPE_BIT},
                                  std::pair{u"_SysVar_:LastKeyPressed", enum_VAR_TYPE_DWORD},
                                  std::pair{u"_SysVar_:ControlKeyDown", enum_VAR_TYPE_BIT},
                                  std::pair{u"_SysVar_:MemoryTotalPhys", enum_VAR_TYPE_DWORD},
                                  std::pair{u"_SysVar_:MemoryLoad", enum_VAR_TYPE_DWORD},
                                  std::pair{u"_SysVar_:MemoryAvailVirtual", enum_VAR_TYPE_DWORD},
                                  std::pair{u"_SysVar_:DisplayWidth", enum_VAR_TYPE_SIGNDWORD},
                                  std::pair{u"_SysVar_:DisplayHeight", enum_VAR_TYPE_SIGNDWORD},
                                  std::pair{u"_SysVar_:CPUProcessorType", enum_VAR_TYPE_DWORD},
                                  std::pair{u"_SysVar_:HostIP", enum_VAR_TYPE_STRING},
                                  std::pair{u"_SysVar_:TimeZoneBias", enum_VAR_TYPE_SIGNDWORD},
                                  std::pair{u"_SysVar_:ShortDateFmt", enum_VAR_TYPE_STRING},
                                  std::pair{u"_SysVar_:TimeFmt", enum_VAR_TYPE_STRING},
                                  std::pair{u"_SysVar_:FreeSpaceDataUserPath", enum_VAR_TYPE_DWORD},
                                  std::pair{u"_SysVar_:StrobeLocalTime", enum_VAR_TYPE_WORD},
                                  std::pair{u"_SysVar_:StrobeHourLocalTime", enum_VAR_TYPE_WORD},
                                  std::pair{u"_SysVar_:NumActiveUsers", enum_VAR_TYPE_DWORD},
                                  std::pair{u"_SysVar_:PendingTraceEntries", enum_VAR_TYPE_DWORD},
                                  std::pair{u"_SysVar_:TraceODBCStatus", enum_VAR_TYPE_BIT}}) {
            auto* v = new CDBVariableObj(m_db.get(), BYTE(type), enum_VAR_AREA_FLAG, 0, 40, nullptr);
            v->Name = name;
            v->Shared = false;
            v->Retentive = false;
            m_db->Variables.SetAt(name, v);
        }
        m_db->CommunicationService = false;
        m_db->StartRuntime();
        m_db->StartThreads(nullptr, nullptr);
        // The database's own thread would serve the same variables.
        m_db->StopSystemVariableThread();
        m_thread.Database = m_db.get();
        ASSERT_TRUE(m_thread.InitInstance());
    }
    void TearDown() override {
        m_thread.ExitInstance();
        m_db->RequestStop();
        EXPECT_TRUE(testutil::WaitUntil([&] { return m_db->WaitStopped() != FALSE; }, 60000, 20));
        m_db.reset();
        m_project.reset();
        DestroyOutputWindow();
    }
    CString Text(const char16_t* name) { return TextOf(m_db->FindVariable(name)); }
    void Cycles(int n) {
        for (int i = 0; i < n; ++i) m_thread.UpdateCycle();
    }
    double Value(const char16_t* name) { return m_db->FindVariable(name)->GetValueAsDouble(); }

    ProjectFolder m_folder;
    std::unique_ptr<rtdbtest::CTestProject> m_project;
    std::unique_ptr<CDBVariableDoc> m_db;
    CSystemVariableThread m_thread;
};

TEST_F(SystemVariablesTest, ToggleBitsAreSquareWaves) {
    struct {
        int cycles;  // total so far
        double value;
    } steps[] = {{1, 1}, {2, 2}, {4, 4}, {8, 8}, {20, 20}, {80, 64}, {160, 0}};
    int done = 0;
    for (const auto& s : steps) {
        Cycles(s.cycles - done);
        done = s.cycles;
        EXPECT_EQ(Value(u"_SysVar_:ToggleBits"), s.value) << "after " << s.cycles << " cycles";
    }
}

TEST_F(SystemVariablesTest, ConstantsRampAndText) {
    EXPECT_EQ(TextOf(m_db->FindVariable(u"_SysVar_:PlatformType")), CString(u"SolvaneHMI CE"));
    EXPECT_EQ(Value(u"_SysVar_:PlatformVerBuild"), 1152.0);
    Cycles(1);
    EXPECT_EQ(Value(u"_SysVar_:SimRampDouble"), -10.0);
    Cycles(1);
    EXPECT_NEAR(Value(u"_SysVar_:SimRampDouble"), -9.8, 1e-9);
    // One text a second (8 cycles), then round again.
    const char16_t* texts[] = {u"The",    u"folder",    u"name",          u"cannot",      u"contain", u"any",
                               u"of the", u"following", u"charachters: ", u"\\/:*?\"<>|", u"The"};
    Cycles(6);
    for (const char16_t* text : texts) {
        EXPECT_EQ(TextOf(m_db->FindVariable(u"_SysVar_:SimRandString")), CString(text));
        Cycles(8);
    }
}

TEST_F(SystemVariablesTest, SavesOnceASecond) {
    ASSERT_TRUE(m_db->FindVariable(u"Counter")->SetValueDouble(5, nullptr));
    ASSERT_TRUE(m_db->FindVariable(u"PumpOn")->SetValueDouble(1, nullptr));
    Cycles(7);
    EXPECT_FALSE(rtdbtest::fs::exists(m_folder.Host("DATA/Plant.FLG")));
    Cycles(1);
    // RetWriteDelay is 0 in the project: every queued value file each second.
    EXPECT_TRUE(rtdbtest::fs::exists(m_folder.Host("DATA/Plant.FLG")));
    EXPECT_TRUE(rtdbtest::fs::exists(m_folder.Host("DATA/Plant_Counter.var")));
}

TEST_F(SystemVariablesTest, CommandsAndKeys) {
    ASSERT_TRUE(m_db->FindVariable(u"_SysVar_:StrobeEmptyDispatcher")->SetValueDouble(3, nullptr));
    ASSERT_TRUE(m_db->FindVariable(u"_SysVar_:StrobeExitApp")->SetValueDouble(1, nullptr));
    Cycles(8);
    EXPECT_EQ(Value(u"_SysVar_:StrobeEmptyDispatcher"), 0.0);
    EXPECT_EQ(Value(u"_SysVar_:StrobeExitApp"), 0.0);
    EXPECT_TRUE(GetGlobalData().m_bPowerOffRequest.exchange(false));

    // Ctrl pressed and released: the code of the key-down stays.
    MSG msg{};
    msg.message = WM_SYSVAR_KEYSTATE;
    struct {
        int code, control, down;
        double lastKey, controlDown;
    } keys[] = {{0x11, 1, 1, 0x11, 1}, {0x11, 0, 0, 0x11, 0}};
    for (const auto& k : keys) {
        m_thread.KeyCode = k.code;
        m_thread.KeyControl = k.control;
        m_thread.KeyDown = k.down;
        ASSERT_TRUE(m_thread.DispatchThreadMessageEx(&msg));
        EXPECT_EQ(Value(u"_SysVar_:LastKeyPressed"), k.lastKey);
        EXPECT_EQ(Value(u"_SysVar_:ControlKeyDown"), k.controlDown);
    }
}

// The figures of the machine, read at start and once a minute.
TEST_F(SystemVariablesTest, MachineFigures) {
    MEMORYSTATUS memory{};
    GlobalMemoryStatus(&memory);
    const double total = memory.dwTotalPhys > 0xFFFFFFFFu ? 4294967295.0 : double(memory.dwTotalPhys);
    EXPECT_EQ(Value(u"_SysVar_:MemoryTotalPhys"), total);
    EXPECT_LE(Value(u"_SysVar_:MemoryLoad"), 100.0);
    EXPECT_GT(Value(u"_SysVar_:MemoryAvailVirtual"), 0.0);
    EXPECT_EQ(Value(u"_SysVar_:DisplayWidth"), double(GetSystemMetrics(SM_CXSCREEN)));
    EXPECT_EQ(Value(u"_SysVar_:DisplayHeight"), double(GetSystemMetrics(SM_CYSCREEN)));
    EXPECT_GT(Value(u"_SysVar_:DisplayWidth"), 0.0);
    // The processor's type code, as the system information gives it.
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    EXPECT_NE(info.dwProcessorType, 0u);
    EXPECT_EQ(Value(u"_SysVar_:CPUProcessorType"), double(info.dwProcessorType));
    // The DATA folder is on a disk with room.
    EXPECT_GT(Value(u"_SysVar_:FreeSpaceDataUserPath"), 0.0);

    // One of this machine's addresses, the loopback only when it has no other.
    const std::vector<std::u16string> addresses = plat::LocalIPv4Addresses();
    const CString ip = Text(u"_SysVar_:HostIP");
    if (addresses.empty()) {
        EXPECT_TRUE(ip.IsEmpty());
    } else {
        EXPECT_NE(std::find(addresses.begin(), addresses.end(), std::u16string(ip.GetString())), addresses.end());
        const bool onlyLoopback = std::all_of(addresses.begin(), addresses.end(),
                                              [](const std::u16string& a) { return a.rfind(u"127.", 0) == 0; });
        EXPECT_EQ(ip.Find(u"127.") == 0, onlyLoopback) << ip.ToUtf8();
    }
}

// A trace writer that says how much waits and whether its file opened.
class CStatusTraceWriter : public CSafeWinThreadPointer, public rtdb::ITraceWriterStatus {
public:
    bool TraceOpenFailed() const override { return failed; }
    ULONG PendingTraceEntries() override { return pending; }
    bool failed = false;
    ULONG pending = 0;
};

// The trace writer's backlog and open failure, each second; 0 and false
// while there is no writer to pin.
TEST_F(SystemVariablesTest, TraceWriterStatus) {
    CSafeWinThreadPointer* own = m_db->TraceManager.exchange(nullptr);
    CStatusTraceWriter writer;
    writer.pending = 7;
    writer.failed = true;
    m_db->TraceManager = &writer;
    Cycles(8);
    EXPECT_EQ(Value(u"_SysVar_:PendingTraceEntries"), 7.0);
    EXPECT_EQ(Value(u"_SysVar_:TraceODBCStatus"), 1.0);
    m_db->TraceManager = nullptr;
    Cycles(8);
    EXPECT_EQ(Value(u"_SysVar_:PendingTraceEntries"), 0.0);
    EXPECT_EQ(Value(u"_SysVar_:TraceODBCStatus"), 0.0);
    m_db->TraceManager = own;
}

// The project's users logged on at its panels, counted each second.
TEST_F(SystemVariablesTest, ActiveUsers) {
    CUserManager* users = m_project->GetUserManager();
    ASSERT_NE(users, nullptr);
    CUser operatorA(nullptr), operatorB(nullptr);
    struct {
        CUser* user;
        DWORD thread;
        bool add;
        double count;
    } steps[] = {{&operatorA, 1001, true, 1},
                 {&operatorB, 1002, true, 2},
                 {&operatorA, 1001, false, 1},
                 {&operatorB, 1002, false, 0}};
    for (const auto& s : steps) {
        users->RegisterThreadId(s.add, s.user, s.thread);
        Cycles(8);
        EXPECT_EQ(Value(u"_SysVar_:NumActiveUsers"), s.count);
    }
}

// The locale is refreshed every second; the zone's offset and the formats
// are published once a minute.
TEST_F(SystemVariablesTest, TimeZoneAndFormats) {
    const char* saved = std::getenv("TZ");
    const std::string restore = saved ? saved : "";
    struct {
        const char* zone;
        double bias;
    } zones[] = {{"<+01>-1", 60}, {"<-0330>3:30", -210}, {"UTC0", 0}};
    for (const auto& z : zones) {
        SCOPED_TRACE(z.zone);
        setenv("TZ", z.zone, 1);
        Cycles(8);
        EXPECT_EQ(GetGlobalData().m_nUTCOffsetMinutes, LONG(z.bias));
        m_thread.UpdateSlowVariables();
        EXPECT_EQ(Value(u"_SysVar_:TimeZoneBias"), z.bias);
    }
    if (saved)
        setenv("TZ", restore.c_str(), 1);
    else
        unsetenv("TZ");
    GetGlobalData().RefreshLocaleSettings();
    EXPECT_FALSE(Text(u"_SysVar_:ShortDateFmt").IsEmpty());
    EXPECT_EQ(Text(u"_SysVar_:ShortDateFmt"), GetGlobalData().ShortDateFormat());
    EXPECT_EQ(Text(u"_SysVar_:TimeFmt"), GetGlobalData().TimeFormat());
}

// The machine's clock is refused: the strobe stays set and is tried every
// second. Where the platform lets this process move its own clock, the
// declared fields replace those of the current time.
TEST_F(SystemVariablesTest, ClockStrobe) {
    ASSERT_TRUE(m_db->FindVariable(u"_SysVar_:StrobeHourLocalTime")->SetValueDouble(7, nullptr));
    ASSERT_TRUE(m_db->FindVariable(u"_SysVar_:StrobeLocalTime")->SetValueDouble(1, nullptr));
    Cycles(16);
    EXPECT_EQ(Value(u"_SysVar_:StrobeLocalTime"), 1.0);

    struct OffsetAllowed {
        OffsetAllowed() { plat::AllowClockOffset(true); }
        ~OffsetAllowed() { plat::AllowClockOffset(false); }
    } allowed;
    SYSTEMTIME before{};
    GetLocalTime(&before);
    Cycles(8);
    SYSTEMTIME after{};
    GetLocalTime(&after);
    EXPECT_EQ(Value(u"_SysVar_:StrobeLocalTime"), 0.0);
    EXPECT_EQ(after.wHour, 7);
    EXPECT_EQ(after.wYear, before.wYear);
    EXPECT_EQ(after.wMonth, before.wMonth);
}

}  // namespace
