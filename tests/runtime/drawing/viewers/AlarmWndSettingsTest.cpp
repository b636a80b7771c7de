// Alarm window settings: every setting through the screen's XML and through
// the compiled record and back, the readers' defaults and clamps, and the
// type name in the registry.
#include "platform/platform.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/viewers/DrawAlarmWnd.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <gtest/gtest.h>

namespace {

// Every setting away from its default.
void SetEverything(CDrawAlarmWnd& w) {
    // Each setting gets a value that a fresh window does not have, so a reader or writer that
    // skips one leaves a difference for ExpectSame to find. A setting added to the window needs a
    // line here and one in ExpectSame.
    for (int k = 0; k < CDrawAlarmWnd::fieldCount; ++k) {
        ListColumnSetting& c = w.Columns[static_cast<size_t>(k)];
        c.caption = CString(u"Col") + CString(plat::Format(u"%d", k));
        // The order is reversed: column 0 gets 13, column 1 gets 12. Numbering the columns in
        // sequence while reading would not pass for the stored positions.
        c.position = 13 - k;
        c.width = 40 + k;
    }
    for (int b = 0; b < CDrawAlarmWnd::buttonCount; ++b) {
        // Shown and hidden buttons alternate, so flags that slip by one button come back wrong.
        w.Buttons[static_cast<size_t>(b)].show = b % 2 == 0;
        w.Buttons[static_cast<size_t>(b)].caption = CString(u"B") + CString(plat::Format(u"%d", b));
    }
    w.Border = 2;
    w.Clickable = false;
    w.AutoLayout = false;
    w.ShowControl = false;
    w.IconButtons = true;
    w.BarSize = 2;
    w.BarPos = 1;
    w.FormatDateTime = u"%H:%M";
    w.FormatDurationText = u"%M:%S";
    w.IncludeMilliseconds = true;
    // The three colour bytes differ from each other, so swapping red and blue on the way through
    // would show: 0x123456 would come back as 0x563412.
    w.BackHisCol = 0x123456;
    w.TextHisCol = 0x654321;
    w.OpenPreview = true;
    w.BlinkTime = 250;
    w.NetworkServer = u"Station2";
    w.BackupServer = u"Station3";
    w.MaxCount = 77;
    w.RefreshTime = 3000;
    w.FilterArea = u"Pump*";
    w.FilterAlarmText = u"*high*";
    w.FilterType = 31;
    w.FilterSeverity = 5;
    w.FilterCondition = 2;
    // At 96 dots per inch 16 pixels are 16 * 72 / 96 = 12 points exactly. A height that is not a
    // whole number of points, such as 17 (12.75), could come back changed by rounding.
    w.ListFont.lfHeight = -16;  // 12 points: the XML keeps points
    w.ListFont.lfWeight = 700;
    w.LogicalRect = RECT{10, 20, 410, 320};
    w.Brush.lbColor = 0x00FFEE;
    w.Pen.lopnColor = 0x112233;
}

// EXPECT checks carry on after a failure, so one run lists every setting that differs. WindowKind
// is compared too, although SetEverything leaves it as constructed.
void ExpectSame(const CDrawAlarmWnd& a, const CDrawAlarmWnd& b) {
    for (int k = 0; k < CDrawAlarmWnd::fieldCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(a.Columns[static_cast<size_t>(k)].caption, b.Columns[static_cast<size_t>(k)].caption);
        EXPECT_EQ(a.Columns[static_cast<size_t>(k)].position, b.Columns[static_cast<size_t>(k)].position);
        EXPECT_EQ(a.Columns[static_cast<size_t>(k)].width, b.Columns[static_cast<size_t>(k)].width);
    }
    for (int i = 0; i < CDrawAlarmWnd::buttonCount; ++i) {
        EXPECT_EQ(a.Buttons[static_cast<size_t>(i)].show, b.Buttons[static_cast<size_t>(i)].show);
        EXPECT_EQ(a.Buttons[static_cast<size_t>(i)].caption, b.Buttons[static_cast<size_t>(i)].caption);
    }
    EXPECT_EQ(a.WindowKind, b.WindowKind);
    EXPECT_EQ(a.Border, b.Border);
    EXPECT_EQ(a.Clickable, b.Clickable);
    EXPECT_EQ(a.AutoLayout, b.AutoLayout);
    EXPECT_EQ(a.ShowControl, b.ShowControl);
    EXPECT_EQ(a.IconButtons, b.IconButtons);
    EXPECT_EQ(a.BarSize, b.BarSize);
    EXPECT_EQ(a.BarPos, b.BarPos);
    EXPECT_EQ(a.FormatDateTime, b.FormatDateTime);
    EXPECT_EQ(a.FormatDurationText, b.FormatDurationText);
    EXPECT_EQ(a.IncludeMilliseconds, b.IncludeMilliseconds);
    EXPECT_EQ(a.BackHisCol, b.BackHisCol);
    EXPECT_EQ(a.TextHisCol, b.TextHisCol);
    EXPECT_EQ(a.OpenPreview, b.OpenPreview);
    EXPECT_EQ(a.BlinkTime, b.BlinkTime);
    EXPECT_EQ(a.NetworkServer, b.NetworkServer);
    EXPECT_EQ(a.BackupServer, b.BackupServer);
    EXPECT_EQ(a.MaxCount, b.MaxCount);
    EXPECT_EQ(a.RefreshTime, b.RefreshTime);
    EXPECT_EQ(a.FilterArea, b.FilterArea);
    EXPECT_EQ(a.FilterAlarmText, b.FilterAlarmText);
    EXPECT_EQ(a.FilterType, b.FilterType);
    EXPECT_EQ(a.FilterSeverity, b.FilterSeverity);
    EXPECT_EQ(a.FilterCondition, b.FilterCondition);
    EXPECT_EQ(a.ListFont.lfHeight, b.ListFont.lfHeight);
    EXPECT_EQ(a.ListFont.lfWeight, b.ListFont.lfWeight);
    // The face name is a character array. Copying it into a string compares the text up to the
    // terminator; comparing the arrays directly would compare their addresses.
    EXPECT_EQ(std::u16string(a.ListFont.lfFaceName), std::u16string(b.ListFont.lfFaceName));
    EXPECT_TRUE(EqualRect(&a.LogicalRect, &b.LogicalRect));
    EXPECT_EQ(a.Brush.lbColor, b.Brush.lbColor);
    EXPECT_EQ(a.Pen.lopnColor, b.Pen.lopnColor);
}

// SerializeXML serves both directions and the archive's mode picks one, which is why the window is
// not const even for writing. The call sits between IntoElem and OutOfElem so that the settings
// land inside the child element where FromXml looks for them.
CString ToXml(CDrawAlarmWnd& w) {
    markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
    ar.AddElem(u"child");
    ar.IntoElem();
    w.SerializeXML(ar);
    ar.OutOfElem();
    return ar.GetDoc();
}

// A failed ASSERT returns from this function only. The calling test goes on with a window that was
// not read, so its later checks fail as well.
void FromXml(CDrawAlarmWnd& w, const CString& xml) {
    markup::CMarkupArchive ar(0);
    ar.SetDoc(xml.GetString());
    ASSERT_TRUE(ar.FindElem(u"child"));
    ar.IntoElem();
    w.SerializeXML(ar);
    ar.OutOfElem();
}

// A window read from the content of one object element.
void FromObjectXml(CDrawAlarmWnd& w, const CString& content) { FromXml(w, u"<child>" + content + u"</child>"); }

}  // namespace

