// CDynamicDrawObj: the settings of the animation kinds and their stored forms.
#include "platform/platform.h"

#include "runtime/drawing/core/DynamicDrawObj.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/SettingsTable.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

using namespace drawxml;
using markup::CMarkupArchive;

namespace {
// A function-local static is built on first use, so an object created during another unit's static
// initialisation still finds a finished heap. new, delete and the live count share this one pool.
CFixedHeapClass& DynamicsHeap() {
    static CFixedHeapClass heap(u"DrawDynamics", false, 16545);
    return heap;
}
}  // namespace

void* CDynamicDrawObj::operator new(size_t size) {
    CFixedHeapClass& heap = DynamicsHeap();
    // The limit is read from the global data when no object is alive: at the first allocation and
    // again after the pool has emptied. A changed m_nDrawDynamicHeap therefore has no effect while
    // a single object still lives.
    if (heap.LiveCount() == 0) heap.SetLimit(GetGlobalData().m_nDrawDynamicHeap);
    return heap.Allocate(size);
}

void CDynamicDrawObj::operator delete(void* p) {
    // The language leaves open whether a delete expression on null calls this function, so null is
    // filtered out before the heap sees it.
    if (p) DynamicsHeap().Release(p);
}

UINT CDynamicDrawObj::GetLiveCount() { return DynamicsHeap().LiveCount(); }

// VariantInit has to come before any other use of m_value, because the destructor hands it to
// VariantClear, which would otherwise act on an undefined type tag.
CDynamicDrawObj::CDynamicDrawObj(CDrawObj* owner) : m_pOwner(owner) { VariantInit(&m_value); }

CDynamicDrawObj::~CDynamicDrawObj() {
    // Stop comes first, while the links, saved strings and image cache are still intact; they are
    // destroyed after this body ends. VariantClear then frees a string or releases an interface
    // the value may still hold.
    if (m_running) Stop();
    VariantClear(&m_value);
}

// Copies the settings of the fourteen kinds. Owner, run flag, variable links, blinkers and saved
// state stay those of the target. A new kind has to be added here by hand, or copies would
// silently lose it.
CDynamicDrawObj& CDynamicDrawObj::operator=(const CDynamicDrawObj& s) {
    if (this == &s) return *this;
    Visible = s.Visible;
    BG = s.BG;
    EG = s.EG;
    MX = s.MX;
    MY = s.MY;
    SX = s.SX;
    SY = s.SY;
    EX = s.EX;
    EY = s.EY;
    Scale = s.Scale;
    FC = s.FC;
    BList = s.BList;
    LT = s.LT;
    CM = s.CM;
    return *this;
}

