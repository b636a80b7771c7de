// The screen's run time: local variables, the queues that carry variable and
// object changes from any thread to the view's thread, and the timed
// objects the view's timers serve.
#include "platform/platform.h"

#include "runtime/screens/ResourceSynoptic.h"

#include "platform/mfc/Archive.h"
#include "platform/ui/View.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/Dbvardoc.h"
#include "runtime/rtdb/Dbvarobj.h"
#include "runtime/screens/ScreenProject.h"

namespace {
CDBVariableDoc* DatabaseOf(CWdeDoc* project) {
    IScreenProject* host = GetScreenProject();
    return host && project ? host->GetDatabase(project) : nullptr;
}

void PostToViews(CDocument* doc, UINT message) {
    for (int i = 0; i < doc->GetViewCount(); ++i)
        if (HWND h = doc->GetView(i)->GetSafeHwnd()) ::PostMessageW(h, message, 0, 0);
}
} // namespace

// ---- Local variables

void CResourceSynoptic::LoadXmlVariable(markup::CMarkupArchive& ar) {
    auto* variable = new CDBVariableObj(DatabaseOf(m_pProject), 0, 0, 0, 0, u"");
    variable->OwnerObject = this;
    variable->SerializeXML(ar, FALSE, FALSE);
    variable->Shared = false;
    if (m_localVariables.count(variable->Name)) {
        GetGlobalData().FormatSystemMessage(171, variable->Name, ar.GetFileName());
        variable->Remove(FALSE, FALSE);
        return;
    }
    m_localVariables[variable->Name] = variable;
    if (variable->Type == 10 || variable->Type == 11) m_structVariables.push_back(variable);
}

void CResourceSynoptic::SerializeVariables(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<uint32_t>(m_localVariables.size());
        for (auto& [name, variable] : m_localVariables) variable->Serialize(ar);
        return;
    }
    uint32_t m = 0;
    ar >> m;
    for (uint32_t i = 0; i < m; ++i) {
        auto* variable = new CDBVariableObj(DatabaseOf(m_pProject), 0, 0, 0, 0, u"");
        try {
            variable->Serialize(ar);
        } catch (...) {
            variable->Remove(FALSE, FALSE);
            throw;
        }
        variable->OwnerObject = this;
        variable->Shared = false;
        auto it = m_localVariables.find(variable->Name);
        if (it != m_localVariables.end()) it->second->Remove(FALSE, FALSE);
        m_localVariables[variable->Name] = variable;
    }
}

void CResourceSynoptic::CopyVariablesFrom(const CResourceSynoptic& source) {
    DeleteLocalVariables();
    for (auto& [name, from] : source.m_localVariables) {
        auto* variable = new CDBVariableObj(DatabaseOf(m_pProject), from->Type, from->AreaType, 0, 0, u"");
        variable->CopySettings(*from);
        variable->Name = from->Name;
        variable->OwnerObject = this;
        m_localVariables[variable->Name] = variable;
    }
}

void CResourceSynoptic::DeleteLocalVariables() {
    for (auto& [name, variable] : m_localVariables) variable->Remove(FALSE, FALSE);
    m_localVariables.clear();
    m_structVariables.clear();
}

CDBVariableObj* CResourceSynoptic::FindLocalVariable(const CString& name) const {
    auto it = m_localVariables.find(name);
    return it == m_localVariables.end() ? nullptr : it->second;
}

CDBVariableObj* CResourceSynoptic::GetVariableReference(const CString& name, BYTE& bit) {
    bit = 255;
    if (CDBVariableObj* local = FindLocalVariable(name)) return local;
    CDBVariableDoc* db = DatabaseOf(m_pProject);
    if (!db) return nullptr;
    rtdb::VariableReference ref = db->GetVariableReference(name);
    bit = ref.bit;
    return ref.variable;
}

// ---- Start and stop

void CResourceSynoptic::StartRuntime() {
    if (m_bRuntimeStarted) return;
    m_bRuntimeStarted = true;
    const std::vector<CDrawObj*> objects = m_objects;
    for (CDrawObj* object : objects) object->StartRuntime(TRUE);
}

void CResourceSynoptic::StopRuntime() {
    if (!m_bRuntimeStarted) return;
    m_bRuntimeStarted = false;
    for (CDrawObj* object : m_objects) object->StopRuntime();
    ClearRuntimeQueues();
}

void CResourceSynoptic::ClearRuntimeQueues() {
    {
        std::lock_guard guard(m_variableLock);
        m_variableQueue.clear();
    }
    {
        CSingleLock pending(&m_pendingLock, TRUE);
        std::lock_guard guard(m_objectLock);
        m_objectQueue.clear();
        m_queuedObjects.clear();
    }
    m_fastTimed.clear();
    m_slowTimed.clear();
    m_nFastIndex = 0;
    m_visibilityQueue.clear();
}

// ---- Queues

void CResourceSynoptic::QueueChangedVariable(CDBVariableObj* variable) {
    if (!variable) return;
    bool first = false;
    {
        std::lock_guard guard(m_variableLock);
        first = m_variableQueue.empty();
        m_variableQueue.push_back(variable);
    }
    if (first) PostToViews(this, WM_SYNOPTIC_CHANGED_VARIABLES);
}

