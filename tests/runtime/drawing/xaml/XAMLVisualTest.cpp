// The XAML host, its templates and appliers, the visuals and the shared
// instances of equal button faces.
#include "platform/platform.h"

#include "runtime/drawing/xaml/XAMLHost.h"
#include "runtime/drawing/xaml/XAMLObject.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>
#include <unistd.h>

using plat::xaml::Element;

namespace {

// The template folder belongs to the one host instance the tests share, so it is set once for the
// suite. A test that points it elsewhere has to set it back before it ends, or the tests after it
// build no trees.
class XamlVisual : public testing::Test {
protected:
    static void SetUpTestSuite() { CXAMLHost::Instance().Resources().SetFolder(SHMI_XAML_TEMPLATE_DIR); }
};

// Fields not set here are zero, among them reserved, fontSize and borderWidth. Two calls with the
// same arguments give equal states, which the cache key and sharing tests build on.
XAMLObjectState ButtonState(int kind = 1, int variant = 0) {
    XAMLObjectState s{};
    s.kind = kind;
    s.variant = variant;
    s.width = 120;
    s.height = 40;
    s.x = 10;
    s.y = 5;
    s.alpha = 255;
    s.backColour = 0xFF0000C0;  // red, opaque
    s.foreColour = 0xFF000000;
    return s;
}

// A 32-bit top-down DIB in a memory DC, filled with one colour.
struct Target {
    // Initialised before the constructor body runs, which needs the DC for CreateDIBSection and
    // SelectObject.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = nullptr;
    uint32_t* px = nullptr;
    int w, h;
    Target(int width, int height, uint32_t fill) : w(width), h(height) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        // The negative height puts row 0 at the top, so At can index px with y * w + x. Rows of
        // 32-bit pixels need no padding, which makes the stride exactly w.
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        px = static_cast<uint32_t*>(bits);
        SelectObject(dc, bmp);
        for (int i = 0; i < w * h; ++i) px[i] = fill;
    }
    ~Target() {
        // The bitmap is still selected into the DC, and GDI does not delete a selected bitmap, so
        // the DC has to go first.
        DeleteDC(dc);
        DeleteObject(bmp);
    }
    // The mask drops the top byte, so tests compare plain 0xRRGGBB values whatever a draw leaves
    // in the alpha byte. x and y must lie inside the target.
    uint32_t At(int x, int y) { return px[y * w + x] & 0xFFFFFF; }
};

}  // namespace

// Different kinds may share a template: 32 and 33 both give 1402 with variant 1, and 0 and 37 both
// give 101 with variant 0.
TEST_F(XamlVisual, TemplateIdentifiersByKindAndVariant) {
    const struct {
        int kind, variant, id;
    } cases[] = {{8, 2, 503},    {33, 1, 1402}, {32, 1, 1402}, {0, 0, 101},   {5, 1, 102},  {37, 0, 101},
                 {14, -1, 1650}, {15, 0, 1300}, {30, 1, 1751}, {31, 0, 1700}, {4, 7, 1201}, {26, 2, 952}};
    for (auto& c : cases) EXPECT_EQ(CXAMLResources::TemplateId(c.kind, c.variant), c.id) << c.kind << "/" << c.variant;
}

TEST_F(XamlVisual, DescramblingKeepsTheTailAndEndsAtAZero) {
    const std::string text = "<Canvas/>xy";  // 11 bytes: 4n + 3
    std::vector<uint8_t> stored(text.begin(), text.end());
    // XOR is its own inverse, so the test scrambles with the operation that descrambles, the key's
    // low byte first. Whole groups of four are changed: with 11 bytes i takes 0 and 4, and at 8
    // the test 12 <= 11 fails, so bytes 8 to 10 stay plain.
    for (size_t i = 0; i + 4 <= stored.size(); i += 4)
        for (int k = 0; k < 4; ++k) stored[i + k] ^= static_cast<uint8_t>(CXAMLResources::kScrambleKey >> (8 * k));
    EXPECT_EQ(stored[8], '>');  // the tail is stored as it is
    EXPECT_EQ(stored[10], 'y');
    EXPECT_EQ(CXAMLResources::Descramble(stored), text);

    // Four of the five bytes are scrambled and 'd' is the plain tail. The zero at index 2 counts
    // once it is descrambled, and the text ends before it, so 'c' and the tail are both dropped.
    std::vector<uint8_t> withZero = {'a', 'b', 0, 'c', 'd'};
    for (int k = 0; k < 4; ++k) withZero[k] ^= static_cast<uint8_t>(CXAMLResources::kScrambleKey >> (8 * k));
    EXPECT_EQ(CXAMLResources::Descramble(withZero), "ab");
}

