// The system variables of the alarms and the expression evaluator on the
// sample project: the feed pump's alarm raised, gone and acknowledged moves
// the counts, the last-alarm text and the acknowledge command.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "platform/basic/EngineObject.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmObject.h"
#include "runtime/alarms/AlarmThresholdObject.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/ExpressionRegistrar.h"
#include "tests/common/PumpUntil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Every name the system-variable thread serves; the texts are declared as
// strings, the rest as numbers.
const char* const kTexts[] = {"HostType",      "PlatformType",  "StartupTime",   "SMSPhoneNumber", "SMSMsgText",
                              "LastAlarmText", "ActTimeString", "ActDateString", "SimRandString",  "StartUpTime",
                              "HostIP",        "IntColumnSep",  "IntTimeSep",    "IntDateSep",     "ShortDateFmt",
                              "TimeFmt",       "ScreenToLoad"};
// The names IsBitWord picks out are declared with type 4, the others here with type 8. A name has
// to be in this list before the first test can read it: an undeclared one is not found and its
// number comes back as -1.
const char* const kNumbers[] = {"PlatformVerMajor",
                                "PlatformVerMinor",
                                "PlatformVerBuild",
                                "CPUProcessorType",
                                "DisplayWidth",
                                "DisplayHeight",
                                "RemoteAccessServiceConnected",
                                "RemoteAccessSessionCount",
                                "SimSinDouble",
                                "SimSinInt",
                                "SimCosDouble",
                                "SimCosInt",
                                "SimRampDouble",
                                "SimRampInt",
                                "SimRandDouble",
                                "SimRandInt",
                                "ToggleBits",
                                "ActTimeHour",
                                "ActTimeMin",
                                "ActTimeSec",
                                "ActTimeDay",
                                "ActTimeMonth",
                                "ActTimeYear",
                                "CommDriverStatus",
                                "NumberNotAckAlarms",
                                "AlarmsActive",
                                "MouseMove",
                                "AlarmsSoundState",
                                "InputAckAlarms",
                                "InputResetAlarms",
                                "StrobeExitApp",
                                "StrobeLocalTime",
                                "StrobeYearLocalTime",
                                "StrobeMonthLocalTime",
                                "StrobeDayLocalTime",
                                "StrobeHourLocalTime",
                                "StrobeMinuteLocalTime",
                                "StrobeSecondLocalTime",
                                "StrobeEmptyDispatcher",
                                "ILLogicCycleTime",
                                "ProjectRunning",
                                "NumTCPClient",
                                "NumUDPClient",
                                "NumHTTPClient",
                                "NumLocalClient",
                                "NumTCPOutgoingMessages",
                                "NumUDPOutgoingMessages",
                                "NumHTTPOutgoingMessages",
                                "NumLocalOutgoingMessages",
                                "NumWebClientConnected",
                                "PeekInUseByte",
                                "TotalInUseByte",
                                "PendingLogEntries",
                                "HisLogODBCStatus",
                                "PendingTraceEntries",
                                "TraceODBCStatus",
                                "RealTimeODBCStatus",
                                "PendingDLREntries",
                                "NumInUseVar",
                                "NumDynVar",
                                "NumExpressions",
                                "NumActiveUsers",
                                "NumActiveAlarms",
                                "NumActiveAlarmsON",
                                "NumActiveAlarmsOFF",
                                "NumActiveSubscribedAlarms",
                                "NumLoadedScriptRes",
                                "NumLoadedScreenRes",
                                "NumLoadedAcceleratorRes",
                                "NumLoadedMenuRes",
                                "MemoryLoad",
                                "MemoryTotalPhys",
                                "MemoryAvailPhys",
                                "MemoryTotalPageFile",
                                "MemoryAvailPageFile",
                                "MemoryTotalVirtual",
                                "MemoryAvailVirtual",
                                "FreeSpaceAlarmPath",
                                "FreeSpaceResourcePath",
                                "FreeSpaceImagePath",
                                "FreeSpaceLogPath",
                                "FreeSpaceDLRPath",
                                "FreeSpaceNetworkUserPath",
                                "FreeSpaceDataUserPath",
                                "IMDBLocalMemoryUsed",
                                "IMDBSharedMemoryUsed",
                                "IMDBLocalMemoryReserved",
                                "IMDBSharedMemoryReserved",
                                "TimeZoneBias",
                                "LastKeyPressed",
                                "ControlKeyDown",
                                "AltKeyDown",
                                "ShiftKeyDown",
                                "StrobeLoadScreen"};

