// The framework's dynamic settings file written and read back, and the
// map from dynamic key to job rebuilt from it.
#include "tests/driver/framework/FrameworkFixture.h"

#include "driver/app/FrameworkDynamic.h"

#include <memory>

using testdrv::FrameworkTest;

namespace {

struct OwnedJobs {
    std::vector<CJob*> list;
    ~OwnedJobs()
    {
        for (CJob* job : list)
            delete job;
    }
};

CJob* MakeJob(const char16_t* name)
{
    auto* job = new testdrv::WordJob;
    job->name = name;
    job->stationName = u"PLC1";
    job->variableList = {u"A"};
    return job;
}

TEST_F(FrameworkTest, DynamicSettingsRoundTrip)
{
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

TEST_F(FrameworkTest, DynamicSettingsFilesOfEveryShape)
{
    struct Row {
        const char* name;
        const char* xml; // null: no file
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
        const std::u16string path = u"\\Proj\\" + tarkon::Widen(file);
        if (row.xml)
            folder.WriteFile("Proj/" + file, row.xml);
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

} // namespace