namespace {

void ReadEnabled(CMarkupArchive& ar, bool& enabled) {
    const CString text = ar.GetData();
    // Empty data leaves the switch as it was. Otherwise "1" or "true" in any letter case turns it
    // on and all other text turns it off, so "0" and "yes" both give false.
    if (text.IsEmpty()) return;
    enabled = text == u"1" || text.CompareNoCase(u"true") == 0;
}

// The kinds' settings. Each kind's element carries its switch as data (kept
// by the code below, in the binary form at place 0); the attributes are the
// rows. Defaults are left out unless all are asked for.
using settings::Bin;
using settings::Table;
using settings::When;
using settings::Xml;
using Dyn = CDynamicDrawObj;
constexpr When kAll = When::ChangedOrAll;

#define FIELD(Kind, member) SHMI_SETTING(Dyn::Kind, member)
// Place 5, the blink, is stored at the end of the block.
const Table<Dyn::VisibleKind>& VisibleSettings() {
    // The first number of a row is its place, and Store and Load select rows by ranges of places,
    // so renumbering a row changes the binary form. The default column repeats the member
    // initialisers (Con 2, Value 1.0); change both together.
    static const Table<Dyn::VisibleKind> table{
        {0, nullptr, nullptr, Xml::Flag, When::Always, Bin::Flag, 0, FIELD(VisibleKind, enabled)},
        {1, nullptr, u"Var", Xml::Text, kAll, Bin::Str, 0, FIELD(VisibleKind, Var)},
        {2, nullptr, u"Con", Xml::Unsigned, kAll, Bin::U8, 2, FIELD(VisibleKind, Con)},
        {3, nullptr, u"Value", Xml::Real, kAll, Bin::F64, 1.0, FIELD(VisibleKind, Value)},
        {4, nullptr, u"Tol", Xml::Real, kAll, Bin::F64, 0.0, FIELD(VisibleKind, Tol)},
        {5, nullptr, u"Blink", Xml::Unsigned, kAll, Bin::U8, 0, FIELD(VisibleKind, Blink)},
    };
    return table;
}

// The threshold list follows place 2; the area switch (3) comes after the
// list for the back colour and before everything for the edge colour.
const Table<Dyn::ColorKind>& ColorSettings() {
    // The rows are shared by BG and EG, so the differing position of place 3 cannot be expressed
    // here. Serialize handles it by storing places 0..2 and place 3 in separate calls.
    static const Table<Dyn::ColorKind> table{
        {0, nullptr, nullptr, Xml::Flag, When::Always, Bin::Flag, 0, FIELD(ColorKind, enabled)},
        {1, nullptr, u"Var", Xml::Text, kAll, Bin::Str, 0, FIELD(ColorKind, Var)},
        {2, nullptr, u"FG", Xml::Flag, kAll, Bin::Flag, 0, FIELD(ColorKind, FG)},
        {3, nullptr, u"VisA", Xml::Flag, kAll, Bin::Flag, 0, FIELD(ColorKind, VisA)},
    };
    return table;
}

// Place 6, the inversion, belongs to the moves along x and y only.
constexpr int kMoveLast = 5, kMoveInverse = 6;
const Table<Dyn::MoveKind>& MoveSettings() {
    // One table serves six kinds. MX and MY use it up to place 6; SX, SY, EX and EY pass 5 as the
    // last place, so inverse is neither written nor read for them.
    static const Table<Dyn::MoveKind> table{
        {0, nullptr, nullptr, Xml::Flag, When::Always, Bin::Flag, 0, FIELD(MoveKind, enabled)},
        {1, nullptr, u"Var", Xml::Text, kAll, Bin::Str, 0, FIELD(MoveKind, Var)},
        {2, nullptr, u"Low", Xml::Signed, kAll, Bin::I32, 0, FIELD(MoveKind, Low)},
        {3, nullptr, u"High", Xml::Signed, kAll, Bin::I32, 100, FIELD(MoveKind, High)},
        {4, nullptr, u"LowO", Xml::Signed, kAll, Bin::I32, 0, FIELD(MoveKind, LowO)},
        {5, nullptr, u"HighO", Xml::Signed, kAll, Bin::I32, 1, FIELD(MoveKind, HighO)},
        {6, nullptr, u"inverse", Xml::Flag, kAll, Bin::Flag, 0, FIELD(MoveKind, inverse)},
    };
    return table;
}

const Table<Dyn::ScaleKind>& ScaleSettings() {
    // LowO, HighO and Type are WORD members and take 16 bits each in the stream, unlike the 32-bit
    // LowO and HighO of the moves. Widening a member means a changed stream layout.
    static const Table<Dyn::ScaleKind> table{
        {0, nullptr, nullptr, Xml::Flag, When::Always, Bin::Flag, 0, FIELD(ScaleKind, enabled)},
        {1, nullptr, u"Var", Xml::Text, kAll, Bin::Str, 0, FIELD(ScaleKind, Var)},
        {2, nullptr, u"Low", Xml::Real, kAll, Bin::F64, 0.0, FIELD(ScaleKind, Low)},
        {3, nullptr, u"High", Xml::Real, kAll, Bin::F64, 100.0, FIELD(ScaleKind, High)},
        {4, nullptr, u"LowO", Xml::Unsigned, kAll, Bin::U16, 0, FIELD(ScaleKind, LowO)},
        {5, nullptr, u"HighO", Xml::Unsigned, kAll, Bin::U16, 100, FIELD(ScaleKind, HighO)},
        {6, nullptr, u"Type", Xml::Unsigned, kAll, Bin::U16, 0, FIELD(ScaleKind, Type)},
    };
    return table;
}

const Table<Dyn::FillKind>& FillSettings() {
    // The colour list is no row of this table: SerializeXML puts it in a following "FCList"
    // element, and Serialize puts it directly behind place 10.
    static const Table<Dyn::FillKind> table{
        {0, nullptr, nullptr, Xml::Flag, When::Always, Bin::Flag, 0, FIELD(FillKind, enabled)},
        {1, nullptr, u"Var", Xml::Text, kAll, Bin::Str, 0, FIELD(FillKind, Var)},
        {2, nullptr, u"FG", Xml::Flag, kAll, Bin::Flag, 0, FIELD(FillKind, FG)},
        {3, nullptr, u"VarL", Xml::Text, kAll, Bin::Str, 0, FIELD(FillKind, VarL)},
        {4, nullptr, u"VarLL", Xml::Text, kAll, Bin::Str, 0, FIELD(FillKind, VarLL)},
        {5, nullptr, u"VarLH", Xml::Text, kAll, Bin::Str, 0, FIELD(FillKind, VarLH)},
        {6, nullptr, u"Type", Xml::Unsigned, kAll, Bin::U8, 3, FIELD(FillKind, Type)},
        {7, nullptr, u"Low", Xml::Signed, kAll, Bin::I32, 0, FIELD(FillKind, Low)},
        {8, nullptr, u"High", Xml::Signed, kAll, Bin::I32, 100, FIELD(FillKind, High)},
        {9, nullptr, u"LowO", Xml::Signed, kAll, Bin::I32, 0, FIELD(FillKind, LowO)},
        {10, nullptr, u"HighO", Xml::Signed, kAll, Bin::I32, 0, FIELD(FillKind, HighO)},
    };
    return table;
}

const Table<Dyn::BitmapKind>& BitmapSettings() {
    // Just the switch and the selecting variable are rows. The items travel separately, in a
    // "BmpList" element or behind a count in the binary form.
    static const Table<Dyn::BitmapKind> table{
        {0, nullptr, nullptr, Xml::Flag, When::Always, Bin::Flag, 0, FIELD(BitmapKind, enabled)},
        {1, nullptr, u"Var", Xml::Text, kAll, Bin::Str, 0, FIELD(BitmapKind, Var)},
    };
    return table;
}

// Place 4, the format's variable, is stored at the end of the block.
const Table<Dyn::TextKind>& TextSettings() {
    // Format is marked Always, unlike the other attributes, so it is written even at its table
    // default. That matters because the member itself starts as "x" and not as an empty string.
    static const Table<Dyn::TextKind> table{
        {0, nullptr, nullptr, Xml::Flag, When::Always, Bin::Flag, 0, FIELD(TextKind, enabled)},
        {1, nullptr, u"ValST", Xml::Flag, kAll, Bin::Flag, 0, FIELD(TextKind, ValST)},
        {2, nullptr, u"Var", Xml::Text, kAll, Bin::Str, 0, FIELD(TextKind, Var)},
        {3, nullptr, u"Format", Xml::Text, When::Always, Bin::Str, 0, FIELD(TextKind, Format)},
        {4, nullptr, u"fmtvar", Xml::Text, kAll, Bin::Str, 0, FIELD(TextKind, fmtvar)},
    };
    return table;
}

// The path's points follow place 3.
const Table<Dyn::PathKind>& PathSettings() {
    // The binary form follows these rows with a point count and coordinates, while the XML form
    // adds the points to the CM element itself. The lengths are stored in neither.
    static const Table<Dyn::PathKind> table{
        {0, nullptr, nullptr, Xml::Flag, When::Always, Bin::Flag, 0, FIELD(PathKind, enabled)},
        {1, nullptr, u"Var", Xml::Text, kAll, Bin::Str, 0, FIELD(PathKind, Var)},
        {2, nullptr, u"Low", Xml::Real, kAll, Bin::F64, 0.0, FIELD(PathKind, Low)},
        {3, nullptr, u"High", Xml::Real, kAll, Bin::F64, 100.0, FIELD(PathKind, High)},
    };
    return table;
}
#undef FIELD

// The kind's element with its switch, then its attributes.
template <class Kind>
void WriteKind(CMarkupArchive& ar, const char16_t* element, const Table<Kind>& table, const Kind& k, bool all,
               int last = Table<Kind>::kNoLimit) {
    // AddElem makes the new element the current one, and the attributes written next attach to it.
    // Nothing may add another element between the two calls.
    ar.AddElem(element, k.enabled ? u"1" : u"0");
    table.Write(ar, k, nullptr, all, last);
}

// Found after the kinds before it; without it the kind keeps what it has.
template <class Kind>
bool ReadKind(CMarkupArchive& ar, const char16_t* element, const Table<Kind>& table, Kind& k,
              int last = Table<Kind>::kNoLimit) {
    // A false result tells the caller that the element is missing, so that it can empty lists
    // belonging to the kind. Switch and attributes are then left untouched, not reset to defaults.
    if (!ar.FindElem(element)) return false;
    ReadEnabled(ar, k.enabled);
    table.Read(ar, k, nullptr, last);
    return true;
}

void WriteColorList(CMarkupArchive& ar, const char16_t* element, CDynColorList& list) {
    // An empty list writes no element at all; the reader takes the missing element as an empty
    // list, so both sides agree.
    if (list.empty()) return;
    ar.AddElem(element);
    ar.IntoElem();
    for (CDynColorObj& item : list) {
        ar.AddElem(u"dci");
        ar.IntoElem();
        item.SerializeXML(ar);
        ar.OutOfElem();
    }
    // Each IntoElem needs its OutOfElem. This last one returns to the level of the kinds, so the
    // next kind is added as a sibling and not inside the list.
    ar.OutOfElem();
}

// Found after the kind's element; without it the list stays empty.
void ReadColorList(CMarkupArchive& ar, const char16_t* element, CDynColorList& list) {
    // Cleared before the search, so loading into an object that already has items neither keeps
    // them nor appends to them.
    list.clear();
    if (!ar.FindElem(element)) return;
    ar.IntoElem();
    while (ar.FindElem(u"dci")) {
        ar.IntoElem();
        // A fresh item for each "dci" element, so an attribute missing from one item cannot take
        // over the value of the item before it.
        CDynColorObj item(false);
        item.SerializeXML(ar);
        list.push_back(item);
        ar.OutOfElem();
    }
    ar.OutOfElem();
}

void WriteColorKind(CMarkupArchive& ar, const char16_t* element, const char16_t* listElement,
                    CDynamicDrawObj::ColorKind& k, bool all) {
    WriteKind(ar, element, ColorSettings(), k, all);
    // The list element is a sibling behind the kind's element, not its child, which is why
    // ReadColorKind looks for it on the same level once the kind was found.
    WriteColorList(ar, listElement, k.list);
}

void ReadColorKind(CMarkupArchive& ar, const char16_t* element, const char16_t* listElement,
                   CDynamicDrawObj::ColorKind& k) {
    if (!ReadKind(ar, element, ColorSettings(), k)) {
        // Without the kind's element the list is emptied although switch and variable keep their
        // values. The list element is not searched for in that case.
        k.list.clear();
        return;
    }
    ReadColorList(ar, listElement, k.list);
}

// ---- binary helpers --------------------------------------------------------

void StoreColorList(CArchive& ar, CDynColorList& list) {
    ar << static_cast<DWORD>(list.size());
    for (CDynColorObj& item : list) item.Serialize(ar);
}

// Every item takes at least 24 bytes, so a count the stream cannot hold is
// refused before anything is allocated.
DWORD LoadCount(CArchive& ar, size_t leastItemSize) {
    DWORD count = 0;
    ar >> count;
    // The product is formed in 64 bits on purpose: a count of 0x20000000 with 24 bytes each is
    // 0x300000000, which would wrap to 0 in 32 bits and pass. With 500 bytes left, 20 items (480
    // bytes) are accepted and 21 (504 bytes) throw.
    if (count && leastItemSize && static_cast<ULONGLONG>(count) * leastItemSize > ar.GetRemainingBytes())
        AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName.GetString());
    return count;
}