TEST_F(XamlVisual, ScrambledTemplateFileIsRead) {
    // The process id keeps test runs that go on at the same time out of each other's folder.
    const std::string dir = testing::TempDir() + "xamlres." + std::to_string(getpid());
    std::system(("mkdir -p '" + dir + "'").c_str());
    // 30 bytes, so seven groups of four are scrambled and the closing "/>" is stored plain.
    const std::string text = "<Grid Width=\"10\" Height=\"10\"/>";
    std::vector<uint8_t> stored(text.begin(), text.end());
    for (size_t i = 0; i + 4 <= stored.size(); i += 4)
        for (int k = 0; k < 4; ++k) stored[i + k] ^= static_cast<uint8_t>(CXAMLResources::kScrambleKey >> (8 * k));
    // The file is named after the template identifier, 151 for kind 1 and variant 0. The stream is
    // a temporary that closes at the end of this statement, so the data is complete on disk before
    // LoadTemplate reads it.
    std::ofstream(dir + "/151.xsc", std::ios::binary)
        .write(reinterpret_cast<const char*>(stored.data()), stored.size());
    // A separate resources object, so the folder of the shared host stays as the suite set it.
    CXAMLResources r;
    r.SetFolder(dir);
    EXPECT_EQ(r.LoadTemplate(1, 0), text);
    // Kind 2 has no file in this folder; that gives an empty text and no exception.
    EXPECT_EQ(r.LoadTemplate(2, 0), "");
}

// A field that changes the shared picture must be part of the key, or two proxies that look
// different would get one instance. Position has to stay out of it, since proxies at different
// places share an instance.
TEST_F(XamlVisual, CacheKeyTellsWhichStatesShare) {
    using Change = void (*)(XAMLObjectState&);
    const struct {
        const char* what;
        Change change;
        bool shares;
    } cases[] = {
        {"text", [](XAMLObjectState& s) { SetStateText(s.text, u"Other"); }, true},
        {"font",
         [](XAMLObjectState& s) {
             SetStateText(s.fontFace, u"Arial");
             s.fontSize = 20;
         },
         true},
        {"position",
         [](XAMLObjectState& s) {
             s.x = 300;
             s.y = 200;
         },
         true},
        {"text alignment", [](XAMLObjectState& s) { s.textAlign = 4; }, true},
        {"reference width", [](XAMLObjectState& s) { s.referenceWidth = 77; }, true},
        {"gauge value", [](XAMLObjectState& s) { s.value = 42; }, true},
        {"back colour", [](XAMLObjectState& s) { s.backColour = 0xFF00FF00; }, false},
        {"variant", [](XAMLObjectState& s) { s.variant = 1; }, false},
        {"kind", [](XAMLObjectState& s) { s.kind = 2; }, false},
        {"size", [](XAMLObjectState& s) { s.width = 121; }, false},
        {"alpha", [](XAMLObjectState& s) { s.alpha = 128; }, false},
        {"gradient style", [](XAMLObjectState& s) { s.gradientStyle = 4; }, false},
        {"fill level", [](XAMLObjectState& s) { s.fillLevel = 30; }, false},
        {"border width", [](XAMLObjectState& s) { s.borderWidth = 2; }, false},
        {"text margin", [](XAMLObjectState& s) { s.textMarginTop = 3; }, false},
        {"reserved", [](XAMLObjectState& s) { s.reserved = -1; }, false},
    };
    XAMLStateKeyLess less;
    for (auto& c : cases) {
        // Both states are made anew for each case, so a change is compared alone and does not add
        // to the one before.
        XAMLObjectState a = ButtonState(), b = ButtonState();
        c.change(b);
        // Neither state orders before the other, which is how an ordered container decides that
        // two keys are the same. Testing both directions also catches a field that is compared one
        // way round.
        const bool same = !less(a, b) && !less(b, a);
        EXPECT_EQ(same, c.shares) << c.what;
    }
}

