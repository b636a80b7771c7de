// Alarm window: settings, their XML and compiled forms, copies, texts, the
// type registration and the pool of window objects.
#include "platform/platform.h"

#include "runtime/drawing/viewers/DrawAlarmWnd.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/drawing/core/KindSupport.h"
#include "runtime/drawing/core/DrawArchive.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/viewers/DrawAlarmBanner.h"
#include "runtime/drawing/viewers/ViewerButtonIcons.h"
#include "runtime/drawing/viewers/ViewerStrings.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <mutex>

using namespace drawxml;
using namespace drawarchive;

// Holds the alarm window's settings and moves them between objects and files. Both constructors
// fill the column and button tables to their full size, and the loops in the rest of the code
// index them without a check. A setting travels by three paths that have to be kept in step:
// CopyAlarmSettingsFrom, the named attributes of SerializeXML and the unnamed byte sequence of
// Serialize. Texts that can be replaced are also walked by GetTextStrings and ReplaceTextStrings.
// The alarm manager resolver and the project build are shared by all windows and are set from
// outside.
IMPLEMENT_SERIAL(CDrawAlarmWnd, CDrawObj, 0)

// Captions, positions and widths are stored in this order of the kinds.
const int CDrawAlarmWnd::kFileOrder[fieldCount] = {0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 6, 7, 8, 9};

namespace {

// Indexed by column kind, not by file order. Each key is the attribute name of the caption and,
// with a suffix, of the position and width: kind 2 gives "Ack", "AckPos" and "AckWidth". Changing
// a key cuts off the values stored under it.
const char16_t* const kFieldKeys[CDrawAlarmWnd::fieldCount] = {
    u"Text",   u"On",        u"Ack",   u"Off",         u"Reset",      u"Duration",    u"Severity",
    u"Status", u"Condition", u"Image", u"TotalTimeOn", u"TotalNumOn", u"TotalNumAck", u"TotalNumReset"};
// Indexed by column kind. Text, On, Duration, Severity and Condition take the positions 0 to 4,
// and the other nine kinds start at -1.
const int kDefaultPositions[CDrawAlarmWnd::fieldCount] = {0, 1, -1, -1, -1, 2, 3, -1, 4, -1, -1, -1, -1, -1};
// Indexed by button number, so the order must match the button constants. The key alone names the
// show flag, and with "Txt" added it names the caption, as in "Help" and "HelpTxt".
const char16_t* const kButtonKeys[CDrawAlarmWnd::buttonCount] = {u"AckSel",  u"AckAll", u"ResetSel",   u"ResetAll",
                                                                 u"SoundOn", u"Help",   u"GetHistory", u"Comment"};

// Stays null until SetAlarmManagerResolver is called. Until then GetAlarmManager returns null, and
// its callers have to cope with that.
AlarmManagerResolver g_resolver = nullptr;

// The stored number forms.
void ReadFlag(const markup::CMarkupArchive& ar, const char16_t* name, bool& field) { ReadBool(ar, name, field); }

template <class T>
void ReadNumber(const markup::CMarkupArchive& ar, const char16_t* name, T& field) {
    Read(ar, name, field);
}

}  // namespace

// ---- registration ------------------------------------------------------------------------

void RegisterViewerKinds() {
    static std::once_flag once;
    // Repeated calls register the window type once. The banner's registration stands outside this
    // block and is called each time.
    std::call_once(once, [] { RegisterDrawObjectType(u"AlarmWnd", RUNTIME_CLASS(CDrawAlarmWnd)); });
    RegisterAlarmBannerKind();
}

void SetAlarmManagerResolver(AlarmManagerResolver resolver) { g_resolver = resolver; }

// The parent project's document is preferred, and the project document is used only when there is
// no parent.
CAlarmManager* CDrawAlarmWnd::GetAlarmManager() {
    CWdeDoc* document = GetParentProjectDocument() ? GetParentProjectDocument() : GetProjectDoc();
    return g_resolver ? g_resolver(document) : nullptr;
}

