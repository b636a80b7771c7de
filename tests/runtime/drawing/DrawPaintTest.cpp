// Painting of the kinds compared with golden pictures, and the picture cache.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/image/Image.h"
#include "runtime/drawing/controls/DrawButton.h"
#include "runtime/drawing/shapes/DrawGroup.h"
#include "runtime/drawing/shapes/DrawPoly.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/drawing/rcimage/RCImage.h"
#include "tests/common/Canvas.h"
#include "tests/common/Golden.h"
#include "tests/common/ScopedDataRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

namespace {

// The white ground fixes every pixel the object leaves alone, so pictures can be compared whole.
// The position is worked out before drawing, because the tests change rectangles and points
// directly.
void Paint(CDrawObj& object, testgdi::Canvas& canvas) {
    canvas.FillWhite();
    object.RecalcPosition(nullptr, FALSE);
    object.Draw(canvas.dc);
}

void SetFont(CDrawObj& object) {
    LOGFONTW font{};
    // A negative height asks for characters of 12 pixels; a positive one would mean the whole line
    // cell, including the internal leading.
    font.lfHeight = -12;
    font.lfWeight = FW_NORMAL;
    const char16_t face[] = u"DejaVu Sans";
    // The range includes the closing zero: 12 characters with it, well within the 32 of the face
    // name.
    std::copy(std::begin(face), std::end(face), font.lfFaceName);
    object.SetLogFont(font);
}

// A 4 x 4 picture "\pictures\pic.png" of the data root: left half red,
// right half blue; its folder is registered with the cache.
void MakePicture() {
    testgdi::Canvas picture(4, 4);
    // FillRect leaves out the right and bottom edges, so the left half is columns 0 and 1, the
    // right half columns 2 and 3, and neither overlaps the other.
    RECT left{0, 0, 2, 4}, right{2, 0, 4, 4};
    // A COLORREF keeps red in its lowest byte, so 0x0000FF is red and 0xFF0000 is blue.
    HBRUSH red = CreateSolidBrush(0x0000FF), blue = CreateSolidBrush(0xFF0000);
    FillRect(picture.dc, &left, red);
    FillRect(picture.dc, &right, blue);
    DeleteObject(red);
    DeleteObject(blue);
    // The path is resolved below the data root, so callers must set up the root and create its
    // pictures folder before calling this.
    ASSERT_TRUE(plat::SaveImageFile(picture.bmp, u"\\pictures\\pic.png", plat::ImageFormat::Png, nullptr));
    // The cache is shared by the whole process. Folders and pictures of an earlier test are
    // dropped before the new folder is added, so that the same file name cannot lead to an older
    // picture.
    RCImage::GetImageCache().ClearFolders();
    RCImage::GetImageCache().Purge();
    RCImage::GetImageCache().AddFolder(u"\\pictures\\");
}

}  // namespace

TEST(DrawPaint, KindsMatchTheirGoldenPictures) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CDrawObj>()> make;
    };
    // Each row holds a function instead of an object, so an object is built only when its turn
    // comes and is gone before the next.
    const Case cases[] = {
        {"rect_fill",
         [] {
             auto r = std::make_unique<CDrawRect>(RECT{10, 10, 110, 70});
             r->Brush = LOGBRUSH{BS_SOLID, 0x00C000, 0};
             r->Pen = LOGPEN{PS_SOLID, {2, 2}, 0x000080};
             return r;
         }},
        {"rect_gradient_shadow",
         [] {
             auto r = std::make_unique<CDrawRect>(RECT{10, 10, 100, 60});
             r->Brush = LOGBRUSH{BS_SOLID, 0xFF0000, 0};
             r->ExtFillGrad = 1;
             r->ExtFillGradColor = 0x00FFFF;
             r->Shadow = 1;
             return r;
         }},
        {"ellipse_level",
         [] {
             auto r = std::make_unique<CDrawRect>(RECT{10, 5, 110, 75});
             r->ShapeKind = CDrawRect::ellipse;
             r->Brush = LOGBRUSH{BS_SOLID, 0xE0E0E0, 0};
             r->ExtFill = 3;
             r->ExtFillValue = 50;
             r->ExtFillBrush = LOGBRUSH{BS_SOLID, 0x0000FF, 0};
             return r;
         }},
        {"rect_text",
         [] {
             auto r = std::make_unique<CDrawRect>(RECT{5, 5, 115, 75});
             r->Brush = LOGBRUSH{BS_SOLID, 0xFFFFC0, 0};
             r->Text = u"Tank 1";
             r->Pen.lopnColor = 0x000000;
             SetFont(*r);
             return r;
         }},
        {"polygon",
         [] {
             auto p = std::make_unique<CDrawPoly>();
             p->PolyKind = CDrawPoly::polygon;
             p->Points = {{10, 70}, {60, 10}, {110, 70}};
             p->Brush = LOGBRUSH{BS_SOLID, 0x808000, 0};
             p->Pen.lopnColor = 0;
             // Points set directly do not move the bounds; this makes them 10 to 110 across and 10
             // to 70 down.
             p->RecalcBounds(FALSE);
             return p;
         }},
        {"group_scaled",
         [] {
             auto g = std::make_unique<CDrawGroup>(RECT{0, 0, 60, 40});
             auto* a = new CDrawRect(RECT{0, 0, 30, 40});
             a->Brush = LOGBRUSH{BS_SOLID, 0x0000FF, 0};
             auto* b = new CDrawRect(RECT{30, 0, 60, 40});
             b->ShapeKind = CDrawRect::ellipse;
             b->Brush = LOGBRUSH{BS_SOLID, 0x00FF00, 0};
             // The children join while the group still measures 60 x 40. Enlarging it afterwards
             // leaves the factor of 2 to be applied when painting: the left child of 30 x 40 then
             // covers 60 x 80, and the ellipse takes the other half.
             g->AddChild(a);
             g->AddChild(b);
             g->LogicalRect = RECT{0, 0, 120, 80};  // twice the built size
             return g;
         }},
        {"button",
         [] {
             auto b = std::make_unique<CDrawButton>(RECT{10, 15, 110, 65});
             b->Brush = LOGBRUSH{BS_SOLID, 0xC0C0C0, 0};
             b->Text = u"Start";
             SetFont(*b);
             return b;
         }},
    };
    for (const Case& c : cases) {
        testgdi::Canvas canvas(120, 80);
        std::unique_ptr<CDrawObj> object = c.make();
        Paint(*object, canvas);
        // The comparison returns an empty text when the pictures agree.
        EXPECT_EQ(testgolden::CompareGolden(canvas.bmp, std::string("drawing/") + c.name), "") << c.name;
    }
}

