// The code of a screen and of its objects in the compiled screen file: the
// Basic code and the IL program come back from the compiled file as the XML
// gave them, a file that does not read leaves nothing of itself behind, and
// the IL programs of the screen and of an object run while the screen runs.
#include "platform/platform.h"

#include "tests/runtime/screens/ScreenTestSupport.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/logic/basic/DrawSaxBasicObj.h"
#include "runtime/logic/basic/ScriptCode.h"
#include "runtime/logic/basic/SynopticBasicObj.h"
#include "runtime/logic/il/ILCode.h"
#include "runtime/logic/il/ILCodeHost.h"
#include "runtime/logic/il/ILLogicThread.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

using screentest::ScreenFiles;
using screentest::XmlFile;

namespace {

// The object logic thread, run by the test: programs are listed, and the
// test runs their slices.
class CTestILThread : public IObjectILThread {
public:
    // The program is listed but not run, and the call answers true whatever the thread said. The
    // project is not looked at.
    bool AddProgram(CWdeDoc*, CILCode* program) override {
        thread.AddLogic(program);
        return true;
    }
    // The thread's own answer is passed on, so removing a program that is not listed can be told
    // apart from a real removal.
    bool RemoveProgram(CWdeDoc*, CILCode* program) override { return thread.RemoveLogic(program) != FALSE; }
    // Public, so that a test can run slices one at a time and count the programs. No thread of
    // this class's own runs them.
    CILLogicThread thread;
};

// Each test makes one of these before its screens. It is therefore destroyed after them, and
// programs taken off during their end still find the host.
struct CodeHosts {
    CodeHosts() {
        RegisterDrawObjectKinds();
        InstallDrawScriptHost();
        InstallSynopticScriptHost();
        InstallCodeBlockHost(&il);
    }
    // The destructor's body runs before the members are destroyed, so the host is unhooked while
    // the thread object still exists.
    ~CodeHosts() { InstallCodeBlockHost(nullptr); }
    CTestILThread il;
};

// The screen has code of both sorts, and so has Box, while Plain has none. Both programs load Src
// but store it in different variables, so a single write to Src shows whether each of them ran.
// The selections differ from 0 so that losing them would be noticed.
const char* kCodeScreen = R"(<General ID="5" SizeX="300" SizeY="200"/>
<ScriptCode StartSel="3" SelLength="2" OutLog="0">Sub SynopticLoading()
  Debug.Print "screen loaded"
End Sub
Sub OnSrcChanged(ByRef value As Variant)
End Sub</ScriptCode>
<EventVarList n0="Src"/>
<ILCode StartSel="1" SelLength="4">L Src
T Dst</ILCode>
<ListSynopticDraw>
  <child>
    <object>base</object>
    <type x="10" y="10" width="50" height="30">rect</type>
    <Name>Box</Name>
    <ScriptCode>Sub Click()
  Debug.Print "box clicked"
End Sub</ScriptCode>
    <ILCode>L Src
T Other</ILCode>
  </child>
  <child>
    <object>base</object>
    <type x="70" y="10" width="50" height="30">rect</type>
    <Name>Plain</Name>
  </child>
</ListSynopticDraw>
<VariableList><Variable><Name Type="5">Src</Name></Variable><Variable><Name Type="5">Dst</Name></Variable><Variable><Name Type="5">Other</Name></Variable></VariableList>)";

// The System page's lines.
class LogPage : public IOutputWindow {
public:
    // The page hooks itself in as the global output window and the destructor sets that to null,
    // so only one page should exist at a time.
    LogPage() { GetGlobalData().m_pOutputWnd = this; }
    ~LogPage() override { GetGlobalData().m_pOutputWnd = nullptr; }
    void AddPageLine(UINT, const CString& text, int) override { lines.push_back(text.ToUtf8()); }
    // A part of a line is enough, so the file's name and other text around the message do not
    // matter.
    bool Has(const std::string& text) const {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
    }
    std::vector<std::string> lines;
};

