// Grid box: settings, their XML and compiled forms, copies, and the set-up
// of the grid's columns.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/DrawGridBox.h"

#include "platform/mfc/Archive.h"
#include "runtime/drawing/core/KindSupport.h"
#include "runtime/drawing/core/DrawArchive.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/KindAutomation.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/drawing/datawnd/GridWndCmdTarget.h"
#include "runtime/drawing/viewers/FrameBarLayout.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/shell/GlobalDrawing.h"
#include "runtime/shell/gridctrl/GridCtrl.h"

#include <cstdio>
#include <cstring>
#include <mutex>

using namespace drawxml;
using namespace drawarchive;

IMPLEMENT_SERIAL(CDrawGridBox, CDrawObj, 0)

namespace {

CFixedHeapClass& GridBoxHeap() {
    static CFixedHeapClass heap(u"DrawGridBox", false, 16544);
    return heap;
}

constexpr char16_t kSixBlanks[] = u"      ";

// A missing attribute reads as an empty text.
CString Attr(const markup::CMarkupArchive& ar, const char16_t* name) { return ar.GetAttrib(name); }

}  // namespace

DRAWKIND_POOLED(CDrawGridBox, GridBoxHeap, m_nDrawGridBoxhHeap)

CDrawGridBox::CDrawGridBox() { SetDefaults(); }
CDrawGridBox::CDrawGridBox(const RECT& rect) : CDrawObj(rect) { SetDefaults(); }
void CDrawGridBox::GetAutomationInfo(CPtrArray& dispatches, CStringArray& interfaceNames,
                                     CStringArray& eventInterfaceNames) {
    CDrawObj::GetAutomationInfo(dispatches, interfaceNames, eventInterfaceNames);
    dispatches.Add(drawauto::KindDispatch<CGridWndCmdTarget>(this));
    interfaceNames.Add(CString(u"GridWndInterface"));
    eventInterfaceNames.Add(CString(u"_GridWnd"));
}

CDrawGridBox::~CDrawGridBox() {
    drawauto::ReleaseKind(this);
    Recordset.reset();
    if (Database) Database->Close();
    if (Database) Database->ImdbHandle = nullptr;
    Imdb.reset();
    if (Grid) {
        Grid->SetOwnerInterface(nullptr);
        if (Grid->GetSafeHwnd()) Grid->DestroyWindow();
    }
}

void CDrawGridBox::SetDefaults() { InitListFont(GridFont); }

int CDrawGridBox::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    GetName(name);
    typeText = u"Grid Box";
    return 119;
}

void CDrawGridBox::GetName(CString& name) {
    name = Name;
    if (name.IsEmpty()) name = CString(u"Grid Box") + CString(plat::Format(u"%d", ObjectNumber));
}

void CDrawGridBox::GetTextStrings(CMapStringToString& map) {
    CDrawObj::GetTextStrings(map);
    for (const CString* t : {&RefreshTxt, &UpdateTxt, &SaveTxt, &SelectAllTxt, &InsertTxt, &DeleteTxt, &DSN, &User,
                             &Query, &TextFileName, &Separator})
        if (!t->IsEmpty()) map.SetAt(*t, CString());
}

void CDrawGridBox::ReplaceTextStrings(const CMapStringToString& map) {
    CDrawObj::ReplaceTextStrings(map);
    for (CString* t : {&RefreshTxt, &UpdateTxt, &SaveTxt, &SelectAllTxt, &InsertTxt, &DeleteTxt, &DSN, &User, &Query,
                       &TextFileName, &Separator})
        ReplaceFromMap(map, *t);
}

// ---- stored forms -------------------------------------------------------------------------------

