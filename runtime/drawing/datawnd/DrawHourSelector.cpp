// The hour selector: settings and their XML, the attached scheduler's plan
// loaded and saved through the installed link, the hour grid's layout and
// painting, and the clicks and keys that change cells.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/DrawHourSelector.h"

#include "platform/gdi/gdi.h"
#include "platform/gdi/Draw.h"
#include "platform/mfc/Archive.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WinUser.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/drawing/core/KindSupport.h"
#include "runtime/drawing/core/DrawArchive.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/KindAutomation.h"
#include "runtime/drawing/viewers/FrameBarLayout.h"
#include "runtime/drawing/datawnd/HourSelectorCmdTarget.h"
#include "runtime/drawing/datawnd/DataWndButtons.h"
#include "runtime/drawing/datawnd/DataWndGrid.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/foundation/SettingsProfile.h"
#include "runtime/drawing/controls/DrawListBox.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/shell/GlobalDrawing.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstring>
#include <mutex>

using namespace drawxml;
using namespace drawarchive;

IMPLEMENT_SERIAL(CDrawHourSelector, CDrawObj, 0)

namespace {

std::atomic<IHourSchedulerLink*> g_link{nullptr};
std::atomic<CDrawHourSelector::Clock> g_clock{nullptr};

CFixedHeapClass& Heap() {
    static CFixedHeapClass heap(u"DrawHourSelector", false, 16542);
    return heap;
}

// The first build whose day labels start with Monday.
constexpr LONG kMondayFirstBuild = 1008;
const char16_t* const kDefaultDays[8] = {u" ",        u"Monday", u"Tuesday",  u"Wednesday",
                                         u"Thursday", u"Friday", u"Saturday", u"Sunday"};
const StringResource kHourStrings[] = {
    {7321, u"Save (S)"},        {7322, u"Cancel (C)"},
    {7323, u"Holidays (H)"},    {7324, u"Hour Selector: the plan of the scheduler '%s' was not saved"},
    {7325, u"Grid Mode (G)"},   {7326, u"Add (Ins)"},
    {7327, u"Remove (Delete)"}, {7328, u"Cannot find the scheduler object '%s' for the Hour selector object '%s'"},
    {7329, u"List Mode (G)"},
};

void RegisterHourStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kHourStrings); });
}

void FillRectColour(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH b = CreateSolidBrush(colour);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void Edge(HDC dc, RECT r, bool raised) { DrawEdge(dc, &r, raised ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT); }

// A triangle filled in the colour, outlined by the DC's pen.
void Triangle(HDC dc, POINT a, POINT b, POINT c, COLORREF colour) {
    const POINT points[3] = {a, b, c};
    HBRUSH brush = CreateSolidBrush(colour);
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, pen);
    Polygon(dc, points, 3);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
}

// Monday 0 ... Sunday 6.
int WeekDay(const SYSTEMTIME& st) { return (st.wDayOfWeek + 6) % 7; }
int Today() {
    SYSTEMTIME st{};
    CDrawHourSelector::Now(st);
    return WeekDay(st);
}

// The bars of the scheduler's ranges: rows as stored, 1 = white.
constexpr UINT kRangeBarPattern = 5409;
constexpr WORD kRangeBarRows[8] = {0xEE, 0xBB, 0xEE, 0xBB, 0xEE, 0xBB, 0xEE, 0xBB};

// The cells that are not available.
constexpr UINT kUnavailablePattern = 5421;
constexpr WORD kUnavailableRows[8] = {0xDD, 0xEE, 0x77, 0xBB, 0xDD, 0xEE, 0x77, 0xBB};

HBITMAP MakeRangeBarPattern() { return CreateBitmap(8, 8, 1, 1, kRangeBarRows); }
HBITMAP MakeUnavailablePattern() { return CreateBitmap(8, 8, 1, 1, kUnavailableRows); }

void RegisterHourPatterns() {
    static std::once_flag once;
    std::call_once(once, [] {
        plat::RegisterBitmapResource(kRangeBarPattern, &MakeRangeBarPattern);
        plat::RegisterBitmapResource(kUnavailablePattern, &MakeUnavailablePattern);
    });
}

// The rectangle in the pattern of the monochrome bitmap resource: its set
// bits in `set`, its clear bits in `clear`, fixed to the logical origin so
// that parts painted apart meet without a seam.
void FillPattern(HDC dc, const RECT& r, UINT bitmapId, COLORREF set, COLORREF clear) {
    RegisterHourPatterns();
    HBITMAP bits = LoadBitmapW(nullptr, MAKEINTRESOURCEW(bitmapId));
    if (!bits) return;
    HBRUSH brush = CreatePatternBrush(bits);
    DeleteObject(bits);
    if (!brush) return;
    // A monochrome pattern takes the background colour for its set bits.
    const COLORREF oldBack = SetBkColor(dc, set), oldText = SetTextColor(dc, clear);
    POINT viewport{}, oldOrigin{};
    GetViewportOrgEx(dc, &viewport);
    SetBrushOrgEx(dc, viewport.x, viewport.y, &oldOrigin);
    FillRect(dc, &r, brush);
    SetBrushOrgEx(dc, oldOrigin.x, oldOrigin.y, nullptr);
    SetBkColor(dc, oldBack);
    SetTextColor(dc, oldText);
    DeleteObject(brush);
}

}  // namespace

DRAWKIND_POOLED(CDrawHourSelector, Heap, m_nDrawHourSelectorhHeap)

void CDrawHourSelector::SetSchedulerLink(IHourSchedulerLink* link) { g_link = link; }
void CDrawHourSelector::SetClock(Clock clock) { g_clock = clock; }
void CDrawHourSelector::Now(SYSTEMTIME& now) {
    if (Clock clock = g_clock.load())
        clock(now);
    else
        GetLocalTime(&now);
}

