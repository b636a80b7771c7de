// The IL program object: preparing and binding, the compiled form loaded
// with the settings, and the three stored forms (XML settings, binary
// archive, run state).
#include "platform/platform.h"

#include "ILTestSupport.h"
#include "runtime/logic/il/ILInterpreter.h"
#include "runtime/logic/objects/CodeFile.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using iltest::ILFixture;

// The element "Other" is written ahead of the program's own data, so loading has to find its
// element by name and not rely on being first.
CString StoreXML(CILCode& code, bool runState = false) {
    markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
    ar.AddElem(u"LogicAndScripts");
    ar.IntoElem();
    ar.AddElem(u"Other", u"kept apart");
    if (runState)
        code.SerializeRunStateXML(ar);
    else
        code.SerializeXML(ar);
    ar.OutOfElem();
    return ar.GetDoc();
}

// Returns void because the ASSERT macros need that. A failed one leaves only this helper and the
// calling test goes on, so its own checks must catch an object that was not loaded.
void LoadXML(CILCode& code, const CString& text, bool runState = false) {
    markup::CMarkupArchive ar(0);
    ASSERT_TRUE(ar.SetDoc(text.GetString()));
    ASSERT_TRUE(ar.FindElem(u"LogicAndScripts"));
    ar.IntoElem();
    if (runState)
        code.SerializeRunStateXML(ar);
    else
        code.SerializeXML(ar);
}

// The sizes are compared first so that memcmp never reads past the shorter vector. The comparison
// covers the raw bytes of each ILInstruction, including any padding, so records have to be stored
// and restored as a whole.
bool SameRecords(const CILCode& a, const CILCode& b) {
    return a.Records.size() == b.Records.size() &&
           std::memcmp(a.Records.data(), b.Records.data(), a.Records.size() * sizeof(ILInstruction)) == 0;
}

// Nine lines that compile to nine records. It mixes a comment, word and bit instructions, a jump
// and two labels, one of which is the beginning of the other ("END" and "END2").
const char16_t kProgram[] = u"// count\nL N\nINC 1\nT N\nA X\n= Q\n:END\nJU END2\n:END2";

TEST_F(ILFixture, EmptyProgramDoesNotPrepare) {
    CILCode code;
    EXPECT_FALSE(code.PrepareRun(&owner));
    EXPECT_TRUE(code.Records.empty());
    code.ILCode = u"// only a comment\n\n";
    EXPECT_FALSE(code.PrepareRun(&owner));
}

TEST_F(ILFixture, CompileErrorIsLoggedWithOwnerAndLine) {
    CILCode code;
    code.ILCode = u"A X\nA Nothing";
    EXPECT_FALSE(code.PrepareRun(&owner));
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(
                  u"Error compiling the IL Logic for 'Panel' (Screen) : 'Variable not found' at the line 2"),
              1);
}

// The lines of a program's faults name the file that holds it, so that the
// engineer knows where to look.
TEST_F(ILFixture, FaultLinesNameTheFileOfTheProgram) {
    // The owner also implements ICodeFileOwner, and that is what adds the file to the message. The
    // plain owner of the previous test gets "(Screen)" alone for the same faulty program.
    struct CFiledOwner : iltest::CTestILOwner, ICodeFileOwner {
        using CTestILOwner::CTestILOwner;
        CString GetCodeFileName() override { return u"\\Plant\\RESOURCES\\Plant\\Main.hmiscr"; }
    } filed(db.db.get());
    CILCode broken;
    broken.ILCode = u"A X\nA Nothing";
    EXPECT_FALSE(broken.PrepareRun(&filed));
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(u"Error compiling the IL Logic for 'Panel' (Screen, file "
                                                   u"'\\Plant\\RESOURCES\\Plant\\Main.hmiscr') : 'Variable not "
                                                   u"found' at the line 2"),
              1);
    CILCode jumping;
    jumping.ILCode = u"L KD 1\nJU END\nL KD 5\nT N\n:END";
    ASSERT_TRUE(jumping.PrepareRun(&filed));
    // Redirects the jump after a successful preparation: the program has five records, so index 9
    // lies behind the end.
    jumping.Records[1].second = 9;
    // The program is run five times, yet the message must be in the log once, so a faulty program
    // does not flood it.
    for (int i = 0; i < 5; ++i) RunILSlice(jumping);
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(u"A Label has not been found while executing the IL Logic for "
                                                   u"'Panel' (Screen, file '\\Plant\\RESOURCES\\Plant\\Main.hmiscr')"),
              1);
    jumping.ClearVariableLinks();
}

