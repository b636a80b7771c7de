// List box: settings, stored forms, rows, selection and painting.
#include "platform/platform.h"

#include "runtime/drawing/controls/DrawListBox.h"

#include "platform/gdi/gdi.h"
#include "platform/mfc/Archive.h"
#include "platform/ui/WinUser.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/drawing/core/DrawArchive.h"
#include "runtime/drawing/controls/ControlStrings.h"
#include "runtime/drawing/controls/DrawDisplay.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/KindSupport.h"
#include "runtime/drawing/core/ControlGesture.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace drawxml;
using namespace drawarchive;

IMPLEMENT_SERIAL(CDrawListBox, CDrawObj, 0)

namespace {
CFixedHeapClass& ObjectHeap() {
    static CFixedHeapClass heap(u"DrawListbox", false, 16543);
    return heap;
}
}  // namespace

DRAWKIND_POOLED(CDrawListBox, ObjectHeap, m_nDrawListBoxhHeap)

CDrawListBox::CDrawListBox() { SetDefaults(); }
CDrawListBox::CDrawListBox(const RECT& rect) : CDrawObj(rect) { SetDefaults(); }

void CDrawListBox::SetDefaults() {
    HasTextStyle = 1;  // the text element is written even for an empty caption
    ListFont.lfHeight = -(8 * GetGlobalData().m_nLogPixelsY) / 72;
    ListFont.lfWeight = 400;
    ListFont.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    const char16_t face[] = u"Tahoma";
    std::memcpy(ListFont.lfFaceName, face, sizeof face);
}

CDrawListBox::~CDrawListBox() {
    ReleaseKindAutomation();
    if (Control) {
        Control->m_pOwner = nullptr;
        if (Control->GetSafeHwnd()) Control->DestroyWindow();
    }
    SelectionLink.ReleaseInUse();
    ListLink.ReleaseInUse();
    if (ControlFont) DeleteObject(ControlFont);
}

int CDrawListBox::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    GetName(name);
    typeText = u"List Box";
    return 116;
}

void CDrawListBox::GetName(CString& name) { drawkind::NameOrNumbered(*this, name, u"List Box"); }

BOOL CDrawListBox::GetUsedVariables(CStringList& list) {
    for (const CString* name : {&Variable, &ListVariable})
        if (!name->IsEmpty() && !list.Find(*name)) list.AddTail(*name);
    CDrawObj::GetUsedVariables(list);
    return TRUE;
}

void CDrawListBox::GetTextStrings(CMapStringToString& map) {
    CDrawObj::GetTextStrings(map);
    if (!ListData.IsEmpty()) map.SetAt(ListData, CString());
}

void CDrawListBox::ReplaceTextStrings(const CMapStringToString& map) {
    CDrawObj::ReplaceTextStrings(map);
    ReplaceFromMap(map, ListData);
}

void CDrawListBox::GetVariableNames(CMapStringToString& map) {
    CDrawObj::GetVariableNames(map);
    for (const CString* name : {&Variable, &ListVariable})
        if (!name->IsEmpty()) map.SetAt(*name, CString());
}

void CDrawListBox::ReplaceVariableNames(const CMapStringToString& map) {
    CDrawObj::ReplaceVariableNames(map);
    for (CString* name : {&Variable, &ListVariable}) ReplaceFromMap(map, *name);
}

