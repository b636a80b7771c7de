// Historical-log window: settings, their stored forms, copies and
// registration.
#include "platform/platform.h"

#include "runtime/drawing/viewers/DrawHisLogWnd.h"

#include "platform/mfc/Archive.h"
#include "runtime/drawing/core/KindSupport.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/DrawArchive.h"
#include "runtime/drawing/viewers/DrawHisLogWndStrings.h"
#include "runtime/drawing/viewers/DrawTraceDBWnd.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/shell/GlobalDrawing.h"

#include <mutex>

using namespace drawxml;
using namespace drawarchive;

// Keeps the settings of a log window and moves them between an XML form, a binary form and copies
// of the object. Both constructors run SetDefaults, so loading and copying start from a fully set
// up object with its columns in place. The work shared with other log windows is left to the base
// class helpers, which the two serializers call between their own fields; in the binary form that
// sequence is the format itself.
IMPLEMENT_SERIAL(CDrawHisLogWnd, CDrawObj, 0)

namespace {
// Built on first use, so the heap is there for the first window whatever the order in which static
// objects are set up.
CFixedHeapClass& WindowHeap() {
    static CFixedHeapClass heap(u"DrawHisLogWnd", false, 16528);
    return heap;
}
}  // namespace

DRAWKIND_POOLED(CDrawHisLogWnd, WindowHeap, m_nDrawHisLogWndhHeap)

namespace {

// Setting keys of the eight fields, in kind order.
const char16_t* const kCaptionKeys[HISLOG_FIELD_COUNT] = {u"Text", u"Time",     u"User",     u"Event",
                                                          u"Desc", u"Duration", u"EventNum", u"Comment"};
// Indexed by field kind, like kCaptionKeys: Text, Time, User and Desc take places 0 to 3, and the
// four fields at -1 get none.
const int kDefaultPositions[HISLOG_FIELD_COUNT] = {0, 1, 2, -1, 3, -1, -1, -1};

}  // namespace

CDrawHisLogWnd::CDrawHisLogWnd() { SetDefaults(); }
CDrawHisLogWnd::CDrawHisLogWnd(const RECT& rect) : CLogWindowBase(rect) { SetDefaults(); }

// Called from this class's constructors, where virtual calls already reach its own overrides such
// as GetDefaultFieldCaption; from a base constructor they would not.
void CDrawHisLogWnd::SetDefaults() {
    RegisterLogWindowStrings();
    // The historical-log window keeps the drawing object's colours.
    Pen.lopnColor = 0xC0000008;  // the system window-text colour
    Brush.lbColor = 0xC0000005;  // the system window colour
    InitLogDefaults(kDefaultPositions, HISLOG_FIELD_COUNT);
}

CDrawHisLogWnd::~CDrawHisLogWnd() = default;

CString CDrawHisLogWnd::GetDefaultFieldCaption(int kind) const { return LoadStringResource(HisLogCaptionId(kind)); }

UINT CDrawHisLogWnd::GetTypeTextId() const { return IDS_HISLOG_TYPE; }

void CDrawHisLogWnd::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawObj::CopyFrom(source, screen);
    const auto* s = dynamic_cast<const CDrawHisLogWnd*>(&source);
    // A source of another kind passes on only what CDrawObj copies; the log settings here stay
    // unchanged.
    if (!s) return;
    CopyLogFrom(*s);
    FormatDuration = s->FormatDuration;
    FormatDateTime = s->FormatDateTime;
    FlatGrid = s->FlatGrid;
    EventType = s->EventType;
}

CDrawObj* CDrawHisLogWnd::Clone(IDrawScreen* screen) { return CloneAs<CDrawHisLogWnd>(screen); }

// ---- the stored forms ---------------------------------------------------------------------

