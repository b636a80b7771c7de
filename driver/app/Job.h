// CTag and CJob: a job is a block of host variables that the driver reads
// from or writes to one station in one exchange; its tags are the slices of
// the block. The protocol's job class derives from CJob and adds its device
// address.
#pragma once

#include "platform/com/Variant.h"
#include "platform/mfc/Object.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

class CStation;
class CJobInterface;
class CTarkonDriverApp;

class CTag : public CObject {
public:
    enum Flags : BYTE { InUse = 0x01, RefreshPending = 0x02 };

    CTag() = default;
    CTag(const std::u16string& tagName, SHORT tagType, DWORD tagOffset);
    CTag(const CTag& other);
    CTag& operator=(const CTag& other);

    virtual void SerializeXML(markup::CMarkupArchive& ar);
    bool IsInUse() const { return (flags & InUse) != 0; }

    std::u16string name;
    BYTE flags = RefreshPending;
    SHORT type = -1;
    DWORD offset = 0;
    DWORD size = 0;
    DATE timeStamp = 0;
};

class CJob : public CObject {
public:
    enum TaskType : DWORD { Input = 0, InputOutput = 1, Output = 2, BlockOutput = 3 };
    enum StateFlags : BYTE {
        AutoDelete = 0x01,
        AutomationSingleType = 0x02,
        Dynamic = 0x04,
        Initialised = 0x08,
        JobInUse = 0x10,
        Executed = 0x20,
        HasCondition = 0x40,
        NotifyAll = 0x80,
    };
    // Merge kinds of CanMergeWith.
    enum { MergeNo = 0, MergeYes = 3 };

    CJob();
    ~CJob() override;
    CJob(const CJob&) = delete;
    CJob& operator=(const CJob&) = delete;

    virtual void AttachToStation(CStation* station);
    virtual void DetachFromStation();
    virtual bool IsPollingDue(DWORD now);
    virtual bool IsOutputDue();
    virtual bool HasOutputChanged();
    // A null name switches every tag.
    virtual void SetTagInUse(const char16_t* tagName, bool inUse);
    virtual void CopyFrom(const CJob& other);
    virtual bool ParseDynamicSettings(const std::u16string& text, int unused, BYTE* dataType);
    virtual std::u16string FormatDynamicSettings();
    // The data type that the job's device address implies.
    virtual BYTE GetNativeDataType() = 0;
    virtual int CanMergeWith(CJob& candidate, CTag& templateTag, DWORD& gap);
    virtual bool MergeTag(CJob& job, CTag* tag, int kind);
    virtual void AddTag(CTag* tag);
    // TRUE when the tag map is empty afterwards.
    virtual bool RemoveTag(int unused, const std::u16string& tagName);
    virtual int CheckSize();
    virtual DWORD GetMaxByteSize() { return 32767; }
    virtual bool Initialize(bool computeLayout);
    virtual void Uninitialize();
    virtual bool TestCommunication() { return true; }
    virtual DWORD ComputeLayout();
    virtual std::u16string OffsetDynamicSettings(const std::u16string& text, DWORD, BYTE, DWORD, BYTE) { return text; }
    virtual DWORD GetElementSize(BYTE dataType);
    virtual bool IsConditionTrue();
    virtual void RequestWrite(const std::u16string& tagName);
    virtual bool ReadBlock(BYTE* buffer, DWORD size);
    virtual bool WriteBlock(BYTE* buffer, DWORD size, DWORD offset);
    virtual void SerializeXML(markup::CMarkupArchive& ar);
    // One exchange with the device: the read that pushes changed tags, the
    // writes of the requested tags in contiguous runs. TRUE: execute again
    // at once.
    virtual bool Execute();
    virtual void OnCommunicationResult(bool failed, int unused, const std::u16string& error, bool countRetries,
                                       WORD quality);
    virtual void SetInitialQuality();
    // Hands the job to its station's protocol thread (toFront, waitMs as
    // there); false unless initialised and attached.
    virtual bool QueueExecution(DWORD toFront, DWORD waitMs);
    // A read job that the first read of a synchronised start waits for.
    bool IsFirstReadAwaited();
    virtual void SetQualityAll(WORD quality, bool notifyAll);

    // Byte order: the two bytes of every word; adjacent words in pairs.
    static void SwapBytes(BYTE* buffer, DWORD length);
    static void SwapWords(BYTE* buffer, DWORD words);
    void SwapSlice(BYTE* buffer, DWORD length);