void CDrawListBox::SerializeXML(markup::CMarkupArchive& ar) {
    static constexpr FramedHeadXML kHead{u"listbox"};
    if (ar.IsStoring()) {
        WriteFramedHead(ar, *this, kHead, Border);
        ar.AddElem(u"style");
        ar.SetAttrib(u"ShowControl", ShowControl ? u"1" : u"0");
        ar.SetAttrib(u"Clickable", Clickable ? u"1" : u"0");
        ar.SetAttrib(u"SortItems", SortItems ? u"1" : u"0");
        ar.SetAttrib(u"InvertSelection", InvertSelection ? u"1" : u"0");
        ar.AddElem(u"Execution");
        ar.SetAttrib(u"ListData", ListData);
        ar.SetAttrib(u"Variable", Variable);
        ar.SetAttrib(u"ListVariable", ListVariable);
        CString unused;
        ::SerializeXMLTextElement(*this, ar, unused, ListFont, u"ListFont");
        CDrawObj::SerializeXML(ar);
        return;
    }
    if (ReadFramedHead(ar, *this, kHead)) ValidateBrushStyles();
    ReadFramedBorder(ar, kHead, Border);
    if (ar.FindElem(u"style")) {
        ReadBool(ar, u"ShowControl", ShowControl);
        ReadBool(ar, u"Clickable", Clickable);
        ReadBool(ar, u"SortItems", SortItems);
        ReadBool(ar, u"InvertSelection", InvertSelection);
    }
    if (ar.FindElem(u"Execution")) {
        ListData = ar.GetAttrib(u"ListData");
        Variable = ar.GetAttrib(u"Variable");
        ListVariable = ar.GetAttrib(u"ListVariable");
    }
    CString unused;
    ::SerializeXMLTextElement(*this, ar, unused, ListFont, u"ListFont");
    LastListText.Empty();
    Filled = false;
    CDrawObj::SerializeXML(ar);
}

void CDrawListBox::Serialize(CArchive& ar) {
    CDrawObj::Serialize(ar);
    if (ar.IsStoring()) {
        StoreFramedHead(ar, LogicalRect, Brush, Pen, ListFont);
        ar << Border;
        for (bool b : {ShowControl, Clickable, SortItems, InvertSelection}) StoreBool(ar, b);
        ar << ListData << Variable << ListVariable;
        SerializeArrow(ar);
        SerializeExtFill(ar);
        return;
    }
    LoadFramedHead(ar, LogicalRect, Brush, Pen, ListFont);
    ar >> Border;
    for (bool* b : {&ShowControl, &Clickable, &SortItems, &InvertSelection}) *b = LoadBool(ar);
    ar >> ListData >> Variable >> ListVariable;
    SerializeArrow(ar);
    SerializeExtFill(ar);
    ValidateBrushStyles();
    LastListText.Empty();
    Filled = false;
}

CDrawObj* CDrawListBox::Clone(IDrawScreen* screen) { return CloneAs<CDrawListBox>(screen); }

void CDrawListBox::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawObj::CopyFrom(source, screen);
    const auto* s = dynamic_cast<const CDrawListBox*>(&source);
    if (!s || s == this) return;
    Border = s->Border;
    Clickable = s->Clickable;
    ShowControl = s->ShowControl;
    ListFont = s->ListFont;
    SortItems = s->SortItems;
    InvertSelection = s->InvertSelection;
    ListData = s->ListData;
    Variable = s->Variable;
    ListVariable = s->ListVariable;
}

// ---- rows -------------------------------------------------------------------------------------

int CDrawListBox::AddString(const CString& text) {
    Rows.push_back(Row{text, static_cast<DWORD>(Rows.size())});
    SyncControl();
    return static_cast<int>(Rows.size()) - 1;
}

BOOL CDrawListBox::RemoveString(const CString& text) {
    for (size_t i = 0; i < Rows.size(); ++i)
        if (Rows[i].text == text) {
            Rows.erase(Rows.begin() + static_cast<std::ptrdiff_t>(i));
            if (Selected == static_cast<int>(i))
                Selected = -1;
            else if (Selected > static_cast<int>(i))
                --Selected;
            SyncControl();
            Invalidate();
            return TRUE;
        }
    return FALSE;
}

void CDrawListBox::RefillList() {
    if (GetGlobalData().m_bRunning && ListLink.Variable) {
        VARIANT v;
        VariantInit(&v);
        ListLink.Variable->GetValueOfBit(&v, ListLink.Bit);
        if (SUCCEEDED(VariantChangeType(&v, &v, 0, VT_BSTR)))
            ListData = v.bstrVal ? CString(std::u16string(v.bstrVal)) : CString();
        VariantClear(&v);
    }
    if (Filled && ListData == LastListText) return;
    LastListText = ListData;
    Filled = true;
    CString text = ListData;
    if (Screen) {
        CString translated;
        if (GetCommandHost().GetStringFromID(GetProjectDoc(), ListData, translated)) text = translated;
    }
    Syncing = true;
    Rows.clear();
    Selected = -1;
    TopRow = 0;
    const std::u16string& s = text.Str();
    size_t start = 0;
    for (;;) {
        const size_t bar = s.find(u'|', start);
        if (bar == std::u16string::npos) {
            if (start < s.size()) AddString(CString(s.substr(start)));
            break;
        }
        AddString(CString(s.substr(start, bar - start)));
        start = bar + 1;
    }
    Syncing = false;
    ResortRows();
    SyncControl();
    Invalidate();
}

