// The written XML and binary forms of the base object, its animations, the
// gauge, the trend with its pens and the framed windows (list box, viewers,
// grid box, hour selector), byte for byte: every setting away from its
// default, written once with defaults left out and once with all of them.
#include "platform/platform.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/controls/DrawGauge.h"
#include "runtime/drawing/controls/DrawListBox.h"
#include "runtime/drawing/core/DynamicDrawObj.h"
#include "runtime/drawing/datawnd/DrawGridBox.h"
#include "runtime/drawing/datawnd/DrawHourSelector.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/drawing/viewers/DrawAlarmWnd.h"
#include "runtime/drawing/viewers/DrawHisLogWnd.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "tests/common/Golden.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

namespace {

// Google Test builds a fresh fixture for each TEST_F, so both tests start with the object kinds
// registered and the running flag on, whichever runs first or alone.
class StoredFormGolden : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterDrawObjectKinds();
        // This flag is process-wide and stays on after the test ends. Tests that need it off set
        // it themselves, as the trend painting fixture does in its own SetUp.
        GetGlobalData().m_bRunning = true;
    }
};

// Empty when the bytes match tests/data/drawing/storedforms/<name>, else
// where they first differ. SHMI_UPDATE_GOLDEN=1 writes the file instead.
std::string CompareBytes(const std::string& bytes, const std::string& name) {
    // Plain concatenation: the data directory has to end with its own separator.
    const std::string path = testgolden::DataDir() + "drawing/storedforms/" + name;
    // getenv gives null for an unset variable, so the pointer is tested before a string is built
    // from it. Only the exact value "1" switches to writing; "0" or "true" still compares.
    const char* update = std::getenv("SHMI_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        // Binary mode here and in the reader below keeps line ends untranslated; text mode on
        // Windows would turn each \n into two bytes. The stream does not create directories, so a
        // missing folder ends in the "cannot write" message.
        std::ofstream f(path, std::ios::binary);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return f ? std::string() : "cannot write " + path;
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) return "missing golden " + path;
    // The extra parentheses around the first iterator are needed: without them this line would
    // declare a function instead of a string.
    const std::string golden((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (golden == bytes) return std::string();
    // The scan stops at the end of the shorter text, so when one is a prefix of the other the
    // reported offset is the shorter length. Golden "abc" against written "abcd" gives "differs at
    // byte 3 (4 bytes, golden 3)"; offsets count from 0.
    size_t at = 0;
    while (at < golden.size() && at < bytes.size() && golden[at] == bytes[at]) ++at;
    return name + ": differs at byte " + std::to_string(at) + " (" + std::to_string(bytes.size()) + " bytes, golden " +
           std::to_string(golden.size()) + ")";
}

// Returns the object's XML inside an obj element as UTF-8. SaveAll is raised only for this one
// write and put back to 0, so the same object can be written again, as the first test does three
// times.
std::string XML(CDrawObj& object, bool all) {
    object.SaveAll = all ? 1 : 0;
    markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
    ar.AddElem(u"obj");
    // What SerializeXML adds becomes children of obj. The reading test steps in the same way, with
    // FindElem and IntoElem, so the two must change together.
    ar.IntoElem();
    object.SerializeXML(ar);
    ar.OutOfElem();
    object.SaveAll = 0;
    return ar.GetDoc().ToUtf8();
}

// Without the lines the settings do not govern: a font size goes through
// whole pixels and back, and anchors read are written.
std::string SettingsLines(const std::string& xml) {
    // Filters by line and keeps the order and the line ends of what remains, so two filtered texts
    // can still be compared with plain equality.
    std::string out;
    size_t at = 0;
    while (at < xml.size()) {
        size_t end = xml.find('\n', at);
        // One past the newline, so the newline stays with its line and the loop moves on even over
        // an empty line. A last line without a newline runs to the end of the text.
        end = end == std::string::npos ? xml.size() : end + 1;
        const std::string line = xml.substr(at, end - at);
        // rfind with position 0 tests only the start of the line: it gives 0 (false) on a match
        // and npos (true) otherwise, so a line is kept when none of the prefixes fits.
        // "<textcolor" would be dropped with "<text", while "<Text" or an indented tag stays,
        // since case and leading blanks count. The dropped lines are still checked by the writing
        // test, which compares unfiltered bytes.
        if (line.rfind("<text", 0) && line.rfind("<scalefont", 0) && line.rfind("<legendfont", 0) &&
            line.rfind("<timefont", 0) && line.rfind("<ListFont", 0) && line.rfind("<GridFont", 0) &&
            line.rfind("<AnchorFmt", 0) && line.rfind("<nties", 0))
            out += line;
        at = end;
    }
    return out;
}

// Writes the object through a storing archive into memory and returns the bytes. The XML-only
// switch is not touched here, so SaveAll is whatever the caller left, 0 after a call of XML.
std::string Binary(CDrawObj& object) {
    CMemFile file;
    {
        // The archive buffers its output and flushes it when destroyed. The inner scope ends it
        // before GetLength is asked; otherwise the tail of the data could be missing.
        CArchive ar(&file, CArchive::store);
        object.Serialize(ar);
    }
    std::string bytes(static_cast<size_t>(file.GetLength()), '\0');
    // Writing left the position at the end of the file, so a read without this step would return
    // nothing.
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
}

// Every base setting away from its default.
void FillBase(CDrawObj& o) {
    // The values are arbitrary but fixed: changing any that is written changes the goldens of
    // every case that calls this function, namely the rectangle, the list box and the four framed
    // windows.
    o.Name = u"Tank1";
    o.Layer = 3;
    o.ZLV = 1;
    o.EZS = 0;
    o.PSV = 7;
    o.Anchors = 1;
    o.SnapTies = 1;
    o.DefStruct = u"Line1";
    o.ExtFile = u"tank.sxml";
    o.AutoLoadExtFile = 0;
    o.AutoSaveExtFile = 1;
    o.Locked = 1;
    o.ID = 42;
    o.PubName = u"Pub";
    o.PresSize = 0;
    o.PresDyn = 1;
    o.PresCode = 1;
    o.PresText = 0;
    o.PresCol = 1;
    o.PresCom = 1;
    o.PresVar = 0;
    o.StyleSourceBack = 1;
    o.StyleSourceFore = 1;
    o.StyleSourceFont = 0;
    o.GlobalName = 1;
    o.InvCol = 1;
    o.FocusRect = 0;
    o.HiliteRect = 0;
    o.AdaptFont = 2;
    o.AlphaLevel = 128;
    o.SPC = 0x123456;
    o.SBC = 0x654321;
    o.acr = 0x00010000;
    o.acw = 0x00020001;
    o.AccessLevel = -2;
    o.EnableVariable = u"Enable";
    o.StatusVariable = u"Status";
    o.StatusShowRedSign = 1;
    o.StatusChangeEnableState = 1;
    o.VisibleWC = 0;
    o.TabSel = 0;
    o.AvCE = 0;
    o.SwapColor = 1;
    o.Text = u"Level";
    o.TextFormat = 0x25;
    o.Shadow = 1;
    o.ShadowColor = 0x102030;
    o.ShadowOX = -7;
    o.ShadowOY = 9;
    o.Arrow = 2;
    o.ArrowHeight = 12;
    // GDI colours are 0x00BBGGRR, so this pen is red, the brush below green and the gradient
    // colour 0xFF0000 blue. A pen's width is a POINT of which GDI uses only x.
    o.Pen = LOGPEN{PS_DASH, {3, 3}, 0x0000FF};
    o.Brush = LOGBRUSH{BS_SOLID, 0x00FF00, 0};
    o.ExtFill = 3;
    o.ExtFillValue = -40;
    o.ExtFillGrad = 4;
    o.ExtFillGradColor = 0xFF0000;
    o.ImageID = u"pump.png";
    o.ImageStyle = 3;
    o.XImage = -4;
    o.YImage = 6;
    o.TransparentColor = 0x00FF00FF;
    // One entry in each map keeps the bytes independent of the order in which the map is walked; a
    // second entry would tie the goldens to that order.
    o.EnsureAliases().SetAt(u"Tank", u"T1");
    o.EnsureProperties().SetAt(u"colour", u"blue");
    // The command text itself holds angle brackets and quotes, so the XML golden also pins how
    // markup characters inside a value are stored.
    o.EnsureCommands().AddTail(u"<cmd n=\"1\"/>");
    // Set after construction, so this rectangle, 100 wide and 50 high, holds whatever rectangle
    // the caller's constructor was given.
    o.LogicalRect = RECT{10, 20, 110, 70};
    // The anchors' and ties' helpers follow their flags when read.
    markup::CMarkupArchive none(0);
    // The element is empty: the read is made for its effect on the helpers, not for data. It has
    // to come after Anchors and SnapTies are set above, as it follows those flags.
    none.SetDoc(u"<obj/>");
    o.SerializeXMLAnchors(none);
}

CDynColorObj ColourItem(double value, DWORD colour, const char16_t* var, const char16_t* text) {
    // Type and BlinkTime are the same for every item; the parameters are what tells the items of
    // the different lists apart.
    CDynColorObj item(false);
    item.Value = value;
    item.Color = colour;
    item.Type = 2;
    item.Var = var;
    item.Text = text;
    item.BlinkTime = 250;
    return item;
}

// Every animation setting away from its default.
void FillAnimations(CDynamicDrawObj& d) {
    // The braces here and below fill members by position, so reordering or inserting a member in
    // those structs shifts the values, often without a compile error.
    d.Visible = {true, u"Vis", 1, 2.5, 0.5, 3};
    d.BG.enabled = d.BG.FG = d.BG.VisA = true;
    d.BG.Var = u"Back";
    d.BG.list = {ColourItem(1.5, 0x112233, u"BackItem", u"b1")};
    d.EG.enabled = d.EG.FG = d.EG.VisA = true;
    d.EG.Var = u"Area";
    // This item's colour has bits set in its top byte, unlike the 24-bit colours of the other
    // items, so a form that kept only 24 bits would show. Its variable is empty and its text set;
    // the FC item below is the other way round.
    d.EG.list = {ColourItem(2, 0xC0000005, u"", u"Edge text")};
    // The six blocks from here to EY carry different numbers, so mixing up two of them, X with Y
    // for instance, changes the bytes.
    d.MX = {true, u"Mx", -5, 50, 3, 4, true};
    d.MY = {true, u"My", 1, 2, 3, 5, true};
    d.SX = {true, u"Sx", 5, 6, 7, 8, false};
    d.SY = {true, u"Sy", 9, 10, 11, 12, false};
    d.EX = {true, u"Ex", 13, 14, 15, 16, false};
    d.EY = {true, u"Ey", 17, 18, 19, 20, false};
    d.Scale = {true, u"Sc", 0.5, 75.25, 10, 90, 17};
    d.FC.enabled = d.FC.FG = true;
    d.FC.Var = u"FillColour";
    d.FC.VarL = u"Level";
    d.FC.VarLL = u"LevelMin";
    d.FC.VarLH = u"LevelMax";
    d.FC.Type = 1;
    d.FC.Low = -10;
    d.FC.High = 90;
    d.FC.LowO = 1;
    d.FC.HighO = 2;
    d.FC.list = {ColourItem(50, 0x00FF00, u"FillItem", u"")};
    d.BList.enabled = true;
    d.BList.Var = u"Pictures";
    CDynBitmapObj bmp;
    // Two pictures inside a single list item cover a list nested in a list.
    bmp.BmpList = {u"one.png", u"two.png"};
    bmp.Style = 3;
    bmp.Var = u"BmpItem";
    d.BList.list = {bmp};
    d.LT = {true, true, u"Txt", u"xx.x", u"Fmt"};
    d.CM.enabled = true;
    d.CM.Var = u"Path";
    d.CM.Low = -1;
    d.CM.High = 10;
    d.CM.points = {{0, 0}, {10, 20}, {-5, 7}};
}

// The zones past the third take random colours when made.
void FixZones(CDrawGaugeObj& g) {
    // Random colours would make the bytes differ from run to run, so every zone from index 3 on
    // gets a grey of its index: zone 3 is 0x030303, zone 4 is 0x040404. The reading test needs the
    // same call before it loads, so that a zone the form leaves out ends with the same colour.
    for (int z = 3; z < CDrawGaugeObj::kZones; ++z) g.Zones[z] = GaugeZone{0x010101u * z, 0, 0, 0, 0, {}, {}};
}

// Every gauge setting away from its default.
void FillGauge(CDrawGaugeObj& g) {
    g.GaugeStyle = 1;
    g.Gap = 9;
    g.BiasBar = true;
    g.NeedleWidth = 3;
    g.NeedleLength = 4;
    g.MajorDiv = 10;
    g.MinorDiv = 4;
    g.LabelEvery = 2;
    g.ScaleFormat = u"x.x";
    g.FormatType = 2;
    g.FormatVar = u"Fmt";
    g.Units = u"bar";
    g.BorderStyle = 2;
    g.KnobBorder = 1;
    g.SliderBorder = 2;
    g.BarBorder = 3;
    g.NeedleBorder = 4;
    g.ShowSlider = false;
    g.ShowTitle = true;
    g.ShowBar = true;
    g.ShowScale = false;
    g.InvertScale = true;
    g.ScaleRB = true;
    g.ShowNeedle = false;
    g.NeedleShadow = false;
    for (int i = 0; i < 8; ++i) {
        // A different colour for each index, from 0x100020 at 0 to 0x800020 at 7, so a swapped
        // pair shows.
        g.Colors[i] = 0x100000u * (i + 1) + 0x20;
        // Only odd indexes get a kept colour, from 0x000200 at 1 to 0x000800 at 7; the even ones
        // stay as constructed, so the goldens hold both kinds.
        if (i % 2) g.KeptColors[i] = 0x000100u * (i + 1);
    }
    g.Variable = u"Pressure";
    g.MinVar = u"PMin";
    g.MaxVar = u"PMax";
    g.OffsetVar = u"POff";
    g.MinValue = -2.5;
    g.MaxValue = 12.75;
    g.StartAngle = -30;
    g.EndAngle = 210;
    g.CenterPos = 2;
    g.KnobStyle = 1;
    g.MaxPercent = 50;
    g.UpdateValue = false;
    g.ScaleFont.lfHeight = -13;
    g.ScaleFont.lfWeight = 700;
    g.ScaleFont.lfItalic = 1;
    // FixZones leaves zones 0 to 2 alone, so this one survives in either call order. Zones 0 and 2
    // keep what the constructor gave them.
    g.Zones[1] = GaugeZone{0x00FFFF, 60, 80, 0, 0, {}, {}};
    // The names follow two slots per zone, start then end: zone 2's end is at 2 x 2 + 1 = 5.
    g.ZoneVars[0] = u"Z0Start";
    g.ZoneVars[5] = u"Z2End";
    // Arrow and ExtFill belong to the base object. The gauge case does not run FillBase, so its
    // other settings stay as constructed.
    g.Arrow = 1;
    g.ExtFill = 2;
}

// Every list box setting away from its default.
void FillListBox(CDrawListBox& l) {
    FillBase(l);
    l.Border = 4;
    l.ShowControl = l.Clickable = false;
    l.SortItems = l.InvertSelection = true;
    l.ListData = u"one,two";
    l.Variable = u"Choice";
    l.ListVariable = u"Choices";
    l.ListFont.lfWeight = 700;
    l.ListFont.lfItalic = 1;
}

// The base settings away from their defaults under one of the framed
// windows' heads.
template <class T, class Base>
std::unique_ptr<CDrawObj> Framed(BYTE Base::*border) {
    // Callers name T, while Base is deduced from the member pointer. It has to be a separate
    // parameter because &T::Border has the type of the class that declares the member, which may
    // be a base of T.
    auto object = std::make_unique<T>(RECT{3, 4, 203, 154});
    FillBase(*object);
    (*object).*border = 1;
    return object;
}

// A pen with every setting away from its default; its colours told apart by
// a seed.
CTrendObj TrendPen(const char16_t* name, DWORD seed) {
    CTrendObj p;
    p.name = name;
    p.var = u"Level";
    p.min = -12.5;
    // The sum is 0.30000000000000004 as a double, not 0.3. A writer that rounded to 15 digits
    // would store 0.3 and read back a different number.
    p.max = 0.1 + 0.2;  // written as the shortest text that reads back
    p.scale = 0;
    p.rb = 1;
    p.fmt = u"xx.xx";
    p.eng = u"m";
    p.visible = 0;
    p.VisibleLegend = 0;
    p.type = CTrendObj::polylineStep;
    p.log = 1;
    p.ssv = 1;
    p.sps = 1;
    p.spl = 1;
    p.edit = 0;
    p.autoScale = 1;
    p.DLCol = u"LevelCol";
    // Multiplying keeps the five colours distinct within a pen and between pens: seed 2 gives
    // 0x020406 here. The largest byte is 7, so no byte carries into the next up to seed 36; seed 0
    // would make all five equal.
    p.rpc = 0x010203 * seed;
    p.rbc = 0x020304 * seed;
    p.rpmc = 0x030405 * seed;
    p.rpac = 0x040506 * seed;
    p.rpxc = 0x050607 * seed;
    p.PlTS = 1;
    // Here the seed is added, touching only the lowest byte: 0x00FF01 for the first pen, 0x00FF02
    // for the second.
    p.stroke = LOGPEN{PS_DOT, {2, 2}, 0x00FF00 + seed};
    p.fill = LOGBRUSH{BS_SOLID, 0x112233 + seed, 0};
    p.showmin = p.showmax = p.showav = 1;
    p.MinLine = LOGPEN{PS_DASH, {1, 1}, 0x0000FF};
    p.MaxLine = LOGPEN{PS_SOLID, {3, 3}, 0xFF0000};
    p.AverageLine = LOGPEN{PS_DASHDOT, {1, 1}, 0x00FFFF};
    return p;
}

// Every trend setting away from its default, two pens.
void FillTrend(CDrawTrendObj& t) {
    t.Pens = {TrendPen(u"Pen1", 1), TrendPen(u"Pen2", 2)};
    // The last pen differs from the first in scale and has an empty format, so both values of each
    // are written. This must follow the assignment above, as back() needs a pen to be there.
    t.Pens.back().scale = 1;
    t.Pens.back().fmt = u"";
    t.borders = 2;
    t.trendarea = t.penarea = t.timearea = t.legendarea = 0;
    t.taraised = 1;
    t.paraised = 1;
    t.timeraised = 0;
    t.laraised = 1;
    t.X = t.Y = t.mX = t.mY = 0;
    t.xnormal = t.ynormal = t.xLog = t.yLog = 1;
    t.nxmainp = 7;
    t.nymainp = 8;
    t.nxminp = 2;
    t.nyminp = 4;
    // One third has no finite decimal or binary form, so this offset too tests that the written
    // text reads back to the same double.
    t.xOff = 1.0 / 3.0;
    t.yOff = -2.25;
    t.sg = 0;
    t.xcol = 0x102030;
    t.ycol = 0x405060;
    t.TrendRunningType = enum_TR_ONLYRUN;
    t.afm = 2;
    t.ShowBreakLines = 0;
    t.ShowLegend = t.ShowPenArea = t.ShowTimeArea = 0;
    t.ShowTitle = 1;
    t.AutoXScale = 1;
    t.vertical = 1;
    t.XYMode = 1;
    t.ShowMsec = 1;
    t.ShowDate = 0;
    t.formatTime = u"%H:%M";
    t.GeneralGap = 7;
    t.PenAreaSize = 12;
    t.maxLegendPen = 6;
    t.ttcol = 0x000080;
    t.rtc = 0x11;
    t.rpc = 0x22;
    t.rtimecol = 0x33;
    t.rlc = 0x44;
    t.rttc = 0x55;
    t.rxc = 0x66;
    t.ryc = 0x77;
    t.page = 3;
    t.MeasureTextColor = 0x0000FF;
    t.TimeFrameBtnColor = 0x123456;
    t.CompareTimeFrameBtnColor = 0x654321;
    t.ShowTimeFrameBtn = t.ShowCompareTimeFrameBtn = 0;
    t.ShowPagePrevBtn = t.ShowPrevBtn = t.ShowPauseRunBtn = t.ShowNextBtn = t.ShowPageNextBtn = t.ShowExpandBtn = 1;
    t.ShowZoomBtn = 1;
    t.ShowMeasureBtn = 0;
    t.ShowFirstPointBtn = t.ShowLastPointBtn = t.ShowNextPointBtn = t.ShowPrevPointBtn = 1;
    t.ButtonSize = enum_trdz_large;
    t.ButtonPos = enum_trda_left;
    // Entries 0, 7 and 20 are filled and the rest left alone, so the forms have to keep the index
    // of each text. The frame-unit captions sit at 14 plus the frame kind, which makes 20 the one
    // for kind 6.
    t.ButtonTexts[0] = u"<<";
    t.ButtonTexts[7] = u"Measure";
    t.ButtonTexts[20] = u"Year";
    t.samples = 500;
    t.rechour = 1;
    t.recmin = 2;
    t.recsec = 3;
    t.recmsec = 400;
    t.spu = 6;
    t.vhour = 2;
    t.vmin = 30;
    t.vsec = 15;
    t.NetworkServer = u"server1";
    t.BackupServer = u"server2";
    t.MaxCount = 2000;
    t.LoadOnSeparateThread = 1;
    t.CommandVariables[CDrawTrendObj::VarEnable] = u"TrendOn";
    t.CommandVariables[CDrawTrendObj::VarReset] = u"TrendReset";
    t.TrendBrush = LOGBRUSH{BS_SOLID, 0x101010, 0};
    t.PenBrush = LOGBRUSH{BS_SOLID, 0x202020, 0};
    t.TimeBrush = LOGBRUSH{BS_SOLID, 0x303030, 0};
    t.LegendBrush = LOGBRUSH{BS_SOLID, 0x404040, 0};
    t.RecordOnFile = 1;
    t.file = u"trendlog";
    t.cache = 50;
    t.filelength = 20;
    t.numfiles = 5;
    t.startnew = 0;
    t.sep = 59;
    t.logger = u"Logger1";
    t.query = u"SELECT 1";
    t.filter = u"x > 0";
    t.sort = u"x";
    t.ScaleFont.lfWeight = 700;
    t.LegendFont.lfItalic = 1;
    // Both angles are in tenths of a degree, so 450 is 45 degrees. GDI expects the two to be equal
    // in its default graphics mode.
    t.TimeFont.lfEscapement = t.TimeFont.lfOrientation = 450;
}

// A data analysis, expanded: the hidden areas and buttons are kept aside and
// written from there.
void FillAnalysis(CDrawTrendObj& t) {
    // Has to come first: it sets samples to 500, which would undo the 20000 below.
    FillTrend(t);
    t.DataAnalysis = 1;
    t.TimeScale = 0;
    t.DateFrameQueryType = 2;
    t.samples = 20000;
    t.Expanded = 1;
    for (int i = 0; i < CDrawTrendObj::KeptFlagCount; ++i) {
        // Kept flags alternate 0, 1, 0, 1 while the live flags they stand for are all cleared. At
        // every odd index the two differ, so a writer that took the live flag would store 0 where
        // the golden has 1.
        t.KeptFlags[i] = static_cast<BYTE>(i % 2);
        *t.ExpandFlag(i) = 0;
    }
    t.Pens.front().KeptScale = 0;
}

}  // namespace

TEST_F(StoredFormGolden, WrittenFormsKeepTheirBytes) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CDrawObj>()> make;
    };
    const Case cases[] = {
        {"rect_default",
         [] {
             return std::make_unique<CDrawRect>(RECT{0, 0, 10, 10});
         }},
        {"rect_settings",
         [] {
             auto rect = std::make_unique<CDrawRect>();
             FillBase(*rect);
             return rect;
         }},
        {"rect_animations",
         [] {
             auto rect = std::make_unique<CDrawRect>();
             // The animations get a plain pointer to their rectangle. It stays valid after the
             // return, because only the unique_ptr moves, not the object.
             rect->Dynamics = new CDynamicDrawObj(rect.get());
             FillAnimations(*rect->Dynamics);
             return rect;
         }},
        {"gauge_default",
         [] {
             auto gauge = std::make_unique<CDrawGaugeObj>(RECT{0, 0, 100, 100});
             FixZones(*gauge);
             return gauge;
         }},
        {"gauge_settings",
         [] {
             auto gauge = std::make_unique<CDrawGaugeObj>(RECT{5, 6, 105, 86});
             FixZones(*gauge);
             FillGauge(*gauge);
             return gauge;
         }},
        {"trend_default",
         [] {
             return std::unique_ptr<CDrawObj>(new CDrawTrendObj(RECT{0, 0, 200, 100}));
         }},
        {"trend_settings",
         [] {
             std::unique_ptr<CDrawObj> trend(new CDrawTrendObj(RECT{4, 8, 304, 208}));
             // The cast is valid because the object was created as a trend on the line before; the
             // pointer is held as the base type only to match the return type.
             FillTrend(static_cast<CDrawTrendObj&>(*trend));
             return trend;
         }},
        {"trend_analysis",
         [] {
             std::unique_ptr<CDrawObj> trend(new CDrawTrendObj(RECT{4, 8, 304, 208}));
             FillAnalysis(static_cast<CDrawTrendObj&>(*trend));
             return trend;
         }},
        {"listbox_default",
         [] {
             return std::make_unique<CDrawListBox>(RECT{0, 0, 100, 80});
         }},
        {"listbox_settings",
         [] {
             auto list = std::make_unique<CDrawListBox>(RECT{2, 3, 102, 83});
             FillListBox(*list);
             return list;
         }},
        {"alarmwnd_settings", [] { return Framed<CDrawAlarmWnd>(&CDrawAlarmWnd::Border); }},
        {"hislogwnd_settings", [] { return Framed<CDrawHisLogWnd>(&CDrawHisLogWnd::Border); }},
        {"gridbox_settings", [] { return Framed<CDrawGridBox>(&CDrawGridBox::Border); }},
        {"hourselector_settings", [] { return Framed<CDrawHourSelector>(&CDrawHourSelector::border); }},
    };
    // One object goes through all three writes, so a write that altered it would show in the next
    // golden. The checks are EXPECTs: a mismatch does not stop the others, and an update run goes
    // on to the remaining files.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CDrawObj> object = c.make();
        const std::string name = c.name;
        std::string why = CompareBytes(XML(*object, false), name + ".xml");
        EXPECT_TRUE(why.empty()) << why;
        why = CompareBytes(XML(*object, true), name + "_all.xml");
        EXPECT_TRUE(why.empty()) << why;
        why = CompareBytes(Binary(*object), name + ".bin");
        EXPECT_TRUE(why.empty()) << why;
    }
}

