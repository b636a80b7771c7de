// Data-logger window: settings, their stored forms, copies, texts, the
// logger's columns and registration.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/DrawDLRwnd.h"
#include "runtime/drawing/datawnd/DrawHourSelector.h"
#include "runtime/drawing/datawnd/DrawGridBox.h"

#include "platform/mfc/Archive.h"
#include "runtime/drawing/core/KindSupport.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/datawnd/DrawRecipeWnd.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/DrawArchive.h"
#include "runtime/drawing/viewers/DrawHisLogWndProject.h"
#include "runtime/drawing/viewers/DrawHisLogWndStrings.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/logging/Report.h"

#include <algorithm>
#include <mutex>

using namespace drawxml;
using namespace drawarchive;

// Keeps the data-logger window's settings through creation, copying and both stored forms, and
// builds the columns of its logger. Loading fills the logger name and two column maps; the column
// build then finds the logger, copies its definition and defines one sub-item per caption after
// the fixed fields, placed and sized by the maps. The build compares the logger name with the one
// it last built for, so a changed name is enough to have the columns defined again.
IMPLEMENT_SERIAL(CDrawDLRWnd, CDrawObj, 0)

namespace {

CFixedHeapClass& WindowHeap() {
    static CFixedHeapClass heap(u"DrawDataLoggerWnd", false, 16529);
    return heap;
}

// Shared by all windows. Until a lookup is installed it is null, and every search for a logger
// gives null.
CDrawDLRWnd::DataLoggerLookup g_lookup = nullptr;

enum : UINT {
    IDS_DLR_TYPE = 10043,
    IDS_DLR_FIRST_CAPTION = 63974,  // "Event Time", "User", "Reason"
};

const StringResource kDataWindowStrings[] = {
    {IDS_DLR_TYPE, u"Data Logger/Recipe Window"},
    {IDS_DLR_FIRST_CAPTION, u"Event Time"},
    {IDS_DLR_FIRST_CAPTION + 1, u"User"},
    {IDS_DLR_FIRST_CAPTION + 2, u"Reason"},
};

// Indexed by DLRField, as are the default positions below, so both must keep the order time, user,
// reason.
const char16_t* const kCaptionKeys[DLR_FIELD_COUNT] = {u"Time", u"User", u"Reason"};
const int kDefaultPositions[DLR_FIELD_COUNT] = {0, 1, -1};

}  // namespace

void dlrwnd::SerializeXMLColumnMap(markup::CMarkupArchive& ar, const char16_t* element, CDLRColumnMap& map) {
    if (ar.IsStoring()) {
        ar.AddElem(element);
        ar.IntoElem();
        for (const auto& [key, value] : map.Entries) {
            ar.AddElem(u"item");
            ar.SetAttrib(u"key", key);
            ar.SetAttrib(u"value", D(value));
        }
        ar.OutOfElem();
        return;
    }
    // Loading replaces the map: a file without the element leaves it empty instead of keeping old
    // entries.
    map.Clear();
    if (!ar.FindElem(element)) return;
    ar.IntoElem();
    while (ar.FindElem(u"item")) {
        const CString key = ar.GetAttrib(u"key");
        // The list ends at the first entry without a caption.
        if (key.IsEmpty()) break;
        int value = 0;
        Read(ar, u"value", value);
        map.Set(key, value);
    }
    ar.OutOfElem();
}

void dlrwnd::SerializeColumnMap(CArchive& ar, CDLRColumnMap& map) {
    if (ar.IsStoring()) {
        // The record carries no names or end mark, so the count must come first and each caption
        // directly before its value, as the loading half reads them.
        ar << static_cast<uint32_t>(map.Entries.size());
        for (const auto& [key, value] : map.Entries) ar << key << static_cast<int32_t>(value);
        return;
    }
    map.Clear();
    uint32_t count = 0;
    ar >> count;
    for (uint32_t i = 0; i < count; ++i) {
        CString key;
        ar >> key;
        // A repeated caption overwrites the earlier one: the pairs A=1, B=2, A=5 load as two
        // entries, A=5 and B=2.
        map.Set(key, LoadInt(ar));
    }
}

// ---- the column maps ---------------------------------------------------------------------

