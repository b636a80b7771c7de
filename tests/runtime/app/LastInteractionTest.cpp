// The last-interaction file across starts: a run that ends with its stop is
// seen as clean by the next start, a process that dies while the project
// runs is seen as an unsafe shutdown, and a damaged file shows "-".
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/WdeDoc.h"
#include "tests/common/SpawnSelf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

const char kChildVariable[] = "SHMI_LAST_INTERACTION_CHILD";

// The child opens and runs the project named in the variable, then dies
// without its stop.
class ChildMode : public ::testing::Environment {
public:
    void SetUp() override {
        const char* project = std::getenv(kChildVariable);
        if (!project) return;
        auto* doc = new CWdeDoc();
        if (!doc->OnOpenDocument(CString(plat::FromUtf8(project)))) _exit(2);
        if (!doc->RunProject(nullptr)) _exit(3);
        _exit(0);
    }
};
[[maybe_unused]] ::testing::Environment* const g_childMode = ::testing::AddGlobalTestEnvironment(new ChildMode);

class LastInteractionTest : public ::testing::Test {
protected:
    void SetUp() override { folder.Write("Plant.hmiprj", Section("ProjectSettings", "")); }
    // One start and stop in this process; the boot line it logged.
    std::u16string RunAndStop() {
        CWdeDoc doc;
        EXPECT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        EXPECT_TRUE(doc.RunProject(nullptr));
        doc.PrepareStopProject();
        EXPECT_TRUE(doc.StopProject(nullptr));
        // The historical-log writer shows the line; its stop has written all.
        std::u16string boot;
        for (const auto& line : apptest::SystemTexts())
            if (const size_t at = line.find(u"Booting up"); at != std::u16string::npos) boot = line.substr(at);
        return boot;
    }
    apptest::OutputWindow output;
    ProjectFolder folder;
};

TEST_F(LastInteractionTest, AProcessThatDiesWhileRunningIsSeenAsUnsafe) {
    const std::string project = plat::ToUtf8(folder.Path("Plant.hmiprj").Str());
    ASSERT_EQ(testutil::SpawnSelfAndWait(kChildVariable, project), 0);
    ASSERT_NE(folder.Read("LOGS/LastInteraction.xml").find("Active=\"1\""), std::string::npos);

    EXPECT_EQ(RunAndStop().rfind(u"Booting up from an unsafe shut down : Last interaction was on ", 0), 0u);
    // This run ended with its stop: the next one is clean.
    const std::u16string clean = RunAndStop();
    EXPECT_EQ(clean.rfind(u"Booting up : Last interaction was on ", 0), 0u);
    EXPECT_NE(clean, u"Booting up : Last interaction was on -");
}

TEST_F(LastInteractionTest, DamagedOrIncompleteFileShowsNoTime) {
    const std::u16string clean = u"Booting up : Last interaction was on ";
    const std::u16string unsafe = u"Booting up from an unsafe shut down : Last interaction was on ";
    struct Case {
        std::string text;
        const std::u16string& boot;
        bool noTime;
    } cases[] = {
        {"not xml at all", clean, true},
        {Section("Other", "<DateTime Active=\"1\">2026-12-14T10:00:00Z</DateTime>"), clean, true},
        {Section("LastInteraction", "<Other Active=\"1\">2026-12-14T10:00:00Z</Other>"), clean, true},
        {Section("LastInteraction", "<DateTime Active=\"true\">2026-12-14T10:00:00Z</DateTime>"), unsafe, false},
        {Section("LastInteraction", "<DateTime Active=\"yes\">2026-12-14T10:00:00Z</DateTime>"), clean, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        folder.Write("LOGS/LastInteraction.xml", c.text);
        const std::u16string boot = RunAndStop();
        EXPECT_EQ(boot.rfind(c.boot, 0), 0u) << plat::ToUtf8(boot);
        EXPECT_EQ(boot == c.boot + u"-", c.noTime) << plat::ToUtf8(boot);
        // Every stop leaves a well-formed, clean file behind.
        EXPECT_NE(folder.Read("LOGS/LastInteraction.xml").find("Active=\"0\""), std::string::npos);
    }
}

}  // namespace
