// Historical-log window: settings, their stored forms, texts, copies, the
// buttons and keys, and the run-time start and stop.
#include "platform/platform.h"

#include "runtime/drawing/viewers/DrawHisLogWnd.h"

#include "platform/mfc/Archive.h"
#include "platform/ui/WinUser.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/core/DrawObjScript.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/viewers/DrawHisLogWndArchive.h"
#include "runtime/drawing/viewers/DrawHisLogWndStrings.h"
#include "runtime/drawing/viewers/DrawTraceDBWnd.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/InMemoryDatabase.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/shell/GlobalDrawing.h"

#include <mutex>

using namespace drawxml;
using namespace logwndarchive;

IMPLEMENT_SERIAL(CDrawHisLogWnd, CDrawObj, 0)

namespace {
CFixedHeapClass& WindowHeap() {
    static CFixedHeapClass heap(u"DrawHisLogWnd");
    return heap;
}
}  // namespace

void* CDrawHisLogWnd::operator new(size_t size) {
    CFixedHeapClass& heap = WindowHeap();
    // Taken while no window lives, so each goes back to the allocator that gave it.
    if (heap.LiveCount() == 0) heap.SetLimit(GetGlobalData().m_nDrawHisLogWndhHeap);
    return heap.Allocate(size);
}

void CDrawHisLogWnd::operator delete(void* object) {
    if (object) WindowHeap().Release(object);
}

namespace {

// Setting keys of the eight fields, in kind order.
const char16_t* const kCaptionKeys[HISLOG_FIELD_COUNT] = {u"Text", u"Time",     u"User",     u"Event",
                                                          u"Desc", u"Duration", u"EventNum", u"Comment"};
const int kDefaultPositions[HISLOG_FIELD_COUNT] = {0, 1, 2, -1, 3, -1, -1, -1};

const char16_t* B(bool value) { return value ? u"1" : u"0"; }

}  // namespace

namespace logwnd {

void InitButtons(std::vector<ListButtonSetting>& buttons) { buttons.assign(2, ListButtonSetting{}); }

}  // namespace logwnd

CDrawHisLogWnd::CDrawHisLogWnd() { SetDefaults(); }
CDrawHisLogWnd::CDrawHisLogWnd(const RECT& rect) : CListWindowFrame(rect) { SetDefaults(); }

void CDrawHisLogWnd::SetDefaults() {
    RegisterLogWindowStrings();
    // The historical-log window keeps the drawing object's colours.
    Pen.lopnColor = 0xC0000008;   // the system window-text colour
    Brush.lbColor = 0xC0000005;   // the system window colour
    Columns.assign(HISLOG_FIELD_COUNT, ListColumnSetting{});
    for (int i = 0; i < HISLOG_FIELD_COUNT; ++i) Columns[i].position = kDefaultPositions[i];
    logwnd::InitButtons(Buttons);
    EnabledBits = 0x3;
}

CDrawHisLogWnd::~CDrawHisLogWnd() {
    if (Screen) Screen->UnregisterTimedObject(this);
    Recordset.reset();
    if (Database) {
        Database->ImdbHandle = nullptr;
        Database->Close();
    }
    Database.reset();
    Imdb.reset();
}

CString CDrawHisLogWnd::GetDefaultFieldCaption(int kind) const { return LoadStringResource(HisLogCaptionId(kind)); }

CString CDrawHisLogWnd::GetDefaultButtonCaption(int button) const {
    return LoadStringResource(button == LOGWND_BUTTON_FILTER ? IDS_VIEWER_FILTER : IDS_VIEWER_REFRESH);
}

int CDrawHisLogWnd::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    GetName(name);
    typeText = LoadStringResource(IDS_HISLOG_TYPE);
    return 101;
}

void CDrawHisLogWnd::GetName(CString& name) {
    name = Name;
    if (name.IsEmpty()) name = LoadStringResource(IDS_HISLOG_TYPE) + CString(plat::Format(u"%d", ObjectNumber));
}

