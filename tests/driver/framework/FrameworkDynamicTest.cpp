// The framework's dynamic settings file written and read back, and the
// map from dynamic key to job rebuilt from it.
#include "tests/driver/framework/FrameworkFixture.h"

#include "driver/app/FrameworkDynamic.h"

#include <memory>

using testdrv::FrameworkTest;

namespace {

struct OwnedJobs {
    std::vector<CJob*> list;
    ~OwnedJobs() {
        for (CJob* job : list) delete job;
    }
};

CJob* MakeJob(const char16_t* name) {
    auto* job = new testdrv::WordJob;
    job->name = name;
    job->stationName = u"PLC1";
    job->variableList = {u"A"};
    return job;
}

TEST_F(FrameworkTest, DynamicSettingsRoundTrip) {
    OwnedJobs saved;
    saved.list = {MakeJob(u"D1"), MakeJob(u"D2")};
    tarkon::DynamicJobMap map{{u"KeyA", saved.list[0]}, {u"KeyB", saved.list[1]}};
    folder.WriteFile("Proj/Kaldra.drvsettings", "");
    const std::u16string path = u"\\Proj\\Kaldra.dynsettings";
    ASSERT_TRUE(tarkon::SaveDynamicSettings(path, saved.list, map));
    const std::string text = folder.ReadFile("Proj/Kaldra.dynsettings");
    EXPECT_NE(std::string::npos, text.find("<DynamicJobMap>")) << text;

    OwnedJobs loaded;
    tarkon::DynamicJobMap back;
    ASSERT_TRUE(tarkon::LoadDynamicSettings(app, path, loaded.list, back));
    ASSERT_EQ(2u, loaded.list.size());
    EXPECT_EQ(u"D1", loaded.list[0]->name);
    EXPECT_EQ(u"PLC1", loaded.list[0]->stationName);
    ASSERT_EQ(2u, back.size());
    EXPECT_EQ(loaded.list[0], back[u"KeyA"]);
    EXPECT_EQ(loaded.list[1], back[u"KeyB"]);

    // No jobs: the file stays as it is.
    EXPECT_TRUE(tarkon::SaveDynamicSettings(path, {}, {}));
    EXPECT_EQ(text, folder.ReadFile("Proj/Kaldra.dynsettings"));
}

#define kDecl "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"

TEST_F(FrameworkTest, DynamicSettingsFilesOfEveryShape) {
    struct Row {
        const char* name;
        const char* xml;  // null: no file
        bool result;
        size_t jobs;
        // key -> job name expected ("" = the key is not mapped)
        std::vector<std::pair<std::u16string, std::u16string>> keys;
    } rows[] = {
        {"no file", nullptr, false, 0, {}},
        {"other root", kDecl "<DV/>", false, 0, {}},
        {"empty settings", kDecl "<DriverSettings/>", true, 0, {}},
        {"last known JobName wins",
         kDecl "<DriverSettings><JobList>"
               "<Job><Name Station=\"PLC1\">J1</Name></Job><Job><Name Station=\"PLC1\">J2</Name></Job>"
               "<Job><Name Station=\"PLC1\"></Name></Job></JobList>"
               "<DynamicJobMap><DynKey><KeyName>K</KeyName><JobName>J1</JobName><JobName>J2</JobName>"
               "<JobName>Gone</JobName></DynKey>"
               "<DynKey><KeyName>K</KeyName><JobName>J1</JobName></DynKey>"
               "<DynKey><KeyName>U</KeyName><JobName>Gone</JobName></DynKey></DynamicJobMap></DriverSettings>",
         true,
         2,
         {{u"K", u"J2"}, {u"U", u""}}},
    };
    folder.WriteFile("Proj/Kaldra.drvsettings", "");
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = "Shape" + std::to_string(++n) + ".dynsettings";
        const std::u16string path = u"\\Proj\\" + plat::FromLatin1(file);
        if (row.xml) folder.WriteFile("Proj/" + file, row.xml);
        OwnedJobs jobs;
        tarkon::DynamicJobMap map;
        EXPECT_EQ(row.result, tarkon::LoadDynamicSettings(app, path, jobs.list, map));
        EXPECT_EQ(row.jobs, jobs.list.size());
        for (const auto& [key, jobName] : row.keys) {
            auto it = map.find(key);
            if (jobName.empty()) {
                EXPECT_EQ(map.end(), it);
            } else {
                ASSERT_NE(map.end(), it);
                EXPECT_EQ(jobName, it->second->name);
            }
        }
    }
}

}  // namespace

namespace {

// A job whose dynamic key is its tag's name, so that every checked
// variable keeps its own entry.
class KeyedJob : public testdrv::WordJob {
public:
    bool ParseDynamicSettings(const std::u16string& text, int size, BYTE* type) override {
        const bool ok = CJob::ParseDynamicSettings(text, size, type);
        if (!tags.empty()) dynamicKey = tags.begin()->first;
        return ok;
    }
};

class DynamicApp : public testdrv::FrameworkApp {
public:
    CJob* CreateJob() override { return new KeyedJob; }
    bool
    HandOverDynamicVariables(const std::map<std::u16string, std::pair<std::u16string, std::u16string>>& map) override {
        handed = map;
        return true;
    }
    std::map<std::u16string, std::pair<std::u16string, std::u16string>> handed;
};

class DynamicVariableTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        dyn.InitInstance(u"\\Windows\\Drivers\\Kaldra.dll");
        SetDriverApp(&dyn);
        dyn.variableInfoCallback = &testdrv::FakeHost::VariableInfoCallback;
        dyn.logCallback = &testdrv::FakeHost::LogCallback;
        dyn.hostCookie = testdrv::FakeHost::kCookie;
    }
    DynamicApp dyn;
};