bool CDLRColumnMap::Lookup(const CString& key, int& value) const {
    // The value is written only when the caption is found, so a caller can preset a fallback such
    // as -1.
    for (const auto& [k, v] : Entries)
        if (k == key) {
            value = v;
            return true;
        }
    return false;
}

// Keeps captions unique. A known caption keeps its place in the stored order and only its value
// changes; a new one goes to the end.
void CDLRColumnMap::Set(const CString& key, int value) {
    for (auto& [k, v] : Entries)
        if (k == key) {
            v = value;
            return;
        }
    Entries.emplace_back(key, value);
}

// ---- the object ----------------------------------------------------------------------------

DRAWKIND_POOLED(CDrawDLRWnd, WindowHeap, m_nDrawDLWndhHeap)

void CDrawDLRWnd::SetDataLoggerLookup(DataLoggerLookup lookup) { g_lookup = lookup; }

// Gives the definition as the lookup returns it. FindLogger, in contrast, also fills in missing
// quoted column names, which the statement needs.
CReport* CDrawDLRWnd::LookupDataLogger(CWdeDoc* project, const CString& name) {
    return project && g_lookup && !name.IsEmpty() ? g_lookup(project, name) : nullptr;
}

CDrawDLRWnd::CDrawDLRWnd() { SetDefaults(); }
CDrawDLRWnd::CDrawDLRWnd(const RECT& rect) : CLogWindowBase(rect) { SetDefaults(); }

// Runs from both constructors, so a window made for loading and one made at a rectangle start with
// the same settings.
void CDrawDLRWnd::SetDefaults() {
    RegisterLogWindowStrings();
    RegisterStringResources(kDataWindowStrings);
    // A new window shows white text on a grey list.
    Pen.lopnColor = 0xFFFFFF;
    Brush.lbColor = 0x808080;
    InitLogDefaults(kDefaultPositions, DLR_FIELD_COUNT);
}

CDrawDLRWnd::~CDrawDLRWnd() = default;

UINT CDrawDLRWnd::GetTypeTextId() const { return IDS_DLR_TYPE; }

CString CDrawDLRWnd::GetDefaultFieldCaption(int kind) const {
    // The captions have consecutive string ids: kind 2 loads 63976. A kind outside 0 to 2 gives an
    // empty caption.
    return kind >= 0 && kind < DLR_FIELD_COUNT ? LoadStringResource(IDS_DLR_FIRST_CAPTION + kind) : CString();
}

void CDrawDLRWnd::GetTextStrings(CMapStringToString& map) {
    CLogWindowBase::GetTextStrings(map);
    // The logger name is offered among the replaceable texts, so a text replacement can point the
    // window at another logger.
    if (!DLR.IsEmpty()) map.SetAt(DLR, CString());
}

void CDrawDLRWnd::ReplaceTextStrings(const CMapStringToString& map) {
    CLogWindowBase::ReplaceTextStrings(map);
    // This bypasses SetDataLogger, so the stored column positions stay in use under the replaced
    // name.
    ReplaceFromMap(map, DLR);
}

void CDrawDLRWnd::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawObj::CopyFrom(source, screen);
    // A source of another kind passes on only the common object settings. The logger found, its
    // copy and the name the columns were built for are not taken over here, as they belong to the
    // running window.
    const auto* s = dynamic_cast<const CDrawDLRWnd*>(&source);
    if (!s) return;
    CopyLogFrom(*s);
    DLR = s->DLR;
    MapPos = s->MapPos;
    MapWidth = s->MapWidth;
    UseMapPositions = s->UseMapPositions;
}

CDrawObj* CDrawDLRWnd::Clone(IDrawScreen* screen) { return CloneAs<CDrawDLRWnd>(screen); }

// The maps are kept, but only the widths still apply, by caption. A local read still running ends
// at its next step, because LoadStep needs Logger.
void CDrawDLRWnd::SetDataLogger(const CString& name) {
    DLR = name;
    UseMapPositions = false;
    Logger = nullptr;
}

// ---- the stored forms ---------------------------------------------------------------------