CDrawHourSelector::CDrawHourSelector() { SetDefaults(); }
CDrawHourSelector::CDrawHourSelector(const RECT& rect) : CDrawObj(rect) { SetDefaults(); }
CDrawHourSelector::~CDrawHourSelector() {
    drawauto::ReleaseKind(this);
    DisconnectNetworkServer();
    VariablePicker.reset();
    SchedulerBox.reset();
    if (ListGrid) {
        ListGrid->SetOwnerInterface(nullptr);
        if (ListGrid->GetSafeHwnd()) ListGrid->DestroyWindow();
    }
}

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
    InitListFont(ListFont);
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
    static constexpr FramedHeadXML kHead{.element = u"HourSelector", .arrow = false, .borderElement = u"border"};
    struct Flag {
        const char16_t* name;
        bool* value;
    };
    const Flag flags[] = {{u"PromptPad", &PromptPad},
                          {u"IconBtn", &IconBtn},
                          {u"ShowSaveBtn", &ShowSaveBtn},
                          {u"ShowCancelBtn", &ShowCancelBtn},
                          {u"ShowHolidaysBtn", &ShowHolidaysBtn},
                          {u"ShowAddBtn", &ShowAddBtn},
                          {u"ShowRemoveBtn", &ShowRemoveBtn},
                          {u"ShowComboScheduler", &ShowComboScheduler},
                          {u"ShowColumValue", &ShowColumValue},
                          {u"ShowColumVariable", &ShowColumVariable}};
    struct Text {
        const char16_t* name;
        CString* value;
    };
    const Text execution[] = {
        {u"scheduler", &scheduler},     {u"NetworkServer", &NetworkServer},       {u"BackupServer", &BackupServer},
        {u"ErrorString", &ErrorString}, {u"ValueErrorString", &ValueErrorString}, {u"Project", &Project}};
    const Text texts[] = {{u"SaveBtnText", &SaveBtnText},
                          {u"CancelBtnText", &CancelBtnText},
                          {u"HolidaysBtnText", &HolidaysBtnText},
                          {u"GridModeBtnText", &GridModeBtnText},
                          {u"AddBtnText", &AddBtnText},
                          {u"RemoveBtnText", &RemoveBtnText},
                          {u"StartTimeColText", &StartTimeColText},
                          {u"EndTimeColText", &EndTimeColText},
                          {u"ValueColText", &ValueColText},
                          {u"VariableColText", &VariableColText}};
    const Text days[] = {{u"Day0", &Day[0]}, {u"Day1", &Day[1]}, {u"Day2", &Day[2]}, {u"Day3", &Day[3]},
                         {u"Day4", &Day[4]}, {u"Day5", &Day[5]}, {u"Day6", &Day[6]}, {u"Day7", &Day[7]}};
    if (ar.IsStoring()) {
        WriteFramedHead(ar, *this, kHead, border);
        ar.AddElem(u"execution");
        for (const Text& t : execution) ar.SetAttrib(t.name, *t.value);
        ar.AddElem(u"style");
        ar.SetAttrib(u"ShowControl", ShowControl ? u"1" : u"0");
        ar.SetAttrib(u"editmode", U(editmode));
        for (const Flag& f : flags) ar.SetAttrib(f.name, *f.value ? u"1" : u"0");
        ar.SetAttrib(u"ButtonSize", U(ButtonSize));
        ar.SetAttrib(u"ButtonPos", U(ButtonPos));
        for (const Text& t : texts) ar.SetAttrib(t.name, *t.value);
        ar.SetAttrib(u"MaxRow", U(MaxRow));
        for (const Text& t : days) ar.SetAttrib(t.name, *t.value);
        ar.SetAttrib(u"CellColor", U(CellColor));
        ar.SetAttrib(u"CellColorHolidays", U(CellColorHolidays));
        CString unused;
        ::SerializeXMLTextElement(*this, ar, unused, ListFont, u"ListFont");
        CDrawObj::SerializeXML(ar);
        return;
    }
    ReadFramedHead(ar, *this, kHead);
    ReadFramedBorder(ar, kHead, border);
    if (ar.FindElem(u"execution"))
        for (const Text& t : execution) *t.value = ar.GetAttrib(t.name);
    if (ar.FindElem(u"style")) {
        ReadBool(ar, u"ShowControl", ShowControl);
        Read(ar, u"editmode", editmode);
        for (const Flag& f : flags) ReadBool(ar, f.name, *f.value);
        Read(ar, u"ButtonSize", ButtonSize);
        Read(ar, u"ButtonPos", ButtonPos);
        for (const Text& t : texts) *t.value = ar.GetAttrib(t.name);
        DWORD rows = MaxRow;
        Read(ar, u"MaxRow", rows);
        MaxRow = rows;
        for (const Text& t : days) *t.value = ar.GetAttrib(t.name);
        // Projects before build 1008 stored the week from Sunday on.
        const LONG build = GetCommandHost().GetProjectBuild(GetProjectDoc());
        if (build > 0 && build < kMondayFirstBuild)
            std::rotate(std::begin(Day) + 1, std::begin(Day) + 2, std::end(Day));
        DWORD colour = CellColor;
        Read(ar, u"CellColor", colour);
        CellColor = colour;
        colour = CellColorHolidays;
        Read(ar, u"CellColorHolidays", colour);
        CellColorHolidays = colour;
    }
    ClampSettings();
    CString unused;
    ::SerializeXMLTextElement(*this, ar, unused, ListFont, u"ListFont");
    CDrawObj::SerializeXML(ar);
}

void CDrawHourSelector::ClampSettings() {
    ValidateBrushStyles();
    if (editmode > 2) editmode = 0;
    if (ButtonSize > enum_fbz_large) ButtonSize = enum_fbz_large;
    if (ButtonPos > enum_fba_bottom) ButtonPos = enum_fba_bottom;
    // A list of no rows could hold nothing; a huge one is a damaged file.
    if (MaxRow < 1) MaxRow = 1;
    if (MaxRow > kMaxListRows) MaxRow = kMaxListRows;
    ListMode = editmode != 0;
}

// The compiled screen's form.
void CDrawHourSelector::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        StoreFramedHead(ar, LogicalRect, Brush, Pen, ListFont);
        ar << border;
        ar << scheduler << NetworkServer << BackupServer << ErrorString << ValueErrorString << Project;
        StoreBool(ar, ShowControl);
        ar << editmode;
        for (bool b : {IconBtn, ShowAddBtn, ShowRemoveBtn, ShowComboScheduler, ShowColumValue, ShowColumVariable})
            StoreBool(ar, b);
        ar << GridModeBtnText << AddBtnText << RemoveBtnText;
        for (bool b : {ShowSaveBtn, ShowCancelBtn, ShowHolidaysBtn}) StoreBool(ar, b);
        ar << ButtonSize << ButtonPos;
        ar << SaveBtnText << CancelBtnText << HolidaysBtnText << GridModeBtnText << AddBtnText << RemoveBtnText;
        ar << StartTimeColText << EndTimeColText << ValueColText << VariableColText;
        ar << static_cast<int32_t>(MaxRow);
        for (const CString& day : Day) ar << day;
        ar << static_cast<uint32_t>(CellColor) << static_cast<uint32_t>(CellColorHolidays);
        StoreBool(ar, PromptPad);
    } else {
        LoadFramedHead(ar, LogicalRect, Brush, Pen, ListFont);
        ar >> border;
        ar >> scheduler >> NetworkServer >> BackupServer >> ErrorString >> ValueErrorString >> Project;
        ShowControl = LoadBool(ar);
        ar >> editmode;
        for (bool* b :
             {&IconBtn, &ShowAddBtn, &ShowRemoveBtn, &ShowComboScheduler, &ShowColumValue, &ShowColumVariable})
            *b = LoadBool(ar);
        ar >> GridModeBtnText >> AddBtnText >> RemoveBtnText;
        for (bool* b : {&ShowSaveBtn, &ShowCancelBtn, &ShowHolidaysBtn}) *b = LoadBool(ar);
        ar >> ButtonSize >> ButtonPos;
        // The last three texts come twice; the second copies count.
        ar >> SaveBtnText >> CancelBtnText >> HolidaysBtnText >> GridModeBtnText >> AddBtnText >> RemoveBtnText;
        ar >> StartTimeColText >> EndTimeColText >> ValueColText >> VariableColText;
        int32_t rows = 0;
        ar >> rows;
        MaxRow = static_cast<DWORD>(rows);
        for (CString& day : Day) ar >> day;
        uint32_t colour = 0;
        ar >> colour;
        CellColor = colour;
        ar >> colour;
        CellColorHolidays = colour;
        PromptPad = LoadBool(ar);
        ClampSettings();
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
    ListFont = s->ListFont;
    editmode = s->editmode;
    ShowControl = s->ShowControl;
    Project = s->Project;
    IconBtn = s->IconBtn;
    ShowAddBtn = s->ShowAddBtn;
    ShowRemoveBtn = s->ShowRemoveBtn;
    ShowComboScheduler = s->ShowComboScheduler;
    ShowColumValue = s->ShowColumValue;
    ShowColumVariable = s->ShowColumVariable;
    PromptPad = s->PromptPad;
    ShowSaveBtn = s->ShowSaveBtn;
    ShowCancelBtn = s->ShowCancelBtn;
    ShowHolidaysBtn = s->ShowHolidaysBtn;
    ButtonSize = s->ButtonSize;
    ButtonPos = s->ButtonPos;
    SaveBtnText = s->SaveBtnText;
    CancelBtnText = s->CancelBtnText;
    HolidaysBtnText = s->HolidaysBtnText;
    GridModeBtnText = s->GridModeBtnText;
    AddBtnText = s->AddBtnText;
    RemoveBtnText = s->RemoveBtnText;
    StartTimeColText = s->StartTimeColText;
    EndTimeColText = s->EndTimeColText;
    ValueColText = s->ValueColText;
    VariableColText = s->VariableColText;
    MaxRow = s->MaxRow;
    for (int i = 0; i < 8; ++i) Day[i] = s->Day[i];
    CellColor = s->CellColor;
    CellColorHolidays = s->CellColorHolidays;
    NetworkServer = s->NetworkServer;
    BackupServer = s->BackupServer;
    ErrorString = s->ErrorString;
    ValueErrorString = s->ValueErrorString;
}

