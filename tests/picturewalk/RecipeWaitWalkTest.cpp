// The recipe window of samples/Plant on the SDL2 display of a virtual X
// server of the test's own, while another process (Python's sqlite3) holds
// the recipe file locked: Save waits off the screen's thread, so the screen
// goes on answering clicks and keys and repainting, the window shows its
// buttons disabled, and the save takes effect once the lock goes. A screen
// closed, a stop by a signal and a stop by the window's close while a save
// waits end the wait within the stop's bound, its failure said once. The
// captures of the last run are kept beside its data root.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "tests/e2e/RuntimeProcess.h"
#include "tests/picturewalk/PlantWalk.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

using namespace e2e;
using namespace picturewalk::plant;
using picturewalk::Count;
using picturewalk::WaitUntil;

bool HavePython() { return std::system("python3 -c 'import sqlite3' >/dev/null 2>&1") == 0; }

// A process of its own holding an exclusive lock on a SQLite file until
// Release (or its end).
class FileLock {
public:
    FileLock(const fs::path& file, const fs::path& folder) : m_held(folder / "lock.held"), m_go(folder / "lock.go") {
        fs::remove(m_held);
        fs::remove(m_go);
        const std::string script = "import sqlite3, os, time\n"
                                   "c = sqlite3.connect(r'" +
                                   file.string() +
                                   "', isolation_level=None)\n"
                                   "c.execute('BEGIN EXCLUSIVE')\n"
                                   "open(r'" +
                                   m_held.string() +
                                   "', 'w').close()\n"
                                   "end = time.time() + 300\n"
                                   "while not os.path.exists(r'" +
                                   m_go.string() +
                                   "') and time.time() < end: time.sleep(0.02)\n"
                                   "c.execute('COMMIT')\n";
        const fs::path py = folder / "lock.py";
        std::ofstream(py) << script;
        m_pipe = popen(("python3 " + py.string() + " 2>&1").c_str(), "r");
    }
    ~FileLock() { Release(); }
    bool Held() {
        return m_pipe && WaitUntil([&] { return fs::exists(m_held); }, std::chrono::milliseconds(30000));
    }
    void Release() {
        if (!m_pipe) return;
        std::ofstream(m_go).close();
        pclose(m_pipe);
        m_pipe = nullptr;
    }

private:
    fs::path m_held, m_go;
    FILE* m_pipe = nullptr;
};

class RecipeWaitWalk : public picturewalk::PlantWalk {
protected:
    RecipeWaitWalk() : PlantWalk("recipewait", kW, kH) {}
    void SetUp() override {
        if (!HavePython()) GTEST_SKIP() << "python3 with sqlite3 is not installed: nobody holds the file";
        PlantWalk::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Any operator may save here: no log-on box in the way.
        const fs::path screen = m_project / "RESOURCES" / "Plant" / "Recipes.hmiscr";
        std::string text = Read(screen);
        const std::string level = " AccessLevel=\"5\"";
        const size_t at = text.find("<Name" + level + ">BatchRecipes");
        ASSERT_NE(at, std::string::npos);
        text.erase(at + 5, level.size());
        std::ofstream(screen, std::ios::binary) << text;
    }
    fs::path RecipeFile() { return m_project / "DLOGGERS" / "Plant_Batch.sdf"; }
    static int Differ(const picturewalk::Picture& a, const picturewalk::Picture& b, int left, int top, int right,
                      int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) n += a.At(x, y) != b.At(x, y);
        return n;
    }
};

}  // namespace

// The window's parts on the display: the buttons' bar, the value column.
constexpr int kButtonsTop = 278, kButtonsBottom = 410;
constexpr int kSaveX = 553, kSaveY = 310, kRefreshX = 398, kValueX = 442, kSpeedY = 90, kTemperatureY = 107;

