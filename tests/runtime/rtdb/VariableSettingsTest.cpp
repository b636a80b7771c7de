// The settings XML of a variable (defaults left out, the member-list and
// prototype forms, what reading leaves alone) and its retentive value file.
#include "platform/platform.h"

#include "tests/runtime/rtdb/RecordTestSupport.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace rtdbtest;

namespace {

class VariableSettingsTest : public RecordTest {
protected:
    CString Write(CDBVariableObj& v, BOOL prototypeMember = FALSE, BOOL memberOverride = FALSE) {
        markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
        ar.AddElem(u"Variable");
        ar.IntoElem();
        v.SerializeXML(ar, prototypeMember, memberOverride);
        ar.OutOfElem();
        return ar.GetDoc();
    }
    void Read(CDBVariableObj& v, const CString& doc, BOOL prototypeMember = FALSE) {
        markup::CMarkupArchive ar(0);
        ASSERT_TRUE(ar.SetDoc(doc.GetString()));
        ASSERT_TRUE(ar.FindElem(u"Variable"));
        ar.IntoElem();
        v.SerializeXML(ar, prototypeMember, FALSE);
    }
    CDBVariableObj& Fresh() {
        auto* v = new CDBVariableObj(FakeDatabase(), enum_VAR_TYPE_WORD, enum_VAR_AREA_FLAG, 0, 0, nullptr);
        m_variables.push_back(v);
        return *v;
    }
};

bool Contains(const CString& doc, const char16_t* text) {
    return std::u16string_view(doc.GetString()).find(text) != std::u16string_view::npos;
}

TEST_F(VariableSettingsTest, EverySettingSurvivesARoundTrip) {
    CDBVariableObj& v = Fresh();
    v.Name = u"Tank1";
    v.Type = enum_VAR_TYPE_DOUBLE;
    v.AreaType = enum_VAR_TYPE_OUTPUT;
    v.Address = 12;
    v.Description = u"Level";
    v.Group = u"Tanks";
    v.Shared = true;
    v.Retentive = true;
    v.AccessLevelRead = 0x3;
    v.AccessLevelWrite = 0x4;
    v.InitQuality = 0;
    v.EngineeringData = true;
    v.DeadBandValue = 2.5;
    v.DeadBandValueHigh = 7.5;
    v.RawMin = -10;
    v.EUMax = 250;
    v.Factor = true;
    v.GainF = 3;
    v.BGC = 0x00FF00;
    v.CloseStr = u"Full";
    v.InitialValue = u"1.25";
    v.EnableTrace = true;
    v.TraceTableName = u"TankTrace";
    v.TraceDurationDays = 30;
    v.EnableNetworkClient = true;
    v.RemoteServer = u"srv";
    v.NetMode = 0;
    v.NetPriority = 3;
    v.RTDBRefreshTime = 1000;
    v.AlarmList = new CStringList(10);
    v.AlarmList->AddTail(u"HighLevel");
    const CString doc = Write(v);

    CDBVariableObj& r = Fresh();
    Read(r, doc);
    EXPECT_EQ(CString(u"Tank1"), r.Name);
    EXPECT_EQ(enum_VAR_TYPE_DOUBLE, r.Type);
    EXPECT_EQ(enum_VAR_TYPE_OUTPUT, r.AreaType);
    EXPECT_EQ(12u, r.Address);
    EXPECT_EQ(CString(u"Level"), r.Description);
    EXPECT_TRUE(r.Shared && r.Retentive);
    EXPECT_EQ(0x3u, r.AccessLevelRead);
    EXPECT_EQ(0x4u, r.AccessLevelWrite);
    EXPECT_EQ(0, r.InitQuality);
    EXPECT_TRUE(r.EngineeringData && r.Factor);
    EXPECT_DOUBLE_EQ(2.5, r.DeadBandValue);
    EXPECT_DOUBLE_EQ(7.5, r.DeadBandValueHigh);
    EXPECT_DOUBLE_EQ(-10, r.RawMin);
    EXPECT_DOUBLE_EQ(250, r.EUMax);
    EXPECT_DOUBLE_EQ(3, r.GainF);
    EXPECT_EQ(0x00FF00, r.BGC);
    EXPECT_EQ(CString(u"Full"), r.CloseStr);
    EXPECT_EQ(CString(u"1.25"), r.InitialValue);
    EXPECT_TRUE(r.EnableTrace);
    EXPECT_EQ(CString(u"TankTrace"), r.TraceTableName);
    EXPECT_EQ(30, r.TraceDurationDays);
    EXPECT_TRUE(r.EnableNetworkClient);
    EXPECT_EQ(CString(u"srv"), r.RemoteServer);
    EXPECT_EQ(0, r.NetMode);
    EXPECT_EQ(3, r.NetPriority);
    EXPECT_EQ(1000u, r.RTDBRefreshTime);
    ASSERT_NE(nullptr, r.AlarmList);
    EXPECT_EQ(CString(u"HighLevel"), r.AlarmList->GetHead());
    EXPECT_EQ(nullptr, r.EventList);
}

TEST_F(VariableSettingsTest, DefaultsAreLeftOutAndAbsentKeysLeaveFields) {
    CDBVariableObj& v = Fresh();
    v.Name = u"Plain";
    const CString doc = Write(v);
    for (const char16_t* key : {u"RawMax", u"DeadBandValue", u"AccessLevelRead", u"GainF", u"BGC", u"InitQuality"}) {
        SCOPED_TRACE(std::string(key, key + std::char_traits<char16_t>::length(key)));
        EXPECT_FALSE(Contains(doc, key));
    }
    EXPECT_TRUE(Contains(doc, u"Shared=\"0\""));

    CDBVariableObj& r = Fresh();
    r.EUMax = 55;
    Read(r, u"<Variable><Name Type=\"4\" DeadBandValue=\"5\">X</Name></Variable>");
    EXPECT_DOUBLE_EQ(55, r.EUMax);
    EXPECT_DOUBLE_EQ(5, r.DeadBandValue);
    EXPECT_DOUBLE_EQ(5, r.DeadBandValueHigh);
}

TEST_F(VariableSettingsTest, AttributesAreReadInAnyOrder) {
    const CString doc = u"<Variable><Name Unknown=\"1\" EUMax=\"7.5\" Description=\"a &amp; b\" Type=\"7\" "
                        u"Address=\"12\" Retentive=\"1\" BGC=\"-3\">X</Name></Variable>";
    CDBVariableObj& r = Fresh();
    Read(r, doc);
    EXPECT_EQ(CString(u"X"), r.Name);
    EXPECT_EQ(7, r.Type);
    EXPECT_DOUBLE_EQ(7.5, r.EUMax);
    EXPECT_EQ(CString(u"a & b"), r.Description);
    EXPECT_EQ(12u, r.Address);
    EXPECT_TRUE(r.Retentive);
    EXPECT_EQ(-3, r.BGC);
    // An empty upper dead band counts as absent: it is the lower one.
    CDBVariableObj& d = Fresh();
    Read(d, u"<Variable><Name DeadBandValueHigh=\"\" DeadBandValue=\"5\">D</Name></Variable>");
    EXPECT_DOUBLE_EQ(5, d.DeadBandValueHigh);
    // A prototype member takes only what a structure declares.
    CDBVariableObj& p = Fresh();
    Read(p, doc, TRUE);
    EXPECT_EQ(CString(u"a & b"), p.Description);
    EXPECT_EQ(0u, p.Address);
    EXPECT_FALSE(p.Retentive);
}

TEST_F(VariableSettingsTest, InitialValueOfARealIsStoredWithAPoint) {
    CGlobalData& g = GetGlobalData();
    const char16_t before = g.m_chDecimalSep.load();
    g.m_chDecimalSep = u',';
    CDBVariableObj& v = Fresh();
    v.Type = enum_VAR_TYPE_FLOAT;
    v.InitialValue = u"3,5";
    const CString doc = Write(v);
    g.m_chDecimalSep = before;
    EXPECT_TRUE(Contains(doc, u"InitialValue=\"3.5\""));
}

TEST_F(VariableSettingsTest, MemberListFormAndPrototypeFormLeaveOutTheirKeys) {
    CDBVariableObj& v = Fresh();
    v.Name = u"Speed";
    v.Description = u"Motor speed";
    v.Shared = true;
    v.EUMax = 10;
    const CString member = Write(v, FALSE, TRUE);
    EXPECT_FALSE(Contains(member, u"Description"));
    EXPECT_FALSE(Contains(member, u"Shared"));
    EXPECT_FALSE(Contains(member, u"Retentive"));
    EXPECT_TRUE(Contains(member, u"EUMax"));
    const CString prototype = Write(v, TRUE, FALSE);
    EXPECT_TRUE(Contains(prototype, u"Description"));
    EXPECT_FALSE(Contains(prototype, u"EUMax"));
    EXPECT_FALSE(Contains(prototype, u"EnableTrace"));

    CDBVariableObj& r = Fresh();
    Read(r, prototype, TRUE);
    EXPECT_TRUE(r.IsMember);
    EXPECT_DOUBLE_EQ(100, r.EUMax);
}

TEST_F(VariableSettingsTest, FullNamesOfMembersAndElements) {
    CDBVariableObj& parent = Fresh();
    parent.Name = u"Motor";
    CDBVariableObj& member = Fresh();
    member.Name = u"Speed";
    member.StructParent = &parent;
    CDBVariableObj& inner = Fresh();
    inner.Name = u"Raw";
    inner.StructParent = &member;
    CDBVariableObj& element = Fresh();
    element.ArrayParent = &parent;
    element.ArrayIndex = 5;
    EXPECT_EQ(CString(u"Motor:Speed"), member.GetFullName());
    EXPECT_EQ(CString(u"Speed:Raw"), inner.GetFullName());
    EXPECT_EQ(CString(u"Motor[5]"), element.GetFullName());
    EXPECT_EQ(CString(u"Motor_Speed"), member.GetDBName());
}

TEST_F(VariableSettingsTest, RetentiveFileRestoresValueAndTimeStamp) {
    const CString path = CString(u"rtdb_core_var_") + CString(std::to_string(getpid()).c_str()) + u".var";
    CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_SIGNDWORD);
    v->Retentive = true;
    v->VarFileName = path;
    VARIANT x = MakeI4(-77);
    const COleDateTime stamp(46000.25);
    ASSERT_TRUE(v->SetValue(&x, nullptr, FALSE, nullptr, &stamp));
    ASSERT_TRUE(v->SaveVarFile());