// ---- the scheduler ---------------------------------------------------------------------------

IHourSchedulerLink* CDrawHourSelector::GetSchedulerLink() { return g_link; }

CWdeDoc* CDrawHourSelector::SchedulerDocument() const {
    IHourSchedulerLink* link = g_link;
    return link ? link->SchedulerProject(const_cast<CDrawHourSelector*>(this)->GetProjectDoc(), Project) : nullptr;
}

void CDrawHourSelector::SetWorkingScheduler(const CString& name) {
    WorkingScheduler = name;
    if (SchedulerBox) {
        SchedulerBox->Text = name;
        SchedulerBox->Invalidate();
    }
}

bool CDrawHourSelector::CanWriteScheduler() const {
    if (!Attached) return false;
    // Another station's server judges its user's right itself.
    if (!NetworkServer.IsEmpty()) return true;
    IHourSchedulerLink* link = g_link;
    CWdeDoc* document = SchedulerDocument();
    return link && document && link->CanWrite(document, WorkingScheduler);
}

void CDrawHourSelector::SetModified(bool modified) {
    if (Enabled[HOURBTN_SAVE] == modified && Enabled[HOURBTN_CANCEL] == modified) return;
    Enabled[HOURBTN_SAVE] = Enabled[HOURBTN_CANCEL] = modified;
    for (int b : {HOURBTN_SAVE, HOURBTN_CANCEL})
        if (!IsRectEmpty(&Buttons[b])) InvalidateRect(&Buttons[b]);
}

void CDrawHourSelector::LoadSchedulerPlan() {
    Plan.Fill(kHourCellUnavailable);
    Attached = false;
    if (CGridCtrl* grid = GetListGrid(); grid && ListMode) {
        grid->DeleteNonFixedRows();
        grid->SetRowCount(static_cast<int>(MaxRow) + 1);
        RowNumbers(*grid);
    }
    Invalidate();
    IHourSchedulerLink* link = g_link;
    if (!IsVisibleInChain() || WorkingScheduler.IsEmpty() || !Screen) return;
    if (!NetworkServer.IsEmpty()) {
        // The plan comes from the server; the grid shows it when it arrives.
        Attached = true;
        HasHolidays = true;
        Enabled[HOURBTN_HOLIDAYS] = true;
        NetworkStart(0);
        return;
    }
    BYTE packed[kHourPlanPackedBytes] = {};
    bool holidays = false;
    CWdeDoc* document = SchedulerDocument();
    if (link && document && link->ReadPlan(document, WorkingScheduler, HolidaysMode, packed, holidays)) {
        Attached = true;
        HasHolidays = holidays;
        Enabled[HOURBTN_HOLIDAYS] = holidays;
        if (!IsRectEmpty(&Buttons[HOURBTN_HOLIDAYS])) InvalidateRect(&Buttons[HOURBTN_HOLIDAYS]);
        if (ListMode)
            FillList();
        else
            SetPlanFromPacked(packed);
    }
    if (CGridCtrl* grid = GetListGrid()) grid->EnableWindow(Attached);
    Invalidate();
}

BOOL CDrawHourSelector::Save() {
    if (!CanWriteScheduler()) return FALSE;
    IHourSchedulerLink* link = g_link;
    if (!NetworkServer.IsEmpty()) {
        if (ListMode) {
            if (!ApplyListToScheduler()) return FALSE;
        } else if (MirrorPlanInView()) {
            PlanToStore().PackInto(MirrorPlan[HolidaysMode ? 1 : 0]);
        } else {
            // The server takes the whole bit map: without the one it sent,
            // its other days would be stored from a guess.
            GetGlobalData().LogSystemText(CString(u"Hour Selector: the plan of the scheduler '") + WorkingScheduler +
                                              u"' was not saved",
                                          LOG_COLOUR_ALARM);
            return FALSE;
        }
        SetModified(false);
        NetworkStart(1);
        return TRUE;
    }
    if (ListMode) {
        if (!ApplyListToScheduler()) return FALSE;
        SetModified(false);
        return TRUE;
    }
    CWdeDoc* document = SchedulerDocument();
    if (!document || !link->WritePlan(document, WorkingScheduler, HolidaysMode, PlanToStore())) {
        // The edits stay, so that a later Save may still store them.
        RegisterHourStrings();
        GetGlobalData().LogSystemText(FormatResourceString(7324, WorkingScheduler), LOG_COLOUR_ALARM);
        return FALSE;
    }
    SetModified(false);
    return TRUE;
}

void CDrawHourSelector::ReloadFromScheduler() {
    if (Attached && !NetworkServer.IsEmpty()) {
        // What the server last sent or took: no request.
        if (ListMode)
            FillList();
        else
            SetPlanFromPacked(MirrorPlan[HolidaysMode ? 1 : 0]);
        Invalidate();
    } else {
        LoadSchedulerPlan();
    }
    SetModified(false);
}

void CDrawHourSelector::SwitchHolidays() {
    HolidaysMode = !HolidaysMode;
    if (!IsRectEmpty(&Buttons[HOURBTN_HOLIDAYS])) InvalidateRect(&Buttons[HOURBTN_HOLIDAYS]);
    LoadSchedulerPlan();
    SetModified(false);
}

// The quarters of the hour that the complete ranges cover (bit 0 the first
// quarter); a range's end minute 59 closes its hour.
BYTE CDrawHourSelector::RangeQuarters(const std::vector<CHourListRange>& ranges, int hour) {
    BYTE mask = 0;
    for (const CHourListRange& r : ranges) {
        if (!r.IsComplete()) continue;
        const int from = r.startHour * 60 + r.startMinute;
        const int to = r.endHour * 60 + r.endMinute + (r.endMinute == 59 ? 1 : 0);
        for (int q = 0; q < 4; ++q) {
            const int start = hour * 60 + 15 * q;
            if (start >= from && start + 15 <= to) mask = static_cast<BYTE>(mask | 1 << q);
        }
    }
    return mask;
}

