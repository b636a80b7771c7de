// A damaged file of the active language beside the sample project (deeply
// nested, or one huge attribute) neither holds the main thread nor the stop:
// the runtime reads it once, refuses it by its size, and stops within 10 s,
// whether the stop comes as a signal or as the close a command asks for.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "tests/common/FreePorts.h"
#include "tests/common/ProjectPorts.h"
#include "tests/e2e/RuntimeProcess.h"

#include <fstream>
#include <iterator>

namespace {

using namespace e2e;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

const char kHead[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n";

std::string Nested() {
    const int levels = 700 * 1024 / 7;
    std::string s = kHead;
    s.reserve(s.size() + size_t(levels) * 7);
    for (int i = 0; i < levels; ++i) s += "<a>";
    for (int i = 0; i < levels; ++i) s += "</a>";
    return s;
}

std::string HugeAttribute() {
    return std::string(kHead) + "<ActiveString Huge=\"" + std::string(50u << 20, 'x') +
           "\"><LastActive>English</LastActive></ActiveString>";
}

TEST(DamagedLanguageFileE2ETest, TheRuntimeReadsItOnceAndStopsWithin10sByEitherRoad) {
    const fs::path root = fs::temp_directory_path() / ("shmi_actstr_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    fs::create_directory_symlink(bin / "DRIVERS", root / "DRIVERS");
    const std::string port = std::to_string(testutil::FreeTcpPort());
    RuntimeProcess plc(bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", port, "--simulate"});
    ASSERT_TRUE(plc.WaitFor("MpiService", 30s)) << plc.Output();

    const struct {
        const char* what;
        std::string (*content)();
    } damages[] = {{"700 KB nested deep", &Nested}, {"a 50 MB attribute", &HugeAttribute}};
    for (const auto& d : damages) {
        for (const bool close : {false, true}) {
            SCOPED_TRACE(std::string(d.what) + (close ? ", closed by a command" : ", stopped by SIGTERM"));
            const fs::path project = root / "Plant";
            fs::remove_all(project);
            fs::copy(fs::path(SHMI_SAMPLES) / "Plant", project, fs::copy_options::recursive);
            testutil::MoveNetworkPort(project);
            std::ofstream(project / "plant.actstr", std::ios::binary) << d.content();
            if (close) {
                // The first change of the level closes the runtime, as the
                // menu's "File" > "Close" does.
                const fs::path events = project / "Plant.hmievt";
                std::string text = Read(events);
                text.insert(
                    text.find("</EventList>"),
                    "    <Event>\n      <Name Variable=\"TankLevel\" EnableVariable=\"\" Condition=\"0\" "
                    "Value=\"0\" Enable=\"1\" RunAtServer=\"0\">CloseOnLevel</Name>\n"
                    "      <Commands n0=\"&lt;CommandType action=&quot;1&quot;&gt;System&lt;/CommandType&gt;\"/>\n"
                    "    </Event>\n");
                std::ofstream(events, std::ios::binary | std::ios::trunc) << text;
            }
            RuntimeProcess runtime(
                root, std::vector<std::string>{SHMI_RUNTIME_EXE, "\\Plant\\Plant.hmiprj"},
                {"SHMI_MPI_PORT=" + port, "SHMI_INSTANCE_MUTEX=shmi_actstr_" + std::to_string(getpid())});
            ASSERT_TRUE(runtime.Started());
            ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
            if (close) {
                ASSERT_TRUE(runtime.WaitFor("Shutting down App from command", 60s)) << runtime.Output();
            } else {
                // Running a while: the status bar has asked for the language often.
                ASSERT_TRUE(runtime.WaitFor("TankLevel = ", 60s)) << runtime.Output();
                runtime.Signal(SIGTERM);
            }
            const int status = runtime.WaitExit(10s);
            const std::string output = runtime.Output();
            EXPECT_NE(status, -1) << "no stop within 10 s\n"
                                  << output.substr(output.size() > 20000 ? output.size() - 20000 : 0);
            EXPECT_EQ(status, 0) << output;
            // Said once, when it was read; never parsed.
            EXPECT_EQ(Count(output, "plant.actstr' is damaged"), 1u) << output;
            EXPECT_EQ(output.find("nesting is too deep"), std::string::npos);
        }
    }
    plc.Signal(SIGTERM);
    plc.WaitExit(30s);
    fs::remove_all(root);
}

}  // namespace
