// Tests of the database's section files: loading the hand-written project
// (settings, variables, drivers, renamed names, prototypes, member
// settings), rejection of broken entries, and writing the settings back.
#include "platform/platform.h"

#include "RtdbTestProject.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/drivers/DriverLink.h"
#include "runtime/rtdb/StructObj.h"
#include "runtime/shell/DynHistoryCtrl.h"
#include "runtime/shell/TabViewBar.h"
#include "runtime/foundation/GlobalData.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using rtdbtest::LoadPlant;
using rtdbtest::ProjectFolder;

// Each test gets its own headless output window, since the loader reports rejected entries there
// and the tests count those lines.
class DBLoadTest : public ::testing::Test {
protected:
    void SetUp() override { CreateHeadlessOutputWindow(); }
    void TearDown() override { DestroyOutputWindow(); }

    // The System page lines that contain the text.
    static int SystemLinesWith(const char16_t* text) {
        // Counts matching lines and not matches, so the expected 1 means the loader reported the
        // entry exactly once.
        int n = 0;
        for (const auto& line : GetOutputWindow()->FindPage(u"System")->GetPendingLines())
            if (line.text.Find(text) >= 0) ++n;
        return n;
    }
};

// Loading alone is tested here: nothing is started, so no areas or drivers are involved. Expected
// values come from the project's section files, except where an entry is absent or invalid and the
// default has to remain.
TEST_F(DBLoadTest, PlantLoadsWithItsSettings) {
    ProjectFolder folder;
    CDBVariableDoc db;
    ASSERT_TRUE(LoadPlant(db, folder));

    EXPECT_EQ(db.NumInput, 64u);
    EXPECT_EQ(db.NumOutput, 64u);
    EXPECT_EQ(db.NumFlag, 128u);
    EXPECT_EQ(db.PurgeDynTagTimer, 15000u);
    EXPECT_EQ(db.RetWriteDelay, 0u);
    EXPECT_TRUE(db.EnableRetFlags);
    EXPECT_EQ(db.RetFlagTo, 32u);
    EXPECT_FALSE(db.EnableRetInput);
    // Separators: two characters and an empty text fall back to the defaults.
    EXPECT_EQ(db.SinglePathSeparator, u'\\');
    EXPECT_EQ(db.DoublePathSeparator, CString(u"\\\\"));
    EXPECT_EQ(db.OPXPathSeparator, u'#');
    EXPECT_EQ(db.TraceSettings.RecycleDBConnection, 0);
    EXPECT_EQ(db.TraceSettings.MaxError, 5u);
    EXPECT_EQ(db.TraceSettings.SecWriteBehindDelay, 20u);
    EXPECT_EQ(db.TraceSettings.Dsn, CString(u"TraceDSN"));
    EXPECT_EQ(db.TraceSettings.cIMDBDelimiter, u';');
    EXPECT_EQ(db.TraceSettings.MaxRecordsNumber, 0u);  // absent: unchanged
    EXPECT_EQ(db.RealTimeDBMSSettings.TableName, CString(u"RTVar"));
    EXPECT_EQ(db.RealTimeDBMSSettings.NameCol, CString(u"VarName"));

    // Variables: the duplicate and the nameless entries are dropped.
    const char16_t* names[] = {u"PumpOn",
                               u"Level",
                               u"Setpoint",
                               u"Counter",
                               u"Ratio",
                               u"Label",
                               u"Mode",
                               u"Samples",
                               u"Motor1",
                               u"OutOfArea",
                               u"Remote",
                               u"_SysVar_:ToggleBits",
                               u"_SysVar_:PlatformType",
                               u"_SysVar_:PlatformVerBuild"};
    // The equal count and the lookup of each listed name together prove that exactly these 14
    // variables were loaded. OutOfArea is among them: its address is judged only when the database
    // starts.
    EXPECT_EQ(db.Variables.GetCount(), INT_PTR(std::size(names)));
    for (const char16_t* name : names) EXPECT_NE(db.FindVariable(name), nullptr) << CString(name).ToUtf8();
    CDBVariableObj* pump = db.FindVariable(u"PumpOn");
    EXPECT_EQ(pump->Type, enum_VAR_TYPE_BIT);
    EXPECT_EQ(pump->Bit, 3);
    EXPECT_EQ(pump->Description, CString(u"Pump on"));
    EXPECT_EQ(SystemLinesWith(u"A duplicate variable name 'PumpOn'"), 1);
    EXPECT_EQ(SystemLinesWith(u"A duplicate variable name ''"), 1);

    // Asserted rather than expected, because GetHead below needs a list that is not empty.
    ASSERT_EQ(db.Drivers.GetCount(), 1);
    auto* driver = static_cast<CDriverLink*>(db.Drivers.GetHead());
    EXPECT_EQ(driver->Name, CString(u"TestDriver"));
    EXPECT_EQ(driver->FileName, CString(u"RtdbTestDriver.dll"));
    EXPECT_EQ(SystemLinesWith(u"A duplicate IO Comm. Driver Name ''"), 1);

    // The renaming is kept in two maps that mirror each other: former name to present name, and
    // present name to former name. Both directions have to be filled by the load.
    CString renamed;
    EXPECT_TRUE(db.RenamedVariables.Lookup(u"OldLevel", renamed) && renamed == u"Level");
    EXPECT_TRUE(db.RenamedVariablesReverse.Lookup(u"Level", renamed) && renamed == u"OldLevel");
}