void LoadColorList(CArchive& ar, CDynColorList& list) {
    // The count is read and checked before the list is cleared, so a refused count leaves the old
    // items in place. An exception during a later item leaves the items loaded up to then.
    const DWORD count = LoadCount(ar, 24);
    list.clear();
    CDynColorObj scratch(false);
    for (DWORD i = 0; i < count; ++i) {
        scratch.Serialize(ar);
        list.push_back(scratch);
    }
}

void StoreMove(CArchive& ar, const CDynamicDrawObj::MoveKind& k, bool inverse) {
    // The kinds without inversion have no byte for it in the stream. LoadMove must be given the
    // same flag as StoreMove, or everything stored behind the move is read from a shifted
    // position.
    MoveSettings().Store(ar, k, 0, inverse ? kMoveInverse : kMoveLast);
}

void LoadMove(CArchive& ar, CDynamicDrawObj::MoveKind& k, bool inverse) {
    MoveSettings().Load(ar, k, 0, inverse ? kMoveInverse : kMoveLast);
}

}  // namespace

void CDynamicDrawObj::SerializeXML(CMarkupArchive& ar, bool saveAll) {
    // Both directions loop over this one table, so the names and the order of the four end kinds
    // cannot drift apart between writing and reading.
    const std::pair<const char16_t*, MoveKind*> ends[] = {{u"SX", &SX}, {u"SY", &SY}, {u"EX", &EX}, {u"EY", &EY}};
    if (ar.IsStoring()) {
        const bool all = saveAll;
        // The order of the writes is part of the format: reading looks for each element behind the
        // one found before. A new kind needs the same position in both halves.
        WriteKind(ar, u"Visible", VisibleSettings(), Visible, all);
        WriteColorKind(ar, u"BG", u"BGList", BG, all);
        WriteColorKind(ar, u"EG", u"EGList", EG, all);
        WriteKind(ar, u"MX", MoveSettings(), MX, all, kMoveInverse);
        WriteKind(ar, u"MY", MoveSettings(), MY, all, kMoveInverse);
        WriteKind(ar, u"Scale", ScaleSettings(), Scale, all);
        for (const auto& [name, kind] : ends) WriteKind(ar, name, MoveSettings(), *kind, all, kMoveLast);
        WriteKind(ar, u"FC", FillSettings(), FC, all);
        WriteColorList(ar, u"FCList", FC.list);
        WriteKind(ar, u"BList", BitmapSettings(), BList, all);
        if (!BList.list.empty()) {
            ar.AddElem(u"BmpList");
            ar.IntoElem();
            for (CDynBitmapObj& item : BList.list) {
                ar.AddElem(u"dbi");
                ar.IntoElem();
                item.SerializeXML(ar);
                ar.OutOfElem();
            }
            ar.OutOfElem();
        }
        WriteKind(ar, u"LT", TextSettings(), LT, all);
        WriteKind(ar, u"CM", PathSettings(), CM, all);
        // The points become part of the current element, which is still CM here. Another element
        // added in between would receive them instead.
        if (!CM.points.empty()) WritePointsAttrib(ar, CM.points.data(), static_cast<int>(CM.points.size()));
        return;
    }

    // The results of the plain kinds are ignored on purpose: a missing one keeps its present
    // settings, and the search for the next goes on from the last element found.
    ReadKind(ar, u"Visible", VisibleSettings(), Visible);
    ReadColorKind(ar, u"BG", u"BGList", BG);
    ReadColorKind(ar, u"EG", u"EGList", EG);
    ReadKind(ar, u"MX", MoveSettings(), MX, kMoveInverse);
    ReadKind(ar, u"MY", MoveSettings(), MY, kMoveInverse);
    ReadKind(ar, u"Scale", ScaleSettings(), Scale);
    for (const auto& [name, kind] : ends) ReadKind(ar, name, MoveSettings(), *kind, kMoveLast);
    // Older files name the bottom edge's kind "Fill".
    ReadKind(ar, u"Fill", MoveSettings(), EY, kMoveLast);
    if (ReadKind(ar, u"FC", FillSettings(), FC))
        ReadColorList(ar, u"FCList", FC.list);
    else
        FC.list.clear();
    BList.list.clear();
    // The bitmap list is looked for once its kind was found; in all other cases the list stays
    // empty from the clear above.
    if (ReadKind(ar, u"BList", BitmapSettings(), BList) && ar.FindElem(u"BmpList")) {
        ar.IntoElem();
        while (ar.FindElem(u"dbi")) {
            ar.IntoElem();
            CDynBitmapObj item;
            item.SerializeXML(ar);
            BList.list.push_back(item);
            ar.OutOfElem();
        }
        ar.OutOfElem();
    }
    ReadKind(ar, u"LT", TextSettings(), LT);
    // The lengths belong to the old points, one each, and are computed at run time. They go before
    // new points arrive, whether or not the file has a path.
    CM.lengths.clear();
    if (ReadKind(ar, u"CM", PathSettings(), CM)) {
        // The first call, without a buffer, gives the number of points to make room for; the
        // second fills them. The vector is then cut to what was really read: 5 announced and 4
        // read leaves 4. Negative results count as 0.
        CM.points.assign(static_cast<size_t>(std::max(0, ReadPointsAttrib(ar, nullptr, 0))), POINT{});
        if (!CM.points.empty()) {
            const int read = ReadPointsAttrib(ar, CM.points.data(), static_cast<int>(CM.points.size()));
            CM.points.resize(static_cast<size_t>(std::max(0, read)));
        }
    } else {
        CM.points.clear();
    }
}