void CResourceSynoptic::QueueChangedObject(CDrawObj* object) {
    if (!object) return;
    std::lock_guard guard(m_objectLock);
    if (!m_queuedObjects.insert(object).second) return;
    m_objectQueue.push_back(object);
}

size_t CResourceSynoptic::GetQueuedObjectCount() const {
    std::lock_guard guard(m_objectLock);
    return m_objectQueue.size();
}

void CResourceSynoptic::ProcessChangedVariables() {
    if (m_bProcessingVariables) return;
    m_bProcessingVariables = true;
    std::vector<CDBVariableObj*> batch;
    {
        std::lock_guard guard(m_variableLock);
        const size_t n = std::min<size_t>(m_variableQueue.size(), MaxCounterFast);
        batch.assign(m_variableQueue.begin(), m_variableQueue.begin() + static_cast<std::ptrdiff_t>(n));
        m_variableQueue.erase(m_variableQueue.begin(), m_variableQueue.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // The screen's own uses (layer variable, script handlers) are not built
    // here; the batch only leaves the queue.
    m_bProcessingVariables = false;
}

void CResourceSynoptic::ProcessChangedObjects() {
    if (m_bProcessingObjects) return;
    m_bProcessingObjects = true;
    std::vector<CDrawObj*> batch;
    {
        std::lock_guard guard(m_objectLock);
        const size_t n = std::min<size_t>(m_objectQueue.size(), std::max<DWORD>(MaxCounterFast, 1));
        for (size_t i = 0; i < n; ++i) {
            CDrawObj* object = m_objectQueue.front();
            m_objectQueue.pop_front();
            m_queuedObjects.erase(object);
            batch.push_back(object);
        }
    }
    for (CDrawObj* object : batch) object->ProcessPendingChanges();
    m_bProcessingObjects = false;
}

void CResourceSynoptic::RegisterTimedObject(CDrawObj* object, bool slow) {
    std::vector<CDrawObj*>& list = slow ? m_slowTimed : m_fastTimed;
    if (std::find(list.begin(), list.end(), object) == list.end()) list.push_back(object);
}

void CResourceSynoptic::UnregisterTimedObject(CDrawObj* object) {
    for (std::vector<CDrawObj*>* list : {&m_fastTimed, &m_slowTimed}) {
        auto it = std::find(list->begin(), list->end(), object);
        if (it != list->end()) list->erase(it);
    }
    if (m_nFastIndex >= m_fastTimed.size()) m_nFastIndex = 0;
}

void CResourceSynoptic::ProcessFastTimedObjects() {
    const size_t n = std::min<size_t>(m_fastTimed.size(), MaxCounterFast);
    for (size_t i = 0; i < n && !m_fastTimed.empty(); ++i) {
        if (m_nFastIndex >= m_fastTimed.size()) m_nFastIndex = 0;
        m_fastTimed[m_nFastIndex++]->ProcessPendingChanges();
    }
}

void CResourceSynoptic::ProcessSlowTimedObjects() {
    const size_t n = std::min<size_t>(m_slowTimed.size(), MaxCounterSlow);
    for (size_t i = 0; i < n && !m_slowTimed.empty(); ++i) {
        CDrawObj* object = m_slowTimed.front();
        m_slowTimed.erase(m_slowTimed.begin());
        m_slowTimed.push_back(object);
        object->ProcessPendingChanges();
    }
}

void CResourceSynoptic::QueueVisibilityChange(CDrawObj* object) {
    if (std::find(m_visibilityQueue.begin(), m_visibilityQueue.end(), object) == m_visibilityQueue.end())
        m_visibilityQueue.push_back(object);
}

void CResourceSynoptic::ProcessVisibilityChanges() {
    std::vector<CDrawObj*> batch;
    batch.swap(m_visibilityQueue);
    for (CDrawObj* object : batch) object->UpdateVisibility(FALSE);
}

void CResourceSynoptic::RemoveRuntimeObject(CDrawObj* object) {
    UnregisterTimedObject(object);
    {
        CSingleLock pending(&m_pendingLock, TRUE);
        std::lock_guard guard(m_objectLock);
        if (m_queuedObjects.erase(object))
            m_objectQueue.erase(std::remove(m_objectQueue.begin(), m_objectQueue.end(), object), m_objectQueue.end());
    }
    m_visibilityQueue.erase(std::remove(m_visibilityQueue.begin(), m_visibilityQueue.end(), object),
                            m_visibilityQueue.end());
    for (auto& [alias, users] : m_aliasUsers) users.erase(std::remove(users.begin(), users.end(), object), users.end());
}

// ---- Views

void CResourceSynoptic::GetViewZoom(double& zoomX, double& zoomY) const {
    zoomX = m_zoomX;
    zoomY = m_zoomY;
}

bool CResourceSynoptic::GetScrollPosition(POINT& position) const {
    position = POINT{0, 0};
    return GetViewCount() > 0;
}
