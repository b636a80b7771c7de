// Anchors and snap ties: positions, stored forms, snapping, following and untying.
#include "platform/platform.h"

#include "runtime/drawing/core/Anchors.h"

#include "platform/gdi/gdi.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <algorithm>
#include <cstdio>

using namespace drawxml;

namespace {
// Keeps connectors attached to the anchors of other drawing objects. An anchor is a point placed
// relative to its object's rectangle, and a tie is the pair of object ID and anchor id that a
// connector stores for one end. Snap ties the ends to anchors in reach and raises the anchor's
// count; when the object moves, UpdateTiedObjects has the connectors on the screen fetch the new
// positions through FollowAnchor. Ties hold IDs, not pointers, so the object is looked up on the
// screen whenever it is needed. Lists and ties are stored both in binary archives and as XML.
RECT Normalised(const RECT& r) {
    return RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                std::max(r.top, r.bottom)};
}

// Copies the screen's list into a vector, so that one collection serves both ends of a connector.
// The pointers stay the screen's; without a screen the result is empty.
std::vector<CDrawObj*> AnchoredObjects(IDrawScreen* screen) {
    std::vector<CDrawObj*> out;
    if (!screen) return out;
    CPtrList list;
    screen->CollectAnchoredObjects(list);
    for (POSITION pos = list.GetHeadPosition(); pos;) out.push_back(static_cast<CDrawObj*>(list.GetNext(pos)));
    return out;
}
}  // namespace

// Collects the objects anew on each call and searches them in order, so the first one bearing the
// ID wins. Callers in a loop pay for the whole collection every time.
CDrawObj* IDrawScreen::FindAnchoredObject(DWORD uniqueId) {
    CPtrList objects;
    CollectAnchoredObjects(objects);
    for (POSITION pos = objects.GetHeadPosition(); pos;) {
        auto* object = static_cast<CDrawObj*>(objects.GetNext(pos));
        if (object->GetID() == uniqueId) return object;
    }
    return nullptr;
}

// Codes 0 to 3 are the corners clockwise from top left, 4 to 7 the edge middles clockwise from the
// top, 8 the centre. Right and bottom lie outside the rectangle, hence the -1: for (0,0,100,50)
// code 2 gives (99,49) and code 5 gives (99,25). Another code gives (0,0), whatever the rectangle.
POINT GetAnchorBasePoint(const RECT& r, int base) {
    switch (base) {
    case 0: return POINT{r.left, r.top};
    case 1: return POINT{r.right - 1, r.top};
    case 2: return POINT{r.right - 1, r.bottom - 1};
    case 3: return POINT{r.left, r.bottom - 1};
    case 4: return POINT{(r.left + r.right) / 2, r.top};
    case 5: return POINT{r.right - 1, (r.top + r.bottom) / 2};
    case 6: return POINT{(r.left + r.right) / 2, r.bottom - 1};
    case 7: return POINT{r.left, (r.top + r.bottom) / 2};
    case 8: return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    default: return POINT{0, 0};
    }
}

// ---- one anchor ---------------------------------------------------------------

void CAnchorOb::CopyFrom(const CAnchorOb& o) {
    // C0, C1, M0 and M1 are not taken over: the target keeps its own counts of tied ends and its
    // own limits.
    id = o.id;
    Base = o.Base;
    x = o.x;
    y = o.y;
    ByPx = o.ByPx;
    type = o.type;
    Clr = o.Clr;
    SN = o.SN;
    name = o.name;
}

// Compares the tie counts and limits too, but neither id nor type. Two anchors that differ in
// nothing but their id are therefore equal, while a tied and an untied one are not.
BOOL CAnchorOb::IsEqual(const CAnchorOb& o) const {
    return Base == o.Base && x == o.x && y == o.y && ByPx == o.ByPx && C0 == o.C0 && M0 == o.M0 && C1 == o.C1 &&
           M1 == o.M1 && Clr == o.Clr && SN == o.SN && name == o.name;
}

