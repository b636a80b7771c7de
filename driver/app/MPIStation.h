// CMPIStation: one S7 PLC reached through the local MPI service: the PLC's
// bus address, rack and slot, its family (S7-300/400 or S7-200) and a
// backup PLC; the service listens on the ISO-on-TCP port. Its link sends
// S7 read and write jobs in RFC 1006 packets, for one job or packed for
// many jobs in one request, on the station's protocol thread.
#pragma once

#include "driver/app/TCPIPStation.h"

#include <deque>
#include <vector>

class CJob;
class CMPIJob;
class CSiemAddress;

class CMPIStation : public CTCPIPRASStation {
public:
    explicit CMPIStation(const std::u16string& stationName);

    // Throws std::bad_cast for a station that is not an MPI station.
    void CopyFrom(const CStation& other) override;
    void SerializeXML(markup::CMarkupArchive& ar) override;
    CRuntimeClass* GetProtocolThreadClass() override;
    // Asks the protocol thread to close the link at its next idle moment.
    BOOL ThreadLongOperation(BOOL flag) override;

    enum { MaxPayload = 290, MaxRequestBytes = 228, MaxResponseBytes = 240, MaxItems = 20 };

    bool Connect();
    bool SendTelegram(const BYTE* payload, int length);
    // The payload length, or -1.
    int ReceiveTelegram(BYTE* buffer);
    bool ReadExact(BYTE* buffer, int length);
    bool CheckResponseHeader(BYTE function, int count);
    static std::u16string GetItemErrorText(int code);
    // One job, one request: direction 0 reads, 1 writes; count bytes (bits
    // of a bit write), offset bytes into the block.
    bool ReadWrite(const CSiemAddress& a, int direction, BYTE* buffer, int count, int offset);
    int BuildReadRequest(const std::vector<CMPIJob*>& jobs, std::vector<CMPIJob*>& done);
    int BuildWriteRequest(const std::vector<CMPIJob*>& jobs, std::vector<CMPIJob*>& done);
    void ExecuteReadJobs(const std::vector<CMPIJob*>& jobs, std::vector<CMPIJob*>& done);
    void ExecuteWriteJobs(const std::vector<CMPIJob*>& jobs, std::vector<CMPIJob*>& done);
    // Sorts the jobs of one step into the station's lists and runs them.
    void ExecuteJobs(const std::deque<CJob*>& jobs, bool& waitedDone, bool writePass);
    // The port of the MPI service: the environment's SHMI_MPI_PORT, else
    // ServerPort.
    int ServicePort() const;
    // The readers of a received answer (the last received payload): one
    // job's, a packed read's (true when every item passed) and a packed
    // write's. SetReceived puts a payload there as if it had come.
    bool TakeSingleAnswer(const CSiemAddress& a, bool write, int n, BYTE* buffer, int count);
    bool ReceiveAnswer();
    bool TakeReadAnswer(int n);
    bool TakeWriteAnswer(int n);
    void SetReceived(const BYTE* bytes, int length);

    std::vector<CMPIJob*> readList;
    std::vector<CMPIJob*> writeList;
    std::vector<CMPIJob*> readBeforeWriteList;
    std::vector<CMPIJob*> writeAfterReadList;
    std::vector<CMPIJob*> singleList;
    LONG Connected = 0;
    volatile LONG DisconnectRequested = 0;
    std::vector<CMPIJob*> requestJobs;

    BYTE RemoteDeviceID = 2;
    BYTE RemoteRack = 0;
    BYTE RemoteSlot = 2;
    LONG S7_200 = 0;
    BYTE BackupDeviceID = 2;
    BYTE BackupRack = 0;
    BYTE BackupSlot = 2;
    WORD pduReference = 0;

private:
    void Report(int number, const std::u16string& text, bool countRetry);
    // An item the PLC refused fails its job only; logged once until the
    // job's item is accepted again.
    void Refused(CMPIJob& job, int code);
    void Accepted(CMPIJob& job);
    void DropConnection();
    bool EnsureConnected();
    bool IsWaitedJob(CJob* job);
    void ApplyOffsetVariable(CMPIJob& job);
    void SetStayQueuedByRule(CMPIJob& job);
    bool NeedsSuccessReport() const;

    BYTE m_received[MaxPayload] = {};
    int m_receivedLength = 0;
    std::vector<BYTE> m_leftover;
    std::vector<CJob*> m_refusedJobs;
    BYTE m_request[MaxPayload + 16] = {};
};