TEST_F(DBLoadTest, PrototypesAndMemberSettings) {
    ProjectFolder folder;
    CDBVariableDoc db;
    ASSERT_TRUE(LoadPlant(db, folder));

    ASSERT_EQ(db.Structures.GetCount(), 1);
    CStructObj* motor = db.FindStructPrototype(u"Motor");
    ASSERT_NE(motor, nullptr);
    EXPECT_EQ(motor->Description, CString(u"A motor"));
    // The members are looked up by name, and their sequence is kept in a separate list. That order
    // decides the addresses in a structure, so the file's order has to survive the load.
    std::vector<CString> order;
    for (POSITION pos = motor->MemberOrder.GetHeadPosition(); pos;) order.push_back(motor->MemberOrder.GetNext(pos));
    EXPECT_EQ(order, (std::vector<CString>{u"Run", u"Fault", u"Speed"}));
    // The duplicate Speed entry is reported and dropped, so the type of the accepted one still
    // stands.
    EXPECT_EQ(motor->FindMember(u"Speed")->Type, enum_VAR_TYPE_WORD);
    EXPECT_EQ(SystemLinesWith(u"A Duplicate member 'Speed'"), 1);
    EXPECT_EQ(SystemLinesWith(u"A duplicate member name 'Motor'"), 1);

    // Only Speed survives the member list: Gone has no prototype member, the
    // second Speed is a duplicate. Type and description come from the prototype.
    CDBVariableObj* motor1 = db.FindVariable(u"Motor1");
    ASSERT_EQ(motor1->MemberOverrides.GetCount(), 1);
    // The map holds untyped pointers, so the member comes out as void* and is cast after the
    // lookup.
    void* o = nullptr;
    ASSERT_TRUE(motor1->MemberOverrides.Lookup(u"Speed", o));
    auto* speed = static_cast<CDBVariableObj*>(o);
    EXPECT_EQ(speed->Type, enum_VAR_TYPE_WORD);
    EXPECT_EQ(speed->Description, CString(u"Revolutions"));
    // This is the member's own setting for Motor1. Members without one keep 100, as the layout
    // test shows.
    EXPECT_EQ(speed->EUMax, 500.0);
    EXPECT_EQ(speed->StructParent, motor1);
    EXPECT_TRUE(speed->IsMember);
}

// Members are packed in prototype order from the address of the structure. With Motor1 at 16, Run
// takes byte 16, Fault byte 17 and the word Speed bytes 18 and 19, which gives a size of 4. A bit
// member takes a whole byte here.
TEST_F(DBLoadTest, StructureMembersAreLaidOutFromTheAddress) {
    ProjectFolder folder;
    CDBVariableDoc db;
    ASSERT_TRUE(LoadPlant(db, folder));
    CDBVariableObj* motor1 = db.FindVariable(u"Motor1");
    ASSERT_TRUE(db.CreateStructMembers(motor1));
    // For a structure variable Bit holds the size in bytes and not a bit position.
    EXPECT_EQ(motor1->Bit, 4);
    EXPECT_EQ(db.GetVariableSize(motor1), 4u);
    struct {
        const char16_t* name;
        DWORD address;
        // Speed has 500 from its entry in the member list; the other two show 100, as they have no
        // entry of their own.
        double euMax;
    } members[] = {{u"Run", 16, 100.0}, {u"Fault", 17, 100.0}, {u"Speed", 18, 500.0}};
    for (const auto& m : members) {
        // Members are found under structure:member, and the pointer has to lead back to the
        // structure variable it was built for.
        CDBVariableObj* member = db.LookupVariable(CString(u"Motor1:") + m.name);
        ASSERT_NE(member, nullptr) << CString(m.name).ToUtf8();
        EXPECT_EQ(member->Address, m.address);
        EXPECT_EQ(member->StructParent, motor1);
        EXPECT_EQ(member->EUMax, m.euMax);
        EXPECT_TRUE(member->Shared);
    }
    // In the database name of a member the colon becomes an underscore; a plain variable keeps its
    // name.
    EXPECT_EQ(CDBVariableDoc::GetDBName(db.LookupVariable(u"Motor1:Speed")), CString(u"Motor1_Speed"));
    EXPECT_EQ(CDBVariableDoc::GetDBName(motor1), CString(u"Motor1"));
    // Rebuilding replaces the members.
    ASSERT_TRUE(db.CreateStructMembers(motor1));
    // Looked up afresh, because pointers to members obtained before the rebuild no longer count.
    EXPECT_NE(db.LookupVariable(u"Motor1:Run"), nullptr);
}

