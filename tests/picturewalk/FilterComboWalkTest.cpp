// The filter dialog of History's alarm log in samples/Plant on the SDL2
// display of a virtual X server of the test's own: with the Event Type
// combo's list dropped, the operator's typing lights the first event type
// that begins with the typed text, Enter takes it into the field, and
// typing that matches nothing leaves the text as typed. The captures of the
// last run are kept beside its data root.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/picturewalk/PlantWalk.h"

#include <csignal>
#include <fstream>

namespace {

using namespace e2e;
using namespace picturewalk::plant;
using picturewalk::WaitUntil;

class FilterComboWalk : public picturewalk::PlantWalk {
protected:
    FilterComboWalk() : PlantWalk("filtercombo", kW, kH) {}
    void SetUp() override {
        PlantWalk::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The alarm log shows its Filter button.
        const fs::path file = m_project / "RESOURCES" / "Plant" / "History.hmiscr";
        std::string text = Read(file);
        const size_t at = text.find("Filter=\"0\"");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 10, "Filter=\"1\"");
        std::ofstream(file, std::ios::binary) << text;
    }
};

// The dropped Event Type list's rows (screen coordinates): a point at the
// right of row i, clear of its text, and the field's arrow.
constexpr int kListX = 620;
constexpr int RowY(int i) { return 272 + 24 * i; }
constexpr int kArrowX = 632, kArrowY = 244;
constexpr uint32_t kWhite = 0xFFFFFF;

TEST_F(FilterComboWalk, TypingInTheDroppedEventTypesLightsTheFirstMatch) {
    std::optional<RuntimeProcess> mpi, started;
    ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, started, ""));
    RuntimeProcess& runtime = *started;
    // History, its alarm log's Filter button, the dialog.
    constexpr int kFilterX = 595, kFilterY = 210;
    const uint32_t titleBlue = 0x000080;
    m_operator->Click(BarX(1, 5), kBarY);
    ASSERT_TRUE(
        WaitUntil([&] { return Shot("history").At(kFilterX, kFilterY + 2) != Shot("history").At(300, kFilterY); }, 30s))
        << runtime.Output();
    const auto dialogOpen = [&](const picturewalk::Picture& p) { return p.At(200, 22) == titleBlue; };
    ASSERT_TRUE(WaitUntil(
        [&] {
            m_operator->Click(kFilterX, kFilterY);
            return WaitUntil([&] { return dialogOpen(Shot("dialog")); }, 3s);
        },
        30s))
        << runtime.Output();
    // The lit rows of the dropped list; -1 when it is closed.
    const auto lit = [&](const picturewalk::Picture& p) {
        std::vector<int> rows;
        for (int i = 0; i < 8; ++i)
            if (p.At(kListX, RowY(i)) != kWhite) rows.push_back(i);
        return rows;
    };
    const auto dropped = [&](const picturewalk::Picture& p) {
        int white = 0;
        for (int i = 0; i < 8; ++i) white += p.At(kListX, RowY(i)) == kWhite;
        return white >= 7;
    };
    // Closed: the list's place is the dialog's face again.
    const auto closed = [&](const picturewalk::Picture& p) { return p.At(kListX, RowY(5)) == p.At(150, RowY(5)); };
    const auto type = [&](std::initializer_list<KeySym> keys) {
        for (KeySym k : keys) m_operator->Key(k);
    };
    const auto expectLit = [&](const std::string& shot, std::vector<int> rows) {
        EXPECT_TRUE(WaitUntil([&] { return lit(Shot(shot)) == rows; }, 10s)) << shot;
    };

    // Dropped by its arrow: "al" lights ALARM ON, "sy" (after two
    // backspaces) System, scrolled as far up as the nine event types let it
    // go (its sixth row); Enter takes it and the dialog stays open.
    m_operator->Click(kArrowX, kArrowY);
    ASSERT_TRUE(WaitUntil([&] { return dropped(Shot("dropped")); }, 10s));
    type({XK_a, XK_l});
    expectLit("typed-al", {0});
    type({XK_BackSpace, XK_BackSpace, XK_s, XK_y});
    expectLit("typed-sy", {5});
    m_operator->Key(XK_Return);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const picturewalk::Picture p = Shot("enter-took-system");
            return closed(p) && dialogOpen(p);
        },
        10s))
        << "Enter closes the list and leaves the dialog open";

    // Dropped again on System; "m" replaces the text and lights MESSAGE ON
    // (the third row: the list keeps its scroll),
    // "mx" matches nothing and lights no row; Escape closes the list only.
    m_operator->Click(kArrowX, kArrowY);
    expectLit("dropped-on-system", {5});
    type({XK_m});
    expectLit("typed-m", {2});
    type({XK_x});
    expectLit("typed-mx", {});
    m_operator->Key(XK_Escape);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const picturewalk::Picture p = Shot("escape-kept-mx");
            return closed(p) && dialogOpen(p);
        },
        10s))
        << "Escape closes the list and leaves the dialog open";

    // "me" lights MESSAGE ON; a click on it takes it.
    m_operator->Click(kArrowX, kArrowY);
    ASSERT_TRUE(WaitUntil([&] { return dropped(Shot("dropped-third")); }, 10s));
    type({XK_BackSpace, XK_BackSpace, XK_m, XK_e});
    expectLit("typed-me", {2});
    m_operator->Click(kListX - 200, RowY(2));
    EXPECT_TRUE(WaitUntil(
        [&] {
            const picturewalk::Picture p = Shot("clicked-message-on");
            return closed(p) && dialogOpen(p);
        },
        10s));

    // The dialog's own Cancel closes it.
    m_operator->Click(497, 429);
    EXPECT_TRUE(WaitUntil([&] { return !dialogOpen(Shot("cancelled")); }, 10s));
    runtime.Signal(SIGTERM);
    EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
    EXPECT_EQ(runtime.Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime.Output();
}

}  // namespace
