// Trace window: settings, their stored forms, variables, copies, the flat
// list and the stop that closes the database.
#include "platform/platform.h"

#include "runtime/drawing/viewers/DrawTraceDBWnd.h"

#include "platform/mfc/Archive.h"
#include "runtime/drawing/core/KindSupport.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/viewers/DrawHisLogWnd.h"
#include "runtime/drawing/core/DrawArchive.h"
#include "runtime/drawing/viewers/DrawHisLogWndStrings.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/shell/GlobalDrawing.h"

using namespace drawxml;
using namespace drawarchive;

// Keeps a trace window's settings and carries them between their forms. Both constructors fill in
// the defaults, Serialize and SerializeXML each handle storing and loading in one method, and
// CopyFrom serves copies of the same kind. The variable methods add this window's Variable to what
// the base class reports or renames. StopRuntime ends a load that is still running and closes its
// database.
IMPLEMENT_SERIAL(CDrawTraceDBWnd, CDrawObj, 0)

namespace {
// The pool is built at the first call, so it does not depend on the order in which static objects
// of different files are set up.
CFixedHeapClass& WindowHeap() {
    static CFixedHeapClass heap(u"DrawTraceWnd", false, 16530);
    return heap;
}
}  // namespace

DRAWKIND_POOLED(CDrawTraceDBWnd, WindowHeap, m_nDrawTraceDBWndhHeap)

namespace {

const char16_t* const kCaptionKeys[TRACE_FIELD_COUNT] = {
    u"Time",    u"User",      u"Action",  u"Before",   u"After",   u"Value",
    u"Quality", u"TimeStamp", u"VarName", u"VarGroup", u"VarDesc",
};
// Indexed by field kind, the value being the column's place: Before and After hold -1 and take
// none, so Value follows Action (2) at place 3.
const int kDefaultPositions[TRACE_FIELD_COUNT] = {0, 1, 2, -1, -1, 3, 4, -1, -1, -1, -1};
// The compiled record keeps the first seven fields in its body and the
// four added later at its end.
constexpr int kBodyFields = 7;

}  // namespace

CDrawTraceDBWnd::CDrawTraceDBWnd() { SetDefaults(); }
CDrawTraceDBWnd::CDrawTraceDBWnd(const RECT& rect) : CLogWindowBase(rect) { SetDefaults(); }

// Runs in the constructor body, so virtual calls made from here reach this class's overrides. The
// texts are registered first because GetDefaultFieldCaption reads them from the string table.
void CDrawTraceDBWnd::SetDefaults() {
    RegisterLogWindowStrings();
    // A new trace window shows white text on a grey list.
    Pen.lopnColor = 0xFFFFFF;
    Brush.lbColor = 0x808080;
    InitLogDefaults(kDefaultPositions, TRACE_FIELD_COUNT);
}

CDrawTraceDBWnd::~CDrawTraceDBWnd() = default;

CString CDrawTraceDBWnd::GetDefaultFieldCaption(int kind) const { return LoadStringResource(TraceCaptionId(kind)); }

UINT CDrawTraceDBWnd::GetTypeTextId() const { return IDS_TRACE_TYPE; }

BOOL CDrawTraceDBWnd::GetUsedVariables(CStringList& list) {
    // The search keeps a variable that is already listed from being added a second time.
    if (!Variable.IsEmpty() && !list.Find(Variable)) list.AddTail(Variable);
    return CDrawObj::GetUsedVariables(list);
}

void CDrawTraceDBWnd::GetVariableNames(CMapStringToString& map) {
    CDrawObj::GetVariableNames(map);
    // A map holds one entry per key, so no search is needed; a value already stored under this
    // name is replaced by the empty one.
    if (!Variable.IsEmpty()) map.SetAt(Variable, CString());
}

void CDrawTraceDBWnd::ReplaceVariableNames(const CMapStringToString& map) {
    CDrawObj::ReplaceVariableNames(map);
    ReplaceFromMap(map, Variable);
}