// Project version 950 is the boundary: 949 loads with the setting at 0, while 950 and later get 1.
TEST_F(DBLoadTest, OldProjectsLoadWithoutRoDuvariDI) {
    struct {
        UINT version;
        BYTE expect;
    } cases[] = {{949, 0}, {950, 1}, {1200, 1}};
    for (const auto& c : cases) {
        ProjectFolder folder;
        CDBVariableDoc db;
        // Has to be set before the load, which chooses the value by the version.
        db.ProjectVersion = c.version;
        ASSERT_TRUE(LoadPlant(db, folder));
        EXPECT_EQ(db.TraceSettings.UseRoDuvariDI, c.expect) << c.version;
    }
}

TEST_F(DBLoadTest, WrittenSettingsReadBackTheSame) {
    ProjectFolder folder;
    CDBVariableDoc db;
    ASSERT_TRUE(LoadPlant(db, folder));
    // The changed values differ from those in the project files, so the copy can get them only
    // from the written text.
    db.NumFlag = 256;
    db.RetFlagFrom = 10;
    db.UseSharedMemory = 1;
    db.TraceSettings.cIMDBEndOfLine = u'|';
    db.RealTimeDBMSSettings.MaxValueCol = u"Top";

    markup::CMarkupArchive out(markup::CMarkupArchive::ArchiveWrite);
    // The same enclosing elements are written as are searched for on reading; the serialisers
    // handle only what lies inside them.
    out.AddElem(u"RealTimeDB");
    out.IntoElem();
    db.SerializeXML(out);
    db.SerializeStructures(out);
    out.OutOfElem();
    // The member list goes into a document of its own, apart from the settings.
    markup::CMarkupArchive members(markup::CMarkupArchive::ArchiveWrite);
    members.AddElem(u"MembersListDB");
    members.IntoElem();
    db.SerializeMemberList(members);
    members.OutOfElem();

    markup::CMarkupArchive in(0);
    ASSERT_TRUE(in.SetDoc(out.GetDoc()));
    ASSERT_TRUE(in.FindElem(u"RealTimeDB"));
    in.IntoElem();
    CDBVariableDoc copy;
    // The settings with the variables are read before the member list, whose entries refer to
    // variables that must already exist.
    copy.SerializeXML(in);
    markup::CMarkupArchive membersIn(0);
    ASSERT_TRUE(membersIn.SetDoc(members.GetDoc()));
    ASSERT_TRUE(membersIn.FindElem(u"MembersListDB"));
    membersIn.IntoElem();
    // The prototypes are written empty, so the member list finds none.
    copy.SerializeMemberList(membersIn);

    EXPECT_EQ(copy.NumFlag, 256u);
    EXPECT_EQ(copy.RetFlagFrom, 10u);
    // Not changed by the test: a setting that came from the project file has to pass through the
    // writing as well.
    EXPECT_EQ(copy.RetFlagTo, 32u);
    EXPECT_TRUE(copy.UseSharedMemory);
    EXPECT_EQ(copy.OPXPathSeparator, u'#');
    EXPECT_EQ(copy.TraceSettings.MaxError, 5u);
    EXPECT_EQ(copy.TraceSettings.cIMDBEndOfLine, u'|');
    EXPECT_EQ(copy.RealTimeDBMSSettings.MaxValueCol, CString(u"Top"));
    EXPECT_EQ(copy.Variables.GetCount(), db.Variables.GetCount());
    EXPECT_EQ(copy.FindVariable(u"Samples")->Bit, 4);
    EXPECT_TRUE(copy.Drivers.IsEmpty());  // a driver writes nothing of itself
    CString renamed;
    EXPECT_TRUE(copy.RenamedVariablesReverse.Lookup(u"Level", renamed) && renamed == u"OldLevel");
    // The member settings are written even though the copy above could not use them, so the
    // written text itself is searched.
    EXPECT_NE(members.GetDoc().Find(u"Speed"), -1);
}

