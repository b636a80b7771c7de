// The Basic code of objects: Sub names of event variables, the XML form
// (older attribute names, missing elements), the binary form and copies.
#include "platform/platform.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/mfc/Exception.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/logic/basic/ScriptCode.h"

#include <gtest/gtest.h>

namespace {

// Collects the names in list order, so comparisons made through it also check that the order of
// the entries survived.
CStringList Names(const CScriptCode& code) {
    CStringList names;
    for (POSITION pos = code.EventVariables.GetHeadPosition(); pos;)
        names.AddTail(code.EventVariables.GetNext(pos)->VariableName);
    return names;
}

// Ends every name with a semicolon, so A and B give "A;B;" and an empty list gives an empty
// string. One comparison then covers count, names and order.
std::string Joined(const CStringList& list) {
    std::string text;
    for (POSITION pos = list.GetHeadPosition(); pos;) text += list.GetNext(pos).ToUtf8() + ";";
    return text;
}

// Reads the code as a child part of an owner element. SerializeXML looks for its elements at the
// current level, so the archive has to be inside Owner before the call. A failed ASSERT_TRUE
// leaves this helper only; the calling test goes on with the code unread.
void ReadDoc(CScriptCode& code, const CString& doc) {
    markup::CMarkupArchive ar(0);
    ar.SetDoc(doc.GetString());
    ASSERT_TRUE(ar.FindElem(u"Owner"));
    ar.IntoElem();
    code.SerializeXML(ar);
}

void ReadXml(CScriptCode& code, const char16_t* inner) { ReadDoc(code, CString(u"<Owner>") + inner + u"</Owner>"); }

// Counterpart of ReadDoc: the code writes its elements inside an open Owner element, which is left
// again before the document text is taken.
CString WriteXml(CScriptCode& code) {
    markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
    ar.AddElem(u"Owner");
    ar.IntoElem();
    code.SerializeXML(ar);
    ar.OutOfElem();
    return ar.GetDoc();
}

}  // namespace

// Each separator character is replaced on its own and runs are not merged: in "Tank[2].Level" the
// "]" and the "." both become an underscore, hence the two in "Tank_2__Level".
TEST(ScriptCodeTest, EventSubNamesReplaceEverySeparatorByOneUnderscore) {
    struct Case {
        const char16_t* variable;
        const char* plain;
    } cases[] = {
        {u"Tank[2].Level", "Sub OnTank_2__LevelChanged"},
        {u"a\\b/c d:e", "Sub Ona_b_c_d_eChanged"},
        {u"Pump", "Sub OnPumpChanged"},
    };
    for (const Case& c : cases) {
        CVariableChangedObj entry(nullptr);
        entry.VariableName = c.variable;
        CString text;
        EXPECT_TRUE(entry.GetEventSubName(text, FALSE));
        EXPECT_EQ(text.ToUtf8(), c.plain);
        // The same string is passed again while it still holds the plain name, so this also shows
        // that the call replaces the text instead of appending to it.
        entry.GetEventSubName(text, TRUE);
        EXPECT_EQ(text.ToUtf8(), std::string(c.plain) + "(ByRef value As Variant)");
    }
}

TEST(ScriptCodeTest, XmlRoundTripKeepsCodeSelectionBitsAndEventVariables) {
    CScriptCode code(nullptr);
    // Line breaks, quotes and the markup characters have to come back unchanged, although they
    // have a meaning of their own in XML.
    code.Code = u"Sub Main()\r\n  x = \"<&>\"\r\nEnd Sub";
    code.StartSel = 12;
    // A negative length has to keep its sign on the way through the text form.
    code.SelLength = -3;
    // One switch is turned off and the other two are left alone, so a mix-up between the three
    // would show after reading.
    code.OutLog = 0;
    code.AddEventVariable(u"Tank[2].Level");
    code.AddEventVariable(u"Pump");
    const CString xml = WriteXml(code);
    // Attributes are numbered from zero behind the letter n, so the second variable is found under
    // n1.
    EXPECT_GE(xml.Find(u"n1=\"Pump\""), 0) << xml.ToUtf8();

    CScriptCode back(nullptr);
    ReadDoc(back, xml);
    EXPECT_EQ(back.Code, code.Code);
    EXPECT_EQ(back.StartSel, 12);
    EXPECT_EQ(back.SelLength, -3);
    EXPECT_EQ(back.OutStatusBar, 1);
    EXPECT_EQ(back.OutLog, 0);
    EXPECT_EQ(back.OutPrinter, 1);
    EXPECT_EQ(Joined(Names(back)), "Tank[2].Level;Pump;");
}

TEST(ScriptCodeTest, NoEventVariablesWritesNoList) {
    CScriptCode code(nullptr);
    code.Code = u"Sub Main()\nEnd Sub";
    // Find answers a negative index when the text is absent.
    EXPECT_LT(WriteXml(code).Find(u"EventVarList"), 0);
}