void CDrawDLRWnd::SerializeXML(markup::CMarkupArchive& ar) {
    SerializeXMLHead(ar);
    SerializeXMLStyle(ar, kCaptionKeys, DLR_FIELD_COUNT);
    if (ar.IsStoring()) {
        dlrwnd::SerializeXMLColumnMap(ar, u"MapPos", MapPos);
        dlrwnd::SerializeXMLColumnMap(ar, u"MapWidth", MapWidth);
        StoreXMLExecution(ar, u"DLR", DLR);
        SerializeXMLTail(ar);
        return;
    }
    dlrwnd::SerializeXMLColumnMap(ar, u"MapPos", MapPos);
    dlrwnd::SerializeXMLColumnMap(ar, u"MapWidth", MapWidth);
    // The width map decides, not the position map: without stored widths the columns take their
    // natural order even if positions were read.
    UseMapPositions = !MapWidth.IsEmpty();
    ReadXMLExecution(ar, u"DLR", DLR);
    SerializeXMLTail(ar);
}

// The compiled record is purely positional. Loading must take each field in the order and width in
// which storing wrote it, so a change to one half needs the same change in the other.
void CDrawDLRWnd::Serialize(CArchive& ar) {
    SerializeHead(ar);
    if (ar.IsStoring()) {
        // No column count is stored. Both halves rely on Columns having the same number of entries
        // when the record is written and read.
        for (const ListColumnSetting& c : Columns) ar << c.caption;
        for (const ListColumnSetting& c : Columns) ar << static_cast<int32_t>(c.position);
        StoreBool(ar, IncludeMilliseconds);
        for (const ListColumnSetting& c : Columns) ar << static_cast<int32_t>(c.width);
        dlrwnd::SerializeColumnMap(ar, MapPos);
        dlrwnd::SerializeColumnMap(ar, MapWidth);
        SerializeBar(ar);
        ar << Project << DLR << static_cast<uint32_t>(MaxCount);
        ar << NetworkServer << BackupServer;
        SerializeTail(ar);
        return;
    }
    for (ListColumnSetting& c : Columns) ar >> c.caption;
    for (ListColumnSetting& c : Columns) c.position = LoadInt(ar);
    IncludeMilliseconds = LoadBool(ar);
    for (ListColumnSetting& c : Columns) c.width = LoadInt(ar);
    dlrwnd::SerializeColumnMap(ar, MapPos);
    dlrwnd::SerializeColumnMap(ar, MapWidth);
    // Not stored but derived, as in the XML form, so it has to follow the reading of MapWidth.
    UseMapPositions = !MapWidth.IsEmpty();
    SerializeBar(ar);
    // Read through a 32-bit local, so that the stream advances by the four bytes that were
    // written.
    uint32_t maxCount = 0;
    ar >> Project >> DLR >> maxCount;
    MaxCount = maxCount;
    ar >> NetworkServer >> BackupServer;
    SerializeTail(ar);
}

// ---- the logger and its columns -----------------------------------------------------------

CWdeDoc* CDrawDLRWnd::GetLoggerProject() {
    CWdeDoc* project = GetProjectDoc();
    // An empty Project means the screen's own project. A named child project needs the viewer
    // link; without it the result is null and no logger is found.
    if (!project || Project.IsEmpty()) return project;
    IHistoryViewerProject* link = GetHistoryViewerProject();
    return link ? link->GetChildProject(project, Project) : nullptr;
}

CReport* CDrawDLRWnd::FindLogger() {
    CWdeDoc* project = GetLoggerProject();
    if (!project || DLR.IsEmpty() || !g_lookup) return nullptr;
    // The definition belongs to the project, not to the window. Filling in its column names here
    // lets BuildQuery and SortableColumns rely on them.
    CReport* logger = g_lookup(project, DLR);
    // A definition that never ran has no quoted names yet.
    if (logger && logger->QuotedTimeCol.IsEmpty()) logger->ApplyDefaultColumnNames();
    return logger;
}

