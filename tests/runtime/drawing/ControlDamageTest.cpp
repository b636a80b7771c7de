// Damaged compiled screens and out-of-range settings: a clear refusal or a
// sane layout, never a crash.
#include "platform/platform.h"

#include "platform/mfc/Exception.h"
#include "runtime/drawing/controls/DrawButton.h"
#include "runtime/drawing/controls/DrawDisplay.h"
#include "runtime/drawing/controls/DrawListBox.h"
#include "tests/runtime/drawing/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace controltest;

TEST(ControlDamage, TruncatedOrForeignBinaryFormsAreRefused) {
    // The running flag is global to the process, so the last line of this test clears it again for
    // the tests that follow.
    GetGlobalData().m_bRunning = true;
    struct Kind {
        const char* name;
        std::function<std::unique_ptr<CDrawObj>()> make;
    };
    const Kind kinds[] = {
        {"button",
         [] {
             auto b = std::make_unique<CDrawButton>(RECT{0, 0, 50, 20});
             b->Commands.AddTail(Command(u"A"));
             return std::unique_ptr<CDrawObj>(std::move(b));
         }},
        {"edit",
         [] {
             return std::unique_ptr<CDrawObj>(std::make_unique<CDrawEditObj>(RECT{0, 0, 50, 20}));
         }},
        {"list",
         [] {
             auto l = std::make_unique<CDrawListBox>(RECT{0, 0, 50, 20});
             l->ListData = u"a|b";
             return std::unique_ptr<CDrawObj>(std::move(l));
         }},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<CDrawObj> source = k.make();
        const std::vector<BYTE> good = SaveBinary(*source);
        // The three cuts lose the last byte, the last nine bytes and half of the form. The
        // subtraction is unsigned, so each saved form has to be longer than nine bytes.
        for (size_t cut : {good.size() - 1, good.size() - 9, good.size() / 2}) {
            // Each cut gets a new target, because a refused load may leave an object partly
            // filled.
            std::unique_ptr<CDrawObj> target = k.make();
            std::vector<BYTE> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
            bool refused = false;
            try {
                LoadBinary(*target, bytes);
            } catch (CArchiveException* e) {
                // MFC exceptions are thrown by pointer and belong to whoever catches them, so
                // Delete must run here.
                e->Delete();
                refused = true;
            }
            EXPECT_TRUE(refused) << "cut at " << cut;
        }
    }
    // A button whose command count claims more than the stream holds.
    CDrawButton b(RECT{0, 0, 10, 10});
    std::vector<BYTE> bytes = SaveBinary(b);
    CDrawButton probe(RECT{0, 0, 10, 10});
    probe.Commands.AddTail(u"x");
    const std::vector<BYTE> withOne = SaveBinary(probe);
    // The first list count is where the two forms first differ.
    size_t at = 0;
    while (at < bytes.size() && bytes[at] == withOne[at]) ++at;
    // Both buttons were built alike except for one command, so the scan stops where the command
    // lists part. The check keeps the four writes below inside the vector.
    ASSERT_LT(at + 4, bytes.size());
    // Read as one little-endian 32-bit number, FF FF FF 7F is 2147483647, far more entries than
    // the stream can hold.
    bytes[at] = 0xFF;
    bytes[at + 1] = 0xFF;
    bytes[at + 2] = 0xFF;
    bytes[at + 3] = 0x7F;
    bool refused = false;
    try {
        CDrawButton target;
        LoadBinary(target, bytes);
    } catch (CArchiveException* e) {
        e->Delete();
        refused = true;
    }
    EXPECT_TRUE(refused);
    GetGlobalData().m_bRunning = false;
}

TEST(ControlDamage, OversizedStoredSizesStayInsideTheObject) {
    CDrawEditObj e(RECT{0, 0, 100, 40});
    e.SpinSize = 3;
    // Both sizes sit at the edge of a 32-bit int, so multiplying them by the zoom of 3 leaves its
    // range unless the layout limits them first.
    e.SpinWidth = 2147483647;
    e.SpinHeight = -2147483647;
    e.ZoomX = e.ZoomY = 3.0;
    e.RecalcPosition(nullptr, FALSE);
    EXPECT_GE(e.RectA.left, e.DrawRect.left);
    // The layout is repeated with a list as well, which must still leave the text inside the
    // object.
    e.HasList = true;
    e.RecalcPosition(nullptr, FALSE);
    EXPECT_GE(e.RectA.left, e.DrawRect.left);
    EXPECT_LE(e.TextRect.bottom, e.DrawRect.bottom);

    CDrawButton b(RECT{0, 0, 100, 40});
    b.ButtonKind = CDrawButton::check;
    b.RadioCheckSize = 3;
    b.CustomRadioCheckSize = 0xFFFFFFFF;
    b.ZoomX = 4.0;
    b.RecalcPosition(nullptr, FALSE);
    EXPECT_LE(b.FaceRect.right, b.DrawRect.right);

    CDrawListBox l(RECT{0, 0, 100, 40});
    // This is the smallest 32-bit int, written as a subtraction because 2147483648 does not fit an
    // int. It has no positive counterpart, so the row height cannot come from simply negating it.
    l.ListFont.lfHeight = -2147483647 - 1;
    EXPECT_GT(l.RowHeight(), 0);
}
