// The base behaviour of the property-owner operations: what every class keeps
// unless it overrides a slot.
#include "platform/platform.h"

#include "runtime/rtdb/PropertyBaseUpdater.h"

#include "runtime/rtdb/DBVarObj.h"

#include <atomic>

// Gives the property-owner operations neutral answers (null, zero, FALSE or no action), so a
// derived class overrides just the slots it supports. GetUsedVariables leads to GetCodeVariables
// and from there to ReplaceAliasesInList, which passes each name to the one rewriter function
// installed for the whole program. LinkUpdaterToVariable fills m_pUsedVariables on first use; the
// destructor deletes that list but not the variables it points to.
CPropertyBaseUpdater::~CPropertyBaseUpdater() { delete m_pUsedVariables; }

void CPropertyBaseUpdater::CopyFrom(const CPropertyBaseUpdater&) { AfxThrowNotSupportedException(); }

CWnd* CPropertyBaseUpdater::GetOpenWindow() { return nullptr; }
void CPropertyBaseUpdater::OnVariableChanged(CDBVariableObj*, CPropertyBaseUpdater*) {}
void CPropertyBaseUpdater::OnAlarmStateChanged(CAlarmThresholdObject*, int) {}
IDispatch* CPropertyBaseUpdater::GetIDispatch(BOOL) { return nullptr; }
void CPropertyBaseUpdater::GetAutomationInfo(CPtrArray&, CStringArray&, CStringArray&) {}
BOOL CPropertyBaseUpdater::ReplaceCommandList(const CStringList*, const CStringList&) { return FALSE; }
// OR leaves the other bits alone: an object holding UPDATER_DRIVER_REQUESTER goes from 0x02 to
// 0x03.
void CPropertyBaseUpdater::SetModified() { m_nUpdaterFlags |= UPDATER_MODIFIED; }
BOOL CPropertyBaseUpdater::IsModified() { return (m_nUpdaterFlags & UPDATER_MODIFIED) ? TRUE : FALSE; }
BOOL CPropertyBaseUpdater::CanRemove() { return TRUE; }
int CPropertyBaseUpdater::ReservedSlot15(WORD, WORD) { return 0; }
int CPropertyBaseUpdater::ReservedSlot16() { return 0; }
CPropertyBaseUpdater* CPropertyBaseUpdater::Clone(BOOL, CWdeDoc*) { return nullptr; }
const CString* CPropertyBaseUpdater::GetScriptCode(int*, int*) { return nullptr; }
BOOL CPropertyBaseUpdater::GetEventPrototypes(CStringList&, int*, BOOL) { return FALSE; }
int CPropertyBaseUpdater::ReservedSlot20() { return 0; }
BOOL CPropertyBaseUpdater::SetScriptLink(BOOL, void*) { return FALSE; }
// The call is virtual, so a class that overrides GetCodeVariables alone changes this answer too.
BOOL CPropertyBaseUpdater::GetUsedVariables(CStringList& list) { return GetCodeVariables(list); }
BOOL CPropertyBaseUpdater::GetCodeVariables(CStringList& list) {
    // The base adds no names of its own; it just brings the names already in the caller's list to
    // their valid form.
    ReplaceAliasesInList(list);
    return FALSE;
}
const CString* CPropertyBaseUpdater::GetILCode(int*, int*) { return nullptr; }
BOOL CPropertyBaseUpdater::SetILCode(const CString&, int, int) { return FALSE; }
CILCode* CPropertyBaseUpdater::GetILCodeObject() { return nullptr; }
BOOL CPropertyBaseUpdater::SuppressTraceComment() { return FALSE; }

namespace {
std::atomic<VariableNameRewriter> g_nameRewriter{nullptr};
}  // namespace

void SetVariableNameRewriter(VariableNameRewriter rewriter) { g_nameRewriter = rewriter; }

BOOL CPropertyBaseUpdater::ReplaceAliasesInList(CStringList& list) {
    // One load into a local keeps the null test and the calls on the same function, even if
    // another thread installs a new one meanwhile.
    VariableNameRewriter rewrite = g_nameRewriter.load();
    if (!rewrite) return FALSE;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        // GetNext moves pos on to the next entry, so the current position is kept for SetAt.
        POSITION at = pos;
        CString name = list.GetNext(pos);
        CString copy = name;
        // The rewriter works on a copy; the entry is replaced when the rewriter reports a change
        // and the text really differs.
        if (rewrite(this, copy) && copy != name) list.SetAt(at, copy);
    }
    return FALSE;
}

void LinkUpdaterToVariable(CPropertyBaseUpdater* owner, CDBVariableObj* variable) {
    if (!owner || !variable) return;
    if (!owner->m_pUsedVariables) owner->m_pUsedVariables = new CTypedPtrList<CPtrList, CDBVariableObj*>(10);
    // The variable is in the list before SetInUse runs. Linking the same variable twice adds two
    // entries and makes two in-use calls.
    owner->m_pUsedVariables->AddTail(variable);
    variable->SetInUse(TRUE, owner, 0, nullptr, TRUE);
}
