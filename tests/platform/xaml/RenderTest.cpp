// The XAML subset rendered and compared with librsvg's picture of the same
// shapes written as SVG: both anti-alias, so each pixel may differ a little.
#include "platform/platform.h"

#include "platform/xaml/Xaml.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace plat::xaml;

namespace {

// Starts with a space because Xaml() puts it straight after the element name.
const char* kNs =
    R"~( xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation" xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml")~";

// The root name serves for both the opening and the closing tag, so it must be a bare element name
// such as Canvas or Grid. The body goes in unescaped and has to be well-formed markup.
std::string Xaml(const std::string& root, int w, int h, const std::string& body) {
    return "<" + root + kNs + " Width=\"" + std::to_string(w) + "\" Height=\"" + std::to_string(h) + "\">" + body +
           "</" + root + ">";
}

// There is no viewBox, so one SVG unit is one pixel when the picture is drawn at the same w and h,
// and the coordinates in the test cases can be read as pixels.
std::string Svg(int w, int h, const std::string& body) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" +
           std::to_string(h) + "\">" + body + "</svg>";
}

// The directory is made on the first call, when the static is initialised, and later calls return
// the same path. The process id in its name keeps test processes that run side by side from
// overwriting each other's pictures.
std::string WorkDir() {
    static const std::string dir = [] {
        std::string d = testing::TempDir() + "xamlrender." + std::to_string(getpid());
        std::system(("mkdir -p '" + d + "'").c_str());
        return d;
    }();
    return dir;
}

// rsvg-convert's picture of `svg`, premultiplied B, G, R, A like our surfaces.
bool RsvgPixels(const std::string& name, const std::string& svg, int w, int h, std::vector<uint8_t>& out,
                std::string& err) {
    // `name` becomes a file name and part of a shell command in single quotes, so it must hold no
    // quote or slash. Two cases with the same name would write the same files.
    const std::string in = WorkDir() + "/" + name + ".svg", png = WorkDir() + "/" + name + ".png";
    // The stream is a temporary that is closed at the end of this statement, so the text is on
    // disk before rsvg-convert opens the file.
    std::ofstream(in) << svg;
    const std::string cmd =
        "rsvg-convert -w " + std::to_string(w) + " -h " + std::to_string(h) + " -o '" + png + "' '" + in + "' 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        err = "rsvg-convert failed on " + in;
        return false;
    }
    png_image img{};
    // libpng's simplified API requires the version to be set, with the rest zeroed, before the
    // read begins.
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, png.c_str())) {
        err = "cannot read " + png;
        return false;
    }
    // The format is chosen between begin and finish: libpng converts whatever the PNG holds into
    // 8-bit B, G, R, A, and the buffer size below is derived from this choice.
    img.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    // A row stride of 0 means rows without padding, so pixel (x, y) starts at (y * w + x) * 4. The
    // size check matters because the caller walks this buffer and the surface with one index.
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr) || int(img.width) != w || int(img.height) != h) {
        err = "bad picture " + png;
        return false;
    }
    // PNG stores straight alpha, so the three colour bytes are multiplied by it here. Adding 127
    // rounds to the nearest value: colour 255 at alpha 128 gives (32640 + 127) / 255 = 128. Alpha
    // itself, the fourth byte, stays as it is.
    for (size_t i = 0; i < px.size(); i += 4)
        for (int c = 0; c < 3; ++c) px[i + c] = static_cast<uint8_t>((px[i + c] * px[i + 3] + 127) / 255);
    out = std::move(px);
    return true;
}

// Both texts must describe the same picture at w by h pixels; `name` also names the files in
// WorkDir().
struct Case {
    const char* name;
    int w, h;
    std::string xaml, svg;
};

