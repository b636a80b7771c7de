// The screen's synapse logic: the execution order built from the tied
// connectors, the start, and the step the view's fast timer runs to carry
// the values written to output points and to pass the execution on.
#include "platform/platform.h"

#include "runtime/screens/SynapseLogic.h"

#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawObjScript.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/ScreenProject.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

namespace {

std::atomic<ISynapseTopology*> g_topology{nullptr};

constexpr UINT IDS_SYNAPSE_NONE = 596;
constexpr UINT IDS_SYNAPSE_RUNNING = 597;
constexpr UINT IDS_SYNAPSE_LOOP = 1818;

void RegisterSynapseStrings() {
    static std::once_flag once;
    static const StringResource strings[] = {
        {IDS_SYNAPSE_NONE, u"There is no Synapses Logic to elaborate for the Screen '%s'"},
        {IDS_SYNAPSE_RUNNING, u"The Synapses Logic for the Screen '%s' is already running"},
        {IDS_SYNAPSE_LOOP, u"Cannot execute the macro '%s' : infinite loop on object '%s'"},
    };
    std::call_once(once, [] { RegisterStringResources(strings); });
}

bool Contains(const std::vector<CDrawObj*>& list, CDrawObj* object) {
    return std::find(list.begin(), list.end(), object) != list.end();
}

}  // namespace

void SetSynapseTopology(ISynapseTopology* topology) { g_topology = topology; }
ISynapseTopology* GetSynapseTopology() { return g_topology.load(); }

// ---- the table ---------------------------------------------------------------------------------

CSynapsesLogic::~CSynapsesLogic() {
    for (auto& [object, list] : anchors)
        for (Anchor* anchor : list) delete anchor;
}

CSynapsesLogic::Anchor* CSynapsesLogic::FindAnchor(CDrawObj* object, const CString& name) {
    auto it = anchors.find(object);
    if (it == anchors.end()) return nullptr;
    for (Anchor* anchor : it->second)
        if (anchor->def.name == name) return anchor;
    return nullptr;
}

CSynapsesLogic::Anchor* CSynapsesLogic::FindAnchor(CDrawObj* object, int id) {
    auto it = anchors.find(object);
    if (it == anchors.end()) return nullptr;
    for (Anchor* anchor : it->second)
        if (anchor->def.id == id) return anchor;
    return nullptr;
}

bool CSynapsesLogic::HasOutput(CDrawObj* object) const {
    auto it = anchors.find(object);
    if (it == anchors.end()) return false;
    for (const Anchor* anchor : it->second)
        if (anchor->def.type == 1) return true;
    return false;
}

bool CSynapsesLogic::IsReady(CDrawObj* object) const {
    auto it = anchors.find(object);
    if (it == anchors.end()) return true;
    for (const Anchor* anchor : it->second)
        if (anchor->IsInput() && anchor->value.vt == VT_EMPTY) return false;
    return true;
}

// ---- the order ---------------------------------------------------------------------------------

namespace {

struct Tie {
    CDrawObj* connector;
    CDrawObj* start;
    int startAnchor;
    CDrawObj* end;
    int endAnchor;
};

}  // namespace

struct CResourceSynoptic::SynapseBuild {
    std::vector<Tie> ties;
    std::map<CDrawObj*, std::vector<const Tie*>> byStart, byEnd;
};

void CResourceSynoptic::ReportSynapseMessage(UINT id, int colour, const CString& a, const CString& b) {
    RegisterSynapseStrings();
    const CString text = b.IsEmpty() ? FormatResourceString(id, a) : FormatResourceString(id, a, b);
    if (IsClientCopy())
        QueueClientMessage(text);
    else if (b.IsEmpty())
        GetGlobalData().LogSystemMessage(id, colour, a);
    else
        GetGlobalData().LogSystemMessage(id, colour, a, b);
}

CDrawObj* CResourceSynoptic::ChainNeighbour(CDrawObj* object, bool successor) {
    if (!m_pSynapses || !m_pSynapseBuild) return nullptr;
    for (const Tie& tie : m_pSynapseBuild->ties) {
        if ((successor ? tie.start : tie.end) != object) continue;
        CDrawObj* other = successor ? tie.end : tie.start;
        if (other == object) {
            // A connector with both ends on one object would loop for ever.
            object->Marked = 1;
            object->Invalidate();
            ReportSynapseMessage(IDS_SYNAPSE_LOOP, 0, GetFilePath(), object->Name);
            object->Marked = 0;
            object->Invalidate();
            m_pSynapses->loopError = true;
            return nullptr;
        }
        return other;
    }
    return nullptr;
}

