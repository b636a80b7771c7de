// CSetGetVarInUseCmd: collecting the names of the variables a script uses.
#include "platform/platform.h"

#include "runtime/rtdb/SetGetVarInUseCmd.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/RecordStrings.h"

// Stands in for variable access while a script's variable names are gathered. Both automation
// calls go through Collect, which asks the database about the name and adds it to the list, then
// they return a neutral result so that the script runs on. The creator must set Database and Names
// before the script starts.
IMPLEMENT_DYNAMIC(CSetGetVarInUseCmd, CCmdTarget)

CSetGetVarInUseCmd::CSetGetVarInUseCmd() { EnableAutomation(); }

CSetGetVarInUseCmd::~CSetGetVarInUseCmd() = default;

BOOL CSetGetVarInUseCmd::GetDispatchIID(IID* pIID) {
    *pIID = IID_SetGetVarInUseCmd;
    return TRUE;
}

void CSetGetVarInUseCmd::Collect(LPCTSTR name) {
    // Without a database the script's call ends in an automation error, whereas a missing name or
    // list is just ignored.
    if (!Database) AfxThrowOleDispatchException(87, FormatResourceString(2501));
    if (!name || !Names) return;
    if (!Database->FindReference(name, FALSE, TRUE, TRUE)) return;
    // Lists a name once, however often the script uses it.
    if (!Names->Find(CString(name))) Names->AddTail(CString(name));
}

VARIANT CSetGetVarInUseCmd::GetVariableValue(LPCTSTR name) {
    Collect(name);
    VARIANT empty;
    VariantInit(&empty);
    return empty;
}

// Reports success although the value is dropped, so a script that checks the result carries on.
BOOL CSetGetVarInUseCmd::SetVariableValue(LPCTSTR name, const VARIANT&) {
    Collect(name);
    return TRUE;
}

BEGIN_DISPATCH_MAP(CSetGetVarInUseCmd, CCmdTarget)
DISP_FUNCTION_ID(CSetGetVarInUseCmd, "GetVariableValue", 1, GetVariableValue, VT_VARIANT, VTS_BSTR)
DISP_FUNCTION_ID(CSetGetVarInUseCmd, "SetVariableValue", 2, SetVariableValue, VT_BOOL, VTS_BSTR VTS_VARIANT)
END_DISPATCH_MAP()
