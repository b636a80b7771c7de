// The hour selector: settings and their XML, the attached scheduler's plan
// loaded and saved through the installed link, the hour grid's layout and
// painting, and the clicks and keys that change cells.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/DrawHourSelector.h"

#include "platform/gdi/gdi.h"
#include "platform/gdi/Draw.h"
#include "platform/mfc/Archive.h"
#include "platform/ui/WinUser.h"
#include "runtime/drawing/controls/ControlArchive.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/KindAutomation.h"
#include "runtime/drawing/viewers/FrameBarLayout.h"
#include "runtime/drawing/datawnd/HourSelectorCmdTarget.h"
#include "runtime/drawing/datawnd/DataWndButtons.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/shell/GlobalDrawing.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

using namespace drawxml;
using namespace controlarchive;

IMPLEMENT_SERIAL(CDrawHourSelector, CDrawObj, 0)

namespace {

std::atomic<IHourSchedulerLink*> g_link{nullptr};

CFixedHeapClass& Heap() {
    static CFixedHeapClass heap(u"DrawHourSelector");
    return heap;
}

const char16_t* const kDefaultDays[8] = {u" ",        u"Monday", u"Tuesday",  u"Wednesday",
                                         u"Thursday", u"Friday", u"Saturday", u"Sunday"};
const StringResource kHourStrings[] = {
    {7321, u"Save (S)"},
    {7322, u"Cancel (C)"},
    {7323, u"Holidays (H)"},
    {7324, u"Hour Selector: the plan of the scheduler '%s' was not saved"},
};

void RegisterHourStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kHourStrings); });
}

void Edge(HDC dc, RECT r, bool raised) {
    DrawEdge(dc, &r, raised ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
}

// Monday 0 ... Sunday 6.
int Today() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return (st.wDayOfWeek + 6) % 7;
}

} // namespace

void* CDrawHourSelector::operator new(size_t size) {
    CFixedHeapClass& heap = Heap();
    if (heap.LiveCount() == 0) heap.SetLimit(GetGlobalData().m_nDrawHourSelectorhHeap);
    return heap.Allocate(size);
}

void CDrawHourSelector::operator delete(void* object) {
    if (object) Heap().Release(object);
}

void CDrawHourSelector::SetSchedulerLink(IHourSchedulerLink* link) { g_link = link; }

CDrawHourSelector::CDrawHourSelector() { SetDefaults(); }
CDrawHourSelector::CDrawHourSelector(const RECT& rect) : CDrawObj(rect) { SetDefaults(); }
CDrawHourSelector::~CDrawHourSelector() { drawauto::ReleaseKind(this); }

void CDrawHourSelector::GetAutomationInfo(CPtrArray& dispatches, CStringArray& interfaceNames,
                                          CStringArray& eventInterfaceNames) {
    CDrawObj::GetAutomationInfo(dispatches, interfaceNames, eventInterfaceNames);
    dispatches.Add(drawauto::KindDispatch<CHourSelectorCmdTarget>(this));
    interfaceNames.Add(CString(u"HourSelectorInterface"));
    eventInterfaceNames.Add(CString(u"_HourSelector"));
}

void CDrawHourSelector::SetDefaults() {
    Brush.lbColor = 0xC000000F;
    Pen.lopnColor = 0xC0000012;
    ListFont = LOGFONTW{};
    ListFont.lfHeight = -(8 * GetGlobalData().m_nLogPixelsY) / 72;
    ListFont.lfWeight = 400;
    ListFont.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    const char16_t face[] = u"Tahoma";
    std::memcpy(ListFont.lfFaceName, face, sizeof face);
}

int CDrawHourSelector::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    GetName(name);
    typeText = u"Hour Selector";
    return 122;
}

void CDrawHourSelector::GetName(CString& name) {
    name = Name;
    if (name.IsEmpty()) name = CString(u"Hour Selector") + CString(plat::Format(u"%d", ObjectNumber));
}

