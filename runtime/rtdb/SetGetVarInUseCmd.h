// CSetGetVarInUseCmd: the automation object the script glue offers a Basic
// engine in place of real variable access while it collects the variables a
// script uses: every name the script reads or writes that the database knows
// is added, once, to the creator's list; nothing is read or written.
#pragma once

#include "platform/com/CmdTarget.h"
#include "platform/com/Guid.h"
#include "platform/mfc/Collections.h"

class CDBVariableDoc;

// {55FE59B1-194A-42A3-845F-DDCA48C033C2}
DEFINE_GUID(IID_SetGetVarInUseCmd, 0x55FE59B1, 0x194A, 0x42A3, 0x84, 0x5F, 0xDD, 0xCA, 0x48, 0xC0, 0x33, 0xC2);

class CSetGetVarInUseCmd : public CCmdTarget {
    DECLARE_DYNAMIC(CSetGetVarInUseCmd)
public:
    CSetGetVarInUseCmd();
    ~CSetGetVarInUseCmd() override;

    BOOL GetDispatchIID(IID* pIID) override;
    CString GetDispatchInterfaceName() const override { return u"ISetGetVarInUseCmd"; }

    // Owned by the creator.
    CStringList* Names = nullptr;
    CDBVariableDoc* Database = nullptr;

    VARIANT GetVariableValue(LPCTSTR name);
    BOOL SetVariableValue(LPCTSTR name, const VARIANT& value);

    DECLARE_DISPATCH_MAP()

private:
    void Collect(LPCTSTR name);
};