void CDynamicDrawObj::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        // The binary form has neither names nor tags, so a field is known by its position alone.
        // The loading half below must repeat these calls with the same ranges in the same order.
        VisibleSettings().Store(ar, Visible, 0, 4);
        ColorSettings().Store(ar, BG, 0, 2);
        StoreColorList(ar, BG.list);
        ColorSettings().Store(ar, BG, 3, 3);
        // EG differs from BG: its area switch comes first, which puts the switches of both kinds
        // side by side between the two blocks.
        ColorSettings().Store(ar, EG, 3, 3);
        ColorSettings().Store(ar, EG, 0, 2);
        StoreColorList(ar, EG.list);
        StoreMove(ar, MX, true);
        StoreMove(ar, MY, true);
        ScaleSettings().Store(ar, Scale, 0, 6);
        for (MoveKind* kind : {&SX, &SY, &EX, &EY}) StoreMove(ar, *kind, false);
        FillSettings().Store(ar, FC, 0, 10);
        StoreColorList(ar, FC.list);
        BitmapSettings().Store(ar, BList, 0, 1);
        ar << static_cast<DWORD>(BList.list.size());
        for (CDynBitmapObj& item : BList.list) item.Serialize(ar);
        TextSettings().Store(ar, LT, 0, 3);
        PathSettings().Store(ar, CM, 0, 3);
        ar << static_cast<DWORD>(CM.points.size());
        // The casts fix each coordinate at 32 bits whatever the width of POINT's members. A point
        // thus takes 8 bytes, the size that LoadCount is given when loading.
        for (const POINT& p : CM.points) ar << static_cast<int32_t>(p.x) << static_cast<int32_t>(p.y);
        VisibleSettings().Store(ar, Visible, 5, 5);
        TextSettings().Store(ar, LT, 4, 4);
        return;
    }
    VisibleSettings().Load(ar, Visible, 0, 4);
    ColorSettings().Load(ar, BG, 0, 2);
    LoadColorList(ar, BG.list);
    ColorSettings().Load(ar, BG, 3, 3);
    ColorSettings().Load(ar, EG, 3, 3);
    ColorSettings().Load(ar, EG, 0, 2);
    LoadColorList(ar, EG.list);
    LoadMove(ar, MX, true);
    LoadMove(ar, MY, true);
    ScaleSettings().Load(ar, Scale, 0, 6);
    for (MoveKind* kind : {&SX, &SY, &EX, &EY}) LoadMove(ar, *kind, false);
    FillSettings().Load(ar, FC, 0, 10);
    LoadColorList(ar, FC.list);
    BitmapSettings().Load(ar, BList, 0, 1);
    // The same check as for colour lists: the count is held against the bytes left before the
    // present list is dropped.
    const DWORD pictures = LoadCount(ar, 24);
    BList.list.clear();
    CDynBitmapObj scratch;
    for (DWORD i = 0; i < pictures; ++i) {
        scratch.Serialize(ar);
        BList.list.push_back(scratch);
    }
    TextSettings().Load(ar, LT, 0, 3);
    PathSettings().Load(ar, CM, 0, 3);
    const DWORD points = LoadCount(ar, 8);
    CM.lengths.clear();
    if (points == 0)
        CM.points.clear();
    else {
        // The points are read into a local vector and moved into the kind at the end, so a stream
        // that breaks off among them leaves CM.points unchanged. The count is already checked,
        // which bounds this allocation.
        std::vector<POINT> path(points);
        for (POINT& p : path) {
            int32_t x = 0, y = 0;
            ar >> x >> y;
            p = POINT{x, y};
        }
        CM.points = std::move(path);
    }
    VisibleSettings().Load(ar, Visible, 5, 5);
    TextSettings().Load(ar, LT, 4, 4);
}