void CDrawListBox::ResortRows() {
    if (!SortItems) return;
    std::stable_sort(Rows.begin(), Rows.end(), [](const Row& a, const Row& b) { return a.text.Str() < b.text.Str(); });
    Invalidate();
}

void CDrawListBox::SelectFromVariable() {
    if (!SelectionLink.Variable) return;
    int found = -1;
    VARIANT v;
    VariantInit(&v);
    if (SelectionLink.Variable->Type == enum_VAR_TYPE_STRING) {
        SelectionLink.Variable->GetValue(&v, FALSE);
        if (SUCCEEDED(VariantChangeType(&v, &v, 0, VT_BSTR))) {
            const std::u16string wanted = v.bstrVal ? std::u16string(v.bstrVal) : std::u16string();
            for (size_t i = 0; i < Rows.size() && found < 0; ++i)
                if (Rows[i].text.Str() == wanted) found = static_cast<int>(i);
        }
    } else {
        SelectionLink.Variable->GetValueOfBit(&v, SelectionLink.Bit);
        LONG wanted = 0;
        bool ok = true;
        if (v.vt == VT_BOOL)
            wanted = v.boolVal ? 1 : 0;
        else if (SUCCEEDED(VariantChangeType(&v, &v, 0, VT_I4)))
            wanted = v.lVal;
        else
            ok = false;
        // The first row in the order the rows were added.
        DWORD best = 0xFFFFFFFF;
        for (size_t i = 0; ok && i < Rows.size(); ++i)
            if (static_cast<LONG>(Rows[i].data) == wanted && i < best) {
                best = static_cast<DWORD>(i);
                found = static_cast<int>(i);
            }
    }
    VariantClear(&v);
    if (found != Selected) {
        Selected = found;
        SyncControl();
        Invalidate();
    }
}

void CDrawListBox::WriteRow(int row) {
    if (!SelectionLink.Variable || row < 0 || row >= static_cast<int>(Rows.size())) return;
    VARIANT v;
    VariantInit(&v);
    if (SelectionLink.Variable->Type == enum_VAR_TYPE_STRING) {
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(Rows[static_cast<size_t>(row)].text.GetString());
    } else {
        v.vt = VT_I4;
        v.lVal = static_cast<LONG>(Rows[static_cast<size_t>(row)].data);
    }
    SelectionLink.Variable->SetValue(&v, this, FALSE);
    VariantClear(&v);
}

void CDrawListBox::WriteSelectionToVariable() { WriteRow(Selected); }

BOOL CDrawListBox::GetSelectedText(CString& text) const {
    if (Selected < 0 || Selected >= static_cast<int>(Rows.size())) return FALSE;
    text = Rows[static_cast<size_t>(Selected)].text;
    return TRUE;
}

void CDrawListBox::SelectRow(int row) {
    if (row >= static_cast<int>(Rows.size())) row = -1;
    if (row == Selected) {
        if (Control && Control->GetSafeHwnd() && row >= 0) Control->EnsureVisible(row);
        return;
    }
    Selected = row;
    SyncControl();
    Invalidate();
}

bool CDrawListBox::SelectText(const CString& text) {
    for (size_t i = 0; i < Rows.size(); ++i)
        if (Rows[i].text == text) {
            SelectRow(static_cast<int>(i));
            return true;
        }
    return false;
}

int CDrawListBox::RowsHeight() const {
    const int inset = (Pen.lopnStyle == PS_NULL ? 0 : Pen.lopnWidth.x) + (Border >= 1 && Border <= 4 ? 2 : 0);
    const int row = Control && Control->GetSafeHwnd() ? Control->GetRowHeight() : RowHeight();
    const int caption = CaptionRect.bottom - CaptionRect.top;
    return std::max<int>(1, static_cast<int>(Rows.size())) * row + 2 * inset + caption + 2;
}