TEST_F(XamlVisual, ProxiesShareUntilOneChangesAndCarryALoneInstance) {
    // Declared before the proxies so that it outlives them: their release still takes root
    // elements out of its canvas.
    XAMLCanvasSlot slot;
    XAMLObjectState s = ButtonState(3);
    auto a = MakeSharedVisual(&slot), b = MakeSharedVisual(&slot);
    a->Initialize(s);
    // The state equals the one a was given, so b joins the existing entry. That gives two users
    // but one instance, and one root element in the canvas.
    b->Initialize(s);
    EXPECT_EQ(SharedVisualUsers(s), 2u);
    const CXAMLObject* shared = SharedVisualInstance(*a);
    ASSERT_TRUE(shared);
    EXPECT_EQ(SharedVisualInstance(*b), shared);
    ASSERT_TRUE(slot.canvas);
    EXPECT_EQ(slot.canvas->children.size(), 1u);

    // Recolouring one gives it its own instance; the other keeps the old one.
    b->SetBackColor(0xFF00FF00, 0);
    EXPECT_EQ(SharedVisualUsers(s), 1u);
    EXPECT_EQ(SharedVisualInstance(*a), shared);
    EXPECT_NE(SharedVisualInstance(*b), shared);
    EXPECT_EQ(shared->GetState().backColour, 0xFF0000C0u);
    EXPECT_EQ(b->GetState().backColour, 0xFF00FF00u);

    // The only user of an instance carries it along to its new state.
    const CXAMLObject* own = SharedVisualInstance(*b);
    // b is now alone on its instance, so the same object moves to the new key and no second one is
    // built. Compare the step above, where a second user forced a new instance.
    b->SetBackColor(0xFFFF0000, 0);
    EXPECT_EQ(SharedVisualInstance(*b), own);
    EXPECT_EQ(own->GetState().backColour, 0xFFFF0000u);

    // The last proxy of an entry takes its instance and root element along.
    a.reset();
    EXPECT_EQ(SharedVisualUsers(s), 0u);
    // The one child left is the root of b, whose entry has another key than s.
    EXPECT_EQ(slot.canvas->children.size(), 1u);
    b.reset();
    EXPECT_TRUE(slot.canvas->children.empty());
}

TEST_F(XamlVisual, ProxyDrawsTheSharedInstanceAtItsOwnPosition) {
    XAMLCanvasSlot slot;
    XAMLObjectState s = ButtonState(1);
    s.width = 40;
    s.height = 20;
    auto a = MakeSharedVisual(&slot), b = MakeSharedVisual(&slot);
    a->Initialize(s);
    // Only x differs between the two states. Position is not part of the key, so both proxies
    // still get one instance.
    s.x = 60;
    b->Initialize(s);
    EXPECT_EQ(SharedVisualInstance(*a), SharedVisualInstance(*b));
    a->SetPosition(0, 30);  // nothing moves until it draws
    // After the move a covers x 0 to 40 and y 30 to 50, and b covers x 60 to 100 and y 5 to 25.
    // The points read below, (20, 40) and (80, 15), are the two centres.
    Target t(120, 60, 0xFFFFFF);
    a->Draw(t.dc);
    b->Draw(t.dc);
    // The back colour 0x0000C0 (red in the low byte) shows as red in a DIB.
    for (auto [x, y] : {std::pair{20, 40}, std::pair{80, 15}}) {
        const uint32_t p = t.At(x, y);
        // Red sits in bits 16 to 23 of a DIB pixel and blue in the low byte. The bounds are loose,
        // so the template may shade the colour without failing the test.
        EXPECT_GT((p >> 16) & 0xFF, 0x90u) << x << "," << y;
        EXPECT_LT(p & 0xFF, 0x60u) << x << "," << y;
    }
    // The first place of a was x 10 to 50 and y 5 to 25. This point lies in it and outside b, so a
    // draw at the old position would show here.
    EXPECT_EQ(t.At(20, 10), 0xFFFFFFu);  // the first proxy's place before it moved
}