// ---- queries ----------------------------------------------------------------

BOOL CDynamicDrawObj::IsEmpty() const {
    const bool anyEnabled = Visible.enabled || BG.enabled || EG.enabled || MX.enabled || MY.enabled || Scale.enabled ||
                            SX.enabled || SY.enabled || EX.enabled || EY.enabled || FC.enabled || BList.enabled ||
                            LT.enabled || CM.enabled;
    // One switch is enough to make the object count as used, even if that kind names no variable.
    if (anyEnabled) return FALSE;
    // A switched-off kind that still names a variable is not empty either, so settings the user
    // disabled are not taken for nothing. Ranges and formats do not count: an object whose sole
    // change is Low = 5 is still empty.
    for (const CString* name :
         {&Visible.Var, &BG.Var, &EG.Var, &MX.Var, &MY.Var, &Scale.Var, &SX.Var, &SY.Var, &EX.Var, &EY.Var, &FC.Var,
          &FC.VarL, &FC.VarLL, &FC.VarLH, &BList.Var, &LT.Var, &LT.fmtvar, &CM.Var})
        if (!name->IsEmpty()) return FALSE;
    // The variables of the list items need no check of their own, since a list with any item
    // already makes the result FALSE.
    return CM.points.empty() && BG.list.empty() && EG.list.empty() && FC.list.empty() && BList.list.empty();
}

