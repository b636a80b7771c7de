// CCommandsListCmdTarget: a script's editable copy of one command list of an
// object (interface ICommandsListCmdTarget). The commands are editors of XML
// only, never bound or run; the edits reach the owner only by SaveChanges,
// through its ReplaceCommandList.
#pragma once

#include "platform/com/CmdTarget.h"
#include "platform/com/Guid.h"
#include "platform/mfc/Collections.h"

#include <list>
#include <memory>
#include <optional>
#include <vector>

class CCommandInterpreter;
class CPropertyBaseUpdater;

DEFINE_GUID(IID_ICommandsListCmdTarget, 0x752DBBBC, 0x9995, 0x4EED, 0xAD, 0x94, 0x14, 0x62, 0x77, 0xF5, 0xF8, 0xA8);

class CCommandsListCmdTarget : public CCmdTarget {
    DECLARE_DYNAMIC(CCommandsListCmdTarget)
public:
    // ownerList identifies the list towards the owner; one reference, the creator's.
    CCommandsListCmdTarget(const CStringList* ownerList, CPropertyBaseUpdater* owner);
    ~CCommandsListCmdTarget() override;

    void OnFinalRelease() override;
    BOOL IsInvokeAllowed(DISPID dispid) override;
    BOOL GetDispatchIID(IID* pIID) override;
    CString GetDispatchInterfaceName() const override { return u"ICommandsListCmdTarget"; }
    // The owner goes away while a script holds the collection.
    void DetachOwner() { m_owner = nullptr; }

    LONG GetTotNumCommands();
    LONG GetCommandTypeAtPos(LONG index);
    LPDISPATCH GetCommandInterfaceAtPos(LONG index);
    LPDISPATCH SetAtPos(LONG index, LONG type);
    LPDISPATCH AddToHead(LONG type);
    LPDISPATCH AddToTail(LONG type);
    void RemoveAll();
    BOOL RemoveFromHead();
    BOOL RemoveFromTail();
    BOOL RemoveAtPos(LONG index);
    LPDISPATCH InsertAfter(LONG index, LONG type);
    LPDISPATCH InsertBefore(LONG index, LONG type);
    BOOL MoveToHead(LONG index);
    BOOL MoveToTail(LONG index);
    BOOL SwapCommands(LONG first, LONG second);
    BOOL SaveChanges();
    void DiscardChanges();

private:
    using List = std::list<CCommandInterpreter*>;
    List::iterator At(LONG index);
    bool Holds(LONG index) const;
    void BuildCommands();
    void ReleaseCommand(CCommandInterpreter* command);
    void ReleaseAllCommands();
    static CCommandInterpreter* MakeCommand(LONG type);

    const CStringList* m_ownerList;
    CPropertyBaseUpdater* m_owner;
    std::unique_ptr<List> m_live;
    std::optional<std::vector<CString>> m_baseline;
    std::vector<CCommandInterpreter*> m_deferred;

    DECLARE_DISPATCH_MAP()
};
