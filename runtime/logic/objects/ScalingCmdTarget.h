// CScalingCmdTarget: the automation object of a scaling (interface
// IScalingCmdTarget). It refuses every call once its scaling is gone or
// handed its deletion over.
#pragma once

#include "platform/com/CmdTarget.h"

#include <atomic>
#include <mutex>

class CScalingObject;

class CScalingCmdTarget : public CCmdTarget {
    DECLARE_DYNAMIC(CScalingCmdTarget)
public:
    explicit CScalingCmdTarget(CScalingObject* owner);

    static std::mutex& CreationLock();

    void OnFinalRelease() override;
    BOOL IsInvokeAllowed(DISPID dispid) override;
    CString GetDispatchInterfaceName() const override { return u"IScalingCmdTarget"; }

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

    std::atomic<BYTE> DeleteOwner{0};
    std::atomic<CScalingObject*> Owner;

    DECLARE_DISPATCH_MAP()
};