// Written by bit 0, or commands that clear it.
bool IsBitWord(const std::string& name) {
    // The comparison is exact and case-sensitive, so a word renamed in kNumbers has to be renamed
    // here too, or it silently falls back to the type of the other numbers.
    for (const char* word :
         {"ToggleBits", "CommDriverStatus", "MouseMove", "AlarmsSoundState", "InputAckAlarms", "InputResetAlarms"})
        if (name == word) return true;
    return false;
}

// Builds the Variable elements for both name tables as one run of text. The enclosing VariableList
// tags are left out because the caller inserts the text just before the closing tag of the
// project's own list.
std::string Declarations() {
    std::string list;
    for (const char* name : kTexts)
        list += std::string("<Variable><Name Type=\"9\" AreaType=\"2\" Address=\"0\" Bit=\"64\">_SysVar_:") + name +
                "</Name></Variable>";
    // ToggleBits, for example, comes out with type 4 and DisplayWidth with type 8. Unlike the
    // texts above, neither carries a Bit attribute.
    for (const char* name : kNumbers)
        list += std::string("<Variable><Name Type=\"") + (IsBitWord(name) ? "4" : "8") +
                "\" AreaType=\"2\" Address=\"0\">_SysVar_:" + name + "</Name></Variable>";
    return list;
}

}  // namespace

