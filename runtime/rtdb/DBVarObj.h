// CDBVariableObj: one real-time variable of a project: its definition, its
// run-time value (own VARIANT or bytes of a shared area), quality and time
// stamp, in-use bookkeeping and statistics. Members of structure variables and
// elements of arrays are variables too; they point to their root and use the
// root's locks.
#pragma once

#include "platform/win32/Types.h"

#include <atomic>
#include <cstdint>

#include "platform/win32/Sync.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/OleDateTime.h"
#include "platform/com/Variant.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

class CDBVariableDoc;
class CStructObj;
class CStatisticDataValue;
class CDBVarObjCmdTarget;
class CArchive;
namespace markup {
class CMarkupArchive;
}

// Variable types: the numbers of the type library's eVariableType (the enum
// name itself is the value formatter's, which numbers the same types).
enum : int {
    enum_VAR_TYPE_BIT = 0,
    enum_VAR_TYPE_SIGNBYTE = 1,
    enum_VAR_TYPE_BYTE = 2,
    enum_VAR_TYPE_SIGNWORD = 3,
    enum_VAR_TYPE_WORD = 4,
    enum_VAR_TYPE_SIGNDWORD = 5,
    enum_VAR_TYPE_DWORD = 6,
    enum_VAR_TYPE_FLOAT = 7,
    enum_VAR_TYPE_DOUBLE = 8,
    enum_VAR_TYPE_STRING = 9,
    enum_VAR_TYPE_ARRAY = 10,
    enum_VAR_TYPE_STRUCT = 11,
    enum_VAR_TYPE_E_UNKNOWN = -2147220992,
};

// Byte areas (type library eVariableAreaType).
enum eVariableAreaType : int {
    enum_VAR_AREA_INPUT = 0,
    enum_VAR_AREA_FLAG = 1,
    enum_VAR_TYPE_OUTPUT = 2,
    enum_VAR_AREA_TYPE_E_UNKNOWN = -2147220992,
};

// Indices of the five statistics sets.
enum : int {
    STAT_TOTAL = 0,
    STAT_DAY = 1,
    STAT_WEEK = 2,
    STAT_MONTH = 3,
    STAT_YEAR = 4,
    STAT_COUNT = 5,
};

// Quality words of the OPC world: the only two the drivers report.
constexpr WORD QUALITY_GOOD = 192;
constexpr WORD QUALITY_BAD = 0;
constexpr DWORD ACCESS_READ_EVERYONE = 0xFFFF0000u;

using CVariablePtrList = CTypedPtrList<CPtrList, CDBVariableObj*>;

// Calls visit(name, variable) for each entry of a name map that holds
// variables (name -> CDBVariableObj*), in the map's order.
template <class Visit>
void ForEachVariable(const CMapStringToPtr& variables, Visit&& visit) {
    for (POSITION pos = variables.GetStartPosition(); pos;) {
        CString name;
        void* value = nullptr;
        variables.GetNextAssoc(pos, name, value);
        visit(name, static_cast<CDBVariableObj*>(value));
    }
}

// The variable a name map holds under the name, or null.
inline CDBVariableObj* FindVariableIn(const CMapStringToPtr& variables, const CString& name) {
    void* value = nullptr;
    return variables.Lookup(name, value) ? static_cast<CDBVariableObj*>(value) : nullptr;
}
using CUpdaterPtrList = CTypedPtrList<CPtrList, CPropertyBaseUpdater*>;

// The comment of a variable's last change, read as a CString. A device's
// writes store the same changer's text again and again: the write path
// stamps the text with its version (SetStamped), so that the next write of
// the same text knows it is there without reading it. The stamp lives
// among the fields every write reads; any other change of the text clears
// it.
class CChangeComment {
public:
    explicit CChangeComment(uint64_t& version) : m_version(version) {}
    CChangeComment(const CChangeComment&) = delete;
    CChangeComment& operator=(const CChangeComment&) = delete;

    CChangeComment& operator=(const CString& text) {
        m_text = text;
        m_version = 0;
        return *this;
    }
    CChangeComment& operator=(const char16_t* text) {
        m_text = text;
        m_version = 0;
        return *this;
    }
    void Empty() {
        m_text.Empty();
        m_version = 0;
    }
    // The text of a version (non-zero, never reused). The writer asks the
    // stamp itself (the variable's field, not through this object, which
    // lies among the fields a write does not touch) and calls this only
    // when it differs.
    void SetStamped(const CString& text, uint64_t version) {
        if (m_text != text) m_text = text;
        m_version = version;
    }