TEST(AlarmWndSettings, XmlAndCompiledRecordKeepEverySetting) {
    CDrawAlarmWnd original;
    SetEverything(original);
    const CString xml = ToXml(original);
    // Every attribute is written, defaults too.
    for (const char16_t* key : {u"TextPos=", u"TotalNumResetWidth=", u"CommentTxt=", u"MaxCount=", u"condition=",
                                u"IncludeMilliseconds=", u"IconBtn="})
        EXPECT_NE(xml.Find(key), -1) << std::string(CString(key).Str().begin(), CString(key).Str().end());
    // Reading goes into a fresh window, so whatever matches the original beyond the defaults must
    // have come from the XML.
    CDrawAlarmWnd read;
    FromXml(read, xml);
    ExpectSame(original, read);

    CMemFile file;
    {
        CArchive out(&file, CArchive::store);
        original.Serialize(out);
        // Closing flushes what the archive still buffers into the file; it has to happen before
        // the file is rewound and read.
        out.Close();
    }
    // Writing left the position at the end of the record, where a load would find nothing.
    file.SeekToBegin();
    CDrawAlarmWnd loaded;
    {
        CArchive in(&file, CArchive::load);
        loaded.Serialize(in);
        in.Close();
    }
    ExpectSame(original, loaded);
}

