// Grid box: its grid window, its title band and button bar, its painting
// (the grid too when the window is hidden), the operator's pointer and keys,
// and cell edits that always go through the screen's text entry.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/DrawGridBox.h"

#include "runtime/drawing/datawnd/DataWndButtons.h"
#include "runtime/drawing/datawnd/DataWndGrid.h"

#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/viewers/FrameBarLayout.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/shell/GlobalDrawing.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

namespace {

struct ButtonInfo {
    UINT caption;
    const char16_t* text;
    UINT bitmaps[3];
};

const ButtonInfo kButtons[GRIDBTN_COUNT] = {
    {1177, u"Refresh (F5)", {1597, 1595, 1594}},  {1036, u"Update (Ctrl+U)", {1697, 1699, 1698}},
    {1037, u"Save (Ctrl+S)", {1596, 1599, 1598}}, {1039, u"Select All (Ctrl+A)", {1685, 1687, 1686}},
    {1040, u"Insert (Ins)", {1636, 1635, 1634}},  {1041, u"Delete (Del)", {1603, 1602, 1601}},
};

const char16_t* const kEventPrototypes[] = {
    u"Sub OnQueryStart(bRet As Boolean) '#Handles Optional",
    u"Sub OnQueryNext(bRet As Boolean) '#Handles Optional",
    u"Sub OnQueryEnd() '#Handles Optional",
    u"Sub OnUpdatingDSN(SQLCommand As String, bRet As Boolean) '#Handles Optional",
    u"Sub OnSQLError(Error As String) '#Handles Optional",
    u"Sub OnSelChanging(nRow As Integer, nCol As Integer) '#Handles Optional",
    u"Sub OnSelChanged(nRow As Integer, nCol As Integer) '#Handles Optional",
};

void FillRectColour(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH b = CreateSolidBrush(colour);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

bool KeyDown(int key) { return (GetKeyState(key) & 0x8000) != 0; }

UINT KeyFlags() { return (KeyDown(VK_CONTROL) ? MK_CONTROL : 0) | (KeyDown(VK_SHIFT) ? MK_SHIFT : 0); }

bool SameScroll(const SCROLLINFO& a, const SCROLLINFO& b) {
    return a.nMin == b.nMin && a.nMax == b.nMax && a.nPage == b.nPage && a.nPos == b.nPos && a.nTrackPos == b.nTrackPos;
}

}  // namespace

// ---- run time ------------------------------------------------------------------------------

bool CDrawGridBox::IsButtonShown(int button) const {
    const bool shown[GRIDBTN_COUNT] = {RefreshBtn, UpdateBtn, SaveBtn, SelectAllBtn, InsertBtn, DeleteBtn};
    return button >= 0 && button < GRIDBTN_COUNT && shown[button];
}

void CDrawGridBox::CreateGridWindow() {
    if (!Screen) return;
    if (!Grid || !Grid->GetSafeHwnd()) {
        LastHScroll = SCROLLINFO{};
        LastVScroll = SCROLLINFO{};
        CWnd* parent = Screen->GetViewWindow();
        if (parent) {
            auto grid = std::make_unique<CGridCtrl>();
            if (!grid->Create(GridRect, parent, 1700, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP)) {
                GetGlobalData().LogSystemMessage(133, LOG_COLOUR_ALARM, u"DrawGridBox", __LINE__);
            } else {
                Grid = std::move(grid);
                Grid->SetOwnerInterface(this);
                if (GetGlobalData().m_nRowsOneColor == 0) Grid->EnableAlternateRows(TRUE);
                InitColumns(*Grid);
            }
        }
    }
    if (GetGrid()) ApplyGridSettings(*Grid);
}

BOOL CDrawGridBox::StartRuntime(BOOL firstStart) {
    RecalcLayout(TRUE);
    CreateGridWindow();
    if (!GetGrid()) return FALSE;
    CDrawObj::StartRuntime(firstStart);
    std::fill(std::begin(BtnArmed), std::end(BtnArmed), false);
    std::fill(std::begin(BtnPressed), std::end(BtnPressed), false);
    if (Screen && Screen->IsClientCopy()) PromptPad = false;
    Refresh();
    return TRUE;
}

void CDrawGridBox::StopRuntime() {
    CloseDatabase();
    Loading = false;
    if (CGridCtrl* grid = GetGrid()) grid->HoldPicture(FALSE);
    if (Screen) Screen->UnregisterTimedObject(this);
    CDrawObj::StopRuntime();
}

void CDrawGridBox::SetVisible(BOOL show) {
    CDrawObj::SetVisible(show);
    SyncChildWindow(TRUE);
}

BOOL CDrawGridBox::SyncChildWindow(BOOL value) {
    const bool shown = IsVisibleInChain();
    if (CGridCtrl* grid = GetGrid()) {
        ApplyGridSettings(*grid);
        if (shown && !ChainShown) Refresh();
    }
    ChainShown = shown;
    return value;
}

BOOL CDrawGridBox::GetEventPrototypes(CStringList& list, int* count, BOOL withVariables) {
    const BOOL result = CDrawObj::GetEventPrototypes(list, count, withVariables);
    for (const char16_t* p : kEventPrototypes) list.AddTail(p);
    if (count) *count += static_cast<int>(std::size(kEventPrototypes));
    return result;
}

BOOL CDrawGridBox::GetUsedVariables(CStringList& list) {
    if (UpdateVariable && Grid)
        for (int c = 1; c < Grid->GetColumnCount(); ++c) {
            const CString name = Grid->GetItemText(0, c);
            if (!name.IsEmpty() && !list.Find(name)) list.AddTail(name);
        }
    return CDrawObj::GetUsedVariables(list);
}

void CDrawGridBox::OnGridDestroy() {
    if (!Grid) return;
    while (Grid->GetColumnCount() > 0) Grid->DeleteColumn(Grid->GetColumnCount() - 1);
    Grid->DeleteAllItems();
    RowCounter = 0;
}

// The grid takes the keys (arrows, typing, Return edit its cells) when the
// focus comes to the object, unless its own edit request moved the focus.
void CDrawGridBox::FireSetFocus() {
    CDrawObj::FireSetFocus();
    if (BeginEditGuard) return;
    CGridCtrl* grid = GetGrid();
    if (Screen && grid && grid->IsWindowVisible() && ::GetFocus() != grid->GetSafeHwnd())
        Screen->HandKeysToWindow(this, grid->GetSafeHwnd());
}

void CDrawGridBox::OnGridTabOut(bool backwards) {
    if (Screen && HasFocus) Screen->TabFromFocusObject(backwards);
}

void CDrawGridBox::OnGridSetFocus() {
    if (!Screen) return;
    BeginEditGuard = true;
    if (CGridCtrl* grid = GetGrid())
        Screen->FocusFromOwnWindow(this, grid->GetSafeHwnd());
    else
        Screen->SetFocusObject(this);
    BeginEditGuard = false;
}

// ---- layout --------------------------------------------------------------------------------

void CDrawGridBox::RecalcPosition(CDrawObj* container, BOOL notify) {
    CDrawObj::RecalcPosition(container, notify);
    RecalcLayout(TRUE);
    FitGridWindow();
}

void CDrawGridBox::SetLogicalRect(const RECT& rect) {
    CDrawObj::SetLogicalRect(rect);
    RecalcLayout(TRUE);
    FitGridWindow();
}

void CDrawGridBox::SetPosition(const RECT& rect) {
    const bool changed = !EqualRect(&rect, &DrawRect);
    CDrawObj::SetPosition(rect);
    if (changed) RecalcLayout(TRUE);
    FitGridWindow();
}

void CDrawGridBox::FitGridWindow() {
    CGridCtrl* grid = GetGrid();
    if (!grid) return;
    grid->MoveWindow(&GridRect, TRUE);
    ApplyGridSettings(*grid);
}

BOOL CDrawGridBox::RecalcLayout(BOOL value) {
    RECT r = DrawRect;
    const int pen = GetPenWidth();
    InflateRect(&r, -pen, -pen);
    std::vector<bool> laidOut(GRIDBTN_COUNT);
    for (int b = 0; b < GRIDBTN_COUNT; ++b) laidOut[static_cast<size_t>(b)] = IsButtonShown(b);
    const int divisor = Size == enum_gbz_small ? 10 : Size == enum_gbz_medium ? 5 : 3;
    const FrameBarLayout layout =
        LayoutFrameBar(r, Text.IsEmpty() ? 0 : ScaledDigitHeight(*this) + 2, laidOut, divisor, Pos);
    TitleRect = layout.title;
    GridRect = layout.body;
    std::copy(layout.buttons.begin(), layout.buttons.end(), ButtonRects);
    LOGFONTW lf{};
    GetScaledLogFont(lf);
    HFONT font = CacheFont(lf);
    if (GetGlobalData().m_bRunning || Grid) CreateGridWindow();
    if (CGridCtrl* grid = GetGrid()) {
        if (font) grid->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        grid->SetAllRowHeights(DigitHeight(font) + 10);
        grid->ResetScrollBars();
        grid->MoveWindow(&GridRect, TRUE);
    }
    return value;
}

void CDrawGridBox::GetScaledLogFont(LOGFONTW& font) {
    font = GridFont;
    double zx = 1, zy = 1;
    if (Screen) Screen->GetViewZoom(zx, zy);
    font.lfHeight = static_cast<LONG>(std::clamp(font.lfHeight * std::min(zx, zy), -1e5, 1e5));
}

RECT CDrawGridBox::GetInsideRect() {
    CGridCtrl* grid = GetGrid();
    if (grid && Editing && !PromptPad && !(Screen && Screen->IsClientCopy())) {
        if (grid->GetFocusCell().IsValid()) LastSelected = grid->GetFocusCell();
        // Only a cell of the rows on show takes the edit. While the rows
        // load, or with no cell chosen, nothing opens: not the title strip,
        // whose text an edit there would never reach.
        RECT cell{}, shown{};
        const CCellID& c = LastSelected;
        if (!Loading && c.IsValid() && grid->IsValid(c.row, c.col) && c.row >= grid->GetFixedRowCount() &&
            c.col >= grid->GetFixedColumnCount() && grid->GetCellRect(c.row, c.col, &cell)) {
            OffsetRect(&cell, GridRect.left, GridRect.top);
            if (IntersectRect(&shown, &cell, &GridRect)) return cell;
        }
        return RECT{};
    }
    RECT r = CDrawObj::GetInsideRect();
    if (Border >= 1 && Border <= 4) InflateRect(&r, -2, -2);
    RECT out{};
    IntersectRect(&out, &r, &TitleRect);
    return out;
}

// ---- painting ------------------------------------------------------------------------------

void CDrawGridBox::DrawShadow(HDC dc) {
    if (!Shadow || Brush.lbStyle == BS_HOLLOW) return;
    RECT r = DrawRect;
    OffsetRect(&r, ShadowOX, ShadowOY);
    FillRectColour(dc, r, ResolveColor(ShadowColor) & 0xFFFFFF);
}

void CDrawGridBox::Draw(HDC dc) {
    int saved = 0;
    if (!BeginFramePaint(*this, dc, saved)) return;
    if (RelativeDepth == 0) DrawShadow(dc);
    FillFrameRect(*this, dc, Pen, Brush, drawkind::ResolvePaintColours(*this, Pen.lopnColor, Brush.lbColor));
    if (CGridCtrl* grid = GetGrid(); grid && !grid->IsWindowVisible())
        PaintHiddenGrid(dc, *grid, GridRect, LastHScroll, LastVScroll);
    DrawButtons(dc);
    if (!Text.IsEmpty()) {
        const int textSaved = SaveDC(dc);
        this->DrawText(dc);
        RestoreDC(dc, textSaved);
    }
    EndFramePaint(*this, dc, Border, saved);
}

void CDrawGridBox::DrawButtons(HDC dc) {
    static std::once_flag once;
    std::call_once(once, [] {
        static StringResource captions[GRIDBTN_COUNT];
        for (int b = 0; b < GRIDBTN_COUNT; ++b) captions[b] = {kButtons[b].caption, kButtons[b].text};
        RegisterStringResources(captions);
    });
    const CString* captions[GRIDBTN_COUNT] = {&RefreshTxt, &UpdateTxt, &SaveTxt, &SelectAllTxt, &InsertTxt, &DeleteTxt};
    CDataWndButtonBar bar;
    for (int b = 0; b < GRIDBTN_COUNT; ++b) {
        DataWndButton button;
        button.show = button.laidOut = IsButtonShown(b);
        button.caption = *captions[b];
        button.defaultCaption = kButtons[b].caption;
        for (int i = 0; i < 3; ++i) button.icons[i] = kButtons[b].bitmaps[i];
        button.pressed = BtnPressed[b];
        button.armed = BtnArmed[b];
        button.rect = ButtonRects[b];
        bar.Buttons.push_back(button);
    }
    LOGFONTW lf{};
    CDrawObj::GetScaledLogFont(lf);
    bar.Draw(*this, dc, IconBtn, &lf);
}

void CDrawGridBox::InvalidateGrid(const RECT* rect) {
    CGridCtrl* grid = GetGrid();
    if (!grid) return;
    SCROLLINFO h, v;
    ReadGridScroll(*grid, h, v);
    if (!rect || !SameScroll(h, LastHScroll) || !SameScroll(v, LastVScroll)) {
        LastHScroll = h;
        LastVScroll = v;
        Invalidate();
        return;
    }
    if (ShowControl && !(Screen && Screen->IsClientCopy())) return;
    RECT r = *rect;
    OffsetRect(&r, GridRect.left, GridRect.top);
    if (!Running)
        Invalidate();
    else if (!IsRectEmpty(&r))
        InvalidateRect(&r);
}

// ---- input ---------------------------------------------------------------------------------

void CDrawGridBox::RunButton(int button) {
    switch (button) {
    case GRIDBTN_REFRESH:
        RefreshAsked();
        HasFocus = 1;
        break;
    case GRIDBTN_UPDATE: CopyRowToVariables(); break;
    case GRIDBTN_SAVE: SaveGrid(); break;
    case GRIDBTN_SELECTALL:
        if (CGridCtrl* grid = GetGrid()) grid->SelectAllCells();
        break;
    case GRIDBTN_INSERT: InsertGridRow(); break;
    case GRIDBTN_DELETE: DeleteGridRow(); break;
    default: break;
    }
}

bool CDrawGridBox::Forward(UINT message, UINT flags, POINT point, bool windowRect) {
    CGridCtrl* grid = GetGrid();
    if (!grid || grid->IsWindowVisible()) return false;
    POINT inGrid{point.x - GridRect.left, point.y - GridRect.top};
    RECT client{};
    grid->GetClientRect(&client);
    RECT window{};
    grid->GetWindowRect(&window);
    POINT origin{0, 0};
    grid->ClientToScreen(&origin);
    // The client area's offset inside the window (its border).
    const POINT offset{origin.x - window.left, origin.y - window.top};
    POINT p{inGrid.x - offset.x, inGrid.y - offset.y};
    const bool inside =
        PtInRect(&client, p) || (windowRect && inGrid.x >= 0 && inGrid.y >= 0 &&
                                 inGrid.x < window.right - window.left && inGrid.y < window.bottom - window.top);
    if (!inside) return false;
    grid->SendMessage(message, flags, MAKELPARAM(p.x, p.y));
    return true;
}

BOOL CDrawGridBox::OnLButtonDown(UINT flags, POINT point) {
    const BOOL result = CDrawObj::OnLButtonDown(flags, point);
    if (!Clickable || !HasFocus) return result;
    if (PtInRect(&DrawRect, point) && Screen && Screen->IsPointCoveredAbove(this, point)) return result;
    for (int b = 0; b < GRIDBTN_COUNT; ++b)
        if (IsButtonShown(b) && PtInRect(&ButtonRects[b], point)) {
            BtnArmed[b] = BtnPressed[b] = true;
            InvalidateRect(&ButtonRects[b]);
        }
    Forward(WM_LBUTTONDOWN, KeyFlags(), point);
    return TRUE;
}

BOOL CDrawGridBox::OnMouseMove(UINT flags, POINT point) {
    const BOOL result = CDrawObj::OnMouseMove(flags, point);
    if (!Clickable) return result;
    for (int b = 0; b < GRIDBTN_COUNT; ++b) {
        if (!BtnArmed[b]) continue;
        const bool over = PtInRect(&ButtonRects[b], point) != 0;
        if (over != BtnPressed[b]) {
            BtnPressed[b] = over;
            InvalidateRect(&ButtonRects[b]);
        }
    }
    Forward(WM_MOUSEMOVE, KeyFlags(), point, Screen && Screen->IsClientCopy());
    return TRUE;
}

BOOL CDrawGridBox::OnLButtonUp(UINT flags, POINT point) {
    const BOOL result = CDrawObj::OnLButtonUp(flags, point);
    if (!Clickable || !HasFocus) return result;
    for (int b = 0; b < GRIDBTN_COUNT; ++b) {
        if (!BtnPressed[b]) continue;
        BtnPressed[b] = false;
        InvalidateRect(&ButtonRects[b]);
        if (BtnArmed[b]) {
            BtnArmed[b] = false;
            RunButton(b);
        }
    }
    if (CGridCtrl* grid = GetGrid()) {
        POINT p{point.x - GridRect.left, point.y - GridRect.top};
        RECT client{};
        grid->GetClientRect(&client);
        if (!grid->IsWindowVisible() && PtInRect(&client, p))
            Forward(WM_LBUTTONUP, KeyFlags(), point);
        else if (!grid->IsWindowVisible())
            grid->SendMessage(WM_CANCELMODE);
    }
    return TRUE;
}

void CDrawGridBox::OnMouseWheel(int, int, int delta, POINT point) {
    if (!Clickable || !HasFocus) return;
    CGridCtrl* grid = GetGrid();
    if (!grid) return;
    RECT client{};
    grid->GetClientRect(&client);
    POINT p{point.x - GridRect.left, point.y - GridRect.top};
    if (!PtInRect(&client, p)) return;
    POINT screenPoint = p;
    grid->ClientToScreen(&screenPoint);
    grid->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(KeyFlags(), static_cast<SHORT>(delta)),
                      MAKELPARAM(screenPoint.x, screenPoint.y));
}