    operator const CString&() const { return m_text; }
    const CString& Text() const { return m_text; }
    bool IsEmpty() const { return m_text.IsEmpty(); }
    int GetLength() const { return m_text.GetLength(); }
    const char16_t* GetString() const { return m_text.GetString(); }
    int Find(const char16_t* sub, int start = 0) const { return m_text.Find(sub, start); }

    friend bool operator==(const CChangeComment& a, const CString& b) { return a.m_text == b; }
    friend bool operator==(const CString& a, const CChangeComment& b) { return a == b.m_text; }
    friend bool operator==(const CChangeComment& a, const char16_t* b) { return a.m_text == b; }
    friend bool operator!=(const CChangeComment& a, const CString& b) { return !(a.m_text == b); }
    friend bool operator!=(const CString& a, const CChangeComment& b) { return !(a == b.m_text); }
    friend bool operator!=(const CChangeComment& a, const char16_t* b) { return !(a.m_text == b); }

private:
    CString m_text;
    uint64_t& m_version;
};

// A changer's object-info answers as it keeps them (GetObjectInfo with
// noMarker TRUE gives the same): a device that writes all the time hands
// them over instead of having them copied out for every write.
struct ChangerAnswers {
    const CString& name;
    const CString& typeText;
    int number;
};

class CDBVariableObj : public CPropertyBaseUpdater, public CObject {
    DECLARE_DYNCREATE(CDBVariableObj)
public:
    CDBVariableObj();
    CDBVariableObj(CDBVariableDoc* database, BYTE type, BYTE areaType, DWORD address, WORD bit, LPCTSTR description);
    ~CDBVariableObj() override;

    // Pooled allocation: counts live objects, refuses beyond VariableObjHeap
    // (message 8500, then the out-of-memory exception).
    static void* operator new(size_t size);
    static void operator delete(void* p);
    static LONG GetLiveCount();
    static LONG GetPeakCount();

    // ---- Property-owner operations (slots 0-27).
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override;
    void CopyFrom(const CPropertyBaseUpdater& source) override;
    IDispatch* GetIDispatch(BOOL addRef) override;
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;
    CPropertyBaseUpdater* Clone(BOOL notIntoOwnProject, CWdeDoc* targetProject) override;

    // ---- Slots 28 and 29.
    virtual void SerializeXML(markup::CMarkupArchive& archive, BOOL prototypeMember, BOOL memberOverride);
    // Closing a change bracket lands here: statistics, filter, trace, listeners.
    virtual void OnValueChanged(VARIANT* oldValue, VARIANT* newValue, VARIANT* requestedValue,
                                COleDateTime oldTimeStamp, COleDateTime newTimeStamp, CPropertyBaseUpdater* changer,
                                LPCTSTR changeText, BYTE bitWriteFlag);

    // Binary form (only while the runtime's run-state flag is set).
    void Serialize(CArchive& ar);

    // ---- Settings and copies.
    void CopySettings(const CDBVariableObj& source);
    CString GetFullName() const;
    CString GetDBName() const;
    CString GetValueText();

    // ---- Run-time state.
    BOOL InitValue();
    void ClearValue();
    void ResetRuntimeState();
    // The variable whose locks guard this one: structure parent, else array
    // parent, else itself.
    CDBVariableObj* GetRoot() { return StructParent ? StructParent : ArrayParent ? ArrayParent : this; }
    IDispatch* CreateAutomationObject(CDBVariableObj* variable, CPropertyBaseUpdater* owner);
    void CreateScriptObject();

    // ---- Structure strings.
    BOOL GetStringMembers(CMapStringToString& values);
    BOOL SetStringMembers(const CMapStringToString& values, CPropertyBaseUpdater* changer);

    // ---- Retentive value file.
    CString GetVarFileName() const;
    BOOL SaveVarFile();
    BOOL LoadVarFile();