void CDrawListBox::ChooseRow(int row) {
    if (row < 0 || row >= static_cast<int>(Rows.size())) return;
    Selected = row;
    SyncControl();
    Invalidate();
    if (OwnerEdit) {
        ++OwnerEdit->UpdateGuard;
        OwnerEdit->ShowDropDownList(FALSE);
        OwnerEdit->Text = Rows[static_cast<size_t>(row)].text;
        OwnerEdit->Invalidate();
        // An owner of the box hears of the choice; else the row is written.
        if (OwnerEdit->ComboOwner) {
            OwnerEdit->FireTextChanged(OwnerEdit->Text);
            --OwnerEdit->UpdateGuard;
            return;
        }
        OwnerEdit->CDrawObj::FireTextChanged(OwnerEdit->Text);
        WriteRow(row);
        --OwnerEdit->UpdateGuard;
        return;
    }
    WriteRow(row);
}

// ---- input -----------------------------------------------------------------------------------

int CDrawListBox::RowHeight() const {
    return static_cast<int>(std::clamp(std::fabs(static_cast<double>(ListFont.lfHeight)) * ZoomY, 0.0, 1e5)) + 4;
}

int CDrawListBox::RowAt(POINT p) const {
    if (!PointInRect(p, ControlRect)) return -1;
    const int row = TopRow + (p.y - ControlRect.top) / RowHeight();
    return row < static_cast<int>(Rows.size()) ? row : -1;
}

BOOL CDrawListBox::OnLButtonDown(UINT flags, POINT point) {
    if (!Clickable) return FALSE;
    CDrawObj::OnLButtonDown(flags, point);
    if (!PointInRect(point, ControlRect)) return FALSE;
    if (!Enabled) {
        // Refused, so that the operator cannot change the selection.
        if (!(Screen && Screen->IsClientCopy())) MessageBeep(MB_ICONHAND);
        return TRUE;
    }
    if (!HasFocus) return FALSE;
    ChooseRow(RowAt(point));
    return TRUE;
}

BOOL CDrawListBox::OnKeyDown(UINT key, UINT, UINT) {
    if (!Running || !Clickable || !HasFocus || Rows.empty()) return FALSE;
    int row = Selected;
    const int last = static_cast<int>(Rows.size()) - 1;
    switch (key) {
    case VK_DOWN: row = std::min(row + 1, last); break;
    case VK_UP: row = std::max(row - 1, 0); break;
    case VK_HOME: row = 0; break;
    case VK_END: row = last; break;
    default: return FALSE;
    }
    if (row == Selected) return TRUE;
    if (OwnerEdit) {
        // The edit box takes the row with Enter; the row shows selected.
        SelectRow(row);
        return TRUE;
    }
    ChooseRow(row);
    return TRUE;
}

// ---- run time ----------------------------------------------------------------------------------

void CDrawListBox::UpdateVisibility(BOOL hideOnly) {
    if (OwnerEdit) return;  // the owner edit box shows and hides its list
    CDrawObj::UpdateVisibility(hideOnly);
}

void CDrawListBox::SetVisible(BOOL show) {
    CDrawObj::SetVisible(show);
    SyncControl();
}

BOOL CDrawListBox::SyncChildWindow(BOOL value) {
    SyncControl();
    return value;
}