void CDrawGridBox::SerializeXML(markup::CMarkupArchive& ar) {
    static constexpr FramedHeadXML kHead{u"grid"};
    struct Flag {
        const char16_t* name;
        bool* value;
    };
    const Flag flags[] = {{u"ShowControl", &ShowControl},   {u"AutoLayout", &AutoLayout}, {u"Clickable", &Clickable},
                          {u"ReadOnly", &ReadOnly},         {u"PromptPad", &PromptPad},   {u"IconBtn", &IconBtn},
                          {u"RefreshBtn", &RefreshBtn},     {u"UpdateBtn", &UpdateBtn},   {u"SaveBtn", &SaveBtn},
                          {u"SelectAllBtn", &SelectAllBtn}, {u"InsertBtn", &InsertBtn},   {u"DeleteBtn", &DeleteBtn}};
    struct Text {
        const char16_t* name;
        CString* value;
    };
    const Text styleTexts[] = {{u"ColumnsWidths", &ColumnsWidths}, {u"RefreshTxt", &RefreshTxt},
                               {u"UpdateTxt", &UpdateTxt},         {u"SaveTxt", &SaveTxt},
                               {u"SelectAllTxt", &SelectAllTxt},   {u"InsertTxt", &InsertTxt},
                               {u"DeleteTxt", &DeleteTxt}};
    const Text executionTexts[] = {{u"DSN", &DSN},
                                   {u"User", &User},
                                   {u"Query", &Query},
                                   {u"TextFileName", &TextFileName},
                                   {u"Separator", &Separator}};
    if (ar.IsStoring()) {
        WriteFramedHead(ar, *this, kHead, Border);
        ar.AddElem(u"style");
        for (const Flag& f : flags) ar.SetAttrib(f.name, *f.value ? u"1" : u"0");
        ar.SetAttrib(u"Size", U(Size));
        ar.SetAttrib(u"Pos", U(Pos));
        for (const Text& t : styleTexts) ar.SetAttrib(t.name, *t.value);
        ar.AddElem(u"execution");
        for (const Text& t : executionTexts) ar.SetAttrib(t.name, *t.value);
        ar.SetAttrib(u"UpdateVariable", UpdateVariable ? u"1" : u"0");
        ar.AddElem(u"ColumnList");
        for (INT_PTR i = 0; i < ColumnList.GetSize(); ++i)
            ar.SetAttrib(CString(u"n") + U(static_cast<DWORD>(i)), ColumnList[i]);
        CString unused;
        ::SerializeXMLTextElement(*this, ar, unused, GridFont, u"GridFont");
        CDrawObj::SerializeXML(ar);
        return;
    }
    ReadFramedHead(ar, *this, kHead);
    ValidateBrushStyles();
    ReadFramedBorder(ar, kHead, Border);
    if (ar.FindElem(u"style")) {
        for (const Flag& f : flags) ReadBool(ar, f.name, *f.value);
        Read(ar, u"Size", Size);
        Read(ar, u"Pos", Pos);
        for (const Text& t : styleTexts) *t.value = Attr(ar, t.name);
    }
    if (Size > enum_gbz_medium) Size = enum_gbz_large;
    if (Pos > enum_gba_right) Pos = enum_gba_bottom;
    if (ar.FindElem(u"execution")) {
        for (const Text& t : executionTexts) *t.value = Attr(ar, t.name);
        ReadBool(ar, u"UpdateVariable", UpdateVariable);
    }
    ColumnList.RemoveAll();
    if (ar.FindElem(u"ColumnList")) {
        // "n<i>", or the bare index of older files; the first gap ends it.
        for (DWORD i = 0;; ++i) {
            CString entry = Attr(ar, CString(u"n") + U(i));
            if (entry.IsEmpty()) entry = Attr(ar, U(i));
            if (entry.IsEmpty()) break;
            ColumnList.Add(entry);
        }
    }
    CString unused;
    ::SerializeXMLTextElement(*this, ar, unused, GridFont, u"GridFont");
    CDrawObj::SerializeXML(ar);
}

