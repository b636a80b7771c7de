// The Faceplate's XAML Start button with Basic code of its own, on the SDL2
// display of a virtual X server of the test's own: a click runs its Click
// handler once, and the press and release its mouse handlers.
#include <gtest/gtest.h>

#include "tests/picturewalk/PlantWalk.h"

#include <csignal>
#include <fstream>
#include <iterator>

namespace {

using namespace e2e;
using namespace picturewalk::plant;
using picturewalk::Count;

// The Faceplate's link on Main's bar, and its Start button (40, 100, 160 x 50).
constexpr int kFaceplateX = 720, kFaceplateStartX = 120, kFaceplateStartY = kTop + 125;

class XamlScriptWalk : public picturewalk::PlantWalk {
protected:
    XamlScriptWalk() : PlantWalk("xamlscript", kW, kH) {}
    void GiveCode() {
        const fs::path file = m_project / "RESOURCES" / "Plant" / "Faceplate.hmiscr";
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        const std::string name = "<Name>FaceplateStart</Name>";
        const size_t at = text.find(name);
        ASSERT_NE(at, std::string::npos);
        text.insert(at + name.size(), "<ScriptCode>Sub Click()\n  Debug.Print \"faceplate click\"\nEnd Sub\n"
                                      "Sub MouseUp(Button As Integer, Shift As Integer, X As Single, Y As Single)\n"
                                      "  Debug.Print \"faceplate up\"\nEnd Sub</ScriptCode>");
        std::ofstream(file, std::ios::binary) << text;
    }
};

// The second start reads the screen's compiled form, which the first wrote.
TEST_F(XamlScriptWalk, AClickOnTheXamlButtonRunsItsCode) {
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(GiveCode());
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "second start");
        const std::string tag = run == 0 ? "first-" : "second-";
        std::optional<RuntimeProcess> mpi, started;
        ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, started, tag));
        RuntimeProcess& runtime = *started;
        // Main shows its trend where the Faceplate has its button.
        const uint32_t mainThere = Shot(tag + "main-there").At(kFaceplateStartX - 60, kFaceplateStartY);
        m_operator->Click(kFaceplateX, kBarY);
        ASSERT_TRUE(picturewalk::WaitUntil(
            [&] { return Shot(tag + "faceplate").At(kFaceplateStartX - 60, kFaceplateStartY) != mainThere; }, 30s));
        m_operator->Click(kFaceplateStartX, kFaceplateStartY);
        EXPECT_TRUE(runtime.WaitFor("faceplate click", 30s)) << runtime.Output();
        EXPECT_TRUE(runtime.WaitFor("faceplate up", 30s)) << runtime.Output();
        Shot(tag + "clicked");
        runtime.Signal(SIGTERM);
        EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
        const std::string out = runtime.Output();
        EXPECT_EQ(Count(out, "faceplate click"), 1u) << out;
        EXPECT_EQ(out.find("ERROR: AddressSanitizer"), std::string::npos) << out;
    }
}

}  // namespace