BOOL CDrawListBox::StartRuntime(BOOL firstStart) {
    RegisterControlStrings();
    BOOL links = CDrawObj::StartRuntime(firstStart);
    ListLink.Variable = nullptr;
    SelectionLink.Variable = nullptr;
    if (!ListVariable.IsEmpty()) {
        ListLink.Variable = GetVariable(ListVariable, ListLink.Bit);
        if (!ListLink.Variable) ReportVariableNotFound(IDS_ACTION_LISTBOX_LIST, ListVariable);
    }
    Filled = false;
    RefillList();
    if (!Variable.IsEmpty()) {
        SelectionLink.Variable = GetVariable(Variable, SelectionLink.Bit);
        if (SelectionLink.Variable) {
            SelectFromVariable();
            if (SelectionLink.Variable->BGC != -1) Brush.lbColor = static_cast<COLORREF>(SelectionLink.Variable->BGC);
            if (SelectionLink.Variable->FGC != -1) Pen.lopnColor = static_cast<COLORREF>(SelectionLink.Variable->FGC);
        } else {
            ReportVariableNotFound(IDS_ACTION_LISTBOX, Variable);
        }
    }
    if (!links && (ListLink.Variable || SelectionLink.Variable)) {
        EnsurePendingChanges();
        links = TRUE;
    }
    SelectionLink.AcquireInUse(this);
    ListLink.AcquireInUse(this);
    return links;
}

void CDrawListBox::StopRuntime() {
    CDrawObj::StopRuntime();
    SelectionLink.ReleaseInUse();
    ListLink.ReleaseInUse();
    SelectionLink.Variable = nullptr;
    ListLink.Variable = nullptr;
}

void CDrawListBox::SetRuntimeActive(BOOL suspend) {
    CDrawObj::SetRuntimeActive(suspend);
    if (!Running) return;
    SelectionLink.SetInUseCounted(suspend);
    ListLink.SetInUseCounted(suspend);
}

BOOL CDrawListBox::OnVariableValueChanged(CDBVariableObj* variable) {
    const BOOL result = CDrawObj::OnVariableValueChanged(variable);
    // Timer calls come without a variable and drive a flick.
    const BOOL kinetic = KineticScrollStep();
    if (!Running || !variable) return kinetic || result;
    if (variable == SelectionLink.Variable) SelectFromVariable();
    if (variable == ListLink.Variable) {
        if (!SelectionLink.Variable || SelectionLink.Variable->Type == enum_VAR_TYPE_STRING) {
            RefillList();
        } else if (OwnerEdit) {
            const int before = Selected;
            RefillList();
            SelectFromVariable();
            if (before >= 0 && before < static_cast<int>(Rows.size())) {
                OwnerEdit->Text = Rows[static_cast<size_t>(before)].text;
                OwnerEdit->Invalidate();
                OwnerEdit->CDrawObj::FireTextChanged(OwnerEdit->Text);
                Selected = before;
                WriteRow(before);
            }
        } else {
            RefillList();
            SelectFromVariable();
        }
    }
    return kinetic || result;
}

// ---- gestures and kinetic scrolling --------------------------------------------------------------

namespace {
bool Vertical(int direction) { return direction >= CDrawListBox::kineticUp; }
}  // namespace

bool CDrawListBox::CanScroll(int direction) const {
    HWND hwnd = Control ? Control->GetSafeHwnd() : nullptr;
    if (!hwnd || direction == kineticNone) return false;
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_ALL;
    if (!::GetScrollInfo(hwnd, Vertical(direction) ? SB_VERT : SB_HORZ, &si)) return false;
    const int last = si.nMax - std::max<int>(static_cast<int>(si.nPage) - 1, 0);
    return direction == kineticLeft || direction == kineticUp ? si.nPos > si.nMin : si.nPos < last;
}

bool CDrawListBox::ScrollLine(int direction) {
    if (!CanScroll(direction)) return false;
    const bool back = direction == kineticLeft || direction == kineticUp;
    ::SendMessageW(Control->GetSafeHwnd(), Vertical(direction) ? WM_VSCROLL : WM_HSCROLL,
                   back ? SB_LINEUP : SB_LINEDOWN, 0);
    return true;
}