BOOL CDrawHisLogWnd::GetEventPrototypes(CStringList& list, int* count, BOOL withVariables) {
    const BOOL base = CDrawObj::GetEventPrototypes(list, count, FALSE);
    list.AddTail(CString(u"Sub OnRefresh(bRet As Boolean) '#Handles Optional"));
    list.AddTail(CString(u"Sub OnFilter(bRet As Boolean) '#Handles Optional"));
    if (count) *count += 2;
    if (withVariables && Script)
        if (IDrawScriptHost* host = GetDrawScriptHost()) host->GetVariableHandlerPrototypes(*Script, list);
    return base;
}

void CDrawHisLogWnd::GetTextStrings(CMapStringToString& map) {
    CDrawObj::GetTextStrings(map);
    for (const ListColumnSetting& c : Columns)
        if (!c.caption.IsEmpty()) map.SetAt(c.caption, CString());
    for (const ListButtonSetting& b : Buttons)
        if (!b.caption.IsEmpty()) map.SetAt(b.caption, CString());
    for (const CString* text : {&Project, &NetworkServer, &BackupServer})
        if (!text->IsEmpty()) map.SetAt(*text, CString());
}

void CDrawHisLogWnd::ReplaceTextStrings(const CMapStringToString& map) {
    CDrawObj::ReplaceTextStrings(map);
    auto replace = [&](CString& text) {
        CString value;
        if (!text.IsEmpty() && map.Lookup(text, value) && !value.IsEmpty()) text = value;
    };
    for (ListColumnSetting& c : Columns) replace(c.caption);
    for (ListButtonSetting& b : Buttons) replace(b.caption);
    for (CString* text : {&Project, &NetworkServer, &BackupServer}) replace(*text);
}

void CDrawHisLogWnd::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawObj::CopyFrom(source, screen);
    const auto* s = dynamic_cast<const CDrawHisLogWnd*>(&source);
    if (!s) return;
    CopyFrameFrom(*s);
    FormatDuration = s->FormatDuration;
    FormatDateTime = s->FormatDateTime;
    IncludeMilliseconds = s->IncludeMilliseconds;
    FlatGrid = s->FlatGrid;
    Project = s->Project;
    EventType = s->EventType;
    MaxCount = s->MaxCount;
    NetworkServer = s->NetworkServer;
    BackupServer = s->BackupServer;
}

CDrawObj* CDrawHisLogWnd::Clone(IDrawScreen* screen) {
    auto* copy = new CDrawHisLogWnd(LogicalRect);
    copy->CopyFrom(*this, screen);
    if (screen) screen->AddDrawObject(copy);
    return copy;
}

// ---- the stored forms ---------------------------------------------------------------------

