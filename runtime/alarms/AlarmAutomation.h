// The automation objects of alarms and thresholds for scripts: every
// property reads or writes the live field of the alarm or threshold. Each
// object is made by its owner on first request and kept with one reference;
// an owner destroyed while a script still holds its object is handed over
// to it (Destroy of the alarm and the threshold).
#pragma once

#include "platform/com/CmdTarget.h"
#include "platform/com/Guid.h"

class CAlarmObject;
class CAlarmThresholdObject;

DEFINE_GUID(IID_IAlarmCmdTarget, 0xAA6C3122, 0x2952, 0x4D75, 0x85, 0xDA, 0xF6, 0x8E, 0x37, 0x34, 0x16, 0xDA);
DEFINE_GUID(IID_IAlarmThresholdCmdTarget, 0x011B5DA4, 0x2FB8, 0x4E42, 0x85, 0x2E, 0x5E, 0x7E, 0x78, 0x6B, 0xEE, 0x36);

class CAlarmCmdTarget : public CCmdTarget {
    DECLARE_DYNAMIC(CAlarmCmdTarget)
public:
    explicit CAlarmCmdTarget(CAlarmObject* alarm);
    ~CAlarmCmdTarget() override;
    void OnFinalRelease() override;
    BOOL IsInvokeAllowed(DISPID dispid) override;
    BOOL GetDispatchIID(IID* pIID) override;
    CString GetDispatchInterfaceName() const override { return u"IAlarmCmdTarget"; }
    LONG ReferenceCount() const { return m_dwRef.load(); }

    BOOL Owns = FALSE;
    CAlarmObject* Alarm;

    BSTR GetName();
    void SetName(LPCTSTR text);
    BSTR GetDeviceName();
    void SetDeviceName(LPCTSTR text);
    BSTR GetVariableName();
    void SetVariableName(LPCTSTR text);
    BSTR GetEnableVariableName();
    void SetEnableVariableName(LPCTSTR text);
    DOUBLE GetIsterisis();
    void SetIsterisis(DOUBLE value);
    BOOL GetThresholdExclusive();
    void SetThresholdExclusive(BOOL value);
    BOOL GetEnabled();
    void SetEnabled(BOOL value);
    BOOL GetAlarmOnQualityGood();
    void SetAlarmOnQualityGood(BOOL value);
    LPDISPATCH GetAlarmThreshold(LPCTSTR name);
    BSTR GetXMLSettings();
    BSTR GetEnableDispatchingVariableName();
    void SetEnableDispatchingVariableName(LPCTSTR text);

    DECLARE_DISPATCH_MAP()
};

class CAlarmThresholdCmdTarget : public CCmdTarget {
    DECLARE_DYNAMIC(CAlarmThresholdCmdTarget)
public:
    explicit CAlarmThresholdCmdTarget(CAlarmThresholdObject* threshold);
    ~CAlarmThresholdCmdTarget() override;
    void OnFinalRelease() override;
    BOOL IsInvokeAllowed(DISPID dispid) override;
    BOOL GetDispatchIID(IID* pIID) override;
    CString GetDispatchInterfaceName() const override { return u"IAlarmThresholdCmdTarget"; }
    LONG ReferenceCount() const { return m_dwRef.load(); }

    BOOL Owns = FALSE;
    CAlarmThresholdObject* Threshold;

    // Texts (their field is replaced under the threshold's state lock).
    template <CString CAlarmThresholdObject::*Field>
    BSTR GetTextField();
    template <CString CAlarmThresholdObject::*Field>
    void SetTextField(LPCTSTR text);
    // Option bits of the threshold.
    template <BYTE Bit>
    BOOL GetOption();
    template <BYTE Bit>
    void SetOption(BOOL value);
    // Dispatcher flags: 0-3 e-mail, 4-7 SMS, of ON, ACK, RESET, OFF.
    template <int Flag>
    BOOL GetSendFlag();
    template <int Flag>
    void SetSendFlag(BOOL value);
    // The times of the last transitions: 0 ON, 1 OFF, 2 ACK, 3 RESET.
    template <int Which>
    DATE GetTime();
    template <int Which>
    void SetTime(DATE value);
    template <int Which>
    SHORT GetTimeMs();
    template <int Which>
    void SetTimeMs(SHORT value);
    // The command lists as list texts.
    template <int List>
    BSTR GetCommandList();
    template <int List>
    void SetCommandList(LPCTSTR text);

    BSTR GetName();
    void SetName(LPCTSTR text);
    LONG GetReadAccessLevel();
    void SetReadAccessLevel(LONG value);
    LONG GetWriteAccessLevel();
    void SetWriteAccessLevel(LONG value);
    LONG GetBackColor();
    void SetBackColor(LONG value);
    LONG GetTextColor();
    void SetTextColor(LONG value);
    LONG GetBlinkBackColor();
    void SetBlinkBackColor(LONG value);
    LONG GetBlinkTextColor();
    void SetBlinkTextColor(LONG value);
    LONG GetSeverity();
    void SetSeverity(LONG value);
    LONG GetSecDelay();
    void SetSecDelay(LONG value);
    DOUBLE GetThreshold();
    void SetThreshold(DOUBLE value);
    DOUBLE GetThresholdLow();
    void SetThresholdLow(DOUBLE value);
    BSTR GetVariableThreshold();
    void SetVariableThreshold(LPCTSTR text);
    BSTR GetVariableThresholdLow();
    void SetVariableThresholdLow(LPCTSTR text);
    BSTR GetStatusVariable();
    void SetStatusVariable(LPCTSTR text);
    BSTR GetVariableSeverity();
    void SetVariableSeverity(LPCTSTR text);
    LONG GetCondition();
    void SetCondition(LONG value);
    BOOL GetPrint();
    void SetPrint(BOOL value);
    BOOL GetLog();
    void SetLog(BOOL value);
    BOOL GetBeep();
    void SetBeep(BOOL value);
    BOOL GetCommentOnAck();
    void SetCommentOnAck(BOOL value);
    // Not supported: read false (0, empty); writes are ignored.
    BOOL GetUnsupported() { return FALSE; }
    void SetUnsupported(BOOL) {}
    LONG GetUnsupportedNumber() { return 0; }
    void SetUnsupportedNumber(LONG) {}
    BSTR GetUnsupportedText();
    void SetUnsupportedText(LPCTSTR) {}
    LONG GetStatus();
    void SetStatus(LONG value);
    BSTR GetXMLSettings();
    LPDISPATCH GetAlarmObject();
    void AckAlarm();
    void ResetAlarm();
    void ResetAlarmStatistics();
    DOUBLE GetTotalTimeOn();
    DATE GetLastTotalTimeOn();
    void SetLastTotalTimeOn(DATE value);
    LONG GetTransactionID();
    LONG GetUniqueID();
    LONG GetTotNumReset();
    LONG GetTotNumAck();
    LONG GetTotNumOn();
    BSTR GetLastComment();
    void SetLastComment(LPCTSTR text);

    DECLARE_DISPATCH_MAP()
};
