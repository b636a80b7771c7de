// Trace window: settings, their stored forms, texts, variables, copies, the
// buttons and keys, and the run-time start and stop.
#include "platform/platform.h"

#include "runtime/drawing/viewers/DrawTraceDBWnd.h"

#include "platform/mfc/Archive.h"
#include "platform/ui/WinUser.h"
#include "runtime/drawing/core/DrawObjScript.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/viewers/DrawHisLogWnd.h"
#include "runtime/drawing/viewers/DrawHisLogWndArchive.h"
#include "runtime/drawing/viewers/DrawHisLogWndStrings.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/InMemoryDatabase.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/shell/GlobalDrawing.h"

using namespace drawxml;
using namespace logwndarchive;

IMPLEMENT_SERIAL(CDrawTraceDBWnd, CDrawObj, 0)

namespace {
CFixedHeapClass& WindowHeap() {
    static CFixedHeapClass heap(u"DrawTraceWnd");
    return heap;
}
}  // namespace

void* CDrawTraceDBWnd::operator new(size_t size) {
    CFixedHeapClass& heap = WindowHeap();
    // Taken while no window lives, so each goes back to the allocator that gave it.
    if (heap.LiveCount() == 0) heap.SetLimit(GetGlobalData().m_nDrawTraceDBWndhHeap);
    return heap.Allocate(size);
}

void CDrawTraceDBWnd::operator delete(void* object) {
    if (object) WindowHeap().Release(object);
}

namespace {

const char16_t* const kCaptionKeys[TRACE_FIELD_COUNT] = {
    u"Time",    u"User",      u"Action",  u"Before",   u"After",  u"Value",
    u"Quality", u"TimeStamp", u"VarName", u"VarGroup", u"VarDesc",
};
const int kDefaultPositions[TRACE_FIELD_COUNT] = {0, 1, 2, -1, -1, 3, 4, -1, -1, -1, -1};
// The compiled record keeps the first seven fields in its body and the
// four added later at its end.
constexpr int kBodyFields = 7;

const char16_t* B(bool value) { return value ? u"1" : u"0"; }

}  // namespace

CDrawTraceDBWnd::CDrawTraceDBWnd() { SetDefaults(); }
CDrawTraceDBWnd::CDrawTraceDBWnd(const RECT& rect) : CListWindowFrame(rect) { SetDefaults(); }

void CDrawTraceDBWnd::SetDefaults() {
    RegisterLogWindowStrings();
    // A new trace window shows white text on a grey list.
    Pen.lopnColor = 0xFFFFFF;
    Brush.lbColor = 0x808080;
    Columns.assign(TRACE_FIELD_COUNT, ListColumnSetting{});
    for (int i = 0; i < TRACE_FIELD_COUNT; ++i) Columns[i].position = kDefaultPositions[i];
    logwnd::InitButtons(Buttons);
    EnabledBits = 0x3;
}

CDrawTraceDBWnd::~CDrawTraceDBWnd() {
    if (Screen) Screen->UnregisterTimedObject(this);
    Recordset.reset();
    if (Database) {
        Database->ImdbHandle = nullptr;
        Database->Close();
    }
    Database.reset();
    Imdb.reset();
}

CString CDrawTraceDBWnd::GetDefaultFieldCaption(int kind) const { return LoadStringResource(TraceCaptionId(kind)); }

CString CDrawTraceDBWnd::GetDefaultButtonCaption(int button) const {
    return LoadStringResource(button == LOGWND_BUTTON_FILTER ? IDS_VIEWER_FILTER : IDS_VIEWER_REFRESH);
}

int CDrawTraceDBWnd::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    GetName(name);
    typeText = LoadStringResource(IDS_TRACE_TYPE);
    return 102;
}

void CDrawTraceDBWnd::GetName(CString& name) {
    name = Name;
    if (name.IsEmpty()) name = LoadStringResource(IDS_TRACE_TYPE) + CString(plat::Format(u"%d", ObjectNumber));
}

BOOL CDrawTraceDBWnd::GetEventPrototypes(CStringList& list, int* count, BOOL withVariables) {
    const BOOL base = CDrawObj::GetEventPrototypes(list, count, FALSE);
    list.AddTail(CString(u"Sub OnRefresh(bRet As Boolean) '#Handles Optional"));
    list.AddTail(CString(u"Sub OnFilter(bRet As Boolean) '#Handles Optional"));
    if (count) *count += 2;
    if (withVariables && Script)
        if (IDrawScriptHost* host = GetDrawScriptHost()) host->GetVariableHandlerPrototypes(*Script, list);
    return base;
}