BOOL CDrawGridBox::OnLButtonDblClk(UINT flags, POINT point) {
    const BOOL result = CDrawObj::OnLButtonDblClk(flags, point);
    if (!Clickable || !HasFocus) return result;
    Forward(WM_LBUTTONDBLCLK, KeyFlags(), point);
    return TRUE;
}

void CDrawGridBox::OnCancelMode() {
    CDrawObj::OnCancelMode();
    std::fill(std::begin(BtnArmed), std::end(BtnArmed), false);
    std::fill(std::begin(BtnPressed), std::end(BtnPressed), false);
    if (CGridCtrl* grid = GetGrid()) grid->SendMessage(WM_CANCELMODE);
    Invalidate();
}

BOOL CDrawGridBox::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    CGridCtrl* grid = GetGrid();
    if (!Clickable || !HasFocus || !Running || !grid) return CDrawObj::OnKeyDown(key, repeat, flags);
    const bool ctrl = KeyDown(VK_CONTROL);
    switch (key) {
    case VK_INSERT: InsertGridRow(); return TRUE;
    case VK_DELETE: DeleteGridRow(); return TRUE;
    case VK_F5: RefreshAsked(); return TRUE;
    default: break;
    }
    if (ctrl) {
        if (key == 0x41 || key == 0x61)
            grid->SelectAllCells();
        else if (key == 0x53 || key == 0x73)
            SaveGrid();
        else if (key == 0x55 || key == 0x75)
            CopyRowToVariables();
        return TRUE;
    }
    const bool letterOrDigit =
        (key >= u'0' && key <= u'9') || (key >= u'A' && key <= u'Z') || (key >= u'a' && key <= u'z');
    grid->PostMessage(letterOrDigit || key == VK_TAB ? WM_CHAR : WM_KEYDOWN, key, static_cast<LPARAM>(-1));
    return TRUE;
}

