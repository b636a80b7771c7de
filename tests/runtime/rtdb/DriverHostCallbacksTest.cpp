// Tests of the driver host with the test driver module in a running plant:
// each host callback as the module calls it, the change notices it hears,
// the dynamic-variable file it is handed and the errors it writes back, and
// exceptions thrown inside its entry points, which stay on the driver's side.
#include "platform/platform.h"

#include "RtdbTestProject.h"
#include "platform/win32/PathMap.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/drivers/DriverLink.h"
#include "runtime/shell/DynHistoryCtrl.h"
#include "runtime/shell/TabViewBar.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace {

using rtdbtest::LoadPlant;
using rtdbtest::ProjectFolder;

// A hook gets the name of the entry point being called and its text. The hooks below return 1 once
// they have set the answer, and 0 to leave the call to the module.
typedef INT (*Hook)(const char* entry, LPCWSTR text, INT* answer);

// The test side of the module the database loaded.
struct Module {
    // Loading a path that is already loaded gives the same instance with one more reference, so
    // hooks set here act on the driver the database uses. This member must stay first: the
    // pointers below are initialized through it, in order of declaration.
    HMODULE handle = LoadLibraryW(u"\\DRIVERS\\RtdbTestDriver.dll");
    template <class F>
    F Get(const char* name) const {
        // GetProcAddress gives null for a name the module does not export. Nothing is checked
        // here; Bound does that for all the pointers at once.
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
    }
    INT (*write)(LPCWSTR, LONG) = Get<INT (*)(LPCWSTR, LONG)>("RtdbTestDriver_Write");
    INT (*log)(LPCWSTR, INT, INT) = Get<INT (*)(LPCWSTR, INT, INT)>("RtdbTestDriver_Log");
    INT (*setInUse)(LPCWSTR, INT) = Get<INT (*)(LPCWSTR, INT)>("RtdbTestDriver_SetInUse");
    INT (*setQuality)(LPCWSTR, WORD) = Get<INT (*)(LPCWSTR, WORD)>("RtdbTestDriver_SetQuality");
    using InfoFn = INT (*)(LPWSTR, LONG*, DWORD*, UINT_PTR*);
    InfoFn info = Get<InfoFn>("RtdbTestDriver_Info");
    void (*setHook)(Hook) = Get<void (*)(Hook)>("RtdbTestDriver_SetHook");
    void (*changedLog)(char*, int) = Get<void (*)(char*, int)>("RtdbTestDriver_ChangedLog");
    void (*inUseLog)(char16_t*, int) = Get<void (*)(char16_t*, int)>("RtdbTestDriver_InUseLog");

    // SetUp asserts this before a test body runs, so the tests call the pointers without checks of
    // their own.
    bool Bound() const { return write && log && setInUse && setQuality && info && setHook && changedLog && inUseLog; }
    ~Module() {
        // setHook points into the module, so it must be called before FreeLibrary. Both tests for
        // null cover a module that did not load.
        if (setHook) setHook(nullptr);
        if (handle) FreeLibrary(handle);
    }
    std::string Changed() const {
        char buffer[8192];
        changedLog(buffer, sizeof buffer);
        return buffer;
    }
    // The size passed here counts characters, not bytes: sizeof the buffer would be twice as much
    // as it holds.
    CString InUse() const {
        char16_t buffer[8192];
        inUseLog(buffer, 8192);
        return CString(buffer);
    }
};

// Counts the lines that contain the text instead of stopping at the first, so a test expecting 1
// also notices a message that was written twice.
int SystemLinesWith(const char16_t* text) {
    int n = 0;
    for (const auto& line : GetOutputWindow()->FindPage(u"System")->GetPendingLines())
        if (line.text.Find(text) >= 0) ++n;
    return n;
}

// The hook's view of the dynamic-variable file, and what it answers.
std::string g_dynamicFile;
// Kept after the hook returns, so that the test can look whether the file is gone.
std::string g_dynamicPath;