CDrawAlarmWnd::Hooks& CDrawAlarmWnd::GetHooks() {
    // One set for all windows, built at the first call and returned by reference, so a change made
    // through it is seen by each of them.
    static Hooks hooks;
    return hooks;
}

// ---- construction ---------------------------------------------------------------------------

namespace {
CFixedHeapClass& WindowHeap() {
    // Built at first use, so the pool exists even if a window is created while other static
    // objects are still being set up.
    static CFixedHeapClass heap(u"AlarmWndObj", false, 16527);
    return heap;
}
}  // namespace

DRAWKIND_POOLED(CDrawAlarmWnd, WindowHeap, m_nDrawAlarmWndhHeap)

UINT CDrawAlarmWnd::GetLiveCount() { return WindowHeap().LiveCount(); }

CDrawAlarmWnd::CDrawAlarmWnd() { SetDefaults(); }
CDrawAlarmWnd::CDrawAlarmWnd(const RECT& rect) : CListWindowFrame(rect) { SetDefaults(); }

// Called by both constructors. The assign calls also discard earlier contents, so each column and
// button starts from its setting's own defaults, and then the columns get their positions.
void CDrawAlarmWnd::SetDefaults() {
    Columns.assign(fieldCount, ListColumnSetting{});
    for (int k = 0; k < fieldCount; ++k) Columns[static_cast<size_t>(k)].position = kDefaultPositions[k];
    Buttons.assign(buttonCount, ListButtonSetting{});
}

CDrawAlarmWnd::~CDrawAlarmWnd() {
    // Inside this destructor the call reaches this class's own version and not the banner's, whose
    // part of the object is already destroyed.
    if (Net.bound) DisconnectNetworkServer();
    UnregisterSource();
    ReleaseAutomationObject();
}

int CDrawAlarmWnd::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    GetName(name);
    typeText = LoadStringResource(IDS_ALARMWND_TYPE);
    return 99;
}

void CDrawAlarmWnd::GetName(CString& name) {
    name = Name;
    // A window without a name gets the type text followed by its number, so number 3 ends in "3".
    if (name.IsEmpty()) name = LoadStringResource(IDS_ALARMWND_TYPE) + CString(plat::Format(u"%d", ObjectNumber));
}

// The string ids must run without gaps from the first field's id in the order of the kinds. A kind
// out of range gives an empty text.
CString CDrawAlarmWnd::GetDefaultFieldCaption(int kind) const {
    return kind >= 0 && kind < fieldCount ? LoadStringResource(IDS_ALARMWND_FIELD_FIRST + static_cast<UINT>(kind))
                                          : CString();
}

// Follows the same scheme as the field captions, with the ids in the order of the button numbers.
CString CDrawAlarmWnd::GetDefaultButtonCaption(int button) const {
    return button >= 0 && button < buttonCount
               ? LoadStringResource(IDS_ALARMWND_BUTTON_FIRST + static_cast<UINT>(button))
               : CString();
}

// Fills three icon ids from set 0 for an enabled button or set 1 for a disabled one. For an
// unknown button it returns false and leaves the array untouched.
bool CDrawAlarmWnd::GetButtonIcons(int button, bool enabled, UINT (&ids)[3]) const {
    if (button < 0 || button >= buttonCount) return false;
    // Acknowledge all, reset all and the sound are never disabled: one set.
    const bool alwaysEnabled = button == buttonAckAll || button == buttonResetAll || button == buttonSound;
    const int set = enabled || alwaysEnabled ? 0 : 1;
    for (int i = 0; i < 3; ++i) ids[i] = viewericons::AlarmIcon(button, set, i);
    return true;
}

bool CDrawAlarmWnd::IsButtonLaidOut(int button) {
    // A refusal by the base class is final; the tests below can only take more buttons away.
    if (!CListWindowFrame::IsButtonLaidOut(button)) return false;
    if (button == buttonSound && IsClientCopy()) return false;
    // Help and comment work only on the project's own alarms, at the station.
    if ((button == buttonHelp || button == buttonComment) && (IsNetworkSource() || IsClientCopy())) return false;
    return true;
}