BOOL CDrawListBox::FireGestureEvent(int button, int shift, int x1, int y1, int x2, int y2, float seconds) {
    if (CDrawObj::FireGestureEvent(button, shift, x1, y1, x2, y2, seconds)) return TRUE;
    if (!Control || !Control->GetSafeHwnd() || !PointInRect(POINT{x1, y1}, ControlRect)) return FALSE;
    const int dx = x2 - x1, dy = y2 - y1;
    const bool vertical = std::abs(dx) <= std::abs(dy);
    if (button == 1) {
        if ((dx == 0 && dy == 0) || !(seconds > 0)) return FALSE;
        GestureSpeed = (vertical ? std::abs(dy) : std::abs(dx)) / static_cast<double>(seconds);
        // Against the finger: a drag upwards brings the later rows.
        const int step = vertical ? dy : dx;
        if (step != 0)
            ScrollLine(vertical ? (step < 0 ? kineticDown : kineticUp) : (step < 0 ? kineticRight : kineticLeft));
        return TRUE;
    }
    if (button != 0) return FALSE;
    const double threshold = Screen ? Screen->GetGestureThreshold() : 100;
    if ((dx == 0 && dy == 0) || GestureSpeed < threshold) return FALSE;
    const int step = vertical ? dy : dx;
    int direction = kineticNone;
    if (step > 0) direction = vertical ? kineticUp : kineticLeft;
    if (step < 0) direction = vertical ? kineticDown : kineticRight;
    if (!CanScroll(direction)) direction = kineticNone;  // only towards an end not reached yet
    if (direction != kineticNone && GestureSpeed > 0) {
        KineticDirection = direction;
        KineticTick = 0;
        KineticInterval = static_cast<DWORD>(GetGlobalData().m_nMaxGestureSpeedRate / GestureSpeed * threshold);
        if (Screen) Screen->RegisterTimedObject(this, false);
    }
    GestureSpeed = 0;
    return TRUE;
}

BOOL CDrawListBox::KineticScrollStep() {
    if (KineticDirection == kineticNone) return FALSE;
    if (KineticInterval > 250) {
        KineticDirection = kineticNone;
        KineticTick = KineticInterval = 0;
        return FALSE;
    }
    const DWORD now = GetTickCount();
    if (KineticTick && now - KineticTick <= KineticInterval) return TRUE;
    const bool scrolled = ScrollLine(KineticDirection);
    KineticInterval += KineticInterval / 4;
    KineticTick = now ? now : 1;
    if (!scrolled) {
        KineticDirection = kineticNone;
        KineticTick = KineticInterval = 0;
        return FALSE;
    }
    if (Screen) Screen->RegisterTimedObject(this, false);
    return TRUE;
}

// ---- layout and painting -----------------------------------------------------------------------

void CDrawListBox::RecalcPosition(CDrawObj* container, BOOL notify) {
    CDrawObj::RecalcPosition(container, notify);
    RecalcLayout(TRUE);
}

// ---- the report control ------------------------------------------------------------------------

bool CDrawListBox::ControlShown() {
    return Control && Control->GetSafeHwnd() && ShowControl && IsVisibleInChain() &&
           !(Screen && Screen->IsClientCopy());
}

void CDrawListBox::CreateControlWindow() {
    if (!Screen) return;
    if (!Control) Control = std::make_unique<CReportCtrl>();
    // A press-drag on the rows comes back as RCN_HOLD steps at the screen's
    // gesture pace while the project runs; none with gestures off.
    Control->m_dwHoldInterval =
        GetGlobalData().m_bRunning ? static_cast<DWORD>(std::clamp(Screen->GetGestureThreshold(), 0.0, 1e6)) : 0;
    if (!Control->GetSafeHwnd()) {
        CWnd* parent = Screen->GetViewWindow();
        if (!parent) return;
        if (!Control->Create(0x44010147, ControlRect, parent, 2100)) {
            GetGlobalData().LogSystemMessage(133, -1, u"..\\DrawListBox", 438);
            return;
        }
        Control->m_pOwner = this;
        Control->Header().m_pOwner = this;
        ReportSubItemInfo column;
        column.caption = u"Item";
        column.minWidth = 25;
        const int align = OwnerEdit ? OwnerEdit->GetTextAlign() : GetTextAlign();
        column.format = 0x4000 | ((align == 4 || align == 6) ? 1u : (align == 3 || align == 5) ? 0u : 2u);
        Control->DefineSubItem(0, column);
        Control->ActivateSubItem(0, 0);
    }
    if (OwnerEdit) {
        // A drop-down's choice is the operator's current one, focused or
        // not: it shows in the highlight colours.
        Control->m_crColours[RC_UNFOCUSEDSEL] = GetSysColor(COLOR_HIGHLIGHT);
        Control->m_crColours[RC_UNFOCUSEDSELTEXT] = GetSysColor(COLOR_HIGHLIGHTTEXT);
    }
    Control->MoveWindow(&ControlRect);
    ApplyControlFont();
    SyncControl();
}