    // ---- Values (device side: raw TRUE; user side: raw FALSE).
    BOOL GetValue(VARIANT* out, BOOL raw, WORD* quality = nullptr, COleDateTime* timeStamp = nullptr);
    // The access check of a user-side read for the calling thread's user; a
    // refusal is logged (message 1117).
    BOOL MayRead();
    BOOL GetValueOfBit(VARIANT* out, BYTE bit);
    double GetBitAsDouble(UINT bit);
    double GetValueAsDouble();
    BOOL SetValue(VARIANT* value, CPropertyBaseUpdater* changer, BOOL raw, const WORD* quality = nullptr,
                  const COleDateTime* timeStamp = nullptr, LPCTSTR changeText = nullptr, void* reserved = nullptr,
                  LPCTSTR comment = nullptr);
    // SetValue of the device side (raw) by a changer whose answers are given.
    BOOL SetValueFromDevice(VARIANT* value, CPropertyBaseUpdater* changer, const ChangerAnswers& answers,
                            const WORD* quality, const COleDateTime* timeStamp);
    // The stored value (user side) and time stamp as a compare-and-set
    // expects them: without the access check of a user's read.
    BOOL GetValueState(VARIANT* out, COleDateTime* timeStamp);
    // SetValue, done only while the value and time stamp are still the ones
    // GetValueState gave before: the test and the store are one hold of the
    // value lock. When another writer came first nothing is stored,
    // nobody is told, the result is FALSE and *changedMeanwhile true.
    BOOL CompareAndSetValue(const VARIANT& expectedValue, const COleDateTime& expectedTimeStamp, VARIANT* value,
                            CPropertyBaseUpdater* changer, BOOL raw, const WORD* quality = nullptr,
                            const COleDateTime* timeStamp = nullptr, LPCTSTR changeText = nullptr,
                            LPCTSTR comment = nullptr, bool* changedMeanwhile = nullptr);
    BOOL SetValueOfBit(double value, BYTE bit, CPropertyBaseUpdater* changer, BYTE bitWriteFlag);
    // Sets the bits of mask to those of bits in one store and one change, so
    // that nobody sees some of them written and the others not yet.
    BOOL SetValueOfBits(uint64_t mask, uint64_t bits, CPropertyBaseUpdater* changer);
    // Under the value lock, after a store of several bits: what it changed.
    void NoteChangedBits(uint64_t before, uint64_t after);
    // With quality, the value and its quality are stored as one change, so
    // no listener sees the new value with the old quality.
    BOOL SetValueDouble(double value, CPropertyBaseUpdater* changer, const WORD* quality = nullptr);
    BOOL SetBitValue(double value, BYTE bit, CPropertyBaseUpdater* changer, BYTE bitWriteFlag);
    void ToggleBit(BYTE bit, CPropertyBaseUpdater* changer);
    BOOL ConvertToVariableType(VARIANT* value);

    // ---- Scaling and quality.
    BOOL ApplyScaling(VARIANT* value, int direction);
    void UpdateDynamicRanges();
    void UpdateDynamicFactor();
    void SetQuality(WORD quality, CPropertyBaseUpdater* changer, LPCTSTR changeText, CDBVariableObj* origin);
    // The quality as the value lock guards it, for readers on other threads
    // than the writer (drivers set it on their own threads).
    WORD GetQuality();
    void RecomputeInheritedQuality(WORD quality, CPropertyBaseUpdater* changer, LPCTSTR changeText,
                                   CDBVariableObj* origin);

    // ---- In-use marks and listeners.
    void SetInUse(BOOL inUse, CPropertyBaseUpdater* requester, int kind, CDBVariableObj* fromChild, BOOL ioTest);
    // Tells the listeners of this variable, and those its change reaches
    // (structure members, array elements, the parent). Asked after every
    // change: one with nobody to tell returns here, without the in-use lock.
    void NotifyRequesters(CPropertyBaseUpdater* changer, CDBVariableObj* origin) {
        if (!StructParent && !ArrayParent && (Type != enum_VAR_TYPE_STRUCT || !StructCopy) &&
            (Type != enum_VAR_TYPE_ARRAY || !Elements) && !HasRequesters.load(std::memory_order_acquire))
            return;
        TellRequesters(changer, origin);
    }
    static BOOL IsIORequester(CPropertyBaseUpdater* object);

    // ---- Statistics.
    BOOL UpdateStatisticPeriods(const COleDateTime& now);
    BOOL ResetStatistics();
    void WriteStatistics(markup::CMarkupArchive& archive);
    void ReadStatistics(markup::CMarkupArchive& archive);
    void WriteMemberStatistics(markup::CMarkupArchive& archive, LPCTSTR elementName);
    void ReadMemberStatistics(markup::CMarkupArchive& archive, LPCTSTR elementName);