void CDrawHourSelector::SerializeXML(markup::CMarkupArchive& ar) {
    const bool argb = ArgbColors != 0;
    struct Flag {
        const char16_t* name;
        bool* value;
    };
    const Flag flags[] = {{u"ShowSaveBtn", &ShowSaveBtn}, {u"ShowCancelBtn", &ShowCancelBtn},
                          {u"ShowHolidaysBtn", &ShowHolidaysBtn}};
    struct Text {
        const char16_t* name;
        CString* value;
    };
    const Text texts[] = {{u"SaveBtnText", &SaveBtnText}, {u"CancelBtnText", &CancelBtnText},
                          {u"HolidaysBtnText", &HolidaysBtnText}, {u"Day0", &Day[0]}, {u"Day1", &Day[1]},
                          {u"Day2", &Day[2]}, {u"Day3", &Day[3]}, {u"Day4", &Day[4]}, {u"Day5", &Day[5]},
                          {u"Day6", &Day[6]}, {u"Day7", &Day[7]}};
    if (ar.IsStoring()) {
        ar.AddElem(u"HourSelector");
        ar.SetAttrib(u"x", D(LogicalRect.left));
        ar.SetAttrib(u"y", D(LogicalRect.top));
        ar.SetAttrib(u"width", D(LogicalRect.right - LogicalRect.left));
        ar.SetAttrib(u"height", D(LogicalRect.bottom - LogicalRect.top));
        ::SerializeXMLFill(ar, Brush, argb);
        ::SerializeXMLStroke(ar, Pen, argb);
        SerializeXMLExtFill(ar);
        ar.AddElem(u"border", U(border));
        ar.AddElem(u"execution");
        ar.SetAttrib(u"scheduler", scheduler);
        ar.SetAttrib(u"Project", Project);
        ar.AddElem(u"style");
        ar.SetAttrib(u"editmode", U(editmode));
        for (const Flag& f : flags) ar.SetAttrib(f.name, *f.value ? u"1" : u"0");
        ar.SetAttrib(u"ButtonSize", U(ButtonSize));
        ar.SetAttrib(u"ButtonPos", U(ButtonPos));
        for (const Text& t : texts) ar.SetAttrib(t.name, *t.value);
        ar.SetAttrib(u"CellColor", U(CellColor));
        ar.SetAttrib(u"CellColorHolidays", U(CellColorHolidays));
        CString unused;
        ::SerializeXMLTextElement(*this, ar, unused, ListFont, u"ListFont");
        CDrawObj::SerializeXML(ar);
        return;
    }
    if (ar.FindElem(u"HourSelector")) {
        ReadRect(ar, LogicalRect);
        ::SerializeXMLFill(ar, Brush, argb);
        ::SerializeXMLStroke(ar, Pen, argb);
        SerializeXMLExtFill(ar);
    }
    if (ar.FindElem(u"border")) border = static_cast<BYTE>(controlarchive::ParseUnsigned(ar.GetData(), border));
    if (ar.FindElem(u"execution")) {
        scheduler = ar.GetAttrib(u"scheduler");
        Project = ar.GetAttrib(u"Project");
    }
    if (ar.FindElem(u"style")) {
        Read(ar, u"editmode", editmode);
        for (const Flag& f : flags) ReadBool(ar, f.name, *f.value);
        Read(ar, u"ButtonSize", ButtonSize);
        Read(ar, u"ButtonPos", ButtonPos);
        for (const Text& t : texts) *t.value = ar.GetAttrib(t.name);
        DWORD colour = CellColor;
        Read(ar, u"CellColor", colour);
        CellColor = colour;
        colour = CellColorHolidays;
        Read(ar, u"CellColorHolidays", colour);
        CellColorHolidays = colour;
    }
    if (editmode > 2) editmode = 0;
    if (ButtonSize > 2) ButtonSize = 0;
    CString unused;
    ::SerializeXMLTextElement(*this, ar, unused, ListFont, u"ListFont");
    CDrawObj::SerializeXML(ar);
}