void CDrawGridBox::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        StoreFramedHead(ar, LogicalRect, Brush, Pen, GridFont);
        ar << Border;
        for (bool b : {ShowControl, AutoLayout, Clickable, IconBtn, RefreshBtn, UpdateBtn, SaveBtn, SelectAllBtn,
                       InsertBtn, DeleteBtn})
            StoreBool(ar, b);
        ar << Size << Pos;
        ar << ColumnsWidths << RefreshTxt << UpdateTxt << SaveTxt << SelectAllTxt << InsertTxt << DeleteTxt;
        ar << DSN << User << Query << TextFileName << Separator;
        StoreBool(ar, UpdateVariable);
        ar.WriteCount(static_cast<DWORD_PTR>(ColumnList.GetSize()));
        for (INT_PTR i = 0; i < ColumnList.GetSize(); ++i) ar << ColumnList[i];
        StoreBool(ar, PromptPad);
        StoreBool(ar, ReadOnly);
    } else {
        LoadFramedHead(ar, LogicalRect, Brush, Pen, GridFont);
        ValidateBrushStyles();
        ar >> Border;
        for (bool* b : {&ShowControl, &AutoLayout, &Clickable, &IconBtn, &RefreshBtn, &UpdateBtn, &SaveBtn,
                        &SelectAllBtn, &InsertBtn, &DeleteBtn})
            *b = LoadBool(ar);
        ar >> Size >> Pos;
        ar >> ColumnsWidths >> RefreshTxt >> UpdateTxt >> SaveTxt >> SelectAllTxt >> InsertTxt >> DeleteTxt;
        ar >> DSN >> User >> Query >> TextFileName >> Separator;
        UpdateVariable = LoadBool(ar);
        const DWORD_PTR count = ar.ReadCount();
        // Every string takes at least one byte of the stream.
        if (count > ar.GetRemainingBytes())
            AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName.GetString());
        ColumnList.RemoveAll();
        for (DWORD_PTR i = 0; i < count; ++i) {
            CString entry;
            ar >> entry;
            ColumnList.Add(entry);
        }
        PromptPad = LoadBool(ar);
        ReadOnly = LoadBool(ar);
        if (Size > enum_gbz_medium) Size = enum_gbz_large;
        if (Pos > enum_gba_right) Pos = enum_gba_bottom;
    }
    SerializeArrow(ar);
    SerializeExtFill(ar);
    CDrawObj::Serialize(ar);
}

CDrawObj* CDrawGridBox::Clone(IDrawScreen* screen) { return CloneAs<CDrawGridBox>(screen); }

void CDrawGridBox::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawObj::CopyFrom(source, screen);
    const auto* s = dynamic_cast<const CDrawGridBox*>(&source);
    if (!s || s == this) return;
    Border = s->Border;
    ShowControl = s->ShowControl;
    AutoLayout = s->AutoLayout;
    Clickable = s->Clickable;
    ReadOnly = s->ReadOnly;
    PromptPad = s->PromptPad;
    IconBtn = s->IconBtn;
    RefreshBtn = s->RefreshBtn;
    UpdateBtn = s->UpdateBtn;
    SaveBtn = s->SaveBtn;
    SelectAllBtn = s->SelectAllBtn;
    InsertBtn = s->InsertBtn;
    DeleteBtn = s->DeleteBtn;
    Size = s->Size;
    Pos = s->Pos;
    ColumnsWidths = s->ColumnsWidths;
    RefreshTxt = s->RefreshTxt;
    UpdateTxt = s->UpdateTxt;
    SaveTxt = s->SaveTxt;
    SelectAllTxt = s->SelectAllTxt;
    InsertTxt = s->InsertTxt;
    DeleteTxt = s->DeleteTxt;
    DSN = s->DSN;
    User = s->User;
    Query = s->Query;
    TextFileName = s->TextFileName;
    Separator = s->Separator;
    UpdateVariable = s->UpdateVariable;
    GridFont = s->GridFont;
    ColumnList.RemoveAll();
    for (INT_PTR i = 0; i < s->ColumnList.GetSize(); ++i) ColumnList.Add(s->ColumnList[i]);
    FieldNames.RemoveAll();
    for (INT_PTR i = 0; i < s->FieldNames.GetSize(); ++i) FieldNames.Add(s->FieldNames[i]);
}

