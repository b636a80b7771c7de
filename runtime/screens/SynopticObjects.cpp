// The screen's drawing objects: loading them from XML and the binary form,
// numbering, unique IDs, hit tests, global symbol names, the table of open
// screens and the screen's local variables.
#include "platform/platform.h"

#include "runtime/screens/ResourceSynoptic.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/shapes/DrawGroup.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/screens/ScreenStrings.h"

#include <mutex>
#include <unordered_map>

namespace {
// Guards g_openScreens only; g_renumberLock does the same for g_renumbered. No method here holds
// both at once, so there is no lock order to keep.
std::mutex g_openLock;
// Keys are lower-case file paths, so every lookup has to go through Lower first. The screens are
// not owned by the table.
std::map<CString, CResourceSynoptic*> g_openScreens;
std::mutex g_renumberLock;
// Old ID to new ID for the whole process, not per screen. If the same old ID is renumbered again,
// the later number replaces the earlier one.
std::unordered_map<LONG, LONG> g_renumbered;

CString Lower(CString text) {
    text.MakeLower();
    return text;
}

// The children of a group in their order; empty for other objects.
std::vector<CDrawObj*> ChildrenOf(CDrawObj* object) {
    // The pointers are copied out, so a caller walks its own list and not the group's.
    std::vector<CDrawObj*> children;
    if (auto* group = dynamic_cast<CDrawGroup*>(object)) {
        POSITION pos = group->Children.GetHeadPosition();
        while (pos) children.push_back(group->Children.GetNext(pos));
    }
    return children;
}
bool IsGroup(CDrawObj* object) { return dynamic_cast<CDrawGroup*>(object) != nullptr; }

// The geometry as loaded is also the start of run-time moves. The drawn
// position follows from the loaded one; a group's children are placed in
// the group's own coordinates, so each is placed through its group.
void KeepLoadedGeometry(CDrawObj* object, CDrawObj* group = nullptr) {
    object->DesignStartRect = object->GetLogicalRect();
    object->RecalcPosition(group, FALSE);
    object->CalcZoomedRect();
    // Children come after the group's own recalculation, because each child is placed through the
    // position the group has just received.
    for (CDrawObj* child : ChildrenOf(object)) KeepLoadedGeometry(child, object);
}

}  // namespace

// ---- Loading

void CResourceSynoptic::LoadXmlObject(markup::CMarkupArchive& ar) {
    // Without an object element nothing is created or reported, and the list stays as it is.
    if (!ar.FindElem(u"object")) return;
    // The element's text names the kind; the type attribute is read only when that text is empty.
    const CString type = ar.GetData().IsEmpty() ? ar.GetAttrib(u"type") : ar.GetData();
    CDrawObj* object = nullptr;
    try {
        if (!type.IsEmpty()) object = CreateDrawObjectByName(type, GetDrawObjectKind());
    } catch (CMemoryException* e) {
        // A kind whose pool is full: the operator has been told; the screen
        // goes on without this object.
        e->Delete();
        ReportMessage(IDS_SCREEN_OBJECT_NOT_MADE, LOG_COLOUR_NORMAL, type);
        return;
    }
    // Reached for an empty type as well as for one the registry does not know. The load goes on
    // with the next object either way.
    if (!object) {
        ReportMessage(554, LOG_COLOUR_NORMAL, type);
        return;
    }
    object->SetScreen(this);
    try {
        object->SerializeXML(ar);
    } catch (CMemoryException* e) {
        // A part of the object from a pool of its own (its animations) was
        // refused: the object goes as a whole.
        e->Delete();
        object->Remove(FALSE, FALSE);
        ReportMessage(IDS_SCREEN_OBJECT_NOT_MADE, LOG_COLOUR_NORMAL, type);
        return;
    }
    KeepLoadedGeometry(object);
    object->SetScreen(this);
    // Numbers are given in load order, after the object has read its own data, and only to objects
    // that enter the list.
    object->AssignObjectNumber(m_nObjectCounter);
    m_objects.push_back(object);
}

// Binary counterpart of LoadXmlObject: a count, then for each object its type name and its own
// data. Reading has to consume exactly what writing produced, since no length is stored here to
// skip an object by. A failure therefore ends the whole load by exception, where the XML load
// drops one object. Loaded objects are appended, so the caller empties the list first.
void CResourceSynoptic::SerializeObjects(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<uint32_t>(m_objects.size());
        for (CDrawObj* object : m_objects) {
            ar << GetDrawObjectTypeName(object->GetRuntimeClass(), GetDrawObjectKind());
            object->Serialize(ar);
        }
        return;
    }
    uint32_t n = 0;
    ar >> n;
    for (uint32_t i = 0; i < n; ++i) {
        CString type;
        ar >> type;
        CDrawObj* object = CreateDrawObjectByName(type, GetDrawObjectKind());
        // An unknown type cannot be stepped over: where its data ends is not known, and the next
        // type name would be read from the wrong place.
        if (!object) AfxThrowArchiveException(CArchiveException::badClass, type.GetString());
        object->SetScreen(this);
        try {
            object->Serialize(ar);
        } catch (...) {
            // The object is not in m_objects yet, so DeleteObjects would not reach it; it is
            // removed here before the error goes on to the caller.
            object->Remove(FALSE, FALSE);
            throw;
        }
        KeepLoadedGeometry(object);
        object->SetScreen(this);
        object->AssignObjectNumber(m_nObjectCounter);
        m_objects.push_back(object);
    }
}