// The compiled screen's form. The list mode's and the network link's
// settings have their places in it; this object does not keep them yet, so
// they are written empty and skipped on reading.
void CDrawHourSelector::Serialize(CArchive& ar) {
    CString network, backup, error, valueError, gridModeText, addText, removeText, startText, endText, valueText,
        variableText;
    bool showControl = true, iconBtn = false, showAdd = false, showRemove = false, showCombo = false,
         showValue = false, showVariable = false, promptPad = false;
    int32_t maxRow = 0;
    if (ar.IsStoring()) {
        StoreRect(ar, LogicalRect);
        StoreBrush(ar, Brush);
        StorePen(ar, Pen);
        ar.Write(&ListFont, sizeof ListFont);
        ar << border;
        ar << scheduler << network << backup << error << valueError << Project;
        StoreBool(ar, showControl);
        ar << editmode;
        for (bool b : {iconBtn, showAdd, showRemove, showCombo, showValue, showVariable}) StoreBool(ar, b);
        ar << gridModeText << addText << removeText;
        for (bool b : {ShowSaveBtn, ShowCancelBtn, ShowHolidaysBtn}) StoreBool(ar, b);
        ar << ButtonSize << ButtonPos;
        ar << SaveBtnText << CancelBtnText << HolidaysBtnText << gridModeText << addText << removeText;
        ar << startText << endText << valueText << variableText;
        ar << maxRow;
        for (const CString& day : Day) ar << day;
        ar << static_cast<uint32_t>(CellColor) << static_cast<uint32_t>(CellColorHolidays);
        StoreBool(ar, promptPad);
    } else {
        LoadRect(ar, LogicalRect);
        LoadBrush(ar, Brush);
        LoadPen(ar, Pen);
        if (ar.Read(&ListFont, sizeof ListFont) != sizeof ListFont)
            AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName.GetString());
        ListFont.lfFaceName[LF_FACESIZE - 1] = 0;
        ar >> border;
        ar >> scheduler >> network >> backup >> error >> valueError >> Project;
        showControl = LoadBool(ar);
        ar >> editmode;
        for (bool* b : {&iconBtn, &showAdd, &showRemove, &showCombo, &showValue, &showVariable}) *b = LoadBool(ar);
        ar >> gridModeText >> addText >> removeText;
        for (bool* b : {&ShowSaveBtn, &ShowCancelBtn, &ShowHolidaysBtn}) *b = LoadBool(ar);
        ar >> ButtonSize >> ButtonPos;
        // The last three texts come twice; the second copies count.
        ar >> SaveBtnText >> CancelBtnText >> HolidaysBtnText >> gridModeText >> addText >> removeText;
        ar >> startText >> endText >> valueText >> variableText;
        ar >> maxRow;
        for (CString& day : Day) ar >> day;
        uint32_t colour = 0;
        ar >> colour;
        CellColor = colour;
        ar >> colour;
        CellColorHolidays = colour;
        promptPad = LoadBool(ar);
        if (editmode > 2) editmode = 0;
        if (ButtonSize > 2) ButtonSize = 0;
    }
    SerializeArrow(ar);
    SerializeExtFill(ar);
    CDrawObj::Serialize(ar);
}

CDrawObj* CDrawHourSelector::Clone(IDrawScreen* screen) { return CloneAs<CDrawHourSelector>(screen); }

void CDrawHourSelector::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawObj::CopyFrom(source, screen);
    const auto* s = dynamic_cast<const CDrawHourSelector*>(&source);
    if (!s || s == this) return;
    border = s->border;
    scheduler = s->scheduler;
    Project = s->Project;
    editmode = s->editmode;
    ShowSaveBtn = s->ShowSaveBtn;
    ShowCancelBtn = s->ShowCancelBtn;
    ShowHolidaysBtn = s->ShowHolidaysBtn;
    ButtonSize = s->ButtonSize;
    ButtonPos = s->ButtonPos;
    SaveBtnText = s->SaveBtnText;
    CancelBtnText = s->CancelBtnText;
    HolidaysBtnText = s->HolidaysBtnText;
    for (int i = 0; i < 8; ++i) Day[i] = s->Day[i];
    CellColor = s->CellColor;
    CellColorHolidays = s->CellColorHolidays;
    ListFont = s->ListFont;
}