// Fixes the order of the cells as well. A column A with quality and time stamp, followed by a
// plain column B, gives A, A's quality, A's time stamp, B in sub-items 3 to 6. LoadStep and
// AddRecordRow collect their cells in this same order, so all three must change together.
std::vector<CString> CDrawDLRWnd::LoggerColumnCaptions() const {
    std::vector<CString> captions;
    if (!LoggerCopy) return captions;
    for (const CReportColumn* c : LoggerCopy->Columns) {
        captions.push_back(c->Name);
        if (c->AddQualityCol) captions.push_back(c->GetQualityColName());
        if (c->AddTimeStampCol) captions.push_back(c->GetTimeStampColName());
        if (c->AddNumUpdatesCol) captions.push_back(c->GetNumUpdatesColName());
    }
    return captions;
}

void CDrawDLRWnd::OnControlCreated() {
    // The logger's rows are a flat list sorted by the control's own comparison.
    Control.ModifyStyle(RCS_TREE, 0);
    CLogWindowBase::OnControlCreated();
    // With the name emptied, the next build for a named logger defines its sub-items again in the
    // new control.
    ColumnsBuiltFor.Empty();
}

void CDrawDLRWnd::ApplyKindColumns() {
    const bool changed = DLR != ColumnsBuiltFor || !LoggerCopy;
    if (changed) {
        CReport* logger = FindLogger();
        // Columns and rows work from the window's own copy, which outlives the pointer that
        // EndLoad clears. An unknown logger leaves an empty copy and so no logger columns.
        LoggerCopy = std::make_unique<CReport>(logger ? logger->GetProject() : nullptr);
        if (logger) *LoggerCopy = *logger;
        while (Control.GetSubItemCount() > DLR_FIELD_COUNT) Control.UndefineSubItem(Control.GetSubItemCount() - 1);
    }
    const std::vector<CString> captions = LoggerColumnCaptions();
    // Shown in the order of their header positions.
    std::vector<std::pair<int, int>> shown;  // position, sub-item
    for (size_t i = 0; i < captions.size(); ++i) {
        const int sub = DLR_FIELD_COUNT + static_cast<int>(i);
        // Screen texts are translated; a printout keeps the logger's own names.
        const CString translated = Screen && !Printing ? Screen->TranslateString(captions[i]) : captions[i];
        if (changed) {
            ReportSubItemInfo field;
            field.caption = translated;
            field.format = Control.GetSubItem(DLR_FIELD_TIME).format;
            field.width = -1;
            field.minWidth = 25;
            field.maxWidth = 0;
            Control.DefineSubItem(sub, field);
        } else {
            Control.SetSubItemCaption(sub, translated);
        }
        // In natural order the position equals the sub-item, so the first logger column goes to
        // position 3. Otherwise the map is asked by the logger's caption, then by the translated
        // one; a column found under neither is not shown.
        int position = -1;
        if (!UseMapPositions)
            position = sub;
        else if (!MapPos.Lookup(captions[i], position) && !MapPos.Lookup(translated, position))
            position = -1;
        if (position < 0) continue;
        shown.emplace_back(position, sub);
        // The map holds unzoomed widths: 75 at a zoom of 1.5 sets 112, the fraction being cut off.
        int width = -1;
        if (MapWidth.Lookup(captions[i], width) || MapWidth.Lookup(translated, width))
            Control.SetSubItemWidth(sub, static_cast<int>(width * ZoomX));
    }
    // Activating in rising order puts the columns to the left in place first: positions 5, 3, 4
    // are activated as 3, 4, 5. Equal positions are ordered by sub-item.
    std::stable_sort(shown.begin(), shown.end());
    for (const auto& [position, sub] : shown) Control.ActivateSubItem(sub, position);
    // The next call for the same name only renews captions, positions and widths.
    ColumnsBuiltFor = DLR;
}

// ---- run time -----------------------------------------------------------------------------

void CDrawDLRWnd::StopRuntime() {
    // A read still running ends here; the next refresh opens the database again.
    EndLoad();
    // A retry still waiting would otherwise be taken up by LoadStep before anything else.
    Net.retryAt = 0;
    ColumnVariables.clear();
    CLogWindowBase::StopRuntime();
}

void RegisterDataWindowKinds() {
    static std::once_flag once;
    // Repeated or simultaneous calls enter this kind only once.
    std::call_once(once, [] { RegisterDrawObjectType(u"DLRWnd", RUNTIME_CLASS(CDrawDLRWnd)); });
    RegisterRecipeWindowKind();
    RegisterGridBoxKind();
    RegisterHourSelectorKind();
}