// What the settings' forms write is what they read back: loading a golden
// and writing it again gives the same bytes.
TEST_F(StoredFormGolden, ReadingAGoldenWritesItAgain) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CDrawObj>()> make;
    };
    // The objects are fresh and nearly bare, so what they write afterwards can only come from the
    // file or from constructor defaults. The rectangle for the animations, for one, is given no
    // Dynamics here.
    const Case cases[] = {
        {"rect_settings", [] { return std::make_unique<CDrawRect>(); }},
        {"rect_animations", [] { return std::make_unique<CDrawRect>(); }},
        {"gauge_settings",
         [] {
             auto gauge = std::make_unique<CDrawGaugeObj>();
             FixZones(*gauge);
             return gauge;
         }},
        {"trend_settings", [] { return std::unique_ptr<CDrawObj>(new CDrawTrendObj()); }},
        {"trend_analysis", [] { return std::unique_ptr<CDrawObj>(new CDrawTrendObj()); }},
        {"listbox_settings", [] { return std::make_unique<CDrawListBox>(); }},
        {"alarmwnd_settings", [] { return std::make_unique<CDrawAlarmWnd>(); }},
        {"hislogwnd_settings", [] { return std::make_unique<CDrawHisLogWnd>(); }},
        {"gridbox_settings", [] { return std::make_unique<CDrawGridBox>(); }},
        {"hourselector_settings", [] { return std::make_unique<CDrawHourSelector>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        const std::string base = testgolden::DataDir() + "drawing/storedforms/" + name;
        std::ifstream xf(base + ".xml", std::ios::binary), bf(base + ".bin", std::ios::binary);
        // ASSERT leaves the whole test, so one missing golden also skips the cases after it. In an
        // update run the files are there in time, since Google Test runs the tests of a suite in
        // the order they are defined unless told to shuffle.
        ASSERT_TRUE(xf && bf);
        const std::string xml((std::istreambuf_iterator<char>(xf)), std::istreambuf_iterator<char>());
        // Not const, unlike the XML text, because the memory file below takes a writable pointer.
        std::string bin((std::istreambuf_iterator<char>(bf)), std::istreambuf_iterator<char>());

        std::unique_ptr<CDrawObj> fromXML = c.make();
        markup::CMarkupArchive ar(0);
        ASSERT_TRUE(ar.SetDoc(CString(xml).GetString()));
        ASSERT_TRUE(ar.FindElem(u"obj"));
        ar.IntoElem();
        fromXML->SerializeXML(ar);
        // Both sides are filtered alike. The golden was written with defaults left out, so a
        // setting missing from it has to come out of the read at its default, or it would be
        // written as an extra line.
        EXPECT_EQ(SettingsLines(XML(*fromXML, false)), SettingsLines(xml));

        // A second new object, so that a setting the binary read misses is not hidden by one the
        // XML read has filled in.
        std::unique_ptr<CDrawObj> fromBinary = c.make();
        {
            // The file works directly on bin's buffer, so bin must not be resized while file and
            // archive exist. They end with the scope, the archive first.
            CMemFile file(reinterpret_cast<BYTE*>(bin.data()), static_cast<UINT>(bin.size()));
            CArchive in(&file, CArchive::load);
            fromBinary->Serialize(in);
        }
        // Compared whole, with nothing filtered out: the binary form has to bring back fonts and
        // anchors exactly as well.
        EXPECT_EQ(Binary(*fromBinary), bin);
    }
}