void CDrawHourSelector::SwitchGridMode() {
    if (ListMode) {
        // Only what the operator edited is stored: ranges the list merely
        // derived from the hour row stay the hour row they came from.
        if (ListEdited) {
            if (!ApplyListToScheduler()) return;
        } else if (CGridCtrl* grid = GetListGrid()) {
            for (int r = 1; r < grid->GetRowCount(); ++r)
                for (int c = 1; c < grid->GetColumnCount(); ++c) grid->SetModified(FALSE, r, c);
            SetModified(false);
        }
        ShowVariablePicker(FALSE);
        BYTE packed[kHourPlanPackedBytes] = {};
        bool read = false;
        if (Attached) {
            if (!NetworkServer.IsEmpty()) {
                // Only a bit map the server sent: a grid of guessed bits
                // would store them over its other days.
                read = MirrorPlanInView();
                if (read) std::memcpy(packed, MirrorPlan[HolidaysMode ? 1 : 0], sizeof packed);
            } else if (IHourSchedulerLink* link = g_link; link && SchedulerDocument()) {
                bool holidays = false;
                read = link->ReadPlan(SchedulerDocument(), WorkingScheduler, HolidaysMode, packed, holidays);
            }
        }
        // Back in the hour grid the whole week shows as the scheduler runs
        // it, the listed day with the rest; only that day is the grid's to
        // edit, and only while it holds no ranges.
        Plan.Fill(kHourCellUnavailable);
        DayShownFromRanges = false;
        if (Attached) {
            SetPlanFromPacked(packed);
            if (!read && !DayShownFromRanges)
                for (int h = 0; h < kHourPlanHours; ++h) Plan.At(CurrentDay, h) = 0;
        }
    } else {
        DayShownFromRanges = false;
    }
    ListMode = !ListMode;
    InvalidateRect(&HourArea);
    if (ListMode) {
        ListFromGridEdits = IsModified();
        CreateChildControls();
        RefreshListGrid();
        ListFromGridEdits = false;
    } else if (CGridCtrl* grid = GetListGrid()) {
        grid->ShowWindow(SW_HIDE);
    }
    if (!IsRectEmpty(&Buttons[HOURBTN_CANCEL])) {
        Enabled[HOURBTN_CANCEL] = false;
        InvalidateRect(&Buttons[HOURBTN_CANCEL]);
    }
    Invalidate();
}

std::vector<CHourListRange> CDrawHourSelector::DayRanges(int day) {
    std::vector<CHourListRange> ranges;
    if (!Attached || day < 0 || day >= kHourPlanDays) return ranges;
    if (!NetworkServer.IsEmpty()) {
        if (MirrorListsInView()) ranges = MirrorLists[static_cast<size_t>(day)];
    } else if (IHourSchedulerLink* link = g_link; link && SchedulerDocument()) {
        link->ReadDayList(SchedulerDocument(), WorkingScheduler, HolidaysMode, day, ranges);
    }
    return ranges;
}

void CDrawHourSelector::SetPlanFromPacked(const BYTE* packed) {
    Plan.Unpack(packed);
    DayShownFromRanges = false;
    for (int d = 0; editmode == 2 && d < kHourPlanDays; ++d) {
        const std::vector<CHourListRange> ranges = DayRanges(d);
        if (ranges.empty() || !ranges.front().IsComplete()) continue;
        // A day of ranges shows the quarters they cover beside its bits; it
        // stays the list's to edit.
        for (int h = 0; h < kHourPlanHours; ++h) Plan.At(d, h) = Plan.At(d, h) | RangeQuarters(ranges, h);
        if (d == CurrentDay) DayShownFromRanges = true;
    }
    InvalidateCells(-1, -1);
}

CHourWeekPlan CDrawHourSelector::PlanToStore() const {
    if (editmode != 2) return Plan;
    // The other days (and a day of ranges) only show: their bits stay the
    // scheduler's.
    CHourWeekPlan store;
    if (!DayShownFromRanges && CurrentDay >= 0 && CurrentDay < kHourPlanDays)
        for (int h = 0; h < kHourPlanHours; ++h) store.At(CurrentDay, h) = Plan.At(CurrentDay, h);
    return store;
}

bool CDrawHourSelector::CanEditCell(int hour, int day) const {
    if (!Attached || hour < 0 || day < 0 || hour > 23 || day > 6) return false;
    if (editmode == 2 && (day != CurrentDay || DayShownFromRanges)) return false;
    return Plan.At(day, hour) != kHourCellUnavailable;
}

CString CDrawHourSelector::FirstName(const CString& list) const {
    const int bar = list.Find(u'|');
    // A list of one name has no bar: that name is the first.
    return bar < 0 ? list : list.Left(bar);
}

void CDrawHourSelector::UpdateAddRemove(bool add) {
    IHourSchedulerLink* link = g_link;
    CWdeDoc* document = SchedulerDocument();
    if (ShowAddBtn && add) {
        Enabled[HOURBTN_ADD] = !Attached;
        InvalidateRect(&Buttons[HOURBTN_ADD]);
    }
    if (ShowRemoveBtn) {
        Enabled[HOURBTN_REMOVE] = Attached && NetworkServer.IsEmpty() && link && document &&
                                  link->IsRuntimeScheduler(document, WorkingScheduler);
        InvalidateRect(&Buttons[HOURBTN_REMOVE]);
    }
}

void CDrawHourSelector::AddScheduler() {
    IHourSchedulerLink* link = g_link;
    CWdeDoc* document = SchedulerDocument();
    if (!link || !document || !SchedulerBox || SchedulerBox->Text.IsEmpty()) return;
    const CString name = SchedulerBox->Text;
    if (!link->AddScheduler(document, name, !ShowHolidaysBtn)) return;
    SchedulerBox->ListData = link->SchedulerNames(document);
    SchedulerBox->CreateDropDownList();
    SetWorkingScheduler(name);
    LoadSchedulerPlan();
    UpdateAddRemove();
    FireEvent(HOURSEL_EVENT_SCHEDULERCHANGED);
}

void CDrawHourSelector::RemoveScheduler() {
    IHourSchedulerLink* link = g_link;
    CWdeDoc* document = SchedulerDocument();
    if (!link || !document || !SchedulerBox || SchedulerBox->Text.IsEmpty()) return;
    if (!link->RemoveScheduler(document, SchedulerBox->Text)) return;
    const CString names = link->SchedulerNames(document);
    SchedulerBox->ListData = names;
    SchedulerBox->CreateDropDownList();
    CString next = FirstName(names);
    if (next.IsEmpty()) next = scheduler;
    SetWorkingScheduler(next);
    LoadSchedulerPlan();
    if (ShowAddBtn) {
        Enabled[HOURBTN_ADD] = false;
        InvalidateRect(&Buttons[HOURBTN_ADD]);
    }
    UpdateAddRemove(false);
    FireEvent(HOURSEL_EVENT_SCHEDULERCHANGED);
}

BOOL CDrawHourSelector::FireVetoEvent(int event) { return FireEventBool(event); }

BOOL CDrawHourSelector::GetEventPrototypes(CStringList& list, int* count, BOOL withVariables) {
    static const char16_t* const kEvents[] = {
        u"Sub OnSave(bRet As Boolean) '#Handles Optional",
        u"Sub OnCancel(bRet As Boolean) '#Handles Optional",
        u"Sub OnSwitchHolidays(bRet As Boolean) '#Handles Optional",
        u"Sub OnSwitchGridMode(bRet As Boolean) '#Handles Optional",
        u"Sub OnAddScheduler(bRet As Boolean) '#Handles Optional",
        u"Sub OnRemoveScheduler(bRet As Boolean) '#Handles Optional",
        u"Sub OnSchedulerChanged() '#Handles Optional",
    };
    const BOOL result = CDrawObj::GetEventPrototypes(list, count, withVariables);
    for (const char16_t* p : kEvents) list.AddTail(p);
    if (count) *count += static_cast<int>(std::size(kEvents));
    return result;
}

