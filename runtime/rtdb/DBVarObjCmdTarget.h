// CDBVarObjCmdTarget: the automation object of one variable: definition,
// value, quality, time stamp, in-use state, statistics and the trace,
// network-client and real-time DBMS settings, for scripts and automation
// clients (interface IDBVarObjCmdTarget).
#pragma once

#include "platform/com/CmdTarget.h"
#include "platform/com/Guid.h"

// Gives automation clients a late-bound view of a single variable: a dispatch map routes script
// calls to the getters and setters declared here, which work through a plain pointer to the
// variable. The object and the variable have separate lifetimes, since a script may keep its
// reference after the variable is gone. OrphanObjectsOf therefore has to run while the variable is
// being taken down, so that IsInvokeAllowed can turn away later calls before a member follows the
// pointer. Changes are made in the name of the owner passed at construction.
class CDBVariableObj;
class CStatisticDataValue;
class CPropertyBaseUpdater;

// {C4CC4F47-2AF6-41FA-A43D-01E8B3050D3F}
DEFINE_GUID(CLSID_DBVarObjCmdTarget, 0xC4CC4F47, 0x2AF6, 0x41FA, 0xA4, 0x3D, 0x01, 0xE8, 0xB3, 0x05, 0x0D, 0x3F);

class CDBVarObjCmdTarget : public CCmdTarget {
    // Gives run-time type information for IsKindOf only; unlike DECLARE_DYNCREATE it allows no
    // creation by class, which fits a constructor that needs a variable and an owner.
    DECLARE_DYNAMIC(CDBVarObjCmdTarget)
public:
    // One reference, the creator's. Owner is the changer of every write and
    // the requester of every in-use mark made through this object.
    CDBVarObjCmdTarget(CDBVariableObj* variable, CPropertyBaseUpdater* owner);
    ~CDBVarObjCmdTarget() override;

    // The variable goes away while scripts may still hold this object: every
    // later call is refused.
    static void OrphanObjectsOf(CDBVariableObj* variable);

    void OnFinalRelease() override;
    // Asked before a dispatched member runs. C++ code that calls a getter directly does not pass
    // through here and has to know for itself that the variable still exists.
    BOOL IsInvokeAllowed(DISPID dispid) override;
    BOOL GetDispatchIID(IID* pIID) override;
    CString GetDispatchInterfaceName() const override { return u"IDBVarObjCmdTarget"; }

    // Atomic, so that one thread can set the mark while another tests it.
    std::atomic<BYTE> Orphaned{0};
    // Not owned: the pointer keeps nothing alive and may be followed only while Orphaned is 0.
    CDBVariableObj* Variable;
    CPropertyBaseUpdater* Owner;

