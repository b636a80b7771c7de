// CStation: one communication peer of the driver as the settings file
// names it. Jobs belong to a station (it holds no reference on them); a
// running station owns the protocol thread that executes its jobs.
#pragma once

#include "driver/app/ThreadBase.h"
#include "platform/mfc/Object.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

class CJob;
class CProtocolThread;
class CStationInterface;
class CTCPIPStationInterface;
class CRASStationInterface;
struct CRuntimeClass;

class CStation : public CObject, public tarkon::CThreadInterface {
public:
    enum StatusFlags : BYTE { InError = 0x01, ReportNextSuccess = 0x02 };
    // Bits of the station's state variable.
    enum StateBits : WORD {
        StateInError = 0,
        StateSuspended = 1,
        StateSwitchServer = 2,
        StateOnBackup = 3,
        StateDialUpInUse = 4,
        StateDial = 5,
        StateHangUp = 6,
    };

    explicit CStation(const std::u16string& stationName);
    ~CStation() override;
    CStation(const CStation&) = delete;
    CStation& operator=(const CStation&) = delete;

    virtual bool IsInError() const { return (status & InError) != 0; }
    virtual void CopyFrom(const CStation& other);
    virtual BYTE GetStationType() const { return 0; }

    // The station's automation objects, made on first request (addRef adds
    // one reference for the caller): the station's own, the TCP/IP part's
    // (none for a plain station), the most derived one.
    LPDISPATCH GetStationDispatch(bool addRef);
    LPDISPATCH GetTCPIPDispatch(bool addRef);
    LPDISPATCH GetSubStationDispatch(bool addRef);
    // The automation object of the station's job of that exact name.
    LPDISPATCH FindJobDispatch(const std::u16string& jobName);
    // Gives up the station's references; objects still held refuse calls.
    void ReleaseAutomation();
    CStationInterface* stationObject = nullptr;
    LPDISPATCH stationDispatch = nullptr;
    CTCPIPStationInterface* tcpipObject = nullptr;
    LPDISPATCH tcpipDispatch = nullptr;
    // The dial-up part's object (dial-up stations only).
    LPDISPATCH GetRASDispatch(bool addRef);
    CRASStationInterface* rasObject = nullptr;
    LPDISPATCH rasDispatch = nullptr;
    virtual WORD GetQuality() const { return quality; }
    // Asked by a job with a new write request: wake the protocol thread.
    virtual void WakeForJob(CJob* job);
    virtual bool IsConnectionKept() const { return true; }
    // The station's quality to the host for the tags of its jobs (tagQuality
    // 0xFFFF: the same); nothing when it does not change.
    virtual void SetQuality(WORD newQuality, bool markJobs, WORD tagQuality = 0xFFFF);
    // A job's exchange: enters the error state after MaxRetries counted
    // failures, leaves it at a success, logs both and mirrors bit 0 of the
    // state variable.
    virtual void ReportResult(bool failed, LONG code, const std::u16string& text, bool countRetry, WORD tagQuality);
    virtual void SerializeXML(markup::CMarkupArchive& ar);

    // The protocol thread: made by ThreadStart from this class, pinned for
    // every call from another thread.
    virtual CRuntimeClass* GetProtocolThreadClass();
    BOOL ThreadStart(DWORD w1, DWORD w2) override;
    BOOL ThreadRun(DWORD w1, DWORD w2) override;
    BOOL ThreadStopRequest(DWORD w1, DWORD w2, DWORD w3, DWORD w4, BOOL& success) override;
    BOOL ThreadStopAndCleanUp(DWORD w1, DWORD w2, DWORD w3, DWORD w4, BOOL& success) override;
    BOOL ThreadLongOperation(BOOL flag) override;
    int ThreadGetHandles(HANDLE* handles) override;
    // FALSE without a thread, when it is stopping or its queues are busy,
    // or when waitMs passed before the job ran.
    virtual bool QueueJob(CJob* job, bool toFront, DWORD waitMs);
    virtual bool PromoteJob(CJob* job);
    // Called once per pass of the work thread.
    virtual void OnWorkPass() {}
    virtual void CloseConnection() {}
    void SuspendProtocol();
    void ResumeProtocol();
    CProtocolThread* ProtocolThread() const { return protocolThread; }

    void AddJob(CJob* job);
    void RemoveJob(CJob* job);
    std::vector<CJob*> Jobs();
    std::vector<CJob*> DynamicJobs();
    void SetQualityAndReset(WORD newQuality, bool markJobs);
    // One bit of the state variable by the host's type of it; FALSE without
    // a state variable, for a type other than bit or integer, or a bit
    // beyond the type.
    bool SetStateVariableBit(bool value, WORD bit);
    bool GetStateVariableBit(WORD bit, bool& value);
    // Bit 1 of the state variable: the project suspended the station.
    // FALSE too when the variable cannot be read.
    bool IsSuspendedByProject();

    std::u16string name;
    DWORD MaxRetries = 1;
    std::u16string StateVariable;
    DWORD GenericRxTimeout = 5000;
    DWORD GenericTxTimeout = 5000;
    BYTE status = ReportNextSuccess;
    LONG lastErrorCode = 0;
    std::u16string lastErrorText;
    DWORD retryCount = 0;
    std::map<LONG, DWORD> errorStatistics;
    WORD quality = 8;
    DWORD errorTime = 0;
    DWORD jobsInError = 0;
    DWORD wakeRequests = 0;

protected:
    CProtocolThread* protocolThread = nullptr;
    bool executionHeld = false;
    std::recursive_mutex jobLock;
    std::vector<CJob*> jobs;
    std::vector<CJob*> dynamicJobs;
};