BOOL CDrawHourSelector::StartRuntime(BOOL firstStart) {
    ListMode = editmode != 0;
    CurrentDay = Today();
    WorkingScheduler = scheduler;
    RecalcLayout(TRUE);
    CreateChildControls();
    CDrawObj::StartRuntime(firstStart);
    std::fill(std::begin(Armed), std::end(Armed), false);
    std::fill(std::begin(Look), std::end(Look), false);
    std::fill(std::begin(Enabled), std::end(Enabled), false);
    Enabled[HOURBTN_GRIDMODE] = editmode != 0;
    HolidaysMode = false;
    Attached = false;
    FocusHour = FocusDay = -1;
    FocusChosen = false;
    if (IsClientScreen())
        PromptPad = false;
    else if (!PromptPad && GetSettingsProfile().GetProfileInt(u"General", u"ShowPad", 1) != 0)
        PromptPad = true;
    if (SchedulerBox && PromptPad) SchedulerBox->PromptPad = true;
    // The markers of the present day, hour and minute follow the clock on
    // the screen's slow tick.
    if (Screen) Screen->RegisterTimedObject(this, true);
    LoadSchedulerPlan();
    if (!Attached) {
        CString name;
        GetName(name);
        RegisterHourStrings();
        GetGlobalData().LogSystemMessage(7328, LOG_COLOUR_ALARM, WorkingScheduler, name);
    }
    UpdateAddRemove();
    return TRUE;
}

void CDrawHourSelector::StopRuntime() {
    DisconnectNetworkServer();
    Net.retryAt = 0;
    Net.planLoading = false;
    if (Screen) Screen->UnregisterTimedObject(this);
    if (CGridCtrl* grid = GetListGrid()) grid->SetOwnerInterface(nullptr);
    for (CDrawEditObj* child : {SchedulerBox.get(), VariablePicker.get()})
        if (child) child->StopRuntime();
    CDrawObj::StopRuntime();
}

void CDrawHourSelector::SetVisible(BOOL show) {
    CDrawObj::SetVisible(show);
    SyncChildWindow(TRUE);
}

BOOL CDrawHourSelector::SyncChildWindow(BOOL value) {
    const bool shown = IsVisibleInChain();
    RefreshListGrid();
    if (!shown)
        for (CDrawEditObj* box : {SchedulerBox.get(), VariablePicker.get()})
            if (box && box->DropDown && box->DropDown->IsVisible()) box->ShowDropDownList(FALSE);
    if (shown && !ChainShown && Running) LoadSchedulerPlan();
    ChainShown = shown;
    return value;
}

// ---- layout ----------------------------------------------------------------------------------

bool CDrawHourSelector::IsButtonShown(int b) const {
    switch (b) {
    case HOURBTN_SAVE: return ShowSaveBtn;
    case HOURBTN_CANCEL: return ShowCancelBtn;
    case HOURBTN_HOLIDAYS: return ShowHolidaysBtn;
    case HOURBTN_GRIDMODE: return editmode == 2;
    case HOURBTN_ADD: return ShowComboScheduler && ShowAddBtn && NetworkServer.IsEmpty();
    case HOURBTN_REMOVE: return ShowComboScheduler && ShowRemoveBtn && NetworkServer.IsEmpty();
    default: return false;
    }
}

void CDrawHourSelector::RecalcPosition(CDrawObj* container, BOOL notify) {
    CDrawObj::RecalcPosition(container, notify);
    RecalcLayout(TRUE);
}

void CDrawHourSelector::SetLogicalRect(const RECT& rect) {
    CDrawObj::SetLogicalRect(rect);
    RecalcLayout(TRUE);
}