    // ---- Fields. A write reads and writes only those of the first three
    // cache lines of the record (the pool places records on line
    // boundaries; the two base classes take the first 32 bytes): they come
    // first, packed, with the value lock last, whose words a lock touches
    // lie in the third line and whose tail runs into the fourth. The others
    // follow, those of the listeners first.
    // Written by every writer before it takes a lock:
    std::atomic<LONG> NotifyIndex{-1};
    std::atomic<BYTE> NotifyFlag{0};
    BYTE Type = 0;
    BYTE ElementType = enum_VAR_TYPE_BYTE;
    BYTE AreaType = 0;
    CDBVariableDoc* Database = nullptr;
    VARIANT* OwnValue = nullptr;
    DWORD Address = 0;
    WORD Bit = 0;
    WORD Quality = QUALITY_GOOD;
    // Line 2.
    CDBVariableObj* StructParent = nullptr;
    CDBVariableObj* ArrayParent = nullptr;
    CVariablePtrList* Elements = nullptr;
    WORD PrevQuality = QUALITY_GOOD;
    SHORT ValueSize = 0;
    LONG InUseAux = 0;
    DWORD AccessLevelRead = ACCESS_READ_EVERYONE;
    DWORD AccessLevelWrite = 0;
    // The flags a write asks.
    bool Retentive = false;
    bool Shared = false;
    std::atomic<bool> Defined{false};
    bool EnableTrace = false;
    bool TraceComment = false;
    bool StatisticData = false;
    bool EngineeringData = false;
    bool Factor = false;
    bool WritingInitialValue = false;
    std::atomic<bool> RetentivePending{false};
    // Whether Requesters holds anyone: set under the root's InUseLock, read
    // without it by writers that have nobody to tell.
    std::atomic<bool> HasRequesters{false};
    // A communication driver has written the value (set once its first
    // write is stored, never cleared while the project runs).
    std::atomic<bool> DeviceFed{false};
    // An input-area variable that a driver feeds: the device's value, which
    // an operator's control does not write (the next read would undo it).
    bool IsDeviceInput() const { return AreaType == enum_VAR_AREA_INPUT && DeviceFed.load(); }

private:
    // The version of the changer's text that LastChangeComment holds (0:
    // none known), so that a write of the same changer again need not read
    // the text to know it is there.
    uint64_t m_commentVersion = 0;

public:
    // Line 3.
    COleDateTime TimeStamp;
    // Where OwnValue points once the value is made.
    VARIANT OwnValueStorage{};
    CRITICAL_SECTION ValueLock;  // recursive

    // The listeners'.
    CRITICAL_SECTION InUseLock;  // recursive
    CUpdaterPtrList Requesters{10};
    CStructObj* StructCopy = nullptr;

    // The rest, each in the flag order the runtime keeps.
    void* OwnerObject = nullptr;
    bool EnableNetworkClient = false;
    bool NetEnableQuality = true;
    bool Visible = false;
    bool InheritQuality = false;
    bool Intellisense = false;
    bool EnableMapRealTimeToDB = false;
    bool RTDBUpdateQuality = true;
    bool EnableTCPIPServer = true;
    bool TraceFromToTime = false;
    bool TraceAddMsgLog = false;
    bool TraceAddDescCol = false;
    bool TraceAddGroupCol = false;
    bool InUseMarked = false;  // under the root's InUseLock
    bool InverseScaling = false;
    bool InverseF = false;
    bool IsMember = false;
    bool DynamicTag = false;
    bool AppendDecimalMode = false;
    std::atomic<bool> NetTimeoutReported{false};
    bool RTDBErrorReported = false;
    BYTE DecimalDigitsEntered = 0;
    CChangeComment LastChangeComment{m_commentVersion};

