// Tests of the script-variables cache on the parser pool, the value range
// check, the XML of a set of variables and the child-project record.
#include "platform/platform.h"

#include "RtdbTestProject.h"
#include "runtime/rtdb/ChildProjectInfo.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ParserPool.h"
#include "runtime/shell/TabViewBar.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace {

using rtdbtest::LoadPlant;
using rtdbtest::ProjectFolder;

// Counts the Parse calls, the failing ones included, so that a test can tell an answer from the
// cache from a fresh parse. SetUp puts it back to zero.
std::atomic<int> g_parses{0};

// Names are the words of the text; "broken" does not parse.
class CWordParser : public CPoolParser {
public:
    void Parse(const CString& text, CStringList& result) override {
        // Counted before the throw below, so a text that does not parse still shows up as one
        // parse.
        ++g_parses;
        if (text.Find(u"broken") >= 0) throw std::runtime_error("syntax error");
        int start = 0;
        // Tokenize moves start along and returns an empty word at the end of the text, which ends
        // the loop. Repeated words are added again, so dropping duplicates is left to the
        // database.
        for (CString word = text.Tokenize(u" ", start); !word.IsEmpty(); word = text.Tokenize(u" ", start))
            result.AddTail(word);
    }
};

class DBScriptsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateHeadlessOutputWindow();
        CGlobalData& g = GetGlobalData();
        // Both flags are global. They are saved before the ASSERT below can fail, because gtest
        // still runs TearDown then and TearDown writes them back.
        m_running = g.m_bRunning;
        m_engine = g.m_bScriptEnginePresent;
        // The factory is set on the class, not on m_db, so it would stay in force after this
        // fixture if TearDown did not clear it.
        CDBVariableDoc::SetScriptParserFactory([](void*) { return new CWordParser; });
        g_parses = 0;
        ASSERT_TRUE(LoadPlant(m_db, m_folder));
    }
    void TearDown() override {
        // The cache goes first, while the test's factory and the output window are still in place.
        m_db.ReleaseScriptVariablesCache();
        CDBVariableDoc::SetScriptParserFactory(nullptr);
        GetGlobalData().m_bRunning = m_running;
        GetGlobalData().m_bScriptEnginePresent = m_engine;
        DestroyOutputWindow();
    }
    ProjectFolder m_folder;
    CDBVariableDoc m_db;
    bool m_running = false, m_engine = false;
};

TEST_F(DBScriptsTest, TextsAreParsedOncePerRun) {
    CVariablePtrList used;
    GetGlobalData().m_bRunning = true;
    GetGlobalData().m_bScriptEnginePresent = false;
    // Running alone is not enough: without a script engine the call answers FALSE and does not
    // even create the pool.
    EXPECT_FALSE(m_db.GetScriptUsedVariables(u"Level", used));
    EXPECT_EQ(m_db.ParserPool, nullptr);

    GetGlobalData().m_bScriptEnginePresent = true;
    ASSERT_TRUE(m_db.GetScriptUsedVariables(u"Level Ratio Nowhere Level", used));
    // Of the four words, Nowhere names no variable and the second Level is a repeat, so two
    // remain, in the order of the text.
    ASSERT_EQ(used.GetCount(), 2);
    EXPECT_EQ(used.GetHead(), m_db.FindVariable(u"Level"));
    EXPECT_EQ(used.GetTail(), m_db.FindVariable(u"Ratio"));
    ASSERT_TRUE(m_db.GetScriptUsedVariables(u"Level Ratio Nowhere Level", used));
    // The same list is passed again and still holds two entries, so the call refills it and does
    // not append.
    EXPECT_EQ(used.GetCount(), 2);
    EXPECT_EQ(g_parses, 1);

    // A text that does not parse still answers, with no variables, and is
    // not parsed again.
    ASSERT_TRUE(m_db.GetScriptUsedVariables(u"broken Level", used));
    EXPECT_TRUE(used.IsEmpty());
    ASSERT_TRUE(m_db.GetScriptUsedVariables(u"broken Level", used));
    EXPECT_EQ(g_parses, 2);

    // The end of a run forgets everything.
    m_db.ReleaseScriptVariablesCache();
    EXPECT_EQ(m_db.ParserPool, nullptr);
    ASSERT_TRUE(m_db.GetScriptUsedVariables(u"Level Ratio Nowhere Level", used));
    // Same text as the first parse, yet the count goes from 2 to 3, because the release dropped
    // the cached result together with the pool.
    EXPECT_EQ(g_parses, 3);

    GetGlobalData().m_bRunning = false;
    EXPECT_FALSE(m_db.GetScriptUsedVariables(u"Level", used));
}