INT ReadDynamicFile(const char* entry, LPCWSTR path, INT* answer) {
    // Other entry points go on to the module as usual while this hook is set.
    if (std::string(entry) != "DynamicVariable" || !path) return 0;
    g_dynamicPath = plat::MapPath(path);
    std::ifstream in(g_dynamicPath, std::ios::binary);
    g_dynamicFile.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file naming "Bad" is refused with the driver's reason written back.
    if (g_dynamicFile.find("Settings=\"Bad\"") == std::string::npos) {
        *answer = 1;
        return 1;
    }
    // Written over the file that was just read, since the driver replies through the same path.
    // Tank carries no Error attribute and Broken does, so just one of the two should be reported.
    // The temporary stream closes at the end of the statement, which completes the file before the
    // hook returns.
    std::ofstream(plat::MapPath(path), std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DV><Variable Name=\"Tank\" Settings=\"W7\"/>"
           "<Variable Name=\"Broken\" Settings=\"Bad\" Error=\"unknown address\"/></DV>";
    *answer = 0;
    // The hook has taken the call, and the answer of 0 set above is the refusal.
    return 1;
}

// Throws according to entry point and variable name, once in the framework's way and otherwise as
// a standard exception, because the host needs a separate catch for each. The text is tested for
// null before a string is made of it.
INT Throwing(const char* entry, LPCWSTR text, INT*) {
    const std::string e(entry);
    // Thrown as a pointer, as MFC does: a handler for std::exception does not see it, and the one
    // that catches it has to dispose of the object.
    if (e == "VariableInUse" && text && std::u16string(text) == u"ThrowFramework")
        throw new CFileException(CFileException::genericException);
    if (e == "VariableInUse" && text && std::u16string(text) == u"ThrowOther") throw std::runtime_error("driver");
    if (e == "RW" || e == "IsStarted") throw std::runtime_error("driver");
    // Any other name reaches the module, which is how the later notice for Pump gets into its log.
    return 0;
}

// Lists Level twice with different uses and Mode with no use given, to show what the host keeps of
// duplicates and of the attribute.
INT WriteCrossRefs(const char* entry, LPCWSTR path, INT* answer) {
    if (std::string(entry) != "CrossRefList" || !path) return 0;
    std::ofstream(plat::MapPath(path), std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CrossRefList><Variable Used=\"read\">Level</Variable>"
           "<Variable>Mode</Variable><Variable Used=\"write\">Level</Variable></CrossRefList>";
    *answer = 1;
    return 1;
}

// Does not look at the entry name, so while it is set each call that passes through the hook is
// answered with 0. The test therefore sets it for a single request.
INT RefuseCrossRefs(const char*, LPCWSTR, INT* answer) {
    *answer = 0;
    return 1;
}

class DriverHostCallbacksTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateHeadlessOutputWindow();
        db.EnableRenamingMng = true;
        ASSERT_TRUE(LoadPlant(db, folder));
        db.StartRuntime();
        db.StartThreads(nullptr, nullptr);
        db.ResumeThreads();
        void* running = nullptr;
        ASSERT_TRUE(db.RunningDrivers.Lookup(u"TestDriver", running));
        // The map holds a void pointer, which must first be cast back to the interface type it was
        // stored as. Casting straight to CDriverLink would give a wrong address if the interface
        // is not at the start of the object.
        driver = static_cast<CDriverLink*>(static_cast<IProjectDriver*>(running));
        ASSERT_NE(driver, nullptr);
        ASSERT_TRUE(module.Bound());
    }
    void TearDown() override {
        module.setHook(nullptr);
        db.RequestStop();
        // RequestStop only asks, so the stop is polled for. The window is destroyed afterwards,
        // because running threads may still write lines to it.
        testutil::WaitUntil([&] { return db.WaitStopped() != FALSE; }, 60000, 20);
        DestroyOutputWindow();
    }
    // The order of these members matters: the project is built on the folder and the database on
    // the project. Destruction runs the other way, so the database goes while its project still
    // exists.
    ProjectFolder folder;
    rtdbtest::CTestProject project{folder};
    CDBVariableDoc db{&project};
    Module module;
    CDriverLink* driver = nullptr;
};