BOOL CDynamicDrawObj::HasAnimationKinds(DWORD mask) const {
    // A bit counts when it is in the mask, its kind is switched on and the variable is named. Mask
    // 0x18 asks for MX or MY; the four FC bits share one switch but test different variables.
    // Variables named just in list items do not count here.
    auto on = [&](DWORD bit, bool enabled, const CString& var) { return (mask & bit) && enabled && !var.IsEmpty(); };
    return on(0x1, Visible.enabled, Visible.Var) || on(0x2, BG.enabled, BG.Var) || on(0x4, EG.enabled, EG.Var) ||
           on(0x8, MX.enabled, MX.Var) || on(0x10, MY.enabled, MY.Var) || on(0x20, CM.enabled, CM.Var) ||
           on(0x40, Scale.enabled, Scale.Var) || on(0x80, FC.enabled, FC.Var) || on(0x100, FC.enabled, FC.VarL) ||
           on(0x200, FC.enabled, FC.VarLL) || on(0x400, FC.enabled, FC.VarLH) || on(0x4000, SX.enabled, SX.Var) ||
           on(0x8000, SY.enabled, SY.Var) || on(0x10000, EX.enabled, EX.Var) || on(0x20000, EY.enabled, EY.Var) ||
           on(0x40000, BList.enabled, BList.Var) || on(0x80000, LT.enabled, LT.Var) ||
           on(0x4000000, LT.enabled, LT.fmtvar);
}