int CDrawGridBox::OnGridNotify(GridNotifyInfo* info) {
    if (!info) return 0;
    switch (static_cast<int>(info->hdr.code)) {
    case GVN_SELCHANGING:
        FireCell(GRIDBOX_EVENT_SELCHANGING, info->row, info->column);
        if (ShowControl) HasFocus = 1;
        return 0;
    case GVN_SELCHANGED:
        if (info->row >= 0 && info->column >= 0) LastSelected = CCellID(info->row, info->column);
        FireCell(GRIDBOX_EVENT_SELCHANGED, info->row, info->column);
        return 0;
    case GVN_BEGINLABELEDIT:
        if (Screen) {
            BeginEditGuard = true;
            Screen->SetFocusObject(this);
            BeginEditGuard = false;
            // The key that opened the edit is its first character, in the
            // screen's entry as in the pad the screen hands the edit to.
            EntryChar = static_cast<char16_t>(info->firstChar < 0x10000 ? info->firstChar : 0);
            if (CWnd* view = Screen->GetViewWindow()) {
                if (info->mouseMode != GRID_MOUSE_NOTHING) view->SendMessage(WM_CANCELMODE);
                view->PostMessage(WM_CHAR, 0, static_cast<LPARAM>(EntryChar));
            }
        }
        // The grid's own editor never opens: the screen's entry edits.
        return -1;
    default: return 0;
    }
}