TEST_F(XamlVisual, AlphaActsAsOpacityAndAsTheBlendsConstantAlpha) {
    XAMLCanvasSlot slot;
    XAMLObjectState s = ButtonState(14, -1);
    s.reserved = -1;
    s.alpha = 128;
    s.backColour = 0xFF000000;  // black
    s.borderColour = 0xFF000000;
    // A visual used directly, without a proxy or the shared cache in between.
    CXAMLObject v(&slot);
    v.Initialize(s);
    Target t(200, 60, 0xFFFFFF);
    v.Draw(t.dc);
    // White under black at 128/255 twice: 255 x (1 - 0.502 x 0.502) = 191.
    const uint32_t p = t.At(60, 25);
    EXPECT_NEAR(int(p & 0xFF), 191, 3);
    v.SetAlpha(255, 0);
    EXPECT_TRUE(v.IsDirty());
    // The target is not cleared, so this draw goes over the grey of about 191 left by the first
    // one. Nearly opaque black has to bring it below 100.
    v.Draw(t.dc);
    EXPECT_LT(int(t.At(60, 25) & 0xFF), 100);
    // The flag is read after a second draw with no change in between; the test does not promise
    // that one draw clears it.
    v.Draw(t.dc);
    EXPECT_FALSE(v.IsDirty());
    // Setting the value it already has, without force, must not ask for another render.
    v.SetAlpha(255, 0);
    EXPECT_FALSE(v.IsDirty());
}

TEST_F(XamlVisual, MissingTemplateDrawsTheBorderOnce) {
    XAMLCanvasSlot slot;
    XAMLObjectState s = ButtonState(5);
    // The folder is wrong just while Initialize looks for the template, and goes back at once
    // because the other tests use the same host. The visual stays unbuilt although the folder is
    // valid again.
    CXAMLHost::Instance().Resources().SetFolder("/nonexistent-xaml-folder");
    CXAMLObject v(&slot);
    v.Initialize(s);
    CXAMLHost::Instance().Resources().SetFolder(SHMI_XAML_TEMPLATE_DIR);
    EXPECT_FALSE(v.IsBuilt());
    v.SetBackColor(0xFF00FF00, 1);  // no tree: the appliers skip
    v.SetText(u"x", 1);
    // The -1 values are markers: without a tree GetElementMargins leaves its arguments alone, and
    // a written 0 would show.
    double top = -1, left = -1, bottom = -1, right = -1;
    v.GetElementMargins("Margins", top, left, bottom, right);
    EXPECT_EQ(top, -1);
    Target t(200, 60, 0xFFFFFF);
    v.Draw(t.dc);
    // x 10 and y 15 lie on the left edge, where the frame is black. Twenty pixels further in the
    // target keeps its white, so the inside is not filled.
    EXPECT_EQ(t.At(s.x, s.y + 10), 0u);  // the frame
    EXPECT_EQ(t.At(s.x + 20, s.y + 10), 0xFFFFFFu);
}

