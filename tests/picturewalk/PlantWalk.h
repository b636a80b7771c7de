// What the walks of the sample Plant on the SDL2 display share: a virtual X
// server of the test's own with the operator's hands on it, a copy of the
// project under the runtime's folder (the test process's own, see
// e2e::OwnRuntimeExe; its network port moved to one of the run's own) and a
// folder of captures kept from the last run for a look.
#pragma once

#include <gtest/gtest.h>

#include "tests/common/FreePorts.h"
#include "tests/common/ProjectPorts.h"
#include "tests/common/VirtualDisplay.h"
#include "tests/e2e/RuntimeProcess.h"
#include "tests/picturewalk/Pictures.h"

#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace picturewalk {

// The sample Plant's window as the walks drive it: its size, the title bar
// above the client area, the foot bar of screen links along the bottom (count
// links of equal width, the i-th's middle at BarX) and Main's Start button.
namespace plant {
constexpr int kW = 800, kH = 480, kTop = 24;
constexpr int kBarY = kTop + 414;
constexpr int BarX(int i, int count) { return (2 * i + 1) * (kW / count) / 2; }
constexpr int kMainStartX = 620, kMainStartY = kTop + 150;  // 560, 130, 120 x 40 on Main
}  // namespace plant

inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

inline size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Replaces the first `what` in text; false when there is none, so that a walk
// that edits its copy of the project says so when the project moved on.
inline bool Replace(std::string& text, const std::string& what, const std::string& with) {
    const size_t at = text.find(what);
    if (at == std::string::npos) return false;
    text.replace(at, what.size(), with);
    return true;
}

// A PDF's text as pdftotext lays it out (empty without the program).
inline std::string PdfText(const std::filesystem::path& pdf) {
    std::string text;
    if (FILE* p = popen(("pdftotext -layout '" + pdf.string() + "' - 2>&1").c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
        pclose(p);
    }
    return text;
}

// The rows of the tank log in the sample's project folder as its file
// holds them; -1 while the file cannot be read. Planning's grid box loads
// them as the screen opens and keeps them until a refresh: a walk that
// needs some waits for them first.
inline int TankLogRows(const std::filesystem::path& project) {
    const std::filesystem::path file = project / "DLOGGERS" / "Plant_TankLog.sdf";
    sqlite3* db = nullptr;
    int rows = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* count = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM TankLog", -1, &count, nullptr) == SQLITE_OK &&
            sqlite3_step(count) == SQLITE_ROW)
            rows = sqlite3_column_int(count, 0);
        sqlite3_finalize(count);
    }
    sqlite3_close(db);
    return rows;
}

class PlantWalk : public ::testing::Test {
protected:
    // name: the copy's folder is "<name>_<pid>", the captures'
    // "<name>-shots/<test>" in the build's folder.
    PlantWalk(std::string name, int width, int height) : m_name(std::move(name)), m_w(width), m_h(height) {}

    // A fixture that edits the copy does so after this, when it went well:
    // `if (IsSkipped() || HasFatalFailure()) return;`.
    void SetUp() override {
        namespace fs = std::filesystem;
        if (!testutil::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed: no display for the walk";
        m_x.emplace(m_w, m_h);
        ASSERT_TRUE(m_x->Get()) << "Xvfb did not start on " << m_x->Name();
        m_operator.emplace(m_x->Get());
        if (!m_operator->Ready()) GTEST_SKIP() << "the X test extension's library (libXtst.so.6) is not installed";
        m_bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
        m_folder = m_name + "_" + std::to_string(getpid());
        m_project = e2e::CopyPlant(m_bin, m_folder);
        // In the build's folder, so that they outlive the test's own one; a
        // folder of each test, since the tests of one fixture run side by side.
        m_shots =
            e2e::BuildFolder() / (m_name + "-shots") / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_shots);
        fs::create_directories(m_shots);
    }
    void TearDown() override {
        if (!HasFailure()) std::filesystem::remove_all(m_bin / m_folder);
    }

    // The PLC stand-in and the runtime on the display; returns at once.
    void Launch(std::optional<e2e::RuntimeProcess>& mpi, std::optional<e2e::RuntimeProcess>& runtime) {
        using namespace std::chrono_literals;
        const std::string port = std::to_string(testutil::FreeTcpPort());
        mpi.emplace(m_bin, std::vector<std::string>{(m_bin / "MpiService").string(), "--port", port, "--simulate"});
        ASSERT_TRUE(mpi->WaitFor("MpiService", 30s)) << mpi->Output();
        setenv("SHMI_MPI_PORT", port.c_str(), 1);
        runtime.emplace(m_bin, std::vector<std::string>{SHMI_RUNTIME_EXE, "\\" + m_folder + "\\Plant\\Plant.hmiprj"},
                        std::vector<std::string>{"SHMI_DISPLAY=sdl", "SDL_VIDEODRIVER=x11", "DISPLAY=" + m_x->Name(),
                                                 "SHMI_INSTANCE_MUTEX=Shmi_" + m_folder});
        unsetenv("SHMI_MPI_PORT");
        ASSERT_TRUE(runtime->Started());
    }

    // The PLC stand-in and the runtime on the display (an instance lock of
    // the run's own), until the project runs and Main is drawn: the face of
    // its first navigation button shows (`tag` + "main" is that capture).
    void StartPlant(std::optional<e2e::RuntimeProcess>& mpi, std::optional<e2e::RuntimeProcess>& runtime,
                    const std::string& tag) {
        using namespace std::chrono_literals;
        ASSERT_NO_FATAL_FAILURE(Launch(mpi, runtime));
        ASSERT_TRUE(runtime->WaitFor("Project running: Plant.hmiprj", 120s)) << runtime->Explain();
        ASSERT_TRUE(
            WaitUntil([&] { return Shot(tag + "main").At(plant::BarX(0, 5), plant::kBarY + 8) == 0xC0C0C0u; }, 60s));
    }

    Picture Shot(const std::string& name) {
        Picture shot = Capture(m_x->Get(), m_w, m_h);
        WritePng(shot, m_shots / (name + ".png"));
        return shot;
    }

    std::optional<testutil::VirtualDisplay> m_x;
    std::optional<testutil::XOperator> m_operator;
    std::filesystem::path m_bin, m_project, m_shots;
    std::string m_folder;

private:
    std::string m_name;
    int m_w, m_h;
};

}  // namespace picturewalk