void CDrawHisLogWnd::SerializeXML(markup::CMarkupArchive& ar) {
    const bool argb = ArgbColors != 0;
    if (ar.IsStoring()) {
        ar.AddElem(u"type");
        ar.SetAttrib(u"x", D(LogicalRect.left));
        ar.SetAttrib(u"y", D(LogicalRect.top));
        ar.SetAttrib(u"width", D(LogicalRect.right - LogicalRect.left));
        ar.SetAttrib(u"height", D(LogicalRect.bottom - LogicalRect.top));
        ::SerializeXMLFill(ar, Brush, argb);
        ::SerializeXMLStroke(ar, Pen, argb);
        SerializeXMLArrow(ar);
        SerializeXMLExtFill(ar);
        ar.AddElem(u"Border", U(Border));
        ar.AddElem(u"style");
        for (int i = 0; i < HISLOG_FIELD_COUNT; ++i) ar.SetAttrib(kCaptionKeys[i], Columns[i].caption);
        for (int i = 0; i < HISLOG_FIELD_COUNT; ++i)
            ar.SetAttrib(CString(kCaptionKeys[i]) + u"Pos", D(Columns[i].position));
        ar.SetAttrib(u"FormatDuration", FormatDuration);
        ar.SetAttrib(u"FormatDateTime", FormatDateTime);
        ar.SetAttrib(u"IncludeMilliseconds", B(IncludeMilliseconds));
        for (int i = 0; i < HISLOG_FIELD_COUNT; ++i)
            ar.SetAttrib(CString(kCaptionKeys[i]) + u"Width", D(Columns[i].width));
        ar.SetAttrib(u"AutoLayout", B(AutoLayout));
        ar.SetAttrib(u"ShowControl", B(ShowControl));
        ar.SetAttrib(u"Clickable", B(Clickable));
        ar.SetAttrib(u"IconBtn", B(IconButtons));
        ar.SetAttrib(u"Refresh", B(Buttons[LOGWND_BUTTON_REFRESH].show));
        ar.SetAttrib(u"FlatGrid", B(FlatGrid));
        ar.SetAttrib(u"Filter", B(Buttons[LOGWND_BUTTON_FILTER].show));
        ar.SetAttrib(u"Size", U(BarSize));
        ar.SetAttrib(u"Pos", U(BarPos));
        ar.SetAttrib(u"RefreshTxt", Buttons[LOGWND_BUTTON_REFRESH].caption);
        ar.SetAttrib(u"FilterTxt", Buttons[LOGWND_BUTTON_FILTER].caption);
        ar.AddElem(u"Execution");
        ar.SetAttrib(u"Project", Project);
        ar.SetAttrib(u"EventType", U(EventType));
        ar.SetAttrib(u"MaxCount", U(MaxCount));
        ar.SetAttrib(u"NetworkServer", NetworkServer);
        ar.SetAttrib(u"BackupServer", BackupServer);
        CString unused;
        ::SerializeXMLTextElement(*this, ar, unused, ListFont, u"ListFont");
        CDrawObj::SerializeXML(ar);
        return;
    }
    if (ar.FindElem(u"type")) {
        ReadRect(ar, LogicalRect);
        ::SerializeXMLFill(ar, Brush, argb);
        ::SerializeXMLStroke(ar, Pen, argb);
        SerializeXMLArrow(ar);
        SerializeXMLExtFill(ar);
        ValidateBrushStyles();
    }
    if (ar.FindElem(u"Border")) Border = static_cast<BYTE>(ParseUnsigned(ar.GetData(), Border));
    if (ar.FindElem(u"style")) {
        for (int i = 0; i < HISLOG_FIELD_COUNT; ++i) {
            Columns[i].caption = ar.GetAttrib(kCaptionKeys[i]);
            Read(ar, (CString(kCaptionKeys[i]) + u"Pos").GetString(), Columns[i].position);
        }
        FormatDuration = ar.GetAttrib(u"FormatDuration");
        FormatDateTime = ar.GetAttrib(u"FormatDateTime");
        ReadBool(ar, u"IncludeMilliseconds", IncludeMilliseconds);
        for (int i = 0; i < HISLOG_FIELD_COUNT; ++i)
            Read(ar, (CString(kCaptionKeys[i]) + u"Width").GetString(), Columns[i].width);
        ReadBool(ar, u"AutoLayout", AutoLayout);
        ReadBool(ar, u"ShowControl", ShowControl);
        ReadBool(ar, u"Clickable", Clickable);
        ReadBool(ar, u"IconBtn", IconButtons);
        ReadBool(ar, u"Refresh", Buttons[LOGWND_BUTTON_REFRESH].show);
        ReadBool(ar, u"FlatGrid", FlatGrid);
        ReadBool(ar, u"Filter", Buttons[LOGWND_BUTTON_FILTER].show);
        Read(ar, u"Size", BarSize);
        Read(ar, u"Pos", BarPos);
        Buttons[LOGWND_BUTTON_REFRESH].caption = ar.GetAttrib(u"RefreshTxt");
        Buttons[LOGWND_BUTTON_FILTER].caption = ar.GetAttrib(u"FilterTxt");
    }
    if (ar.FindElem(u"Execution")) {
        Project = ar.GetAttrib(u"Project");
        EventType = static_cast<BYTE>(ParseUnsigned(ar.GetAttrib(u"EventType"), EventType));
        MaxCount = ParseUnsigned(ar.GetAttrib(u"MaxCount"), MaxCount);
        NetworkServer = ar.GetAttrib(u"NetworkServer");
        BackupServer = ar.GetAttrib(u"BackupServer");
    }
    CString unused;
    ::SerializeXMLTextElement(*this, ar, unused, ListFont, u"ListFont");
    CDrawObj::SerializeXML(ar);
}