void CDrawTraceDBWnd::GetTextStrings(CMapStringToString& map) {
    CDrawObj::GetTextStrings(map);
    for (const ListColumnSetting& c : Columns)
        if (!c.caption.IsEmpty()) map.SetAt(c.caption, CString());
    for (const ListButtonSetting& b : Buttons)
        if (!b.caption.IsEmpty()) map.SetAt(b.caption, CString());
    for (const CString* text : {&Project, &NetworkServer, &BackupServer})
        if (!text->IsEmpty()) map.SetAt(*text, CString());
}

void CDrawTraceDBWnd::ReplaceTextStrings(const CMapStringToString& map) {
    CDrawObj::ReplaceTextStrings(map);
    auto replace = [&](CString& text) {
        CString value;
        if (!text.IsEmpty() && map.Lookup(text, value) && !value.IsEmpty()) text = value;
    };
    for (ListColumnSetting& c : Columns) replace(c.caption);
    for (ListButtonSetting& b : Buttons) replace(b.caption);
    for (CString* text : {&Project, &NetworkServer, &BackupServer}) replace(*text);
}

BOOL CDrawTraceDBWnd::GetUsedVariables(CStringList& list) {
    if (!Variable.IsEmpty() && !list.Find(Variable)) list.AddTail(Variable);
    return CDrawObj::GetUsedVariables(list);
}

void CDrawTraceDBWnd::GetVariableNames(CMapStringToString& map) {
    CDrawObj::GetVariableNames(map);
    if (!Variable.IsEmpty()) map.SetAt(Variable, CString());
}

void CDrawTraceDBWnd::ReplaceVariableNames(const CMapStringToString& map) {
    CDrawObj::ReplaceVariableNames(map);
    CString value;
    if (!Variable.IsEmpty() && map.Lookup(Variable, value) && !value.IsEmpty()) Variable = value;
}

void CDrawTraceDBWnd::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawObj::CopyFrom(source, screen);
    const auto* s = dynamic_cast<const CDrawTraceDBWnd*>(&source);
    if (!s) return;
    CopyFrameFrom(*s);
    IncludeMilliseconds = s->IncludeMilliseconds;
    Project = s->Project;
    Variable = s->Variable;
    MaxCount = s->MaxCount;
    NetworkServer = s->NetworkServer;
    BackupServer = s->BackupServer;
}

CDrawObj* CDrawTraceDBWnd::Clone(IDrawScreen* screen) {
    auto* copy = new CDrawTraceDBWnd(LogicalRect);
    copy->CopyFrom(*this, screen);
    if (screen) screen->AddDrawObject(copy);
    return copy;
}

// ---- the stored forms ---------------------------------------------------------------------