TEST_F(XamlVisual, SettersFollowTheForceRules) {
    XAMLCanvasSlot slot;
    CXAMLNumericObject n(&slot);
    n.Initialize(ButtonState(2));
    // The numeric object refuses a width of 0 even with force set and keeps 120, while the plain
    // object below takes it without force.
    n.SetSize(0, 40, 1);
    EXPECT_EQ(n.GetState().width, 120);
    CXAMLObject o(&slot);
    o.Initialize(ButtonState(2));
    o.SetSize(0, 40, 0);
    EXPECT_EQ(o.GetState().width, 0);
    o.Draw(nullptr);  // nothing to draw at width 0, and no crash
    // A font size of 0 rejects the whole call. The size was 0 before, so that check alone proves
    // little; the italic flag, passed as true and still 0, shows that nothing was taken over.
    o.SetFont(u"Arial", 0, true, 700, 0);
    EXPECT_EQ(o.GetState().fontSize, 0);
    EXPECT_EQ(o.GetState().italic, 0);
    std::u16string longText(5000, u'a');
    o.SetText(longText, 0);
    // 5000 characters are cut to 2047. The string is built up to the first zero, so this also
    // shows that the cut text is terminated.
    EXPECT_EQ(std::u16string(o.GetState().text).size(), 2047u);
}

TEST_F(XamlVisual, AppliersCarryTheStateIntoTheTemplate) {
    XAMLCanvasSlot slot;
    XAMLObjectState s{};
    s.reserved = -1;
    s.kind = 14;
    s.variant = -1;
    s.width = 200;
    s.height = 30;
    s.alpha = 255;
    s.referenceWidth = 100;
    s.fontSize = 12;
    s.fontWeight = 450;
    // One number holds both directions: 6 is right horizontally and centre vertically, as the two
    // alignment checks below read it.
    s.textAlign = 6;
    s.textMarginLeft = 4;
    s.textMarginTop = 2;
    s.borderWidth = 3;
    s.borderColour = 0xFF00FF00;
    SetStateText(s.text, u"Tank 1");
    CXAMLObject v(&slot);
    v.Initialize(s);
    ASSERT_TRUE(v.IsBuilt());
    Element* text = v.Root()->FindName("Text");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, "Tank 1");
    EXPECT_DOUBLE_EQ(text->fontSize, 24);  // width 200 against reference width 100
    EXPECT_EQ(text->fontWeight, 400);
    EXPECT_EQ(text->textAlignment, plat::xaml::TextAlign::Right);
    EXPECT_EQ(text->vAlign, plat::xaml::Align::Center);
    EXPECT_DOUBLE_EQ(text->margin.left, 4);
    EXPECT_DOUBLE_EQ(text->margin.top, 2);
    Element* thick = v.Root()->FindName("Thickness");
    ASSERT_TRUE(thick && thick->borderBrush);
    EXPECT_DOUBLE_EQ(thick->borderThickness.bottom, 3);
    // Green reads the same with red and blue exchanged, so this check does not show the byte
    // order. The fill colour below does.
    EXPECT_EQ(thick->borderBrush->argb, 0xFF00FF00u);
    // The state passed in left naturalWidth at 0, so the 100 was filled in by Initialize.
    EXPECT_EQ(v.GetState().naturalWidth, 100);

    // r0 and r1 are the two row shares, c0 and c1 the two column shares, and row and col the cell
    // of the fill. At level 30, direction 1 fills from the left (columns 30 and 70, column 0), 2
    // from the right, 3 from the bottom and 4 from the top. An unknown direction such as 9 gives
    // the first cell everything.
    const struct {
        int level, direction;
        double r0, r1, c0, c1;
        int row, col;
    } fills[] = {{30, 1, 0, 100, 30, 70, 1, 0},
                 {30, 2, 0, 100, 70, 30, 1, 1},
                 {30, 3, 70, 30, 100, 0, 1, 0},
                 {30, 4, 30, 70, 100, 0, 0, 0},
                 {30, 9, 100, 0, 100, 0, 0, 0}};
    Element* grid = v.Root()->FindName("Grid");
    Element* fill = v.Root()->FindName("Fill");
    ASSERT_TRUE(grid && fill);
    v.SetFillColor(0xFFFF0000, 0);
    ASSERT_TRUE(fill->background);
    // The program keeps red in the low byte and a brush keeps it in bits 16 to 23, so 0xFFFF0000
    // arrives as 0xFF0000FF.
    EXPECT_EQ(fill->background->argb, 0xFF0000FFu);
    for (auto& f : fills) {
        v.SetFillLevel(f.level, f.direction, 0);
        // Stops the test before the indexing below, and shows that repeated calls replace the two
        // rows instead of adding more.
        ASSERT_EQ(grid->rows.size(), 2u);
        EXPECT_EQ(grid->rows[0].value, f.r0) << f.direction;
        EXPECT_EQ(grid->rows[1].value, f.r1) << f.direction;
        EXPECT_EQ(grid->columns[0].value, f.c0) << f.direction;
        EXPECT_EQ(grid->columns[1].value, f.c1) << f.direction;
        // For an unknown direction the shares are checked but not the cell, which the table does
        // not settle.
        if (f.direction <= 4) {
            EXPECT_EQ(fill->gridRow, f.row) << f.direction;
            EXPECT_EQ(fill->gridColumn, f.col) << f.direction;
        }
    }
}