CDrawObj* CResourceSynoptic::GetChainHead(CDrawObj* object) {
    std::set<CDrawObj*> passed{object};
    CDrawObj* at = object;
    while (CDrawObj* before = ChainNeighbour(at, false)) {
        if (before == object) return object;
        if (!passed.insert(before).second) return nullptr;
        at = before;
    }
    return m_pSynapses && m_pSynapses->loopError ? nullptr : at;
}

void CResourceSynoptic::OrderSynapseChain(CDrawObj* object, bool fromHead, CDrawObj* stop) {
    CSynapsesLogic& logic = *m_pSynapses;
    SynapseBuild& build = *m_pSynapseBuild;
    if (fromHead) object = GetChainHead(object);
    std::vector<CDrawObj*> branches;
    CDrawObj* previous = nullptr;
    while (object && !logic.loopError && object != stop && !Contains(logic.order, object)) {
        // Incoming branches are ordered before the object.
        const std::vector<const Tie*> incoming = build.byEnd[object];
        for (const Tie* tie : incoming)
            if (tie->start && tie->start != previous) OrderSynapseChain(tie->start, true, object);
        build.byEnd.erase(object);
        logic.order.push_back(object);
        CDrawObj* next = ChainNeighbour(object, true);
        for (const Tie* tie : build.byStart[object])
            if (tie->end && tie->end != next) branches.push_back(tie->end);
        build.byStart.erase(object);
        previous = object;
        object = next;
    }
    for (CDrawObj* branch : branches) {
        if (logic.loopError) break;
        OrderSynapseChain(branch, false, nullptr);
    }
}

void CResourceSynoptic::RebuildSnapTies() {
    ISynapseTopology* topology = GetSynapseTopology();
    auto build = std::make_unique<SynapseBuild>();
    // The blocks are the objects with connection points, found by unique ID.
    std::vector<CDrawObj*> blocks;
    std::vector<SynapseAnchor> probe;
    if (topology)
        for (CDrawObj* object : m_objects)
            if (topology->GetAnchors(object, probe)) blocks.push_back(object);
    auto byId = [&](LONG id) -> CDrawObj* {
        for (CDrawObj* object : blocks)
            if (static_cast<LONG>(object->GetID()) == id) return object;
        return FindObjectByUniqueID(id);
    };
    if (topology)
        for (CDrawObj* object : m_objects) {
            Tie tie{object, nullptr, 0, nullptr, 0};
            LONG startId = 0, endId = 0;
            if (!topology->GetTies(object, startId, tie.startAnchor, endId, tie.endAnchor)) continue;
            if (!startId && !endId) continue;
            tie.start = startId ? byId(startId) : nullptr;
            tie.end = endId ? byId(endId) : nullptr;
            build->ties.push_back(tie);
        }
    if (m_pSynapses) m_pSynapses->order.clear();
    if (build->ties.empty()) {
        m_pSynapses.reset();
        return;
    }
    if (!m_pSynapses) m_pSynapses = std::make_unique<CSynapsesLogic>();
    CSynapsesLogic& logic = *m_pSynapses;
    logic.loopError = false;
    // Every connection point afresh: no values, no downstream links.
    for (auto& [object, list] : logic.anchors)
        for (CSynapsesLogic::Anchor* anchor : list) delete anchor;
    logic.anchors.clear();
    logic.current = nullptr;
    logic.fired.clear();
    for (CDrawObj* object : blocks) {
        std::vector<SynapseAnchor> defs;
        if (!topology->GetAnchors(object, defs)) continue;
        auto& list = logic.anchors[object];
        for (const SynapseAnchor& def : defs) list.push_back(new CSynapsesLogic::Anchor{def, {}, {}, {}});
    }
    for (const Tie& tie : build->ties) {
        if (tie.start) build->byStart[tie.start].push_back(&tie);
        if (tie.end) build->byEnd[tie.end].push_back(&tie);
        CSynapsesLogic::Anchor* from = tie.start ? logic.FindAnchor(tie.start, tie.startAnchor) : nullptr;
        if (from && tie.end) {
            from->downObjects.push_back(tie.end);
            from->downAnchors.push_back(logic.FindAnchor(tie.end, tie.endAnchor));
        }
    }
    m_pSynapseBuild = build.get();
    size_t before = SIZE_MAX;
    while (logic.order.size() < build->ties.size() && !logic.loopError && before != logic.order.size()) {
        before = logic.order.size();
        for (const Tie& tie : build->ties) {
            if (logic.loopError) break;
            if (tie.start && !Contains(logic.order, tie.start)) OrderSynapseChain(tie.start, true, nullptr);
        }
    }
    m_pSynapseBuild = nullptr;
    if (logic.loopError) logic.order.clear();
}

