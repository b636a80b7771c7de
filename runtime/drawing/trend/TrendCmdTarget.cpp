// The trend's automation object. Values out of a member's range raise
// Invalid Parameter and change nothing; members that touch samples wait for
// the trend's worker first, so a script never reads a table while a load
// rewrites it.
#include "platform/platform.h"

#include "runtime/drawing/trend/TrendCmdTarget.h"

#include "platform/com/DispatchMap.h"
#include "platform/com/OleDate.h"
#include "platform/com/OleException.h"
#include "platform/com/SafeArray.h"
#include "platform/ui/WinUser.h"
#include "platform/ui/Wnd.h"
#include "platform/win32/File.h"
#include "platform/win32/MessageQueue.h"
#include "runtime/drawing/core/DrawCmdTarget.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/drawing/trend/TrendFormat.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PathHelpers.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/logging/Report.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>

// Exposes a trend to scripts through a dispatch map that ties property and method names to
// accessors. A call passes the check that the trend is still attached, works on the trend or on a
// pen found by name, and setters that affect the picture then ask Apply for the matching redraw or
// layout. Many plain settings share a few templates that take a member pointer and an effect, and
// the macros near the end instantiate them. Sample members that work by position use the paused
// tables while the trend is frozen and the live ones otherwise. The trend creates the object on
// first request and cuts it loose in ReleaseTrendAutomation, after which calls through a reference
// a script still holds are refused.
IMPLEMENT_DYNAMIC(CTrendCmdTarget, CCmdTarget)

DEFINE_GUID(IID_ITrendCmdTarget, 0xe6fdb834, 0xe372, 0x4e05, 0x8d, 0x4f, 0x1c, 0x27, 0xab, 0xff, 0x0f, 0x3f);