// Type and size are used in both directions: type goes in as the mode and comes out as the
// variable's type, size goes in as the buffer capacity and comes out as a byte count or a name
// length. A call that answers 0 leaves both as they were, which is why the refused rows repeat
// their mode and capacity.
TEST_F(DriverHostCallbacksTest, VariableInformation) {
    // Reported for a variable that exists but has no place in an area. It is not the same as 0,
    // which is what the address still holds after a refused call.
    const UINT_PTR none = DRIVER_NO_ADDRESS;
    const struct {
        const char16_t* name;
        LONG mode;
        DWORD capacity;
        INT answer;
        LONG type;
        // For a rename query this is 0 when the name fitted, or its full length when it was cut:
        // with a capacity of 3, Level comes back as "Le" with a size of 5, and the caller can ask
        // again with enough room.
        DWORD size;
        UINT_PTR address;
        const char16_t* buffer;  // the name buffer afterwards
    } cases[] = {
        {u"Level", 0, 250, 1, DRIVER_VAR_WORD, 2, UINT_PTR(db.InputArea + 2), u"Level"},
        {u"Setpoint", 0, 250, 1, DRIVER_VAR_FLOAT, 4, UINT_PTR(db.OutputArea + 4), u"Setpoint"},
        {u"Mode", 0, 250, 1, DRIVER_VAR_BYTE, 1, UINT_PTR(db.FlagArea + 8), u"Mode"},
        {u"Counter", 0, 250, 1, DRIVER_VAR_SIGNDWORD, 4, none, u"Counter"},  // not in an area
        {u"OutOfArea", 0, 250, 0, 0, 250, 0, u"OutOfArea"},  // rejected by the database
        {u"Nope", 0, 250, 0, 0, 250, 0, u"Nope"},
        // Members of a structure by number, named into the buffer.
        {u"Motor1#2", DRIVER_VAR_STRUCT, 250, 1, DRIVER_VAR_BIT, 1, none, u"Fault"},
        {u"Motor1#2", DRIVER_VAR_STRUCT, 3, 1, DRIVER_VAR_BIT, 1, none, u"Fa"},
        {u"Motor1#0", DRIVER_VAR_STRUCT, 250, 0, DRIVER_VAR_STRUCT, 250, 0, u"Motor1#0"},
        {u"Motor1#9", DRIVER_VAR_STRUCT, 250, 0, DRIVER_VAR_STRUCT, 250, 0, u"Motor1#9"},
        {u"Motor1#x", DRIVER_VAR_STRUCT, 250, 0, DRIVER_VAR_STRUCT, 250, 0, u"Motor1#x"},
        {u"Level#1", DRIVER_VAR_STRUCT, 250, 0, DRIVER_VAR_STRUCT, 250, 0, u"Level#1"},
        // Renamed variables: the new name of a former one, cut to the buffer
        // with the full length reported; a name that was never renamed.
        {u"OldLevel", DRIVER_VARINFO_NEW_NAME, 250, 1, DRIVER_VARINFO_NEW_NAME, 0, 0, u"Level"},
        {u"OldLevel", DRIVER_VARINFO_NEW_NAME, 3, 1, DRIVER_VARINFO_NEW_NAME, 5, 0, u"Le"},
        {u"OldLevel", DRIVER_VARINFO_NEW_NAME, 0, 0, DRIVER_VARINFO_NEW_NAME, 0, 0, u"OldLevel"},
        {u"Level", DRIVER_VARINFO_NEW_NAME, 250, 1, DRIVER_VARINFO_NEW_NAME, 0, 0, u"Level"},
        {u"Level", DRIVER_VARINFO_FORMER_NAME, 250, 1, DRIVER_VARINFO_FORMER_NAME, 0, 0, u"OldLevel"},
        {u"Setpoint", DRIVER_VARINFO_FORMER_NAME, 250, 1, DRIVER_VARINFO_FORMER_NAME, 0, 0, u"Setpoint"},
    };
    // Members are numbered from 1, so Motor1#2 is Fault while #0 is refused, as are a number past
    // the end, a number that is not one, and a variable that is no structure. Capacities include
    // the terminator, so 3 leaves "Fa".
    for (const auto& c : cases) {
        SCOPED_TRACE(CString(c.name).ToUtf8() + " mode " + std::to_string(c.mode) + " capacity " +
                     std::to_string(c.capacity));
        // One more than the largest capacity in the table. The zero fill also ends the name, as
        // the copy below takes its characters without the terminator.
        char16_t buffer[251] = {};
        std::char_traits<char16_t>::copy(buffer, c.name, std::char_traits<char16_t>::length(c.name));
        LONG type = c.mode;
        DWORD size = c.capacity;
        UINT_PTR address = 0;
        EXPECT_EQ(c.answer, module.info(buffer, &type, &size, &address));
        EXPECT_EQ(c.type, type);
        EXPECT_EQ(c.size, size);
        EXPECT_EQ(c.address, address);
        EXPECT_EQ(std::u16string(c.buffer), std::u16string(buffer));
    }
    char16_t buffer[251] = {};
    LONG type = 0;
    DWORD size = 0;
    UINT_PTR address = 0;
    // Renaming off: nothing is renamed.
    db.EnableRenamingMng = false;
    // Nine is the eight letters of OldLevel and the terminator.
    std::char_traits<char16_t>::copy(buffer, u"OldLevel", 9);
    type = DRIVER_VARINFO_NEW_NAME;
    size = 250;
    // The call still succeeds and reports nothing cut, but the name stays OldLevel, where the same
    // query gave Level with renaming on.
    EXPECT_EQ(1, module.info(buffer, &type, &size, &address));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(std::u16string(u"OldLevel"), std::u16string(buffer));
}