// Replaces this screen's objects with clones in the source's order. The loop does not add to
// m_objects itself; Clone is given this screen as its target.
void CResourceSynoptic::CopyObjectsFrom(const CResourceSynoptic& source) {
    DeleteObjects();
    m_nObjectCounter = 0;
    for (CDrawObj* object : source.m_objects) {
        try {
            object->Clone(this);
        } catch (CMemoryException* e) {
            // Its pool is full (the pool has told the operator): the copy
            // goes on without it.
            e->Delete();
            ReportMessage(IDS_SCREEN_OBJECT_NOT_MADE, LOG_COLOUR_NORMAL,
                          GetDrawObjectTypeName(object->GetRuntimeClass(), GetDrawObjectKind()));
        }
    }
}

void CResourceSynoptic::DeleteObjects() {
    while (!m_objects.empty()) {
        // The object leaves the list before Remove runs, and no iterator is held across the call,
        // so a change Remove makes to the list cannot upset the loop.
        CDrawObj* object = m_objects.front();
        m_objects.erase(m_objects.begin());
        object->Remove(FALSE, FALSE);
    }
    // The name table holds plain pointers to the objects just removed.
    m_symbols.clear();
}

// Brings the screen back to an empty state, after a failed load as well as on unloading. The
// runtime is stopped first, while the objects and variables it works with still exist.
void CResourceSynoptic::DeleteContents() {
    StopRuntime();
    m_zoomX = m_zoomY = m_savedZoomX = m_savedZoomY = 1.0;
    DeleteObjects();
    DeleteLocalVariables();
    // The code goes with the rest: a later load starts from nothing.
    SetScript(nullptr);
    SetILCodeText(CString(), 0, 0);
    ClearRuntimeQueues();
    m_aliasUsers.clear();
    m_symbols.clear();
    m_parameters.reset();
    m_scriptObjects.clear();
    ReleaseScriptItem();
}

// ---- The list

void CResourceSynoptic::AddDrawObject(CDrawObj* object) {
    if (!object) return;
    LONG counter = 1;
    // The ID is chosen before the object joins the list, so the count of existing objects does not
    // include it.
    AssignUniqueID(object, counter);
    object->AssignObjectNumber(m_nObjectCounter);
    m_objects.push_back(object);
    object->SetScreen(this);
}

// Takes the object out of the list without destroying it. False means it is not a direct member,
// which is also the answer for a child of a group.
bool CResourceSynoptic::RemoveDrawObject(CDrawObj* object) {
    auto it = std::find(m_objects.begin(), m_objects.end(), object);
    if (it == m_objects.end()) return false;
    m_objects.erase(it);
    return true;
}

// Gives the object, then its children, new IDs from one running counter. The first try is counter
// plus the number of collected objects. With 3 objects and counter 1 that is 4; if 4 is taken,
// counter is now 2 and the next try is 2 + 4 = 6. Objects without an anchor assistant keep their
// ID, but their children are still visited.
void CResourceSynoptic::AssignUniqueID(CDrawObj* object, LONG& counter) {
    if (!object) return;
    if (object->GetAnchorAsst()) {
        const LONG old = static_cast<LONG>(object->GetID());
        std::vector<CDrawObj*> all;
        const int n = CollectObjects(all, false, nullptr);
        object->SetID(static_cast<DWORD>(counter + n));
        ++counter;
        for (bool collided = true; collided;) {
            collided = false;
            for (CDrawObj* other : all) {
                if (other != object && other->GetID() == object->GetID()) {
                    object->SetID(static_cast<DWORD>(counter + static_cast<LONG>(object->GetID())));
                    ++counter;
                    collided = true;
                    // The scan starts again from the first object, because the new number may
                    // match one already passed.
                    break;
                }
            }
        }
        // An ID of 0 counts as none, so there is no old number to look up later.
        if (old != 0) {
            std::lock_guard guard(g_renumberLock);
            g_renumbered[old] = static_cast<LONG>(object->GetID());
        }
    }
    for (CDrawObj* child : ChildrenOf(object)) AssignUniqueID(child, counter);
}

void CResourceSynoptic::AssignNewID(CDrawObj* object) {
    LONG counter = 1;
    AssignUniqueID(object, counter);
}

// newId is left untouched when the old ID was never renumbered.
bool CResourceSynoptic::GetRenumberedID(LONG oldId, LONG& newId) {
    std::lock_guard guard(g_renumberLock);
    auto it = g_renumbered.find(oldId);
    if (it == g_renumbered.end()) return false;
    newId = it->second;
    return true;
}

