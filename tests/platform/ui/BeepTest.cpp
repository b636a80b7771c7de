// MessageBeep is heard at the panel: with the SDL display up it plays a tone
// beside any sound that plays, and a headless run opens no audio output. The
// audio goes to SDL's disk driver, a file of the test's own.
#include "tests/platform/ui/UiTestUtil.h"

#include "platform/ui/Display.h"
#include "platform/ui/Sound.h"

#include <gtest/gtest.h>

// Last: Xlib's macros (None, Status) would rename the names above.
#include "tests/common/VirtualDisplay.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::string AudioFile(const char* what) {
    return (fs::temp_directory_path() / ("shmi_beep_" + std::to_string(getpid()) + "_" + what + ".raw")).string();
}

// The bytes SDL wrote once the file holds at least `bytes`, or after 10 s.
uintmax_t WaitForAudio(const std::string& path, uintmax_t bytes) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::error_code e;
    while (std::chrono::steady_clock::now() < until) {
        const uintmax_t size = fs::file_size(path, e);
        if (!e && size >= bytes) return size;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const uintmax_t size = fs::file_size(path, e);
    return e ? 0 : size;
}

void UseDiskAudio(const std::string& path) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    unsetenv("SHMI_SOUND");
}

// In a process of its own (the display and the audio thread are the
// process's), which removes its audio file: a death test's child runs the
// test again, so its file is named by its own process.
[[noreturn]] void BeepOnTheDisplay(const std::string& path) {
    auto* x = new testutil::VirtualDisplay(320, 240);
    if (!x->Get()) std::_Exit(4);
    setenv("SHMI_DISPLAY", "sdl", 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("DISPLAY", x->Name().c_str(), 1);
    UseDiskAudio(path);
    if (!plat::StartDisplay()) std::_Exit(5);
    MessageBeep(MB_ICONHAND);
    // The tone: 0.15 s of 16-bit samples at 22,050 a second.
    const uintmax_t written = WaitForAudio(path, 3000);
    // The server holds the death test's pipe open while it lives.
    delete x;
    fs::remove(path);
    std::_Exit(written >= 3000 ? 0 : 6);
}

[[noreturn]] void BeepHeadless(const std::string& path) {
    setenv("SHMI_DISPLAY", "headless", 1);
    UseDiskAudio(path);
    plat::StartDisplay();
    for (int i = 0; i < 3; ++i) MessageBeep(MB_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const bool opened = fs::exists(path);
    fs::remove(path);
    std::_Exit(opened ? 7 : 0);
}

TEST(BeepDeathTest, APanelsBeepIsHeardAndAHeadlessRunOpensNoAudio) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string headless = AudioFile("headless");
    EXPECT_EXIT(BeepHeadless(headless), testing::ExitedWithCode(0), "");
    if (!testutil::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    const std::string panel = AudioFile("panel");
    EXPECT_EXIT(BeepOnTheDisplay(panel), testing::ExitedWithCode(0), "");
}

}  // namespace