void CAnchorOb::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        ar.AddElem(u"Anchor");
        ar.SetAttrib(u"Base", U(Base));
        ar.SetAttrib(u"x", D(x));
        ar.SetAttrib(u"y", D(y));
        ar.SetAttrib(u"ByPx", U(ByPx));
        ar.SetAttrib(u"id", D(id));
        ar.SetAttrib(u"type", U(type));
        ar.SetAttrib(u"C0", U(C0));
        ar.SetAttrib(u"C1", U(C1));
        ar.SetAttrib(u"M0", U(M0));
        ar.SetAttrib(u"M1", U(M1));
        ar.SetAttrib(u"Clr", U(Clr));
        ar.SetAttrib(u"name", name);
        ar.SetAttrib(u"SN", U(SN));
        return;
    }
    // The caller has already moved to the Anchor element; from here on just its attributes are
    // read.
    Read(ar, u"Base", Base);
    Read(ar, u"x", x);
    Read(ar, u"y", y);
    Read(ar, u"ByPx", ByPx);
    Read(ar, u"id", id);
    Read(ar, u"type", type);
    Read(ar, u"C0", C0);
    Read(ar, u"C1", C1);
    Read(ar, u"M0", M0);
    Read(ar, u"M1", M1);
    Read(ar, u"Clr", Clr);
    name = ar.GetAttrib(u"name");
    Read(ar, u"SN", SN);
}

// The order and width of the fields are the stored format, so both branches must change together.
// The id keeps its low 16 bits and is read back unsigned: 70000 would return as 4464.
void CAnchorOb::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<WORD>(Base) << static_cast<int32_t>(x) << static_cast<int32_t>(y) << ByPx
           << static_cast<WORD>(id & 0xFFFF) << static_cast<WORD>(type) << static_cast<WORD>(C0)
           << static_cast<WORD>(C1) << Clr << name << SN;
        return;
    }
    WORD base = 0, ident = 0, kind = 0, c0 = 0, c1 = 0;
    int32_t px = 0, py = 0;
    ar >> base >> px >> py >> ByPx >> ident >> kind >> c0 >> c1 >> Clr >> name >> SN;
    Base = static_cast<BYTE>(base);
    x = px;
    y = py;
    id = ident;
    type = static_cast<BYTE>(kind);
    C0 = static_cast<BYTE>(c0);
    C1 = static_cast<BYTE>(c1);
}

// ---- lists --------------------------------------------------------------------

void CHyperListFmt::CopyFrom(const CHyperListFmt& other) {
    // Without this test a list copied onto itself would delete its items before reading them.
    if (&other == this) return;
    RemoveAll();
    for (const CObject* item : other.Items) {
        CObject* copy = CreateItem();
        if (!copy) continue;
        CopyItem(copy, item);
        Items.push_back(copy);
    }
}

// Items are compared pairwise by position, so the same items in another order count as different.
BOOL CHyperListFmt::IsEqual(const CHyperListFmt& other) const {
    if (Items.size() != other.Items.size()) return FALSE;
    for (size_t i = 0; i < Items.size(); ++i)
        if (!IsItemEqual(Items[i], other.Items[i])) return FALSE;
    return TRUE;
}

// The list owns its items; whoever removes one from Items without this call has to delete it.
void CHyperListFmt::RemoveAll() {
    for (CObject* item : Items) delete item;
    Items.clear();
}

// Ownership of the objects moves to this list. The caller's vector is left empty, so the items are
// not deleted twice.
void CHyperListFmt::TakeFromList(std::vector<CObject*>& items) {
    RemoveAll();
    Items = std::move(items);
    items.clear();
}

void CHyperListFmt::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<WORD>(Items.size());
        for (CObject* item : Items) item->Serialize(ar);
        return;
    }
    WORD count = 0;
    ar >> count;
    // Refuses a count that the rest of the archive cannot hold, at one byte or more per item,
    // before anything is allocated for it.
    if (count && count > ar.GetRemainingBytes())
        AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName.GetString());
    for (WORD i = 0; i < count; ++i) {
        CObject* item = CreateItem();
        if (!item) AfxThrowArchiveException(CArchiveException::badClass, ar.m_strFileName.GetString());
        // An item enters the list before its data is read, so if reading throws, the list still
        // owns it and frees it later.
        Items.push_back(item);
    }
    // Loading appends, so reading starts at the first new item: with three items held and two
    // loaded, at index 3.
    for (size_t i = Items.size() - count; i < Items.size(); ++i) Items[i]->Serialize(ar);
}

void CAnchorFmt::CopyFrom(const CHyperListFmt& other) {
    CHyperListFmt::CopyFrom(other);
    // The counters exist in anchor lists alone; from another kind of list just the items are
    // taken.
    if (const auto* o = dynamic_cast<const CAnchorFmt*>(&other)) {
        NextAnchorID = o->NextAnchorID;
        NumAnchors = o->NumAnchors;
    }
}