// ---- the scheduler ---------------------------------------------------------------------------

CWdeDoc* CDrawHourSelector::SchedulerDocument() const {
    IHourSchedulerLink* link = g_link;
    return link ? link->SchedulerProject(const_cast<CDrawHourSelector*>(this)->GetProjectDoc(), Project) : nullptr;
}

bool CDrawHourSelector::CanWriteScheduler() const {
    IHourSchedulerLink* link = g_link;
    CWdeDoc* document = SchedulerDocument();
    return Attached && link && document && link->CanWrite(document, scheduler);
}

void CDrawHourSelector::SetModified(bool modified) {
    Enabled[HOURBTN_SAVE] = Enabled[HOURBTN_CANCEL] = modified;
    for (int b : {HOURBTN_SAVE, HOURBTN_CANCEL})
        if (!IsRectEmpty(&Buttons[b])) InvalidateRect(&Buttons[b]);
}

void CDrawHourSelector::LoadSchedulerPlan() {
    Plan.Fill(kHourCellUnavailable);
    Attached = false;
    IHourSchedulerLink* link = g_link;
    if (link && IsVisibleInChain() && !scheduler.IsEmpty() && Screen) {
        BYTE packed[kHourPlanPackedBytes] = {};
        bool holidays = false;
        CWdeDoc* document = SchedulerDocument();
        if (document && link->ReadPlan(document, scheduler, HolidaysMode, packed, holidays)) {
            Attached = true;
            HasHolidays = holidays;
            Enabled[HOURBTN_HOLIDAYS] = holidays;
            Plan.Unpack(packed, editmode == 2 ? CurrentDay : -1);
        }
    }
    Invalidate();
}

BOOL CDrawHourSelector::Save() {
    if (!CanWriteScheduler()) return FALSE;
    IHourSchedulerLink* link = g_link;
    CWdeDoc* document = SchedulerDocument();
    if (!document || !link->WritePlan(document, scheduler, HolidaysMode, Plan)) {
        // The edits stay, so that a later Save may still store them.
        RegisterHourStrings();
        GetGlobalData().LogSystemText(FormatResourceString(7324, scheduler), LOG_COLOUR_ALARM);
        return FALSE;
    }
    SetModified(false);
    return TRUE;
}

void CDrawHourSelector::ReloadFromScheduler() {
    LoadSchedulerPlan();
    SetModified(false);
}

void CDrawHourSelector::SwitchHolidays() {
    HolidaysMode = !HolidaysMode;
    LoadSchedulerPlan();
    SetModified(false);
}

BOOL CDrawHourSelector::StartRuntime(BOOL firstStart) {
    CDrawObj::StartRuntime(firstStart);
    CurrentDay = Today();
    std::fill(std::begin(Armed), std::end(Armed), false);
    std::fill(std::begin(Look), std::end(Look), false);
    LoadSchedulerPlan();
    SetModified(false);
    return TRUE;
}

void CDrawHourSelector::SetVisible(BOOL show) {
    const bool was = IsVisibleInChain();
    CDrawObj::SetVisible(show);
    if (!was && IsVisibleInChain() && Running) LoadSchedulerPlan();
}

// ---- layout ----------------------------------------------------------------------------------

bool CDrawHourSelector::IsButtonShown(int b) const {
    return b == HOURBTN_SAVE ? ShowSaveBtn : b == HOURBTN_CANCEL ? ShowCancelBtn : ShowHolidaysBtn;
}

void CDrawHourSelector::RecalcPosition(CDrawObj* container, BOOL notify) {
    CDrawObj::RecalcPosition(container, notify);
    RecalcLayout(TRUE);
}