    CDBVariableObj* r = MakeVariable(enum_VAR_TYPE_SIGNDWORD);
    r->Retentive = true;
    r->VarFileName = path;
    ASSERT_TRUE(r->LoadVarFile());
    VARIANT out;
    VariantInit(&out);
    ASSERT_TRUE(r->GetValue(&out, FALSE));
    EXPECT_EQ(-77, out.lVal);
    EXPECT_NEAR(46000.25, r->TimeStamp.m_dt, 1.0 / 86400);
    std::filesystem::remove(std::u16string(path.GetString()));
    EXPECT_FALSE(r->LoadVarFile());
}

class SystemPage : public IOutputWindow {
public:
    std::vector<std::string> lines;
    void AddPageLine(UINT, const CString& text, int) override { lines.push_back(text.ToUtf8()); }
};

// A value file that is there but cannot be used is named with what was
// done; a missing one is a first start and says nothing.
TEST_F(VariableSettingsTest, ADamagedRetentiveFileIsNamed) {
    const std::string path = "rtdb_core_bad_" + std::to_string(getpid()) + ".var";
    const char* contents[] = {"", "\x01\x02 not xml", "<?xml version=\"1.0\"?><Other/>", "<Tag><Value"};
    SystemPage page;
    IOutputWindow* previous = GetGlobalData().m_pOutputWnd.load();
    GetGlobalData().m_pOutputWnd = &page;
    for (const char* content : contents) {
        SCOPED_TRACE(content);
        page.lines.clear();
        std::ofstream(path, std::ios::binary) << content;
        CDBVariableObj* r = MakeVariable(enum_VAR_TYPE_SIGNDWORD);
        r->Retentive = true;
        r->VarFileName = CString(plat::FromUtf8(path));
        EXPECT_FALSE(r->LoadVarFile());
        ASSERT_EQ(page.lines.size(), 1u);
        EXPECT_NE(page.lines[0].find("The value file '" + path + "' of the variable 'Var' is damaged"),
                  std::string::npos)
            << page.lines[0];
        EXPECT_NE(page.lines[0].find("starts with its initial value"), std::string::npos);
    }
    std::filesystem::remove(path);
    page.lines.clear();
    CDBVariableObj* r = MakeVariable(enum_VAR_TYPE_SIGNDWORD);
    r->Retentive = true;
    r->VarFileName = CString(plat::FromUtf8(path));
    EXPECT_FALSE(r->LoadVarFile());
    EXPECT_TRUE(page.lines.empty());
    GetGlobalData().m_pOutputWnd = previous;
}

TEST_F(VariableSettingsTest, FailedSaveStopsFurtherSaves) {
    CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_WORD);
    v->Retentive = true;
    v->VarFileName = u"rtdb_core_no_such_folder/sub/x.var";
    EXPECT_FALSE(v->SaveVarFile());
    EXPECT_TRUE(v->VarFileName.IsEmpty());
}

}  // namespace