CObject* CAnchorFmt::CreateItem() {
    auto* anchor = new CAnchorOb;
    InitItem(*anchor);
    return anchor;
}

void CAnchorFmt::CopyItem(CObject* target, const CObject* source) {
    static_cast<CAnchorOb*>(target)->CopyFrom(*static_cast<const CAnchorOb*>(source));
}

BOOL CAnchorFmt::IsItemEqual(const CObject* a, const CObject* b) const {
    return static_cast<const CAnchorOb*>(a)->IsEqual(*static_cast<const CAnchorOb*>(b));
}

// Values for an anchor made by code: top left corner, no offset, offsets in pixels, no tied ends,
// and no colour of its own, which DrawMark shows as hollow. The limits of 255 are the highest a
// BYTE holds, and as SnapEnd stops at the limit, its counts cannot wrap.
void CAnchorFmt::InitItem(CAnchorOb& a) {
    a.Base = 0;
    a.x = a.y = 0;
    a.ByPx = 1;
    a.C0 = a.C1 = 0;
    a.M0 = a.M1 = 255;
    a.Clr = 0xFFFFFFFF;
}

CAnchorOb* CAnchorFmt::FindAnchor(LONG id) const {
    for (CObject* item : Items) {
        auto* anchor = static_cast<CAnchorOb*>(item);
        if (anchor->id == id) return anchor;
    }
    return nullptr;
}

// The id comes from a counter that does not go back when an anchor is removed, so an old tie does
// not meet a new anchor under its id. The list owns the returned anchor.
CAnchorOb* CAnchorFmt::Add() {
    auto* anchor = static_cast<CAnchorOb*>(CreateItem());
    anchor->id = NextAnchorID++;
    Items.push_back(anchor);
    return anchor;
}

void CAnchorFmt::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<WORD>(NextAnchorID & 0xFFFF) << static_cast<WORD>(NumAnchors & 0xFFFF);
        CHyperListFmt::Serialize(ar);
        return;
    }
    short next = 0, count = 0;
    ar >> next >> count;
    NextAnchorID = next;
    NumAnchors = count;
    // The base class appends what it loads, so the old anchors have to go first.
    RemoveAll();
    CHyperListFmt::Serialize(ar);
}

void CAnchorFmt::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        ar.AddElem(u"AnchorFmt");
        ar.SetAttrib(u"NextAnchorID", D(NextAnchorID));
        ar.SetAttrib(u"NumAnchors", D(NumAnchors));
        if (Items.empty()) return;
        // AnchorList is written beside AnchorFmt, not inside it, and is left out for an empty
        // list. Loading looks for the two separately and adds to the anchors already held.
        ar.AddElem(u"AnchorList");
        ar.IntoElem();
        for (CObject* item : Items) static_cast<CAnchorOb*>(item)->SerializeXML(ar);
        ar.OutOfElem();
        return;
    }
    if (ar.FindElem(u"AnchorFmt")) {
        Read(ar, u"NextAnchorID", NextAnchorID);
        Read(ar, u"NumAnchors", NumAnchors);
    }
    if (ar.FindElem(u"AnchorList")) {
        ar.IntoElem();
        while (ar.FindElem(u"Anchor")) {
            // Constructor defaults: what the element leaves out is not InitItem's.
            auto* anchor = new CAnchorOb;
            anchor->SerializeXML(ar);
            Items.push_back(anchor);
        }
        ar.OutOfElem();
    }
}

// ---- the anchor side ----------------------------------------------------------

int CAnchorAsst::GetAnchorCount() const {
    // NumAnchors limits how many anchors are drawn and offered for snapping: with nine in the list
    // and NumAnchors 4, the first four. Zero, a negative value or one above the list's size means
    // all of them.
    const int n = Fmt.GetCount();
    return Fmt.NumAnchors > 0 && Fmt.NumAnchors <= n ? Fmt.NumAnchors : n;
}

