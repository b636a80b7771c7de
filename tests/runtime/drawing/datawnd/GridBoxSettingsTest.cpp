// The grid box's settings: the XML as screen files hold it (clamped sizes,
// both spellings of the column list), the compiled record, copies, and the
// columns it sets up in a grid control with their widths.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/DrawGridBox.h"
#include "runtime/shell/gridctrl/GridCtrl.h"
#include "tests/runtime/drawing/ControlTestSupport.h"

#include <gtest/gtest.h>

using controltest::LoadBinary;
using controltest::LoadXML;
using controltest::SaveBinary;
using controltest::SaveXML;

namespace {

// Wraps the inner elements in a GridBox object and reads it through LoadXML, which returns the
// base type. Ownership moves to the returned pointer only after the cast has succeeded. When it
// fails, o still owns the object and frees it, and the caller gets null, which is why the tests
// assert on the result before they use it.
std::unique_ptr<CDrawGridBox> Load(const char16_t* inner) {
    CString doc = CString(u"<obj kind=\"GridBox\">") + inner + u"</obj>";
    std::unique_ptr<CDrawObj> o = LoadXML(doc);
    auto* g = dynamic_cast<CDrawGridBox*>(o.get());
    EXPECT_TRUE(g);
    if (!g) return nullptr;
    o.release();
    return std::unique_ptr<CDrawGridBox>(g);
}

// Joins the column names with commas so that one comparison checks their number, order and text: a
// list of Time and Value gives "Time,Value", an empty list gives "".
std::string Columns(const CDrawGridBox& g) {
    std::string s;
    for (INT_PTR i = 0; i < g.ColumnList.GetSize(); ++i) s += (i ? "," : "") + g.ColumnList[i].ToUtf8();
    return s;
}

}  // namespace

TEST(GridBoxSettings, DefaultsAndTheTypeName) {
    // With no inner elements, the values checked below are the ones a grid box has when the XML
    // says nothing about them.
    auto g = Load(u"");
    ASSERT_TRUE(g);
    EXPECT_EQ(4, g->Border);
    EXPECT_TRUE(g->ShowControl && g->Clickable && g->RefreshBtn && g->DeleteBtn);
    EXPECT_FALSE(g->AutoLayout || g->ReadOnly || g->PromptPad || g->IconBtn || g->UpdateVariable);
    EXPECT_EQ(enum_gbz_small, g->Size);
    EXPECT_EQ(enum_gba_bottom, g->Pos);
    EXPECT_EQ(std::u16string(u"Tahoma"), std::u16string(g->GridFont.lfFaceName));
    EXPECT_EQ(400, g->GridFont.lfWeight);
    CString name, type;
    EXPECT_EQ(119, g->GetObjectInfo(name, type, FALSE));
    EXPECT_EQ("Grid Box", type.ToUtf8());
    // Find returns the position of the match, so 0 means the name begins with the type name; what
    // may follow it is left open.
    EXPECT_EQ(0, name.Find(u"Grid Box"));
}

TEST(GridBoxSettings, XmlClampsSizesAndReadsBothColumnListSpellings) {
    // Size 7 and Pos 9 lie outside their enumerations: the size must read as large and the
    // position as bottom. Booleans are given both as "true" and as "0" or "1". The column list
    // uses bare numbers as attribute names here, while the compiled-record test uses the "n0"
    // spelling.
    auto g = Load(u"<grid x=\"10\" y=\"20\" width=\"300\" height=\"200\"/><Border>2</Border>"
                  u"<style Size=\"7\" Pos=\"9\" AutoLayout=\"true\" Clickable=\"0\" ColumnsWidths=\"0|120\"/>"
                  u"<execution DSN=\"Log\" Query=\"SELECT * FROM t\" Separator=\";\" UpdateVariable=\"1\"/>"
                  u"<ColumnList 0=\"Time\" 1=\"Value\" 2=\"\" 3=\"Lost\"/>");
    ASSERT_TRUE(g);
    EXPECT_EQ(enum_gbz_large, g->Size);
    EXPECT_EQ(enum_gba_bottom, g->Pos);
    EXPECT_EQ(2, g->Border);
    EXPECT_TRUE(g->AutoLayout);
    EXPECT_FALSE(g->Clickable);
    EXPECT_TRUE(g->UpdateVariable);
    EXPECT_EQ("Log", g->DSN.ToUtf8());
    EXPECT_EQ(";", g->Separator.ToUtf8());
    EXPECT_EQ("Time,Value", Columns(*g)) << "the empty third ends the list";
    // The XML holds a width, the object holds edges: x 10 plus width 300 gives the right edge 310.
    EXPECT_EQ(RECT({10, 20, 310, 220}).right, g->LogicalRect.right);

    // Written back with "n<i>" and read the same; a missing boolean stays.
    const CString xml = SaveXML(*g, u"GridBox");
    EXPECT_NE(-1, xml.Find(u"n1=\"Value\""));
    auto again = LoadXML(xml);
    // The cast pointer only borrows the object; again keeps owning it, so it has to live as long
    // as h is used.
    auto* h = dynamic_cast<CDrawGridBox*>(again.get());
    ASSERT_TRUE(h);
    EXPECT_EQ("Time,Value", Columns(*h));
    EXPECT_EQ(enum_gbz_large, h->Size);
    EXPECT_EQ("0|120", h->ColumnsWidths.ToUtf8());
    EXPECT_FALSE(h->Clickable);

    // Medium and left stay as they are.
    auto m = Load(u"<style Size=\"1\" Pos=\"0\"/>");
    EXPECT_EQ(enum_gbz_medium, m->Size);
    EXPECT_EQ(enum_gba_left, m->Pos);
}