namespace {
// Self is deduced as const or not, so one walk serves both reading and replacing names. Blank and
// repeated names are passed on as they are. A new variable member must be added here and also in
// IsEmpty and GetUsedVariables, which keep lists of their own.
template <class Self, class Fn>
void ForEachVariableName(Self& self, Fn fn) {
    for (auto* name : {&self.Visible.Var, &self.BG.Var, &self.EG.Var, &self.MX.Var, &self.MY.Var, &self.Scale.Var,
                       &self.SX.Var, &self.SY.Var, &self.EX.Var, &self.EY.Var, &self.FC.Var, &self.FC.VarL,
                       &self.FC.VarLL, &self.FC.VarLH, &self.BList.Var, &self.LT.Var, &self.LT.fmtvar, &self.CM.Var})
        fn(*name);
    for (auto* list : {&self.BG.list, &self.EG.list, &self.FC.list})
        for (auto& item : *list) fn(item.Var);
    for (auto& item : self.BList.list) {
        fn(item.Var);
        fn(item.VarSlice);
    }
}
}  // namespace

void CDynamicDrawObj::GetVariableNames(CMapStringToString& map) const {
    ForEachVariableName(*this, [&](const CString& name) {
        // The map serves as a set: the name is the key and the value is blank. Repeated names fall
        // together, and a value already stored under the name is overwritten.
        if (!name.IsEmpty()) map.SetAt(name, CString());
    });
}