BOOL CAnchorAsst::GetAnchorPoint(const RECT& rect, LONG id, POINT& point, DWORD* colour) const {
    const CAnchorOb* a = Fmt.FindAnchor(id);
    if (!a) return FALSE;
    // Normalising also guarantees that the lower bounds of the clamps below do not exceed the
    // upper ones, which std::clamp requires.
    const RECT r = Normalised(rect);
    POINT p = GetAnchorBasePoint(r, a->Base);
    if (a->ByPx) {
        p.x += a->x;
        p.y += a->y;
    } else {
        // Here the offset is a percentage of the size. Adding 49 rounds to the nearest pixel with
        // halves going down: a width of 30 at 25 percent is (750 + 49) / 100 = 7.
        p.x += ((r.right - r.left) * a->x + 49) / 100;
        p.y += ((r.bottom - r.top) * a->y + 49) / 100;
    }
    // An anchor may lie at most 4 pixels outside its object: with the right edge at 100, an offset
    // leading to x = 119 ends at 104.
    p.x = std::clamp<LONG>(p.x, r.left - 4, r.right + 4);
    p.y = std::clamp<LONG>(p.y, r.top - 4, r.bottom + 4);
    point = p;
    if (colour) *colour = a->Clr;
    return TRUE;
}

// The result tells whether the point differs from the one passed in, not whether the anchor
// exists; for that, callers test idOrIndex, which becomes -1 on failure. With byIndex it goes in
// as a list index and comes back as the anchor's id. An index out of range throws.
BOOL CAnchorAsst::GetAnchorPosition(POINT& point, LONG& idOrIndex, DWORD* colour, BOOL byIndex) const {
    if (byIndex) {
        if (idOrIndex < 0 || idOrIndex >= Fmt.GetCount()) AfxThrowInvalidArgException();
        idOrIndex = Fmt.GetAt(idOrIndex)->id;
    }
    POINT p{};
    if (!Owner || !GetAnchorPoint(Owner->GetDrawRect(), idOrIndex, p, colour)) {
        idOrIndex = -1;
        return FALSE;
    }
    const BOOL changed = p.x != point.x || p.y != point.y;
    point = p;
    return changed;
}

CAnchorOb* CAnchorAsst::FindAnchorByName(const CString& name) const {
    for (CObject* item : Fmt.Items) {
        auto* anchor = static_cast<CAnchorOb*>(item);
        if (anchor->name == name) return anchor;
    }
    return nullptr;
}

// Relies on the counts kept by SnapEnd and Untie, without asking the connectors themselves.
BOOL CAnchorAsst::HasTiedEnds() const {
    for (CObject* item : Fmt.Items) {
        const auto* anchor = static_cast<const CAnchorOb*>(item);
        if (anchor->C0 || anchor->C1) return TRUE;
    }
    return FALSE;
}

// Called on the object that moved, it offers its anchors to the connectors on the screen, and
// those not tied to it ignore the offer. A connector with anchors of its own does not follow
// itself. The result is TRUE if at least one connector was changed.
BOOL CAnchorAsst::UpdateTiedObjects() {
    if (!Owner || !Owner->GetScreen()) return FALSE;
    CPtrList tied;
    Owner->GetScreen()->CollectTiedObjects(tied);
    BOOL moved = FALSE;
    for (POSITION pos = tied.GetHeadPosition(); pos;) {
        auto* connector = static_cast<CDrawObj*>(tied.GetNext(pos));
        if (connector == Owner || !connector->GetSnapTies()) continue;
        if (connector->GetSnapTies()->FollowAnchor(Owner->GetID(), *this)) moved = TRUE;
    }
    return moved;
}

// Works in two passes: first all ties to the owner are cleared and the connectors concerned noted,
// then these are asked to go if nothing holds them. The result counts cut ends, so a connector
// tied at both ends adds two.
int CAnchorAsst::UntieAllFromOwner(bool removeFreed) {
    if (!Owner || !Owner->GetScreen()) return 0;
    IDrawScreen* screen = Owner->GetScreen();
    const DWORD id = Owner->GetID();
    // An object ID of 0 marks a free end, so going on with it would match ends that are tied to
    // nothing.
    if (!id) return 0;
    // A copy of an object (drawn for printing, placed in a report) bears the
    // ID of the original the screen knows: the ties are the original's.
    if (CDrawObj* known = screen->FindAnchoredObject(id); known && known != Owner) return 0;
    int cut = 0;
    // Connectors inside groups are reached as well, so no tie outlives the owner.
    CPtrList tied;
    screen->CollectTiedObjects(tied);
    std::vector<CDrawObj*> freed;
    for (POSITION pos = tied.GetHeadPosition(); pos;) {
        auto* connector = static_cast<CDrawObj*>(tied.GetNext(pos));
        CConnectSnapTiesAsst* ties = connector->GetSnapTies();
        if (!ties || connector == Owner) continue;
        bool cleared = false;
        for (auto& tie : ties->ties)
            if (tie.object == id) {
                tie = CSnapTiesAsst::Tie{};
                ++cut;
                cleared = true;
            }
        if (cleared) freed.push_back(connector);
    }
    if (!removeFreed) return cut;
    for (CDrawObj* connector : freed) {
        // One that went with an earlier one (tied to its anchors) is not asked.
        CPtrList still;
        // Collected afresh for each connector, because a removal may have destroyed others. Until
        // it is found in the new list the pointer is just compared, not followed.
        screen->CollectTiedObjects(still);
        if (still.Find(connector)) connector->RemoveIfUntied();
    }
    return cut;
}