// Bad entries are skipped one by one without giving up the rest: in the last row A is loaded
// although its neighbour has no Name.
TEST_F(DBLoadTest, BrokenFilesLoadWhatTheyCan) {
    struct {
        const char* what;
        const char16_t* xml;
        INT_PTR variables;
    } cases[] = {
        {"no lists", u"<RealTimeDB><AreaData NumFlag=\"x\"/></RealTimeDB>", 0},
        {"variable without Name", u"<RealTimeDB><VariableList><Variable/></VariableList></RealTimeDB>", 0},
        {"one good one bad",
         u"<RealTimeDB><VariableList><Variable><Name Type=\"4\">A</Name></Variable><Variable><Other/></Variable>"
         u"</VariableList></RealTimeDB>",
         1},
    };
    for (const auto& c : cases) {
        markup::CMarkupArchive in(0);
        ASSERT_TRUE(in.SetDoc(c.xml)) << c.what;
        ASSERT_TRUE(in.FindElem(u"RealTimeDB"));
        in.IntoElem();
        CDBVariableDoc db;
        // The value of a new database is noted before reading, because "x" is no number and must
        // leave it as it was. The other two rows have no area data at all, so the same comparison
        // holds for them.
        const UINT numFlag = db.NumFlag;
        db.SerializeXML(in);
        // None of the rows contains prototypes, so this also checks that their absence is put up
        // with.
        db.SerializeStructures(in);
        EXPECT_EQ(db.Variables.GetCount(), c.variables) << c.what;
        EXPECT_EQ(db.NumFlag, numFlag) << c.what;
    }
}

// With areas of 16 bytes a shared variable fits if its address plus its size is at most 16: a
// double at 8 ends exactly at 16 and fits, one at 9 would need 17. The last row has an address
// where adding 4 in 32 bits wraps round to 2, which must not pass for a fit.
TEST_F(DBLoadTest, AddressAndSizeRules) {
    CDBVariableDoc db;
    db.NumInput = 16;
    db.NumFlag = 16;
    db.NumOutput = 16;
    struct {
        BYTE type;
        DWORD address;
        WORD bit;
        UINT size;
        BOOL fits;
    } cases[] = {
        {enum_VAR_TYPE_BIT, 15, 7, 1, TRUE},
        {enum_VAR_TYPE_BYTE, 16, 0, 1, FALSE},
        {enum_VAR_TYPE_WORD, 14, 0, 2, TRUE},
        {enum_VAR_TYPE_STRING, 15, 10, 2, FALSE},
        {enum_VAR_TYPE_FLOAT, 12, 0, 4, TRUE},
        {enum_VAR_TYPE_DWORD, 13, 0, 4, FALSE},
        {enum_VAR_TYPE_DOUBLE, 8, 0, 8, TRUE},
        {enum_VAR_TYPE_DOUBLE, 9, 0, 8, FALSE},
        {enum_VAR_TYPE_ARRAY, 8, 4, 8, TRUE},
        {enum_VAR_TYPE_ARRAY, 9, 4, 8, FALSE},
        {enum_VAR_TYPE_SIGNDWORD, 0xFFFFFFFE, 0, 4, FALSE},
    };
    for (const auto& c : cases) {
        CDBVariableObj v(&db, c.type, enum_VAR_AREA_FLAG, c.address, c.bit, nullptr);
        v.Shared = true;
        // Matters only to the array rows, where Bit is the number of elements: 4 words of 2 bytes
        // make 8. The other types have their size regardless of it.
        v.ElementType = enum_VAR_TYPE_WORD;
        EXPECT_EQ(db.GetVariableSize(&v), c.size) << int(c.type) << "@" << c.address;
        EXPECT_EQ(db.CheckAreaAddress(&v), c.fits) << int(c.type) << "@" << c.address;
        // A variable that is not shared takes no place in an area, so its address is not checked,
        // not even in the rows that failed above.
        v.Shared = false;
        EXPECT_TRUE(db.CheckAreaAddress(&v));
    }
}

