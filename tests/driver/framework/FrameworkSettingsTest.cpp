// The framework's settings file: the files the library's reader is tested
// on too, the written layout read back, the MPI settings, the
// cross-reference list and the diagnostic-variable file.
#include "tests/driver/framework/FrameworkFixture.h"

#include "driver/app/DriverAutomationKey.h"
#include "driver/app/FrameworkHelpers.h"
#include "tests/driver/common/SettingsFiles.h"

#include <filesystem>

using testdrv::FrameworkTest;

namespace {

std::string Jobs(CTarkonDriverApp& app) {
    std::string out;
    for (CJob* job : app.Jobs())
        out += (out.empty() ? "" : ",") + plat::ToLatin1LowByte(job->name) + ":" +
               plat::ToLatin1LowByte(job->stationName) + ":" + std::to_string(job->taskType) + ":" +
               std::to_string(job->variableList.size());
    return out;
}

std::string Stations(CTarkonDriverApp& app) {
    std::string out;
    for (CStation* s : app.Stations())
        out += (out.empty() ? "" : ",") + plat::ToLatin1LowByte(s->name) + ":" + std::to_string(s->MaxRetries);
    return out;
}

// The framework takes only the sections it knows, in the order it writes
// them, below "DriverSettings", of a file that declares its encoding; it
// keeps both jobs of one name, the first station of one name, and drops
// what has no name.
TEST_F(FrameworkTest, TheFilesOfBothReaders) {
    struct Case {
        testdrv::SettingsFileCase file;
        bool ok;
        DWORD timeOut;
        BYTE synchroStart;
        BYTE localDeviceId;
        const char* jobs;  // name:station:type:variables
        const char* stations;
    };
    const Case cases[] = {
        {testdrv::kOrderedFile, true, 3000, 0, 2, "Read:PLC1:0:2,Read:PLC1:2:1", "PLC1:3,PLC2:1"},
        {testdrv::kJobListFirstFile, true, 4000, 0, 1, "", ""},
        {testdrv::kOtherRootFile, true, 2000, 0, 1, "", ""},
        {testdrv::kNoDeclarationFile, false, 2000, 0, 1, "", ""},
        {testdrv::kBrokenFile, false, 2000, 0, 1, "", ""},
        {testdrv::kMissingFile, false, 2000, 0, 1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.name);
        testdrv::FrameworkApp fresh;
        fresh.InitInstance(u"\\Windows\\Drivers\\Kaldra.dll");
        SetDriverApp(&fresh);
        std::filesystem::remove(folder.Path() / "Proj/Both.drvsettings");
        if (c.file.text) folder.WriteFile("Proj/Both.drvsettings", c.file.text);
        EXPECT_EQ(fresh.LoadSettings(u"\\Proj\\Both.drvsettings") != FALSE, c.ok);
        EXPECT_EQ(fresh.TimeOut, c.timeOut);
        EXPECT_EQ(fresh.SynchroStart, c.synchroStart);
        EXPECT_EQ(fresh.LocalDeviceID, c.localDeviceId);
        EXPECT_EQ(fresh.HighestMPIAddress, 31);
        EXPECT_EQ(Jobs(fresh), c.jobs);
        EXPECT_EQ(Stations(fresh), c.stations);
        SetDriverApp(&app);
    }
}

TEST_F(FrameworkTest, WrittenSettingsReadBackAndKeepTheirOrder) {
    app.TimeOut = 1234;
    app.SynchroStart = 1;
    app.szWinCEProtocolPriority = -5;
    app.PriorityProtocolThread = 300;  // written as its low byte
    app.LocalDeviceID = 4;
    ASSERT_TRUE(app.LoadSettings(u"\\Missing.drvsettings") == FALSE);
    folder.WriteFile("Proj/In.drvsettings", testdrv::kOrderedFile.text);
    ASSERT_TRUE(app.LoadSettings(u"\\Proj\\In.drvsettings"));
    app.TimeOut = 1234;
    app.SynchroStart = 1;
    app.szWinCEProtocolPriority = -5;
    app.PriorityProtocolThread = 300;
    app.LocalDeviceID = 4;
    ASSERT_TRUE(app.SaveSettings(u"\\Proj\\Out.drvsettings"));
    std::string text = folder.ReadFile("Proj/Out.drvsettings");
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"", 0), 0u) << text;
    size_t general = text.find("<GeneralSettings"), mpi = text.find("<MPIDriverSettings"), jobs = text.find("<JobList"),
           stations = text.find("<StationList");
    EXPECT_TRUE(general < mpi && mpi < jobs && jobs < stations) << text;
    EXPECT_NE(text.find("BaseClassBuild=\"261\""), std::string::npos);
    EXPECT_NE(text.find("PriorityProtocolThread=\"44\""), std::string::npos);
    EXPECT_NE(text.find("SynchroStart=\"true\""), std::string::npos);

    testdrv::FrameworkApp back;
    SetDriverApp(&back);
    ASSERT_TRUE(back.LoadSettings(u"\\Proj\\Out.drvsettings"));
    EXPECT_EQ(back.TimeOut, 1234u);
    EXPECT_EQ(back.SynchroStart, 1);
    EXPECT_EQ(back.szWinCEProtocolPriority, -5);
    EXPECT_EQ(back.PriorityProtocolThread, 44u);
    EXPECT_EQ(back.BaseClassBuild, 261);
    EXPECT_EQ(back.LocalDeviceID, 4);
    EXPECT_EQ(Jobs(back), Jobs(app));
    EXPECT_EQ(Stations(back), Stations(app));
    ASSERT_EQ(back.Jobs().size(), 2u);
    EXPECT_EQ(back.Jobs()[0]->conditionalVariable, u"Go");
    EXPECT_EQ(back.Jobs()[1]->addressOffsetVariable, u"Off");
    SetDriverApp(&app);
}

