// A start on a damaged copy of the sample Plant tells each failure once,
// with what the operator needs to mend it: the file, where in it and why.
// Two layers that both report, or a load tried twice, show as a repeated
// line here.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "tests/e2e/RuntimeProcess.h"

#include <functional>

namespace {

using namespace e2e;

void Replace(const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = Read(file);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << file << " has no " << from;
    text.replace(at, from.size(), to);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The lines of the System page that hold the text.
std::vector<std::string> SystemLines(const std::string& output, const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("System:", 0) == 0 && line.find(text) != std::string::npos) lines.push_back(line);
    return lines;
}

struct Damage {
    const char* name;
    std::function<void(const fs::path& project)> apply;
    const char* told;  // what the one line about it holds
    std::vector<const char*> details;  // and what else it must say
};

TEST(DamageToldOnceE2ETest, EachFailureOfADamagedStartIsToldOnceWithItsPlaceAndReason) {
    const fs::path root = fs::temp_directory_path() / ("shmi_told_once_" + std::to_string(getpid()));
    const Damage damages[] = {
        {"start screen with a broken tag",
         [](const fs::path& p) {
             Replace(p / "RESOURCES/Plant/Main.hmiscr", "<Style FitInWindow=\"1\" ShowSynopticBorder=\"1\"/>",
                     "<Style FitInWindow=\"1\" ShowSynopticBorder=\"1\">");
         },
         "Main.hmiscr",
         {"XML Parser Error", "Line number=5"}},
        {"start screen missing",
         [](const fs::path& p) { fs::remove(p / "RESOURCES/Plant/Main.hmiscr"); },
         "Cannot find the Screen 'Main'",
         {}},
        {"project file with a broken tag",
         [](const fs::path& p) { Replace(p / "Plant.hmiprj", "<Build>1100</Build>", "<Build>1100</Bild>"); },
         "Plant.hmiprj",
         {"XML Parser Error", "Line number=3"}},
        {"alarms section with a broken tag",
         [](const fs::path& p) { Replace(p / "Plant.hmialr", "<AlarmList>", "<AlarmList"); },
         "plant.hmialr",
         {"XML Parser Error", "Line number="}},
        {"data loggers section with a broken tag",
         [](const fs::path& p) { Replace(p / "Plant.hmidlrec", "<DLAndRecipe>", "<DLAndRecipe"); },
         "plant.hmidlrec",
         {"XML Parser Error", "Line number="}},
        {"driver library missing",
         [](const fs::path& p) {
             Replace(p / "Plant.hmirealtimedb", "FileName=\"Kaldra.dll\"", "FileName=\"Nope.dll\"");
         },
         "Nope",
         {"Error loading 'Nope.dll'", "No such file"}},
        {"driver settings with a broken tag",
         [](const fs::path& p) { Replace(p / "Kaldra.drvsettings", "<JobList>", "<JobList"); },
         "Kaldra.drvsettings",
         {"Not well-formed XML at line"}},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        const fs::path project = CopyPlant(root, "told");
        fs::remove(root / "DRIVERS");
        fs::create_directory_symlink(fs::path(SHMI_RUNTIME_EXE).parent_path() / "DRIVERS", root / "DRIVERS");
        d.apply(project);
        std::string output;
        {
            // An instance lock of its own: another runtime on the machine
            // does not keep this one out.
            RuntimeProcess runtime(root, std::vector<std::string>{SHMI_RUNTIME_EXE, "\\told\\Plant\\Plant.hmiprj"},
                                   {"SHMI_INSTANCE_MUTEX=Shmi_told_" + std::to_string(getpid())});
            ASSERT_TRUE(runtime.Started());
            // Either it runs, or it refused the project and ended.
            runtime.WaitFor("Project running: Plant.hmiprj", 60s);
            runtime.Signal(SIGTERM);
            ASSERT_NE(runtime.WaitExit(60s), -1) << runtime.Output();
            output = runtime.Output();
        }
        const std::vector<std::string> lines = SystemLines(output, d.told);
        EXPECT_EQ(lines.size(), 1u) << output;
        if (lines.empty()) continue;
        for (const char* detail : d.details) EXPECT_NE(lines[0].find(detail), std::string::npos) << lines[0];
    }
    fs::remove_all(root);
}

}  // namespace