TEST_F(ILFixture, SettingsKeepTextTablesAndRecordsByteForByte) {
    CILCode code;
    code.ILCode = kProgram;
    code.StartSel = 3;
    code.SelLength = 4;
    code.Compile(&owner, TRUE);
    ASSERT_EQ(code.Records.size(), 9u);
    const CString xml = StoreXML(code);
    // 9 records are 288 bytes, 384 characters of base64 in lines of 76.
    EXPECT_GE(xml.Find(u"\r\n"), 0);
    EXPECT_GE(xml.Find(u"numins=\"9\""), 0);

    CILCode loaded;
    LoadXML(loaded, xml);
    EXPECT_EQ(loaded.ILCode, code.ILCode);
    EXPECT_EQ(loaded.StartSel, 3);
    EXPECT_EQ(loaded.SelLength, 4);
    EXPECT_EQ(loaded.Variables, code.Variables);
    EXPECT_EQ(loaded.Labels, code.Labels);
    EXPECT_TRUE(SameRecords(loaded, code));
    // Storing the loaded object again must give the same text, which also covers settings that the
    // checks above do not name.
    EXPECT_EQ(StoreXML(loaded), xml);
}

TEST_F(ILFixture, BinaryArchiveKeepsTheProgram) {
    CILCode code;
    code.ILCode = kProgram;
    code.StartSel = 7;
    code.Compile(&owner, TRUE);
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        code.Serialize(ar);
        // Closing writes the buffered rest to the memory file. It has to happen before the file is
        // rewound and read.
        ar.Close();
    }
    file.Seek(0, CFile::begin);
    CILCode loaded;
    {
        CArchive ar(&file, CArchive::load);
        loaded.Serialize(ar);
    }
    EXPECT_EQ(loaded.ILCode, code.ILCode);
    EXPECT_EQ(loaded.StartSel, 7);
    EXPECT_EQ(loaded.Variables, code.Variables);
    EXPECT_EQ(loaded.Labels, code.Labels);
    EXPECT_TRUE(SameRecords(loaded, code));

    // A truncated archive fails instead of allocating what it claims.
    const ULONGLONG full = file.GetLength();
    // Cuts off more than one whole record, as each takes 32 bytes (288 / 9).
    file.SetLength(full - 40);
    file.Seek(0, CFile::begin);
    CILCode broken;
    bool failed = false;
    try {
        CArchive ar(&file, CArchive::load);
        broken.Serialize(ar);
    } catch (CException* e) {
        e->Delete();
        failed = true;
    }
    EXPECT_TRUE(failed);
}

TEST_F(ILFixture, StoredRecordsRunWhileTheBuildIsKnown) {
    CILCode stored;
    stored.ILCode = u"L KD 5\nT N";
    stored.Compile(&owner, TRUE);
    const CString xml = StoreXML(stored);

    struct Case {
        LONG build;
        // Build 1100 trusts the stored records, which load 5. Build -1 has the text compiled
        // again, which loads 6.
        double expected;
    } cases[] = {{1100, 5}, {-1, 6}};
    for (const Case& c : cases) {
        owner.Build = c.build;
        CILCode code;
        LoadXML(code, xml);
        code.ILCode = u"L KD 6\nT N";  // the text now differs from the records
        ASSERT_TRUE(code.PrepareRun(&owner));
        RunScans(code, 1);
        EXPECT_EQ(Get(u"N"), c.expected) << "build " << c.build;
        code.ClearVariableLinks();
    }
}

