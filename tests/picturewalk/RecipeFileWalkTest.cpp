// The recipe window of samples/Plant on the SDL2 display of a virtual X
// server of the test's own: the operator imports files that are no recipe
// through the Import button's file dialog (an empty file, another recipe's
// file, a folder), each refused with a line in the log while the list keeps
// its values and the screen answers; a good file is taken, and an export
// through the Export button writes the list. The captures of the last run
// are kept beside its data root.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "tests/e2e/RuntimeProcess.h"
#include "tests/picturewalk/PlantWalk.h"

#include <csignal>
#include <fstream>

namespace {

using namespace e2e;
using namespace picturewalk::plant;
using picturewalk::Count;
using picturewalk::WaitUntil;

// The window's parts on the display: the Save button's face, the Import
// and Export buttons, the list's rows.
constexpr int kSaveX = 553, kSaveY = 310;
constexpr int kImportX = 398, kImportY = 379, kExportX = 553, kExportY = 379;
constexpr int kListLeft = 12, kListTop = 60, kListRight = 788, kListBottom = 270;

std::string Utf16(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return bytes;
}

class RecipeFileWalk : public picturewalk::PlantWalk {
protected:
    RecipeFileWalk() : PlantWalk("recipefile", kW, kH) {}
    static int Differ(const picturewalk::Picture& a, const picturewalk::Picture& b, int left, int top, int right,
                      int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) n += a.At(x, y) != b.At(x, y);
        return n;
    }
    // Types a file name into the dialog's name field and takes it.
    void TypeName(const std::string& name) {
        for (char c : name) m_operator->Key(static_cast<KeySym>(c));
        m_operator->Key(XK_Return);
    }
};

}  // namespace

TEST_F(RecipeFileWalk, FilesThatAreNoRecipeAreRefusedOnTheScreen) {
    using namespace std::chrono_literals;
    const fs::path folder = m_project / "DLOGGERS";
    std::ofstream(folder / "empty.csv", std::ios::binary).close();
    std::ofstream(folder / "other.csv", std::ios::binary)
        << Utf16(u"Variable;Description;Value;Units;Min;Max;\r\nPressure;;3;;;\r\nFlow;;2;;;");
    std::ofstream(folder / "good.csv", std::ios::binary)
        << Utf16(u"Variable;Description;Value;Units;Min;Max;\r\nSpeed;Batch feed speed;77;rpm;;");

    std::optional<RuntimeProcess> mpi, started;
    ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, started, ""));
    RuntimeProcess& runtime = *started;
    m_operator->Click(BarX(2, 5), kBarY);
    ASSERT_TRUE(WaitUntil([&] { return Shot("recipes").At(kSaveX - 60, kSaveY) == 0xC0C0C0u; }, 15s))
        << runtime.Output();
    const picturewalk::Picture shown = Shot("recipes");
    // Each press a little beside the last: two presses on one spot within
    // the double-click time are a double click, which runs no button.
    int presses = 0;
    const auto ImportClick = [&] { m_operator->Click(kImportX - 40 + 20 * (presses++ % 5), kImportY); };

    for (const std::string name : {"empty.csv", "other.csv"}) {
        SCOPED_TRACE(name);
        ImportClick();
        ASSERT_TRUE(WaitUntil([&] { return Differ(Shot("dialog-" + name), shown, 0, 0, kW, kH) > 20000; }, 10s));
        TypeName(name);
        EXPECT_TRUE(runtime.WaitFor(name + "' is not taken: it holds no value of a variable of the recipe", 15s))
            << runtime.Output();
        EXPECT_TRUE(WaitUntil(
            [&] { return Differ(Shot("refused-" + name), shown, kListLeft, kListTop, kListRight, kListBottom) == 0; },
            10s))
            << "the list changed";
    }
    EXPECT_EQ(Count(runtime.Output(), "is not taken"), 2u) << runtime.Output();

    ImportClick();
    ASSERT_TRUE(WaitUntil([&] { return Differ(Shot("dialog-good"), shown, 0, 0, kW, kH) > 20000; }, 10s));
    TypeName("good.csv");
    // Speed's value cell, above where the dialog was.
    EXPECT_TRUE(WaitUntil([&] { return Differ(Shot("imported"), shown, 372, 82, 512, 97) > 0; }, 10s));

    m_operator->Click(kExportX, kExportY);
    ASSERT_TRUE(WaitUntil([&] { return Differ(Shot("dialog-export"), shown, 0, 0, kW, kH) > 20000; }, 10s));
    TypeName("out");
    EXPECT_TRUE(
        WaitUntil([&] { return fs::exists(folder / "out.csv") && fs::file_size(folder / "out.csv") > 2; }, 10s));
    std::ifstream in(folder / "out.csv", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(bytes.find(Utf16(u"Speed;Batch feed speed;77;rpm;").substr(2)), std::string::npos);
    Shot("exported");

    runtime.Signal(SIGTERM);
    EXPECT_EQ(runtime.WaitExit(60s), 0) << runtime.Output();
    EXPECT_EQ(runtime.Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime.Output();
}