TEST_F(DynamicVariableTest, GoodVariablesAreHandedOverAndTheRestAnswered) {
    host().Add("V1", DRIVER_VAR_WORD, 2);
    host().Add("V2", DRIVER_VAR_WORD, 2);
    host().Add("Bad", DRIVER_VAR_WORD, 2);
    host().AddStructure("S", {{"A", DRIVER_VAR_WORD, 2}, {"B", DRIVER_VAR_WORD, 2}}, 4);
    folder.WriteFile("Proj/dv.xml", kDecl "<DV>"
                                          "<Variable Name=\"V1\" Settings=\"Sta=PLC1|\"/>"
                                          "<Variable Name=\"V2\" Settings=\"Sta=PLC1|Typ=3|Elem=10\"/>"
                                          "<Variable Name=\"Bad\" Settings=\"Sta=PLC1\"/>"
                                          "<Variable Name=\"Nobody\" Settings=\"Sta=PLC1|\"/>"
                                          "<Variable Name=\"S\" Settings=\"Sta=PLC1|\"/>"
                                          "</DV>");
    EXPECT_EQ(1, dyn.DynamicVariable(u"\\Proj\\dv.xml"));
    const std::map<std::u16string, std::u16string> expected{
        {u"V1", u"Sta=PLC1|"}, {u"V2", u"Sta=PLC1|Typ=3|Elem=10"}, {u"S:A", u"Sta=PLC1|"}, {u"S:B", u"Sta=PLC1|"}};
    std::map<std::u16string, std::u16string> handed;
    for (const auto& [key, item] : dyn.handed) handed[item.first] = item.second;
    EXPECT_EQ(expected, handed);

    // The answer: the two refused ones, with their reason (no size reason
    // here: empty), name and settings.
    const std::string answer = folder.ReadFile("Proj/dv.xml");
    EXPECT_NE(std::string::npos, answer.find("Name=\"Bad\"")) << answer;
    EXPECT_NE(std::string::npos, answer.find("Name=\"Nobody\"")) << answer;
    EXPECT_NE(std::string::npos, answer.find("Error=\"\"")) << answer;
    EXPECT_EQ(std::string::npos, answer.find("Name=\"V1\"")) << answer;
    EXPECT_TRUE(host().HasLog("'Bad'"));
}

TEST_F(DynamicVariableTest, AnUnreadableFileIsAnsweredWithTheGenericError) {
    for (const char* content : {"not xml at all", kDecl "<Other/>"}) {
        SCOPED_TRACE(content);
        folder.WriteFile("Proj/broken.xml", content);
        EXPECT_EQ(0, dyn.DynamicVariable(u"\\Proj\\broken.xml"));
        const std::string answer = folder.ReadFile("Proj/broken.xml");
        EXPECT_NE(std::string::npos, answer.find("<DV>")) << answer;
        EXPECT_NE(std::string::npos, answer.find("A generic or syntax error")) << answer;
    }
    // Without anyone to take them over, good variables are refused as a
    // whole; the answer file is still written.
    host().Add("V1", DRIVER_VAR_WORD, 2);
    folder.WriteFile("Proj/one.xml", kDecl "<DV><Variable Name=\"V1\" Settings=\"Sta=PLC1|\"/></DV>");
    SetDriverApp(&app);
    EXPECT_EQ(0, app.DynamicVariable(u"\\Proj\\one.xml"));
    EXPECT_NE(std::string::npos, folder.ReadFile("Proj/one.xml").find("<DV"));
}

}  // namespace

namespace {

TEST_F(FrameworkTest, ASettingsFileOfAnotherBuildIsRewrittenAndTheLastRunIgnored) {
    folder.WriteFile("Proj/Kaldra.drvsettings", kDecl "<DriverSettings><GeneralSettings BaseClassBuild=\"260\"/>"
                                                      "</DriverSettings>");
    ASSERT_TRUE(app.LoadSettings(u"\\Proj\\Kaldra.drvsettings"));
    app.RemoveDynSettings(u"\\Proj\\");  // the settings folder
    EXPECT_EQ(0, app.DynamicVariable(nullptr));
    const std::string rewritten = folder.ReadFile("Proj/Kaldra.drvsettings");
    EXPECT_NE(std::string::npos, rewritten.find("BaseClassBuild=\"261\"")) << rewritten;
    // Now the numbers match: the file is left alone.
    folder.WriteFile("Proj/Kaldra.drvsettings", rewritten + "\r\n");
    EXPECT_EQ(0, app.DynamicVariable(nullptr));
    EXPECT_EQ(rewritten + "\r\n", folder.ReadFile("Proj/Kaldra.drvsettings"));
}

}  // namespace