TEST_F(DBLoadTest, FreeAddressesAndNewNames) {
    CDBVariableDoc db;
    EXPECT_EQ(db.GetNewVariableName(), CString(u"VAR00001"));
    // The address is assigned before the variable enters the map, so the search sees only the
    // variables added earlier and not the new one with its preliminary address 0.
    auto add = [&](const char16_t* name, BYTE type) {
        auto* v = new CDBVariableObj(&db, type, enum_VAR_AREA_FLAG, 0, 0, nullptr);
        v->Name = name;
        v->Shared = true;
        db.AssignFreeAddress(v, 10);
        db.Variables.SetAt(name, v);
        return v;
    };
    // The order of these four calls fixes the addresses. The bits share byte 10 as bits 0 and 1.
    // The word skips 11, which is odd, and takes 12 and 13. The double word skips 14, which is no
    // multiple of 4, and takes 16.
    CDBVariableObj* b1 = add(u"VAR00001", enum_VAR_TYPE_BIT);
    CDBVariableObj* b2 = add(u"B2", enum_VAR_TYPE_BIT);
    CDBVariableObj* w = add(u"W", enum_VAR_TYPE_WORD);
    CDBVariableObj* d = add(u"D", enum_VAR_TYPE_DWORD);
    EXPECT_EQ(b1->Address, 10u);
    EXPECT_EQ(b1->Bit, 0);
    EXPECT_EQ(b2->Address, 10u);
    EXPECT_EQ(b2->Bit, 1);
    EXPECT_EQ(w->Address, 12u);
    EXPECT_EQ(d->Address, 16u);
    // A former name counts as taken too. VAR00001 is a variable and VAR00002 now an old name of
    // B2, so the next free one is VAR00003.
    db.RenamedVariables.SetAt(u"VAR00002", u"B2");
    EXPECT_EQ(db.GetNewVariableName(), CString(u"VAR00003"));
}

TEST_F(DBLoadTest, StructureSizeLimits) {
    CDBVariableDoc db;
    // Builds a prototype by hand and registers it under its name. The nested name is used only for
    // members that are structures themselves.
    auto prototype = [&](const char16_t* name, std::vector<std::pair<const char16_t*, BYTE>> members,
                         const char16_t* nested = nullptr) {
        auto* s = new CStructObj(&db);
        s->Name = name;
        for (auto& [member, type] : members) {
            auto* m = new CDBVariableObj(&db, type, enum_VAR_AREA_FLAG, 0, 0, nullptr);
            m->Name = member;
            m->IsMember = true;
            if (type == enum_VAR_TYPE_ARRAY) {
                m->ElementType = enum_VAR_TYPE_DOUBLE;
                m->Bit = 4096;  // 32768 bytes
            }
            if (type == enum_VAR_TYPE_STRUCT) m->StructType = nested;
            // A member has to go into both: the map serves the lookup by name, the list gives the
            // order.
            s->Members.SetAt(member, m);
            s->MemberOrder.AddTail(member);
        }
        db.Structures.SetAt(name, s);
        return s;
    };
    // Sizes add up without padding: 1 for the bit and 8 for the double make 9. Outer then has
    // those 9 plus 2 for its word, which is 11.
    CStructObj* plain = prototype(u"Plain", {{u"A", enum_VAR_TYPE_BIT}, {u"B", enum_VAR_TYPE_DOUBLE}});
    CStructObj* outer = prototype(u"Outer", {{u"P", enum_VAR_TYPE_STRUCT}, {u"C", enum_VAR_TYPE_WORD}}, u"Plain");
    CStructObj* huge = prototype(u"Huge", {{u"Big", enum_VAR_TYPE_ARRAY}});
    // Loop contains itself through Other: no finite size, and no endless recursion.
    CStructObj* loop = prototype(u"Loop", {{u"X", enum_VAR_TYPE_STRUCT}}, u"Other");
    // Registered after Loop, which refers to it by name only. The name is resolved when the size
    // is asked for, so both must be in the database before GetSize is called.
    prototype(u"Other", {{u"Y", enum_VAR_TYPE_STRUCT}}, u"Loop");
    EXPECT_EQ(plain->GetSize(&db), 9);
    EXPECT_EQ(outer->GetSize(&db), 11);
    // Zero stands for no usable size. The array's 32768 bytes are one more than a signed 16-bit
    // number can hold.
    EXPECT_EQ(huge->GetSize(&db), 0);
    EXPECT_EQ(loop->GetSize(&db), 0);

    // An unknown prototype is treated differently from an oversized one: the size comes back as 1
    // and not 0, so a caller learns of the failure from CreateStructMembers and not from the size.
    CDBVariableObj missing(&db, enum_VAR_TYPE_STRUCT, enum_VAR_AREA_FLAG, 0, 0, nullptr);
    missing.StructType = u"Nowhere";
    EXPECT_EQ(db.GetStructSize(&missing), 1);
    EXPECT_FALSE(db.CreateStructMembers(&missing));
}

}  // namespace