void CDrawHisLogWnd::Serialize(CArchive& ar) {
    ListButtonSetting& refresh = Buttons[LOGWND_BUTTON_REFRESH];
    ListButtonSetting& filter = Buttons[LOGWND_BUTTON_FILTER];
    if (ar.IsStoring()) {
        StoreRect(ar, LogicalRect);
        StoreBrush(ar, Brush);
        StorePen(ar, Pen);
        ar.Write(&ListFont, sizeof ListFont);
        ar << Border;
        for (const ListColumnSetting& c : Columns) ar << c.caption;
        for (const ListColumnSetting& c : Columns) ar << static_cast<int32_t>(c.position);
        ar << FormatDuration << FormatDateTime;
        StoreBool(ar, IncludeMilliseconds);
        for (const ListColumnSetting& c : Columns) ar << static_cast<int32_t>(c.width);
        for (bool b : {AutoLayout, ShowControl, Clickable, IconButtons, refresh.show, filter.show}) StoreBool(ar, b);
        ar << BarSize << BarPos;
        ar << refresh.caption << filter.caption;
        ar << Project << EventType << static_cast<uint32_t>(MaxCount);
        ar << NetworkServer << BackupServer;
        StoreBool(ar, FlatGrid);
        SerializeArrow(ar);
        SerializeExtFill(ar);
        CDrawObj::Serialize(ar);
        return;
    }
    LoadRect(ar, LogicalRect);
    LoadBrush(ar, Brush);
    LoadPen(ar, Pen);
    if (ar.Read(&ListFont, sizeof ListFont) != sizeof ListFont)
        AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName.GetString());
    ListFont.lfFaceName[LF_FACESIZE - 1] = 0;
    ar >> Border;
    for (ListColumnSetting& c : Columns) ar >> c.caption;
    for (ListColumnSetting& c : Columns) c.position = LoadInt(ar);
    ar >> FormatDuration >> FormatDateTime;
    IncludeMilliseconds = LoadBool(ar);
    for (ListColumnSetting& c : Columns) c.width = LoadInt(ar);
    for (bool* b : {&AutoLayout, &ShowControl, &Clickable, &IconButtons, &refresh.show, &filter.show})
        *b = LoadBool(ar);
    ar >> BarSize >> BarPos;
    ar >> refresh.caption >> filter.caption;
    uint32_t maxCount = 0;
    ar >> Project >> EventType >> maxCount;
    MaxCount = maxCount;
    ar >> NetworkServer >> BackupServer;
    FlatGrid = LoadBool(ar);
    SerializeArrow(ar);
    SerializeExtFill(ar);
    CDrawObj::Serialize(ar);
    ValidateBrushStyles();
}

// ---- the frame's hooks --------------------------------------------------------------------

bool CDrawHisLogWnd::IsButtonLaidOut(int button) {
    // Filtering needs the station's own dialog: a network client's copy has none.
    if (button == LOGWND_BUTTON_FILTER && IsClientCopy()) return false;
    return CListWindowFrame::IsButtonLaidOut(button);
}

void CDrawHisLogWnd::RunButton(int button) {
    if (button == LOGWND_BUTTON_REFRESH) {
        if (FireEventBool(LOGWND_EVENT_REFRESH)) LoadData();
    } else if (button == LOGWND_BUTTON_FILTER) {
        // The filter dialog belongs to the window's network and command side.
        FireEventBool(LOGWND_EVENT_FILTER);
    }
}

