// The drawing object's own input: the press states of an object with
// commands from a table of pointer moves, the covered press, and the style
// taken from the screen's style source.
#include "platform/platform.h"

#include "platform/ui/WinUser.h"
#include "runtime/drawing/core/DrawObj.h"
#include "tests/runtime/drawing/FakeScreen.h"

#include <gtest/gtest.h>

namespace {

// Answers two questions the object puts to its screen: whether something lies over a point, and
// which object serves as the style template for a class.
class CoveringScreen : public FakeScreen {
public:
    // The rule looks at x alone, so in an object 50 wide the strip from 40 to 49 is covered and
    // the rest is free.
    BOOL IsPointCoveredAbove(CDrawObj*, POINT point) override { return point.x >= 40 ? TRUE : FALSE; }
    CDrawObj* FindStyleTemplate(const CRuntimeClass* kind) const override {
        // The class must match exactly; a template of a base class is not offered to a derived
        // one. Without a template the null test comes first and the answer is null.
        return style && kind == style->GetRuntimeClass() ? style : nullptr;
    }
    // Not owned: it points at an object of the test.
    CDrawObj* style = nullptr;
};

TEST(DrawInput, PressStatesFromATable) {
    CoveringScreen screen;
    CDrawObj object(RECT{0, 0, 50, 50});
    object.SetScreen(&screen);
    object.RecalcPosition(nullptr, FALSE);
    object.EnsureCommands().AddTail(u"<Command/>");
    enum Op { Down, Move, Up, Cancel };
    // Each row states what must hold after its last step. Moving off to (100, 100) clears
    // PointerInside but keeps Pressed, so coming back to (20, 20) shows the press again. The point
    // (45, 10) lies inside the object but in the covered strip, so no press begins.
    const struct {
        const char* what;
        std::vector<std::pair<Op, POINT>> steps;
        bool pressed, inside;
    } cases[] = {
        {"press on the object", {{Down, {10, 10}}}, true, true},
        {"press, move off", {{Down, {10, 10}}, {Move, {100, 100}}}, true, false},
        {"press, off and back", {{Down, {10, 10}}, {Move, {100, 100}}, {Move, {20, 20}}}, true, true},
        {"release ends the press", {{Down, {10, 10}}, {Up, {10, 10}}}, false, false},
        {"cancel ends the press", {{Down, {10, 10}}, {Cancel, {}}}, false, false},
        {"covered where pressed", {{Down, {45, 10}}}, false, false},
        {"move without a press", {{Move, {10, 10}}}, false, false},
    };
    for (const auto& t : cases) {
        // One object serves all rows, and a row such as the first ends while still pressed;
        // without this reset its state would run into the next.
        object.Pressed = object.PointerInside = 0;
        for (const auto& [op, p] : t.steps) {
            if (op == Down) object.OnLButtonDown(MK_LBUTTON, p);
            if (op == Move) object.OnMouseMove(MK_LBUTTON, p);
            if (op == Up) object.OnLButtonUp(0, p);
            if (op == Cancel) object.OnCancelMode();
        }
        EXPECT_EQ(object.Pressed != 0, t.pressed) << t.what;
        EXPECT_EQ(object.PointerInside != 0, t.inside) << t.what;
    }
    // Without commands nothing presses.
    CDrawObj plain(RECT{0, 0, 50, 50});
    plain.SetScreen(&screen);
    // The point is inside and not covered, which leaves the missing command list as the reason for
    // the refusal.
    plain.OnLButtonDown(MK_LBUTTON, POINT{10, 10});
    EXPECT_FALSE(plain.Pressed);
    object.SetScreen(nullptr);
    plain.SetScreen(nullptr);
}

TEST(DrawInput, StyleSourceGivesItsTemplatesLook) {
    CoveringScreen screen;
    CDrawObj style(RECT{0, 0, 1, 1});
    style.Brush.lbColor = 0x0000FF;
    style.Pen.lopnColor = 0x00FF00;
    style.ExtFill = 3;
    screen.style = &style;
    CDrawObj object(RECT{0, 0, 10, 10});
    object.SetScreen(&screen);
    // Remembered rather than written as a number, so the check holds whatever colour a new object
    // starts with.
    const COLORREF pen = object.Pen.lopnColor;
    object.StyleSourceBack = 1;
    object.StyleSourceFore = 0;
    object.ApplyStyleSource();
    EXPECT_EQ(object.Brush.lbColor, 0x0000FFu);
    EXPECT_EQ(object.ExtFill, 3);
    EXPECT_EQ(object.Pen.lopnColor, pen);  // the fore style was not asked for
    // The second call asks for both styles; brush and fill came with the back style, and the pen
    // follows now.
    object.StyleSourceFore = 1;
    object.ApplyStyleSource();
    EXPECT_EQ(object.Pen.lopnColor, 0x00FF00u);
    object.SetScreen(nullptr);
}

}  // namespace
