// Historical-log and trace windows: defaults, the screen file's XML and the
// compiled record, copies, texts and variable names.
#include "platform/platform.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/viewers/DrawHisLogWnd.h"
#include "runtime/drawing/viewers/DrawTraceDBWnd.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "platform/mfc/Exception.h"
#include "tests/common/RuntimeFakes.h"
#include "tests/runtime/drawing/viewers/LogWndTestSupport.h"
#include "tests/common/StoredForms.h"

#include <gtest/gtest.h>

using namespace logwndtest;

namespace {

using testutil::LoadBinary;
using testutil::LoadXML;
using testutil::SaveBinary;
using testutil::SaveXML;

// Entry i is the place of field i in the window, so the index names the field and the value its
// column. In the defaults below, {0, 1, 2, -1, 3, ...} means field 3 has no place (-1) and field 4
// stands at place 3.
std::vector<int> Positions(const CListWindowFrame& w) {
    std::vector<int> out;
    for (const ListColumnSetting& c : w.Columns) out.push_back(c.position);
    return out;
}

// Every setting of a historical-log window away from its default.
void SetAll(CDrawHisLogWnd& w) {
    w.LogicalRect = RECT{10, 20, 330, 260};
    w.Border = 2;
    // The positions run backwards so that each field gets a place other than its default. With
    // eight fields, field 0 gets 7 and field 7 gets 0, while the widths run from 50 to 57;
    // captions carry the index, so a value stored under the wrong field is noticed.
    for (int i = 0; i < HISLOG_FIELD_COUNT; ++i) {
        w.Columns[i].caption = CString(u"Cap") + CString(plat::Format(u"%d", i));
        w.Columns[i].position = HISLOG_FIELD_COUNT - 1 - i;
        w.Columns[i].width = 50 + i;
    }
    w.FormatDuration = u"%H h";
    w.FormatDateTime = u"%d.%m.%Y";
    w.IncludeMilliseconds = true;
    w.AutoLayout = false;
    w.ShowControl = false;
    w.Clickable = false;
    w.IconButtons = true;
    w.Buttons[LOGWND_BUTTON_REFRESH] = {false, u"Reload"};
    w.Buttons[LOGWND_BUTTON_FILTER] = {true, u"Choose"};
    w.FlatGrid = true;
    w.BarSize = 2;
    w.BarPos = 0;
    w.Project = u"Child";
    w.EventType = HISLOG_ALL;
    // Zero differs from the default of 1000, so it has to be written out as a value; a writer that
    // left zeros out would bring back 1000 on reading.
    w.MaxCount = 0;
    w.NetworkServer = u"Server";
    w.BackupServer = u"Backup";
    // Height and weight change while the face name is left alone; ExpectAll still looks for the
    // default face, so a font must come back whole, including its untouched parts.
    w.ListFont.lfHeight = -20;
    w.ListFont.lfWeight = 700;
}

// Repeats the values of SetAll as literals, so a change to one function needs the same change in
// the other. The text in how goes into each failure message and tells which route (xml, record,
// copy or clone) lost the setting.
void ExpectAll(const CDrawHisLogWnd& w, const char* how) {
    EXPECT_EQ(w.LogicalRect.left, 10) << how;
    EXPECT_EQ(w.LogicalRect.bottom, 260) << how;
    EXPECT_EQ(w.Border, 2) << how;
    for (int i = 0; i < HISLOG_FIELD_COUNT; ++i) {
        EXPECT_EQ(w.Columns[i].caption, CString(u"Cap") + CString(plat::Format(u"%d", i))) << how;
        EXPECT_EQ(w.Columns[i].position, HISLOG_FIELD_COUNT - 1 - i) << how;
        EXPECT_EQ(w.Columns[i].width, 50 + i) << how;
    }
    EXPECT_EQ(w.FormatDuration, u"%H h") << how;
    EXPECT_EQ(w.FormatDateTime, u"%d.%m.%Y") << how;
    EXPECT_TRUE(w.IncludeMilliseconds) << how;
    EXPECT_FALSE(w.AutoLayout) << how;
    EXPECT_FALSE(w.ShowControl) << how;
    EXPECT_FALSE(w.Clickable) << how;
    EXPECT_TRUE(w.IconButtons) << how;
    EXPECT_FALSE(w.Buttons[LOGWND_BUTTON_REFRESH].show) << how;
    EXPECT_EQ(w.Buttons[LOGWND_BUTTON_REFRESH].caption, u"Reload") << how;
    EXPECT_EQ(w.Buttons[LOGWND_BUTTON_FILTER].caption, u"Choose") << how;
    EXPECT_TRUE(w.FlatGrid) << how;
    EXPECT_EQ(w.BarSize, 2) << how;
    EXPECT_EQ(w.BarPos, 0) << how;
    EXPECT_EQ(w.Project, u"Child") << how;
    EXPECT_EQ(w.EventType, HISLOG_ALL) << how;
    EXPECT_EQ(w.MaxCount, 0u) << how;
    EXPECT_EQ(w.NetworkServer, u"Server") << how;
    EXPECT_EQ(w.BackupServer, u"Backup") << how;
    EXPECT_EQ(w.ListFont.lfHeight, -20) << how;
    EXPECT_EQ(w.ListFont.lfWeight, 700) << how;
    EXPECT_EQ(std::u16string(w.ListFont.lfFaceName), u"Tahoma") << how;
}

TEST(HisLogSettings, KindsAreMadeByTypeName) {
    RegisterDrawObjectKinds();
    std::unique_ptr<CDrawObj> log(CreateDrawObjectByName(u"HisLogWnd", 0));
    std::unique_ptr<CDrawObj> trace(CreateDrawObjectByName(u"TraceDBWnd", 0));
    // dynamic_cast gives null both for a wrong kind and for a null object, so one check covers an
    // unknown type name as well as a name bound to another class.
    EXPECT_TRUE(dynamic_cast<CDrawHisLogWnd*>(log.get()));
    EXPECT_TRUE(dynamic_cast<CDrawTraceDBWnd*>(trace.get()));
}

TEST(HisLogSettings, Defaults) {
    CDrawHisLogWnd w;
    EXPECT_EQ(Positions(w), (std::vector<int>{0, 1, 2, -1, 3, -1, -1, -1}));
    // A width of -1 is what a column holds until one is set; the XML reading test sees the same -1
    // when the attribute is absent.
    for (const ListColumnSetting& c : w.Columns) EXPECT_EQ(c.width, -1);
    EXPECT_EQ(w.GetDefaultFieldCaption(HISLOG_FIELD_TEXT), u"Event Text");
    EXPECT_EQ(w.GetDefaultFieldCaption(HISLOG_FIELD_EVENT), u"Event Id");
    EXPECT_EQ(w.GetDefaultFieldCaption(HISLOG_FIELD_COMMENT), u"Comment");
    EXPECT_EQ(w.GetDefaultButtonCaption(LOGWND_BUTTON_REFRESH), u"Refresh (F5)");
    EXPECT_EQ(w.GetDefaultButtonCaption(LOGWND_BUTTON_FILTER), u"Filter (F2)");
    EXPECT_EQ(w.Border, 4);
    EXPECT_EQ(w.BarPos, 3);
    EXPECT_EQ(w.MaxCount, 1000u);
    EXPECT_EQ(w.EventType, HISLOG_SYSTEM);
    EXPECT_EQ(w.Pen.lopnColor, 0xC0000008u);  // system window text
    EXPECT_EQ(w.Brush.lbColor, 0xC0000005u);  // system window
    EXPECT_EQ(w.ListFont.lfWeight, 400);
    EXPECT_EQ(w.ListFont.lfPitchAndFamily, 0x22);
    CString name, type;
    // The number is appended to the name but not to the type: 7 gives "Log Window7" and plain "Log
    // Window".
    w.ObjectNumber = 7;
    EXPECT_EQ(w.GetObjectInfo(name, type, FALSE), 101);
    EXPECT_EQ(name, u"Log Window7");
    EXPECT_EQ(type, u"Log Window");
    CStringList events;
    int count = 0;
    w.GetEventPrototypes(events, &count, FALSE);
    EXPECT_EQ(count, 30);
    // The window's own two events close the list at indexes 28 and 29. An event added ahead of
    // them shifts both indexes and the count of 30.
    EXPECT_EQ(events.GetAt(events.FindIndex(28)), u"Sub OnRefresh(bRet As Boolean) '#Handles Optional");
    EXPECT_EQ(events.GetAt(events.FindIndex(29)), u"Sub OnFilter(bRet As Boolean) '#Handles Optional");
}

TEST(HisLogSettings, XmlAndCompiledRecordKeepEverySetting) {
    CDrawHisLogWnd w;
    SetAll(w);
    const CString xml = SaveXML(w);
    // Looks for the stored text itself, since a round trip would still pass if writer and reader
    // changed an attribute name together. The numbers follow from SetAll: the text field is index
    // 0, so its place is 8 - 1 - 0 = 7, and the comment field is index 7, so its width is 50 + 7 =
    // 57.
    for (const char16_t* key : {u"TextPos=\"7\"", u"CommentWidth=\"57\"", u"FlatGrid=\"1\"", u"Size=\"2\"",
                                u"MaxCount=\"0\"", u"EventType=\"3\"", u"IncludeMilliseconds=\"1\"", u"<Border>2"})
        EXPECT_GE(xml.Find(key), 0) << U8(key) << "\n" << U8(xml);
    // Each route fills a new window that starts from the defaults, so a setting dropped on the way
    // shows up as its default value.
    CDrawHisLogWnd fromXml;
    LoadXML(fromXml, xml);
    ExpectAll(fromXml, "xml");

    CDrawHisLogWnd fromRecord;
    LoadBinary(fromRecord, SaveBinary(w));
    ExpectAll(fromRecord, "record");

    CDrawHisLogWnd copy;
    copy.CopyFrom(w, nullptr);
    ExpectAll(copy, "copy");
    std::unique_ptr<CDrawObj> clone(w.Clone(nullptr));
    ExpectAll(*dynamic_cast<CDrawHisLogWnd*>(clone.get()), "clone");
}

TEST(HisLogSettings, XmlReadingRules) {
    struct Case {
        const char16_t* style;
        bool milliseconds;
        int textWidth;
        int timePos;
    } cases[] = {
        {u"IncludeMilliseconds=\"true\"", true, -1, 1},
        {u"IncludeMilliseconds=\"1\" TimePos=\"5\"", true, -1, 5},
        {u"IncludeMilliseconds=\"yes\"", false, -1, 1},
        {u"IncludeMilliseconds=\"\" TextWidth=\"120\"", false, 120, 1},
    };
    // A bar size or side beyond the known ones reads as the largest.
    {
        // Size 7 is cut to 2 and Pos 9 to 3, rather than being kept as read.
        CDrawHisLogWnd w;
        LoadXML(w, u"<obj><type x=\"1\" y=\"2\" width=\"30\" height=\"40\"/><style Size=\"7\" Pos=\"9\"/></obj>");
        EXPECT_EQ(w.BarSize, 2);
        EXPECT_EQ(w.BarPos, 3);
    }
    // "true" and "1" switch the milliseconds on, while "yes" and an empty value leave them off.
    // Attributes missing from a case keep the column defaults, width -1 and place 1.
    for (const Case& c : cases) {
        CDrawHisLogWnd w;
        LoadXML(w, CString(u"<obj><type x=\"1\" y=\"2\" width=\"30\" height=\"40\"/><style ") + c.style + u"/></obj>");
        EXPECT_EQ(w.IncludeMilliseconds, c.milliseconds) << U8(c.style);
        EXPECT_EQ(w.Columns[HISLOG_FIELD_TEXT].width, c.textWidth) << U8(c.style);
        EXPECT_EQ(w.Columns[HISLOG_FIELD_TIME].position, c.timePos) << U8(c.style);
        // The element holds a corner and a size, the rectangle holds edges: right is 1 + 30 = 31
        // and bottom is 2 + 40 = 42.
        EXPECT_EQ(w.LogicalRect.right, 31);
        EXPECT_EQ(w.LogicalRect.bottom, 42);
        EXPECT_EQ(w.MaxCount, 1000u);  // no Execution element: the default stays
    }
}

TEST(HisLogSettings, TextStrings) {
    CDrawHisLogWnd w;
    w.Columns[HISLOG_FIELD_USER].caption = u"Operator";
    w.Buttons[LOGWND_BUTTON_FILTER].caption = u"Choose";
    w.FormatDateTime = u"%d";
    CMapStringToString map;
    w.GetTextStrings(map);
    CString value;
    EXPECT_TRUE(map.Lookup(u"Operator", value));
    EXPECT_TRUE(map.Lookup(u"Choose", value));
    // A date format is a setting and not a text for translation, so it must stay out of the map
    // while captions go in.
    EXPECT_FALSE(map.Lookup(u"%d", value));
    // The key is the present text and the value its replacement, so the map filled by
    // GetTextStrings can be edited and handed straight back.
    map.SetAt(u"Operator", u"Bediener");
    w.ReplaceTextStrings(map);
    EXPECT_EQ(w.Columns[HISLOG_FIELD_USER].caption, u"Bediener");
}

TEST(TraceSettings, DefaultsRecordAndVariableNames) {
    CDrawTraceDBWnd w;
    // Eleven fields, five of them placed: fields 5 and 6 follow at places 3 and 4 because fields 3
    // and 4 have none.
    EXPECT_EQ(Positions(w), (std::vector<int>{0, 1, 2, -1, -1, 3, 4, -1, -1, -1, -1}));
    EXPECT_EQ(w.Pen.lopnColor, 0xFFFFFFu);
    EXPECT_EQ(w.Brush.lbColor, 0x808080u);
    EXPECT_EQ(w.GetDefaultFieldCaption(TRACE_FIELD_VARDESC), u"Variable Description");
    CString name, type;
    w.ObjectNumber = 3;
    EXPECT_EQ(w.GetObjectInfo(name, type, FALSE), 102);
    EXPECT_EQ(name, u"TraceDB Window3");

    for (int i = 0; i < TRACE_FIELD_COUNT; ++i) {
        w.Columns[i].caption = CString(u"C") + CString(plat::Format(u"%d", i));
        w.Columns[i].position = i;
        w.Columns[i].width = 10 + i;
    }
    w.Variable = u"Level";
    w.Project = u"Child";
    w.MaxCount = 5;
    w.IncludeMilliseconds = true;
    w.BarPos = 1;
    w.Border = 1;
    for (const char* how : {"xml", "record"}) {
        // A new window for each form, so that values read from the XML cannot hide a loss in the
        // record.
        CDrawTraceDBWnd r;
        if (std::string(how) == "xml")
            LoadXML(r, SaveXML(w));
        else
            LoadBinary(r, SaveBinary(w));
        for (int i = 0; i < TRACE_FIELD_COUNT; ++i) {
            EXPECT_EQ(r.Columns[i].caption, w.Columns[i].caption) << how << i;
            EXPECT_EQ(r.Columns[i].position, i) << how << i;
            EXPECT_EQ(r.Columns[i].width, 10 + i) << how << i;
        }
        EXPECT_EQ(r.Variable, u"Level") << how;
        EXPECT_EQ(r.Project, u"Child") << how;
        EXPECT_EQ(r.MaxCount, 5u) << how;
        EXPECT_TRUE(r.IncludeMilliseconds) << how;
        EXPECT_EQ(r.BarPos, 1) << how;
        EXPECT_EQ(r.Border, 1) << how;
    }
    // The four later fields sit at the end of the compiled record: their
    // captions are the last texts before the drawing object's own part.
    const std::vector<BYTE> bytes = SaveBinary(w);
    // The caption of field 10, the last one. Texts are searched as UTF-16 bytes, two per
    // character, hence the size times two.
    const std::u16string last = u"C10";
    const auto* text = reinterpret_cast<const BYTE*>(last.data());
    auto at = std::search(bytes.begin(), bytes.end(), text, text + last.size() * 2);
    auto first = std::search(bytes.begin(), bytes.end(), reinterpret_cast<const BYTE*>(u"Child"),
                             reinterpret_cast<const BYTE*>(u"Child") + 10);
    // A failed search returns end(), which lies after any position found and would satisfy the
    // order check, so both results are tested against it first.
    EXPECT_TRUE(at != bytes.end() && first != bytes.end() && at > first);

    // The variable takes part in the project's renaming; the border can be
    // set like the other windows'.
    CStringList used;
    w.GetUsedVariables(used);
    EXPECT_TRUE(used.Find(u"Level"));
    CMapStringToString map;
    map.SetAt(u"Level", u"TankLevel");
    w.ReplaceVariableNames(map);
    EXPECT_EQ(w.Variable, u"TankLevel");
    w.SetBorderType(3);
    EXPECT_EQ(w.Border, 3);
    // A window without a variable must add no entry, not even an empty name.
    CDrawTraceDBWnd empty;
    CMapStringToString names;
    empty.GetVariableNames(names);
    EXPECT_EQ(names.GetCount(), 0);
}

// Offers one window as the style template, and just to objects of exactly its runtime class: the
// class pointers are compared, so a derived class does not match. Any other kind, or no style set,
// gets null.
class StyleScreen : public FakeScreen {
public:
    CDrawObj* FindStyleTemplate(const CRuntimeClass* kind) const override {
        return style && style->GetRuntimeClass() == kind ? style : nullptr;
    }
    // Borrowed, not owned; the test keeps the window alive for as long as the screen may hand it
    // out.
    CDrawObj* style = nullptr;
};

TEST(LogWndStyle, TheStyleSourceGivesColoursAndListFont) {
    // Declared first and therefore destroyed last, so the windows that point to the screen are
    // gone before it.
    StyleScreen screen;
    CDrawTraceDBWnd style;
    style.Brush.lbColor = 0x112233;
    style.Pen.lopnColor = 0x445566;
    style.ListFont.lfHeight = -30;
    screen.style = &style;
    CDrawTraceDBWnd w;
    w.SetScreen(&screen);
    w.StyleSourceBack = 1;
    w.StyleSourceFore = 1;
    // Background, foreground and font are switched separately: the first call takes both colours
    // but leaves the font height, and the second, with the flag set, takes the font too.
    w.StyleSourceFont = 0;
    w.ApplyStyleSource();
    EXPECT_EQ(w.Brush.lbColor, 0x112233u);
    EXPECT_EQ(w.Pen.lopnColor, 0x445566u);
    EXPECT_NE(w.ListFont.lfHeight, -30);
    w.StyleSourceFont = 1;
    w.ApplyStyleSource();
    EXPECT_EQ(w.ListFont.lfHeight, -30);
    // A historical-log window is not styled by a trace window.
    CDrawHisLogWnd log;
    log.SetScreen(&screen);
    log.StyleSourceBack = 1;
    // The template lookup yields null for this kind, so the brush keeps its default although the
    // background flag is set.
    log.ApplyStyleSource();
    EXPECT_EQ(log.Brush.lbColor, 0xC0000005u);
}

TEST(LogWndPools, TheLimitRefusesOneWindowMore) {
    std::vector<CString> shown;
    // Put in place before a limit is reached, so the refusal messages land in shown and are
    // answered with OK.
    testutil::ScopedMessageBox box([&](const CString& text, UINT, UINT) {
        shown.push_back(text);
        return IDOK;
    });
    // These limits are global to the process and counted per kind; with 1 each, the first window
    // of both kinds still succeeds. They go back to 0 at the end.
    GetGlobalData().m_nDrawHisLogWndhHeap = 1;
    GetGlobalData().m_nDrawTraceDBWndhHeap = 1;
    std::unique_ptr<CDrawHisLogWnd> log(new CDrawHisLogWnd);
    std::unique_ptr<CDrawTraceDBWnd> trace(new CDrawTraceDBWnd);
    int refused = 0;
    try {
        std::unique_ptr<CDrawHisLogWnd> more(new CDrawHisLogWnd);
    } catch (CMemoryException* e) {
        // An MFC exception is caught by pointer and belongs to the handler, which has to release
        // it with Delete.
        e->Delete();
        ++refused;
    }
    try {
        std::unique_ptr<CDrawTraceDBWnd> more(new CDrawTraceDBWnd);
    } catch (CMemoryException* e) {
        e->Delete();
        ++refused;
    }
    EXPECT_EQ(refused, 2);
    // Stops the test on a wrong count, because the next lines index both messages.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_GE(shown[0].Find(u"DrawHisLogWnd"), 0);
    // Messages arrive in the order of the attempts. The trace window's text says "DrawTraceWnd",
    // without the DB of its class name.
    EXPECT_GE(shown[1].Find(u"DrawTraceWnd"), 0);
    log.reset();
    trace.reset();
    GetGlobalData().m_nDrawHisLogWndhHeap = 0;
    GetGlobalData().m_nDrawTraceDBWndhHeap = 0;
}

}  // namespace