    // The tag's bytes as the host's value, and back (by the tag's type).
    bool BytesToVariant(const CTag& tag, const BYTE* bytes, VARIANT& value) const;
    void VariantToBytes(const CTag& tag, const VARIANT& value, BYTE* bytes) const;

    bool HasElapsed(DWORD ms, DWORD now) const { return now - lastExecution >= ms; }
    void SetHostInUse(bool inUse);
    void SetHostQuality(WORD quality);
    void ClearTags();
    void ClearTagMap();
    // ";"-separated names: -1 empty, -2 a name the host does not know, else
    // 1 bit, 2 byte, 4 word, or-ed.
    int GetListTypeMask(const std::u16string& names);
    bool IsInitialised() const { return (state & Initialised) != 0; }
    bool IsDynamic() const { return (state & Dynamic) != 0; }
    bool IsInUse() const { return (state & JobInUse) != 0; }
    CTag* FindTag(const std::u16string& tagName);
    size_t TagCount();
    std::vector<CTag*> PendingWrites();
    std::recursive_mutex& Lock() { return lock; }

    // The job's automation object, made on first request; addRef adds one
    // reference for the caller.
    LPDISPATCH GetDispatch(bool addRef);
    // Gives up the job's references; an object still held refuses calls.
    void ReleaseAutomation();
    CJobInterface* automationObject = nullptr;
    LPDISPATCH automationDispatch = nullptr;

    std::u16string name;
    std::u16string stationName;
    DWORD taskType = InputOutput;
    std::map<std::u16string, CTag*> tags;
    std::u16string conditionalVariable;
    BYTE swapBytes = 0;
    BYTE swapWords = 0;
    DWORD pollingTime = 0;
    DWORD pollingTimeNotInUse = 0;
    SHORT elementCount = 0;
    BYTE dataType = 0;
    LONG structureTags = 0;
    BYTE outputAtStartup = 0;
    DWORD elementSize = 1;
    CStation* station = nullptr;
    std::vector<std::u16string> variableList;
    std::vector<CTag*> pendingWrites;
    std::vector<CTag*> writesInProgress;
    std::vector<CTag*> written;
    DWORD totalSize = 0;
    BYTE state = 0;
    BYTE automationDataType = 0;
    DWORD lastExecution = 0;
    // A read job let go after a failed dial series polls again only from
    // this tick count on (0: no pause).
    DWORD pollingPausedUntil = 0;
    DWORD currentInterval = 0;
    std::vector<BYTE> previousImage;
    std::vector<BYTE> outputImage;
    std::vector<BYTE> workBuffer;
    std::vector<BYTE> pendingBlock;
    BYTE blockWriteRequested = 0;
    LONG declaredDataType = -1;
    std::u16string dynamicKey = u"DefaultDynKey";
    BYTE outputPending = 0;
    BYTE writeRequested = 0;
    BYTE queued = 0;
    std::u16string addressOffsetVariable;
    LONG appliedOffset = 0;
    DWORD executionRequests = 0;
    LONG deferredDelete = 0;
    LONG inError = 0;
    DWORD retryCount = 0;

protected:
    std::recursive_mutex lock;

private:
    void CountStructureTags();
    void LeaveError();
    bool VariablesKnown(CTarkonDriverApp& app) const;
    void AllocateImages();
    void LoadOutputImage(CTarkonDriverApp& app);
    void WarnOfIgnoredSwaps(CTarkonDriverApp& app);
    void StoreXML(markup::CMarkupArchive& ar);
    void LoadXML(markup::CMarkupArchive& ar);
    // The host's value of the tag (named as in the tag map) into its slice
    // of image; the slice is left alone when the host has no value.
    void FetchHostValue(CTarkonDriverApp* app, const std::u16string& tagName, const CTag& tag,
                        std::vector<BYTE>& image) const;
    // The requested writes into writesInProgress, with every other tag too
    // when allTags.
    void QueueWrites(bool allTags);
    // The first queued write and those that follow it without a gap, taken
    // off the queue with their host values fetched into workBuffer; [start,
    // end) is the run's slice.
    std::vector<CTag*> TakeContiguousRun(CTarkonDriverApp* app, DWORD& start, DWORD& end);
    bool ReadPhase();
    bool WritePhase(bool afterRead);
    bool BlockOutputPhase();
};