BOOL CDrawHourSelector::RecalcLayout(BOOL value) {
    RECT in = DrawRect;
    const int pen = GetPenWidth();
    InflateRect(&in, -pen, -pen);
    std::vector<bool> laidOut(HOURBTN_COUNT);
    for (int b = 0; b < HOURBTN_COUNT; ++b) laidOut[static_cast<size_t>(b)] = IsButtonShown(b);
    const int divisor = ButtonSize == 1 ? 5 : ButtonSize == 2 ? 3 : 10;
    const FrameBarLayout layout =
        LayoutFrameBar(in, Text.IsEmpty() ? 0 : ScaledDigitHeight(*this) + 4, laidOut, divisor, ButtonPos);
    Title = layout.title;
    HourArea = layout.body;
    std::copy(layout.buttons.begin(), layout.buttons.end(), Buttons);
    const int label = (HourArea.right - HourArea.left) / 6;
    X0 = HourArea.left + label;
    ColPitch = std::max(1, static_cast<int>((5 * label) / 24));
    RowPitch = std::max(1, static_cast<int>((HourArea.bottom - HourArea.top) / 8));
    Y0 = HourArea.top + RowPitch;
    return value;
}

bool CDrawHourSelector::HitTestCell(POINT p, int& hour, int& day) const {
    if (!PtInRect(&HourArea, p)) return false;
    hour = p.x < X0 ? -1 : (p.x - X0 + 1) / ColPitch;
    day = p.y < Y0 ? -1 : (p.y - Y0 + 1) / RowPitch;
    return hour <= 23 && day <= 6;
}

void CDrawHourSelector::ToggleCells(int hour, int day, bool quarterMode) {
    if (!Attached) return;
    if (editmode == 2 && day != CurrentDay) return;
    if (!Plan.Toggle(hour, day, quarterMode)) return;
    InvalidateRect(&HourArea);
    SetModified(true);
}

// ---- painting --------------------------------------------------------------------------------

CString CDrawHourSelector::DayLabel(int row) const {
    const CString& set = Day[row];
    if (!set.IsEmpty()) return set;
    CString text = kDefaultDays[row];
    if (IProjectStrings* strings = GetProjectStrings()) {
        CString translated;
        if (strings->GetStringFromID(text, translated)) return translated;
    }
    return text;
}

void CDrawHourSelector::DrawCell(HDC dc, const RECT& cell, BYTE mask, COLORREF colour) {
    Edge(dc, cell, true);
    RECT r = cell;
    InflateRect(&r, -1, -1);
    const int w = r.right - r.left, l = r.left, rr = r.right;
    if (mask > 15) {
        HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, GetTextColor(dc));
        FillRect(dc, &r, hatch);
        DeleteObject(hatch);
        return;
    }
    int from = 0, to = 0;
    switch (mask) {
    case 1: from = l, to = l + w / 4; break;
    case 3: from = l, to = l + w / 2; break;
    case 7: from = l, to = rr - w / 4; break;
    case 8: from = rr - w / 4, to = rr; break;
    case 12: from = rr - w / 2, to = rr; break;
    case 14: from = l + w / 4, to = rr; break;
    case 15: from = l, to = rr; break;
    default: break;
    }
    if (to > from) {
        HBRUSH b = CreateSolidBrush(colour);
        RECT f{from, r.top, to, r.bottom};
        FillRect(dc, &f, b);
        DeleteObject(b);
    }
}