void CAnchorAsst::DrawMark(HDC dc, int x, int y, DWORD colour) {
    HPEN pen = CreatePen(PS_SOLID, 0, GetSysColor(COLOR_WINDOWTEXT));
    // 0xFFFFFFFF stands for no colour and leaves the circle unfilled.
    HBRUSH brush = colour == 0xFFFFFFFF ? static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH))
                                        : CreateSolidBrush(TranslateColor(colour, 0) & 0x00FFFFFF);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    Ellipse(dc, x - 3, y - 3, x + 3, y + 3);
    // The old objects go back into the device context first, since GDI objects must not be deleted
    // while selected. The stock brush is not deleted, as it was not created here.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    if (colour != 0xFFFFFFFF) DeleteObject(brush);
    DeleteObject(pen);
}

void CAnchorAsst::Draw(HDC dc) {
    if (!Owner) return;
    const RECT own = Normalised(Owner->GetDrawRect());
    const int count = GetAnchorCount();
    for (int i = 0; i < count; ++i) {
        LONG id = i;
        POINT p{};
        DWORD colour = 0;
        // The call turns id from the list index into the anchor's id, or into -1 if no position
        // could be found.
        GetAnchorPosition(p, id, &colour, TRUE);
        if (id == -1) continue;
        DrawMark(dc, p.x, p.y, colour);
        const CAnchorOb* a = Fmt.GetAt(i);
        if (!a->SN || a->name.IsEmpty()) continue;
        RECT label = own;
        UINT format = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
        int escapement = 0;
        // Labels run from the anchor into the object: leftwards from the right edge, downwards
        // from the top middle, upwards from the bottom middle, and to the right otherwise.
        // Escapements are tenths of a degree, so 2700 is 270 degrees.
        switch (a->Base) {
        case 1:
        case 2:
        case 5:
            label.top = p.y - 5;
            label.bottom = p.y + 5;
            label.right = p.x - 5;
            format = DT_RIGHT | DT_VCENTER | DT_SINGLELINE;
            break;
        case 4:
            label.top = p.y + 5;
            label.left = p.x + 8;
            format = DT_SINGLELINE | DT_NOCLIP;
            escapement = 2700;
            break;
        case 6:
            label.bottom = p.y + 5;
            label.left = p.x - 6;
            format = DT_SINGLELINE | DT_BOTTOM;
            escapement = 900;
            break;
        default:
            label.top = p.y - 5;
            label.bottom = p.y + 5;
            label.left = p.x + 5;
            break;
        }
        RECT bound = own;
        InflateRect(&bound, 4, 4);
        IntersectRect(&label, &label, &bound);
        LOGFONTW font{};
        const int dpi = GetGlobalData().m_nLogPixelsY > 0 ? GetGlobalData().m_nLogPixelsY : 96;
        // A negative height asks for character height without internal leading. Seven points at 96
        // dpi give -(672 / 72), cut to -9 pixels.
        font.lfHeight = -(7 * dpi) / 72;
        font.lfWeight = 400;
        font.lfPitchAndFamily = 34;
        font.lfEscapement = font.lfOrientation = escapement;
        // Twelve characters are the eleven of the name and its terminating zero.
        std::char_traits<char16_t>::copy(font.lfFaceName, u"Small Fonts", 12);
        HFONT hfont = CreateFontIndirectW(&font);
        HGDIOBJ oldFont = SelectObject(dc, hfont);
        const int oldMode = SetBkMode(dc, TRANSPARENT);
        ::DrawTextW(dc, a->name.GetString(), a->name.GetLength(), &label, format);
        SetBkMode(dc, oldMode);
        SelectObject(dc, oldFont);
        DeleteObject(hfont);
    }
}

// ---- the connector side -------------------------------------------------------------