// Runs one alarm through its whole life on a private copy of the project. The order matters: the
// database file is edited before the document opens it, the start options and alarm settings are
// changed before the project runs, and each later step starts from the counts the previous one
// left.
TEST(SampleSystemVariables, AlarmCountsLastAlarmAndAcknowledgeFollowTheFeedPump) {
    apptest::OutputWindow output;
    apptest::ProjectFolder folder;
    // The contents of Plant land directly in the test's folder, subfolders included, so the edits
    // below leave the samples directory as it was.
    fs::copy(fs::path(SHMI_SAMPLES_DIR) / "Plant", folder.Host(""), fs::copy_options::recursive);
    {
        std::string db = folder.Read("Plant.hmirealtimedb");
        const size_t from = db.find("<DriverList>"), to = db.find("</DriverList>");
        ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
        // The length covers the closing tag as well: with the opening tag at 100 and the closing
        // one, 13 characters long, at 250, 163 characters go. The project then opens with no
        // driver from that list.
        db.erase(from, to + std::strlen("</DriverList>") - from);
        // Searched for after the erase, because removing the driver list shifts the offset of
        // whatever follows it.
        const size_t end = db.find("</VariableList>");
        // Stops here if the tag is absent, since inserting at npos would throw.
        ASSERT_NE(end, std::string::npos);
        db.insert(end, Declarations());
        folder.Write("Plant.hmirealtimedb", db);
    }
    // The UI thread's COM, as the program's start makes it.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    plat::basic::RegisterBasicEngineClass();
    GetGlobalData().m_bScriptEnginePresent = true;
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    // Schedulers and child projects are masked out of the start, as are the network and OPC parts
    // below, which leaves fewer things running beside the alarms. The complement is computed as an
    // int, hence the cast back to BYTE.
    doc.StartOptions1 = BYTE(doc.StartOptions1 & ~(START_SCHEDULERS | START_CHILD_PROJECTS));
    doc.StartOptions2 = BYTE(doc.StartOptions2 & ~(START_NETWORK_SERVER | START_NETWORK_CLIENT | START_OPC_CLIENT));
    CAlarmManager* alarms = doc.GetAlarmManager();
    ASSERT_TRUE(alarms);
    // The process id keeps test processes running at the same time from sharing a queue. The same
    // name with .kept added is the file removed at the end, so the two have to change together.
    alarms->DispatcherQueueName = CString(("SampleSysVars" + std::to_string(getpid())).c_str());
    // A path that leads to no program, so no dispatcher starts and takes the alarm's messages. The
    // zero wait below keeps the start from being held up for it.
    alarms->DispatcherProgram = u"\\NoSuchFolder\\Dispatcher.exe";
    alarms->DispatcherStartWaitMs = 0;
    // The stopped pump would acknowledge the alarm itself.
    for (CAlarmObject* a : alarms->GetDefinitions())
        if (a->m_strName == u"PumpWatch") a->SetEnabled(false);
    // From here the project's own threads are at work, so the checks below wait for a value
    // wherever it depends on one of them.
    ASSERT_TRUE(doc.RunProject(nullptr));
    CDBVariableDoc* db = doc.GetDatabase();
    // A variable that is not found reads -1, which differs from an idle 0. A missing declaration
    // therefore fails the zero checks instead of passing them.
    auto number = [&](const char* word) {
        CDBVariableObj* v = db->FindVariable(CString(u"_SysVar_:") + CString(word));
        return v ? v->GetValueAsDouble() : -1.0;
    };
    // As with the numbers, a missing variable gives a text that cannot be taken for an empty one.
    auto text = [&](const char* word) {
        CDBVariableObj* v = db->FindVariable(CString(u"_SysVar_:") + CString(word));
        return v ? v->GetValueText() : CString(u"(none)");
    };
    // Puts the five alarm figures in one line so that a step can be checked, and printed on
    // failure, as a whole. The order is not acknowledged, alarms active, active in total, active
    // ON, active OFF; %g writes whole values without decimals, as in "1 1 1 0 1".
    auto counts = [&] {
        char line[128];
        snprintf(line, sizeof line, "%g %g %g %g %g", number("NumberNotAckAlarms"), number("AlarmsActive"),
                 number("NumActiveAlarms"), number("NumActiveAlarmsON"), number("NumActiveAlarmsOFF"));
        return std::string(line);
    };
    // A plausible year shows that the system-variable thread has begun to write. Without this wait
    // the zero counts below could pass merely because nothing had been served yet.
    ASSERT_TRUE(testutil::PumpUntil([&] { return number("ActTimeYear") > 2000; }, 10000));
    EXPECT_EQ(counts(), "0 0 0 0 0");
    // The thread itself follows the alarms.
    EXPECT_GE(number("NumActiveSubscribedAlarms"), 1.0);
    // The sample registers no expression of its own.
    EXPECT_EQ(number("NumExpressions"), 0.0);
    IExpressionRegistrar* expressions = GetExpressionRegistrar(db);
    ASSERT_TRUE(expressions);
    // Takes the count from the 0 just checked to 1. The variable is refreshed by the thread, so
    // the new figure is waited for and not read at once.
    ASSERT_TRUE(expressions->RegisterExpression(u"PumpStarts+1", nullptr));
    EXPECT_TRUE(testutil::PumpUntil([&] { return number("NumExpressions") == 1.0; }, 10000));

    // A run-once listing of every name that reads 0 or empty on the sample.
    if (std::getenv("SHMI_LIST_IDLE_SYSVARS")) {
        // The condition is never true, so this pumps for the full limit and gives slower values
        // time to arrive before the listing.
        testutil::PumpUntil([] { return false; }, 3000);
        for (const char* name : kTexts)
            if (text(name).IsEmpty()) std::cout << "idle " << name << "\n";
        // A name that is not found reads -1 and is therefore left out of the listing, just as a
        // missing text reads "(none)" above.
        for (const char* name : kNumbers)
            if (number(name) == 0) std::cout << "idle " << name << "\n";
    }

    CDBVariableObj* pump = db->FindVariable(u"PumpRunning");
    ASSERT_TRUE(pump);
    ASSERT_TRUE(pump->SetValueDouble(1, nullptr));
    // One alarm raised and not acknowledged: the first three figures and ON become 1, and OFF
    // stays 0. The counts streamed after the check are read anew, so a failure shows where they
    // stood after the wait.
    EXPECT_TRUE(testutil::PumpUntil([&] { return counts() == "1 1 1 1 0"; }, 10000)) << counts();
    EXPECT_TRUE(testutil::PumpUntil([&] { return text("LastAlarmText") == u"Feed pump running"; }, 10000))
        << plat::ToUtf8(text("LastAlarmText").GetString());

    // Gone while not acknowledged: OFF, still active.
    ASSERT_TRUE(pump->SetValueDouble(0, nullptr));
    // Compared with the raised state, just the last two figures swap: the alarm moves from ON to
    // OFF while the first three stay at 1.
    EXPECT_TRUE(testutil::PumpUntil([&] { return counts() == "1 1 1 0 1"; }, 10000)) << counts();

    // The acknowledge command: the alarm leaves and the command returns to 0.
    ASSERT_TRUE(db->FindVariable(u"_SysVar_:InputAckAlarms")->SetValueDouble(1, nullptr));
    // The pump is already at 0, so acknowledging is the last thing the alarm was waiting for, and
    // all five figures drop together.
    EXPECT_TRUE(testutil::PumpUntil([&] { return counts() == "0 0 0 0 0"; }, 10000)) << counts();
    EXPECT_TRUE(testutil::PumpUntil([&] { return number("InputAckAlarms") == 0; }, 10000));
    // With no alarm left, the text is emptied and does not keep the last message.
    EXPECT_TRUE(testutil::PumpUntil([&] { return text("LastAlarmText").IsEmpty(); }, 10000));

    doc.PrepareStopProject();
    EXPECT_TRUE(doc.StopProject(nullptr));
    // The messages no dispatcher took are kept for the next start: not wanted here.
    std::filesystem::remove(
        plat::MapPath((u"\\SampleSysVars" + plat::FromUtf8(std::to_string(getpid())) + u".kept").c_str()));
}