// ---- copies -----------------------------------------------------------------------------------

void CDrawAlarmWnd::CopyAlarmSettingsFrom(const CDrawAlarmWnd& s) {
    // Columns and buttons are not named in this method; the settings listed after this call are
    // the alarm window's own. One that is left out here would keep its old value in the target
    // when CopyFrom runs.
    CopyFrameFrom(s);
    FormatDateTime = s.FormatDateTime;
    FormatDurationText = s.FormatDurationText;
    IncludeMilliseconds = s.IncludeMilliseconds;
    BackHisCol = s.BackHisCol;
    TextHisCol = s.TextHisCol;
    OpenPreview = s.OpenPreview;
    BlinkTime = s.BlinkTime;
    NetworkServer = s.NetworkServer;
    BackupServer = s.BackupServer;
    MaxCount = s.MaxCount;
    RefreshTime = s.RefreshTime;
    FilterArea = s.FilterArea;
    FilterAlarmText = s.FilterAlarmText;
    FilterType = s.FilterType;
    FilterSeverity = s.FilterSeverity;
    FilterCondition = s.FilterCondition;
}

void CDrawAlarmWnd::CopyFrom(const CPropertyBaseUpdater& source) {
    // A source of another type is ignored, and the window keeps its own screen.
    if (const auto* s = dynamic_cast<const CDrawAlarmWnd*>(&source)) CopyFrom(*s, Screen);
}

void CDrawAlarmWnd::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    // The common part is copied for a source of any type. The alarm settings follow only if the
    // source is another alarm window.
    CDrawObj::CopyFrom(source, screen);
    const auto* s = dynamic_cast<const CDrawAlarmWnd*>(&source);
    if (!s || s == this) return;
    CopyAlarmSettingsFrom(*s);
}

CDrawObj* CDrawAlarmWnd::Clone(IDrawScreen* screen) {
    ValidateBrushStyles();
    // The runtime class decides the type, so a derived object is cloned as its own type. The new
    // object starts from default settings, and the rectangle and the window kind are set here
    // before FinishClone.
    auto* copy = static_cast<CDrawAlarmWnd*>(GetRuntimeClass()->CreateObject());
    copy->LogicalRect = LogicalRect;
    copy->WindowKind = WindowKind;
    // Copied once: a second copy would count the snap ties twice.
    return FinishClone(copy, screen);
}

// ---- texts --------------------------------------------------------------------------------------

void CDrawAlarmWnd::GetTextStrings(CMapStringToString& map) {
    CDrawObj::GetTextStrings(map);
    auto add = [&](const CString& text) {
        // The text is the key and the value stays empty, so a text used in several places appears
        // once. Empty texts are left out.
        if (!text.IsEmpty()) map.SetAt(text, CString());
    };
    for (const ListColumnSetting& c : Columns) add(c.caption);
    for (const CString* t :
         {&NetworkServer, &BackupServer, &FilterArea, &FilterAlarmText, &FormatDateTime, &FormatDurationText})
        add(*t);
    for (const ListButtonSetting& b : Buttons) add(b.caption);
}

// Must visit the same texts as GetTextStrings, otherwise a text would be offered for replacement
// and then not be replaced.
void CDrawAlarmWnd::ReplaceTextStrings(const CMapStringToString& map) {
    CDrawObj::ReplaceTextStrings(map);
    for (ListColumnSetting& c : Columns) ReplaceFromMap(map, c.caption);
    for (CString* t :
         {&NetworkServer, &BackupServer, &FilterArea, &FilterAlarmText, &FormatDateTime, &FormatDurationText})
        ReplaceFromMap(map, *t);
    for (ListButtonSetting& b : Buttons) ReplaceFromMap(map, b.caption);
}

// ---- style ---------------------------------------------------------------------------------------