void CDrawHourSelector::DrawHourArea(HDC dc) {
    const COLORREF fore = ResolveColor(Pen.lopnColor) & 0xFFFFFF;
    const COLORREF cells = ResolveColor(HolidaysMode ? CellColorHolidays : CellColor) & 0xFFFFFF;
    SetTextColor(dc, fore);
    SetBkMode(dc, TRANSPARENT);
    LOGFONTW lf = ListFont;
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    const int today = Running ? Today() : -1;
    for (int row = 0; row < 8; ++row) {
        RECT r{HourArea.left, HourArea.top + row * RowPitch, X0, HourArea.top + row * RowPitch + RowPitch};
        Edge(dc, r, row - 1 == today);
        InflateRect(&r, -1, -1);
        const CString label = DayLabel(row);
        ::DrawTextW(dc, label.GetString(), label.GetLength(), &r, 0x125);
    }
    // The hour numbers in a font that fits "23" into a header cell.
    HFONT headerFont = nullptr;
    {
        SIZE wide{};
        GetTextExtentPoint32W(dc, u"23", 2, &wide);
        const int room = ColPitch - 2;
        if (wide.cx > room && room > 0) {
            LOGFONTW small = lf;
            const LONG scaled = static_cast<LONG>(static_cast<double>(lf.lfHeight) * room / wide.cx);
            small.lfHeight = lf.lfHeight < 0 ? std::min<LONG>(-1, scaled) : std::max<LONG>(1, scaled);
            small.lfWidth = 0;
            headerFont = CreateFontIndirectW(&small);
            if (headerFont) SelectObject(dc, headerFont);
        }
    }
    for (int h = 0; h < 24; ++h) {
        RECT r{X0 + h * ColPitch, HourArea.top, X0 + h * ColPitch + ColPitch, HourArea.top + RowPitch};
        Edge(dc, r, false);
        InflateRect(&r, -1, -1);
        const CString number(plat::Format(u"%d", h));
        ::DrawTextW(dc, number.GetString(), number.GetLength(), &r, 0x125);
    }
    if (headerFont) {
        SelectObject(dc, font);
        DeleteObject(headerFont);
    }
    for (int d = 0; d < 7; ++d)
        for (int h = 0; h < 24; ++h) {
            const POINT o = CellOrigin(h, d);
            DrawCell(dc, RECT{o.x, o.y, o.x + ColPitch, o.y + RowPitch}, Plan.At(d, h), cells);
        }
    HPEN dots = CreatePen(PS_DOT, 1, 0x646464);
    HGDIOBJ oldPen = SelectObject(dc, dots);
    for (int h = 0; h < 24; ++h)
        for (int k = 1; k <= 3; ++k) {
            const int x = X0 + h * ColPitch + (ColPitch / 4) * k;
            MoveToEx(dc, x, Y0, nullptr);
            LineTo(dc, x, Y0 + 7 * RowPitch);
        }
    SelectObject(dc, oldPen);
    DeleteObject(dots);
    SelectObject(dc, old);
    DeleteObject(font);
    if (FocusHour >= 0 && FocusDay >= 0) {
        const POINT o = CellOrigin(FocusHour, FocusDay);
        RECT f{o.x, o.y, o.x + ColPitch, o.y + RowPitch};
        ::DrawFocusRect(dc, &f);
    }
}

void CDrawHourSelector::DrawButtons(HDC dc) {
    RegisterHourStrings();
    const CString* captions[HOURBTN_COUNT] = {&SaveBtnText, &CancelBtnText, &HolidaysBtnText};
    CDataWndButtonBar bar;
    for (int b = 0; b < HOURBTN_COUNT; ++b) {
        DataWndButton button;
        button.show = button.laidOut = IsButtonShown(b);
        button.caption = *captions[b];
        button.defaultCaption = static_cast<UINT>(7321 + b);
        button.pressed = Look[b] || (b == HOURBTN_HOLIDAYS && HolidaysMode);
        button.armed = Armed[b];
        button.enabled = Enabled[b];
        button.rect = Buttons[b];
        bar.Buttons.push_back(button);
    }
    LOGFONTW lf{};
    GetScaledLogFont(lf);
    bar.Draw(*this, dc, false, &lf);
}