void CDrawListBox::ApplyControlFont() {
    if (!Control || !Control->GetSafeHwnd()) return;
    LOGFONTW lf = ListFont;
    lf.lfHeight = static_cast<LONG>(std::clamp(lf.lfHeight * ZoomY, -1e5, 1e5));
    LOGFONTW current{};
    if (ControlFont && ::GetObjectW(ControlFont, sizeof current, &current) &&
        std::memcmp(&current, &lf, sizeof lf) == 0)
        return;
    HFONT font = CreateFontIndirectW(&lf);
    if (!font) return;
    Control->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (Control->Header().GetSafeHwnd())
        Control->Header().SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (ControlFont) DeleteObject(ControlFont);
    ControlFont = font;
}

void CDrawListBox::FitColumn() {
    if (!Control || !Control->GetSafeHwnd()) return;
    RECT client{};
    Control->GetClientRect(&client);
    int width = client.right - client.left;
    if (ControlFont && !Rows.empty()) {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, ControlFont);
        for (const Row& row : Rows) {
            SIZE size{};
            GetTextExtentPoint32W(dc, row.text.GetString(), row.text.GetLength(), &size);
            width = std::max<int>(width, size.cx + 8);
        }
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    Control->SetSubItemWidth(0, std::max(width, 25));
}

void CDrawListBox::SyncControl() {
    if (Syncing || !Control || !Control->GetSafeHwnd()) return;
    Syncing = true;
    // No notice reaches the object while the control is refilled.
    Control->m_pOwner = nullptr;
    Control->DeleteAllItems();
    for (const Row& row : Rows) Control->AddItem(row.text);
    if (Selected >= 0) {
        Control->Select(Selected, Selected, TRUE, FALSE, FALSE, FALSE);
        Control->EnsureVisible(Selected);
    }
    FitColumn();
    Control->m_pOwner = this;
    Control->ShowWindow(ControlShown() ? SW_SHOWNOACTIVATE : SW_HIDE);
    Syncing = false;
}

LRESULT CDrawListBox::OnReportNotify(NMHDR* notification) {
    if (!notification) return 0;
    const UINT code = notification->code;
    if (code == RCN_ITEMCLICK || code == RCN_ITEMDBLCLICK || code == RCN_HEADERCLICK) {
        if (Enabled) return 0;
        if (!(Screen && Screen->IsClientCopy())) MessageBeep(MB_ICONHAND);
        return 1;
    }
    if (code == RCN_HOLD)
        return FireControlGesture(*this, ControlRect, *reinterpret_cast<const ReportNotifyInfo*>(notification));
    if (code == RCN_SELECTIONCHANGED) {
        const auto* info = reinterpret_cast<const ReportNotifyInfo*>(notification);
        if (info->item >= 0 && (info->state & RCIS_SELECTED) && info->item != Selected && !Syncing)
            ChooseRow(info->item);
    }
    return 0;
}

void CDrawListBox::InvalidateReport(const RECT*) { Invalidate(); }

// A list of its own (not an edit box's drop-down, whose edit box keeps the
// focus) takes the keys like the list windows: its control has them while
// the object is the focus object, and a click into the control makes it so.
void CDrawListBox::FireSetFocus() {
    CDrawObj::FireSetFocus();
    if (FocusFromControl || OwnerEdit || !Control || !Control->GetSafeHwnd() || !Control->IsWindowVisible()) return;
    if (::GetFocus() == Control->GetSafeHwnd()) return;
    if (Screen)
        Screen->HandKeysToWindow(this, Control->GetSafeHwnd());
    else
        Control->SetFocus();
}

void CDrawListBox::OnReportSetFocus() {
    if (FocusFromControl || OwnerEdit || !Screen) return;
    FocusFromControl = true;
    Screen->FocusFromOwnWindow(this, Control->GetSafeHwnd());
    FocusFromControl = false;
}