// ---- running ------------------------------------------------------------------------------------

bool CResourceSynoptic::HasSynapseLogic() const { return m_pSynapses != nullptr; }

void CResourceSynoptic::SetCurrentSynapseObject(CDrawObj* object) {
    CSynapsesLogic& logic = *m_pSynapses;
    if (logic.current == object) return;
    if (logic.current) {
        logic.current->Marked = 0;
        logic.current->Invalidate();
    }
    logic.current = object;
    if (!object) return;
    object->Marked = 1;
    object->Invalidate();
    if (!Contains(logic.executed, object)) logic.executed.push_back(object);
}

void CResourceSynoptic::ResetSynapseState() {
    CSynapsesLogic& logic = *m_pSynapses;
    SetCurrentSynapseObject(nullptr);
    logic.fired.clear();
    logic.executed.clear();
    logic.orderPassed = false;
    for (auto& [object, list] : logic.anchors)
        for (CSynapsesLogic::Anchor* anchor : list) anchor->value.Clear();
}

CDrawObj* CResourceSynoptic::GetNextReadySynapseObject() {
    CSynapsesLogic& logic = *m_pSynapses;
    for (size_t i = 0; i < logic.order.size();) {
        CDrawObj* object = logic.order[i];
        // A block that does no work leaves the order.
        if (!object->HasEventHandler(DRAWEVENT_FIREEXECUTION)) {
            logic.order.erase(logic.order.begin() + static_cast<std::ptrdiff_t>(i));
            i = 0;
            continue;
        }
        ++i;
        if (Contains(logic.executed, object)) continue;
        if (logic.IsReady(object)) return object;
    }
    return nullptr;
}

CDrawObj* CResourceSynoptic::EndSynapsePass() {
    CSynapsesLogic& logic = *m_pSynapses;
    IScreenProject* host = GetScreenProject();
    const bool stopping = host && m_pProject && host->IsClosingOrStopping(m_pProject);
    if (!CyclicSynapseExecution || stopping) {
        logic.running = false;
        SetCurrentSynapseObject(nullptr);
        FireEvent(SYNEVENT_STOPSYNAPSES);
        return nullptr;
    }
    SetCurrentSynapseObject(nullptr);
    ResetSynapseState();
    FireEvent(SYNEVENT_STARTSYNAPSES);
    return logic.order.empty() ? nullptr : logic.order.front();
}

void CResourceSynoptic::GiveSynapseExecution(CDrawObj* object) {
    SetCurrentSynapseObject(object);
    object->FireEvent(DRAWEVENT_FIREEXECUTION);
}

void CResourceSynoptic::ExecuteSynapseLogic() {
    if (!GetGlobalData().m_bRunning) return;
    if (!m_pSynapses || m_pSynapses->order.empty()) RebuildSnapTies();
    const CString name = GetTypeText();
    if (!m_pSynapses) return ReportSynapseMessage(IDS_SYNAPSE_NONE, 1, name, CString());
    if (m_pSynapses->running) return ReportSynapseMessage(IDS_SYNAPSE_RUNNING, 1, name, CString());
    ResetSynapseState();
    if (m_pSynapses->order.empty()) return;
    m_pSynapses->running = true;
    FireEvent(SYNEVENT_STARTSYNAPSES);
    GiveSynapseExecution(m_pSynapses->order.front());
}

void CResourceSynoptic::StopSynapseLogic() {
    if (m_pSynapses) m_pSynapses->running = false;
}

bool CResourceSynoptic::IsSynapseLogicRunning() const { return m_pSynapses && m_pSynapses->running; }

void CResourceSynoptic::RecordObjectChange(CDrawObj* object, CSynapsesLogic::Anchor* anchor) {
    if (m_pSynapses && m_pSynapses->running) m_pSynapses->fired.emplace_back(object, anchor);
}