TEST_F(DriverHostCallbacksTest, ValuesQualityInUseAndLog) {
    CDBVariableObj* level = db.FindVariable(u"Level");
    ASSERT_EQ(1, module.write(u"Level", 77));
    // A plain write from the driver also makes the quality good, which gives the quality change
    // below something to undo.
    EXPECT_EQ(QUALITY_GOOD, level->Quality);
    // A quality alone leaves the value.
    ASSERT_EQ(1, module.setQuality(u"Level", DRIVER_QUALITY_BAD));
    EXPECT_EQ(DRIVER_QUALITY_BAD, level->Quality);
    EXPECT_EQ(77.0, level->GetValueAsDouble());
    EXPECT_EQ(0, module.setQuality(u"Nope", DRIVER_QUALITY_BAD));

    EXPECT_EQ(1, module.setInUse(u"Level", 1));
    // Marks set by the driver are counted here. One mark and one release take the count to 1 and
    // back to 0.
    EXPECT_EQ(1, level->IOInUseCount);
    EXPECT_EQ(1, module.setInUse(u"Level", 0));
    EXPECT_EQ(0, level->IOInUseCount);
    EXPECT_EQ(0, module.setInUse(u"Nope", 1));

    // Log messages go to the project's event log only while the runtime is
    // active; a null text is refused with its message.
    std::atomic<bool>& active = GetAppRunFlags().RuntimeActive;
    // The flag belongs to the whole process, so its value is put back after the loop.
    const bool wasActive = active.load();
    const struct {
        bool active;
        const char16_t* text;
        INT toHistory, toPrinter;
        // An answer of 0 alone does not tell the two refusals apart: the null text leaves a line
        // on the page, the inactive runtime does not.
        INT answer;
        const char16_t* line;  // expected once on the "System" page
    } cases[] = {
        {false, u"Station A down", 0, 0, 0, nullptr},
        {true, u"Station B down", 0, 0, 1, u"Com. Driver : Station B down"},
        {true, u"Station C down", 1, 1, 1, u"Com. Driver : Station C down"},
        {true, nullptr, 0, 0, 0, u"Historical Log has an invalid String"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? CString(c.text).ToUtf8() : std::string("null"));
        active = c.active;
        EXPECT_EQ(c.answer, module.log(c.text, c.toHistory, c.toPrinter));
        if (c.line) {
            // Station C asks for both history and printer and must still give one line, not one
            // for each.
            EXPECT_EQ(1, SystemLinesWith(c.line));
        }
    }
    active = wasActive;
    // The inactive case expects no line, so the loop had nothing to check for it. This makes sure
    // its text was not written at all.
    EXPECT_EQ(0, SystemLinesWith(u"Station A down"));
}