void CDrawAlarmWnd::TakeStyleColors(const CListWindowFrame& style, bool back, bool fore) {
    // The alarm window's style colours are those of its history rows.
    const auto& s = static_cast<const CDrawAlarmWnd&>(style);
    // The cast above is not checked at run time, so the caller has to pass an alarm window as the
    // style.
    if (back) BackHisCol = s.BackHisCol;
    if (fore) TextHisCol = s.TextHisCol;
}

BOOL CDrawAlarmWnd::CopyStyleFrom(CDrawObj* symbol, CDrawObj* keep, const CString& pubName, DWORD keepFlags,
                                  int& counter, BOOL children) {
    const BOOL result = CDrawObj::CopyStyleFrom(symbol, keep, pubName, keepFlags, counter, children);
    if (auto* s = dynamic_cast<CDrawAlarmWnd*>(symbol); s && s != this) {
        // A bit set in the window's own options or in keepFlags protects that part. With only
        // kPresText set, the font stays and both history row colours are taken over.
        const DWORD kept = GetPresOptions() | keepFlags;
        if (!(kept & kPresText)) ListFont = s->ListFont;
        if (!(kept & kPresCol)) {
            BackHisCol = s->BackHisCol;
            TextHisCol = s->TextHisCol;
        }
    }
    Invalidate();
    return result;
}

// ---- automation and events -------------------------------------------------------------------

BOOL CDrawAlarmWnd::GetEventPrototypes(CStringList& list, int* count, BOOL withVariables) {
    // Asks the base class for its events without the variables, so that the window's own events
    // can be placed between the two.
    CDrawObj::GetEventPrototypes(list, count, FALSE);
    static const char16_t* const own[] = {
        u"Sub OnInsertOrUpdateAlarm(AlarmObject As Object, bRet As Boolean)'#Handles Optional",
        u"Sub OnAckSel(bRet As Boolean)'#Handles Optional",
        u"Sub OnAckAll(bRet As Boolean)'#Handles Optional",
        u"Sub OnResetSelSel(bRet As Boolean)'#Handles Optional",
        u"Sub OnResetAll(bRet As Boolean)'#Handles Optional",
        u"Sub OnToggleSound(bRet As Boolean)'#Handles Optional",
        u"Sub OnGetHistory(bRet As Boolean)'#Handles Optional",
        u"Sub OnHelp(bRet As Boolean)'#Handles Optional",
        u"Sub OnCommentSel(bRet As Boolean)'#Handles Optional",
    };
    for (const char16_t* p : own) list.AddTail(CString(p));
    // Adds the nine events above to the caller's count. Variables appended below are not added to
    // it.
    if (count) *count += static_cast<int>(std::size(own));
    if (withVariables) {
        CStringList variables;
        int ignored = 0;
        CDrawObj::GetEventPrototypes(variables, &ignored, TRUE);
        // The second list starts with the base events that were already added, and ignored is
        // their number. If the base class reports 5 and lists 8 entries, the first 5 are skipped
        // and the last 3 are appended.
        int skip = ignored;
        for (POSITION pos = variables.GetHeadPosition(); pos;) {
            const CString& p = variables.GetNext(pos);
            if (skip-- > 0) continue;
            list.AddTail(p);
        }
    }
    return TRUE;
}

// ---- XML ---------------------------------------------------------------------------------------

namespace {
// The build number of the project whose screens are being read; 0: the
// current build (no version defaults).
DWORD g_projectBuild = 0;
}  // namespace

// The value stays in force for later reads until it is set again, so it has to be set before the
// screens are read.
void SetViewerProjectBuild(DWORD build) { g_projectBuild = build; }