// The stored Speed of the recipe "Heavy" (Python's sqlite3 reads the file).
std::string StoredSpeed(const fs::path& file) {
    std::string out;
    const std::string command = "python3 -c \"import sqlite3; print(sqlite3.connect(r'" + file.string() +
                                "').execute(\\\"SELECT Speed FROM Batch WHERE Code = 'Heavy'\\\").fetchone()[0])\"";
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[128];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

TEST_F(RecipeWaitWalk, ASaveOnALockedRecipeFileLeavesTheScreenAnswering) {
    using namespace std::chrono_literals;
    const fs::path folder = m_bin / m_folder;
    std::optional<RuntimeProcess> mpi, started;
    ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, started, ""));
    RuntimeProcess& runtime = *started;
    auto toRecipes = [&](const std::string& name) {
        m_operator->Click(BarX(2, 5), kBarY);
        ASSERT_TRUE(WaitUntil(
            [&] {
                const picturewalk::Picture shot = Shot(name);
                // The Save button's face, grey.
                return shot.At(kSaveX - 60, kSaveY) == 0xC0C0C0u;
            },
            15s))
            << runtime.Output();
    };
    ASSERT_NO_FATAL_FAILURE(toRecipes("recipes"));
    const picturewalk::Picture idle = Shot("recipes");
    auto buttonsAsIdle = [&](const std::string& name) {
        return Differ(Shot(name), idle, 12, kButtonsTop, 788, kButtonsBottom) == 0;
    };
    // The operator types a new speed into the list.
    m_operator->Click(kValueX, kSpeedY);
    m_operator->Key(XK_7);
    m_operator->Key(XK_Return);
    ASSERT_TRUE(WaitUntil([&] { return Differ(Shot("edited"), idle, 372, kSpeedY - 6, 512, kSpeedY + 6) > 0; }, 10s));
    const picturewalk::Picture edited = Shot("edited");

    // Save while another process holds the file: the buttons show disabled
    // at once, and the screen goes on.
    {
        FileLock lock(RecipeFile(), folder);
        ASSERT_TRUE(lock.Held());
        m_operator->Click(kSaveX, kSaveY);
        ASSERT_TRUE(WaitUntil([&] { return !buttonsAsIdle("waiting"); }, 5s)) << "the window shows no wait";
        // Other buttons and keys are refused; the list still takes an entry.
        m_operator->Click(kRefreshX, kSaveY);
        m_operator->Click(kValueX, kTemperatureY);
        m_operator->Key(XK_9);
        m_operator->Key(XK_Return);
        EXPECT_TRUE(WaitUntil(
            [&] { return Differ(Shot("waiting-typed"), edited, 372, kTemperatureY - 6, 512, kTemperatureY + 6) > 0; },
            5s))
            << "the screen did not answer while the save waited";
        EXPECT_FALSE(buttonsAsIdle("waiting-typed"));
        lock.Release();
        EXPECT_TRUE(WaitUntil([&] { return buttonsAsIdle("saved"); }, 15s)) << runtime.Output();
    }
    EXPECT_TRUE(runtime.WaitFor("has saved the recipe 'Heavy'", 15s)) << runtime.Output();
    EXPECT_EQ(StoredSpeed(RecipeFile()), "7\n");

    // The screen closed while a save waits: the wait ends, said once.
    {
        FileLock lock(RecipeFile(), folder);
        ASSERT_TRUE(lock.Held());
        m_operator->Click(kSaveX, kSaveY);
        ASSERT_TRUE(WaitUntil([&] { return !buttonsAsIdle("waiting-close"); }, 5s));
        m_operator->Click(BarX(0, 3), kBarY);
        EXPECT_TRUE(runtime.WaitFor("database is locked", 30s)) << runtime.Output();
        Shot("closed");
    }
    EXPECT_EQ(Count(runtime.Output(), "database is locked"), 1u) << runtime.Output();

    // The screen opened while the file is locked: it shows at once (the
    // open's failure says the file is locked, once), and the recipe once
    // the lock goes.
    {
        FileLock lock(RecipeFile(), folder);
        ASSERT_TRUE(lock.Held());
        ASSERT_NO_FATAL_FAILURE(toRecipes("opened-locked"));
        EXPECT_FALSE(buttonsAsIdle("opened-locked"));
        lock.Release();
        EXPECT_TRUE(WaitUntil([&] { return buttonsAsIdle("recipes-again"); }, 15s)) << runtime.Output();
    }
    EXPECT_EQ(Count(runtime.Output(), "database is locked"), 2u) << runtime.Output();

    // A stop by a signal while a save waits: within the stop's bound.
    {
        FileLock lock(RecipeFile(), folder);
        ASSERT_TRUE(lock.Held());
        m_operator->Click(kSaveX, kSaveY);
        ASSERT_TRUE(WaitUntil([&] { return !buttonsAsIdle("waiting-signal"); }, 5s));
        runtime.Signal(SIGTERM);
        EXPECT_EQ(runtime.WaitExit(60s), 0) << runtime.Output();
    }
    EXPECT_EQ(Count(runtime.Output(), "database is locked"), 3u) << runtime.Output();
    EXPECT_EQ(runtime.Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime.Output();
    started.reset();
    mpi.reset();

    // The next start on the same copy: a stop by the window's close (which
    // asks nobody for a password with the password manager off).
    {
        const fs::path file = m_project / "Plant.hmiprj";
        std::string text = Read(file);
        const size_t at = text.find("EnablePasswordMng=\"1\"");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 21, "EnablePasswordMng=\"0\"");
        std::ofstream(file, std::ios::binary) << text;
    }
    ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, started, "second-"));
    RuntimeProcess& second = *started;
    ASSERT_NO_FATAL_FAILURE(toRecipes("second-recipes"));
    {
        FileLock lock(RecipeFile(), folder);
        ASSERT_TRUE(lock.Held());
        m_operator->Click(kSaveX, kSaveY);
        ASSERT_TRUE(WaitUntil([&] { return !buttonsAsIdle("second-waiting"); }, 5s));
        ASSERT_TRUE(testutil::CloseRuntimeWindow(m_x->Get()));
        EXPECT_EQ(second.WaitExit(60s), 0) << second.Output();
    }
    EXPECT_EQ(Count(second.Output(), "database is locked"), 1u) << second.Output();
    EXPECT_EQ(second.Output().find("ERROR: AddressSanitizer"), std::string::npos) << second.Output();
    EXPECT_EQ(StoredSpeed(RecipeFile()), "7\n");
}