void CDrawTraceDBWnd::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawObj::CopyFrom(source, screen);
    const auto* s = dynamic_cast<const CDrawTraceDBWnd*>(&source);
    // A source of another kind passes on just the part that CDrawObj copies.
    if (!s) return;
    CopyLogFrom(*s);
    Variable = s->Variable;
}

CDrawObj* CDrawTraceDBWnd::Clone(IDrawScreen* screen) { return CloneAs<CDrawTraceDBWnd>(screen); }

// ---- the stored forms ---------------------------------------------------------------------

void CDrawTraceDBWnd::SerializeXML(markup::CMarkupArchive& ar) {
    // Head, style, execution and tail come in the same order for storing and loading.
    SerializeXMLHead(ar);
    SerializeXMLStyle(ar, kCaptionKeys, TRACE_FIELD_COUNT);
    if (ar.IsStoring()) {
        StoreXMLExecution(ar, u"Variable", Variable);
        SerializeXMLTail(ar);
        return;
    }
    ReadXMLExecution(ar, u"Variable", Variable);
    SerializeXMLTail(ar);
}

void CDrawTraceDBWnd::Serialize(CArchive& ar) {
    SerializeHead(ar);
    if (ar.IsStoring()) {
        // The items carry no names, so the loading half below must read the same items with the
        // same types in the same order. One item added or moved on one side shifts everything
        // after it.
        for (int i = 0; i < kBodyFields; ++i) ar << Columns[i].caption;
        for (int i = 0; i < kBodyFields; ++i) ar << static_cast<int32_t>(Columns[i].position);
        StoreBool(ar, IncludeMilliseconds);
        for (int i = 0; i < kBodyFields; ++i) ar << static_cast<int32_t>(Columns[i].width);
        SerializeBar(ar);
        ar << Project << Variable << static_cast<uint32_t>(MaxCount);
        ar << NetworkServer << BackupServer;
        // The four later fields come as positions, widths, captions, whereas the body starts with
        // the captions.
        for (int i = kBodyFields; i < TRACE_FIELD_COUNT; ++i) ar << static_cast<int32_t>(Columns[i].position);
        for (int i = kBodyFields; i < TRACE_FIELD_COUNT; ++i) ar << static_cast<int32_t>(Columns[i].width);
        for (int i = kBodyFields; i < TRACE_FIELD_COUNT; ++i) ar << Columns[i].caption;
        SerializeTail(ar);
        return;
    }
    for (int i = 0; i < kBodyFields; ++i) ar >> Columns[i].caption;
    for (int i = 0; i < kBodyFields; ++i) Columns[i].position = LoadInt(ar);
    IncludeMilliseconds = LoadBool(ar);
    for (int i = 0; i < kBodyFields; ++i) Columns[i].width = LoadInt(ar);
    SerializeBar(ar);
    // Stored as 32 bits, so it is read into a variable of exactly that size before it goes to the
    // member.
    uint32_t maxCount = 0;
    ar >> Project >> Variable >> maxCount;
    MaxCount = maxCount;
    ar >> NetworkServer >> BackupServer;
    for (int i = kBodyFields; i < TRACE_FIELD_COUNT; ++i) Columns[i].position = LoadInt(ar);
    for (int i = kBodyFields; i < TRACE_FIELD_COUNT; ++i) Columns[i].width = LoadInt(ar);
    for (int i = kBodyFields; i < TRACE_FIELD_COUNT; ++i) ar >> Columns[i].caption;
    SerializeTail(ar);
}

// ---- the frame's hooks --------------------------------------------------------------------

void CDrawTraceDBWnd::OnControlCreated() {
    // The trace rows are a flat list sorted by the control's own comparison.
    Control.ModifyStyle(RCS_TREE, 0);
    CLogWindowBase::OnControlCreated();
}

// ---- run time -----------------------------------------------------------------------------

void CDrawTraceDBWnd::StopRuntime() {
    // A load still running ends here; the next load opens the database again.
    LoadRunning = 0;
    // LoadRunning is already 0 here, so a LoadStep that still arrives returns at its first check
    // and does not touch the closed database.
    CloseDatabase();
    CLogWindowBase::StopRuntime();
}
