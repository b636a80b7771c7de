// CMPIJob: one contiguous block of an S7 PLC area read or written in one
// go over MPI, with the host variables that lie in it. The configured
// address comes from the settings file or a dynamic-settings text ("|Addr=");
// the working copies are the configured ones shifted by the address-offset
// variable.
#pragma once

#include "driver/app/Job.h"
#include "driver/app/S7Address.h"
#include "platform/win32/QueueBound.h"

class CMPIStation;

class CMPIJob : public CJob {
public:
    enum { MaxJobSize = 212 };
    // Merge kinds of CanMergeWith: the block grows at its end, at its start,
    // or already holds the tag.
    enum { MergeAtEnd = 1, MergeAtStart = 2, MergeInside = 3 };

    enum { Placed = 0, NothingToPlace = 1, NoRoom = 2 };

    CMPIJob() = default;
    ~CMPIJob() override;

    void AttachToStation(CStation* station) override;
    void DetachFromStation() override;
    // Throws std::bad_cast for a job that is not an MPI job.
    void CopyFrom(const CJob& other) override;
    bool ParseDynamicSettings(const std::u16string& text, int index, BYTE* dataType) override;
    std::u16string FormatDynamicSettings() override;
    BYTE GetNativeDataType() override;
    int CanMergeWith(CJob& other, CTag& tag, DWORD& growth) override;
    bool MergeTag(CJob& other, CTag* tag, int mode) override;
    // 0 or the number of the message that tells why the job cannot run.
    int CheckSize() override { return Validate(); }
    DWORD GetMaxByteSize() override { return MaxJobSize; }
    bool Initialize(bool computeLayout) override;
    DWORD GetElementSize(BYTE dataType) override;
    void SerializeXML(markup::CMarkupArchive& ar) override;
    bool ReadBlock(BYTE* buffer, DWORD size) override { return ReadFromDevice(buffer, size); }
    bool WriteBlock(BYTE* buffer, DWORD size, DWORD offset) override { return WriteToDevice(buffer, size, offset); }
    bool TestCommunication() override { return TestConnection(); }

    // The single-job transfers through the station's link.
    bool ReadFromDevice(BYTE* data, DWORD count);
    bool WriteToDevice(BYTE* data, DWORD count, DWORD offset);
    // Reads one flag byte ("MB0").
    bool TestConnection();

    int Validate();
    // The dynamic-settings text of the next element after this one for a
    // variable of that type; empty when there is none.
    std::u16string GetNextDynamicSettings(const std::u16string& text, BYTE variableType);
    std::u16string GetAddressOffsetVariable() const { return addressOffsetVariable; }
    void SetLastExecutionTime(DWORD ticks) { lastExecution = ticks; }
    bool HasPendingWrites() const { return writeRequested != 0; }

    // PLC order and codings to host order in place, and back; false after a
    // warning, which the station reports as a communication error.
    bool ConvertReadData(BYTE* buffer, DWORD length);
    bool ConvertWriteData(BYTE* buffer, DWORD length, DWORD position);
    // The data of this job's item in a packed read, into the current image.
    void StoreReadData(const BYTE* itemData);
    // After a packed read: bad quality for every tag when it failed, else
    // the tags whose bytes changed (or that wait for a refresh) to the host.
    void OnReadCompleted();
    // A value to write for one of the job's variables (nothing for a read
    // job or a job without station).
    void QueueWriteValue(const std::u16string& variableName, const VARIANT& value);
    // Before a packed write: the queued values become the pending ones.
    void PrepareWrite();
    // One item of a packed write: the 10 address bytes (after the caller's
    // item head) and the data with its 4-byte head; contiguous pending tags
    // join the item while the space allows.
    int AppendWriteItem(std::vector<CTag*>& usedTags, int& itemLength, int& dataLength, BYTE* dataOut, BYTE* itemOut,
                        int space, bool wholeBlock);
    void OnWriteCompleted(bool succeeded);
    bool HasWriteWork();
    bool HasDirectWriteWork();
    // Moves the address by n elements (bits for a bit address).
    static void ApplyAddressOffset(CSiemAddress& address, int n);
    // 0, or 1 for a bad time base, 2 for a time the target base cannot hold.
    static int ConvertTimeBase(int from, int to, int& value);

    CMPIStation* MPIStation = nullptr;
    CStep7Address S7Address;
    LONG DynamicSettingsInvalid = 0;
    LONG StayQueued = 1;
    bool ReadFailed = false;
    CSiemAddress WorkingSiemAddress;
    CStep7Address WorkingS7Address;
    CSiemAddress SiemAddress;
    bool SingleBlock = false;
    // Parallel to the requested (pendingWrites), pending (writesInProgress)
    // and written tag lists.
    std::vector<VARIANT> RequestedValues;
    std::vector<VARIANT> PendingValues;
    std::vector<VARIANT> WrittenValues;
    // The bound of the requested writes (under the job's lock; tests use a
    // small one): while the station does not take them, newer ones are
    // dropped and counted.
    plat::QueueBound WriteLimit;
    static size_t WriteBytes(const VARIANT& value);

private:
    void ApplyOffsetVariable();
    void Warn(int number);
    void TakeAllTagsAsPending();
    void ApplyStayQueuedRule();
    void SwapTag(BYTE* bytes, const CTag& tag);
    void SwapByAddressType(BYTE* buffer, DWORD length);
    // The block's position and its unit (bytes per position: 4, 2, or 1;
    // bit positions for the bit class); false for areas that do not merge.
    bool Units(const CStep7Address& a, long& start, int& unitBytes) const;
};