void CSnapTiesAsst::CopyFrom(const CSnapTiesAsst& o) {
    // Owner is left alone, so the ties now describe the target's own connector. The counts at the
    // anchors are not raised for the copy.
    ties[0] = o.ties[0];
    ties[1] = o.ties[1];
    align = o.align;
    line = o.line;
}

void CSnapTiesAsst::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        // Both ends are written as soon as one is tied, so that an entry's position tells which
        // end it is.
        const WORD count = HasTie() ? 2 : 0;
        ar << align << static_cast<BYTE>(line ? 1 : 0) << count;
        for (WORD i = 0; i < count; ++i) ar << static_cast<WORD>(ties[i].anchor & 0xFFFF) << ties[i].object;
        return;
    }
    BYTE swapped = 0;
    WORD count = 0;
    ar >> align >> swapped >> count;
    line = swapped;
    ties[0] = ties[1] = Tie{};
    for (WORD i = 0; i < count; ++i) {
        // Read as a signed short so that a free end, written as 0xFFFF, becomes -1 again.
        short anchor = 0;
        DWORD object = 0;
        ar >> anchor >> object;
        // Entries beyond the second are still read, which keeps the archive in step for what
        // follows.
        if (i < 2) ties[i] = Tie{object, anchor};
    }
}

void CSnapTiesAsst::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        const UINT count = HasTie() ? 2 : 0;
        ar.AddElem(u"nties", U(count));
        ar.SetAttrib(u"align", U(align));
        ar.SetAttrib(u"line", D(line));
        for (UINT i = 0; i < count; ++i) {
            // The attribute names are the stored format and do not match the fields: "id0" holds
            // the anchor's id and "anchor0" the ID of the object.
            ar.SetAttrib(CString(u"id") + U(i), D(ties[i].anchor));
            ar.SetAttrib(CString(u"anchor") + U(i), U(ties[i].object));
        }
        return;
    }
    if (!ar.FindElem(u"nties")) return;
    unsigned long digits = 0;
    const CString text = ar.GetData();
    for (char16_t c : text.Str()) {
        if (c < u'0' || c > u'9') break;
        // Stops at the largest 32-bit value, so a long row of digits cannot overflow.
        digits = std::min<unsigned long>(digits * 10 + (c - u'0'), 0xFFFFFFFFul);
    }
    // The number is cut to a signed 16-bit value before it is limited to 0 to 2: 65535 becomes -1
    // and then 0.
    long long count = static_cast<short>(digits);
    Read(ar, u"align", align);
    Read(ar, u"line", line);
    count = std::clamp<long long>(count, 0, 2);
    for (int i = 0; i < count; ++i) {
        Read(ar, CString(CString(u"id") + U(i)).GetString(), ties[i].anchor);
        Read(ar, CString(CString(u"anchor") + U(i)).GetString(), ties[i].object);
    }
}

// Derives both ends from the rectangle: align 0 and 2 are the two diagonals, 6 runs horizontally
// and 8 vertically through the middle. The references use the codes of GetAnchorBasePoint and tell
// SetEnds which sides an end controls. With swap the line runs the other way, and points and
// references change places together.
BOOL CSnapTiesAsst::GetEnds(POINT& start, POINT& end, BOOL swap, int* startRef, int* endRef) {
    if (!Owner) return FALSE;
    const RECT r = Normalised(Owner->GetDrawRect());
    int a = 0, b = 0;
    switch (align) {
    case 0:
        start = {r.left, r.top};
        end = {r.right, r.bottom};
        a = 0;
        b = 2;
        break;
    case 2:
        start = {r.right, r.top};
        end = {r.left, r.bottom};
        a = 1;
        b = 3;
        break;
    case 6:
        start = {r.left, r.top + (r.bottom - r.top) / 2};
        end = {r.right, start.y};
        a = 7;
        b = 5;
        break;
    case 8:
        start = {r.left + (r.right - r.left) / 2, r.top};
        end = {start.x, r.bottom};
        a = 4;
        b = 6;
        break;
    default: return FALSE;
    }
    if (startRef) *startRef = a;
    if (endRef) *endRef = b;
    if (swap) {
        std::swap(start, end);
        if (startRef && endRef) std::swap(*startRef, *endRef);
    }
    return TRUE;
}

