// The schedulers' test bench: a running variable database with counters the
// ON and OFF commands step, a project link with a DATA folder in a data root
// of its own, and a clock the test sets.
#pragma once

#include "platform/platform.h"

#include "runtime/commands/CommandHost.h"
#include "runtime/logic/schedulers/SchedulerHost.h"
#include "runtime/logic/schedulers/SchedulerObject.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/common/TestDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace schedtest {

inline const char16_t kVariables[] = u"<Variable><Name Type=\"6\" AreaType=\"1\">OnCount</Name></Variable>"
                                     u"<Variable><Name Type=\"6\" AreaType=\"1\">OffCount</Name></Variable>"
                                     u"<Variable><Name Type=\"6\" AreaType=\"1\">Item</Name></Variable>"
                                     u"<Variable><Name Type=\"6\" AreaType=\"1\">Other</Name></Variable>"
                                     u"<Variable><Name Type=\"0\" AreaType=\"1\">Enable</Name></Variable>";

// Each run steps the counter by 1, so the counter's value is the number of runs. A command that
// set a fixed value would hide a second run.
inline const char16_t kOnCommand[] =
    u"<CommandType variable=\"OnCount\" action=\"4\" value=\"1\">Variable</CommandType>";
inline const char16_t kOffCommand[] =
    u"<CommandType variable=\"OffCount\" action=\"4\" value=\"1\">Variable</CommandType>";

// The reference lets At write the time and FixedNow read it. The object is shared by the whole
// test program and has no lock, so the tests with a scheduler thread set it before they start the
// thread.
inline COleDateTime& Clock() {
    static COleDateTime now;
    return now;
}
// A plain function without captures, because SetSchedulerClock is handed its address.
inline COleDateTime FixedNow() { return Clock(); }

// The getters read the public fields at every call, so a test can change the path, build or
// encoding between two steps. There is no document; the database pointer is borrowed from the
// fixture.
class CTestSchedulerProject : public ISchedulerProject {
public:
    explicit CTestSchedulerProject(CDBVariableDoc* database) : m_database(database) {}
    CWdeDoc* GetDocument() override { return nullptr; }
    CDBVariableDoc* GetDatabase() override { return m_database; }
    CString GetDataPath() override { return DataPath; }
    CString GetProjectName() override { return Name; }
    LONG GetProjectBuild() override { return Build; }
    bool StoreUnicodeProject() override { return Unicode; }
    void AddSysLogMessage(const CString& text, UINT targets) override {
        // Text and targets are appended in the same call, so the entries at one index of the two
        // vectors belong to the same message.
        SysLog.push_back(text);
        Targets.push_back(targets);
    }
    void SetModified() override { Modified = true; }

    // Schedulers write to this backslash path, and the tests find the files in the DATA folder
    // under m_root, which DataFolder names.
    CString DataPath = u"\\DATA\\";
    CString Name = u"Plant";
    LONG Build = 1152;
    bool Unicode = false;
    bool Modified = false;
    std::vector<CString> SysLog;
    std::vector<UINT> Targets;

private:
    CDBVariableDoc* m_database;
};

class CTestCommandHost : public CCommandHost {
public:
    explicit CTestCommandHost(CDBVariableDoc* database) : m_database(database) {}
    // The document argument is ignored, since the project link returns none. Commands always get
    // the fixture's database.
    CDBVariableDoc* GetDatabase(CWdeDoc*) override { return m_database; }

private:
    CDBVariableDoc* m_database;
};