void CDrawTraceDBWnd::SerializeXML(markup::CMarkupArchive& ar) {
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
        for (int i = 0; i < TRACE_FIELD_COUNT; ++i) ar.SetAttrib(kCaptionKeys[i], Columns[i].caption);
        for (int i = 0; i < TRACE_FIELD_COUNT; ++i)
            ar.SetAttrib(CString(kCaptionKeys[i]) + u"Pos", D(Columns[i].position));
        ar.SetAttrib(u"IncludeMilliseconds", B(IncludeMilliseconds));
        for (int i = 0; i < TRACE_FIELD_COUNT; ++i)
            ar.SetAttrib(CString(kCaptionKeys[i]) + u"Width", D(Columns[i].width));
        ar.SetAttrib(u"AutoLayout", B(AutoLayout));
        ar.SetAttrib(u"ShowControl", B(ShowControl));
        ar.SetAttrib(u"Clickable", B(Clickable));
        ar.SetAttrib(u"IconBtn", B(IconButtons));
        ar.SetAttrib(u"Refresh", B(Buttons[LOGWND_BUTTON_REFRESH].show));
        ar.SetAttrib(u"Filter", B(Buttons[LOGWND_BUTTON_FILTER].show));
        ar.SetAttrib(u"Size", U(BarSize));
        ar.SetAttrib(u"Pos", U(BarPos));
        ar.SetAttrib(u"RefreshTxt", Buttons[LOGWND_BUTTON_REFRESH].caption);
        ar.SetAttrib(u"FilterTxt", Buttons[LOGWND_BUTTON_FILTER].caption);
        ar.AddElem(u"Execution");
        ar.SetAttrib(u"Project", Project);
        ar.SetAttrib(u"Variable", Variable);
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
        for (int i = 0; i < TRACE_FIELD_COUNT; ++i) {
            Columns[i].caption = ar.GetAttrib(kCaptionKeys[i]);
            Read(ar, (CString(kCaptionKeys[i]) + u"Pos").GetString(), Columns[i].position);
        }
        ReadBool(ar, u"IncludeMilliseconds", IncludeMilliseconds);
        for (int i = 0; i < TRACE_FIELD_COUNT; ++i)
            Read(ar, (CString(kCaptionKeys[i]) + u"Width").GetString(), Columns[i].width);
        ReadBool(ar, u"AutoLayout", AutoLayout);
        ReadBool(ar, u"ShowControl", ShowControl);
        ReadBool(ar, u"Clickable", Clickable);
        ReadBool(ar, u"IconBtn", IconButtons);
        ReadBool(ar, u"Refresh", Buttons[LOGWND_BUTTON_REFRESH].show);
        ReadBool(ar, u"Filter", Buttons[LOGWND_BUTTON_FILTER].show);
        Read(ar, u"Size", BarSize);
        Read(ar, u"Pos", BarPos);
        Buttons[LOGWND_BUTTON_REFRESH].caption = ar.GetAttrib(u"RefreshTxt");
        Buttons[LOGWND_BUTTON_FILTER].caption = ar.GetAttrib(u"FilterTxt");
    }
    if (ar.FindElem(u"Execution")) {
        Project = ar.GetAttrib(u"Project");
        Variable = ar.GetAttrib(u"Variable");
        MaxCount = ParseUnsigned(ar.GetAttrib(u"MaxCount"), MaxCount);
        NetworkServer = ar.GetAttrib(u"NetworkServer");
        BackupServer = ar.GetAttrib(u"BackupServer");
    }
    CString unused;
    ::SerializeXMLTextElement(*this, ar, unused, ListFont, u"ListFont");
    CDrawObj::SerializeXML(ar);
}