// The reverse of GetEnds: each end writes the sides its reference names, and the two together set
// all four. For a horizontal line from (0,10) to (100,30), code 7 sets left 0 and bottom 10, code
// 5 sets right 100 and top 30, and swapY then gives top 10 and bottom 30. The result is FALSE if
// the rectangle stays the same.
BOOL CSnapTiesAsst::SetEnds(const POINT points[2], const int refs[2]) {
    if (!Owner) return FALSE;
    const RECT current = Normalised(Owner->GetLogicalRect());
    RECT r = current;
    bool swapX = false, swapY = false;
    for (int i = 0; i < 2; ++i) {
        const POINT& p = points[i];
        switch (refs[i]) {
        case 0:
            r.left = p.x;
            r.top = p.y;
            break;
        case 1:
        case 4:
        case 5:
            r.right = p.x;
            r.top = p.y;
            break;
        case 2:
            r.right = p.x;
            r.bottom = p.y;
            break;
        case 3:
        case 6:
        case 7:
            r.left = p.x;
            r.bottom = p.y;
            break;
        default: break;
        }
        if (refs[i] == 4 || refs[i] == 6) swapX = true;
        if (refs[i] == 5) swapY = true;
    }
    if (swapX) std::swap(r.left, r.right);
    if (swapY) std::swap(r.top, r.bottom);
    if (EqualRect(&r, &current)) return FALSE;
    Owner->SetLogicalRect(r);
    return TRUE;
}

void CSnapTiesAsst::Normalize(BOOL apply) {
    if (!Owner) return;
    RECT r = Normalised(Owner->GetLogicalRect());
    // Height is tested first, so a rectangle of one pixel each way becomes horizontal.
    if (r.bottom - r.top <= 1) {
        // Align 2 starts at the right and align 6 at the left, so the direction flag is turned to
        // keep the start on its side.
        if (align == 2 && r.right - r.left > 0) line = !line;
        r.bottom = r.top + 1;
        align = 6;
    } else if (r.right - r.left <= 1) {
        r.right = r.left + 1;
        align = 8;
    } else if (align == 6 || align == 8) {
        // A line that was straight and now has both width and height becomes the diagonal from top
        // left to bottom right.
        align = 0;
    }
    if (apply) Owner->SetLogicalRect(r);
}

BOOL CSnapTiesAsst::FollowAnchor(DWORD objectId, CAnchorAsst& anchors) {
    POINT points[2]{};
    int refs[2]{};
    bool fetched = false, changed = false;
    for (int e = 0; e < 2; ++e) {
        if (ties[e].anchor == -1 || ties[e].object != objectId) continue;
        // The ends are fetched once even when both are tied to this object; a second fetch would
        // overwrite the first end's new position.
        if (!fetched) {
            if (!GetEnds(points[0], points[1], line, &refs[0], &refs[1])) return FALSE;
            fetched = true;
        }
        LONG id = ties[e].anchor;
        if (anchors.GetAnchorPosition(points[e], id, nullptr, FALSE)) changed = true;
        // The anchor no longer exists: the tie loses its anchor but keeps the object ID.
        if (id == -1) ties[e].anchor = -1;
    }
    if (!changed) return FALSE;
    // The ends move without repainting: the old place is repainted first.
    Owner->Invalidate();
    SetEnds(points, refs);
    Owner->Invalidate();
    // Last: a route may leave the connector with no points, and a
    // connector that lost its ties then goes.
    Owner->RerouteTouchingConnectors();
    return TRUE;
}

// An ID of 0 clears both ends. The counts at the anchors are not touched, unlike in Untie.
void CSnapTiesAsst::UntieObject(DWORD objectId) {
    for (Tie& tie : ties)
        if (objectId == 0 || tie.object == objectId) tie = Tie{};
}

BOOL CSnapTiesAsst::Untie(int end) {
    if (end < 0 || end > 1 || !ties[end].object || !Owner || !Owner->GetScreen()) return FALSE;
    if (CDrawObj* object = Owner->GetScreen()->FindAnchoredObject(ties[end].object))
        if (CAnchorAsst* anchors = object->GetAnchorAsst())
            if (CAnchorOb* a = anchors->GetAnchorFmt().FindAnchor(ties[end].anchor)) {
                BYTE& count = end == 0 ? a->C0 : a->C1;
                // Without the test a count of 0 would wrap to 255, and SnapEnd would then take the
                // anchor for full.
                if (count > 0) --count;
            }
    // The tie is cleared even if its object or anchor could not be found.
    ties[end] = Tie{};
    return TRUE;
}