TEST(GridBoxSettings, CompiledRecordAndCopiesKeepEverySetting) {
    auto g = Load(u"<style Size=\"1\" Pos=\"2\" IconBtn=\"1\" SaveBtn=\"0\" RefreshTxt=\"Again\" ColumnsWidths=\"|5\"/>"
                  u"<execution DSN=\"db\" User=\"op\" Query=\"select a from b\" TextFileName=\"x.txt\"/>"
                  u"<ColumnList n0=\"A\" n1=\"B\" n2=\"C\"/>");
    ASSERT_TRUE(g);
    // These two are set on the object and not in the XML, so the record has to carry the object's
    // present state.
    g->ReadOnly = true;
    g->PromptPad = true;
    // A brush style no brush has (a damaged record) reads as solid.
    g->Brush.lbStyle = 77;
    // The bytes are taken while the style is 77, and the style is put back afterwards so that the
    // clone made further down starts from an ordinary brush.
    const std::vector<BYTE> bytes = SaveBinary(*g);
    g->Brush.lbStyle = BS_SOLID;
    CDrawGridBox back;
    LoadBinary(back, bytes);
    EXPECT_EQ(UINT(BS_SOLID), back.Brush.lbStyle);
    EXPECT_EQ(enum_gbz_medium, back.Size);
    EXPECT_EQ(enum_gba_right, back.Pos);
    EXPECT_TRUE(back.IconBtn);
    EXPECT_FALSE(back.SaveBtn);
    EXPECT_TRUE(back.ReadOnly);
    EXPECT_TRUE(back.PromptPad);
    EXPECT_EQ("Again", back.RefreshTxt.ToUtf8());
    EXPECT_EQ("|5", back.ColumnsWidths.ToUtf8());
    EXPECT_EQ("op", back.User.ToUtf8());
    EXPECT_EQ("x.txt", back.TextFileName.ToUtf8());
    EXPECT_EQ("A,B,C", Columns(back));

    // A count larger than the record is refused, not allocated.
    std::vector<BYTE> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
    CDrawGridBox broken;
    bool refused = false;
    try {
        LoadBinary(broken, cut);
    } catch (CException* e) {
        // These exceptions are thrown as pointers, and whoever catches one has to release it with
        // Delete.
        e->Delete();
        refused = true;
    }
    EXPECT_TRUE(refused);

    // Clone hands over a new object, so the result goes straight into an owning pointer. List,
    // text and switch are compared as one sample of each kind of setting.
    std::unique_ptr<CDrawObj> clone(g->Clone(nullptr));
    auto* c = dynamic_cast<CDrawGridBox*>(clone.get());
    ASSERT_TRUE(c);
    EXPECT_EQ("A,B,C", Columns(*c));
    EXPECT_EQ("select a from b", c->Query.ToUtf8());
    EXPECT_TRUE(c->ReadOnly);
}

