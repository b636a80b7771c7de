// The command-list collection of scripts: the live commands, the baseline
// a discard returns to, and the commands removed while a script held their
// objects, destroyed at the collection's end.
#include "platform/platform.h"

#include "runtime/commands/CommandListAutomation.h"

#include "runtime/commands/CommandAutomation.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CCommandsListCmdTarget, CCmdTarget)

CCommandsListCmdTarget::CCommandsListCmdTarget(const CStringList* ownerList, CPropertyBaseUpdater* owner)
    : m_ownerList(ownerList), m_owner(owner) {
    EnableAutomation();
    if (ownerList && !ownerList->IsEmpty()) {
        m_baseline.emplace();
        for (POSITION pos = ownerList->GetHeadPosition(); pos;) m_baseline->push_back(ownerList->GetNext(pos));
    }
    BuildCommands();
}

CCommandsListCmdTarget::~CCommandsListCmdTarget() {
    m_baseline.reset();
    ReleaseAllCommands();
    for (CCommandInterpreter* command : m_deferred) CCommandInterpreter::Destroy(command);
    m_deferred.clear();
}

void CCommandsListCmdTarget::OnFinalRelease() { CCmdTarget::OnFinalRelease(); }

BOOL CCommandsListCmdTarget::IsInvokeAllowed(DISPID) { return m_owner != nullptr; }

BOOL CCommandsListCmdTarget::GetDispatchIID(IID* pIID) {
    *pIID = IID_ICommandsListCmdTarget;
    return TRUE;
}

bool CCommandsListCmdTarget::Holds(LONG index) const { return m_live && index >= 0 && size_t(index) < m_live->size(); }

CCommandsListCmdTarget::List::iterator CCommandsListCmdTarget::At(LONG index) {
    return std::next(m_live->begin(), index);
}

void CCommandsListCmdTarget::ReleaseCommand(CCommandInterpreter* command) {
    if (!command->AutomationObject) {
        delete command;
        return;
    }
    // A script may still hold its object: it stays usable until the end.
    if (std::find(m_deferred.begin(), m_deferred.end(), command) == m_deferred.end()) m_deferred.push_back(command);
}

void CCommandsListCmdTarget::ReleaseAllCommands() {
    if (!m_live) return;
    while (!m_live->empty()) {
        CCommandInterpreter* command = m_live->front();
        m_live->pop_front();
        ReleaseCommand(command);
    }
    m_live.reset();
}

void CCommandsListCmdTarget::BuildCommands() {
    ReleaseAllCommands();
    if (!m_baseline) return;
    m_live = std::make_unique<List>();
    for (const CString& text : *m_baseline) {
        auto* command = new CCommandInterpreter();
        m_live->push_back(command);
        command->SetXMLText(text);
    }
}

CCommandInterpreter* CCommandsListCmdTarget::MakeCommand(LONG type) {
    auto* command = new CCommandInterpreter();
    command->SetCommandType(int(type));
    command->SetXMLText(command->GetXML());
    return command;
}

namespace {
void CheckType(LONG type) {
    if (type < 0 || type > 12) ThrowInvalidCommandParameter();
}
}  // namespace

LONG CCommandsListCmdTarget::GetTotNumCommands() { return m_live ? LONG(m_live->size()) : 0; }

LONG CCommandsListCmdTarget::GetCommandTypeAtPos(LONG index) {
    return Holds(index) ? (*At(index))->GetType() : LONG(enum_ct_unknown);
}

LPDISPATCH CCommandsListCmdTarget::GetCommandInterfaceAtPos(LONG index) {
    return Holds(index) ? GetCommandDispatch(*At(index)) : nullptr;
}

LPDISPATCH CCommandsListCmdTarget::SetAtPos(LONG index, LONG type) {
    CheckType(type);
    if (!Holds(index)) return nullptr;
    auto it = At(index);
    ReleaseCommand(*it);
    *it = MakeCommand(type);
    return GetCommandDispatch(*it);
}

LPDISPATCH CCommandsListCmdTarget::AddToHead(LONG type) {
    CheckType(type);
    if (!m_live) m_live = std::make_unique<List>();
    m_live->push_front(MakeCommand(type));
    return GetCommandDispatch(m_live->front());
}

LPDISPATCH CCommandsListCmdTarget::AddToTail(LONG type) {
    CheckType(type);
    if (!m_live) m_live = std::make_unique<List>();
    m_live->push_back(MakeCommand(type));
    return GetCommandDispatch(m_live->back());
}

void CCommandsListCmdTarget::RemoveAll() { ReleaseAllCommands(); }

BOOL CCommandsListCmdTarget::RemoveFromHead() { return RemoveAtPos(0); }

BOOL CCommandsListCmdTarget::RemoveFromTail() {
    return m_live && !m_live->empty() ? RemoveAtPos(LONG(m_live->size()) - 1) : FALSE;
}