void CDrawHisLogWnd::RunButtonAction(int button) { RunButton(button); }

BOOL CDrawHisLogWnd::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (Running && Clickable && HasFocus) {
        if (key == VK_F5) {
            RunButton(LOGWND_BUTTON_REFRESH);
            return TRUE;
        }
        if (key == VK_F2) {
            if (!IsClientCopy()) RunButton(LOGWND_BUTTON_FILTER);
            return TRUE;
        }
    }
    return CListWindowFrame::OnKeyDown(key, repeat, flags);
}

void CDrawHisLogWnd::OnControlCreated() {
    // A header click sorts with the control's own comparison.
    Control.m_pCompareFunction = nullptr;
    Control.m_pCompareContext = nullptr;
    if (!GetGlobalData().m_nRowsOneColor) {
        Control.ModifyStyle(0, RCS_ALTERNATEROWS);
        Control.InsertColor(GetHighlightColor(Brush.lbColor));
    }
}

void CDrawHisLogWnd::SetVisible(BOOL show) {
    const bool wasShown = Shown;
    CDrawObj::SetVisible(show);
    ApplyColumnSettings();
    if (Visible && !wasShown && Running) LoadData();
}

void CDrawHisLogWnd::ApplyStyleSource() {
    CDrawObj::ApplyStyleSource();
    if ((StyleSourceBack || StyleSourceFore || StyleSourceFont) && Screen) {
        if (auto* style = dynamic_cast<CDrawHisLogWnd*>(Screen->FindStyleTemplate(GetRuntimeClass()));
            style && style != this) {
            if (StyleSourceBack) Brush = style->Brush;
            if (StyleSourceFore) Pen = style->Pen;
            if (StyleSourceFont) {
                ListFont = style->ListFont;
                RecalcLayout(TRUE);
            }
        }
    }
    ApplyColumnSettings();
}

BOOL CDrawHisLogWnd::CopyStyleFrom(CDrawObj* symbol, CDrawObj* keep, const CString& pubName, DWORD keepFlags, int& counter,
                          BOOL children) {
    const BOOL result = CDrawObj::CopyStyleFrom(symbol, keep, pubName, keepFlags, counter, children);
    if (auto* s = dynamic_cast<CDrawHisLogWnd*>(symbol); s && s != this && !((GetPresOptions() | keepFlags) & kPresText))
        ListFont = s->ListFont;
    Invalidate();
    return result;
}

// ---- run time -----------------------------------------------------------------------------

BOOL CDrawHisLogWnd::StartRuntime(BOOL firstStart) {
    RecalcLayout(TRUE);
    if (!GetControl()) return FALSE;
    CDrawObj::StartRuntime(firstStart);
    PressedBits = PushedBits = CheckedBits = 0;
    EnabledBits = 0x3;
    LoadData();
    Running = 1;
    return TRUE;
}

void CDrawHisLogWnd::StopRuntime() {
    if (Screen) Screen->UnregisterTimedObject(this);
    CDrawObj::StopRuntime();
}

BOOL CDrawHisLogWnd::OnVariableValueChanged(CDBVariableObj* variable) {
    BOOL worked = CDrawObj::OnVariableValueChanged(variable);
    if (GetControl() && AutoLayout != HeaderAutoFit) {
        ApplyAutoLayout();
        Control.MoveWindow(&ControlRect);
        worked = TRUE;
    }
    if (LoadStep()) worked = TRUE;
    if (AutoScrollStep()) worked = TRUE;
    return worked;
}

void RegisterLogWindowKinds() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterDrawObjectType(u"HisLogWnd", RUNTIME_CLASS(CDrawHisLogWnd));
        RegisterDrawObjectType(u"TraceDBWnd", RUNTIME_CLASS(CDrawTraceDBWnd));
    });
}