// The IL logic's scan time, the historical log's open state and the
// in-memory database's memory, on the sample: the scan time follows the
// project's IL thread, and the memory figures, read at every start of the
// system-variable thread, grow with the rows a table takes.
TEST(SampleSystemVariables, IlScanTimeHistoryLogStateAndInMemoryDatabaseFigures) {
    // The in-memory database is opened before the document and closed after it is destroyed, which
    // is why the document lives in an inner scope.
    apptest::OutputWindow output;
    apptest::ProjectFolder folder;
    fs::copy(fs::path(SHMI_SAMPLES_DIR) / "Plant", folder.Host(""), fs::copy_options::recursive);
    {
        std::string db = folder.Read("Plant.hmirealtimedb");
        const size_t from = db.find("<DriverList>"), to = db.find("</DriverList>");
        ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
        db.erase(from, to + std::strlen("</DriverList>") - from);
        std::string list;
        // Declares just the variables this test reads; the log state is added separately below
        // because its type differs.
        for (const char* name : {"ILLogicCycleTime", "IMDBLocalMemoryUsed", "IMDBSharedMemoryUsed",
                                 "IMDBLocalMemoryReserved", "IMDBSharedMemoryReserved"})
            list += std::string("<Variable><Name Type=\"8\" AreaType=\"2\" Address=\"0\">_SysVar_:") + name +
                    "</Name></Variable>";
        list += "<Variable><Name Type=\"0\" AreaType=\"2\" Address=\"0\">_SysVar_:HisLogODBCStatus</Name></Variable>";
        db.insert(db.find("</VariableList>"), list);
        folder.Write("Plant.hmirealtimedb", db);
    }
    // Set before the database opens, with the process id in it, so that the shared memory and its
    // figures are not mixed with those of another test process.
    Imdb::SetSharedMappingName(plat::FromUtf8("sysvar-imdb-" + std::to_string(getpid())).c_str());
    // The CREATE, INSERT and DROP statements below are passed as SQL text, so the compiler is
    // registered ahead of them.
    Imdb::RegisterSqlCompiler();
    OpenIMDB();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        CWdeDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        doc.StartOptions1 = BYTE(doc.StartOptions1 & ~(START_SCHEDULERS | START_CHILD_PROJECTS));
        doc.StartOptions2 = BYTE(doc.StartOptions2 & ~(START_NETWORK_SERVER | START_NETWORK_CLIENT | START_OPC_CLIENT));
        if (CAlarmManager* alarms = doc.GetAlarmManager()) {
            alarms->DispatcherQueueName = CString(("SysVarsImdb" + std::to_string(getpid())).c_str());
            alarms->DispatcherProgram = u"\\NoSuchFolder\\Dispatcher.exe";
            alarms->DispatcherStartWaitMs = 0;
        }
        ASSERT_TRUE(doc.RunProject(nullptr));
        CDBVariableDoc* db = doc.GetDatabase();
        auto number = [&](const char* word) {
            CDBVariableObj* v = db->FindVariable(CString(u"_SysVar_:") + CString(word));
            return v ? v->GetValueAsDouble() : -1.0;
        };
        // One short program: a scan is a slice and the logic's pause.
        ASSERT_TRUE(testutil::PumpUntil([&] { return number("ILLogicCycleTime") > 0; }, 10000));
        // The pause between scans is part of the measured time, so the configured sleep gives the
        // lower bound, with a fifth allowed for timing: a sleep of 10 accepts 8 and above.
        EXPECT_GE(number("ILLogicCycleTime"), double(GetGlobalData().m_nILSleep) * 0.8);
        EXPECT_LT(number("ILLogicCycleTime"), 5000.0);
        // The sample's log file opens.
        EXPECT_EQ(number("HisLogODBCStatus"), 0.0);

        uint64_t localUsed = 0, sharedUsed = 0, localReserved = 0, sharedReserved = 0;
        ASSERT_TRUE(GetProcessIMDBMemory(localUsed, sharedUsed, localReserved, sharedReserved));
        // The variable holds what the thread read when it started, while localReserved was read
        // just now. The exact match relies on the reserve not having changed in between.
        EXPECT_EQ(number("IMDBLocalMemoryReserved"), double(localReserved));
        EXPECT_EQ(number("IMDBSharedMemoryReserved"), double(sharedReserved));
        EXPECT_GT(number("IMDBLocalMemoryReserved"), 0.0);
        // Local and shared use are added up, so the growth check below holds whichever of the two
        // the new table's rows go to.
        const double before = number("IMDBLocalMemoryUsed") + number("IMDBSharedMemoryUsed");
        EXPECT_GT(before, 0.0);

        CImdbHandle* imdb = GetProcessIMDB();
        ASSERT_TRUE(imdb);
        ASSERT_TRUE(imdb->ExecSql(u"CREATE TABLE SysVarRows (N Integer, T varchar(200))"));
        // The fixed part of each text is 44 characters and the number adds one to three. At one
        // byte a character the 500 texts come to 23390 bytes, above the 500 * 40 = 20000 the check
        // asks for, before N or other row overhead is counted.
        for (int i = 0; i < 500; ++i) {
            CString insert;
            insert.Format(u"INSERT INTO SysVarRows VALUES (%d, 'a row of some length to make the table grow %d')", i,
                          i);
            ASSERT_TRUE(imdb->ExecSql(insert.GetString()));
        }
        // A new start of the thread reads the figures again.
        db->StopSystemVariableThread();
        db->StartSystemVariableManager();
        // The restarted thread takes its reading in its own time, so the larger figure is waited
        // for. Until then the variables may still show the old values, which fail the comparison
        // with before.
        EXPECT_TRUE(testutil::PumpUntil(
            [&] { return number("IMDBLocalMemoryUsed") + number("IMDBSharedMemoryUsed") > before + 500 * 40; }, 10000))
            << before << " then " << number("IMDBLocalMemoryUsed") << " + " << number("IMDBSharedMemoryUsed");
        // Dropped after the figures have been checked, as removing the table earlier could take
        // away the growth being measured.
        imdb->ExecSql(u"DROP TABLE SysVarRows");

        doc.PrepareStopProject();
        EXPECT_TRUE(doc.StopProject(nullptr));
        // The messages no dispatcher took are kept for the next start: not wanted here.
        std::filesystem::remove(
            plat::MapPath((u"\\SysVarsImdb" + plat::FromUtf8(std::to_string(getpid())) + u".kept").c_str()));
    }
    // Reached once the inner scope has destroyed the document, so the project is gone before its
    // in-memory database closes.
    CloseIMDB();
}