// Both halves must use the same element and attribute names. The stored order follows kFileOrder
// for the columns, but the values are found again by name. When reading, an element that is not
// there leaves its group of settings as it was.
void CDrawAlarmWnd::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        StoreXMLHead(ar, KindText());
        ar.AddElem(u"style");
        for (int k : kFileOrder) ar.SetAttrib(kFieldKeys[k], Columns[static_cast<size_t>(k)].caption);
        for (int k : kFileOrder)
            ar.SetAttrib(CString(kFieldKeys[k]) + u"Pos", D(Columns[static_cast<size_t>(k)].position));
        ar.SetAttrib(u"FormatDateTime", FormatDateTime);
        ar.SetAttrib(u"FormatDuration", FormatDurationText);
        ar.SetAttrib(u"IncludeMilliseconds", FlagText(IncludeMilliseconds));
        ar.SetAttrib(u"BackHisCol", U(BackHisCol));
        ar.SetAttrib(u"TextHisCol", U(TextHisCol));
        for (int k : kFileOrder)
            ar.SetAttrib(CString(kFieldKeys[k]) + u"Width", D(Columns[static_cast<size_t>(k)].width));
        ar.SetAttrib(u"AutoLayout", FlagText(AutoLayout));
        ar.SetAttrib(u"ShowControl", FlagText(ShowControl));
        ar.SetAttrib(u"OpenPreview", FlagText(OpenPreview));
        ar.SetAttrib(u"Clickable", FlagText(Clickable));
        ar.SetAttrib(u"IconBtn", FlagText(IconButtons));
        for (int b = 0; b < buttonCount; ++b)
            ar.SetAttrib(kButtonKeys[b], FlagText(Buttons[static_cast<size_t>(b)].show));
        ar.SetAttrib(u"Size", U(BarSize));
        ar.SetAttrib(u"Pos", U(BarPos));
        for (int b = 0; b < buttonCount; ++b)
            ar.SetAttrib(CString(kButtonKeys[b]) + u"Txt", Buttons[static_cast<size_t>(b)].caption);
        ar.AddElem(u"execution");
        ar.SetAttrib(u"BlinkTime", U(BlinkTime));
        ar.SetAttrib(u"NetworkServer", NetworkServer);
        ar.SetAttrib(u"BackupServer", BackupServer);
        ar.SetAttrib(u"MaxCount", U(MaxCount));
        ar.SetAttrib(u"Refresh", U(RefreshTime));
        StoreXMLFilter(ar);
        SerializeXMLTail(ar);
        return;
    }
    // Reset first, so a type text that is missing or is anything but "banner", in upper or lower
    // case, gives a plain window.
    WindowKind = 0;
    if (CString kind; ReadXMLType(ar, &kind) && kind.CompareNoCase(u"banner") == 0) WindowKind = 1;
    if (ar.FindElem(u"Border")) {
        long long v = 0;
        const CString text = ar.GetData();
        // Accepts one to nine decimal digits and nothing else; any other text leaves Border
        // unchanged. The digits are added up from the left, so "12" becomes 1 * 10 + 2 = 12.
        bool digits = !text.IsEmpty();
        for (int i = 0; i < text.GetLength(); ++i) digits = digits && text[i] >= u'0' && text[i] <= u'9';
        if (digits && text.GetLength() < 10) {
            for (int i = 0; i < text.GetLength(); ++i) v = v * 10 + (text[i] - u'0');
            Border = static_cast<BYTE>(v);
        }
    }
    if (ar.FindElem(u"style")) {
        for (int k : kFileOrder) Columns[static_cast<size_t>(k)].caption = ar.GetAttrib(kFieldKeys[k]);
        for (int k : kFileOrder)
            ReadNumber(ar, (CString(kFieldKeys[k]) + u"Pos").GetString(), Columns[static_cast<size_t>(k)].position);
        FormatDateTime = ar.GetAttrib(u"FormatDateTime");
        FormatDurationText = ar.GetAttrib(u"FormatDuration");
        ReadFlag(ar, u"IncludeMilliseconds", IncludeMilliseconds);
        ReadNumber(ar, u"BackHisCol", BackHisCol);
        ReadNumber(ar, u"TextHisCol", TextHisCol);
        for (int k : kFileOrder)
            ReadNumber(ar, (CString(kFieldKeys[k]) + u"Width").GetString(), Columns[static_cast<size_t>(k)].width);
        ReadFlag(ar, u"AutoLayout", AutoLayout);
        ReadFlag(ar, u"ShowControl", ShowControl);
        ReadFlag(ar, u"OpenPreview", OpenPreview);
        ReadFlag(ar, u"Clickable", Clickable);
        ReadFlag(ar, u"IconBtn", IconButtons);
        // Older projects had no history and no comment buttons: the build
        // the window's project recorded; without a project document only the
        // comment follows the build of the project being read.
        if (CWdeDoc* document = GetProjectDoc()) {
            const LONG build = GetCommandHost().GetProjectBuild(document);
            // A build of 1000 switches off both buttons, while 1020 switches off only the comment.
            // A build of 0 or less counts as unknown and changes nothing.
            if (build > 0 && build < 1008) Buttons[buttonHistory].show = false;
            if (build > 0 && build < 1050) Buttons[buttonComment].show = false;
        } else if (const LONG build = LONG(g_projectBuild); build > 0 && build < 1050) {
            Buttons[buttonComment].show = false;
        }
        // Read after the build defaults above, so a flag stored in the file has the last word.
        for (int b = 0; b < buttonCount; ++b) ReadFlag(ar, kButtonKeys[b], Buttons[static_cast<size_t>(b)].show);
        ReadNumber(ar, u"Size", BarSize);
        ReadNumber(ar, u"Pos", BarPos);
        // Values beyond the last known size or place are cut back to it, so later code does not
        // meet an unknown one.
        if (BarSize > enum_fbz_large) BarSize = enum_fbz_large;
        if (BarPos > barBottom) BarPos = barBottom;
        for (int b = 0; b < buttonCount; ++b)
            Buttons[static_cast<size_t>(b)].caption = ar.GetAttrib((CString(kButtonKeys[b]) + u"Txt").GetString());
    }
    if (ar.FindElem(u"execution")) {
        ReadNumber(ar, u"BlinkTime", BlinkTime);
        NetworkServer = ar.GetAttrib(u"NetworkServer");
        BackupServer = ar.GetAttrib(u"BackupServer");
        ReadNumber(ar, u"MaxCount", MaxCount);
        ReadNumber(ar, u"Refresh", RefreshTime);
    }
    // These names, with their mix of upper and lower case, must match the ones that StoreXMLFilter
    // writes.
    if (ar.FindElem(u"Filter")) {
        FilterArea = ar.GetAttrib(u"Area");
        FilterAlarmText = ar.GetAttrib(u"Alarm");
        ReadNumber(ar, u"type", FilterType);
        ReadNumber(ar, u"severity", FilterSeverity);
        ReadNumber(ar, u"condition", FilterCondition);
    }
    SerializeXMLTail(ar);
}