void CDynamicDrawObj::ReplaceVariableNames(const CMapStringToString& map) {
    // This changes the stored names alone; links already made to variables are not touched.
    ForEachVariableName(*this, [&](CString& name) { ReplaceFromMap(map, name); });
}

void CDynamicDrawObj::GetTextStrings(CMapStringToString& map) const {
    auto add = [&](const CString& text) {
        if (!text.IsEmpty()) map.SetAt(text, CString());
    };
    for (const CDynColorList* list : {&BG.list, &EG.list, &FC.list})
        for (const CDynColorObj& item : *list) add(item.Text);
    for (const CDynBitmapObj& item : BList.list)
        for (const CString& name : item.BmpList) add(name);
    // Strings kept from a run are collected along with the settings. ReplaceTextStrings must walk
    // the same set, or a collected string would stay unreplaced.
    for (const CString* text : {&m_egRun.savedText, &m_savedImage, &m_lastTextImage, &m_ltText}) add(*text);
}

void CDynamicDrawObj::ReplaceTextStrings(const CMapStringToString& map) {
    for (CDynColorList* list : {&BG.list, &EG.list, &FC.list})
        for (CDynColorObj& item : *list) ReplaceFromMap(map, item.Text);
    for (CDynBitmapObj& item : BList.list)
        for (CString& name : item.BmpList) ReplaceFromMap(map, name);
    for (CString* text : {&m_egRun.savedText, &m_savedImage, &m_lastTextImage, &m_ltText}) ReplaceFromMap(map, *text);
}

void CDynamicDrawObj::GetUsedVariables(CStringList& list) const {
    auto add = [&](const CString& name) {
        // Find keeps names unique, also against entries the caller already had in the list. The
        // search is linear, so the cost grows with the square of the number of names.
        if (!name.IsEmpty() && !list.Find(name)) list.AddTail(name);
    };
    // Item variables come before those of the kinds, so a name used in both places appears at the
    // item's position.
    for (const CDynColorList* items : {&BG.list, &EG.list, &FC.list})
        for (const CDynColorObj& item : *items) add(item.Var);
    for (const CDynBitmapObj& item : BList.list) {
        add(item.Var);
        add(item.VarSlice);
    }
    for (const CString* name :
         {&Visible.Var, &BG.Var, &EG.Var, &LT.Var, &LT.fmtvar, &FC.Var, &FC.VarL, &FC.VarLL, &FC.VarLH, &MX.Var,
          &MY.Var, &CM.Var, &SX.Var, &SY.Var, &EX.Var, &EY.Var, &Scale.Var, &BList.Var})
        add(*name);
}

void CDynamicDrawObj::CopyColorList(CDynColorList& target, const CDynColorList* source) {
    // No source means an empty list, and a list given as its own source is left alone. Otherwise
    // the items are copied with their settings, without links to variables.
    if (!source)
        target.clear();
    else if (&target != source)
        target = *source;
}

void CDynamicDrawObj::CreateDefaultColorList(CDynColorList& list, bool argb) {
    static const std::pair<double, DWORD> kSteps[] = {{0.0, 0x000000FF},  {1.0, 0x0000FF00},  {10.0, 0x00FF0000},
                                                      {20.0, 0x00808000}, {80.0, 0x00008000}, {90.0, 0x00FFFF00},
                                                      {100.0, 0x0000FFFF}};
    list.clear();
    // The steps must stay in ascending order, because the first item whose threshold is not below
    // the value is shown: 15 passes 0, 1 and 10 and takes the colour of 20.
    for (const auto& [value, colour] : kSteps) {
        CDynColorObj item(argb);
        item.Value = value;
        // With argb the top byte is filled to make the colour opaque, so 0x0000FF00 becomes
        // 0xFF00FF00; otherwise it stays 0.
        item.Color = argb ? (colour | 0xFF000000) : colour;
        list.push_back(item);
    }
}
