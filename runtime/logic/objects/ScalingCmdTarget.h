// CScalingCmdTarget: the automation object of a scaling (interface
// IScalingCmdTarget). It refuses every call once its scaling is gone or
// handed its deletion over.
#pragma once

#include "runtime/logic/objects/OwnedCmdTarget.h"

#include <atomic>
#include <mutex>

// Gives scripts access to a scaling's names, limits, dead bands, enabled state and XML settings,
// and lets them ask for a re-initialisation. The scaling holds it through its COwnedAutomation
// member: GetIDispatch obtains it, the scaling's destructor detaches it, and Destroy may hand it
// the deletion.
class CScalingObject;

class CScalingCmdTarget : public COwnedCmdTarget<CScalingObject> {
    DECLARE_DYNAMIC(CScalingCmdTarget)
public:
    explicit CScalingCmdTarget(CScalingObject* owner);

    CString GetDispatchInterfaceName() const override { return u"IScalingCmdTarget"; }

    // By the Automation convention the caller owns a returned BSTR and frees it with
    // SysFreeString.
    BSTR GetName();
    void SetName(LPCTSTR text);
    BSTR GetRawVariableName();
    void SetRawVariableName(LPCTSTR text);
    BSTR GetScaleVariableName();
    void SetScaleVariableName(LPCTSTR text);
    DOUBLE GetDeadBandValue();
    void SetDeadBandValue(DOUBLE value);
    DOUBLE GetDeadBandValueHigh();
    void SetDeadBandValueHigh(DOUBLE value);
    DOUBLE GetRawMinValue();
    void SetRawMinValue(DOUBLE value);
    DOUBLE GetRawMaxValue();
    void SetRawMaxValue(DOUBLE value);
    DOUBLE GetScaledMinValue();
    void SetScaledMinValue(DOUBLE value);
    DOUBLE GetScaledMaxValue();
    void SetScaledMaxValue(DOUBLE value);
    BOOL GetEnabled();
    void SetEnabled(BOOL on);
    BSTR GetXMLSettings();
    BOOL Reinit();

    DECLARE_DISPATCH_MAP()
};