void CDrawAlarmWnd::StoreXMLFilter(markup::CMarkupArchive& ar) {
    ar.AddElem(u"Filter");
    ar.SetAttrib(u"Area", FilterArea);
    ar.SetAttrib(u"Alarm", FilterAlarmText);
    ar.SetAttrib(u"type", U(FilterType));
    ar.SetAttrib(u"severity", U(FilterSeverity));
    ar.SetAttrib(u"condition", U(FilterCondition));
}

// ---- the compiled screen file -----------------------------------------------------------------

// The window's part comes first, then the core's arrow, extended fill and
// base parts.
void CDrawAlarmWnd::Serialize(CArchive& ar) {
    // The file holds no names, so the order and the width of each value are the format. Each
    // change to the storing half needs its exact match in the loading half, or all values after it
    // are read wrongly.
    SerializeKindHead(ar);
    if (ar.IsStoring()) {
        // Written by kind in kFileOrder: the seventh caption belongs to kind 10, TotalTimeOn, and
        // Severity, kind 6, comes eleventh.
        for (int k : kFileOrder) ar << Columns[static_cast<size_t>(k)].caption;
        for (int k : kFileOrder) ar << static_cast<int32_t>(Columns[static_cast<size_t>(k)].position);
        ar << FormatDateTime << FormatDurationText;
        StoreBool(ar, IncludeMilliseconds);
        for (int k : kFileOrder) ar << static_cast<int32_t>(Columns[static_cast<size_t>(k)].width);
        // The order in this list is part of the format and is repeated in the loading half.
        for (bool b : {AutoLayout, ShowControl, OpenPreview, Clickable, IconButtons}) StoreBool(ar, b);
        for (const ListButtonSetting& b : Buttons) StoreBool(ar, b.show);
        ar << BarSize << BarPos;
        for (const ListButtonSetting& b : Buttons) ar << b.caption;
        ar << static_cast<uint32_t>(BlinkTime);
        ar << NetworkServer << BackupServer;
        // The order differs from the XML form: the refresh time comes before the maximum count
        // here, and the history colours come last instead of with the style. The refresh time
        // takes 16 bits, the others 32.
        ar << static_cast<uint16_t>(RefreshTime);
        ar << static_cast<uint32_t>(MaxCount);
        ar << static_cast<uint32_t>(BackHisCol) << static_cast<uint32_t>(TextHisCol);
        SerializeFilter(ar);
        SerializeTail(ar);
        return;
    }
    for (int k : kFileOrder) ar >> Columns[static_cast<size_t>(k)].caption;
    for (int k : kFileOrder) {
        // Read through a 32-bit variable so that exactly the stored number of bytes is consumed,
        // whatever type the member has.
        int32_t v = 0;
        ar >> v;
        Columns[static_cast<size_t>(k)].position = v;
    }
    ar >> FormatDateTime >> FormatDurationText;
    IncludeMilliseconds = LoadBool(ar);
    for (int k : kFileOrder) {
        int32_t v = 0;
        ar >> v;
        Columns[static_cast<size_t>(k)].width = v;
    }
    // Goes through pointers so that the loop writes to the members themselves.
    for (bool* b : {&AutoLayout, &ShowControl, &OpenPreview, &Clickable, &IconButtons}) *b = LoadBool(ar);
    for (ListButtonSetting& b : Buttons) b.show = LoadBool(ar);
    ar >> BarSize >> BarPos;
    // The same limits as in the XML form, so both files lead to the same range of values.
    if (BarSize > enum_fbz_large) BarSize = enum_fbz_large;
    if (BarPos > barBottom) BarPos = barBottom;
    for (ListButtonSetting& b : Buttons) ar >> b.caption;
    // These two variables fix the number of bytes taken for each value below, and the members get
    // the result by plain assignment.
    uint32_t u32 = 0;
    uint16_t u16 = 0;
    ar >> u32;
    BlinkTime = u32;
    ar >> NetworkServer >> BackupServer;
    ar >> u16;
    RefreshTime = u16;
    ar >> u32;
    MaxCount = u32;
    ar >> u32;
    BackHisCol = u32;
    ar >> u32;
    TextHisCol = u32;
    SerializeFilter(ar);
    SerializeTail(ar);
}

// The window kind goes before everything else, ahead of the common head. A loaded kind above 1 is
// treated as 0, the plain window.
void CDrawAlarmWnd::SerializeKindHead(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << WindowKind;
    } else {
        ar >> WindowKind;
        if (WindowKind > 1) WindowKind = 0;
    }
    SerializeHead(ar);
}

// Storing and loading share this method, so the caller has to reach it at the same point in both
// directions. The type takes 16 bits and the severity 32, while the condition is stored in its
// member's own width.
void CDrawAlarmWnd::SerializeFilter(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << FilterArea << FilterAlarmText;
        ar << static_cast<uint16_t>(FilterType);
        ar << static_cast<uint32_t>(FilterSeverity);
        ar << FilterCondition;
        return;
    }
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    ar >> FilterArea >> FilterAlarmText;
    ar >> u16;
    FilterType = u16;
    ar >> u32;
    FilterSeverity = u32;
    ar >> FilterCondition;
}