class SchedulerFixture : public ::testing::Test {
protected:
    SchedulerFixture() : m_db(kVariables), m_project(m_db.db.get()), m_host(m_db.db.get()) {}
    void SetUp() override {
        std::filesystem::create_directories(DataFolder());
        SetCommandHost(&m_host);
        SetSchedulerClock(&FixedNow);
        // Fixes the time before a test makes a scheduler, so that Start and the default last time
        // do not depend on the real date.
        At(2026, 12, 14, 7, 0);  // a Monday
    }
    void TearDown() override {
        // The host is a member of the fixture, so the global pointer to it has to go before the
        // fixture is destroyed.
        SetCommandHost(nullptr);
        SetSchedulerClock(nullptr);
        // The default holidays are static and would otherwise carry over into the next test.
        CSchedulerObject::ClearDefaultHolidays();
    }

    static void At(int year, int month, int day, int hour, int minute, int second = 0) {
        Clock() = COleDateTime(year, month, day, hour, minute, second);
    }
    // A scheduler of the type with the counting ON and OFF commands.
    std::unique_ptr<CSchedulerObject> Make(LONG type, const char16_t* name = u"S", int hour = 8, int minute = 30) {
        // The scheduler is returned unstarted, so a test can still change plans, options and
        // commands before Start reads the files and binds the commands.
        auto s = std::make_unique<CSchedulerObject>(&m_project);
        s->Name = name;
        s->Type = type;
        s->SetTime(COleDateTime(2026, 1, 1, hour, minute, 0));
        s->Commands.AddTail(kOnCommand);
        s->CommandsOff.AddTail(kOffCommand);
        return s;
    }
    void CheckAt(CSchedulerObject& s, int year, int month, int day, int hour, int minute, int second = 0) {
        // The clock is moved as well as passed on, so code that asks the clock itself sees the
        // same time as the argument of Check.
        At(year, month, day, hour, minute, second);
        s.Check(Clock());
    }
    double Value(const char16_t* name) { return m_db[name]->GetValueAsDouble(); }
    void Set(const char16_t* name, double value) { ASSERT_TRUE(m_db[name]->SetValueDouble(value, nullptr)); }
    double Ons() { return Value(u"OnCount"); }
    double Offs() { return Value(u"OffCount"); }

    std::string DataFolder() const { return m_root.Path() + "/DATA"; }
    std::string ReadFile(const std::string& name) const {
        // Binary mode keeps line ends and a byte-order mark as they are. A file that cannot be
        // opened gives an empty string, so a text search in it fails.
        std::ifstream in(DataFolder() + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void WriteFile(const std::string& name, const std::string& text) const {
        std::ofstream(DataFolder() + "/" + name, std::ios::binary) << text;
    }
    bool FileExists(const std::string& name) const { return std::filesystem::exists(DataFolder() + "/" + name); }

    // Members are built in this order and destroyed in reverse. The project and the host take
    // their pointers from m_db, so it has to stand ahead of them.
    testutil::ScopedDataRoot m_root{"sched"};
    testutil::CTestDatabase m_db;
    CTestSchedulerProject m_project;
    CTestCommandHost m_host;
};

// A stored XML file: the declaration the archive looks for, then the body.
inline std::string XmlFile(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n" + body;
}

inline void SetPlanBit(SchedulerPlan& plan, int day, int hour, int minute) {
    // One bit per quarter hour, with Monday as day 0. Monday 08:00 is bit 32, which is byte 4, bit
    // 0. Sunday 23:45 is (6 * 24 + 23) * 4 + 3 = 671, which is byte 83, bit 7.
    const int bit = (day * 24 + hour) * 4 + minute / 15;
    plan[bit / 8] = BYTE(plan[bit / 8] | (1 << (bit % 8)));
}

inline std::unique_ptr<CSchedulerAtom> Range(int sh, int sm, int eh, int em, const char16_t* variable = u"",
                                             const char16_t* value = u"") {
    // Nothing is checked here, so a test can pass -1 for an unset time or leave the variable
    // empty.
    auto a = std::make_unique<CSchedulerAtom>();
    a->StartHour = sh;
    a->StartMin = sm;
    a->EndHour = eh;
    a->EndMin = em;
    a->Variable = variable;
    a->Value = value;
    return a;
}

}  // namespace schedtest