// What a screen holds of code, in one text.
std::string CodeOf(CResourceSynoptic& screen) {
    std::string out;
    // Code that is not there leaves no text at all. Since objects are listed by name too, an empty
    // result means a screen with neither code nor objects.
    if (CScriptCode* code = screen.GetScript()) {
        out += "script[" + code->Code.ToUtf8() + "] sel " + std::to_string(code->StartSel) + "," +
               std::to_string(code->SelLength) + " out " + std::to_string(code->OutStatusBar) +
               std::to_string(code->OutLog) + std::to_string(code->OutPrinter) + " events";
        // GetNext returns the current entry and moves the position on; it becomes null after the
        // last.
        for (POSITION p = code->EventVariables.GetHeadPosition(); p;)
            out += " " + code->EventVariables.GetNext(p)->VariableName.ToUtf8();
    }
    int start = 0, length = 0;
    const CString il = screen.GetILCodeText(start, length);
    // The program's text and its selection are written together, so a selection lost in the
    // compiled file makes the texts differ.
    if (!il.IsEmpty()) out += " il[" + il.ToUtf8() + "] sel " + std::to_string(start) + "," + std::to_string(length);
    for (CDrawObj* object : screen.GetObjects()) {
        out += "\n" + object->Name.ToUtf8() + ":";
        // A null pointer stands for no code, so an object without any is listed by its name alone.
        if (const CString* text = object->GetScriptCode(nullptr, nullptr)) out += " script[" + text->ToUtf8() + "]";
        if (const CString* text = object->GetILCode(nullptr, nullptr)) out += " il[" + text->ToUtf8() + "]";
    }
    return out;
}

// The first load reads the XML and writes the compiled file, and the second reads only the
// compiled file. Comparing the two texts then compares the two forms.
TEST(ScreenCompiledCode, CompiledFileGivesBackTheScriptsAndProgramsOfTheXml) {
    CodeHosts hosts;
    screentest::Running running;
    ScreenFiles files("scrcode");
    files.Write("C.hmiscr", XmlFile(kCodeScreen));
    std::string fromXml;
    {
        CResourceSynoptic screen(nullptr, u"C", files.Windows("C.hmiscr"));
        ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
        fromXml = CodeOf(screen);
        screen.ReleaseResource();
    }
    // These checks come before the comparison, because two loads that both lost the code would
    // also agree.
    ASSERT_NE(fromXml.find("script[Sub SynopticLoading()"), std::string::npos) << fromXml;
    ASSERT_NE(fromXml.find("events Src il[L Src\nT Dst] sel 1,4"), std::string::npos) << fromXml;
    ASSERT_NE(fromXml.find("Box: script[Sub Click()"), std::string::npos) << fromXml;
    ASSERT_NE(fromXml.find("il[L Src\nT Other]"), std::string::npos) << fromXml;
    ASSERT_TRUE(files.Exists("C.hmiscr_c"));
    // The bytes are kept now, before the second load, to be compared with what that screen writes.
    const std::string compiled = files.Read("C.hmiscr_c");

    // A second start: the XML says nothing any more, the compiled file all.
    files.Write("C.hmiscr", XmlFile("<General ID=\"99\"/>"));
    // Writing the XML again made it the newer of the two files. Its time is moved back so that the
    // compiled file is used.
    files.Shift("C.hmiscr", -100);
    CResourceSynoptic screen(nullptr, u"C", files.Windows("C.hmiscr"));
    ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
    // The XML now says 99, so a 5 can only have come from the compiled file.
    EXPECT_EQ(screen.ID, 5);
    EXPECT_EQ(CodeOf(screen), fromXml);
    // Written again, the loaded screen gives the same bytes.
    ASSERT_TRUE(screen.WriteCompiledFile(files.Windows("again_c")));
    // Comparing bytes also catches anything that the text of the code does not show.
    EXPECT_EQ(files.Read("again_c"), compiled);
    screen.ReleaseResource();
}