TEST(AlarmWndSettings, ReadersKeepDefaultsAndClampWhatIsOutOfRange) {
    {
        CDrawAlarmWnd w;
        FromObjectXml(w, u"<type x=\"0\" y=\"0\" width=\"100\" height=\"50\">Banner</type>");
        EXPECT_EQ(w.WindowKind, 1);
        // No style element: the default layout of five columns.
        const int expected[CDrawAlarmWnd::fieldCount] = {0, 1, -1, -1, -1, 2, 3, -1, 4, -1, -1, -1, -1, -1};
        // Columns 0, 1, 5, 6 and 8 take places 0 to 4 in that order; the others hold -1, which
        // means no place in the list.
        for (int k = 0; k < CDrawAlarmWnd::fieldCount; ++k)
            EXPECT_EQ(w.Columns[static_cast<size_t>(k)].position, expected[k]) << k;
        EXPECT_EQ(w.FilterType, 15);
        EXPECT_EQ(w.BlinkTime, 1000u);
        EXPECT_EQ(w.BarPos, 3);
    }
    {
        CDrawAlarmWnd w;
        // The old caption is set first so that the check below can tell a caption emptied by the
        // reader from one it never touched.
        w.Columns[0].caption = u"Old";
        // Size 7 comes back as 2 and Pos 9 as 3, while OnPos -1 is a legal value and stays. The
        // unknown type text gives window kind 0.
        FromObjectXml(w, u"<type>other</type><style Size=\"7\" Pos=\"9\" OnPos=\"-1\"/>");
        EXPECT_EQ(w.WindowKind, 0);
        EXPECT_EQ(w.BarSize, 2);
        EXPECT_EQ(w.BarPos, 3);
        EXPECT_EQ(w.Columns[CDrawAlarmWnd::fieldOn].position, -1);
        // A caption missing from the element is emptied (the default shows).
        EXPECT_TRUE(w.Columns[0].caption.IsEmpty());
    }
    // Projects of old builds had no comment button; without a project
    // document the build of the project being read leaves the history
    // button's default alone. An attribute in the file wins.
    struct Case {
        DWORD build;
        const char16_t* style;
        bool history, comment;
    } cases[] = {
        {1000, u"<style/>", true, false},
        {1020, u"<style/>", true, false},
        {1100, u"<style/>", true, true},
        {1000, u"<style GetHistory=\"1\" Comment=\"true\"/>", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build);
        // The build is process-wide state and has to be set before the window is read, because the
        // reader takes the button defaults from it.
        SetViewerProjectBuild(c.build);
        CDrawAlarmWnd w;
        FromObjectXml(w, c.style);
        EXPECT_EQ(w.Buttons[CDrawAlarmWnd::buttonHistory].show, c.history);
        // The last case has the same build as the first, so only its Comment attribute can turn
        // the button on.
        EXPECT_EQ(w.Buttons[CDrawAlarmWnd::buttonComment].show, c.comment);
    }
    // Put back so that later tests do not inherit build 1000.
    SetViewerProjectBuild(0);
}

TEST(AlarmWndSettings, ACutCompiledRecordIsRefusedWithTheArchiveError) {
    CDrawAlarmWnd original;
    SetEverything(original);
    CMemFile file;
    {
        CArchive out(&file, CArchive::store);
        original.Serialize(out);
        out.Close();
    }
    const ULONGLONG length = file.GetLength();
    // Half the record leaves a valid beginning, so loading starts normally and runs out of data on
    // the way.
    file.SetLength(length / 2);
    file.SeekToBegin();
    CDrawAlarmWnd loaded;
    bool refused = false;
    try {
        CArchive in(&file, CArchive::load);
        loaded.Serialize(in);
        in.Close();
    } catch (CArchiveException* e) {
        refused = true;
        // MFC throws exceptions by pointer, and the catcher frees them with Delete.
        e->Delete();
    }
    EXPECT_TRUE(refused);
}

TEST(AlarmWndSettings, TheTypeNameMakesAnAlarmWindow) {
    // The registry must be filled before a type name can be looked up.
    RegisterViewerKinds();
    CObject* made = CreateDrawObjectByName(u"AlarmWnd", 0);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<CDrawAlarmWnd*>(made), nullptr);
    delete made;
}

TEST(AlarmWndSettings, ThePoolRefusesOneWindowMoreThanItsLimit) {
    GetGlobalData().m_nDrawAlarmWndhHeap = 1;
    auto* first = new CDrawAlarmWnd;
    bool refused = false;
    try {
        // Should the second window be created after all, it is freed at once and refused stays
        // false.
        delete new CDrawAlarmWnd;
    } catch (CMemoryException* e) {
        refused = true;
        e->Delete();
    }
    EXPECT_TRUE(refused);
    // The refused window must not be counted. The exact 1 also relies on earlier tests having
    // deleted their windows.
    EXPECT_EQ(CDrawAlarmWnd::GetLiveCount(), 1u);
    delete first;
    // The limit is global data; left at 1 it would apply to the tests that follow.
    GetGlobalData().m_nDrawAlarmWndhHeap = 0;
}