void CDrawHisLogWnd::SerializeXML(markup::CMarkupArchive& ar) {
    SerializeXMLHead(ar);
    if (ar.IsStoring()) {
        ar.AddElem(u"style");
        SerializeXMLColumns(ar, kCaptionKeys, HISLOG_FIELD_COUNT);
        ar.SetAttrib(u"FormatDuration", FormatDuration);
        ar.SetAttrib(u"FormatDateTime", FormatDateTime);
        ar.SetAttrib(u"IncludeMilliseconds", FlagText(IncludeMilliseconds));
        SerializeXMLWidths(ar, kCaptionKeys, HISLOG_FIELD_COUNT);
        SerializeXMLBarFlags(ar);
        ar.SetAttrib(u"FlatGrid", FlagText(FlatGrid));
        SerializeXMLBarRest(ar);
        // Stored through the execution helper and not as a style attribute, so the reader looks
        // for it there too.
        StoreXMLExecution(ar, u"EventType", U(EventType));
        SerializeXMLTail(ar);
        return;
    }
    // Without a style element the columns, formats and flags keep the values they had.
    if (ar.FindElem(u"style")) {
        SerializeXMLColumns(ar, kCaptionKeys, HISLOG_FIELD_COUNT);
        FormatDuration = ar.GetAttrib(u"FormatDuration");
        FormatDateTime = ar.GetAttrib(u"FormatDateTime");
        ReadBool(ar, u"IncludeMilliseconds", IncludeMilliseconds);
        SerializeXMLWidths(ar, kCaptionKeys, HISLOG_FIELD_COUNT);
        SerializeXMLBarFlags(ar);
        ReadBool(ar, u"FlatGrid", FlatGrid);
        SerializeXMLBarRest(ar);
    }
    // Read outside the style block, so it is found even when that element is absent. The present
    // value is handed to ParseUnsigned as the fallback.
    if (CString eventType; ReadXMLExecution(ar, u"EventType", eventType))
        EventType = static_cast<BYTE>(ParseUnsigned(eventType, EventType));
    SerializeXMLTail(ar);
}

void CDrawHisLogWnd::Serialize(CArchive& ar) {
    SerializeHead(ar);
    if (ar.IsStoring()) {
        // The binary form has no names, so the loading half must read the same items in the same
        // order. The columns go in separate passes, all captions, then all positions and, after
        // the formats, all widths. Their number is not written: Columns must already have its full
        // size when loading.
        for (const ListColumnSetting& c : Columns) ar << c.caption;
        for (const ListColumnSetting& c : Columns) ar << static_cast<int32_t>(c.position);
        ar << FormatDuration << FormatDateTime;
        StoreBool(ar, IncludeMilliseconds);
        for (const ListColumnSetting& c : Columns) ar << static_cast<int32_t>(c.width);
        SerializeBar(ar);
        ar << Project << EventType << static_cast<uint32_t>(MaxCount);
        ar << NetworkServer << BackupServer;
        StoreBool(ar, FlatGrid);
        SerializeTail(ar);
        return;
    }
    for (ListColumnSetting& c : Columns) ar >> c.caption;
    for (ListColumnSetting& c : Columns) c.position = LoadInt(ar);
    ar >> FormatDuration >> FormatDateTime;
    IncludeMilliseconds = LoadBool(ar);
    for (ListColumnSetting& c : Columns) c.width = LoadInt(ar);
    SerializeBar(ar);
    // Read through a 32-bit local to match the width written, whatever type MaxCount has.
    uint32_t maxCount = 0;
    ar >> Project >> EventType >> maxCount;
    MaxCount = maxCount;
    ar >> NetworkServer >> BackupServer;
    FlatGrid = LoadBool(ar);
    SerializeTail(ar);
}

// ---- the frame's hooks --------------------------------------------------------------------

// ---- run time -----------------------------------------------------------------------------

void RegisterLogWindowKinds() {
    static std::once_flag once;
    // Repeated calls, from other threads as well, register the two kinds once. The names given
    // here are the keys for the registry.
    std::call_once(once, [] {
        RegisterDrawObjectType(u"HisLogWnd", RUNTIME_CLASS(CDrawHisLogWnd));
        RegisterDrawObjectType(u"TraceDBWnd", RUNTIME_CLASS(CDrawTraceDBWnd));
    });
}