BOOL CCommandsListCmdTarget::RemoveAtPos(LONG index) {
    if (!Holds(index)) return FALSE;
    auto it = At(index);
    CCommandInterpreter* command = *it;
    m_live->erase(it);
    ReleaseCommand(command);
    return TRUE;
}

LPDISPATCH CCommandsListCmdTarget::InsertAfter(LONG index, LONG type) {
    CheckType(type);
    if (!Holds(index)) return nullptr;
    auto it = m_live->insert(std::next(At(index)), MakeCommand(type));
    return GetCommandDispatch(*it);
}

LPDISPATCH CCommandsListCmdTarget::InsertBefore(LONG index, LONG type) {
    CheckType(type);
    if (!Holds(index)) return nullptr;
    auto it = m_live->insert(At(index), MakeCommand(type));
    return GetCommandDispatch(*it);
}

BOOL CCommandsListCmdTarget::MoveToHead(LONG index) {
    if (!Holds(index)) return FALSE;
    m_live->splice(m_live->begin(), *m_live, At(index));
    return TRUE;
}

BOOL CCommandsListCmdTarget::MoveToTail(LONG index) {
    if (!Holds(index)) return FALSE;
    m_live->splice(m_live->end(), *m_live, At(index));
    return TRUE;
}

BOOL CCommandsListCmdTarget::SwapCommands(LONG first, LONG second) {
    if (!Holds(first) || !Holds(second)) return FALSE;
    std::iter_swap(At(first), At(second));
    return TRUE;
}

BOOL CCommandsListCmdTarget::SaveChanges() {
    if (!m_live) m_live = std::make_unique<List>();
    CStringList texts;
    for (CCommandInterpreter* command : *m_live) texts.AddTail(command->GetXML());
    if (!m_owner->ReplaceCommandList(m_ownerList, texts)) return FALSE;
    if (m_baseline) {
        m_baseline->clear();
        for (POSITION pos = texts.GetHeadPosition(); pos;) m_baseline->push_back(texts.GetNext(pos));
        BuildCommands();
    }
    return TRUE;
}

void CCommandsListCmdTarget::DiscardChanges() { BuildCommands(); }

BEGIN_DISPATCH_MAP(CCommandsListCmdTarget, CCmdTarget)
DISP_FUNCTION_ID(CCommandsListCmdTarget, "GetTotNumCommands", 1, GetTotNumCommands, VT_I4, VTS_NONE)
DISP_FUNCTION_ID(CCommandsListCmdTarget, "GetCommandTypeAtPos", 2, GetCommandTypeAtPos, VT_I4, VTS_I4)
DISP_FUNCTION_ID(CCommandsListCmdTarget, "GetCommandInterfaceAtPos", 3, GetCommandInterfaceAtPos, VT_DISPATCH, VTS_I4)
DISP_FUNCTION_ID(CCommandsListCmdTarget, "SetAtPos", 4, SetAtPos, VT_DISPATCH, VTS_I4 VTS_I4)
DISP_FUNCTION_ID(CCommandsListCmdTarget, "AddToHead", 5, AddToHead, VT_DISPATCH, VTS_I4)
DISP_FUNCTION_ID(CCommandsListCmdTarget, "AddToTail", 6, AddToTail, VT_DISPATCH, VTS_I4)
DISP_FUNCTION_ID(CCommandsListCmdTarget, "RemoveAll", 7, RemoveAll, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(CCommandsListCmdTarget, "RemoveFromHead", 8, RemoveFromHead, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CCommandsListCmdTarget, "RemoveFromTail", 9, RemoveFromTail, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CCommandsListCmdTarget, "RemoveAtPos", 10, RemoveAtPos, VT_BOOL, VTS_I4)
DISP_FUNCTION_ID(CCommandsListCmdTarget, "InsertAfter", 11, InsertAfter, VT_DISPATCH, VTS_I4 VTS_I4)
DISP_FUNCTION_ID(CCommandsListCmdTarget, "InsertBefore", 12, InsertBefore, VT_DISPATCH, VTS_I4 VTS_I4)
DISP_FUNCTION_ID(CCommandsListCmdTarget, "MoveToHead", 13, MoveToHead, VT_BOOL, VTS_I4)
DISP_FUNCTION_ID(CCommandsListCmdTarget, "MoveToTail", 14, MoveToTail, VT_BOOL, VTS_I4)
DISP_FUNCTION_ID(CCommandsListCmdTarget, "SwapCommands", 15, SwapCommands, VT_BOOL, VTS_I4 VTS_I4)
DISP_FUNCTION_ID(CCommandsListCmdTarget, "SaveChanges", 50, SaveChanges, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CCommandsListCmdTarget, "DiscardChanges", 51, DiscardChanges, VT_EMPTY, VTS_NONE)
END_DISPATCH_MAP()