TEST_F(ILFixture, LocalVariableBindsFirst) {
    // The name N now leads to the variable M, so the program's write must arrive in M and leave
    // the database's own N at 0.
    owner.Locals[u"N"] = db[u"M"];
    CILCode code;
    code.ILCode = u"L KD 5\nT N";
    ASSERT_TRUE(code.PrepareRun(&owner));
    RunScans(code, 1);
    EXPECT_EQ(Get(u"M"), 5);
    EXPECT_EQ(Get(u"N"), 0);
}

TEST_F(ILFixture, VariableThatCannotBeBoundStopsThePreparation) {
    // With this build the compiled records are kept. Otherwise PrepareRun would compile the text
    // again and report a compile error instead of the failed binding this test is after.
    owner.Build = 1100;
    owner.Locals[u"Panel1"] = db[u"Local"];
    CILCode code;
    code.ILCode = u"A Panel1\n= Q";
    code.Compile(&owner, TRUE);
    ASSERT_FALSE(code.Records.empty());
    // The variable existed while compiling and is gone when the records are bound. Preparation
    // must then fail without leaving a partly filled list of links.
    owner.Locals.clear();
    EXPECT_FALSE(code.PrepareRun(&owner));
    EXPECT_TRUE(code.Links.empty());
    EXPECT_EQ(
        testutil::CTestDatabase::SystemLines(u"The IL Logic for 'Panel' (Screen) cannot find the variable 'Panel1'"),
        1);
}

TEST_F(ILFixture, PrepareAgainRestartsFromTheFirstInstruction) {
    CILCode code;
    code.ILCode = u"A X\n= T3.1\nL KD 1\nT N";
    ASSERT_TRUE(code.PrepareRun(&owner));
    Set(u"X", 1);
    RunScans(code, 3);
    // Puts the program in the middle of a scan, with timer 3 already started by X, so that the
    // second PrepareRun has something to reset.
    code.Machine.index = 2;
    ASSERT_EQ(code.Timers[3].state, 1);
    ASSERT_TRUE(code.PrepareRun(&owner));
    EXPECT_EQ(code.Machine.index, 0u);
    EXPECT_EQ(code.Machine.fast, 0u);
    EXPECT_EQ(code.Machine.slow, 0u);
    EXPECT_EQ(code.Timers[3].state, 0);
    // One diagnostic record for each of the four instructions, cleared along with the timers.
    EXPECT_EQ(code.Debug.size(), 4u);
    EXPECT_EQ(code.Debug[3].acc1, 0);
}

TEST_F(ILFixture, RunStateCarriesDiagnosticsOnly) {
    CILCode code;
    code.ILCode = u"L KD 7\nT N\nA X\n= T2.5\nA KD 1";
    ASSERT_TRUE(code.PrepareRun(&owner));
    Set(u"X", 1);
    RunScans(code, 1);  // the constant bit read stops it at the end
    ASSERT_TRUE(code.IsStopped());
    const CString xml = StoreXML(code, true);

    CILCode viewer;
    LoadXML(viewer, xml, true);
    EXPECT_TRUE(viewer.IsStopped());
    ASSERT_EQ(viewer.Debug.size(), 5u);
    EXPECT_EQ(std::memcmp(viewer.Debug.data(), code.Debug.data(), 5 * sizeof(ILDebugRecord)), 0);
    // Checked before the timers are indexed below: the object was never prepared, so the array
    // must come from loading the run state.
    ASSERT_TRUE(viewer.Timers);
    EXPECT_EQ(viewer.Timers[2].state, 1);
    // The run state brings no instructions along, so the viewer can display the diagnostics but
    // has no compiled program of its own.
    EXPECT_TRUE(viewer.Records.empty());
    code.ClearVariableLinks();
}

}  // namespace