class PlainApp : public CTarkonDriverApp {
public:
    CJob* CreateJob() override { return new testdrv::WordJob; }
    INT CheckDriverKey(const std::u16string&) override { return 1; }
};

// The base application's list and the dial-up application's, which the
// host gets: the job name in the labels of the two job variables, and every
// station's phone number.
TEST_F(FrameworkTest, CrossReferenceListsAndDiagnosticFile) {
    folder.WriteFile("Proj/Kaldra.drvsettings",
                     std::string(testdrv::kOrderedFile.text)
                         .replace(std::string(testdrv::kOrderedFile.text).find("</Name></Station>"), 17,
                                  "</Name><RASSettings PhoneNumber=\"555-01\"/></Station>"));
    PlainApp plain;
    plain.InitInstance(u"\\Windows\\Drivers\\Kaldra.dll");
    struct Case {
        const char* what;
        CTarkonDriverApp* app;
        std::vector<const char*> lines;
        bool phone;
    };
    const Case cases[] = {
        {"base",
         &plain,
         {"<Variable Used=\"Read - PLC1\">A</Variable>", "<Variable Used=\"Read - PLC1\">B</Variable>",
          "<Variable Used=\"Conditional Variable\">Go</Variable>", "<Variable Used=\"Read - PLC1\">C</Variable>",
          "<Variable Used=\"Start Address Offset Variable\">Off</Variable>",
          "<Variable Used=\"State Variable - PLC1\">St1</Variable>"},
         false},
        {"dial-up",
         &app,
         {"<Variable Used=\"Read - PLC1\">A</Variable>", "<Variable Used=\"Read - Conditional Variable\">Go</Variable>",
          "<Variable Used=\"Read - Start Address Offset Variable\">Off</Variable>",
          "<Variable Used=\"State Variable - PLC1\">St1</Variable>",
          "<Variable Used=\"Phone Number - PLC1\">555-01</Variable>", "<Variable Used=\"Phone Number - PLC2\"/>"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetDriverApp(c.app);
        std::filesystem::remove(folder.Path() / "Proj/xref.xml");
        ASSERT_EQ(c.app->CrossRefList("\\Proj\\", "\\Proj\\xref.xml"), 1);
        std::string xref = folder.ReadFile("Proj/xref.xml");
        for (const char* line : c.lines) EXPECT_NE(xref.find(line), std::string::npos) << line << "\n" << xref;
        EXPECT_LT(xref.find(">A<"), xref.find(">Go<"));
        EXPECT_EQ(xref.find("Phone Number") != std::string::npos, c.phone);
        EXPECT_EQ(c.app->CrossRefList("\\Proj\\", "\\No\\Such\\Folder\\x.xml"), 0);
    }
    SetDriverApp(&app);

    EXPECT_EQ(app.AddDriverDiagVar(u"\\Proj\\diag.xml"), 0);
    std::string diag = folder.ReadFile("Proj/diag.xml");
    EXPECT_NE(diag.find("<DiagnosticVar"), std::string::npos) << diag;
    EXPECT_EQ(app.AddDriverDiagVar(u"\\No\\Such\\Folder\\d.xml"), 0);
}

TEST_F(FrameworkTest, RemovingDynamicSettingsLeavesOnlyTheDeclaration) {
    folder.WriteFile("Proj/Kaldra.dynsettings", "<?xml version=\"1.0\"?><DV><Variable Name=\"A\"/></DV>");
    app.RemoveDynSettings(u"\\Proj\\");
    EXPECT_EQ(app.GetDynSettingsPath(), u"\\Proj\\Kaldra.dynsettings");
    std::string text = folder.ReadFile("Proj/Kaldra.dynsettings");
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\"", 0), 0u) << text;
    EXPECT_EQ(text.find("<DV"), std::string::npos) << text;
    app.RemoveDynSettings(nullptr);
    EXPECT_EQ(app.GetDynSettingsPath(), u"\\Proj\\Kaldra.dynsettings");
}

TEST_F(FrameworkTest, DriverKeyIsTheSharedConstantExactly) {
    std::u16string key = tarkon::kDriverAutomationKey;
    ASSERT_EQ(key.size(), 36u);
    EXPECT_EQ(app.CheckDriverKey(key), 0);
    std::u16string lower = key;
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'F') c = char16_t(c - u'A' + u'a');
    EXPECT_EQ(app.CheckDriverKey(lower), 1);
    EXPECT_EQ(app.CheckDriverKey(u"{" + key + u"}"), 1);
    EXPECT_EQ(app.CheckDriverKey(u""), 1);
}

}  // namespace