BOOL CSnapTiesAsst::SnapEnd(int e, POINT& p, const std::vector<CDrawObj*>& anchored) {
    // Untying first gives back this end's place, so an anchor with a limit of 1 can take the same
    // end again.
    Untie(e);
    // The first anchor that takes the end keeps it: its count and the entry agree.
    for (CDrawObj* object : anchored) {
        if (object == Owner) continue;
        CAnchorAsst* anchors = object->GetAnchorAsst();
        if (!anchors) continue;
        const int count = anchors->GetAnchorCount();
        for (int i = 0; i < count; ++i) {
            LONG id = i;
            POINT q{};
            anchors->GetAnchorPosition(q, id, nullptr, TRUE);
            if (id == -1) continue;
            const RECT s{q.x - 8, q.y - 8, q.x + 8, q.y + 8};
            // The reach is the box of 8 pixels around the anchor and one more: for an anchor at x
            // = 100, positions 91 to 108 count.
            if (p.x < s.left - 1 || p.x >= s.right + 1 || p.y < s.top - 1 || p.y >= s.bottom + 1) continue;
            CAnchorOb* a = anchors->GetAnchorFmt().GetAt(i);
            BYTE& tied = e == 0 ? a->C0 : a->C1;
            const BYTE most = e == 0 ? a->M0 : a->M1;
            if (tied < most) {
                ties[e] = Tie{object->GetID(), a->id};
                ++tied;
                p = q;
                return TRUE;
            }
            // The anchor is full, so the end is pushed to the nearest corner of its box and the
            // search goes on from there. With the anchor at (100,100), an end at (103,98) goes to
            // (108,92).
            p.x = std::abs(p.x - s.left) < std::abs(p.x - s.right) ? s.left : s.right;
            p.y = std::abs(p.y - s.top) < std::abs(p.y - s.bottom) ? s.top : s.bottom;
        }
    }
    return FALSE;
}

BOOL CSnapTiesAsst::Snap(BOOL force) {
    if (!Owner || !Owner->GetScreen()) return FALSE;
    (void)force;  // every object may be snapped to
    POINT points[2]{};
    int refs[2]{};
    if (!GetEnds(points[0], points[1], line, &refs[0], &refs[1])) return FALSE;
    const std::vector<CDrawObj*> anchored = AnchoredObjects(Owner->GetScreen());
    // Both ends are tried in separate statements, so success at one does not skip the other. If
    // either is tied, SetEnds applies both points, including one that a full anchor pushed away.
    const BOOL endTied = SnapEnd(1, points[1], anchored);
    const BOOL startTied = SnapEnd(0, points[0], anchored);
    if (startTied || endTied) SetEnds(points, refs);
    return startTied || endTied;
}

CDrawObj* CSnapTiesAsst::FindTieObject(int end, LONG& anchorId) const {
    // Set before the checks, so the caller gets the stored anchor id even when no object is
    // returned.
    anchorId = ties[end].anchor;
    if (!ties[end].object || !Owner || !Owner->GetScreen()) return nullptr;
    return Owner->GetScreen()->FindAnchoredObject(ties[end].object);
}

CDrawObj* CSnapTiesAsst::GetStartTieObject(LONG& anchorId) const { return FindTieObject(0, anchorId); }
CDrawObj* CSnapTiesAsst::GetEndTieObject(LONG& anchorId) const { return FindTieObject(1, anchorId); }

// ---- connectors ----------------------------------------------------------------------

BOOL CConnectSnapTiesAsst::GetEnds(POINT& start, POINT& end, BOOL swap, int* startRef, int* endRef) {
    // An owner with explicit end points answers for itself. Swap has no effect then, and the
    // references are 0 because no side of a rectangle is involved.
    auto* ends = dynamic_cast<IConnectorEnds*>(Owner);
    if (!ends) return CSnapTiesAsst::GetEnds(start, end, swap, startRef, endRef);
    if (!ends->GetConnectorEnds(start, end)) return FALSE;
    if (startRef) *startRef = 0;
    if (endRef) *endRef = 0;
    return TRUE;
}

BOOL CConnectSnapTiesAsst::SetEnds(const POINT points[2], const int refs[2]) {
    auto* ends = dynamic_cast<IConnectorEnds*>(Owner);
    if (!ends) return CSnapTiesAsst::SetEnds(points, refs);
    // Goes to the owner without comparing old and new points, so this path reports a change in any
    // case.
    ends->SetConnectorEnds(points[0], points[1]);
    return TRUE;
}