void CResourceSynoptic::SynapseStep() {
    if (!m_pSynapses || !m_pSynapses->running || m_pSynapses->busy) return;
    CSynapsesLogic& logic = *m_pSynapses;
    struct Busy {
        bool& flag;
        bool saved;
        explicit Busy(bool& f) : flag(f), saved(f) { flag = true; }
        ~Busy() { flag = saved; }
    } busy(logic.busy);
    auto after = [&](CDrawObj* object) -> CDrawObj* {
        auto it = std::find(logic.order.begin(), logic.order.end(), object);
        return it == logic.order.end() || it + 1 == logic.order.end() ? nullptr : *(it + 1);
    };
    // No ready block and nothing waiting: the pass ends (a cyclic one starts again).
    auto endPass = [&] {
        if (CDrawObj* first = EndSynapsePass()) GiveSynapseExecution(first);
    };

    if (logic.fired.empty()) {
        CDrawObj* current = logic.current;
        if (!current) return;
        // A block with an output point works until it writes it.
        if (logic.HasOutput(current)) {
            current->FireEvent(DRAWEVENT_EXECUTIONPENDING);
            return;
        }
        CDrawObj* next = logic.orderPassed ? GetNextReadySynapseObject() : after(current);
        if (next) {
            SetCurrentSynapseObject(next);
            if (next->HasEventHandler(DRAWEVENT_FIREEXECUTION)) {
                next->FireEvent(DRAWEVENT_FIREEXECUTION);
                return;
            }
        }
        if (CDrawObj* ready = GetNextReadySynapseObject()) {
            logic.orderPassed = true;
            GiveSynapseExecution(ready);
        } else if (logic.fired.empty()) {
            endPass();
        }
        return;
    }

    auto [object, anchor] = logic.fired.front();
    logic.fired.pop_front();
    bool downstream = false;
    for (size_t i = 0; i < anchor->downAnchors.size(); ++i) {
        CSynapsesLogic::Anchor* target = anchor->downAnchors[i];
        if (!target) continue;
        downstream = true;
        target->value = anchor->value;
        anchor->downObjects[i]->FireSynapse(target->def.name);
    }
    if (!downstream) {
        if (CDrawObj* ready = GetNextReadySynapseObject())
            GiveSynapseExecution(ready);
        else if (logic.fired.empty())
            endPass();
        return;
    }
    CDrawObj* current = logic.current;
    CDrawObj* next = nullptr;
    if (current && current != object) {
        // The block that has the execution is asked to give it up.
        if (!current->FireChangeExecutionToPromoter()) {
            object->FireEvent(DRAWEVENT_EXECUTIONCANCELED);
            return;
        }
    } else {
        next = logic.orderPassed ? GetNextReadySynapseObject() : after(object);
    }
    std::vector<CDrawObj*> candidates;
    for (CDrawObj* down : anchor->downObjects)
        if (logic.IsReady(down)) candidates.push_back(down);
    if (current && Contains(candidates, current)) candidates = {current};
    if (!candidates.empty()) {
        next = candidates.front();
    } else if (current && Contains(anchor->downObjects, current) && !logic.IsReady(current)) {
        SetCurrentSynapseObject(object);
        object->FireEvent(DRAWEVENT_EXECUTIONPENDING);
        return;
    }
    if (!next) next = GetNextReadySynapseObject();
    if (!next) {
        if (!logic.fired.empty()) return;
        next = EndSynapsePass();
        if (!next) return;
    }
    GiveSynapseExecution(next);
}

// ---- the objects' connection points ----------------------------------------------------------------

int CResourceSynoptic::SetSynapseValue(CDrawObj* object, const CString& name, const VARIANT& value) {
    if (!m_pSynapses) RebuildSnapTies();
    CSynapsesLogic::Anchor* anchor = m_pSynapses ? m_pSynapses->FindAnchor(object, name) : nullptr;
    if (!anchor) return -1;
    if (anchor->def.type != 1) return -2;
    anchor->value = value;
    RecordObjectChange(object, anchor);
    return 0;
}

int CResourceSynoptic::GetSynapseConnectionCount(CDrawObj* object, LONG anchorId) {
    CSynapsesLogic::Anchor* anchor =
        m_pSynapses ? m_pSynapses->FindAnchor(object, static_cast<int>(anchorId)) : nullptr;
    return anchor ? static_cast<int>(anchor->downObjects.size()) : 0;
}

bool CResourceSynoptic::GetSynapseValue(CDrawObj* object, const CString& name, VARIANT& value) {
    if (!m_pSynapses) RebuildSnapTies();
    CSynapsesLogic::Anchor* anchor = m_pSynapses ? m_pSynapses->FindAnchor(object, name) : nullptr;
    if (!anchor) return false;
    VariantInit(&value);
    VariantCopy(&value, &anchor->value);
    return true;
}