    CString Description;
    CString Group;
    CString DefaultFormat;
    CString InitialValue;
    CString VarFileName;
    CString CurrentRemoteServer;
    CString RemoteServer, BkRemoteServer, RemoteVariable;
    BYTE NetMode = 2;
    signed char NetPriority = -1;
    DWORD RTDBRefreshTime = 5000;
    BYTE RTDBMode = 0;
    DWORD RTDBLastRefresh = 0;
    COleDateTime TraceFromTime, TraceToTime;
    LONG TraceDurationDays = 180, TraceDurationHours = 0, TraceDurationMinutes = 0;
    CString TraceTableName;
    CString Reserved;
    CString Name;
    CStatisticDataValue* Statistics[STAT_COUNT] = {};
    // The running alarms and events that watch the variable, by name; the
    // values are their CPropertyBaseUpdater. Changed under the root's InUseLock.
    CMapStringToPtr* RunningAlarms = nullptr;
    CMapStringToPtr* RunningEvents = nullptr;
    WORD ArrayIndex = 0xFFFF;
    CString StructType;
    CStructObj* OwnerStruct = nullptr;
    CMapStringToPtr MemberOverrides;  // name -> CDBVariableObj*, owned
    CStringList* DataLoggerList = nullptr;
    CStringList* AlarmList = nullptr;
    CStringList* EventList = nullptr;
    CStringList* StringMemberNames = nullptr;
    double DeadBandValue = -1.0, DeadBandValueHigh = -1.0;
    double RawMin = 0.0, RawMax = 1000.0, EUMin = 0.0, EUMax = 100.0;
    double GainF = 10.0, OffsetF = 0.0;
    CString DynamicSettings, OPCGroup, DynamicMinRaw, DynamicMaxRaw, DynamicScalingMin, DynamicScalingMax,
        DynamicFactorGain, DynamicFactorOffset;
    CString EU;
    CString CloseStr, OpenStr;
    LONG BGC = -1, FGC = -1;
    BYTE Blink = 0;
    CString BmpFile;
    // The sound of the variable's alarms whose thresholds name none; set
    // only through SetSndFile, so that the alarms' copies follow it.
    const CString& GetSndFile() const { return m_sndFile; }
    void SetSndFile(const CString& file);
    // A count of the changes of what an alarm's sound follows (a variable's
    // sound file here; a threshold's own and an alarm's variable in the
    // alarms): a copy taken at one count holds while the count stays.
    static uint32_t SoundFileGeneration() { return s_soundFileGeneration.load(std::memory_order_acquire); }
    // Called after such a change is made (the count's low 31 bits are never 0).
    static void SoundFilesChanged();

private:
    static std::atomic<uint32_t> s_soundFileGeneration;
    CString m_sndFile;

public:
    CString HtmlFile, AviFile;
    WORD InitQuality = QUALITY_GOOD;
    std::atomic<DWORD> DynamicLink{0};  // stamped by the dynamic lookup under its own lock
    LONG InUseCount = 0;
    LONG IOInUseCount = 0;
    BYTE CountedInTotals = 0;
    COleDateTime FirstTimeInUse, LastTimeInUse, TimeNotInUse;
    void* ScriptObject = nullptr;
    IDispatch* ScriptDispatch = nullptr;
    void* ScriptObject2 = nullptr;
    IDispatch* ScriptDispatch2 = nullptr;
    IDispatch* AutomationDispatch = nullptr;
    CDBVarObjCmdTarget* AutomationObject = nullptr;
    // The bits that the last store of several bits (SetValueOfBits) changed
    // and their new values, read while NotifyIndex is kNotifySeveralBits: a
    // driver that writes bits sends those alone, and a bit the device set
    // since its last read (a request) is not written over by the word.
    static constexpr LONG kNotifySeveralBits = -2;
    std::atomic<uint64_t> NotifyBits{0};
    std::atomic<uint64_t> NotifyBitValues{0};

private:
    friend class CDataChangerEye;
    void CommonInit();
    void FreeUsageLists();
    struct ExpectedState {
        const VARIANT& value;
        const COleDateTime& timeStamp;
        bool changed = false;
    };
    BOOL StoreValue(VARIANT* value, CPropertyBaseUpdater* changer, BOOL raw, const WORD* quality,
                    const COleDateTime* timeStamp, LPCTSTR changeText, LPCTSTR comment, ExpectedState* expected,
                    const ChangerAnswers* answers = nullptr);
    // Under the value lock: the value or time stamp differs from expected's.
    bool ChangedFrom(ExpectedState& expected);
    BOOL ReadValue(VARIANT* out, BOOL raw, WORD* quality, COleDateTime* timeStamp);
    void TellRequesters(CPropertyBaseUpdater* changer, CDBVariableObj* origin);
    // ReadValueHeld for what it reads but a copy of a plain own value.
    BOOL ReadValueHeldFully(VARIANT* out, BOOL raw, WORD* quality, COleDateTime* timeStamp);
    // ReadValue for a caller that holds the root's value lock.
    BOOL ReadValueHeld(VARIANT* out, BOOL raw, WORD* quality, COleDateTime* timeStamp);
};

// Process-wide totals of the bytes and bits in use by I/O requesters.
extern std::atomic<LONG> InUseIOBytes;
extern std::atomic<LONG> InUseIOBits;
extern std::atomic<DWORD> InUseIOPeakBytes;

// Element size in bytes of an array element type (0 for a type that is no
// scalar number), and the byte size of an ARRAY variable.
int GetElementSize(BYTE elementType);
WORD GetArraySize(const CDBVariableObj& variable);
// VARIANT type of a scalar variable type (VT_EMPTY for STRING and above).
VARTYPE VarTypeOfType(BYTE type);
