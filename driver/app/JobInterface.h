// CJobInterface: the automation object of one job: its settings, its last
// bytes, a whole-block write and an immediate execution. A job makes its
// object on first request; a script may hold the object longer than the
// job lives, and from then on every call on it is refused.
#pragma once

#include "platform/platform.h"

class CJob;

// {05FAD5EB-C25B-4B52-A3DF-4FCC2617E8FF}
DEFINE_GUID(IID_IJobInterface, 0x05FAD5EB, 0xC25B, 0x4B52, 0xA3, 0xDF, 0x4F, 0xCC, 0x26, 0x17, 0xE8, 0xFF);

class CJobInterface : public CCmdTarget {
public:
    explicit CJobInterface(CJob* job);

    void OnFinalRelease() override;
    BOOL IsInvokeAllowed(DISPID dispid) override;
    BOOL GetDispatchIID(IID* pIID) override;

    // The job goes while the object is still referenced.
    void JobGone();
    LONG RefCount() const { return m_dwRef.load(); }
    CJob* Job() const { return m_job; }

    BOOL GetWriteOutputsAtStartup();
    BSTR GetName();
    LPDISPATCH GetStationObject();
    BSTR GetStation();
    BYTE GetTaskType();
    BSTR GetFlatVariableList();
    BSTR GetVariableListSeparator();
    BSTR GetConditionalVariable();
    DOUBLE GetLastExecutionTime();
    BOOL Execute(LONG argument);
    BOOL IsValid();
    BOOL GetSwapBytes();
    BOOL GetSwapWords();
    LONG GetPollingTime();
    void SetPollingTime(LONG ms);
    LONG GetPollingTimeNoInUse();
    void SetPollingTimeNoInUse(LONG ms);
    LONG GetTotalSizeBytes();
    BOOL GetAutoDelete();
    BOOL GetInUse();
    VARIANT GetReadByteBuffer();
    BOOL SetWriteByteBuffer(VARIANT* value);
    BSTR ToString();
    LONG GetMaxByteSize();
    BOOL HasBeenExecuted();
    BSTR GetXMLSettings();

    DECLARE_DISPATCH_MAP()

private:
    bool m_jobGone = false;
    CJob* m_job;
};