namespace {

using namespace drawauto;

// Swaps reversed edges so that the tests and subtractions below can rely on left <= right and top
// <= bottom. A band dragged from (400, 80) to (300, 20) comes back as left 300, top 20, right 400,
// bottom 80.
RECT Norm(RECT r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

// The left and top edges belong to the area, the right and bottom edges do not, so two areas that
// share an edge never both claim the pointer. With left 10 and right 20, x from 10 to 19 is inside
// and 20 is outside; an empty rectangle holds no point.
bool Inside(const RECT& area, SHORT x, SHORT y) {
    const RECT r = Norm(area);
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

DATE ToDate(const SYSTEMTIME& st) {
    // A zero year marks a slot that holds no time stamp. It reads as 0.0, the same answer a stamp
    // that cannot be converted gives.
    if (st.wYear == 0) return 0.0;
    SYSTEMTIME s = st;
    // The fraction of a second is left out of the date because scripts read it through separate
    // members. The work is done on a copy, so the table keeps its milliseconds.
    s.wMilliseconds = 0;
    DATE d = 0.0;
    return SystemTimeToVariantTime(&s, &d) ? d : 0.0;
}

// The date of the time-stamp table the trend shows now, or null.
std::vector<SYSTEMTIME>& Stamps(CDrawTrendObj& t) { return t.Freezed ? t.PausedTimeStamps : t.TimeStamps; }
// Returns the trend's own vector, not a copy, so writing through the reference changes the trend.
// Take it anew after a freeze or a release, because Freezed then selects the other vector.
std::vector<double>& Table(CDrawTrendObj& t, CTrendObj& p) { return t.Freezed ? p.PausedValues : p.Values; }
// Makes the same choice as Table, so the figures belong to the set of samples a script reads at
// that moment.
CTrendStatistics& Statistics(CDrawTrendObj& t, CTrendObj& p) {
    return t.Freezed ? p.PausedStatistics : p.LiveStatistics;
}

// Composes the time, then the milliseconds, then the date, the last two only when the trend is set
// to show them. With both set, 7 ms and a comma as decimal separator, the result is the formatted
// time, ",007", a space and the formatted date.
CString DateText(const COleDateTime& d, WORD msec, const CDrawTrendObj& t) {
    const CGlobalData& g = GetGlobalData();
    CString text = g.FormatOleTime(d);
    if (t.ShowMsec) {
        char16_t buf[8];
        char narrow[8];
        std::snprintf(narrow, sizeof narrow, "%03u", unsigned(msec % 1000));
        buf[0] = g.m_chDecimalSep;
        // Copies the three digits and their terminating zero behind the separator, which fills
        // five of the eight places. The modulo above is what keeps the number at three digits;
        // with a fourth one the terminator would not be among the characters copied.
        for (int i = 0; i < 4; ++i) buf[i + 1] = char16_t(narrow[i]);
        text += buf;
    }
    if (t.ShowDate) {
        text += u" ";
        text += g.FormatOleDate(d);
    }
    return text;
}

constexpr UINT IDS_TIME_COLUMN = 62190, IDS_DATE_COLUMN = 62189, IDS_LOCAL_COLUMN = 7273;

// Prefers the string table and uses the built-in text only when the id is not there, so a column
// caption is not lost with a table that lacks the entry.
CString Resource(UINT id, const char16_t* fallback) {
    return HasStringResource(id) ? LoadStringResource(id) : CString(fallback);
}

// Appends text to the export file as UTF-16; a new file first gets the
// byte-order mark. FALSE when the file cannot be opened or written.
bool AppendUtf16(const CString& path, CString& text) {
    // OPEN_ALWAYS keeps the contents of an existing file, which the repeated appends of one export
    // depend on. Others may read the file meanwhile but not write it.
    HANDLE h = CreateFileW(path.GetString(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    DWORD written = 0;
    // Newness is judged by size, not by whether the open created the file: the temporary file of
    // ExportToFile already exists at the first append but has no bytes in it.
    if (GetFileSize(h, nullptr) == 0) {
        const char16_t bom = 0xFEFF;
        ok = WriteFile(h, &bom, 2, &written, nullptr) && written == 2;
    }
    // A freshly opened file is positioned at its start, so without this move a second append would
    // overwrite the rows of the first.
    SetFilePointer(h, 0, nullptr, FILE_END);
    // Each UTF-16 unit takes two bytes, so 1024 characters become 2048 bytes. A write that stores
    // fewer bytes than asked counts as a failure.
    const DWORD bytes = DWORD(text.GetLength()) * 2;
    ok = ok && WriteFile(h, text.GetString(), bytes, &written, nullptr) && written == bytes;
    CloseHandle(h);
    // The text is emptied even when the write failed, since the caller goes on collecting rows in
    // the same string and remembers the failure itself. When the file could not be opened, the
    // function has returned earlier and the text is still there.
    text.Empty();
    return ok;
}

}  // namespace

// ---- the trend's side --------------------------------------------------------------------

IDispatch* CDrawTrendObj::GetTrendDispatch(BOOL addRef) {
    // The object is built on the first request and serves the later ones. The trend owns its
    // creation reference and GetIDispatch(FALSE) adds none, so the stored pointer stays good until
    // ReleaseTrendAutomation gives that reference up.
    if (!TrendAutomationObject) {
        TrendAutomationObject = new CTrendCmdTarget(this);
        TrendAutomationDispatch = TrendAutomationObject->GetIDispatch(FALSE);
    }
    // With addRef the caller receives a reference of its own and has to release it. Without it the
    // pointer is only borrowed from the trend.
    if (addRef) TrendAutomationDispatch->AddRef();
    return TrendAutomationDispatch;
}

void CDrawTrendObj::GetAutomationInfo(CPtrArray& dispatches, CStringArray& interfaceNames,
                                      CStringArray& eventInterfaceNames) {
    CDrawObj::GetAutomationInfo(dispatches, interfaceNames, eventInterfaceNames);
    // One entry goes into each of the three arrays, in step, after the base class has added its
    // own. The dispatch pointer is lent without a reference, so whoever keeps it beyond the call
    // must add one.
    dispatches.Add(GetTrendDispatch(FALSE));
    interfaceNames.Add(CString(u"TrendInterface"));
    eventInterfaceNames.Add(CString(u"_Trend"));
}

void CDrawTrendObj::ReleaseTrendAutomation() {
    // Both pointers are copied to locals first, because the Release below can run OnFinalRelease,
    // which clears the two members of this trend.
    IDispatch* dispatch = TrendAutomationDispatch;
    TrendAutomationDispatch = nullptr;
    CTrendCmdTarget* target = TrendAutomationObject;
    // The creation reference goes; a script that still holds the object
    // finds it orphaned.
    if (dispatch) dispatch->Release();
    // The member is tested, not the local. If the release above was the last one, OnFinalRelease
    // has already set the member to null and the object is deleted, so target must not be touched.
    // If the member is still set, a script holds a reference and the object has to be marked
    // before the trend goes away.
    if (TrendAutomationObject) target->Orphaned = 1;
    TrendAutomationObject = nullptr;
}

// ---- life cycle ----------------------------------------------------------------------------

CTrendCmdTarget::CTrendCmdTarget(CDrawTrendObj* owner) : Owner(owner) { EnableAutomation(); }
CTrendCmdTarget::~CTrendCmdTarget() = default;

BOOL CTrendCmdTarget::GetDispatchIID(IID* pIID) {
    *pIID = IID_ITrendCmdTarget;
    return TRUE;
}

// Gate for the calls that come through the map. The members below use Owner without testing it, so
// they depend on a detached object being refused here.
BOOL CTrendCmdTarget::IsInvokeAllowed(DISPID) { return Owner && !Orphaned; }

void CTrendCmdTarget::OnFinalRelease() {
    // An orphan only forgets its Owner, because the trend may be destroyed by now. Otherwise the
    // trend's two pointers are cleared, so that its next GetTrendDispatch builds a new object
    // instead of handing out this one after its deletion.
    if (Orphaned) {
        Owner = nullptr;
    } else if (Owner) {
        Owner->TrendAutomationObject = nullptr;
        Owner->TrendAutomationDispatch = nullptr;
    }
    CCmdTarget::OnFinalRelease();
}

// Turns an effect code into the smallest redraw that shows the change. Call it after the new value
// is stored: fxLayout recalculates the geometry from the settings before it invalidates the whole
// trend. Codes without a case, fxNone among them, do nothing.
void CTrendCmdTarget::Apply(int effect) {
    switch (effect) {
    case fxRepaint: Owner->Invalidate(); break;
    case fxTrend: Owner->InvalidateTrendArea(); break;
    case fxPen: Owner->InvalidatePenArea(); break;
    case fxTime: Owner->InvalidateTimeArea(); break;
    case fxLegend: Owner->InvalidateLegendArea(); break;
    case fxLayout:
        Owner->CalcLayout(FALSE);
        Owner->Invalidate();
        break;
    case fxPeriod: {
        // The running copy the sampling thread and the layout take.
        CDrawTrendObj& t = *Owner;
        // The eight fields are copied in one go and by position, so their order must match the
        // members of Period. A script may set hours, minutes and seconds in separate calls; each
        // call refreshes the whole copy.
        t.RequestedPeriod =
            CDrawTrendObj::Period{t.rechour, t.recmin, t.recsec, t.recmsec, t.spu, t.vhour, t.vmin, t.vsec};
        break;
    }
    default: break;
    }
}

// Finds a pen by name for the members below, null when there is none. By convention getters then
// answer with a neutral value and setters return before Apply, so a wrong name neither raises an
// error nor costs a redraw. The pointer leads to the trend's own pen and must not be kept beyond
// the call.
CTrendObj* CTrendCmdTarget::Pen(LPCTSTR name) { return Owner->FindPen(Str(name)); }

// ---- settings templates --------------------------------------------------------------------

template <auto Field, int E>
BOOL CTrendCmdTarget::GetFlag() {
    // Field is fixed at compile time, so each property gets an instance of its own. E has no part
    // in reading; it lets a macro name the getter and the setter with the same argument list.
    return Bool(Owner->*Field != 0);
}
template <auto Field, int E>
void CTrendCmdTarget::SetFlag(BOOL v) {
    // A script's true can arrive as any non-zero value, so it is normalised to 1 before it is
    // stored.
    Owner->*Field = v ? 1 : 0;
    Apply(E);
}
template <auto Field, int E>
LONG CTrendCmdTarget::GetLong() {
    return static_cast<LONG>(Owner->*Field);
}
template <auto Field, int E>
void CTrendCmdTarget::SetLong(LONG v) {
    using T = std::remove_reference_t<decltype(Owner->*Field)>;
    // The value is narrowed to the field's own type. The reference has to be stripped first, since
    // decltype of an access through a member pointer yields a reference type. There is no range
    // test here, which suits values such as colours.
    Owner->*Field = static_cast<T>(v);
    Apply(E);
}
template <auto Field, int E, int Lo, int Hi>
SHORT CTrendCmdTarget::GetShort() {
    // The bounds are not applied to a read. They are in the parameter list so that TR_RANGE can
    // give the getter and the setter the same arguments.
    return static_cast<SHORT>(Owner->*Field);
}
template <auto Field, int E, int Lo, int Hi>
void CTrendCmdTarget::SetShort(SHORT v) {
    // Both bounds are allowed values: PenSize, declared with 5 and 25, accepts 5 and 25 and raises
    // for 4 and 26. InvalidParameter leaves by an exception, so the field and the picture stay as
    // they are.
    if (v < Lo || v > Hi) InvalidParameter();
    using T = std::remove_reference_t<decltype(Owner->*Field)>;
    Owner->*Field = static_cast<T>(v);
    Apply(E);
}
template <auto Field, int E, LONG Lo>
void CTrendCmdTarget::SetLongMin(LONG v) {
    // Has a lower bound only. MaxFileLength and MaxNumFiles use it with 1, so zero and negative
    // numbers raise.
    if (v < Lo) InvalidParameter();
    using T = std::remove_reference_t<decltype(Owner->*Field)>;
    Owner->*Field = static_cast<T>(v);
    Apply(E);
}
template <auto Field>
BSTR CTrendCmdTarget::GetText() {
    return Text(Owner->*Field);
}
template <auto Field>
void CTrendCmdTarget::SetText(LPCTSTR v) {
    // Stores the text and calls no Apply, so the assignment by itself neither redraws nor reloads
    // anything.
    Owner->*Field = Str(v);
}
template <int Index>
BSTR CTrendCmdTarget::GetButtonText() {
    // The index comes from the map entry and is not checked here. The entries use 0 to 20, so
    // ButtonTexts must hold at least 21 texts.
    return Text(Owner->ButtonTexts[Index]);
}
template <int Index>
void CTrendCmdTarget::SetButtonText(LPCTSTR v) {
    Owner->ButtonTexts[Index] = Str(v);
}
template <int Index>
BSTR CTrendCmdTarget::GetCommandVariable() {
    // The map passes the trend's own Var constants as the index, not bare numbers, so the
    // properties follow if those constants are renumbered.
    return Text(Owner->CommandVariables[Index]);
}
template <int Index>
void CTrendCmdTarget::SetCommandVariable(LPCTSTR v) {
    Owner->CommandVariables[Index] = Str(v);
}

namespace {
// Maps an area number to its brush for the visibility and the colour accessors. The legend, number
// 3, is reached through the default branch. AreaEffect below has to number the areas the same way,
// or a change would redraw the wrong one.
LOGBRUSH& AreaBrush(CDrawTrendObj& t, int area) {
    switch (area) {
    case 0: return t.TrendBrush;
    case 1: return t.PenBrush;
    case 2: return t.TimeBrush;
    default: return t.LegendBrush;
    }
}
// Area 0 trend, 1 pen, 2 time, 3 legend.
constexpr int AreaEffect(int area) {
    return area == 0   ? CTrendCmdTarget::fxTrend
           : area == 1 ? CTrendCmdTarget::fxPen
           : area == 2 ? CTrendCmdTarget::fxTime
                       : CTrendCmdTarget::fxLegend;
}
// Numbers the fonts 0 for the scale, 1 for the legend and 2 for the time axis, the numbers the
// TR_FONT entries pass.
LOGFONTW& Font(CDrawTrendObj& t, int font) { return font == 0 ? t.ScaleFont : font == 1 ? t.LegendFont : t.TimeFont; }
// Falls back to 96 when the global value is not positive. GetFontHeight divides by this result, so
// it must never be zero.
int Ppi() {
    const int ppi = GetGlobalData().m_nLogPixelsY;
    return ppi > 0 ? ppi : 96;
}
}  // namespace

template <int Area>
BOOL CTrendCmdTarget::GetBrushVisible() {
    // There is no separate flag for visibility: a hollow brush is what counts as invisible.
    return Bool(AreaBrush(*Owner, Area).lbStyle != BS_HOLLOW);
}
template <int Area>
void CTrendCmdTarget::SetBrushVisible(BOOL v) {
    // Only the style changes. The colour stays in the brush, so hiding an area and showing it
    // again brings the same colour back.
    AreaBrush(*Owner, Area).lbStyle = v ? BS_SOLID : BS_HOLLOW;
    Apply(AreaEffect(Area));
}
template <int Area>
LONG CTrendCmdTarget::GetBrushColor() {
    return LONG(AreaBrush(*Owner, Area).lbColor);
}
template <int Area>
void CTrendCmdTarget::SetBrushColor(LONG v) {
    AreaBrush(*Owner, Area).lbColor = COLORREF(v);
    Apply(AreaEffect(Area));
}
template <int F>
BSTR CTrendCmdTarget::GetFontName() {
    // The returned string is a new one that the automation caller frees. The call needs a
    // terminated name, which SetFontName provides by leaving the last character zero.
    return SysAllocString(Font(*Owner, F).lfFaceName);
}
template <int F>
void CTrendCmdTarget::SetFontName(LPCTSTR v) {
    LOGFONTW& f = Font(*Owner, F);
    const CString name = Str(v);
    // lfFaceName holds 32 characters, one of them for the terminator, so a name of 40 characters
    // keeps its first 31. The field is zeroed before the copy; otherwise "Arial" written over
    // "Courier New" would read "Arialer New".
    const int n = std::min(name.GetLength(), 31);
    std::fill(std::begin(f.lfFaceName), std::end(f.lfFaceName), char16_t(0));
    for (int i = 0; i < n; ++i) f.lfFaceName[i] = name[i];
    Apply(fxLayout);
}
template <int F>
SHORT CTrendCmdTarget::GetFontHeight() {
    // Converts the stored pixel height back to points, and the negative divisor turns the negative
    // height positive. At 96 pixels per inch, -16 * 72 / -96 gives 12.
    return SHORT((long long)Font(*Owner, F).lfHeight * 72 / -(long long)Ppi());
}
template <int F>
void CTrendCmdTarget::SetFontHeight(SHORT v) {
    // Converts points to pixels and stores them negative, which tells GDI that the height is that
    // of the characters and not of the whole cell. At 96 pixels per inch, 12 points become -(12 *
    // 96) / 72 = -16.
    Font(*Owner, F).lfHeight = LONG(-((long long)v * Ppi()) / 72);
    Apply(fxLayout);
}
template <auto Field>
DATE CTrendCmdTarget::GetDate() {
    return DATE(Owner->*Field);
}
template <auto Field>
void CTrendCmdTarget::SetDate(DATE v) {
    COleDateTime d(v);
    // The status is set explicitly, so the stored date counts as a given one.
    d.SetStatus(COleDateTime::valid);
    Owner->*Field = d;
}
template <auto Field>
DATE CTrendCmdTarget::GetCurrentDate() {
    return DATE(Owner->*Field);
}
// Setter of the four date members whose names end in Current. A write is accepted and dropped
// without an error, unlike ViewSamples or Page's neighbour ScrollPosition, whose setters refuse
// it.
void CTrendCmdTarget::SetIgnoredDate(DATE) {}

// ---- settings with rules of their own --------------------------------------------------------

BOOL CTrendCmdTarget::GetShiftGrid() { return Bool(Owner->sg != 0); }
void CTrendCmdTarget::SetShiftGrid(BOOL v) {
    Owner->sg = v ? 1 : 0;
    // The offsets go back to zero when shifting is switched on and also when it is switched off,
    // so no displacement from before remains. Two areas have to be redrawn, which a TR_FLAG entry
    // with its single effect could not ask for.
    Owner->xOff = Owner->yOff = 0.0;
    Owner->InvalidateTrendArea();
    Owner->InvalidateTimeArea();
}
BOOL CTrendCmdTarget::GetVertical() { return Bool(Owner->vertical != 0); }
void CTrendCmdTarget::SetVertical(BOOL v) {
    Owner->vertical = v ? 1 : 0;
    // The vertical and the XY display exclude each other. Switching one on clears the other, here
    // and in SetXY; switching one off leaves the other as it is.
    if (v) Owner->XYMode = 0;
    Apply(fxLayout);
}
BOOL CTrendCmdTarget::GetXY() { return Bool(Owner->XYMode != 0); }
void CTrendCmdTarget::SetXY(BOOL v) {
    Owner->XYMode = v ? 1 : 0;
    if (v) Owner->vertical = 0;
    Apply(fxLayout);
}
// In data analysis the count is stored in tenths: a stored 50 reads as 500. SetSamples divides by
// 10 on the way in, so 25 is stored as 2 and reads back as 20.
LONG CTrendCmdTarget::GetSamples() { return Owner->DataAnalysis ? LONG(Owner->samples * 10) : LONG(Owner->samples); }
void CTrendCmdTarget::SetSamples(LONG v) {
    // The refusals come before any waiting or change. A recording trend refuses every new count,
    // and outside data analysis the limit is 10000.
    if (Owner->IsRecording()) SetNotSupported();
    if (!Owner->DataAnalysis && v > 10000) InvalidParameter();
    LONG stored = Owner->DataAnalysis ? v / 10 : v;
    // Buffers are sized by the count: none below one sample.
    if (stored < 1) stored = 1;
    // A load that is still running works with the old count, so the new one is stored only after
    // the worker has finished.
    Owner->WaitForWorker();
    Owner->samples = DWORD(stored);
    Apply(fxLayout);
}
LONG CTrendCmdTarget::GetViewSamples() { return LONG(Owner->ViewSamples); }
SHORT CTrendCmdTarget::GetTrendRunningType() { return Owner->TrendRunningType; }
SHORT CTrendCmdTarget::GetTrendQualityFreezeMode() { return Owner->afm; }
void CTrendCmdTarget::SetTrendQualityFreezeMode(SHORT v) { Owner->afm = BYTE(v); }
BOOL CTrendCmdTarget::GetFreezed() { return Bool(Owner->Freezed != 0); }
void CTrendCmdTarget::SetFreezed(BOOL v) {
    // These cases are ignored rather than refused: the project is not running, or the running type
    // allows only one state. A trend of type ONLYRUN cannot be frozen and one of type ONLYFREEZE
    // cannot be released.
    if (!GetGlobalData().m_bRunning) return;
    if (v && Owner->TrendRunningType == enum_TR_ONLYRUN) return;
    if (!v && Owner->TrendRunningType == enum_TR_ONLYFREEZE) return;
    Owner->SetFreezed(v ? TRUE : FALSE);
}
BOOL CTrendCmdTarget::GetRecording() { return Bool(Owner->IsRecording()); }
void CTrendCmdTarget::SetRecording(BOOL v) {
    // A start needs the trend and the project running and no recording under way, so setting true
    // twice starts only once. A stop needs only the trend's own Running flag.
    if (!Owner->Running) return;
    if (v) {
        if (GetGlobalData().m_bRunning && !Owner->IsRecording()) Owner->StartRecording();
    } else {
        Owner->StopRecording();
    }
}
// Serves CompressData and ShowPrintBtn, which read as false. Together with SetIgnoredBool it lets
// a script assign them without an error and without effect.
BOOL CTrendCmdTarget::GetFalse() { return 0; }
void CTrendCmdTarget::SetIgnoredBool(BOOL) {}
BSTR CTrendCmdTarget::GetEmptyText() { return Text(CString()); }
void CTrendCmdTarget::SetIgnoredText(LPCTSTR) {}
BSTR CTrendCmdTarget::GetComposedFileName() { return Text(Owner->RecordFilePath); }
SHORT CTrendCmdTarget::GetColumnSeparator() { return SHORT(Owner->sep); }
void CTrendCmdTarget::SetColumnSeparator(SHORT v) { Owner->sep = WORD(v); }
SHORT CTrendCmdTarget::GetNumCacheRecordFile() { return SHORT(Owner->cache); }
// The step through WORD prevents sign extension: -1 is stored as 65535 and not as 4294967295, and
// it reads back as -1.
void CTrendCmdTarget::SetNumCacheRecordFile(SHORT v) { Owner->cache = DWORD(WORD(v)); }
BSTR CTrendCmdTarget::GetNetworkServerName() { return Text(Owner->NetworkServer); }
void CTrendCmdTarget::SetNetworkServerName(LPCTSTR v) {
    // The name is stored before the logout, so a login that follows already finds the new one. The
    // backup server keeps to the same order.
    Owner->NetworkServer = Str(v);
    Owner->LogoutFromServer();
}
BSTR CTrendCmdTarget::GetNetworkBackupServerName() { return Text(Owner->BackupServer); }
void CTrendCmdTarget::SetNetworkBackupServerName(LPCTSTR v) {
    Owner->BackupServer = Str(v);
    Owner->LogoutFromServer();
}
BSTR CTrendCmdTarget::GetExtSettingsFile() { return Text(Owner->ExtFile); }
void CTrendCmdTarget::SetExtSettingsFile(LPCTSTR v) { Owner->ExtFile = Str(v); }
SHORT CTrendCmdTarget::GetButtonSize() { return Owner->ButtonSize; }
void CTrendCmdTarget::SetButtonSize(SHORT v) {
    // The test takes the enumeration as one unbroken range between its two ends. A size with a
    // value outside them would be refused here.
    if (v < enum_trdz_small || v > enum_trdz_large) InvalidParameter();
    Owner->ButtonSize = BYTE(v);
}
SHORT CTrendCmdTarget::GetButtonPos() { return Owner->ButtonPos; }
void CTrendCmdTarget::SetButtonPos(SHORT v) {
    if (v < enum_trda_left || v > enum_trda_bottom) InvalidParameter();
    Owner->ButtonPos = BYTE(v);
}
LONG CTrendCmdTarget::GetCurrentSelectedPen() { return Owner->CurrentSelectedPen; }
void CTrendCmdTarget::SetCurrentSelectedPen(LONG v) { Owner->CurrentSelectedPen = v; }
LONG CTrendCmdTarget::GetCurrentTopPen() { return Owner->CurrentTopPen; }
void CTrendCmdTarget::SetCurrentTopPen(LONG v) { Owner->CurrentTopPen = v; }
LONG CTrendCmdTarget::GetMaxLegendVisiblePen() { return LONG(Owner->maxLegendPen); }
void CTrendCmdTarget::SetMaxLegendVisiblePen(LONG v) { Owner->maxLegendPen = WORD(v); }
BYTE CTrendCmdTarget::GetCurrentMultiplier() { return Owner->CurrentMultiplier; }
void CTrendCmdTarget::SetCurrentMultiplier(BYTE v) { Owner->CurrentMultiplier = v; }
// Reads as 255 for any non-zero value, while the setter stores the byte as given. A script that
// writes 1 therefore reads 255.
BYTE CTrendCmdTarget::GetTimeScale() { return Owner->TimeScale ? 255 : 0; }
void CTrendCmdTarget::SetTimeScale(BYTE v) { Owner->TimeScale = v; }

// ---- methods of the trend as a whole -----------------------------------------------------------

void CTrendCmdTarget::Refresh() { Apply(fxLayout); }

BOOL CTrendCmdTarget::LoadExtSettings() {
    // A failure thrown during the load becomes a plain false for the script. An MFC exception
    // caught by pointer has to be released with Delete, or it would leak.
    try {
        return Bool(Owner->LoadExtSettings() != FALSE);
    } catch (CException* e) {
        e->Delete();
        return 0;
    }
}
BOOL CTrendCmdTarget::SaveExtSettings() { return Bool(Owner->SaveExtSettings() != FALSE); }
BOOL CTrendCmdTarget::LinkToDataLogger(BOOL clean) { return Bool(Owner->LinkToDataLogger(clean) != FALSE); }

BOOL CTrendCmdTarget::Requery() {
    // Waits out a load in progress before asking for a new one. With a worker thread the request
    // is only queued, so true means accepted, not loaded. Without one the history is loaded within
    // this call and its result is returned.
    Owner->WaitForWorker();
    if (Owner->WorkerThread) {
        Owner->QueueWorkerCommand(3);
        return Bool(true);
    }
    return Bool(Owner->LoadHistory(Owner->Freezed) != FALSE);
}

BSTR CTrendCmdTarget::GetDateTimeColumnName() {
    if (!Owner->LinkedLogger) return Text(CString());
    // Only a linked logger has a time column. If it names none, the answer is the caption from the
    // string table, or "LocalCol" when the table has no such entry.
    const CString& name = Owner->LinkedLogger->TimeCol;
    return Text(name.IsEmpty() ? Resource(IDS_LOCAL_COLUMN, u"LocalCol") : name);
}
BSTR CTrendCmdTarget::GetCurrentDataLoggerName() {
    return Text(Owner->LinkedLogger ? Owner->LinkedLogger->Name : CString());
}
SHORT CTrendCmdTarget::GetTimeFontOrientation() { return SHORT(Owner->TimeFont.lfEscapement / 10); }
void CTrendCmdTarget::SetTimeFontOrientation(SHORT v) {
    if (v < 0 || v > 45) InvalidParameter();
    // GDI measures angles in tenths of a degree, so 45 is stored as 450 and the getter divides by
    // 10. Escapement and orientation get the same value, as GDI expects unless the advanced
    // graphics mode is on.
    Owner->TimeFont.lfEscapement = Owner->TimeFont.lfOrientation = LONG(v) * 10;
}
void CTrendCmdTarget::CloseBackupLink() {}
BOOL CTrendCmdTarget::PrintTrend(BOOL, BOOL, SHORT, SHORT, LPCTSTR) { return 0; }
BOOL CTrendCmdTarget::CopyLegendToClipboard() { return 0; }

// ---- pens ------------------------------------------------------------------------------------

namespace {
// Gives the line of a pen by the same numbers as the colour accessors. It returns null for 1, the
// fill, which is a brush and not a line, so callers have to deal with the fill before they come
// here.
LOGPEN* PenLine(CTrendObj& p, int which) {
    switch (which) {
    case 0: return &p.stroke;
    case 2: return &p.MinLine;
    case 3: return &p.MaxLine;
    case 4: return &p.AverageLine;
    default: return nullptr;
    }
}
}  // namespace

template <auto Field, int E>
BOOL CTrendCmdTarget::GetPenFlag(LPCTSTR name) {
    CTrendObj* p = Pen(name);
    return p ? Bool(p->*Field != 0) : 0;
}
template <auto Field, int E>
void CTrendCmdTarget::SetPenFlag(LPCTSTR name, BOOL v) {
    CTrendObj* p = Pen(name);
    if (!p) return;
    p->*Field = v ? 1 : 0;
    Apply(E);
}
// Which: 0 line, 1 fill, 2 minimum, 3 maximum, 4 average line.
template <int Which, int E>
LONG CTrendCmdTarget::GetPenColour(LPCTSTR name) {
    CTrendObj* p = Pen(name);
    if (!p) return 0;
    // The fill is decided first because PenLine has no line for number 1 and its null would be
    // dereferenced.
    return LONG(Which == 1 ? p->fill.lbColor : PenLine(*p, Which)->lopnColor);
}
template <int Which, int E>
void CTrendCmdTarget::SetPenColour(LPCTSTR name, LONG v) {
    CTrendObj* p = Pen(name);
    if (!p) return;
    if (Which == 1)
        p->fill.lbColor = COLORREF(v);
    else
        PenLine(*p, Which)->lopnColor = COLORREF(v);
    Apply(E);
}
// Which: 0 minimum, 1 maximum, 2 average.
template <int Which>
double CTrendCmdTarget::GetStat(LPCTSTR name) {
    CTrendObj* p = Pen(name);
    if (!p) return 0.0;
    const CTrendStatistics& s = Statistics(*Owner, *p);
    return Which == 0 ? s.Min : Which == 1 ? s.Max : s.Average;
}
template <int Which>
void CTrendCmdTarget::SetStat(LPCTSTR name, double v) {
    CTrendObj* p = Pen(name);
    if (!p) return;
    // Writes go to the set GetStat reads at the same moment. While the trend is frozen the live
    // statistics therefore stay untouched.
    CTrendStatistics& s = Statistics(*Owner, *p);
    (Which == 0 ? s.Min : Which == 1 ? s.Max : s.Average) = v;
}

BSTR CTrendCmdTarget::GetPenVariable(LPCTSTR name) {
    CTrendObj* p = Pen(name);
    return Text(p ? p->var : CString());
}
void CTrendCmdTarget::SetPenVariable(LPCTSTR name, LPCTSTR v) {
    if (CTrendObj* p = Pen(name)) p->var = Str(v);
}
double CTrendCmdTarget::GetPenMinValue(LPCTSTR name) {
    CTrendObj* p = Pen(name);
    return p ? p->min : 0.0;
}
void CTrendCmdTarget::SetPenMinValue(LPCTSTR name, double v) {
    CTrendObj* p = Pen(name);
    if (!p) return;
    // Written as a negation so that NaN is refused along with values equal to or above the
    // maximum. The order of calls matters to a script: to move a pen from 0..10 to 20..30 the
    // maximum has to be set first, since a minimum of 20 is refused while the maximum is 10.
    if (!(v < p->max)) InvalidParameter();
    // The limit and the scale's working limit are set together, so the scale starts from the new
    // value at once.
    p->min = p->ScaleMin = v;
}
double CTrendCmdTarget::GetPenMaxValue(LPCTSTR name) {
    CTrendObj* p = Pen(name);
    return p ? p->max : 0.0;
}
void CTrendCmdTarget::SetPenMaxValue(LPCTSTR name, double v) {
    CTrendObj* p = Pen(name);
    if (!p) return;
    // The mirror of the rule for the minimum. To move from 20..30 down to 0..10 the minimum has to
    // go first, since a maximum of 10 is refused while the minimum is 20.
    if (!(v > p->min)) InvalidParameter();
    p->max = p->ScaleMax = v;
}
SHORT CTrendCmdTarget::GetPenStyle(LPCTSTR name) {
    CTrendObj* p = Pen(name);
    // Reports the low four bits, which hold the GDI line style, and leaves out any flags above
    // them. An unknown pen gives -1, because 0 is a real style, PS_SOLID.
    return p ? SHORT(p->stroke.lopnStyle & 0x0F) : SHORT(-1);
}
void CTrendCmdTarget::SetPenStyle(LPCTSTR name, SHORT v) {
    CTrendObj* p = Pen(name);
    if (!p) return;
    // Only three of the GDI styles are accepted; PS_DOT, for one, raises.
    if (v != PS_SOLID && v != PS_DASH && v != PS_NULL) InvalidParameter();
    p->stroke.lopnStyle = UINT(v);
    Apply(fxTrend);
}
SHORT CTrendCmdTarget::GetPenWidth(LPCTSTR name) {
    CTrendObj* p = Pen(name);
    return p ? SHORT(p->stroke.lopnWidth.x) : SHORT(0);
}
void CTrendCmdTarget::SetPenWidth(LPCTSTR name, SHORT v) {
    CTrendObj* p = Pen(name);
    if (!p) return;
    // Widths from 1 to 10 are accepted, both ends included. A LOGPEN keeps its width in the x of a
    // POINT, and y is not used.
    if (v < 1 || v > 10) InvalidParameter();
    p->stroke.lopnWidth.x = v;
    Apply(fxRepaint);
}
SHORT CTrendCmdTarget::GetPenBackBrushPattern(LPCTSTR) { return -1; }
void CTrendCmdTarget::SetPenBackBrushPattern(LPCTSTR name, SHORT v) {
    CTrendObj* p = Pen(name);
    if (!p) return;
    // The one pattern accepted is -1, the value the getter reports for any name. Setting it makes
    // the fill solid.
    if (v != -1) InvalidParameter();
    p->fill.lbStyle = BS_SOLID;
    Apply(fxTrend);
}
SHORT CTrendCmdTarget::GetPenPlotType(LPCTSTR name) {
    CTrendObj* p = Pen(name);
    return p ? SHORT(p->type) : SHORT(0);
}
void CTrendCmdTarget::SetPenPlotType(LPCTSTR name, SHORT v) {
    // The range is tested before the pen is looked up, so a bad type raises even for an unknown
    // name. A valid type for an unknown name is silently ignored.
    if (v < 0 || v > 5) InvalidParameter();
    CTrendObj* p = Pen(name);
    if (!p) return;
    p->type = BYTE(v);
    Apply(fxTrend);
}
BSTR CTrendCmdTarget::GetPenFormatScale(LPCTSTR name) {
    CTrendObj* p = Pen(name);
    return Text(p ? p->fmt : CString());
}
void CTrendCmdTarget::SetPenFormatScale(LPCTSTR name, LPCTSTR v) {
    CTrendObj* p = Pen(name);
    if (!p) return;
    p->fmt = Str(v);
    Apply(fxLayout);
}
BOOL CTrendCmdTarget::GetPenLogarithmicScale(LPCTSTR name) {
    CTrendObj* p = Pen(name);
    return p ? Bool(p->log != 0) : 0;
}
void CTrendCmdTarget::SetPenLogarithmicScale(LPCTSTR name, BOOL v) {
    CTrendObj* p = Pen(name);
    if (!p) return;
    if (p->min > 0) InvalidParameter();
    p->log = v ? 1 : 0;
}
BSTR CTrendCmdTarget::GetPenDLColumnName(LPCTSTR name) {
    CTrendObj* p = Pen(name);
    if (!p) return Text(CString());
    // A pen without a column name of its own answers with the pen's name, so a script gets an
    // empty text only when neither is set or the pen is unknown.
    return Text(p->DLCol.IsEmpty() ? p->name : p->DLCol);
}
void CTrendCmdTarget::SetPenDLColumnName(LPCTSTR name, LPCTSTR v) {
    if (CTrendObj* p = Pen(name)) p->DLCol = Str(v);
}
BSTR CTrendCmdTarget::GetPenDLRName(LPCTSTR) { return Text(CString()); }
void CTrendCmdTarget::SetPenDLRName(LPCTSTR, LPCTSTR) {}

BOOL CTrendCmdTarget::AddPen(LPCTSTR name, LPCTSTR variable, double minValue, double maxValue, LONG penColor,
                             LONG brushColor, SHORT plotType) {
    // Pens cannot be added or removed while the trend records. Both methods then return false
    // instead of raising.
    if (Owner->IsRecording()) return 0;
    // The negated comparison refuses equal limits and NaN as well as reversed ones. All arguments
    // are tested before the pen is built, so a refusal leaves nothing to undo.
    if (plotType < 0 || plotType > 5 || !(maxValue > minValue)) InvalidParameter();
    CTrendObj pen;
    pen.name = Str(name);
    pen.var = Str(variable);
    // A new pen starts with its scale limits equal to its value limits, the same pairing the two
    // limit setters keep.
    pen.min = pen.ScaleMin = minValue;
    pen.max = pen.ScaleMax = maxValue;
    pen.stroke.lopnColor = COLORREF(penColor);
    pen.fill.lbColor = COLORREF(brushColor);
    pen.type = BYTE(plotType);
    // The pen is handed over only when it is complete, so the trend does not get to see one that
    // is half set.
    Owner->AddPen(pen);
    Apply(fxLayout);
    return Bool(true);
}

BOOL CTrendCmdTarget::RemovePen(LPCTSTR name) {
    if (Owner->IsRecording()) return 0;
    CTrendObj* p = Pen(name);
    if (!p) return 0;
    // p leads into the trend's own pens and must be treated as dead after this call; nothing below
    // may use it.
    Owner->RemovePen(*p);
    Apply(fxLayout);
    return Bool(true);
}

BOOL CTrendCmdTarget::EditPenProperties(LPCTSTR name) {
    CTrendObj* p = Pen(name);
    return p ? Bool(Owner->EditPenProperties(*p) != FALSE) : 0;
}
SHORT CTrendCmdTarget::GetPensNumber() { return SHORT(Owner->Pens.size()); }
BSTR CTrendCmdTarget::GetPenNameFromList(SHORT index) {
    // The index starts at 0, and one outside the list gives an empty text instead of an error.
    // With three pens, 0 to 2 are valid.
    if (index < 0 || size_t(index) >= Owner->Pens.size()) return Text(CString());
    auto it = Owner->Pens.begin();
    // Goes through std::advance because it works with any container iterator, also one that has no
    // random access.
    std::advance(it, index);
    return Text(it->name);
}
BOOL CTrendCmdTarget::RestartStatistic(LPCTSTR name) {
    Owner->WaitForWorker();
    CTrendObj* p = Pen(name);
    if (!p) return 0;
    // Both sets are cleared, whichever is shown, so no old figures return when the trend is frozen
    // or released.
    p->LiveStatistics.Reset();
    p->PausedStatistics.Reset();
    return Bool(true);
}

BOOL CTrendCmdTarget::SetSamplesValue(LPCTSTR name, LONG start, LONG count, const VARIANT& buffer) {
    // In data analysis the samples are in HistoryPoints and not in the tables this method fills,
    // so the call answers false.
    if (Owner->DataAnalysis) return 0;
    Owner->WaitForWorker();
    CTrendObj* p = Pen(name);
    if (!p) return 0;
    // The sum is formed in 64 bits because two large LONG values could overflow: 2000000000 +
    // 2000000000 does not fit in 32 signed bits. A range that ends exactly at the sample count is
    // allowed.
    if (start < 0 || count < 0 || (long long)start + count > (long long)Owner->samples) InvalidParameter();
    std::vector<double>& table = Table(*Owner, *p);
    // The table can be shorter than the sample count says, so its real size is tested too before
    // anything is copied into it.
    if (table.size() < size_t(start) + size_t(count)) return 0;
    SAFEARRAY* array = nullptr;
    // Accepts an array of doubles by value, one by reference, and a reference to a variant that
    // holds either, which is a common way for a script variable to arrive. Anything else leaves
    // array null and ends in the type mismatch below.
    if (buffer.vt == (VT_ARRAY | VT_R8))
        array = buffer.parray;
    else if (buffer.vt == (VT_BYREF | VT_ARRAY | VT_R8) && buffer.pparray)
        array = *buffer.pparray;
    else if (buffer.vt == (VT_BYREF | VT_VARIANT) && buffer.pvarVal) {
        const VARIANT& inner = *buffer.pvarVal;
        if (inner.vt == (VT_ARRAY | VT_R8))
            array = inner.parray;
        else if (inner.vt == (VT_BYREF | VT_ARRAY | VT_R8) && inner.pparray)
            array = *inner.pparray;
    }
    if (!array) AfxThrowOleDispatchException(1001, u"Type Mismatch in Parameter. Pass a double array by reference");
    if (SafeArrayGetDim(array) != 1)
        AfxThrowOleDispatchException(1002, u"Type Mismatch in Parameter. Pass a one-dimensional array");
    LONG lower = 0, upper = 0;
    if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) return 0;
    // The lower bound need not be 0: an array from 1 to 10 has 10 - 1 + 1 = 10 elements. The
    // number must match count exactly, so a larger array is not cut and a smaller one is not read
    // past its end.
    if ((long long)upper - lower + 1 != count)
        AfxThrowOleDispatchException(1003, u"Error in the number of the elements");
    void* data = nullptr;
    // Locks the array's data until the matching SafeArrayUnaccessData. The checks that raise are
    // all above this line, so none of them can leave the array locked.
    if (FAILED(SafeArrayAccessData(array, &data))) return 0;
    std::copy_n(static_cast<const double*>(data), size_t(count), table.begin() + start);
    SafeArrayUnaccessData(array);
    // Raised only once the values are in: a refused call changes nothing.
    Owner->ValidSamples = std::max<DWORD>(Owner->ValidSamples, DWORD(start + count));
    // The curve's points are recalculated before the redraw is requested, so the repaint works
    // with the new values.
    Owner->CalcPoints();
    Owner->InvalidateTrendArea();
    return Bool(true);
}

BOOL CTrendCmdTarget::SaveCurrentValue(LPCTSTR name) {
    Owner->WaitForWorker();
    CTrendObj* p = Pen(name);
    if (!p) return 0;
    p->ResetCurveBuffers(Owner->Freezed);
    // Only a pen whose saved values are shown needs the scroll position reset and a repaint. For
    // the others the picture does not depend on what was just saved.
    if (p->ssv) {
        Owner->ResetScrollPos();
        Owner->Invalidate();
    }
    return Bool(true);
}
BOOL CTrendCmdTarget::ClearSavedValues(LPCTSTR name) {
    Owner->WaitForWorker();
    CTrendObj* p = Pen(name);
    if (!p) return 0;
    p->SavedValues.clear();
    // clear alone keeps the memory, so shrink_to_fit asks for it to be given back.
    p->SavedValues.shrink_to_fit();
    p->SavedPoints.clear();
    p->SavedPoints.shrink_to_fit();
    if (p->ssv) {
        Owner->ResetScrollPos();
        Owner->Invalidate();
    }
    return Bool(true);
}
BOOL CTrendCmdTarget::SaveAllCurrentValue() {
    Owner->WaitForWorker();
    bool shown = false;
    for (CTrendObj& p : Owner->Pens) {
        // Kept as a statement of its own. Folded into the || below, it would be skipped for the
        // pens after the first one that has ssv set.
        p.ResetCurveBuffers(Owner->Freezed);
        shown = shown || p.ssv;
    }
    // The flag gathered over all pens leads to one reset and one repaint for the whole call, not
    // one per pen.
    if (shown) {
        Owner->ResetScrollPos();
        Owner->Invalidate();
    }
    return Bool(true);
}
BOOL CTrendCmdTarget::ClearAllSavedValues() {
    Owner->WaitForWorker();
    bool shown = false;
    for (CTrendObj& p : Owner->Pens) {
        // Unlike ClearSavedValues this does not ask for the memory back, so the vectors keep their
        // capacity for the next save.
        p.SavedValues.clear();
        p.SavedPoints.clear();
        shown = shown || p.ssv;
    }
    if (shown) {
        Owner->ResetScrollPos();
        Owner->Invalidate();
    }
    return Bool(true);
}
LONG CTrendCmdTarget::GetLastValidValuePosition() { return LONG(Owner->ValidSamples); }

namespace {
// The newest (last) or oldest (first) entry: its date and milliseconds.
bool ValidEntry(CDrawTrendObj& t, bool last, DATE& date, WORD& msec) {
    // Set before any return, because the four callers pass uninitialised variables and do not look
    // at the result. Without an entry they report 0.0 and 0.
    date = 0.0;
    msec = 0;
    if (!t.DataAnalysis) {
        t.WaitForWorker();
        const std::vector<SYSTEMTIME>& stamps = Stamps(t);
        const size_t n = stamps.size();
        for (size_t k = 0; k < n; ++k) {
            // Position 0 is the newest sample, so the search runs upward for the newest entry and
            // downward for the oldest, passing over empty slots. With five slots of which 3 and 4
            // are empty, the newest is 0 and the oldest is 2.
            const SYSTEMTIME& st = stamps[last ? k : n - 1 - k];
            if (st.wYear == 0) continue;
            date = ToDate(st);
            msec = st.wMilliseconds;
            return true;
        }
        return false;
    }
    for (CTrendObj& p : t.Pens) {
        if (!p.visible) continue;
        // The first visible pen decides. If it has no positions the search ends here without
        // trying the next pen.
        if (p.TimePositions.empty()) return false;
        // TimePositions leads from its first or last entry to an index in HistoryPoints. The index
        // is checked below, since the two containers are separate and might not match.
        const DWORD index = last ? p.TimePositions.rbegin()->second : p.TimePositions.begin()->second;
        if (index >= p.HistoryPoints.size()) return false;
        date = p.HistoryPoints[index].time;
        msec = p.HistoryPoints[index].msec;
        return true;
    }
    return false;
}
}  // namespace

DATE CTrendCmdTarget::GetLastValidDateTime() {
    DATE d;
    WORD ms;
    ValidEntry(*Owner, true, d, ms);
    return d;
}
DATE CTrendCmdTarget::GetFirstValidDateTime() {
    DATE d;
    WORD ms;
    ValidEntry(*Owner, false, d, ms);
    return d;
}
SHORT CTrendCmdTarget::GetLastValidDateTimeMs() {
    DATE d;
    WORD ms;
    ValidEntry(*Owner, true, d, ms);
    return SHORT(ms);
}
SHORT CTrendCmdTarget::GetFirstValidDateTimeMs() {
    DATE d;
    WORD ms;
    ValidEntry(*Owner, false, d, ms);
    return SHORT(ms);
}

// ---- samples ---------------------------------------------------------------------------------

double CTrendCmdTarget::GetSampleValue(LPCTSTR name, LONG position) {
    if (Owner->DataAnalysis) return 0.0;
    // The cast folds two tests into one: a negative position turns into a very large unsigned
    // number, -1 into 4294967295, and is refused like one that is too high.
    if (DWORD(position) >= Owner->samples) InvalidParameter();
    CTrendObj* p = Pen(name);
    if (!p) return 0.0;
    const std::vector<double>& table = Table(*Owner, *p);
    // A position below the sample count can still lie beyond the end of the table; it then reads
    // as 0.0.
    return size_t(position) < table.size() ? table[size_t(position)] : 0.0;
}
void CTrendCmdTarget::SetSampleValue(LPCTSTR name, LONG position, double v) {
    if (Owner->DataAnalysis) return;
    if (DWORD(position) >= Owner->samples) InvalidParameter();
    Owner->WaitForWorker();
    CTrendObj* p = Pen(name);
    if (!p) return;
    std::vector<double>& table = Table(*Owner, *p);
    if (size_t(position) >= table.size()) return;
    // Writing may extend the valid range. With three valid samples, a write to position 4 raises
    // the count to 5, while a write to position 1 leaves it at 3.
    table[size_t(position)] = v;
    // A count: the sample just written is one of the valid ones.
    Owner->ValidSamples = std::max<DWORD>(Owner->ValidSamples, DWORD(position) + 1);
}
DATE CTrendCmdTarget::GetSampleDateTime(LONG position) {
    if (Owner->DataAnalysis) return 0.0;
    if (DWORD(position) >= Owner->samples) InvalidParameter();
    Owner->WaitForWorker();
    const std::vector<SYSTEMTIME>& stamps = Stamps(*Owner);
    // An empty slot and a position beyond the table both read as 0.0.
    return size_t(position) < stamps.size() ? ToDate(stamps[size_t(position)]) : 0.0;
}
void CTrendCmdTarget::SetSampleDateTime(LONG position, DATE v) {
    if (Owner->DataAnalysis) return;
    if (DWORD(position) >= Owner->samples) InvalidParameter();
    Owner->WaitForWorker();
    std::vector<SYSTEMTIME>& stamps = Stamps(*Owner);
    if (size_t(position) >= stamps.size()) return;
    SYSTEMTIME st{};
    // The date is converted into a temporary first, so one that cannot be represented raises
    // before the table entry is touched.
    if (!VariantTimeToSystemTime(v, &st)) InvalidParameter();
    SYSTEMTIME& e = stamps[size_t(position)];
    // Only the parts down to the second are replaced. The milliseconds stay, so a script may set
    // them through their own member before or after the date.
    e.wYear = st.wYear, e.wMonth = st.wMonth, e.wDay = st.wDay;
    e.wHour = st.wHour, e.wMinute = st.wMinute, e.wSecond = st.wSecond;
}
SHORT CTrendCmdTarget::GetSampleDateTimeMs(LONG position) {
    if (Owner->DataAnalysis) return 0;
    if (DWORD(position) >= Owner->samples) InvalidParameter();
    Owner->WaitForWorker();
    const std::vector<SYSTEMTIME>& stamps = Stamps(*Owner);
    return size_t(position) < stamps.size() ? SHORT(stamps[size_t(position)].wMilliseconds) : SHORT(0);
}
void CTrendCmdTarget::SetSampleDateTimeMs(LONG position, SHORT v) {
    if (Owner->DataAnalysis) return;
    if (DWORD(position) >= Owner->samples) InvalidParameter();
    Owner->WaitForWorker();
    std::vector<SYSTEMTIME>& stamps = Stamps(*Owner);
    if (size_t(position) < stamps.size()) stamps[size_t(position)].wMilliseconds = WORD(v);
}

// ---- paging ------------------------------------------------------------------------------------

LONG CTrendCmdTarget::GetPage() { return LONG(Owner->page); }
// The first argument of PageScroll selects the move: 0 to the end, 1 to the start, 2 to a given
// page, 3 and 4 a page forward and back, 5 and 6 the same by a step. The second carries the page,
// the multiplier or the step.
void CTrendCmdTarget::SetPage(LONG v) { Owner->PageScroll(2, DWORD(v)); }
LONG CTrendCmdTarget::GetScrollPosition() { return LONG(Owner->ScrollPosition); }
// Counted in the step the page scroll takes (a page less its shared
// sample), so that the last page is one PagePrev really reaches.
LONG CTrendCmdTarget::GetMaxPage() {
    const DWORD view = Owner->ViewSamples;
    // With no samples in view there are no pages. The XY display counts as a single page, however
    // many samples are valid.
    if (view == 0) return 0;
    if (Owner->XYMode) return 1;
    const DWORD step = view > 1 ? view - 1 : 1;
    // Rounds up, so a last page that is only partly filled counts too. With 100 samples in view
    // the step is 99, and 200 valid samples give (200 + 98) / 99 = 3 pages. No valid samples give
    // 0.
    return LONG((Owner->ValidSamples + step - 1) / step);
}
void CTrendCmdTarget::PageNext() { Owner->PageScroll(3, Owner->CurrentMultiplier); }
void CTrendCmdTarget::PagePrev() { Owner->PageScroll(4, Owner->CurrentMultiplier); }
void CTrendCmdTarget::PageEnd() { Owner->PageScroll(0, 0); }
void CTrendCmdTarget::PageStart() { Owner->PageScroll(1, 0); }
void CTrendCmdTarget::ScrollPosNext(LONG step) {
    // A step of zero would move nothing and is treated as a mistake of the script.
    if (step == 0) InvalidParameter();
    Owner->PageScroll(5, DWORD(step));
}
void CTrendCmdTarget::ScrollPosPrev(LONG step) {
    if (step == 0) InvalidParameter();
    Owner->PageScroll(6, DWORD(step));
}

// ---- cursor and pointer --------------------------------------------------------------------------

LONG CTrendCmdTarget::GetCursorPos() { return LONG(Owner->CursorPos); }
void CTrendCmdTarget::SetCursorPos(LONG v) { Owner->SetCursorPos(DWORD(v)); }
BOOL CTrendCmdTarget::MoveCursorToMousePos() { return Bool(Owner->MoveCursorToMousePos() != FALSE); }
DATE CTrendCmdTarget::GetCursorDateTime() {
    COleDateTime d;
    WORD ms = 0;
    return Owner->GetCursorDateTime(d, ms) ? DATE(d) : 0.0;
}
SHORT CTrendCmdTarget::GetCursorDateTimeMsec() {
    COleDateTime d;
    WORD ms = 0;
    return Owner->GetCursorDateTime(d, ms) ? SHORT(ms) : SHORT(0);
}
BSTR CTrendCmdTarget::GetCursorDateTimeString() {
    COleDateTime d;
    WORD ms = 0;
    // Both assignments belong to the if. Without a cursor time, date zero is formatted, so the
    // script still gets a text in the usual layout instead of an empty one.
    if (!Owner->GetCursorDateTime(d, ms)) d = COleDateTime(0.0), ms = 0;
    return Text(DateText(d, ms, *Owner));
}
double CTrendCmdTarget::GetCursorPenValue(LPCTSTR name) {
    const CString wanted = Str(name);
    double value = 0.0;
    bool waited = false;
    for (CTrendObj& p : Owner->Pens) {
        if (p.name != wanted) continue;
        value = 0.0;
        // A value exists only in a frozen trend with the cursor on a sample. The loop goes on in
        // either case, so if several pens share the name, the last of them decides.
        if (!Owner->Freezed || Owner->CursorPos >= Owner->samples) continue;
        // The wait happens at most once, and only when a matching pen really needs its table read.
        if (!waited) Owner->WaitForWorker(), waited = true;
        if (Owner->CursorPos < p.PausedValues.size()) value = p.PausedValues[Owner->CursorPos];
    }
    return value;
}

namespace {
// The pointer leads into the pen itself, so it is good only for immediate use. Null means that
// there is no such pen.
const RECT* ScaleRect(CDrawTrendObj& t, LPCTSTR name) {
    CTrendObj* p = t.FindPen(Str(name));
    return p ? &p->ScaleRect : nullptr;
}
void Relative(CDrawTrendObj& t, const RECT& area, SHORT* x, SHORT* y) {
    SHORT px = 0, py = 0;
    t.GetCursorClientPos(px, py);
    // Measured from the area's upper left corner, and not clipped to the area. With the left edge
    // at 50, a pointer at 62 gives 12 and one at 40 gives -10. Either output pointer may be null.
    const RECT r = Norm(area);
    if (x) *x = SHORT(px - r.left);
    if (y) *y = SHORT(py - r.top);
}
bool PointerIn(CDrawTrendObj& t, const RECT& area) {
    SHORT x = 0, y = 0;
    t.GetCursorClientPos(x, y);
    return Inside(area, x, y);
}
}  // namespace

BOOL CTrendCmdTarget::IsCursorPosInTrendArea() { return Bool(PointerIn(*Owner, Owner->TrendAreaRect)); }
BOOL CTrendCmdTarget::IsCursorPosInLegendArea() { return Bool(PointerIn(*Owner, Owner->LegendAreaRect)); }
BOOL CTrendCmdTarget::IsCursorPosInTimeArea() { return Bool(PointerIn(*Owner, Owner->TimeAreaRect)); }
BOOL CTrendCmdTarget::IsCursorPosInPenArea() { return Bool(PointerIn(*Owner, Owner->PenAreaRect)); }
BOOL CTrendCmdTarget::IsCursorPosInScaleArea(LPCTSTR name) {
    const RECT* r = ScaleRect(*Owner, name);
    return r ? Bool(PointerIn(*Owner, *r)) : 0;
}
void CTrendCmdTarget::GetCursorPosInTrendArea(SHORT* x, SHORT* y) { Relative(*Owner, Owner->TrendAreaRect, x, y); }
void CTrendCmdTarget::GetCursorPosInLegendArea(SHORT* x, SHORT* y) { Relative(*Owner, Owner->LegendAreaRect, x, y); }
void CTrendCmdTarget::GetCursorPosInTimeArea(SHORT* x, SHORT* y) { Relative(*Owner, Owner->TimeAreaRect, x, y); }
void CTrendCmdTarget::GetCursorPosInPenArea(SHORT* x, SHORT* y) { Relative(*Owner, Owner->PenAreaRect, x, y); }
void CTrendCmdTarget::GetCursorPosInScaleArea(LPCTSTR name, SHORT* x, SHORT* y) {
    const RECT* r = ScaleRect(*Owner, name);
    if (r) {
        Relative(*Owner, *r, x, y);
        return;
    }
    // For an unknown pen both outputs are set to 0, so the script does not go on with whatever its
    // variables held before.
    if (x) *x = 0;
    if (y) *y = 0;
}

// ---- zoom and pan ----------------------------------------------------------------------------------

// The pointer's position is the band's corner (x and y -1).
BOOL CTrendCmdTarget::StartZoomMode() { return Bool(Owner->StartZoomMode(1, -1, -1, FALSE) != FALSE); }
BOOL CTrendCmdTarget::ResetZoom() { return Bool(Owner->ResetZoom() != FALSE); }
BOOL CTrendCmdTarget::StartPanMode() { return Bool(Owner->StartPanMode(nullptr) != FALSE); }

namespace {
bool ZoomEdge(CDrawTrendObj& t, bool from, COleDateTime& d, WORD& ms) {
    ms = 0;
    const BOOL ok = from ? t.GetZoomAreaDateTimeFrom(d, ms) : t.GetZoomAreaDateTimeTo(d, ms);
    // Both conditions count: the trend must report an edge, and the date it delivers must be
    // valid. The callers turn a false into date zero and 0 ms.
    return ok && d.GetStatus() == COleDateTime::valid;
}
}  // namespace

DATE CTrendCmdTarget::GetZoomAreaDateTimeFrom() {
    COleDateTime d;
    WORD ms;
    return ZoomEdge(*Owner, true, d, ms) ? DATE(d) : 0.0;
}
SHORT CTrendCmdTarget::GetZoomAreaDateTimeMsecFrom() {
    COleDateTime d;
    WORD ms;
    return ZoomEdge(*Owner, true, d, ms) ? SHORT(ms) : SHORT(0);
}
BSTR CTrendCmdTarget::GetZoomAreaDateTimeStringFrom() {
    COleDateTime d;
    WORD ms;
    if (!ZoomEdge(*Owner, true, d, ms)) d = COleDateTime(0.0), ms = 0;
    return Text(DateText(d, ms, *Owner));
}
DATE CTrendCmdTarget::GetZoomAreaDateTimeTo() {
    COleDateTime d;
    WORD ms;
    return ZoomEdge(*Owner, false, d, ms) ? DATE(d) : 0.0;
}
SHORT CTrendCmdTarget::GetZoomAreaDateTimeMsecTo() {
    COleDateTime d;
    WORD ms;
    return ZoomEdge(*Owner, false, d, ms) ? SHORT(ms) : SHORT(0);
}
BSTR CTrendCmdTarget::GetZoomAreaDateTimeStringTo() {
    COleDateTime d;
    WORD ms;
    if (!ZoomEdge(*Owner, false, d, ms)) d = COleDateTime(0.0), ms = 0;
    return Text(DateText(d, ms, *Owner));
}
double CTrendCmdTarget::GetZoomAreaScaleValueFrom(LPCTSTR name) {
    double from = 0.0, to = 0.0;
    // One call delivers both ends of the scale range. The presets give 0.0 if it leaves them
    // unset.
    Owner->GetZoomAreaScaleValues(Str(name), from, to);
    return from;
}
double CTrendCmdTarget::GetZoomAreaScaleValueTo(LPCTSTR name) {
    double from = 0.0, to = 0.0;
    Owner->GetZoomAreaScaleValues(Str(name), from, to);
    return to;
}
double CTrendCmdTarget::GetZoomAreaPenValue(LPCTSTR) { return 0.0; }

// ---- files -------------------------------------------------------------------------------------

void CTrendCmdTarget::ChooseRange(LONG& start, LONG& end) {
    // Lets the user drag a band over the trend and turns it into sample positions. start and end
    // are written only in the last lines, so a missing window, a cancelled drag or a band outside
    // the trend leaves the caller's values as they were.
    CWnd* view = Owner->Screen ? Owner->Screen->GetViewWindow() : nullptr;
    HWND hwnd = view ? view->GetSafeHwnd() : nullptr;
    if (!hwnd) return;
    SHORT cx = 0, cy = 0;
    Owner->GetCursorClientPos(cx, cy);
    // The pointer's position at the call is the fixed corner, kept in left and top, while right
    // and bottom follow the mouse. The edges are put in order only after the drag, so any
    // direction works.
    RECT band{cx, cy, cx, cy};
    SetCapture(hwnd);
    // Without the capture the loop would not see a button released outside the window, so the
    // choice is given up here.
    if (GetCapture() != hwnd) return;
    bool done = false, cancelled = false;
    // A stop of the program cancels the choice.
    const plat::ModalLoopScope loop;
    MSG m{};
    // Besides a finished drag, losing the capture to another window or a quit message ends the
    // loop. In those two cases done stays false and the range is not changed.
    while (!done && GetCapture() == hwnd && GetMessage(&m, nullptr, 0, 0)) {
        if (plat::TakeThreadMessage(&m)) {
            // A message for the thread has no window and is dealt with by TakeThreadMessage. The
            // drag goes on unless it ended the program's run.
            cancelled = done = loop.Ended();
            continue;
        }
        // The cast to SHORT keeps the sign. With the capture held, the mouse can be left of or
        // above the window, and -5 would otherwise read as 65531.
        const POINT at{SHORT(LOWORD(m.lParam)), SHORT(HIWORD(m.lParam))};
        switch (m.message) {
        case WM_MOUSEMOVE: band.right = at.x, band.bottom = at.y; break;
        case WM_LBUTTONUP: band.right = at.x, band.bottom = at.y, done = true; break;
        case WM_RBUTTONDOWN: cancelled = done = true; break;
        case WM_KEYDOWN:
            if (m.wParam == VK_ESCAPE) cancelled = done = true;
            break;
        default:
            // Other messages are passed on, so painting and timers continue during the drag. That
            // also means the trend can change before this method returns, and a handler may end
            // the program's run, which is tested right after.
            TranslateMessage(&m);
            DispatchMessage(&m);
            if (loop.Ended()) cancelled = done = true;
            break;
        }
    }
    // Releases the capture only if this window still has it; one that another window has taken
    // meanwhile is left alone.
    if (GetCapture() == hwnd) ReleaseCapture();
    if (!done || cancelled) return;
    band = Norm(band);
    const RECT area = Norm(Owner->TrendAreaRect);
    // A band that leaves the trend area on any side is discarded as a whole, not clipped.
    if (band.left < area.left || band.top < area.top || band.right > area.right || band.bottom > area.bottom) return;
    // Guards the divisions below against a zero or negative scale; one pixel then counts as one
    // sample.
    const double p = Owner->PixelsPerSample > 0 ? Owner->PixelsPerSample : 1.0;
    const LONG s = LONG(Owner->ScrollPosition);
    if (Owner->vertical) {
        // In the vertical display the newest samples are at the bottom, so positions are counted
        // upward from there.
        start = s + LONG(RoundHalfAway((area.bottom - band.bottom) / p));
        end = start + LONG(RoundHalfAway((band.bottom - band.top) / p));
    } else {
        // Positions count from the newest sample at the right edge, offset by the scroll position.
        // With area.right 500, a band from 300 to 400, 2 pixels per sample and no scrolling, start
        // is (500 - 400) / 2 = 50 and end is 50 + (400 - 300) / 2 = 100.
        start = s + LONG(RoundHalfAway((area.right - band.right) / p));
        end = start + LONG(RoundHalfAway((band.right - band.left) / p));
    }
}

BOOL CTrendCmdTarget::ExportToFile(LPCTSTR fileName, LONG start, LONG end) {
    CDrawTrendObj& t = *Owner;
    if (t.DataAnalysis) return 0;
    // A negative end stands for everything valid. With 100 valid samples in a table of 100, -1
    // becomes 100 here and 99 two steps further down.
    if (end < 0 || DWORD(end) > t.ValidSamples) end = LONG(t.ValidSamples);
    // Has to come before the next line, where samples - 1 would wrap around for an empty trend.
    if (t.samples == 0) return 0;
    if (DWORD(end) >= t.samples) end = LONG(t.samples - 1);
    t.WaitForWorker();
    // Only a frozen trend is exported: the rows below are read from the paused tables, which
    // belong to the frozen state.
    if (!t.Freezed) return 0;
    // Equal bounds ask the user to choose the range with the mouse. The XY display has no time
    // axis to drag along, so the call is refused there.
    if (start == end) {
        if (t.XYMode) return 0;
        ChooseRange(start, end);
        // The band can reach past the last sample, so the upper limit is applied to the chosen
        // range once more.
        if (DWORD(end) >= t.samples) end = LONG(t.samples - 1);
    }
    start = std::max<LONG>(start, 0);

    char16_t folder[MAX_PATH] = {};
    char16_t temp[MAX_PATH] = {};
    // With 0 as the number, GetTempFileNameW creates the file itself. The export is collected
    // there and reaches the target in a single copy at the end.
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, u"EXP", 0, temp)) {
        t.ReportSystem(u"The trend export cannot make its temporary file");
        return 0;
    }
    const CString tempPath(temp);
    bool written = true;
    if (start < end) {
        t.FireEvent(CDrawTrendObj::EvExportStart);
        const char16_t s = char16_t(t.sep);
        const bool timeBased = !t.XYMode;
        // The date gets a column of its own only when the trend uses the default time format. A
        // format set through formatTime stands alone in the first column.
        const bool withDate = t.ShowDate && t.formatTime.IsEmpty();
        CString text;
        if (timeBased) {
            text = Resource(IDS_TIME_COLUMN, u"Time");
            if (withDate) {
                text += s;
                text += Resource(IDS_DATE_COLUMN, u"Date");
            }
        }
        // The header puts the separator before each pen name, and the rows below do the same with
        // the values, so the columns line up in the time and in the XY display.
        for (const CTrendObj& p : t.Pens) {
            text += s;
            text += p.name;
        }
        text += u"\r\n";
        const std::vector<SYSTEMTIME>& stamps = t.PausedTimeStamps;
        // Runs from the highest position down because position 0 is the newest sample: the file
        // lists the oldest row first. Both ends are included. k is signed, so the loop also ends
        // properly when start is 0 and k reaches -1.
        for (LONG k = end; k >= start; --k) {
            if (timeBased) {
                // Slots without a time stamp give no row. The continue also passes over the flush
                // and the event at the end of the loop.
                if (size_t(k) >= stamps.size() || stamps[size_t(k)].wYear == 0) continue;
                const SYSTEMTIME& st = stamps[size_t(k)];
                text += trendtext::Time(st, t.formatTime);
                if (t.ShowMsec) text += trendtext::Milliseconds(st.wMilliseconds);
                if (withDate) {
                    text += s;
                    text += trendtext::Date(st);
                }
            }
            for (CTrendObj& p : t.Pens) {
                CString value;
                const double v = size_t(k) < p.PausedValues.size() ? p.PausedValues[size_t(k)] : 0.0;
                // A pen without a format would export an empty field.
                if (p.fmt.IsEmpty())
                    value = trendfmt::FormatDouble(v);
                else
                    p.FormatValue(value, v);
                text += s;
                text += value;
            }
            text += u"\r\n";
            // Rows are written in portions of about 1024 characters to keep the string short.
            // AppendUtf16 stands first in the expression so that it is still called after an
            // earlier failure, and a false in written is never turned back to true.
            if (text.GetLength() >= 1024) written = AppendUtf16(tempPath, text) && written;
            // Gives the trend's event the chance to stop the export after a row; at position 0
            // nothing can follow, so it is not asked. The rows collected up to a stop are still
            // written and copied.
            if (k != 0 && !t.FireExportNext(k)) break;
        }
        // Writes the remainder that did not reach the portion size.
        if (!text.IsEmpty()) written = AppendUtf16(tempPath, text) && written;
        t.FireEvent(CDrawTrendObj::EvExportEnd);
    }
    // Relative names go where the import looks for them.
    CString target = Str(fileName);
    if (!target.IsEmpty()) ResolveProjectPath(t.GetRecordFolder(), target);
    bool copied = false;
    if (!target.IsEmpty()) {
        // FALSE lets the copy replace an existing file. Without a target name nothing is copied
        // and the method answers false.
        copied = CopyFileW(tempPath.GetString(), target.GetString(), FALSE) != FALSE;
        if (!copied) t.ReportSystem(CString(u"The trend export cannot write the file ") + target);
    }
    // Reached whether or not the copy worked, so the temporary file is not left behind.
    ForceRemoveFile(tempPath);
    // A part that could not be written is a failed export, not a short file.
    return Bool(copied && written);
}

BOOL CTrendCmdTarget::ImportFromFile(LPCTSTR fileName, LONG start, LONG end) {
    CDrawTrendObj& t = *Owner;
    if (t.DataAnalysis) return 0;
    // A negative or too large end becomes the sample count, which is one past the last position: a
    // trend of 100 samples gets the range 0 to 100.
    if (end < 0 || DWORD(end) > t.samples) end = LONG(t.samples);
    if (!t.Freezed) return 0;
    t.WaitForWorker();
    // Equal bounds let the user choose the range, as in the export. If the choice is cancelled
    // they stay equal and the next test refuses the call.
    if (start == end) ChooseRange(start, end);
    const CString name = Str(fileName);
    // start must not be negative because both bounds are passed on as unsigned numbers.
    if (name.IsEmpty() || start < 0 || end <= start) return 0;
    // Messages were dispatched while the user chose the range, so the worker may have started
    // again since the first wait.
    t.WaitForWorker();
    return Bool(t.ImportFromFile(name, UINT(start), UINT(end)) != FALSE);
}

BOOL CTrendCmdTarget::ExportToClipboard(LONG, LONG) { return 0; }
BOOL CTrendCmdTarget::ImportFromClipboard(LONG, LONG) { return 0; }

// ---- the map -------------------------------------------------------------------------------------

// A property whose accessors are template instances: the framework's macros
// cannot take their commas.
#define TREND_PROP(name, id, vt, get, set)                                                                             \
    {name,                                                                                                             \
     id,                                                                                                               \
     plat::DispKind::property,                                                                                         \
     static_cast<VARTYPE>(vt),                                                                                         \
     plat::CheckDispProperty<get, set>(static_cast<VARTYPE>(vt), VTS_NONE),                                            \
     &plat::DispProperty<get, set>::Invoke,                                                                            \
     plat::DispPropertyFlags<get, set>()},
// Like TREND_PROP, but for a property with a parameter: VTS_BSTR declares the pen name that the
// script passes in front of the value.
#define TREND_PEN_PROP(name, id, vt, get, set)                                                                         \
    {name,                                                                                                             \
     id,                                                                                                               \
     plat::DispKind::propertyParam,                                                                                    \
     static_cast<VARTYPE>(vt),                                                                                         \
     plat::CheckDispProperty<get, set>(static_cast<VARTYPE>(vt), VTS_BSTR),                                            \
     &plat::DispProperty<get, set>::Invoke,                                                                            \
     plat::DispPropertyFlags<get, set>()},

using TT = CTrendCmdTarget;
using TD = CDrawTrendObj;
using TP = CTrendObj;
// field is pasted behind &TD::, so it has to be a member of the trend class itself. Each accessor
// stands in parentheses, which keeps the commas of its template arguments from splitting the
// macro's own.
#define TR_FLAG(name, id, field, fx)                                                                                   \
    TREND_PROP(name, id, VT_BOOL, (&TT::GetFlag<&TD::field, TT::fx>), (&TT::SetFlag<&TD::field, TT::fx>))
// Colours travel as VT_I4, since a COLORREF fits in a LONG. No range is applied.
#define TR_COLOUR(name, id, field, fx)                                                                                 \
    TREND_PROP(name, id, VT_I4, (&TT::GetLong<&TD::field, TT::fx>), (&TT::SetLong<&TD::field, TT::fx>))
// lo and hi are inclusive and must fit in a SHORT, the type in which the value arrives.
#define TR_RANGE(name, id, field, fx, lo, hi)                                                                          \
    TREND_PROP(name, id, VT_I2, (&TT::GetShort<&TD::field, TT::fx, lo, hi>),                                           \
               (&TT::SetShort<&TD::field, TT::fx, lo, hi>))
#define TR_TEXT(name, id, field) TREND_PROP(name, id, VT_BSTR, (&TT::GetText<&TD::field>), (&TT::SetText<&TD::field>))
// A flag with no effect attached: the setter stores the value and requests no redraw.
#define TR_BUTTON(name, id, field)                                                                                     \
    TREND_PROP(name, id, VT_BOOL, (&TT::GetFlag<&TD::field, TT::fxNone>), (&TT::SetFlag<&TD::field, TT::fxNone>))
#define TR_BTEXT(name, id, index)                                                                                      \
    TREND_PROP(name, id, VT_BSTR, (&TT::GetButtonText<index>), (&TT::SetButtonText<index>))
// index is written in the map as a Var constant of the trend class.
#define TR_CMDVAR(name, id, index)                                                                                     \
    TREND_PROP(name, id, VT_BSTR, (&TT::GetCommandVariable<index>), (&TT::SetCommandVariable<index>))
// Makes two entries from one line. area follows the numbering of AreaBrush, where 2 is the time
// axis.
#define TR_AREA(vname, vid, cname, cid, area)                                                                          \
    TREND_PROP(vname, vid, VT_BOOL, (&TT::GetBrushVisible<area>), (&TT::SetBrushVisible<area>))                        \
    TREND_PROP(cname, cid, VT_I4, (&TT::GetBrushColor<area>), (&TT::SetBrushColor<area>))
// Pairs a font's name and height entries. font is the number Font expects, and both setters redo
// the layout because text sizes change with them.
#define TR_FONT(nname, nid, hname, hid, font)                                                                          \
    TREND_PROP(nname, nid, VT_BSTR, (&TT::GetFontName<font>), (&TT::SetFontName<font>))                                \
    TREND_PROP(hname, hid, VT_I2, (&TT::GetFontHeight<font>), (&TT::SetFontHeight<font>))
// The counterpart of TR_FLAG for pens: here field has to be a member of CTrendObj, and the effect
// still applies to the whole trend.
#define TR_PENFLAG(name, id, field, fx)                                                                                \
    TREND_PEN_PROP(name, id, VT_BOOL, (&TT::GetPenFlag<&TP::field, TT::fx>), (&TT::SetPenFlag<&TP::field, TT::fx>))
// which follows the numbering of GetPenColour: 0 line, 1 fill, 2 minimum, 3 maximum, 4 average. A
// number beyond these would make PenLine return null.
#define TR_PENCOLOUR(name, id, which, fx)                                                                              \
    TREND_PEN_PROP(name, id, VT_I4, (&TT::GetPenColour<which, TT::fx>), (&TT::SetPenColour<which, TT::fx>))
// No effect is passed because writing a statistic only stores the number.
#define TR_STAT(name, id, which) TREND_PEN_PROP(name, id, VT_R8, (&TT::GetStat<which>), (&TT::SetStat<which>))
#define TR_FRAME(name, id, field) TREND_PROP(name, id, VT_DATE, (&TT::GetDate<&TD::field>), (&TT::SetDate<&TD::field>))
// Lets a script read the date while a write passes without an error and changes nothing.
#define TR_CURRENTFRAME(name, id, field)                                                                               \
    TREND_PROP(name, id, VT_DATE, (&TT::GetCurrentDate<&TD::field>), (&TT::SetIgnoredDate))

// clang-format off
BEGIN_DISPATCH_MAP(CTrendCmdTarget, CCmdTarget)
    TR_FLAG("BorderTrend", 1, trendarea, fxTrend)
    TR_FLAG("BorderPen", 2, penarea, fxPen)
    TR_FLAG("BorderTime", 3, timearea, fxTime)
    TR_FLAG("BorderLegend", 4, legendarea, fxLegend)
    TR_FLAG("BorderTrendRaised", 5, taraised, fxTrend)
    TR_FLAG("BorderPenRaised", 6, paraised, fxPen)
    TR_FLAG("BorderTimeRaised", 7, timeraised, fxTime)
    TR_FLAG("BorderLegendRaised", 8, laraised, fxLegend)
    TR_FLAG("ShowXGrid", 9, X, fxTrend)
    TR_FLAG("ShowMinorXGrid", 10, mX, fxTrend)
    TR_FLAG("ShowYGrid", 11, Y, fxTrend)
    TR_FLAG("ShowMinorYGrid", 12, mY, fxTrend)
    TR_FLAG("ShowLegend", 13, ShowLegend, fxLayout)
    TR_FLAG("ShowPen", 14, ShowPenArea, fxLayout)
    TR_FLAG("ShowTime", 15, ShowTimeArea, fxLayout)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "ShiftGrid", 16, GetShiftGrid, SetShiftGrid, VT_BOOL)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "Vertical", 17, GetVertical, SetVertical, VT_BOOL)
    TR_FLAG("ShowMsec", 18, ShowMsec, fxLayout)
    TR_FLAG("ShowDate", 19, ShowDate, fxLayout)
    TR_FLAG("ShowTitle", 20, ShowTitle, fxLayout)
    TR_RANGE("GeneralGap", 21, GeneralGap, fxLayout, 1, 25)
    TR_RANGE("PenSize", 22, PenAreaSize, fxLayout, 5, 25)
    TR_RANGE("NumXGridDivision", 23, nxmainp, fxLayout, 1, 100)
    TR_RANGE("NumYGridDivision", 24, nymainp, fxLayout, 1, 100)
    TR_RANGE("NumXMinorGridDivision", 25, nxminp, fxLayout, 1, 10)
    TR_RANGE("NumYMinorGridDivision", 26, nyminp, fxLayout, 1, 10)
    TREND_PROP("TrendBrushVisible", 27, VT_BOOL, (&TT::GetBrushVisible<0>), (&TT::SetBrushVisible<0>))
    TREND_PROP("PenBrushVisible", 28, VT_BOOL, (&TT::GetBrushVisible<1>), (&TT::SetBrushVisible<1>))
    TREND_PROP("LegendBrushVisible", 29, VT_BOOL, (&TT::GetBrushVisible<3>), (&TT::SetBrushVisible<3>))
    TREND_PROP("TrendBrushColor", 30, VT_I4, (&TT::GetBrushColor<0>), (&TT::SetBrushColor<0>))
    TREND_PROP("PenBrushColor", 31, VT_I4, (&TT::GetBrushColor<1>), (&TT::SetBrushColor<1>))
    TR_AREA("TimeBrushVisible", 32, "TimeBrushColor", 33, 2)
    TREND_PROP("LegendBrushColor", 34, VT_I4, (&TT::GetBrushColor<3>), (&TT::SetBrushColor<3>))
    TR_COLOUR("TimeTextColor", 35, ttcol, fxTime)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "Samples", 36, GetSamples, SetSamples, VT_I4)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "ViewSamples", 37, GetViewSamples, SetNotSupported, VT_I4)
    TR_RANGE("HourRecTime", 38, rechour, fxPeriod, 0, 255)
    TR_RANGE("MinRecTime", 39, recmin, fxPeriod, 0, 59)
    TR_RANGE("SecRecTime", 40, recsec, fxPeriod, 0, 255)
    TR_RANGE("MsecRecTime", 41, recmsec, fxPeriod, 0, 999)
    TR_RANGE("HourViewTime", 42, vhour, fxPeriod, 0, 10000)
    TR_RANGE("MinViewTime", 43, vmin, fxPeriod, 0, 59)
    TR_RANGE("SecViewTime", 44, vsec, fxPeriod, 0, 59)
    TR_FONT("FontNameScale", 45, "FontHeightScale", 48, 0)
    TR_FONT("FontNameLegend", 46, "FontHeightLegend", 49, 1)
    TR_FONT("FontNameTime", 47, "FontHeightTime", 50, 2)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "Freezed", 51, GetFreezed, SetFreezed, VT_BOOL)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "NumCacheRecordFile", 52, GetNumCacheRecordFile, SetNumCacheRecordFile, VT_I2)
    TR_TEXT("DataFileName", 53, file)
    TR_FLAG("StartNewFile", 54, startnew, fxNone)
    TR_FLAG("RecordOnFile", 55, RecordOnFile, fxNone)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "ColumnSeparator", 56, GetColumnSeparator, SetColumnSeparator, VT_I2)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "TrendRunningType", 57, GetTrendRunningType, SetNotSupported, VT_I2)
    TR_TEXT("LinkedDataLogger", 58, logger)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "ExtSettingsFile", 59, GetExtSettingsFile, SetExtSettingsFile, VT_BSTR)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "Recording", 60, GetRecording, SetRecording, VT_BOOL)
    TR_RANGE("SamplePerUpdate", 61, spu, fxPeriod, 1, 32767)
    TR_TEXT("DataDefaultQuery", 62, query)
    TR_TEXT("DataSortBy", 63, sort)
    TR_TEXT("DataFilterBy", 64, filter)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "Page", 65, GetPage, SetPage, VT_I4)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "ScrollPosition", 66, GetScrollPosition, SetNotSupported, VT_I4)
    TR_CMDVAR("VariableEnabling", 67, TD::VarEnable)
    TR_CMDVAR("VariableFreezedMode", 68, TD::VarStartStop)
    TR_CMDVAR("VariableCursorPosIn", 69, TD::VarCursorIn)
    TR_CMDVAR("VariableCursorPosOut", 70, TD::VarCursorOut)
    TR_CMDVAR("VariableScrollNext", 71, TD::VarScrollNext)
    TR_CMDVAR("VariableScrollPrev", 72, TD::VarScrollPrev)
    TR_CMDVAR("VariableScrollStart", 73, TD::VarScrollStart)
    TR_CMDVAR("VariableScrollEnd", 74, TD::VarScrollEnd)
    TR_CMDVAR("VariableScrollNextPage", 75, TD::VarScrollNextPage)
    TR_CMDVAR("VariableScrollPrevPage", 76, TD::VarScrollPrevPage)
    TR_COLOUR("XGridColor", 77, xcol, fxTrend)
    TR_COLOUR("YGridColor", 78, ycol, fxTrend)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "ComposedFileName", 79, GetComposedFileName, SetNotSupported, VT_BSTR)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "CursorPos", 80, GetCursorPos, SetCursorPos, VT_I4)
    TR_FLAG("XGridUseNormalLine", 81, xnormal, fxTrend)
    TR_FLAG("YGridUseNormalLine", 82, ynormal, fxTrend)
    TR_FLAG("ShowBreakLines", 83, ShowBreakLines, fxNone)
    TR_FLAG("DrawGridAfter", 84, DrawGridAfter, fxRepaint)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "BackupLink", 85, GetEmptyText, SetIgnoredText, VT_BSTR)
    TR_FLAG("YGridLogarithmic", 86, yLog, fxRepaint)
    TR_FLAG("XGridLogarithmic", 87, xLog, fxRepaint)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "CompressData", 88, GetFalse, SetIgnoredBool, VT_BOOL)
    TR_FLAG("ZoomMode", 89, ZoomMode, fxNone)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "XY", 90, GetXY, SetXY, VT_BOOL)
    TREND_PROP("MaxFileLength", 91, VT_I4, (&TT::GetLong<&TD::filelength, TT::fxNone>), (&TT::SetLongMin<&TD::filelength, TT::fxNone, 1>))
    TREND_PROP("MaxNumFiles", 92, VT_I4, (&TT::GetLong<&TD::numfiles, TT::fxNone>), (&TT::SetLongMin<&TD::numfiles, TT::fxNone, 1>))
    TR_CMDVAR("VariableAddValue", 93, TD::VarAddValue)
    TR_CMDVAR("VariableResetAllValues", 94, TD::VarReset)
    DISP_FUNCTION_ID(CTrendCmdTarget, "AddPen", 95, AddPen, VT_BOOL,
                     VTS_BSTR VTS_BSTR VTS_R8 VTS_R8 VTS_I4 VTS_I4 VTS_I2)
    DISP_FUNCTION_ID(CTrendCmdTarget, "RemovePen", 96, RemovePen, VT_BOOL, VTS_BSTR)
    DISP_FUNCTION_ID(CTrendCmdTarget, "Refresh", 97, Refresh, VT_EMPTY, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "LoadExtSettings", 98, LoadExtSettings, VT_BOOL, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "SaveExtSettings", 99, SaveExtSettings, VT_BOOL, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "RestartStatistic", 100, RestartStatistic, VT_BOOL, VTS_BSTR)
    DISP_FUNCTION_ID(CTrendCmdTarget, "SetSamplesValue", 101, SetSamplesValue, VT_BOOL,
                     VTS_BSTR VTS_I4 VTS_I4 VTS_VARIANT)
    DISP_FUNCTION_ID(CTrendCmdTarget, "LinkToDataLogger", 102, LinkToDataLogger, VT_BOOL, VTS_BOOL)
    DISP_FUNCTION_ID(CTrendCmdTarget, "Requery", 103, Requery, VT_BOOL, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetMaxPage", 104, GetMaxPage, VT_I4, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "PageNext", 105, PageNext, VT_EMPTY, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "PagePrev", 106, PagePrev, VT_EMPTY, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "PageEnd", 107, PageEnd, VT_EMPTY, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "PageStart", 108, PageStart, VT_EMPTY, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "ScrollPosPrev", 109, ScrollPosPrev, VT_EMPTY, VTS_I4)
    DISP_FUNCTION_ID(CTrendCmdTarget, "ScrollPosNext", 110, ScrollPosNext, VT_EMPTY, VTS_I4)
    DISP_FUNCTION_ID(CTrendCmdTarget, "EditPenProperties", 111, EditPenProperties, VT_BOOL, VTS_BSTR)
    DISP_FUNCTION_ID(CTrendCmdTarget, "CopyLegendToClipboard", 112, CopyLegendToClipboard, VT_BOOL, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetCursorDateTimeString", 113, GetCursorDateTimeString, VT_BSTR, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetCursorDateTime", 114, GetCursorDateTime, VT_DATE, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetCursorDateTimeMsec", 115, GetCursorDateTimeMsec, VT_I2, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetCursorPenValue", 116, GetCursorPenValue, VT_R8, VTS_BSTR)
    DISP_FUNCTION_ID(CTrendCmdTarget, "IsCursorPosInTrendArea", 117, IsCursorPosInTrendArea, VT_BOOL, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "IsCursorPosInLegendArea", 118, IsCursorPosInLegendArea, VT_BOOL, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "IsCursorPosInTimeArea", 119, IsCursorPosInTimeArea, VT_BOOL, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "IsCursorPosInPenArea", 120, IsCursorPosInPenArea, VT_BOOL, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "IsCursorPosInScaleArea", 121, IsCursorPosInScaleArea, VT_BOOL, VTS_BSTR)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetCursorPosInTrendArea", 122, GetCursorPosInTrendArea, VT_EMPTY,
                     VTS_PI2 VTS_PI2)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetCursorPosInLegendArea", 123, GetCursorPosInLegendArea, VT_EMPTY,
                     VTS_PI2 VTS_PI2)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetCursorPosInTimeArea", 124, GetCursorPosInTimeArea, VT_EMPTY,
                     VTS_PI2 VTS_PI2)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetCursorPosInPenArea", 125, GetCursorPosInPenArea, VT_EMPTY, VTS_PI2 VTS_PI2)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetCursorPosInScaleArea", 126, GetCursorPosInScaleArea, VT_EMPTY,
                     VTS_BSTR VTS_PI2 VTS_PI2)
    DISP_FUNCTION_ID(CTrendCmdTarget, "MoveCursorToMousePos", 127, MoveCursorToMousePos, VT_BOOL, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "StartZoomMode", 128, StartZoomMode, VT_BOOL, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "ResetZoom", 129, ResetZoom, VT_BOOL, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetLastValidDateTime", 130, GetLastValidDateTime, VT_DATE, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetFirstValidDateTime", 131, GetFirstValidDateTime, VT_DATE, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetFirstValidDateTimeMs", 132, GetFirstValidDateTimeMs, VT_I2, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetLastValidDateTimeMs", 133, GetLastValidDateTimeMs, VT_I2, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "ExportToClipboard", 134, ExportToClipboard, VT_BOOL, VTS_I4 VTS_I4)
    DISP_FUNCTION_ID(CTrendCmdTarget, "ExportToFile", 135, ExportToFile, VT_BOOL, VTS_BSTR VTS_I4 VTS_I4)
    DISP_FUNCTION_ID(CTrendCmdTarget, "ImportFromClipboard", 136, ImportFromClipboard, VT_BOOL, VTS_I4 VTS_I4)
    DISP_FUNCTION_ID(CTrendCmdTarget, "ImportFromFile", 137, ImportFromFile, VT_BOOL, VTS_BSTR VTS_I4 VTS_I4)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetDateTimeColumnName", 138, GetDateTimeColumnName, VT_BSTR, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "CloseBackupLink", 139, CloseBackupLink, VT_EMPTY, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "PrintTrend", 140, PrintTrend, VT_BOOL,
                     VTS_BOOL VTS_BOOL VTS_I2 VTS_I2 VTS_BSTR)
    DISP_FUNCTION_ID(CTrendCmdTarget, "SaveCurrentValue", 141, SaveCurrentValue, VT_BOOL, VTS_BSTR)
    DISP_FUNCTION_ID(CTrendCmdTarget, "ClearSavedValues", 142, ClearSavedValues, VT_BOOL, VTS_BSTR)
    DISP_FUNCTION_ID(CTrendCmdTarget, "SaveAllCurrentValue", 143, SaveAllCurrentValue, VT_BOOL, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "ClearAllSavedValues", 144, ClearAllSavedValues, VT_BOOL, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "StartPanMode", 145, StartPanMode, VT_BOOL, VTS_NONE)
    DISP_PROPERTY_PARAM_ID(CTrendCmdTarget, "PenVariable", 146, GetPenVariable, SetPenVariable, VT_BSTR, VTS_BSTR)
    DISP_PROPERTY_PARAM_ID(CTrendCmdTarget, "PenMinValue", 147, GetPenMinValue, SetPenMinValue, VT_R8, VTS_BSTR)
    DISP_PROPERTY_PARAM_ID(CTrendCmdTarget, "PenMaxValue", 148, GetPenMaxValue, SetPenMaxValue, VT_R8, VTS_BSTR)
    TR_PENCOLOUR("PenColor", 149, 0, fxRepaint)
    TR_PENCOLOUR("BrushColor", 150, 1, fxTrend)
    DISP_PROPERTY_PARAM_ID(CTrendCmdTarget, "PenPlotType", 151, GetPenPlotType, SetPenPlotType, VT_I2, VTS_BSTR)
    TR_PENFLAG("PenShowScale", 152, scale, fxLayout)
    DISP_PROPERTY_PARAM_ID(CTrendCmdTarget, "PenFormatScale", 153, GetPenFormatScale, SetPenFormatScale, VT_BSTR,
                           VTS_BSTR)
    TR_PENFLAG("PenScaleRightBottom", 154, rb, fxLayout)
    TR_PENFLAG("PenShowMinLine", 155, showmin, fxTrend)
    TR_PENFLAG("PenShowMaxLine", 156, showmax, fxTrend)
    TR_PENFLAG("PenShowAverageLine", 157, showav, fxTrend)
    TR_PENCOLOUR("PenMinLineColor", 158, 2, fxTrend)
    TR_PENCOLOUR("PenMaxLineColor", 159, 3, fxTrend)
    TR_PENCOLOUR("PenAverageLineColor", 160, 4, fxTrend)
    TR_STAT("StatMinValue", 161, 0)
    TR_STAT("StatMaxValue", 162, 1)
    TR_STAT("StatAverageValue", 163, 2)
    TR_PENFLAG("Visible", 164, visible, fxLayout)
    {"SampleValue", 165, plat::DispKind::propertyParam, VT_R8,
     plat::CheckDispProperty<&TT::GetSampleValue, &TT::SetSampleValue>(VT_R8, VTS_BSTR VTS_I4),
     &plat::DispProperty<&TT::GetSampleValue, &TT::SetSampleValue>::Invoke,
     plat::DispPropertyFlags<&TT::GetSampleValue, &TT::SetSampleValue>()},
    DISP_PROPERTY_PARAM_ID(CTrendCmdTarget, "SampleDateTime", 166, GetSampleDateTime, SetSampleDateTime, VT_DATE,
                           VTS_I4)
    DISP_PROPERTY_PARAM_ID(CTrendCmdTarget, "SampleDateTimeMs", 167, GetSampleDateTimeMs, SetSampleDateTimeMs, VT_I2,
                           VTS_I4)
    DISP_PROPERTY_PARAM_ID(CTrendCmdTarget, "PenWidth", 168, GetPenWidth, SetPenWidth, VT_I2, VTS_BSTR)
    DISP_PROPERTY_PARAM_ID(CTrendCmdTarget, "PenLogarithmicScale", 169, GetPenLogarithmicScale,
                           SetPenLogarithmicScale, VT_BOOL, VTS_BSTR)
    TR_PENFLAG("ShowSavedValues", 170, ssv, fxNone)
    TR_PENFLAG("ShowPenPoints", 171, sps, fxTrend)
    DISP_PROPERTY_PARAM_ID(CTrendCmdTarget, "PenBackBrushPattern", 172, GetPenBackBrushPattern,
                           SetPenBackBrushPattern, VT_I2, VTS_BSTR)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetPensNumber", 173, GetPensNumber, VT_I2, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetPenNameFromList", 174, GetPenNameFromList, VT_BSTR, VTS_I2)
    TR_PENFLAG("PenEditable", 175, edit, fxNone)
    TR_PENFLAG("PenAutoscale", 176, autoScale, fxNone)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetTimeFontOrientation", 177, GetTimeFontOrientation, VT_I2, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "SetTimeFontOrientation", 178, SetTimeFontOrientation, VT_EMPTY, VTS_I2)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetLastValidValuePosition", 179, GetLastValidValuePosition, VT_I4, VTS_NONE)
    TR_PENFLAG("PlotTimestamp", 180, PlTS, fxNone)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetCurrentDataLoggerName", 181, GetCurrentDataLoggerName, VT_BSTR, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetZoomAreaDateTimeStringFrom", 182, GetZoomAreaDateTimeStringFrom, VT_BSTR,
                     VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetZoomAreaDateTimeFrom", 183, GetZoomAreaDateTimeFrom, VT_DATE, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetZoomAreaDateTimeMsecFrom", 184, GetZoomAreaDateTimeMsecFrom, VT_I2, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetZoomAreaScaleValueFrom", 185, GetZoomAreaScaleValueFrom, VT_R8, VTS_BSTR)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetZoomAreaDateTimeStringTo", 186, GetZoomAreaDateTimeStringTo, VT_BSTR,
                     VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetZoomAreaDateTimeTo", 187, GetZoomAreaDateTimeTo, VT_DATE, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetZoomAreaDateTimeMsecTo", 188, GetZoomAreaDateTimeMsecTo, VT_I2, VTS_NONE)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetZoomAreaScaleValueTo", 189, GetZoomAreaScaleValueTo, VT_R8, VTS_BSTR)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetZoomAreaPenValueFrom", 190, GetZoomAreaPenValue, VT_R8, VTS_BSTR)
    DISP_FUNCTION_ID(CTrendCmdTarget, "GetZoomAreaPenValueTo", 191, GetZoomAreaPenValue, VT_R8, VTS_BSTR)
    TR_BUTTON("ShowPagePrevBtn", 200, ShowPagePrevBtn)
    TR_BUTTON("ShowPrevBtn", 201, ShowPrevBtn)
    TR_BUTTON("ShowPauseRunBtn", 202, ShowPauseRunBtn)
    TR_BUTTON("ShowNextBtn", 203, ShowNextBtn)
    TR_BUTTON("ShowPageNextBtn", 204, ShowPageNextBtn)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "ButtonSize", 205, GetButtonSize, SetButtonSize, VT_I2)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "ButtonPos", 206, GetButtonPos, SetButtonPos, VT_I2)
    TR_BTEXT("PagePrevBtnText", 207, 0)
    TR_BTEXT("PrevBtnText", 208, 1)
    TR_BTEXT("PauseRunBtnText", 209, 2)
    TR_BTEXT("NextBtnText", 210, 3)
    TR_BTEXT("PageNextBtnText", 211, 4)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "ShowPrintBtn", 212, GetFalse, SetIgnoredBool, VT_BOOL)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "PrintBtnText", 213, GetEmptyText, SetIgnoredText, VT_BSTR)
    TR_BUTTON("ShowExpandBtn", 214, ShowExpandBtn)
    TR_BTEXT("ExpandBtnText", 215, 5)
    TR_BUTTON("ShowTimeFrameBtn", 216, ShowTimeFrameBtn)
    TR_BUTTON("ShowCompareTimeFrameBtn", 217, ShowCompareTimeFrameBtn)
    TR_COLOUR("TimeFrameBtnColor", 218, TimeFrameBtnColor, fxNone)
    TR_COLOUR("CompareTimeFrameBtnColor", 219, CompareTimeFrameBtnColor, fxNone)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "CurrentSelectedPen", 220, GetCurrentSelectedPen, SetCurrentSelectedPen,
                        VT_I4)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "CurrentTopPen", 221, GetCurrentTopPen, SetCurrentTopPen, VT_I4)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "MaxLegendVisiblePen", 222, GetMaxLegendVisiblePen, SetMaxLegendVisiblePen,
                        VT_I4)
    TR_FRAME("dateFrom", 223, dateFrom)
    TR_FRAME("dateTo", 224, dateTo)
    TR_PENFLAG("ShowPenLabels", 225, spl, fxTrend)
    TR_BUTTON("ShowZoomBtn", 226, ShowZoomBtn)
    TR_BTEXT("ZoomBtnText", 227, 6)
    TR_BUTTON("ShowMeasureBtn", 228, ShowMeasureBtn)
    TR_BTEXT("MeasureBtnText", 229, 7)
    TR_FRAME("dateFromCompare", 230, dateFromCompare)
    TR_FRAME("dateToCompare", 231, dateToCompare)
    TR_TEXT("FormatTime", 232, formatTime)
    DISP_PROPERTY_PARAM_ID(CTrendCmdTarget, "PenDLColumnName", 233, GetPenDLColumnName, SetPenDLColumnName, VT_BSTR,
                           VTS_BSTR)
    DISP_PROPERTY_PARAM_ID(CTrendCmdTarget, "PenStyle", 234, GetPenStyle, SetPenStyle, VT_I2, VTS_BSTR)
    TR_CURRENTFRAME("dateFromCurrent", 235, dateFromCurrent)
    TR_CURRENTFRAME("dateToCurrent", 236, dateToCurrent)
    TR_CURRENTFRAME("dateFromCompareCurrent", 237, dateFromCompareCurrent)
    TR_CURRENTFRAME("dateToCompareCurrent", 238, dateToCompareCurrent)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "NetworkServerName", 239, GetNetworkServerName, SetNetworkServerName, VT_BSTR)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "NetworkBackupServerName", 240, GetNetworkBackupServerName,
                        SetNetworkBackupServerName, VT_BSTR)
    TR_BUTTON("ShowFirstPointBtn", 241, ShowFirstPointBtn)
    TR_BUTTON("ShowLastPointBtn", 242, ShowLastPointBtn)
    TR_BUTTON("ShowNextPointBtn", 243, ShowNextPointBtn)
    TR_BUTTON("ShowPrevPointBtn", 244, ShowPrevPointBtn)
    TR_BTEXT("FirstPointBtnText", 245, 8)
    TR_BTEXT("LastPointBtnText", 246, 9)
    TR_BTEXT("NextPointBtnText", 247, 10)
    TR_BTEXT("PrevPointBtnText", 248, 11)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "TrendQualityFreezeMode", 250, GetTrendQualityFreezeMode,
                        SetTrendQualityFreezeMode, VT_I2)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "CurrentMultiplier", 252, GetCurrentMultiplier, SetCurrentMultiplier, VT_UI1)
    DISP_PROPERTY_EX_ID(CTrendCmdTarget, "TimeScale", 253, GetTimeScale, SetTimeScale, VT_UI1)
    TR_COLOUR("MeasureTextColor", 254, MeasureTextColor, fxNone)
    DISP_PROPERTY_PARAM_ID(CTrendCmdTarget, "PenDLRName", 255, GetPenDLRName, SetPenDLRName, VT_BSTR, VTS_BSTR)
    TR_BTEXT("NoneBtnText", 256, 12)
    TR_BTEXT("AllBtnText", 257, 13)
    TR_BTEXT("MinBtnText", 258, 15)
    TR_BTEXT("HourBtnText", 259, 16)
    TR_BTEXT("DayBtnText", 260, 17)
    TR_BTEXT("WeekBtnText", 261, 18)
    TR_BTEXT("MonthBtnText", 262, 19)
    TR_BTEXT("YearBtnText", 263, 20)
    TR_BTEXT("SecBtnText", 264, 14)
END_DISPATCH_MAP()
    // clang-format on
