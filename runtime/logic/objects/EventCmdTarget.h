// CEventCmdTarget: the automation object through which scripts read and
// change an event (interface IEventCmdTarget). It refuses every call once
// its event is gone or handed its deletion over.
#pragma once

#include "platform/com/CmdTarget.h"

#include <atomic>
#include <mutex>

class CEventObject;

class CEventCmdTarget : public CCmdTarget {
    DECLARE_DYNAMIC(CEventCmdTarget)
public:
    explicit CEventCmdTarget(CEventObject* owner);

    // Serialises the creation and the end of every event's automation object.
    static std::mutex& CreationLock();

    void OnFinalRelease() override;
    BOOL IsInvokeAllowed(DISPID dispid) override;
    CString GetDispatchInterfaceName() const override { return u"IEventCmdTarget"; }

    BSTR GetName();
    void SetName(LPCTSTR text);
    BSTR GetVariable();
    void SetVariable(LPCTSTR text);
    BSTR GetEnableVariable();
    void SetEnableVariable(LPCTSTR text);
    BOOL GetEnable();
    void SetEnable(BOOL on);
    SHORT GetCondition();
    void SetCondition(SHORT condition);
    DOUBLE GetValue();
    void SetValue(DOUBLE value);
    BSTR GetCommandList();
    void SetCommandList(LPCTSTR text);
    BSTR GetXMLSettings();

    // Set when the event's deletion waits for this object's end.
    std::atomic<BYTE> DeleteOwner{0};
    std::atomic<CEventObject*> Owner;

    DECLARE_DISPATCH_MAP()
};