TEST(GridBoxSettings, ColumnsComeFromTheListWithTheirWidths) {
    auto g =
        Load(u"<style ColumnsWidths=\"0|120|abc|80\"/><ColumnList n0=\"Time\" n1=\"Value\" n2=\"Unit\" n3=\"Note\"/>");
    ASSERT_TRUE(g);
    CGridCtrl grid;
    // A column left from earlier use: InitColumns must remove it, so the count is the four listed
    // columns plus the fixed one at the left, 5 in all.
    grid.InsertColumn(u"old");
    g->InitColumns(grid);
    ASSERT_EQ(5, grid.GetColumnCount());
    EXPECT_EQ(1, grid.GetFixedRowCount());
    EXPECT_EQ(1, grid.GetFixedColumnCount());
    EXPECT_EQ("      ", grid.GetItemText(0, 0).ToUtf8());
    EXPECT_EQ("Time", grid.GetItemText(0, 1).ToUtf8());
    EXPECT_EQ("Note", grid.GetItemText(0, 4).ToUtf8());
    EXPECT_EQ(g->TextFormat, grid.GetItemFormat(0, 2));
    // 0 auto-sizes column 1, 120 fixes column 2, "abc" stops the walk.
    EXPECT_TRUE(grid.IsColumnAutoSize(0));
    EXPECT_TRUE(grid.IsColumnAutoSize(1));
    // The first width belongs to column 1, as column 0 is the fixed one. The walk ends at "abc"
    // for column 3, so the 80 meant for column 4 is never applied.
    EXPECT_FALSE(grid.IsColumnAutoSize(2));
    EXPECT_EQ(120, grid.GetColumnWidth(2));
    EXPECT_TRUE(grid.IsColumnAutoSize(3));
    EXPECT_TRUE(grid.IsColumnAutoSize(4));
    EXPECT_NE(80, grid.GetColumnWidth(4));

    // Without widths every column stays auto-sized.
    g->ColumnsWidths.Empty();
    // The same grid is set up a second time, so the 120 fixed before must not survive on column 2.
    g->InitColumns(grid);
    for (int c = 0; c < grid.GetColumnCount(); ++c) EXPECT_TRUE(grid.IsColumnAutoSize(c)) << c;
}

TEST(GridBoxSettings, GridSettingsFollowColoursAndSwitches) {
    auto g = Load(u"<style ShowControl=\"0\" ReadOnly=\"1\" ColumnsWidths=\"0|120\"/>"
                  u"<ColumnList n0=\"A\" n1=\"B\"/>");
    ASSERT_TRUE(g);
    g->Brush.lbColor = RGB(255, 255, 255);
    g->Pen.lopnColor = RGB(0, 0, 128);
    CGridCtrl grid;
    // An owner that ignores all calls. It exists so that the test can compare its address after
    // the settings are applied.
    struct Silent : IGridCtrlInterface {
        int OnGridNotify(GridNotifyInfo*) override { return 0; }
        void InvalidateGrid(const RECT*) override {}
        void OnGridDestroy() override {}
        void OnGridSetFocus() override {}
        void OnGridKillFocus() override {}
        void OnGridTabOut(bool) override {}
    } owner;
    grid.SetOwnerInterface(&owner);
    g->InitColumns(grid);
    // A data row is needed for SelectAllCells to have something to select; the selection must be
    // gone once the settings are applied.
    grid.InsertRow(u"1");
    grid.SelectAllCells();
    g->ApplyGridSettings(grid);
    EXPECT_EQ(&owner, grid.GetOwnerInterface()) << "attached again";
    EXPECT_EQ(RGB(255, 255, 255), grid.GetGridBkColour());
    EXPECT_EQ(RGB(0, 0, 128), grid.GetGridLineColour());
    // The pen colour serves twice, for the grid lines and for the default text, while the brush
    // colour fills the background.
    EXPECT_EQ(RGB(0, 0, 128), grid.GetDefaultTextColour());
    EXPECT_EQ(RGB(255, 255, 255), grid.GetAlternateBkColour()) << "no alternate rows: the fill";
    EXPECT_FALSE(grid.IsEditable()) << "read-only";
    EXPECT_TRUE(grid.IsSelectable());
    EXPECT_FALSE(grid.GetSelectedRange().IsValid());
    EXPECT_FALSE(grid.GetColumnResize());
    EXPECT_FALSE(grid.GetRowResize());
    EXPECT_EQ(120, grid.GetColumnWidth(2)) << "a fixed width stays through the auto-sizing";

    // Alternate rows get a highlight of the fill; not clickable: neither
    // editable nor selectable.
    grid.EnableAlternateRows(TRUE);
    g->Brush.lbColor = RGB(0, 96, 0);
    g->Clickable = false;
    // Read-only is switched off so that the grid can be non-editable only because the box is not
    // clickable.
    g->ReadOnly = false;
    g->ApplyGridSettings(grid);
    EXPECT_NE(RGB(0, 96, 0), grid.GetAlternateBkColour());
    EXPECT_EQ(RGB(0, 96, 0), grid.GetDefaultBkColour());
    EXPECT_FALSE(grid.IsEditable());
    EXPECT_FALSE(grid.IsSelectable());
}