void CDrawTraceDBWnd::Serialize(CArchive& ar) {
    ListButtonSetting& refresh = Buttons[LOGWND_BUTTON_REFRESH];
    ListButtonSetting& filter = Buttons[LOGWND_BUTTON_FILTER];
    if (ar.IsStoring()) {
        StoreRect(ar, LogicalRect);
        StoreBrush(ar, Brush);
        StorePen(ar, Pen);
        ar.Write(&ListFont, sizeof ListFont);
        ar << Border;
        for (int i = 0; i < kBodyFields; ++i) ar << Columns[i].caption;
        for (int i = 0; i < kBodyFields; ++i) ar << static_cast<int32_t>(Columns[i].position);
        StoreBool(ar, IncludeMilliseconds);
        for (int i = 0; i < kBodyFields; ++i) ar << static_cast<int32_t>(Columns[i].width);
        for (bool b : {AutoLayout, ShowControl, Clickable, IconButtons, refresh.show, filter.show}) StoreBool(ar, b);
        ar << BarSize << BarPos;
        ar << refresh.caption << filter.caption;
        ar << Project << Variable << static_cast<uint32_t>(MaxCount);
        ar << NetworkServer << BackupServer;
        for (int i = kBodyFields; i < TRACE_FIELD_COUNT; ++i) ar << static_cast<int32_t>(Columns[i].position);
        for (int i = kBodyFields; i < TRACE_FIELD_COUNT; ++i) ar << static_cast<int32_t>(Columns[i].width);
        for (int i = kBodyFields; i < TRACE_FIELD_COUNT; ++i) ar << Columns[i].caption;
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
    for (int i = 0; i < kBodyFields; ++i) ar >> Columns[i].caption;
    for (int i = 0; i < kBodyFields; ++i) Columns[i].position = LoadInt(ar);
    IncludeMilliseconds = LoadBool(ar);
    for (int i = 0; i < kBodyFields; ++i) Columns[i].width = LoadInt(ar);
    for (bool* b : {&AutoLayout, &ShowControl, &Clickable, &IconButtons, &refresh.show, &filter.show})
        *b = LoadBool(ar);
    ar >> BarSize >> BarPos;
    ar >> refresh.caption >> filter.caption;
    uint32_t maxCount = 0;
    ar >> Project >> Variable >> maxCount;
    MaxCount = maxCount;
    ar >> NetworkServer >> BackupServer;
    for (int i = kBodyFields; i < TRACE_FIELD_COUNT; ++i) Columns[i].position = LoadInt(ar);
    for (int i = kBodyFields; i < TRACE_FIELD_COUNT; ++i) Columns[i].width = LoadInt(ar);
    for (int i = kBodyFields; i < TRACE_FIELD_COUNT; ++i) ar >> Columns[i].caption;
    SerializeArrow(ar);
    SerializeExtFill(ar);
    CDrawObj::Serialize(ar);
    ValidateBrushStyles();
}

// ---- the frame's hooks --------------------------------------------------------------------

bool CDrawTraceDBWnd::IsButtonLaidOut(int button) {
    if (button == LOGWND_BUTTON_FILTER && IsClientCopy()) return false;
    return CListWindowFrame::IsButtonLaidOut(button);
}

void CDrawTraceDBWnd::RunButton(int button) {
    if (button == LOGWND_BUTTON_REFRESH) {
        if (FireEventBool(LOGWND_EVENT_REFRESH)) LoadData();
    } else if (button == LOGWND_BUTTON_FILTER) {
        // The filter dialog belongs to the window's network and command side.
        FireEventBool(LOGWND_EVENT_FILTER);
    }
}

void CDrawTraceDBWnd::RunButtonAction(int button) { RunButton(button); }

BOOL CDrawTraceDBWnd::OnKeyDown(UINT key, UINT repeat, UINT flags) {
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

void CDrawTraceDBWnd::OnControlCreated() {
    // The trace rows are a flat list sorted by the control's own comparison.
    Control.ModifyStyle(RCS_TREE, 0);
    Control.m_pCompareFunction = nullptr;
    Control.m_pCompareContext = nullptr;
    if (!GetGlobalData().m_nRowsOneColor) {
        Control.ModifyStyle(0, RCS_ALTERNATEROWS);
        Control.InsertColor(GetHighlightColor(Brush.lbColor));
    }
}

void CDrawTraceDBWnd::SetVisible(BOOL show) {
    const bool wasShown = Shown;
    CDrawObj::SetVisible(show);
    ApplyColumnSettings();
    if (Visible && !wasShown && Running) LoadData();
}

void CDrawTraceDBWnd::ApplyStyleSource() {
    CDrawObj::ApplyStyleSource();
    if ((StyleSourceBack || StyleSourceFore || StyleSourceFont) && Screen) {
        if (auto* style = dynamic_cast<CDrawTraceDBWnd*>(Screen->FindStyleTemplate(GetRuntimeClass()));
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

BOOL CDrawTraceDBWnd::CopyStyleFrom(CDrawObj* symbol, CDrawObj* keep, const CString& pubName, DWORD keepFlags, int& counter,
                          BOOL children) {
    const BOOL result = CDrawObj::CopyStyleFrom(symbol, keep, pubName, keepFlags, counter, children);
    if (auto* s = dynamic_cast<CDrawTraceDBWnd*>(symbol); s && s != this && !((GetPresOptions() | keepFlags) & kPresText))
        ListFont = s->ListFont;
    Invalidate();
    return result;
}

// ---- run time -----------------------------------------------------------------------------

BOOL CDrawTraceDBWnd::StartRuntime(BOOL firstStart) {
    RecalcLayout(TRUE);
    if (!GetControl()) return FALSE;
    CDrawObj::StartRuntime(firstStart);
    PressedBits = PushedBits = CheckedBits = 0;
    EnabledBits = 0x3;
    LoadData();
    Running = 1;
    return TRUE;
}

void CDrawTraceDBWnd::StopRuntime() {
    // A load still running ends here; the next load opens the database again.
    LoadRunning = 0;
    Recordset.reset();
    if (Database) {
        Database->ImdbHandle = nullptr;
        Database->Close();
    }
    Imdb.reset();
    if (Screen) Screen->UnregisterTimedObject(this);
    CDrawObj::StopRuntime();
}

BOOL CDrawTraceDBWnd::OnVariableValueChanged(CDBVariableObj* variable) {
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