TEST(ScriptCodeTest, ReadingTakesBareNumberedAttributesOfOlderFiles) {
    CScriptCode code(nullptr);
    // The attributes are called 0 and 1 here, without the n that the writer puts in front.
    ReadXml(code, u"<ScriptCode>x</ScriptCode><EventVarList 0=\"A\" 1=\"B\"/>");
    EXPECT_EQ(Joined(Names(code)), "A;B;");
}

TEST(ScriptCodeTest, MissingCodeElementKeepsCodeButRebuildsEventList) {
    CScriptCode code(nullptr);
    code.Code = u"old";
    code.StartSel = 5;
    code.OutPrinter = 0;
    code.AddEventVariable(u"Gone");
    code.UsedVariableNames.AddTail(u"Used");
    // The document has no ScriptCode element, so the code, the selection and the switches keep
    // their values. The event list is replaced all the same: "Gone" disappears, "New" comes in and
    // the used names are emptied.
    ReadXml(code, u"<EventVarList n0=\"New\"/>");
    EXPECT_EQ(code.Code, CString(u"old"));
    EXPECT_EQ(code.StartSel, 5);
    EXPECT_EQ(code.OutPrinter, 0);
    EXPECT_EQ(Joined(Names(code)), "New;");
    EXPECT_TRUE(code.UsedVariableNames.IsEmpty());
}

TEST(ScriptCodeTest, ClearAndIsEmpty) {
    CScriptCode code(nullptr);
    EXPECT_TRUE(code.IsEmpty());
    code.AddEventVariable(u"A");
    EXPECT_FALSE(code.IsEmpty()) << "an event variable alone keeps the code";
    code.Code = u"x";
    // Moved away from its default of 1, so that Clear has something to restore.
    code.OutLog = 0;
    code.Clear();
    EXPECT_TRUE(code.IsEmpty());
    EXPECT_EQ(code.StartSel, -1);
    EXPECT_EQ(code.SelLength, 0);
    EXPECT_EQ(code.OutLog, 1);
}

TEST(ScriptCodeTest, CopyGivesOwnEntriesForTheNewOwner) {
    CScriptCode source(nullptr), copy(nullptr);
    source.Code = u"code";
    source.OutStatusBar = 0;
    source.AddEventVariable(u"A");
    // An entry the copy already has must be dropped, not kept beside the new one; the count of 1
    // below checks this.
    copy.AddEventVariable(u"Old");
    copy.CopyFrom(source);
    EXPECT_EQ(copy.Code, CString(u"code"));
    EXPECT_EQ(copy.OutStatusBar, 0);
    ASSERT_EQ(copy.EventVariables.GetCount(), 1);
    // The pointers must differ: both lists hold an entry for A, but each owns its own object.
    EXPECT_NE(copy.EventVariables.GetHead(), source.EventVariables.GetHead());
    EXPECT_EQ(copy.EventVariables.GetHead()->VariableName, CString(u"A"));
}

TEST(ScriptCodeTest, BinaryRoundTripAndTruncatedArchive) {
    CMemFile file;
    {
        CScriptCode code(nullptr);
        // The two characters outside ASCII show that the binary form keeps the full text.
        code.Code = u"Sub Main() ' \u00e4\u20ac\nEnd Sub";
        code.StartSel = 7;
        code.SelLength = 2;
        code.OutPrinter = 0;
        code.AddEventVariable(u"Tank[1]");
        code.AddEventVariable(u"B");
        CArchive ar(&file, CArchive::store);
        code.Serialize(ar);
        // Closing flushes the archive's buffer into the file; the length taken below would be too
        // small without it.
        ar.Close();
    }
    const ULONGLONG length = file.GetLength();
    file.SeekToBegin();
    {
        CScriptCode back(nullptr);
        CArchive ar(&file, CArchive::load);
        back.Serialize(ar);
        EXPECT_EQ(back.Code, CString(u"Sub Main() ' \u00e4\u20ac\nEnd Sub"));
        EXPECT_EQ(back.StartSel, 7);
        EXPECT_EQ(back.SelLength, 2);
        EXPECT_EQ(back.OutPrinter, 0);
        EXPECT_EQ(Joined(Names(back)), "Tank[1];B;");
    }
    // A file cut inside the names raises the archive's error and loses nothing
    // that was read.
    file.SetLength(length - 2);
    // The previous load left the position behind the data, so it goes back to the start before the
    // shortened file is read.
    file.SeekToBegin();
    CScriptCode cut(nullptr);
    CArchive ar(&file, CArchive::load);
    bool thrown = false;
    try {
        cut.Serialize(ar);
    } catch (CException* e) {
        thrown = true;
        // The handler owns an exception caught by pointer and has to free it through Delete.
        e->Delete();
    }
    EXPECT_TRUE(thrown);
    // Abort closes the archive without raising another exception after the failed read.
    ar.Abort();
}