// XAML draws a stroke inside the bounds, SVG centres it on the outline. A rectangle at 10 with
// width 50 and stroke 4 is therefore x = 12, width 46 in SVG. The border case is a ring from 10 to
// 16 for the same reason. Star sizes are worked out by hand: 1* and 3* of 100 give 25 and 75. XAML
// lists scale before translate in a group, while SVG writes the transform applied first at the
// right. Keep both halves in step when you change a case.
std::vector<Case> Cases() {
    return {
        {"rect_on_canvas", 80, 60,
         Xaml(
             "Canvas", 80, 60,
             R"~(<Rectangle Canvas.Left="10" Canvas.Top="8" Width="50" Height="30" Fill="#FF2080C0" Stroke="#FF000000" StrokeThickness="4"/>)~"),
         Svg(80, 60,
             R"~(<rect x="12" y="10" width="46" height="26" fill="#2080C0" stroke="#000" stroke-width="4"/>)~")},
        {"ellipse_linear_gradient", 80, 60,
         Xaml("Canvas", 80, 60, R"~(<Ellipse Canvas.Left="5" Canvas.Top="5" Width="70" Height="50">
              <Ellipse.Fill><LinearGradientBrush StartPoint="0,0.5" EndPoint="1,0.5">
              <GradientStop Color="#FFFF0000" Offset="0"/><GradientStop Color="#FF0000FF" Offset="1"/>
              </LinearGradientBrush></Ellipse.Fill></Ellipse>)~"),
         Svg(80, 60, R"~(<defs><linearGradient id="g" x1="0" y1="0.5" x2="1" y2="0.5">
              <stop offset="0" stop-color="#F00"/><stop offset="1" stop-color="#00F"/></linearGradient></defs>
              <ellipse cx="40" cy="30" rx="35" ry="25" fill="url(#g)"/>)~")},
        {"radial_gradient", 60, 60,
         Xaml(
             "Grid", 60, 60,
             R"~(<Rectangle><Rectangle.Fill><RadialGradientBrush GradientOrigin="0.5,0.5" Center="0.5,0.5" RadiusX="0.5" RadiusY="0.5">
              <GradientStop Color="#FFFFFFFF" Offset="0"/><GradientStop Color="#FF008000" Offset="1"/>
              </RadialGradientBrush></Rectangle.Fill></Rectangle>)~"),
         Svg(60, 60, R"~(<defs><radialGradient id="g" cx="0.5" cy="0.5" r="0.5" fx="0.5" fy="0.5">
              <stop offset="0" stop-color="#FFF"/><stop offset="1" stop-color="#008000"/></radialGradient></defs>
              <rect width="60" height="60" fill="url(#g)"/>)~")},
        // Gauge zones: arcs of radius 100 about (100,100), one over 180 degrees.
        {"arc_large_flag", 200, 200,
         Xaml(
             "Canvas", 200, 200,
             R"~(<Path Canvas.Left="100" Canvas.Top="100" Stroke="#FF00C000" StrokeThickness="12" Data="M-70.710678,70.710678 A94,94 1 1 1 94,0"/>)~"),
         Svg(200, 200,
             R"~(<path transform="translate(100,100)" fill="none" stroke="#00C000" stroke-width="12" d="M-70.710678,70.710678 A94,94 1 1 1 94,0"/>)~")},
        {"arc_small_flag", 200, 200,
         Xaml(
             "Canvas", 200, 200,
             R"~(<Path Canvas.Left="100" Canvas.Top="100" Stroke="#FFFF0000" StrokeThickness="12" Data="M0,-94 A94,94 1 0 1 66.468037,-66.468037"/>)~"),
         Svg(200, 200,
             R"~(<path transform="translate(100,100)" fill="none" stroke="#F00" stroke-width="12" d="M0,-94 A94,94 1 0 1 66.468037,-66.468037"/>)~")},
        {"rotated_needle", 120, 120,
         Xaml("Canvas", 120, 120, R"~(<Canvas Width="120" Height="120" RenderTransformOrigin="0.5,0.5">
              <Canvas.RenderTransform><RotateTransform Angle="57"/></Canvas.RenderTransform>
              <Path Fill="#FF202020" Data="M57,60 L60,10 L63,60 Z"/><Ellipse Canvas.Left="52" Canvas.Top="52" Width="16" Height="16" Fill="#FFC0C0C0"/></Canvas>)~"),
         Svg(120, 120, R"~(<g transform="rotate(57 60 60)"><path fill="#202020" d="M57,60 L60,10 L63,60 Z"/>
              <circle cx="60" cy="60" r="8" fill="#C0C0C0"/></g>)~")},
        {"grid_star_rows_columns", 100, 80,
         Xaml("Grid", 100, 80,
              R"~(<Grid.RowDefinitions><RowDefinition Height="20"/><RowDefinition Height="*"/></Grid.RowDefinitions>
              <Grid.ColumnDefinitions><ColumnDefinition Width="1*"/><ColumnDefinition Width="3*"/></Grid.ColumnDefinitions>
              <Rectangle Fill="#FFFF0000"/><Rectangle Grid.Column="1" Fill="#FF00FF00"/>
              <Rectangle Grid.Row="1" Grid.ColumnSpan="2" Margin="5,5,5,5" Fill="#FF0000FF"/>)~"),
         Svg(100, 80, R"~(<rect width="25" height="20" fill="#F00"/><rect x="25" width="75" height="20" fill="#0F0"/>
              <rect x="5" y="25" width="90" height="50" fill="#00F"/>)~")},
        {"border_thickness", 80, 60,
         Xaml("Grid", 80, 60,
              R"~(<Border Margin="10" Background="#FFFFFF00" BorderBrush="#FF800000" BorderThickness="6"/>)~"),
         Svg(80, 60, R"~(<rect x="10" y="10" width="60" height="40" fill="#FF0"/>
              <path fill="#800000" fill-rule="evenodd" d="M10,10 h60 v40 h-60 Z M16,16 v28 h48 v-28 Z"/>)~")},
        {"group_opacity", 80, 60,
         Xaml("Canvas", 80, 60, R"~(<Canvas Opacity="0.5"><Rectangle Width="50" Height="40" Fill="#FF0000FF"/>
              <Rectangle Canvas.Left="25" Canvas.Top="15" Width="50" Height="40" Fill="#FFFF0000"/></Canvas>)~"),
         Svg(80, 60,
             R"~(<g opacity="0.5"><rect width="50" height="40" fill="#00F"/><rect x="25" y="15" width="50" height="40" fill="#F00"/></g>)~")},
        {"scale_translate_group", 100, 100,
         Xaml("Canvas", 100, 100, R"~(<Ellipse Width="20" Height="10" Fill="#FF008080">
              <Ellipse.RenderTransform><TransformGroup><ScaleTransform ScaleX="3" ScaleY="4"/><TranslateTransform X="15" Y="20"/></TransformGroup></Ellipse.RenderTransform></Ellipse>)~"),
         Svg(100, 100,
             R"~(<g transform="translate(15,20) scale(3,4)"><ellipse cx="10" cy="5" rx="10" ry="5" fill="#008080"/></g>)~")},
        {"line_and_alignment", 100, 60,
         Xaml(
             "Grid", 100, 60,
             R"~(<Rectangle Width="30" Height="20" HorizontalAlignment="Right" VerticalAlignment="Bottom" Fill="#FF404040"/>
              <Rectangle Width="30" Height="20" HorizontalAlignment="Center" VerticalAlignment="Top" Fill="#FF00FFFF"/>
              <Line X1="0" Y1="0" X2="60" Y2="60" Stroke="#FFFF00FF" StrokeThickness="3"/>)~"),
         Svg(100, 60,
             R"~(<rect x="70" y="40" width="30" height="20" fill="#404040"/><rect x="35" width="30" height="20" fill="#0FF"/>
              <line x1="0" y1="0" x2="60" y2="60" stroke="#F0F" stroke-width="3"/>)~")},
        {"collapsed_and_curves", 100, 80,
         Xaml("Canvas", 100, 80, R"~(<Rectangle Width="100" Height="80" Fill="#FF000000" Visibility="Collapsed"/>
              <Path Fill="#FF806000" Data="M10,70 C10,10 90,10 90,70 Q50,40 10,70 Z"/>)~"),
         Svg(100, 80, R"~(<path fill="#806000" d="M10,70 C10,10 90,10 90,70 Q50,40 10,70 Z"/>)~")},
    };
}

}  // namespace

TEST(XamlRender, SubsetMatchesRsvgPictureOfTheSameShapes) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::string err;
        auto root = Parse(c.xaml, &err);
        ASSERT_TRUE(root) << err;
        // Layout gets the size of the surface and runs before Render, so that elements without a
        // size of their own, such as the rectangle in radial_gradient, have their area by the time
        // they are drawn.
        root->UpdateLayout(c.w, c.h);
        Surface s(c.w, c.h);
        ASSERT_TRUE(s.Render(*root));
        std::vector<uint8_t> ref;
        ASSERT_TRUE(RsvgPixels(c.name, c.svg, c.w, c.h, ref, err)) << err;
        // `worst` is the largest difference in one channel, `off` counts pixels that differ by
        // more than 40 in some channel, and `inked` counts pixels the reference covers at all.
        int worst = 0, off = 0, inked = 0;
        for (size_t i = 0; i < ref.size(); i += 4) {
            int d = 0;
            // The largest of the four channel differences stands for the pixel. Alpha is included,
            // so a missing black shape counts even though its colour bytes are 0 like those of an
            // empty pixel.
            for (int k = 0; k < 4; ++k) d = std::max(d, std::abs(int(s.Pixels()[i + k]) - int(ref[i + k])));
            worst = std::max(worst, d);
            if (d > 40) ++off;
            if (ref[i + 3] > 0) ++inked;
        }
        // An empty reference would match an empty surface, so the comparison means something only
        // if rsvg-convert drew something.
        EXPECT_GT(inked, 0);
        // Edges anti-alias differently; a shape out of place differs in whole runs.
        EXPECT_LE(off, c.w * c.h / 200) << "worst " << worst;
        EXPECT_LE(worst, 160);
    }
}

TEST(XamlParse, RefusesWhatIsOutsideTheSubset) {
    // `error` is a fragment to be found within the message, so the wording around it may change.
    // The arc row has 2 as its large-arc flag, where 0 or 1 is expected, and the last row ends
    // within a tag.
    const struct {
        const char* xaml;
        const char* error;
    } cases[] = {
        {"<Canvas><Rectangle Fill=\"#GG0000\"/></Canvas>", "not a colour"},
        {"<Canvas><Video/></Canvas>", "unknown element Video"},
        {"<Canvas><Path Data=\"M0,0 A10,10 0 2 1 5,5\"/></Canvas>", "arc"},
        {"<Canvas><Path Data=\"L5,5\"/></Canvas>", "path not starting with a move"},
        {"<Canvas><Rectangle Width=\"abc\"/></Canvas>", "not a number"},
        {"<Canvas><Rectangle Foo=\"1\"/></Canvas>", "unknown property Foo"},
        {"<Canvas><Rectangle><Ellipse/></Rectangle></Canvas>", "takes no children"},
        {"<Canvas", "not well formed"},
    };
    for (auto& c : cases) {
        // A fresh string for each row, so that a message from the row before can't satisfy the
        // search.
        std::string err;
        EXPECT_FALSE(Parse(c.xaml, &err)) << c.xaml;
        EXPECT_NE(err.find(c.error), std::string::npos) << c.xaml << " gave " << err;
    }
}

TEST(XamlTree, FindsNamesAndPlacesCanvasAndGridChildren) {
    // The x prefix is bound to a made-up namespace here and the names are still found. The columns
    // share the Grid's 100 units as 30 and 70.
    auto root = Parse(R"~(<Canvas xmlns:x="x" Width="200" Height="100">
        <Grid x:Name="Grid" Canvas.Left="20" Canvas.Top="10" Width="100" Height="50">
          <Grid.ColumnDefinitions><ColumnDefinition Width="30*"/><ColumnDefinition Width="70*"/></Grid.ColumnDefinitions>
          <Border x:Name="Fill" Grid.Column="1"><TextBlock x:Name="Text" Text="Hi"/></Border>
        </Grid></Canvas>)~");
    ASSERT_TRUE(root);
    root->UpdateLayout(200, 100);
    Element* fill = root->FindName("Fill");
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->kind, Kind::Border);
    // The box is relative to the parent: column 1 starts 30 into the Grid, although the Grid
    // itself lies 20 into the Canvas.
    EXPECT_DOUBLE_EQ(fill->box.x, 30);
    EXPECT_DOUBLE_EQ(fill->box.w, 70);
    Point p;
    // OriginIn adds up the offsets on the way to the given ancestor: 20 + 30 = 50 across and 10 +
    // 0 = 10 down.
    ASSERT_TRUE(fill->OriginIn(root.get(), p));
    EXPECT_DOUBLE_EQ(p.x, 50);
    EXPECT_DOUBLE_EQ(p.y, 10);
    EXPECT_EQ(root->FindName("Missing"), nullptr);
    Element* text = root->FindName("Text");
    ASSERT_TRUE(text);
    // The text size depends on the font installed, so there is just a lower bound that shows the
    // text was measured.
    EXPECT_GT(text->desiredW, 5);
    EXPECT_GT(text->desiredH, 5);
}

TEST(XamlRender, TextInksWhereItsAlignmentPutsIt) {
    for (const char* align : {"Left", "Center", "Right"}) {
        SCOPED_TRACE(align);
        // Stretch makes the text block as wide as the Grid, so it is TextAlignment that moves the
        // letters and not the placement of the block.
        auto root = Parse(
            std::string(
                R"~(<Grid Width="200" Height="40"><TextBlock Text="III" FontSize="20" Foreground="#FF000000" HorizontalAlignment="Stretch" TextAlignment=")~") +
            align + "\"/></Grid>");
        ASSERT_TRUE(root);
        root->UpdateLayout(200, 40);
        Surface s(200, 40);
        ASSERT_TRUE(s.Render(*root));
        // The start values lie outside the picture on opposite sides, so the first inked pixel
        // replaces both. If maxX is still -1 afterwards, nothing was drawn.
        int minX = 200, maxX = -1;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 200; ++x)
                if (s.Pixels()[(y * 200 + x) * 4 + 3] > 128) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                }
        ASSERT_GE(maxX, 0) << "no ink";
        const double mid = (minX + maxX) / 2.0;
        // Copied into a string so that == compares the text and not the pointers.
        const std::string a = align;
        // Three narrow letters at size 20 fit within 40 pixels. Left-aligned ink has to end before
        // column 40 and right-aligned ink has to start after column 160, while the centre may be 4
        // pixels off for the side bearings of the font.
        if (a == "Left") {
            EXPECT_LT(maxX, 40);
        } else if (a == "Center") {
            EXPECT_NEAR(mid, 100, 4);
        } else {
            EXPECT_GT(minX, 160);
        }
    }
}