TEST_F(DriverHostCallbacksTest, ChangesOfOthersReachTheDriver) {
    // The driver marks the three variables it wants to hear about and releases them at the end of
    // the test.
    ASSERT_EQ(1, module.setInUse(u"Setpoint", 1));
    ASSERT_EQ(1, module.setInUse(u"Level", 1));
    ASSERT_EQ(1, module.setInUse(u"Motor1:Speed", 1));
    // The module's log only grows, and it may already hold notices from the start of the plant.
    // Taking the part after this length keeps those out of the searches.
    const size_t start = module.Changed().size();
    auto since = [&] { return module.Changed().substr(start); };

    ASSERT_TRUE(db.FindVariable(u"Setpoint")->SetValueDouble(2.5, nullptr));
    EXPECT_NE(std::string::npos, since().find("Setpoint")) << since();
    // Its own write is not sent back.
    const size_t afterUser = module.Changed().size();
    ASSERT_EQ(1, module.write(u"Level", 9));
    // An unchanged length means nothing was appended under any name, which is stricter than
    // searching for Level.
    EXPECT_EQ(afterUser, module.Changed().size()) << since();
    // A member goes as structure:member.
    ASSERT_TRUE(db.LookupVariable(u"Motor1:Speed")->SetValueDouble(300, nullptr));
    EXPECT_NE(std::string::npos, since().find("Motor1:Speed")) << since();
    // A renamed variable goes under its new name, then its former name.
    db.RenamedVariablesReverse.SetAt(u"Setpoint", u"OldSetpoint");
    // The map leads from the present name to the former one, and the entry was added by hand. The
    // value differs from the 2.5 written before, so that there is a change to report.
    ASSERT_TRUE(db.FindVariable(u"Setpoint")->SetValueDouble(3.5, nullptr));
    // The bar separates the two names in the module's log. A search for Setpoint alone would also
    // match the earlier notice.
    EXPECT_NE(std::string::npos, since().find("Setpoint|OldSetpoint")) << since();
    module.setInUse(u"Setpoint", 0);
    module.setInUse(u"Level", 0);
    module.setInUse(u"Motor1:Speed", 0);
}

TEST_F(DriverHostCallbacksTest, DynamicVariablesGoInTheFileAndErrorsComeBack) {
    // These variables are never added to the database, so the test owns them and deletes them
    // itself.
    auto make = [&](const char16_t* name, const char16_t* reference) {
        auto* v = new CDBVariableObj(&db, enum_VAR_TYPE_WORD, enum_VAR_AREA_FLAG, 0, 0, nullptr);
        v->Name = name;
        v->DynamicSettings = reference;
        return v;
    };
    // The part after the driver's name is what the driver gets: the Settings attribute in the file
    // is W7, without the prefix and the name.
    CDBVariableObj* tank = make(u"Tank", u"[DRV]TestDriver.W7");
    CDBVariableObj* broken = make(u"Broken", u"[DRV]TestDriver.Bad");
    CDBVariableObj* other = make(u"Other", u"[OPC]Server.Item");
    module.setHook(ReadDynamicFile);

    CVariablePtrList list;
    list.AddTail(tank);
    list.AddTail(other);
    EXPECT_EQ(1, driver->SetDynamicVariables(&list, 1, 1));
    EXPECT_NE(std::string::npos, g_dynamicFile.find("<DV>")) << g_dynamicFile;
    EXPECT_NE(std::string::npos, g_dynamicFile.find("Name=\"Tank\" Settings=\"W7\"")) << g_dynamicFile;
    // The OPC variable was in the same list, so the host picks out the references of this driver.
    EXPECT_EQ(std::string::npos, g_dynamicFile.find("Other")) << g_dynamicFile;

    // Nothing of this driver: the root still goes to it.
    CVariablePtrList none;
    none.AddTail(other);
    // Emptied so that the checks below cannot pass on the text of the first call.
    g_dynamicFile.clear();
    EXPECT_EQ(1, driver->SetDynamicVariables(&none, 0, 0));
    // Searches for the bare name, since an empty root may be written as a single closed element
    // and not as an opening tag.
    EXPECT_NE(std::string::npos, g_dynamicFile.find("DV")) << g_dynamicFile;
    EXPECT_EQ(std::string::npos, g_dynamicFile.find("Variable")) << g_dynamicFile;

    // Refused: the driver's reason for each variable it marked.
    list.AddTail(broken);
    // The list now holds Tank, Other and Broken. The setting "Bad" in the file makes the hook
    // refuse and write its reasons back.
    EXPECT_EQ(0, driver->SetDynamicVariables(&list, 1, 0));
    // Put together from the Error, Name and Settings attributes the driver wrote, and also sent to
    // the page as one line.
    EXPECT_EQ(CString(u"Dynamic Driver setting Error : 'unknown address' (Name 'Broken', Settings 'Bad')"),
              driver->ErrorText);
    EXPECT_EQ(1, SystemLinesWith(u"(Name 'Broken', Settings 'Bad')"));
    EXPECT_EQ(0, SystemLinesWith(u"(Name 'Tank'"));
    // No exchange file is left behind.
    EXPECT_FALSE(g_dynamicPath.empty());
    // A file that cannot be opened for reading is taken as gone. The check for an empty path above
    // matters, because an empty path could not be opened either and would pass without the hook
    // having run.
    EXPECT_FALSE(std::ifstream(g_dynamicPath).good()) << g_dynamicPath;
    module.setHook(nullptr);
    delete tank;
    delete broken;
    delete other;
}