void CDrawListBox::OnReportKillFocus() {
    if (!OwnerEdit) OwnWindowKillFocus();
}

BOOL CDrawListBox::RecalcLayout(BOOL value) {
    RECT inner = DrawRect;
    const int inset = (Pen.lopnStyle == PS_NULL ? 0 : Pen.lopnWidth.x) + (Border >= 1 && Border <= 4 ? 2 : 0);
    InflateRect(&inner, -inset, -inset);
    ControlRect = CaptionRect = inner;
    if (!Text.IsEmpty()) {
        HDC dc = CreateCompatibleDC(nullptr);
        HFONT font = CreateScaledFont();
        HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
        SIZE eight{};
        GetTextExtentPoint32W(dc, u"8", 1, &eight);
        SelectObject(dc, old);
        if (font) DeleteObject(font);
        DeleteDC(dc);
        CaptionRect.bottom = inner.top + eight.cy + 2;
        ControlRect.top = CaptionRect.bottom;
    } else {
        CaptionRect = RECT{};
    }
    CreateControlWindow();
    return value;
}

RECT CDrawListBox::GetInsideRect() {
    RECT r = CDrawObj::GetInsideRect();
    if (Border >= 1 && Border <= 4) InflateRect(&r, -2, -2);
    RECT out{};
    IntersectRect(&out, &r, &CaptionRect);
    return out;
}

void CDrawListBox::DrawShadow(HDC dc) {
    if (!Shadow || DrawBrush.lbStyle == BS_HOLLOW) return;
    drawkind::FillShadow(*this, dc, DrawRect);
}

void CDrawListBox::Draw(HDC dc) {
    if (!IsVisible()) return;
    auto [penColour, fillColour] = drawkind::TakePaintColours(*this);
    const int saved = SaveDC(dc);
    if (RelativeDepth == 0) DrawShadow(dc);
    LOGBRUSH lb{DrawBrush.lbStyle, fillColour, DrawBrush.lbHatch};
    HBRUSH brush = CreateBrushIndirect(&lb);
    const UINT penStyle = DrawPen.lopnWidth.x == 0 ? PS_NULL : DrawPen.lopnStyle;
    HPEN pen = CreatePen(static_cast<int>(penStyle), DrawPen.lopnWidth.x, penColour);
    SelectObject(dc, brush);
    SelectObject(dc, pen);
    const RECT& r = DrawRect;
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
    RefillList();
    // The rows, one line each; the selected row in the highlight colours.
    LOGFONTW lf = ListFont;
    lf.lfHeight = static_cast<LONG>(std::clamp(lf.lfHeight * ZoomY, -1e5, 1e5));
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    IntersectClipRect(dc, ControlRect.left, ControlRect.top, ControlRect.right, ControlRect.bottom);
    const int h = RowHeight();
    // A shown control paints its rows in its own window.
    const size_t first = ControlShown() ? Rows.size() : static_cast<size_t>(std::max(TopRow, 0));
    for (size_t i = first; i < Rows.size(); ++i) {
        RECT row{ControlRect.left, ControlRect.top + static_cast<LONG>(i - static_cast<size_t>(TopRow)) * h,
                 ControlRect.right, 0};
        row.bottom = row.top + h;
        if (row.top >= ControlRect.bottom) break;
        const bool selected = static_cast<int>(i) == Selected;
        if (selected) {
            HBRUSH high = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
            FillRect(dc, &row, high);
            DeleteObject(high);
        }
        SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : penColour);
        RECT t = row;
        t.left += 2;
        const CString& text = Rows[i].text;
        ::DrawTextW(dc, text.GetString(), text.GetLength(), &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
    }
    SelectObject(dc, oldFont);
    DeleteObject(font);
    RestoreDC(dc, saved);
    const int again = SaveDC(dc);
    const BYTE adapt = AdaptFont;
    AdaptFont = 0;
    this->DrawText(dc);
    AdaptFont = adapt;
    RestoreDC(dc, again);
    DeleteObject(brush);
    DeleteObject(pen);
    if (InvCol) InvertRect(dc, &r);
    if (Border >= 1 && Border <= 4) DrawBorderEdge(dc, Border);
}