TEST(DrawPaint, PictureFillIsDrawnFromTheCache) {
    testutil::ScopedDataRoot root("drawing");
    std::filesystem::create_directories(root.Path() + "/pictures");
    MakePicture();
    CDrawRect rect(RECT{10, 10, 110, 70});
    // With no brush and no pen, whatever differs from white on the canvas comes from the picture.
    rect.Brush = LOGBRUSH{BS_HOLLOW, 0, 0};
    rect.Pen = LOGPEN{PS_NULL, {0, 0}, 0};
    rect.ImageID = u"pic.png";
    rect.ImageStyle = 0;  // stretched
    testgdi::Canvas canvas(120, 80);
    Paint(rect, canvas);
    EXPECT_EQ(testgolden::CompareGolden(canvas.bmp, "drawing/picture_stretched"), "");
    EXPECT_TRUE(rect.ImageHandle.IsBound());
    // The 4 x 4 picture is bound at the size it is drawn, 110 - 10 = 100 wide.
    EXPECT_EQ(rect.ImageHandle.BoundSize().cx, 100);

    // The older stretch draws one pixel past the rectangle each way.
    CGlobalData& g = GetGlobalData();
    // The flag is global, so its old value is put back straight after the painting that needs it,
    // before any check.
    const bool saved = g.m_bOldStretchImageSize;
    g.m_bOldStretchImageSize = true;
    testgdi::Canvas older(120, 80);
    Paint(rect, older);
    g.m_bOldStretchImageSize = saved;
    // Painting again binds the handle anew at the larger size: 100 + 1 across and 60 + 1 down.
    EXPECT_EQ(rect.ImageHandle.BoundSize().cx, 101);
    EXPECT_EQ(rect.ImageHandle.BoundSize().cy, 61);
}

TEST(DrawPaint, CacheSharesOnePictureAndKeepsItsBudget) {
    testutil::ScopedDataRoot root("drawing");
    std::filesystem::create_directories(root.Path() + "/pictures");
    MakePicture();
    RCImage::ImageCache& cache = RCImage::GetImageCache();
    cache.Purge();
    // 0x1400000 bytes are 20 MiB, far more than the pictures here need, so nothing is pushed out
    // until the limit is lowered below.
    cache.SetMemoryLimit(0x1400000);
    // Idle bytes are compared as a difference from this point. At four bytes a pixel, the test
    // adds 100 x 50 x 4 = 20000 for the shared picture and 4 x 4 x 4 = 64 for the one at its own
    // size, 20064 together.
    const uint64_t idleBefore = cache.GetIdleBytes();
    {
        RCImage::ImageHandle a, b;
        a.Bind(u"pic.png", 100, 50);
        b.Bind(u"pic.png", 100, 50);
        // Same name and same size lead to one record with two users, not two scaled copies.
        EXPECT_EQ(a.RefCount(), 2u);
        EXPECT_EQ(a.Image(), b.Image());
        RCImage::ImageHandle c = a;  // copies share the record
        EXPECT_EQ(a.RefCount(), 3u);
        // The temporary handle ends with this statement, so its 4 x 4 picture is already idle when
        // the block closes.
        SIZE native = RCImage::ImageHandle().Open(u"pic.png");
        EXPECT_EQ(native.cx, 4);
    }
    // Released, the 100 x 50 picture stays idle within the budget.
    EXPECT_EQ(cache.GetIdleBytes() - idleBefore, 100u * 50u * 4u + 4u * 4u * 4u);
    const size_t records = cache.GetRecordCount();
    // Lowering the limit takes effect at once: the idle pictures go without waiting for another
    // request.
    cache.SetMemoryLimit(0);
    EXPECT_EQ(cache.GetIdleBytes(), 0u);
    EXPECT_LT(cache.GetRecordCount(), records);
    // The limit belongs to the shared cache and would otherwise stay at 0 for later tests.
    cache.SetMemoryLimit(0x1400000);

    RCImage::ImageHandle missing;
    // A picture that cannot be found gives a size of 0 x 0, which callers can test for.
    SIZE none = missing.Open(u"no-such-picture.png");
    EXPECT_EQ(none.cx, 0);
    EXPECT_EQ(none.cy, 0);
}