TEST_F(DriverHostCallbacksTest, UsedVariablesFromTheCrossReferenceList) {
    module.setHook(WriteCrossRefs);
    CStringList used;
    EXPECT_TRUE(driver->GetUsedVariables(used));
    // The names come in the order of the file and Level is there twice, so a caller that needs
    // each name once has to sort that out itself.
    ASSERT_EQ(3, used.GetCount());
    POSITION pos = used.GetHeadPosition();
    for (const char16_t* name : {u"Level", u"Mode", u"Level"}) EXPECT_EQ(CString(name), used.GetNext(pos));
    // A driver that writes no list leaves the caller's as it was.
    module.setHook(RefuseCrossRefs);
    EXPECT_FALSE(driver->GetUsedVariables(used));
    EXPECT_EQ(3, used.GetCount());
    module.setHook(nullptr);
}

TEST_F(DriverHostCallbacksTest, ExceptionsStayInTheDriver) {
    module.setHook(Throwing);
    // The thrown object is a framework exception, and the host turns it into a plain FALSE and a
    // line naming the variable.
    EXPECT_FALSE(driver->CallVariableInUse(u"ThrowFramework", TRUE));
    EXPECT_EQ(1, SystemLinesWith(u"failed on the in-use notice of 'ThrowFramework'"));
    EXPECT_FALSE(driver->CallVariableInUse(u"ThrowOther", TRUE));
    // The standard exception takes the other path: its line names the driver and the entry point
    // instead of the variable.
    EXPECT_EQ(1, SystemLinesWith(u"The IO Comm. Driver 'TestDriver' failed with an exception in 'VariableInUse'"));
    // The driver still hears the next notice.
    EXPECT_TRUE(driver->CallVariableInUse(u"Pump", TRUE));
    // This notice passes through the hook, which is still set, into the module's own log.
    EXPECT_GE(module.InUse().Find(u"|Pump=1"), 0) << module.InUse().ToUtf8();
    // A driver that cannot answer is not taken as communicating, and does
    // not hold up the start.
    EXPECT_EQ(1u, driver->CallRW());
    // The same failure is read in two ways: RW gives 1, the error result, while IsStarted gives
    // TRUE, so that a start waiting for this driver can go on.
    EXPECT_TRUE(driver->CallIsStarted());
    EXPECT_EQ(1, SystemLinesWith(u"failed with an exception in 'RW'"));
    module.setHook(nullptr);
    // With the hook gone the answer is 0 again, so the earlier 1 came from the exception and left
    // no lasting state.
    EXPECT_EQ(0u, driver->CallRW());
}

}  // namespace