// The absence of code has to survive the round trip: the pointers are null, not objects with empty
// text.
TEST(ScreenCompiledCode, ScreenWithoutCodeLoadsBackWithoutCodeObjects) {
    CodeHosts hosts;
    screentest::Running running;
    ScreenFiles files("scrnocode");
    files.Write("N.hmiscr", XmlFile(R"(<General ID="2"/><ListSynopticDraw><child><object>base</object>
<type x="1" y="1" width="5" height="5">rect</type><Name>R</Name></child></ListSynopticDraw>)"));
    {
        CResourceSynoptic screen(nullptr, u"N", files.Windows("N.hmiscr"));
        ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
        screen.ReleaseResource();
    }
    files.Shift("N.hmiscr", -100);
    CResourceSynoptic screen(nullptr, u"N", files.Windows("N.hmiscr"));
    ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
    EXPECT_EQ(screen.GetScript(), nullptr);
    EXPECT_EQ(screen.GetILCode(), nullptr);
    // The size stops the test if it is wrong, because the next lines use the first object.
    ASSERT_EQ(screen.GetObjects().size(), 1u);
    EXPECT_EQ(screen.GetObjects()[0]->Script, nullptr);
    EXPECT_EQ(screen.GetObjects()[0]->ILCode, nullptr);
    screen.ReleaseResource();
}

TEST(ScreenCompiledCode, FileThatDoesNotReadIsSetAsideAndNothingOfItStays) {
    CodeHosts hosts;
    screentest::Running running;
    ScreenFiles files("scrbad");
    files.Write("B.hmiscr", XmlFile(kCodeScreen));
    {
        CResourceSynoptic screen(nullptr, u"B", files.Windows("B.hmiscr"));
        ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
        screen.ReleaseResource();
    }
    // Cut inside the objects: the screen's own code has been read by then.
    const std::string whole = files.Read("B.hmiscr_c");
    // The name is searched as it lies in the file, two bytes to a character. The length 6 is given
    // because the text holds zero bytes, at which a plain literal would end.
    const size_t box = whole.find(std::string("B\0o\0x\0", 6));
    ASSERT_NE(box, std::string::npos);
    // The file now ends 40 bytes after the start of the first object's name.
    files.Write("B.hmiscr_c", whole.substr(0, box + 40));
    // The XML now holds neither code nor objects.
    files.Write("B.hmiscr", XmlFile("<General ID=\"8\"/>"));
    files.Shift("B.hmiscr", -100);
    // The page is hooked in before the load, as the message is written during it.
    LogPage log;
    CResourceSynoptic screen(nullptr, u"B", files.Windows("B.hmiscr"));
    ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
    EXPECT_TRUE(log.Has("is damaged: it is set aside")) << testing::PrintToString(log.lines);
    // 8 stands only in the new XML, so the load went on from there after giving up the compiled
    // file.
    EXPECT_EQ(screen.ID, 8);
    // The screen's own code was read before the cut, so an empty text shows that it was dropped
    // again and not left mixed with the XML.
    EXPECT_EQ(CodeOf(screen), "");
    EXPECT_TRUE(files.Exists("B.hmiscr_c.bad"));
    // The size is that of the cut file: it was moved aside as it was.
    EXPECT_EQ(files.Read("B.hmiscr_c.bad").size(), box + 40);
    screen.ReleaseResource();
}

TEST(ScreenCompiledCode, ProgramsOfTheScreenAndOfAnObjectRunWhileTheScreenRuns) {
    CodeHosts hosts;
    screentest::Running running;
    ScreenFiles files("scril");
    files.Write("I.hmiscr", XmlFile(kCodeScreen));
    // Both passes make the same checks, so programs loaded from the compiled file have to run just
    // as those from the XML.
    for (int start = 0; start < 2; ++start) {
        // The first start reads the XML, the second the compiled file.
        if (start == 1) files.Shift("I.hmiscr", -100);
        CResourceSynoptic screen(nullptr, u"I", files.Windows("I.hmiscr"));
        ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
        CDBVariableObj* src = screen.FindLocalVariable(u"Src");
        CDBVariableObj* dst = screen.FindLocalVariable(u"Dst");
        CDBVariableObj* other = screen.FindLocalVariable(u"Other");
        ASSERT_TRUE(src && dst && other);
        screen.StartRuntime();
        for (CDrawObj* object : screen.GetObjects()) object->StartRuntime(TRUE);
        // One program from the screen and one from Box; Plain adds none.
        EXPECT_EQ(hosts.il.thread.GetProgramCount(), 2u) << "start " << start;
        src->SetValueDouble(7, nullptr);
        // The loop ends as soon as both values have arrived and gives up after 20 slices, so a
        // program that never runs fails the checks below and does not hang the test. Which program
        // runs first does not matter.
        for (int i = 0; i < 20 && (dst->GetValueAsDouble() != 7 || other->GetValueAsDouble() != 7); ++i)
            hosts.il.thread.RunNextSlice();
        EXPECT_EQ(dst->GetValueAsDouble(), 7) << "start " << start;
        EXPECT_EQ(other->GetValueAsDouble(), 7) << "start " << start;
        // Suspended, the object's program is off the thread; resumed, back.
        screen.GetObjects()[0]->SetRuntimeActive(TRUE);
        // Only Box's program has left, and the screen's own stays.
        EXPECT_EQ(hosts.il.thread.GetProgramCount(), 1u);
        // Mind the argument: TRUE suspends the object and FALSE resumes it.
        screen.GetObjects()[0]->SetRuntimeActive(FALSE);
        EXPECT_EQ(hosts.il.thread.GetProgramCount(), 2u);
        // The objects are stopped before the screen, the reverse of the start, and after both the
        // thread's list is empty.
        for (CDrawObj* object : screen.GetObjects()) object->StopRuntime();
        screen.StopRuntime();
        EXPECT_EQ(hosts.il.thread.GetProgramCount(), 0u);
        // Their variables are in the lists of used variables.
        CStringList used;
        // The list is asked for after the stop, so it does not depend on the programs running.
        screen.GetUsedVariables(used);
        EXPECT_TRUE(used.Find(u"Src") && used.Find(u"Dst"));
        screen.ReleaseResource();
    }
}

// Every screen of the samples: the screen loaded from its compiled file
// holds the code the XML gave, and writes the same compiled file again.
class SampleScreenCompiled : public ::testing::TestWithParam<std::string> {};

TEST_P(SampleScreenCompiled, CompiledFormLoadsAsTheXml) {
    CodeHosts hosts;
    screentest::Running running;
    ScreenFiles files("scrsample");
    std::ifstream in(std::string(SHMI_SAMPLES_DIR) + "/" + GetParam(), std::ios::binary);
    // A file that does not open stops the test here, under its own name, before an empty screen
    // could be compared.
    ASSERT_TRUE(in) << GetParam();
    files.Write("S.hmiscr", std::string(std::istreambuf_iterator<char>(in), {}));
    std::string fromXml;
    {
        CResourceSynoptic screen(nullptr, u"S", files.Windows("S.hmiscr"));
        ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
        fromXml = CodeOf(screen);
        screen.ReleaseResource();
    }
    // Without this check a compiled file that was not written would go unnoticed: the second load
    // would read the XML and agree with the first.
    ASSERT_TRUE(files.Exists("S.hmiscr_c"));
    files.Shift("S.hmiscr", -100);
    CResourceSynoptic screen(nullptr, u"S", files.Windows("S.hmiscr"));
    ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
    EXPECT_EQ(CodeOf(screen), fromXml);
    ASSERT_TRUE(screen.WriteCompiledFile(files.Windows("again_c")));
    EXPECT_EQ(files.Read("again_c"), files.Read("S.hmiscr_c"));
    // A file set aside would mean that the second load fell back to the XML, and the comparison of
    // the code would then prove nothing.
    EXPECT_FALSE(files.Exists("S.hmiscr_c.bad"));
    screen.ReleaseResource();
}

// Gathers the paths, relative to the samples folder, while the tests are being set up. A new
// screen in either sample is therefore tested without a change here.
std::vector<std::string> SampleScreens() {
    std::vector<std::string> names;
    for (const char* sample : {"Plant", "Station"}) {
        const std::filesystem::path folder = std::filesystem::path(SHMI_SAMPLES_DIR) / sample / "RESOURCES" / sample;
        // With the error code, a missing folder gives an empty walk and not an exception.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.path().extension() == ".hmiscr")
                names.push_back(std::string(sample) + "/RESOURCES/" + sample + "/" + entry.path().filename().string());
    }
    // A directory is walked in no fixed order; sorting keeps the order of the tests the same on
    // each machine.
    std::sort(names.begin(), names.end());
    return names;
}

// Test names may hold only letters, digits and underscores, and each must be different.
// Plant/RESOURCES/Plant/Main.hmiscr becomes Plant_Main_hmiscr; the sample's name in front keeps
// screens of the same name in two samples apart.
INSTANTIATE_TEST_SUITE_P(Samples, SampleScreenCompiled, ::testing::ValuesIn(SampleScreens()), [](const auto& info) {
    std::string n = info.param;
    n = n.substr(n.rfind('/') + 1);
    // The cast is needed because isalnum is undefined for negative values, which a plain char may
    // have.
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return info.param.substr(0, info.param.find('/')) + "_" + n;
});

}  // namespace