TEST_F(XamlVisual, GradientBrushesByStyle) {
    const uint32_t back = 0xFF0000FF, grad = 0xFFFF0000;  // red and blue of the program
    for (int style = 1; style <= 11; ++style) {
        auto b = CXAMLHost::MakeGradientBrush(style, back, grad);
        ASSERT_TRUE(b) << style;
        const bool three = style == 2 || style == 5;
        ASSERT_EQ(b->stops.size(), three ? 3u : 2u) << style;
        // Two-stop brushes begin with the back colour, and the three-stop styles 2 and 5 begin
        // with the gradient colour. Both appear here with red and blue exchanged.
        EXPECT_EQ(b->stops[0].argb, three ? 0xFF0000FFu : 0xFFFF0000u) << style;
        EXPECT_EQ(b->kind == plat::xaml::Brush::Kind::Radial, style == 7);
    }
    auto s8 = CXAMLHost::MakeGradientBrush(8, back, grad);
    EXPECT_EQ(s8->start.x, 0);
    EXPECT_EQ(s8->start.y, 1);
    EXPECT_FALSE(CXAMLHost::MakeGradientBrush(0, back, grad));
    EXPECT_FALSE(CXAMLHost::MakeGradientBrush(12, back, grad));
    // 450 goes down to the hundred below, while 950 is kept as it is. 0 and 1000 are out of range
    // and fall back to 400.
    for (auto [in, out] : {std::pair{450, 400}, {950, 950}, {100, 100}, {0, 400}, {700, 700}, {1000, 400}})
        EXPECT_EQ(CXAMLHost::MapFontWeight(in), out) << in;
}

TEST_F(XamlVisual, HostAndCacheServeScreensOnSeveralThreads) {
    // One slot for each thread, declared outside so that they outlive the threads. What the
    // threads share is the host and the cache of instances.
    XAMLCanvasSlot slots[3];
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while threads run. The captures by
    // reference hold because the threads are joined before the function ends.
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            Target target(200, 60, 0xFFFFFF);
            for (int i = 0; i < 20; ++i) {
                auto p = MakeSharedVisual(&slots[t]);
                // Three kinds and four back colours repeat after 12 rounds, so 20 rounds reach all
                // 12 states and some twice. The threads run through the same states and so meet on
                // equal keys.
                XAMLObjectState s = ButtonState(1 + i % 3);
                p->Initialize(s);
                p->SetBackColor(0xFF000000u + static_cast<uint32_t>(i % 4), 0);
                p->Draw(target.dc);
            }
        });
    // The slots are read without a lock, which is right only after the join. The proxies died with
    // their rounds, so their root elements must be gone while the canvases remain.
    for (auto& th : threads) th.join();
    for (auto& s : slots) EXPECT_TRUE(s.canvas && s.canvas->children.empty());
}