void CDrawHourSelector::Draw(HDC dc) {
    if (!IsVisible()) return;
    RECT bounds = GetBoundingRect();
    InflateRect(&bounds, 1, 1);
    if (!RectVisible(dc, &bounds)) return;
    const int saved = SaveDC(dc);
    if (!FirePrePaint(dc)) {
        RestoreDC(dc, saved);
        return;
    }
    IntersectClipRect(dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
    COLORREF fore = ResolveColor(Pen.lopnColor) & 0xFFFFFF, back = ResolveColor(Brush.lbColor) & 0xFFFFFF;
    if (SwapColor && HasFocus) std::swap(fore, back);
    const int penWidth = GetPenWidth();
    HPEN pen = CreatePen(penWidth == 0 ? PS_NULL : static_cast<int>(Pen.lopnStyle), penWidth, fore);
    HBRUSH brush = CreateSolidBrush(back);
    HGDIOBJ op = SelectObject(dc, pen), ob = SelectObject(dc, brush);
    Rectangle(dc, DrawRect.left, DrawRect.top, DrawRect.right, DrawRect.bottom);
    SelectObject(dc, op);
    SelectObject(dc, ob);
    DeleteObject(pen);
    DeleteObject(brush);
    DrawHourArea(dc);
    DrawButtons(dc);
    if (!Text.IsEmpty()) this->DrawText(dc);
    if (border >= 1 && border <= 4) DrawBorderEdge(dc, border);
    FirePostPaint(dc);
    RestoreDC(dc, saved);
}

// ---- input -----------------------------------------------------------------------------------

BOOL CDrawHourSelector::OnLButtonDown(UINT flags, POINT point) {
    const BOOL result = CDrawObj::OnLButtonDown(flags, point);
    if (PtInRect(&DrawRect, point) && Screen && Screen->IsPointCoveredAbove(this, point)) return result;
    for (int b = 0; b < HOURBTN_COUNT; ++b) {
        if (!IsButtonShown(b) || !PtInRect(&Buttons[b], point)) continue;
        if (Enabled[b] && CanWriteScheduler()) {
            Armed[b] = Look[b] = true;
            InvalidateRect(&Buttons[b]);
        }
        return TRUE;
    }
    int hour = -1, day = -1;
    if (CanWriteScheduler() && HitTestCell(point, hour, day)) {
        FocusHour = hour;
        FocusDay = day;
        ToggleCells(hour, day, true);
    }
    return TRUE;
}

BOOL CDrawHourSelector::OnMouseMove(UINT flags, POINT point) {
    const BOOL result = CDrawObj::OnMouseMove(flags, point);
    for (int b = 0; b < HOURBTN_COUNT; ++b) {
        if (!Armed[b]) continue;
        const bool over = PtInRect(&Buttons[b], point) != 0;
        if (over != Look[b]) {
            Look[b] = over;
            InvalidateRect(&Buttons[b]);
        }
    }
    return result;
}

BOOL CDrawHourSelector::OnLButtonUp(UINT flags, POINT point) {
    const BOOL result = CDrawObj::OnLButtonUp(flags, point);
    for (int b = 0; b < HOURBTN_COUNT; ++b) {
        const bool run = Armed[b] && Look[b];
        Armed[b] = Look[b] = false;
        if (!run) continue;
        InvalidateRect(&Buttons[b]);
        if (b == HOURBTN_SAVE) Save();
        else if (b == HOURBTN_CANCEL) ReloadFromScheduler();
        else SwitchHolidays();
    }
    return result;
}

BOOL CDrawHourSelector::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (!Running) return CDrawObj::OnKeyDown(key, repeat, flags);
    switch (key) {
    case VK_LEFT: FocusHour = std::max(-1, FocusHour - 1); break;
    case VK_RIGHT: FocusHour = std::min(23, FocusHour + 1); break;
    case VK_UP: FocusDay = std::max(-1, FocusDay - 1); break;
    case VK_DOWN: FocusDay = std::min(6, FocusDay + 1); break;
    case VK_SPACE:
        if (CanWriteScheduler()) ToggleCells(FocusHour, FocusDay, false);
        break;
    case 'S':
        if (Enabled[HOURBTN_SAVE]) Save();
        break;
    case 'C':
        if (Enabled[HOURBTN_CANCEL]) ReloadFromScheduler();
        break;
    case 'H':
        if (Enabled[HOURBTN_HOLIDAYS]) SwitchHolidays();
        break;
    default: return CDrawObj::OnKeyDown(key, repeat, flags);
    }
    InvalidateRect(&HourArea);
    return TRUE;
}

void CDrawHourSelector::OnCancelMode() {
    CDrawObj::OnCancelMode();
    std::fill(std::begin(Armed), std::end(Armed), false);
    std::fill(std::begin(Look), std::end(Look), false);
    Invalidate();
}

void RegisterHourSelectorKind() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterDrawObjectType(u"HourSelector", RUNTIME_CLASS(CDrawHourSelector)); });
}