BOOL CDrawHourSelector::RecalcLayout(BOOL value) {
    RECT in = DrawRect;
    const int pen = GetPenWidth();
    InflateRect(&in, -pen, -pen);
    // The bar holds Save, Cancel, Holidays and Grid Mode; Add and Remove
    // sit beside the scheduler drop-down.
    std::vector<bool> laidOut(HOURBTN_ADD);
    for (int b = 0; b < HOURBTN_ADD; ++b) laidOut[static_cast<size_t>(b)] = IsButtonShown(b);
    const int divisor = ButtonSize == enum_fbz_medium ? 5 : ButtonSize == enum_fbz_large ? 3 : 10;
    const FrameBarLayout layout =
        LayoutFrameBar(in, Text.IsEmpty() ? 0 : ScaledDigitHeight(*this) + 4, laidOut, divisor, ButtonPos);
    Title = layout.title;
    HourArea = layout.body;
    for (RECT& r : Buttons) r = RECT{};
    std::copy(layout.buttons.begin(), layout.buttons.end(), Buttons);
    SchedulerRect = RECT{};
    if (ShowComboScheduler) {
        const int h8 = ScaledDigitHeight(*this);
        SIZE eight{};
        {
            LOGFONTW lf{};
            CDrawObj::GetScaledLogFont(lf);
            HDC dc = CreateCompatibleDC(nullptr);
            HFONT f = CreateFontIndirectW(&lf);
            HGDIOBJ old = SelectObject(dc, f);
            GetTextExtentPoint32W(dc, u"8", 1, &eight);
            SelectObject(dc, old);
            DeleteObject(f);
            DeleteDC(dc);
        }
        RECT s{HourArea.left, HourArea.top, HourArea.right, std::min<LONG>(HourArea.top + h8 + 8, HourArea.bottom)};
        HourArea.top = std::min<LONG>(HourArea.top + h8 + 14, HourArea.bottom);
        const int k = (IsButtonShown(HOURBTN_ADD) ? 1 : 0) + (IsButtonShown(HOURBTN_REMOVE) ? 1 : 0);
        int bw = 15 * std::max<LONG>(1, eight.cx);
        while (bw > 0 && k * bw > s.right - s.left) bw -= 4;
        bw = std::max(0, bw);
        for (int b : {HOURBTN_REMOVE, HOURBTN_ADD}) {
            if (!IsButtonShown(b)) continue;
            Buttons[b] = RECT{s.right - bw, s.top, s.right, s.bottom};
            s.right -= bw;
        }
        SchedulerRect = s;
    }
    const int label = (HourArea.right - HourArea.left) / 6;
    X0 = HourArea.left + label;
    ColPitch = std::max(1, static_cast<int>((5 * label) / 24));
    RowPitch = std::max(1, static_cast<int>((HourArea.bottom - HourArea.top) / 8));
    Y0 = HourArea.top + RowPitch;
    ListRect = editmode != 0 ? RECT{X0, HourArea.top, HourArea.right, HourArea.bottom} : RECT{};
    if (Running || ListGrid) CreateChildControls();
    UpdateChildren();
    FitListWindow();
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
    if (editmode == 2 && (day != CurrentDay || DayShownFromRanges)) return;
    if (!Plan.Toggle(hour, day, quarterMode)) return;
    InvalidateCells(hour, day);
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
        FillPattern(dc, r, kUnavailablePattern, GetBkColor(dc), GetTextColor(dc));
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
    SYSTEMTIME now{};
    Now(now);
    const int today = Running ? WeekDay(now) : -1;
    MarkedDay = today;
    MarkedHour = MarkedX = -1;
    const COLORREF back = ResolveColor(Brush.lbColor) & 0xFFFFFF;
    // Beside the list the days are buttons that choose the day it lists,
    // set off from its rows, which are all of that one day; the current
    // day's button is held down and joins the list.
    const int gap = std::max<int>(2, (X0 - HourArea.left) / 10);
    for (int row = 0; row < 8; ++row) {
        RECT r{HourArea.left, HourArea.top + row * RowPitch, X0, HourArea.top + row * RowPitch + RowPitch};
        // The list shows the current day, and it is the only day the grid
        // of editmode 2 edits: its label stands out.
        const bool current = (ListMode || editmode == 2) && row - 1 == CurrentDay;
        if (ListMode && row > 0) {
            if (!current) r.right -= gap;
            DrawEdge(dc, &r, current ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
            InflateRect(&r, -1, -1);
        } else {
            Edge(dc, r, row - 1 == today);
        }
        const RECT label = r;
        InflateRect(&r, -1, -1);
        if (current) FillRectColour(dc, r, fore);
        SetTextColor(dc, current ? back : fore);
        const CString text = DayLabel(row);
        ::DrawTextW(dc, text.GetString(), text.GetLength(), &r, 0x125);
        // Today's label points at its row from both sides.
        if (row > 0 && row - 1 == today) {
            const int a = (X0 - HourArea.left) / 10, t = a / 3, m = (label.bottom - label.top) / 2;
            const int mid = label.top + RowPitch / 2, top = label.top + m - 2 * t, bottom = label.bottom + 2 * t - m;
            Triangle(dc, {label.left + 2, top}, {label.left + a, mid}, {label.left + 2, bottom}, cells);
            Triangle(dc, {label.right - 2, top}, {label.right - a, mid}, {label.right - 2, bottom}, cells);
        }
    }
    SetTextColor(dc, fore);
    if (ListMode) {
        SelectObject(dc, old);
        DeleteObject(font);
        return;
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
    const int presentHour = today >= 0 ? now.wHour : -1;
    for (int h = 0; h < 24; ++h) {
        RECT r{X0 + h * ColPitch, HourArea.top, X0 + h * ColPitch + ColPitch, HourArea.top + RowPitch};
        Edge(dc, r, h == presentHour);
        // The present hour's header points at the minute.
        if (h == presentHour) {
            const int x = r.left + now.wMinute * ColPitch / 60;
            MarkedHour = h;
            MarkedX = x;
            Triangle(dc, {x - RowPitch / 6, r.bottom - RowPitch / 4}, {x + RowPitch / 6, r.bottom - RowPitch / 4},
                     {x, r.bottom}, cells);
        }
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
            const RECT cell{o.x, o.y, o.x + ColPitch, o.y + RowPitch};
            if (RectVisible(dc, &cell)) DrawCell(dc, cell, Plan.At(d, h), cells);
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
    // The ranges only for a paint that reaches the cells: a header's or a
    // button's repaint takes no lock of the scheduler.
    const RECT grid{X0, Y0, X0 + 24 * ColPitch, Y0 + 7 * RowPitch};
    if (Attached && RectVisible(dc, &grid)) {
        HourWeekLists week = WeekRanges();
        for (int d = 0; d < kHourPlanDays; ++d)
            for (CHourListRange& range : week[static_cast<size_t>(d)]) DrawTimeRange(dc, d, range, cells, back);
    }
    DrawFocusCell(dc);
}

HourWeekLists CDrawHourSelector::WeekRanges() {
    HourWeekLists week;
    if (!Attached) return week;
    if (!NetworkServer.IsEmpty()) {
        if (MirrorListsInView()) week = MirrorLists;
        return week;
    }
    IHourSchedulerLink* link = g_link;
    CWdeDoc* document = SchedulerDocument();
    if (!link || !document || !link->ReadWeekLists(document, WorkingScheduler, HolidaysMode, week)) return {};
    return week;
}

void CDrawHourSelector::DrawTimeRange(HDC dc, int day, CHourListRange& range, COLORREF cells, COLORREF back) {
    if (range.startHour == -1 || range.startMinute == -1) return;
    if (range.endHour == -1) range.endHour = 23;
    if (range.endMinute == -1) range.endMinute = 59;
    // A damaged file's times would paint over the neighbours.
    auto valid = [](int hour, int minute) { return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59; };
    if (day < 0 || day >= kHourPlanDays || !valid(range.startHour, range.startMinute) ||
        !valid(range.endHour, range.endMinute))
        return;
    const int left = X0 + ColPitch * range.startHour + range.startMinute * ColPitch / 60;
    const int right = X0 + ColPitch * range.endHour + range.endMinute * ColPitch / 60;
    const int top = Y0 + RowPitch * day;
    if (right <= left) return;
    FillPattern(dc, RECT{left, top, right, top + RowPitch}, kRangeBarPattern, cells, back);
}

// What Space acts on: the cell, the day's row, the hour's column, or, on
// the corner, every cell.
void CDrawHourSelector::DrawFocusCell(HDC dc) {
    DrawnFocusHour = FocusHour;
    DrawnFocusDay = FocusDay;
    DrawnFocusChosen = FocusChosen && !ListMode;
    if (!DrawnFocusChosen) return;
    const POINT o = CellOrigin(std::max(0, FocusHour), std::max(0, FocusDay));
    RECT f{o.x, o.y, o.x + ColPitch, o.y + RowPitch};
    if (FocusHour < 0) f.right = X0 + 24 * ColPitch;
    if (FocusDay < 0) f.bottom = Y0 + 7 * RowPitch;
    ::DrawFocusRect(dc, &f);
}

void CDrawHourSelector::InvalidateCell(int hour, int day) {
    const POINT o = CellOrigin(hour, day);
    const RECT r{o.x, o.y, o.x + ColPitch, o.y + RowPitch};
    InvalidateRect(&r);
}

void CDrawHourSelector::InvalidateCells(int hour, int day) {
    if (hour >= 0 && day >= 0) return InvalidateCell(hour, day);
    RECT r{X0, Y0, X0 + 24 * ColPitch, Y0 + 7 * RowPitch};
    if (hour >= 0) r = RECT{X0 + hour * ColPitch, Y0, X0 + (hour + 1) * ColPitch, r.bottom};
    if (day >= 0) r = RECT{X0, Y0 + day * RowPitch, r.right, Y0 + (day + 1) * RowPitch};
    InvalidateRect(&r);
}

void CDrawHourSelector::MoveFocusCell() {
    FocusHour = std::clamp(FocusHour, -1, 23);
    FocusDay = std::clamp(FocusDay, -1, 6);
    if (DrawnFocusChosen) InvalidateCells(DrawnFocusHour, DrawnFocusDay);
    if (FocusChosen) InvalidateCells(FocusHour, FocusDay);
}

BOOL CDrawHourSelector::ProcessPendingChanges() {
    FollowClock();
    return CDrawObj::ProcessPendingChanges();
}

void CDrawHourSelector::FollowClock() {
    if (!Running || !IsVisibleInChain()) return;
    SYSTEMTIME now{};
    Now(now);
    const int today = WeekDay(now);
    if (today != MarkedDay) {
        // The label column, where today's row is raised and pointed at (in
        // a low, wide object the triangles reach past their row).
        const RECT labels{HourArea.left, HourArea.top, X0, HourArea.bottom};
        InvalidateRect(&labels);
        MarkedDay = today;
    }
    if (ListMode) return;
    const int x = X0 + now.wHour * ColPitch + now.wMinute * ColPitch / 60;
    if (now.wHour != MarkedHour || x != MarkedX) {
        // The whole header row: the triangle reaches past its hour's cell.
        const RECT header{HourArea.left, HourArea.top, HourArea.right, HourArea.top + RowPitch};
        InvalidateRect(&header);
        MarkedHour = now.wHour;
        MarkedX = x;
    }
}

void CDrawHourSelector::DrawButtons(HDC dc) {
    RegisterHourStrings();
    const CString* captions[HOURBTN_COUNT] = {&SaveBtnText,     &CancelBtnText, &HolidaysBtnText,
                                              &GridModeBtnText, &AddBtnText,    &RemoveBtnText};
    CDataWndButtonBar bar;
    for (int b = 0; b < HOURBTN_COUNT; ++b) {
        DataWndButton button;
        button.show = button.laidOut = IsButtonShown(b);
        button.caption = *captions[b];
        static const UINT kCaptions[HOURBTN_COUNT] = {7321, 7322, 7323, 7325, 7326, 7327};
        button.defaultCaption = kCaptions[b];
        // The mode button names the view it switches to.
        if (b == HOURBTN_GRIDMODE && !ListMode) button.defaultCaption = 7329;
        button.pressed = Look[b] || (b == HOURBTN_HOLIDAYS && HolidaysMode);
        button.armed = Armed[b];
        button.enabled = Enabled[b];
        button.rect = Buttons[b];
        // Largest first; the second set is the disabled look.
        static const UINT kIcons[HOURBTN_COUNT][6] = {
            {1596, 1599, 1598, 1621, 1623, 1622}, {1603, 1602, 1601, 1624, 1626, 1625},
            {1666, 1665, 1664, 1660, 1668, 1667}, {1630, 1632, 1631, 182, 184, 183},
            {1636, 1635, 1634, 1633, 1638, 1637}, {1642, 1641, 1640, 1639, 1644, 1643}};
        for (int i = 0; i < 3; ++i) {
            button.icons[i] = kIcons[b][i];
            button.disabledIcons[i] = kIcons[b][3 + i];
        }
        bar.Buttons.push_back(button);
    }
    // The captions in the object's font; the list font is the cells'.
    LOGFONTW lf{};
    CDrawObj::GetScaledLogFont(lf);
    bar.Draw(*this, dc, IconBtn, &lf);
}

void CDrawHourSelector::Draw(HDC dc) {
    int saved = 0;
    if (!BeginFramePaint(*this, dc, saved)) return;
    const auto [fore, back] = drawkind::ResolvePaintColours(*this, Pen.lopnColor, Brush.lbColor);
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
    // A list window kept hidden (a screen served to a network client) is
    // painted here.
    if (CGridCtrl* grid = GetListGrid(); grid && ListMode && !grid->IsWindowVisible() && !IsRectEmpty(&ListRect))
        PaintHiddenGrid(dc, *grid, ListRect, LastHScroll, LastVScroll);
    DrawButtons(dc);
    if (SchedulerBox && ShowComboScheduler) SchedulerBox->Draw(dc);
    if (VariablePicker && VariablePicker->IsVisible()) VariablePicker->Draw(dc);
    if (!Text.IsEmpty()) {
        const BYTE editing = Editing;
        Editing = 0;
        this->DrawText(dc);
        Editing = editing;
    }
    if (border >= 1 && border <= 4) DrawBorderEdge(dc, border);
    FirePostPaint(dc);
    RestoreDC(dc, saved);
}

// ---- input ----------------------------------------------------------------------------------

namespace {
UINT KeyFlags() {
    UINT flags = 0;
    if (GetKeyState(VK_CONTROL) < 0) flags |= MK_CONTROL;
    if (GetKeyState(VK_SHIFT) < 0) flags |= MK_SHIFT;
    return flags;
}
}  // namespace

bool CDrawHourSelector::IsClientScreen() const { return Screen && Screen->IsClientCopy(); }

bool CDrawHourSelector::ForwardToGrid(UINT message, UINT flags, POINT point) {
    CGridCtrl* grid = GetListGrid();
    if (!grid || grid->IsWindowVisible() || !grid->IsWindowEnabled()) return false;
    const POINT p{point.x - ListRect.left, point.y - ListRect.top};
    RECT client{};
    grid->GetClientRect(&client);
    const bool inWindow = PtInRect(&ListRect, point) != 0;
    if (!inWindow && !(IsClientScreen() && PtInRect(&client, p))) return false;
    grid->SendMessage(message, flags, MAKELPARAM(p.x, p.y));
    return true;
}

void CDrawHourSelector::RunButton(int b) {
    static const int kEvents[HOURBTN_COUNT] = {HOURSEL_EVENT_SAVE,     HOURSEL_EVENT_CANCEL, HOURSEL_EVENT_HOLIDAYS,
                                               HOURSEL_EVENT_GRIDMODE, HOURSEL_EVENT_ADD,    HOURSEL_EVENT_REMOVE};
    if (!FireVetoEvent(kEvents[b])) return;
    switch (b) {
    case HOURBTN_SAVE: Save(); break;
    case HOURBTN_CANCEL: ReloadFromScheduler(); break;
    case HOURBTN_HOLIDAYS: SwitchHolidays(); break;
    case HOURBTN_GRIDMODE: SwitchGridMode(); break;
    case HOURBTN_ADD: AddScheduler(); break;
    case HOURBTN_REMOVE: RemoveScheduler(); break;
    default: break;
    }
}

BOOL CDrawHourSelector::OnLButtonDown(UINT flags, POINT point) {
    const BOOL result = CDrawObj::OnLButtonDown(flags, point);
    if (Net.awaitingReply) return result;
    if (PtInRect(&DrawRect, point) && Screen && Screen->IsPointCoveredAbove(this, point)) return result;
    if (VariablePicker && VariablePicker->IsVisible() && VariablePicker->PtInControl(point))
        return VariablePicker->OnLButtonDown(flags, point);
    if (SchedulerBox && ShowComboScheduler && SchedulerBox->PtInControl(point))
        return SchedulerBox->OnLButtonDown(flags, point);
    for (int b = 0; b < HOURBTN_COUNT; ++b) {
        if (!IsButtonShown(b) || !PtInRect(&Buttons[b], point)) continue;
        const bool needsWrite = b != HOURBTN_ADD && b != HOURBTN_REMOVE;
        if (Enabled[b] && (!needsWrite || CanWriteScheduler())) {
            Armed[b] = Look[b] = true;
            InvalidateRect(&Buttons[b]);
        }
        return TRUE;
    }
    if (!CanWriteScheduler()) return TRUE;
    int hour = -1, day = -1;
    CGridCtrl* grid = GetListGrid();
    if (ListMode && grid) {
        if (!grid->IsWindowEnabled()) return TRUE;
        if (HitTestCell(point, hour, day) && hour == -1 && day >= 0) {
            // Another day: the list saves its edits first and stays when
            // that fails.
            if (!ListEdited || (FireVetoEvent(HOURSEL_EVENT_SAVE) && Save())) {
                CurrentDay = day;
                FillList();
            }
            return TRUE;
        }
        ForwardToGrid(WM_LBUTTONDOWN, KeyFlags(), point);
        return TRUE;
    }
    if (HitTestCell(point, hour, day)) {
        FocusHour = hour;
        FocusDay = day;
        FocusChosen = true;
        MoveFocusCell();
        ToggleCells(hour, day, true);
        // A drag from here gives the cells it passes the pressed cell's new
        // value.
        if (CanEditCell(hour, day)) {
            DragValue = Plan.At(day, hour);
            DragHour = hour;
            DragDay = day;
        }
    }
    return TRUE;
}

BOOL CDrawHourSelector::OnMouseMove(UINT flags, POINT point) {
    const BOOL result = CDrawObj::OnMouseMove(flags, point);
    if (Net.awaitingReply) return result;
    if (SchedulerBox && SchedulerBox->DropDown && SchedulerBox->DropDown->IsVisible())
        SchedulerBox->OnMouseMove(flags, point);
    if (VariablePicker && VariablePicker->DropDown && VariablePicker->DropDown->IsVisible())
        VariablePicker->OnMouseMove(flags, point);
    for (int b = 0; b < HOURBTN_COUNT; ++b) {
        if (!Armed[b]) continue;
        const bool over = PtInRect(&Buttons[b], point) != 0;
        if (over != Look[b]) {
            Look[b] = over;
            InvalidateRect(&Buttons[b]);
        }
        break;
    }
    if (ListMode) ForwardToGrid(WM_MOUSEMOVE, KeyFlags(), point);
    int hour = -1, day = -1;
    if (DragValue >= 0 && !ListMode && (flags & MK_LBUTTON) && HitTestCell(point, hour, day) &&
        (hour != DragHour || day != DragDay)) {
        DragHour = hour;
        DragDay = day;
        if (CanEditCell(hour, day) && Plan.At(day, hour) != DragValue) {
            Plan.At(day, hour) = static_cast<BYTE>(DragValue);
            FocusHour = hour;
            FocusDay = day;
            FocusChosen = true;
            MoveFocusCell();
            SetModified(true);
        }
    }
    return result;
}

BOOL CDrawHourSelector::OnLButtonUp(UINT flags, POINT point) {
    const BOOL result = CDrawObj::OnLButtonUp(flags, point);
    DragValue = -1;
    if (VariablePicker && VariablePicker->IsVisible() && VariablePicker->PtInControl(point))
        return VariablePicker->OnLButtonUp(flags, point);
    if (SchedulerBox && ShowComboScheduler && SchedulerBox->PtInControl(point))
        return SchedulerBox->OnLButtonUp(flags, point);
    for (int b = 0; b < HOURBTN_COUNT; ++b) {
        if (!Look[b]) continue;
        const bool run = Armed[b] && (b == HOURBTN_ADD || CanWriteScheduler());
        Look[b] = false;
        InvalidateRect(&Buttons[b]);
        if (run) {
            std::fill(std::begin(Armed), std::end(Armed), false);
            RunButton(b);
        }
        break;
    }
    std::fill(std::begin(Armed), std::end(Armed), false);
    if (ListMode && CanWriteScheduler()) ForwardToGrid(WM_LBUTTONUP, KeyFlags(), point);
    return result;
}

BOOL CDrawHourSelector::OnLButtonDblClk(UINT flags, POINT point) {
    const BOOL result = CDrawObj::OnLButtonDblClk(flags, point);
    if (CDrawObj::Enabled && CanWriteScheduler() && ListMode) ForwardToGrid(WM_LBUTTONDBLCLK, KeyFlags(), point);
    return result;
}

void CDrawHourSelector::OnMouseWheel(int button, int shift, int delta, POINT point) {
    if (SchedulerBox && ShowComboScheduler && SchedulerBox->PtInControl(point)) {
        SchedulerBox->OnMouseWheel(button, shift, delta, point);
        return;
    }
    if (VariablePicker && VariablePicker->IsVisible()) {
        if (VariablePicker->PtInControl(point)) {
            VariablePicker->OnMouseWheel(button, shift, delta, point);
            return;
        }
        ShowVariablePicker(FALSE);
    }
    CGridCtrl* grid = GetListGrid();
    if (!grid || !PtInRect(&ListRect, point)) return;
    POINT p{point.x - ListRect.left, point.y - ListRect.top};
    grid->ClientToScreen(&p);
    grid->PostMessage(WM_MOUSEWHEEL, MAKEWPARAM(KeyFlags(), static_cast<SHORT>(delta)), MAKELPARAM(p.x, p.y));
}

// The view hands every key to each object that wants the keyboard: only the
// focused selector acts on them, so that keys for another object neither
// walk its list grid nor toggle its cells.
BOOL CDrawHourSelector::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (!Running || Net.awaitingReply || !HasFocus) return CDrawObj::OnKeyDown(key, repeat, flags);
    if (VariablePicker && VariablePicker->IsVisible()) {
        if (key == VK_ESCAPE) ShowVariablePicker(FALSE);
        return TRUE;
    }
    auto run = [&](int b) {
        if (Enabled[b] && (b == HOURBTN_ADD || CanWriteScheduler())) RunButton(b);
        return TRUE;
    };
    switch (key) {
    case VK_F2: return run(HOURBTN_SAVE);
    case VK_F5: return run(HOURBTN_HOLIDAYS);
    case VK_F6: return run(HOURBTN_GRIDMODE);
    case VK_INSERT: return run(HOURBTN_ADD);
    default: break;
    }
    CGridCtrl* grid = GetListGrid();
    if (grid && ListMode) {
        if (GetKeyState(VK_CONTROL) < 0) {
            if (key >= u'1' && key <= u'7') {
                if (!ListEdited || FireVetoEvent(HOURSEL_EVENT_SAVE)) {
                    if (ListEdited) Save();
                    CurrentDay = static_cast<int>(key - u'1');
                    FillList();
                }
                return TRUE;
            }
            if (key == u'A') {
                grid->SelectAllCells();
                return TRUE;
            }
            if (key == VK_SPACE) {
                const CCellID focus = grid->GetFocusCell();
                if (focus.IsValid() && ShowColumVariable && focus.col == 3) {
                    LastCell = focus;
                    ShowVariablePicker(TRUE);
                }
                return TRUE;
            }
        }
        if (key == VK_DELETE && CanWriteScheduler()) {
            const CCellRange sel = grid->GetSelectedRange();
            for (int r = std::max(1, sel.minRow); sel.IsValid() && r <= sel.maxRow; ++r)
                for (int c = std::max(1, sel.minCol); c <= sel.maxCol; ++c) {
                    grid->SetItemText(r, c, CString());
                    grid->SetModified(TRUE, r, c);
                    SetCellLook(r, c, 1);
                }
            ListEdited = true;
            SetModified(true);
            Invalidate();
        }
        if (key != VK_ESCAPE) {
            const bool letterOrDigit =
                (key >= u'0' && key <= u'9') || (key >= u'A' && key <= u'Z') || (key >= u'a' && key <= u'z');
            grid->PostMessage(letterOrDigit || key == VK_TAB ? WM_CHAR : WM_KEYDOWN, key, static_cast<LPARAM>(-1));
        }
        return TRUE;
    }
    switch (key) {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
        if (key == VK_LEFT || key == VK_RIGHT)
            FocusHour += key == VK_LEFT ? -1 : 1;
        else
            FocusDay += key == VK_UP ? -1 : 1;
        FocusChosen = true;
        MoveFocusCell();
        return TRUE;
    case VK_SPACE:
        if (FocusChosen && CanWriteScheduler()) ToggleCells(FocusHour, FocusDay, false);
        return TRUE;
    case 'S':
        if (Enabled[HOURBTN_SAVE]) run(HOURBTN_SAVE);
        break;
    case 'C':
        if (Enabled[HOURBTN_CANCEL]) run(HOURBTN_CANCEL);
        break;
    case 'H':
        if (Enabled[HOURBTN_HOLIDAYS]) run(HOURBTN_HOLIDAYS);
        break;
    case 'G':
        if (Enabled[HOURBTN_GRIDMODE]) run(HOURBTN_GRIDMODE);
        break;
    default: return CDrawObj::OnKeyDown(key, repeat, flags);
    }
    InvalidateRect(&HourArea);
    return TRUE;
}

void CDrawHourSelector::OnCancelMode() {
    CDrawObj::OnCancelMode();
    DragValue = -1;
    std::fill(std::begin(Armed), std::end(Armed), false);
    std::fill(std::begin(Look), std::end(Look), false);
    ShowVariablePicker(FALSE);
    if (SchedulerBox) SchedulerBox->OnCancelMode();
    Invalidate();
}

void RegisterHourSelectorKind() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterDrawObjectType(u"HourSelector", RUNTIME_CLASS(CDrawHourSelector)); });
    RegisterHourPatterns();
}