// ---- columns ------------------------------------------------------------------------------------

CString CDrawGridBox::ColumnHeading(const CString& entry) const {
    CString text;
    if (GetScreen())
        if (IProjectStrings* strings = GetProjectStrings())
            if (strings->GetStringFromID(entry, text)) return text;
    return entry;
}

void CDrawGridBox::InitColumns(CGridCtrl& grid) const {
    while (grid.GetColumnCount() > 0) grid.DeleteColumn(grid.GetColumnCount() - 1);
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(1);
    grid.SetItemText(0, 0, kSixBlanks);
    for (INT_PTR i = 0; i < ColumnList.GetSize(); ++i) {
        const int col = grid.InsertColumn(ColumnHeading(ColumnList[i]), TextFormat);
        ApplyColumnWidth(grid, col);
    }
}

void CDrawGridBox::ApplyColumnWidth(CGridCtrl& grid, int col) const {
    if (ColumnsWidths.IsEmpty() || grid.GetColumnCount() == 0 || col >= grid.GetColumnCount()) return;
    grid.SetColumnAutoSize(0, TRUE);
    const std::u16string text(ColumnsWidths.GetString(), static_cast<size_t>(ColumnsWidths.GetLength()));
    size_t at = 0;
    for (int k = 1; at <= text.size(); ++k) {
        size_t bar = text.find(u'|', at);
        if (bar == std::u16string::npos) bar = text.size();
        const std::string token = plat::ToUtf8(text.substr(at, bar - at));
        at = bar + 1;
        int value = 0;
        if (std::sscanf(token.c_str(), "%d", &value) != 1) return;
        if (value < 1) {
            grid.SetColumnAutoSize(k, TRUE);
            if (k == col) return;
        } else if (k == col) {
            grid.SetColumnWidth(col, value);
            grid.ResetScrollBars();
            grid.SetColumnAutoSize(col, FALSE);
            return;
        }
        if (bar == text.size()) return;
    }
}

void CDrawGridBox::ApplyGridSettings(CGridCtrl& grid) {
    IGridCtrlInterface* owner = grid.GetOwnerInterface();
    grid.SetOwnerInterface(nullptr);
    const COLORREF fill = ResolveColor(Brush.lbColor), stroke = ResolveColor(Pen.lopnColor);
    grid.SetGridBkColour(fill);
    grid.SetGridLineColour(stroke);
    grid.SetDefaultTextColour(stroke);
    grid.SetDefaultBkColour(fill);
    grid.SetAlternateBkColour(grid.IsAlternateRows() ? GetHighlightColor(fill) : fill);
    if (grid.GetSafeHwnd()) {
        const bool show = !(GetScreen() && GetScreen()->IsClientCopy()) && IsVisibleInChain();
        grid.ShowWindow(show ? SW_SHOWNOACTIVATE : SW_HIDE);
    }
    if (AutoLayout) {
        grid.ExpandColumnsToFit(FALSE);
    } else {
        grid.AutoSizeColumns();
        grid.AutoSizeRows();
    }
    grid.SetEditable(Clickable && !ReadOnly);
    grid.ResetSelectedRange();
    grid.EnableSelection(Clickable);
    grid.ResetSelectedRange();
    grid.SetOwnerInterface(owner);
    grid.SetRowResize(ShowControl);
    grid.SetColumnResize(ShowControl);
}

void RegisterGridBoxKind() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterDrawObjectType(u"GridBox", RUNTIME_CLASS(CDrawGridBox)); });
}