    // ---- Members.
    BSTR GetName();
    BYTE GetType();
    LONG GetAddress();
    USHORT GetBitNumber();
    BSTR GetDescription();
    void SetDescription(LPCTSTR text);
    BYTE GetAreaType();
    BOOL IsShared();
    DOUBLE GetScaleMin();
    void SetScaleMin(DOUBLE value);
    DOUBLE GetScaleMax();
    void SetScaleMax(DOUBLE value);
    BSTR GetDynamicSettings();
    void SetDynamicSettings(LPCTSTR text);
    BSTR GetXMLSettings();
    BOOL IsValid();
    // The VARIANT is returned by value and belongs to the caller, who clears it; a BSTR inside it
    // is freed that way. The getters that return a bare BSTR hand over ownership in the same
    // manner.
    VARIANT GetValue();
    void SetValue(const VARIANT& value);
    BSTR GetStructName();
    BOOL GetInUse();
    void SetInUse(BOOL inUse);
    // A DATE counts days from 30 December 1899, with the time of day as the fraction: 2.25 is 1
    // January 1900, 06:00.
    DATE GetInitialTimeInUse();
    DATE GetLastTimeInUse();
    DATE GetTimeNotInUse();
    BOOL IsOPCServerEnabled();
    LONG GetAccessLevelReadMask();
    LONG GetAccessLevelWriteMask();
    // This count and GetInUseObjectNameAt are separate calls, so the list of users may have
    // changed between them.
    LONG GetInUseCount();
    BSTR GetInUseObjectNameAt(LONG index);
    LONG GetNumObjectsInHeap();
    // By the COM rule for returned pointers the caller receives a reference of its own and must
    // release it.
    LPDISPATCH GetStructParentObject();
    BYTE GetNetworkClientMode();
    void SetNetworkClientMode(BYTE mode);
    BYTE GetMapRealTimeToDBMode();
    void SetMapRealTimeToDBMode(BYTE mode);
    LPDISPATCH GetMemberObjectFromName(LPCTSTR member);
    LPDISPATCH GetMemberObjectFromIndex(LONG index);
    SHORT GetQuality();
    void SetQuality(SHORT quality);
    BSTR GetEngineeringUnit();
    void SetEngineeringUnit(LPCTSTR text);
    BSTR GetGroup();
    void SetGroup(LPCTSTR text);
    DATE GetTimeStamp();
    BOOL SetTimeStamp();
    // Kept apart from the DATE of GetTimeStamp, because the usual conversions between DATE and
    // calendar time work in whole seconds.
    USHORT GetTimeStampMs();
    BOOL SetTimeStampFromDate(DATE date, SHORT ms);
    // Settings read and stored as they are; they take effect where the
    // field is read next.
    BOOL GetNetworkClientEnable();
    void SetNetworkClientEnable(BOOL value);
    BSTR GetNetworkClientServerName();
    void SetNetworkClientServerName(LPCTSTR value);
    BOOL GetMapRealTimeToDB();
    void SetMapRealTimeToDB(BOOL value);
    BOOL GetTraceEnable();
    void SetTraceEnable(BOOL value);
    LONG GetMapRealTimeToDBRefreshTime();
    void SetMapRealTimeToDBRefreshTime(LONG value);
    BOOL GetEnableScalingFactor();
    void SetEnableScalingFactor(BOOL value);
    BOOL GetBlinkProp();
    void SetBlinkProp(BOOL value);
    BSTR GetBmpFileProp();
    void SetBmpFileProp(LPCTSTR value);
    BSTR GetSndFileProp();
    void SetSndFileProp(LPCTSTR value);
    BSTR GetAviFileProp();
    void SetAviFileProp(LPCTSTR value);
    BSTR GetHtmlFileProp();
    void SetHtmlFileProp(LPCTSTR value);
    BSTR GetCloseBitString();
    void SetCloseBitString(LPCTSTR value);
    BSTR GetOpenBitString();
    void SetOpenBitString(LPCTSTR value);
    BOOL GetTraceEnableFromToTime();
    void SetTraceEnableFromToTime(BOOL value);
    BOOL GetTraceAddMsgLog();
    void SetTraceAddMsgLog(BOOL value);
    LONG GetTraceMaxAgeDays();
    void SetTraceMaxAgeDays(LONG value);
    LONG GetTraceMaxAgeHours();
    void SetTraceMaxAgeHours(LONG value);
    LONG GetTraceMaxAgeMins();
    void SetTraceMaxAgeMins(LONG value);
    BSTR GetTraceTableName();
    void SetTraceTableName(LPCTSTR value);
    BOOL GetEnableFactor();
    void SetEnableFactor(BOOL value);
    DOUBLE GetScaleRawMin();
    void SetScaleRawMin(DOUBLE value);
    DOUBLE GetScaleRawMax();
    void SetScaleRawMax(DOUBLE value);
    BOOL GetInverseScaling();
    void SetInverseScaling(BOOL value);
    BOOL GetInverseFactor();
    void SetInverseFactor(BOOL value);
    DOUBLE GetFactorGain();
    void SetFactorGain(DOUBLE value);
    DOUBLE GetFactorOffset();
    void SetFactorOffset(DOUBLE value);
    BOOL GetMapRealTimeODBCUpdateQuality();
    void SetMapRealTimeODBCUpdateQuality(BOOL value);
    BOOL GetNetworkClientUpdateQuality();
    void SetNetworkClientUpdateQuality(BOOL value);
    BOOL GetEnableNetworkServer();
    void SetEnableNetworkServer(BOOL value);
    BOOL GetTraceComment();
    void SetTraceComment(BOOL value);
    BSTR GetLastChangeComment();
    void SetLastChangeComment(LPCTSTR value);
    BSTR GetOPCGroupName();
    void SetOPCGroupName(LPCTSTR value);
    BOOL GetTraceAddDescCol();
    void SetTraceAddDescCol(BOOL value);
    BOOL GetTraceAddGroupCol();
    void SetTraceAddGroupCol(BOOL value);
    BOOL GetInheritQuality();
    void SetInheritQuality(BOOL value);
    DOUBLE GetDeadBandValueLow();
    void SetDeadBandValueLow(DOUBLE value);
    DOUBLE GetDeadBandValueHigh();
    void SetDeadBandValueHigh(DOUBLE value);
    DATE GetTraceFromTime();
    void SetTraceFromTime(DATE date);
    DATE GetTraceToTime();
    void SetTraceToTime(DATE date);
    LONG GetDataLoggerListNum();
    BSTR GetDataLoggerName(LONG index);
    LONG GetAlarmListNum();
    BSTR GetAlarmListName(LONG index);
    LONG GetEventListNum();
    BSTR GetEventListName(LONG index);
    BOOL IsOPCServerOnRequest();
    BOOL GetStatisticData();
    void SetStatisticData(BOOL value);
    void ResetStatisticData();
    BOOL SetOPCServerEnabled(BOOL enabled);
    ULONG GetOPCServerAccessRights();
    void SetOPCServerAccessRights(ULONG rights);
    LPDISPATCH GetInUseObjectAt(LONG index);
    LONG GetBGColorProp();
    void SetBGColorProp(LONG colour);
    LONG GetFGColorProp();
    void SetFGColorProp(LONG colour);
    // The running statistics over the whole time (the total set); empty, 0
    // and no effect while the variable keeps none.
    VARIANT GetStatisticDataMinValue();
    void SetStatisticDataMinValue(const VARIANT& value);
    VARIANT GetStatisticDataMaxValue();
    void SetStatisticDataMaxValue(const VARIANT& value);
    VARIANT GetStatisticDataAverage();
    void SetStatisticDataAverage(const VARIANT& value);
    // A double like CStatisticDataValue::Updates, which goes up by 1 per sample and stays exact up
    // to 9007199254740992.
    DOUBLE GetStatisticDataNumSamples();
    void SetStatisticDataNumSamples(DOUBLE samples);
    DOUBLE GetStatisticTotalTimeOn();
    // The argument is in seconds, whereas the set's COleDateTimeSpan counts in days: 43200 seconds
    // are a span of 0.5.
    void SetStatisticTotalTimeOn(DOUBLE seconds);
    // The running alarm or event of that name that watches this variable.
    LPDISPATCH GetAlarmObject(LPCTSTR name);
    LPDISPATCH GetEventObject(LPCTSTR name);

    // The map behind this declaration ties each member to a dispatch ID and a parameter list, so a
    // changed signature here needs the same change there.
    DECLARE_DISPATCH_MAP()

private:
    void KeepInUse();
    BOOL WriteBackWithTime(const COleDateTime& time);
    // field is a pointer to member, such as &CStatisticDataValue::MinValue, so that one body can
    // serve the minimum, the maximum and the average.
    VARIANT GetStatisticValue(VARIANT CStatisticDataValue::*field);
    void SetStatisticValue(VARIANT CStatisticDataValue::*field, const VARIANT& value);
};

// Raises the automation exception "Invalid Parameter" (code 87).
[[noreturn]] void ThrowInvalidParameter();
// A VT_BOOL value as scripts expect it: any non-zero is -1.
void NormaliseBool(VARIANT& value);
