// CEventCmdTarget: the automation object through which scripts read and
// change an event (interface IEventCmdTarget). It refuses every call once
// its event is gone or handed its deletion over.
#pragma once

#include "runtime/logic/objects/OwnedCmdTarget.h"

#include <atomic>
#include <mutex>

class CEventObject;

class CEventCmdTarget : public COwnedCmdTarget<CEventObject> {
    DECLARE_DYNAMIC(CEventCmdTarget)
public:
    explicit CEventCmdTarget(CEventObject* owner);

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

    DECLARE_DISPATCH_MAP()
};