// For the string the limits apply to the length: with 1 to 10, ten characters pass and eleven
// fail, but with a minimum of 0 the eleven pass. For the word they apply to the number, both ends
// included, and a text that is empty or not a number is refused.
TEST_F(DBScriptsTest, ValueRanges) {
    CDBVariableObj text(&m_db, enum_VAR_TYPE_STRING, enum_VAR_AREA_FLAG, 0, 20, nullptr);
    CDBVariableObj word(&m_db, enum_VAR_TYPE_WORD, enum_VAR_AREA_FLAG, 0, 0, nullptr);
    struct {
        CDBVariableObj* variable;
        double euMin, euMax;
        const char16_t* value;
        BOOL ok;
    } cases[] = {
        {&text, 1, 10, u"0123456789", TRUE},  {&text, 1, 10, u"01234567890", FALSE},
        {&text, 0, 10, u"01234567890", TRUE}, {&word, 0, 100, u"50", TRUE},
        {&word, 0, 100, u"100", TRUE},        {&word, 0, 100, u"101", FALSE},
        {&word, 0, 100, u"-1", FALSE},        {&word, 0, 100, u"abc", FALSE},
        {&word, 0, 100, u"", FALSE},
    };
    for (const auto& c : cases) {
        // The cases share two variable objects, so the limits are set anew for each case.
        c.variable->EUMin = c.euMin;
        c.variable->EUMax = c.euMax;
        EXPECT_EQ(m_db.CheckValueRange(c.variable, c.value), c.ok) << CString(c.value).ToUtf8();
    }
}

TEST_F(DBScriptsTest, XmlOfVariablesAndChildRecord) {
    CMapStringToPtr some;
    some.SetAt(u"Level", m_db.FindVariable(u"Level"));
    some.SetAt(u"Motor1", m_db.FindVariable(u"Motor1"));
    CString xml;
    m_db.GetVariablesXML(xml, some);
    markup::CMarkupArchive in(0);
    // The XML is read back with the archive, so the test does not depend on its layout.
    ASSERT_TRUE(in.SetDoc(xml));
    ASSERT_TRUE(in.FindElem(u"VariableList"));
    in.IntoElem();
    int count = 0;
    while (in.FindElem(u"Variable")) {
        in.IntoElem();
        ASSERT_TRUE(in.FindElem(u"Name"));
        // Either name may come first, since a map promises no order.
        EXPECT_TRUE(in.GetData() == u"Level" || in.GetData() == u"Motor1");
        // Back up to the list level, so that the next FindElem goes on to the following Variable.
        in.OutOfElem();
        ++count;
    }
    EXPECT_EQ(count, 2);

    CChildProjectInfo a;
    a.ChildProjectNetworkServer = u"Station2";
    a.Flags = CChildProjectInfo::CHILD_STARTABLE;
    CChildProjectInfo b;
    b.Flags = 0x80 | CChildProjectInfo::START_WITH_FATHER;
    // Assignment copies the server name but merges the flags: b keeps its own 0x80, loses
    // START_WITH_FATHER and takes CHILD_STARTABLE from a.
    b = a;
    EXPECT_EQ(b.GetNetworkServer(), CString(u"Station2"));
    EXPECT_EQ(b.Flags, 0x80 | CChildProjectInfo::CHILD_STARTABLE);
}

}  // namespace