// Walks groups to any depth and puts children before their group. It appends to out and returns
// the total size, so a list that was not empty adds to the count.
int CResourceSynoptic::CollectObjects(std::vector<CDrawObj*>& out, bool flag, CDrawObj* group) const {
    const std::vector<CDrawObj*> list = group ? ChildrenOf(group) : m_objects;
    for (CDrawObj* object : list) {
        if (IsGroup(object)) CollectObjects(out, flag, object);
        if (object->GetAnchorAsst()) out.push_back(object);
    }
    return static_cast<int>(out.size());
}

void CResourceSynoptic::CollectTiedObjects(CPtrList& objects) {
    std::vector<CDrawObj*> walk;
    // The lambda receives itself as self to recurse into groups; with that recursion its return
    // type has to be written out.
    auto visit = [&](auto& self, const std::vector<CDrawObj*>& list) -> void {
        for (CDrawObj* object : list) {
            if (IsGroup(object)) self(self, ChildrenOf(object));
            if (object->GetSnapTies()) objects.AddTail(object);
        }
    };
    visit(visit, m_objects);
}

// Finds children of groups too, but only objects that CollectObjects gathers, so one without an
// anchor assistant is not found by its ID.
CDrawObj* CResourceSynoptic::FindObjectByUniqueID(LONG id) const {
    std::vector<CDrawObj*> all;
    CollectObjects(all, false, nullptr);
    for (CDrawObj* object : all)
        if (static_cast<LONG>(object->GetID()) == id) return object;
    return nullptr;
}

CDrawObj* CResourceSynoptic::HitTestObject(POINT point) const {
    // Three units of tolerance on each side: a click at 100,50 probes 97,47 to 103,53, which makes
    // thin lines easier to hit.
    const RECT probe{point.x - 3, point.y - 3, point.x + 3, point.y + 3};
    // Backwards, because PaintObjects draws in list order and the last object lies on top. A group
    // is returned as a whole, not its child.
    for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it)
        if ((*it)->IsVisible() && (*it)->IntersectsRect(probe)) return *it;
    return nullptr;
}

void CResourceSynoptic::CollectObjectsInRect(std::vector<CDrawObj*>& list, const RECT& rect) const {
    list.clear();
    for (CDrawObj* object : m_objects)
        if (object->IntersectsRect(rect) && object->IsVisibleInChain()) list.push_back(object);
}

// ---- Global symbol names

void CResourceSynoptic::RegisterObjectName(CDrawObj* object) {
    if (!object) return;
    CString name;
    object->GetName(name);
    auto it = m_symbols.find(name);
    if (it == m_symbols.end() || it->second == object) {
        m_symbols[name] = object;
        return;
    }
    ReportMessage(1537, LOG_COLOUR_NORMAL, name);
    CString candidate;
    for (int n = 1;; ++n) {
        candidate.Format(u"%s%d", name.GetString(), n);
        if (m_symbols.find(candidate) == m_symbols.end()) break;
    }
    ReportMessage(1601, LOG_COLOUR_NORMAL, candidate);
    m_symbols[candidate] = object;
}

// Searches by object and not by name, since the entry may stand under a numbered name that differs
// from the object's own.
void CResourceSynoptic::UnregisterObjectName(CDrawObj* object) {
    for (auto it = m_symbols.begin(); it != m_symbols.end(); ++it)
        if (it->second == object) {
            m_symbols.erase(it);
            return;
        }
}

CDrawObj* CResourceSynoptic::FindSymbol(const CString& name) const {
    auto it = m_symbols.find(name);
    return it == m_symbols.end() ? nullptr : it->second;
}

// ---- Open screens

void CResourceSynoptic::RegisterOpenScreen() {
    const CString path = Lower(GetFilePath());
    if (path.IsEmpty()) return;
    std::lock_guard guard(g_openLock);
    // A second screen on the same file, such as a copy on its own thread, takes over the entry.
    g_openScreens[path] = this;
}

void CResourceSynoptic::UnregisterOpenScreen() {
    const CString path = Lower(GetFilePath());
    std::lock_guard guard(g_openLock);
    auto it = g_openScreens.find(path);
    // The entry is erased only if it still points here; another screen on the same file may have
    // replaced it since.
    if (it != g_openScreens.end() && it->second == this) g_openScreens.erase(it);
}

CResourceSynoptic* CResourceSynoptic::FindOpenScreen(const CString& path) {
    std::lock_guard guard(g_openLock);
    auto it = g_openScreens.find(Lower(path));
    return it == g_openScreens.end() ? nullptr : it->second;
}

void CResourceSynoptic::ClearOpenScreens() {
    std::lock_guard guard(g_openLock);
    g_openScreens.clear();
}

// ---- Painting

void CResourceSynoptic::PaintObjects(HDC dc, const RECT& clip) {
    for (CDrawObj* object : m_objects) {
        if (!object->IsVisible()) continue;
        const RECT bounds = object->GetBoundingRect();
        RECT meet{};
        // Only objects that overlap the clip area are drawn; bounds of zero width or height give
        // no overlap.
        if (!IntersectRect(&meet, &bounds, &clip)) continue;
        object->Draw(dc);
    }
}