BOOL CDrawGridBox::BeginEdit(BOOL value) {
    const char16_t typed = std::exchange(EntryChar, u'\0');
    if (value) OpenEntryPad(typed);
    Editing = 0;
    return FALSE;
}

BOOL CDrawGridBox::OpenEntryPad(char16_t first) {
    EntryChar = u'\0';
    if ((Screen && Screen->IsClientCopy()) || !PromptPad || !Clickable || ReadOnly || PadOpen) return FALSE;
    const bool typed = first != 0;
    CString text = typed ? CString(std::u16string(1, first)) : GetText();
    PadOpen = true;
    const BOOL confirmed = typed ? AlphaNumericEntryTyped(text, FALSE, nullptr, 1000)
                                 : GetGlobalData().AlphaNumericEntry(text, FALSE, FALSE, nullptr, 1000);
    PadOpen = false;
    if (confirmed) FireTextChanged(text);
    HasFocus = 1;
    return confirmed;
}

CString CDrawGridBox::GetText() {
    CGridCtrl* grid = GetGrid();
    if (grid && grid->GetFocusCell().IsValid())
        return grid->GetItemText(grid->GetFocusCell().row, grid->GetFocusCell().col);
    return Text;
}

void CDrawGridBox::FireTextChanged(const CString& text) {
    CDrawObj::FireTextChanged(text);
    CGridCtrl* grid = GetGrid();
    if (!grid) return;
    CCellID target = LastSelected;
    if (!target.IsValid()) {
        target = grid->GetFocusCell();
        LastSelected = target;
    }
    if (target.IsValid() && grid->IsValid(target.row, target.col) && grid->GetItemText(target.row, target.col) != text)
        RecordCellEdit(target.row, target.col, text);
    HasFocus = 1;
}
