// The variable record: construction from the pool, the property-owner answers
// of a variable, copies of its definition, its names, the binary form and the
// (re)creation of its run-time value.
#include "platform/platform.h"

#include "runtime/rtdb/DBVarObj.h"

#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarObjCmdTarget.h"
#include "runtime/rtdb/DBVarStat.h"
#include "runtime/rtdb/RecordServices.h"
#include "runtime/rtdb/RecordStrings.h"

#include <cstddef>
#include <mutex>

// Manages the life of one variable record, from allocation on a shared fixed heap to the
// rebuilding of its run-time value. The constructors give it locks, defaults and a reset state,
// CopySettings fills in a definition, and InitValue then prepares value storage, writes the
// initial value, brings up structure members and loads the retentive file. Work that needs the
// database, a structure copy or an automation object goes through the callbacks of
// rtdb::GetDatabaseServices, mostly tested for presence before use. Structures own their member
// overrides and hand flags down to their members, while members report quality back up through
// StructParent.
IMPLEMENT_DYNCREATE(CDBVariableObj, CObject)

// A write's fields end within the first three cache lines of the record,
// the words of the value lock that a lock and an unlock touch (the first
// five ints of the mutex) included.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(CDBVariableObj, ValueLock) + 5 * sizeof(int) <= 3 * 64);
#pragma GCC diagnostic pop

// One set of counters for the whole process, not one per database; being atomic, they can be
// changed without holding a record's lock.
std::atomic<LONG> InUseIOBytes{0};
std::atomic<LONG> InUseIOBits{0};
std::atomic<DWORD> InUseIOPeakBytes{0};

namespace {

// The heap is built on first use, so a record created during static initialisation elsewhere still
// finds it constructed.
CFixedHeapClass& VariableHeap() {
    // Packed: a project makes its variables by the ten thousand at its open.
    static CFixedHeapClass heap(u"VariableObj", true, 16546);
    return heap;
}

// Serialises the creation of the automation objects of all variables.
std::mutex& AutomationCreationLock() {
    static std::mutex lock;
    return lock;
}

void DeleteList(CStringList*& list) {
    delete list;
    list = nullptr;
}

// Deep copy of a usage list; an empty or absent source removes the target's.
void CopyList(CStringList*& target, const CStringList* source) {
    // The target goes first, so source must belong to another record. Order and duplicate names
    // are kept by the copy loop.
    DeleteList(target);
    if (!source || source->IsEmpty()) return;
    target = new CStringList(10);
    for (POSITION pos = source->GetHeadPosition(); pos;) target->AddTail(source->GetNext(pos));
}

bool HasNames(const CStringList* list) { return list && !list->IsEmpty(); }

}  // namespace

// ---- Allocation -----------------------------------------------------------

void* CDBVariableObj::operator new(size_t size) {
    CFixedHeapClass& heap = VariableHeap();
    // The limit is taken while no variable lives, so each object goes back to
    // the allocator that gave it.
    if (heap.LiveCount() == 0) heap.SetLimit(GetGlobalData().m_nVariableObjHeap);
    return heap.Allocate(size);
}

void CDBVariableObj::operator delete(void* p) {
    if (p) VariableHeap().Release(p);
}

// Counts records of the whole process, including member overrides and clones, since they come from
// the same operator new.
LONG CDBVariableObj::GetLiveCount() { return static_cast<LONG>(VariableHeap().LiveCount()); }
LONG CDBVariableObj::GetPeakCount() { return static_cast<LONG>(VariableHeap().PeakCount()); }

// ---- Construction ---------------------------------------------------------

CDBVariableObj::CDBVariableObj() { CommonInit(); }

CDBVariableObj::CDBVariableObj(CDBVariableDoc* database, BYTE type, BYTE areaType, DWORD address, WORD bit,
                               LPCTSTR description)
    : Type(type), AreaType(areaType), Database(database), Address(address), Bit(bit) {
    if (description) Description = description;
    CommonInit();
}

// The locks must be initialised before ResetRuntimeState, which enters an InUseLock. Retentive and
// Shared get the program-wide defaults here; CopySettings later replaces them with those of the
// source.
void CDBVariableObj::CommonInit() {
    RegisterRecordStrings();
    m_nUpdaterFlags &= BYTE(~UPDATER_DRIVER_REQUESTER);
    InitializeCriticalSection(&ValueLock);
    InitializeCriticalSection(&InUseLock);
    MemberOverrides.InitHashTable(17);
    CGlobalData& settings = GetGlobalData();
    Retentive = settings.m_bNotSharedRetentive;
    Shared = settings.m_bCreateSharedVariables;
    TimeStamp = COleDateTime();
    ResetRuntimeState();
}

CDBVariableObj::~CDBVariableObj() {
    // Scripts may still hold automation objects of this variable, wherever it
    // is deleted from: they refuse every later call.
    CDBVarObjCmdTarget::OrphanObjectsOf(this);
    const rtdb::DatabaseServices& db = rtdb::GetDatabaseServices();
    // A structure copy is of a type unknown here, so it is handed back to the service that can
    // delete it.
    if (StructCopy && db.DeleteStructObj) db.DeleteStructObj(StructCopy);
    StructCopy = nullptr;
    // The record owns its overrides. The map holds dangling pointers between this loop and
    // RemoveAll, so nothing may look up a member in between.
    ForEachVariable(MemberOverrides, [&](const CString&, CDBVariableObj* member) { delete member; });
    MemberOverrides.RemoveAll();
    if (AutomationDispatch) AutomationDispatch->Release();
    if (ScriptDispatch) ScriptDispatch->Release();
    if (ScriptDispatch2) ScriptDispatch2->Release();
    AutomationDispatch = ScriptDispatch = ScriptDispatch2 = nullptr;
    Requesters.RemoveAll();
    DeleteCriticalSection(&ValueLock);
    DeleteCriticalSection(&InUseLock);
    // OwnValue points into the record itself (OwnValueStorage), so its contents are cleared but
    // the pointer is not deleted.
    if (OwnValue) {
        VariantClear(OwnValue);
        OwnValue = nullptr;
    }
    for (auto*& set : Statistics) {
        delete set;
        set = nullptr;
    }
    FreeUsageLists();
    delete Elements;
    Elements = nullptr;
    DeleteList(StringMemberNames);
    delete RunningAlarms;
    delete RunningEvents;
}

void CDBVariableObj::FreeUsageLists() {
    DeleteList(DataLoggerList);
    DeleteList(AlarmList);
    DeleteList(EventList);
}

// ---- Property-owner answers -----------------------------------------------

int CDBVariableObj::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = Name;
    // A member that has a StructParent is shown as a variable; the member text is for one that has
    // IsMember set but no parent variable.
    typeText = LoadStringResource((!StructParent && IsMember) ? IDS_RTDB_STRUCT_MEMBER : IDS_RTDB_VARIABLE);
    static const int kImages[] = {2, 4, 3, 6, 5, 8, 7, 9, 10, 11, 12, 13};
    // Must stay ahead of the table access, since kImages has one entry per type up to
    // enum_VAR_TYPE_STRUCT. On a bad type the caller gets image 0, with name and typeText already
    // filled in.
    if (Type > enum_VAR_TYPE_STRUCT) {
        ReportRecordInternalError(u"Dbvarobj", __LINE__);
        return 0;
    }
    int image = kImages[Type];
    // The second dozen of images marks variables used by a data logger, an alarm or an event: type
    // 0 gives image 2 when unused and 14 when any list has a name. The two sets cover 2 to 25,
    // just below the 26 the database uses.
    if (HasNames(DataLoggerList) || HasNames(AlarmList) || HasNames(EventList)) image += 12;
    return image;
}

int CDBVariableObj::GetStateImage() {
    // Inside a structure variable, image 4 marks a member with its own override settings and 5 one
    // without. Outside, 2 is a member and 3 an ordinary variable.
    if (StructParent) {
        void* found = nullptr;
        return StructParent->MemberOverrides.Lookup(Name, found) ? 4 : 5;
    }
    return IsMember ? 2 : 3;
}

// Copying through the generic interface is refused; CopySettings is the way to take over a
// definition.
void CDBVariableObj::CopyFrom(const CPropertyBaseUpdater&) { AfxThrowNotSupportedException(); }

// The lock keeps two threads that ask first from creating two objects. It is not recursive and is
// held during the callback, so the creating service must not call GetIDispatch of any variable on
// the same thread. The record keeps the creation reference until its destructor; with addRef the
// caller receives a further one to release, without it the pointer is borrowed.
IDispatch* CDBVariableObj::GetIDispatch(BOOL addRef) {
    std::lock_guard<std::mutex> guard(AutomationCreationLock());
    if (!AutomationDispatch) {
        const rtdb::DatabaseServices& db = rtdb::GetDatabaseServices();
        if (!db.CreateAutomationObject) return nullptr;
        void* object = nullptr;
        AutomationDispatch = db.CreateAutomationObject(this, this, object);
        AutomationObject = static_cast<CDBVarObjCmdTarget*>(object);
    }
    if (AutomationDispatch && addRef) AutomationDispatch->AddRef();
    return AutomationDispatch;
}

// Unlike GetIDispatch, this makes a new object per call and stores nothing in the record, so the
// returned reference is the caller's. The result is null when no service is registered.
IDispatch* CDBVariableObj::CreateAutomationObject(CDBVariableObj* variable, CPropertyBaseUpdater* owner) {
    const rtdb::DatabaseServices& db = rtdb::GetDatabaseServices();
    if (!db.CreateAutomationObject) return nullptr;
    void* object = nullptr;
    return db.CreateAutomationObject(variable, owner, object);
}

void CDBVariableObj::CreateScriptObject() {
    // InitValue calls this at each rebuild, so an existing object is kept and scripts that hold it
    // stay connected to the same one.
    if (ScriptObject || ScriptDispatch) return;
    const rtdb::DatabaseServices& db = rtdb::GetDatabaseServices();
    if (db.CreateScriptObject) db.CreateScriptObject(Database, this, ScriptObject, ScriptDispatch);
}

// Deletes the record without taking it out of any map or list; whoever passes keepObject as FALSE
// must drop those entries and not touch the record again.
void CDBVariableObj::Remove(BOOL keepObject, BOOL) {
    if (!keepObject) delete this;
}

CWdeDoc* CDBVariableObj::GetProjectDoc() {
    const rtdb::DatabaseServices& db = rtdb::GetDatabaseServices();
    if (!Database || !db.GetProjectDoc) return nullptr;
    return db.GetProjectDoc(Database);
}

CPropertyBaseUpdater* CDBVariableObj::Clone(BOOL, CWdeDoc* targetProject) {
    CDBVariableDoc* database = Database;
    const rtdb::DatabaseServices& db = rtdb::GetDatabaseServices();
    if (targetProject && db.GetProjectDatabase)
        if (CDBVariableDoc* target = db.GetProjectDatabase(targetProject)) database = target;
    // The WORD type and FLAG area are placeholders that CopySettings overwrites. The clone keeps
    // the source's name and is not registered in the database, so the caller owns it and must
    // rename it before adding it beside the original.
    auto* copy = new CDBVariableObj(database, enum_VAR_TYPE_WORD, enum_VAR_AREA_FLAG, 0, 0, nullptr);
    copy->CopySettings(*this);
    return copy;
}

// ---- Copies and names -----------------------------------------------------

void CDBVariableObj::CopySettings(const CDBVariableObj& s) {
    Name = s.Name;
    Type = s.Type;
    ElementType = s.ElementType;
    ArrayIndex = s.ArrayIndex;
    AreaType = s.AreaType;
    Address = s.Address;
    // For a structure, Bit is the size in bytes, as InitValue reads it, and the target keeps its
    // own. Cloning a structure with Bit 24 therefore leaves 0 in the clone until its members are
    // built, because StructCopy is not copied either.
    if (s.Type != enum_VAR_TYPE_STRUCT) Bit = s.Bit;
    IsMember = s.IsMember;
    Description = s.Description;
    Group = s.Group;
    EnableNetworkClient = s.EnableNetworkClient;
    NetEnableQuality = s.NetEnableQuality;
    RemoteServer = s.RemoteServer;
    BkRemoteServer = s.BkRemoteServer;
    RemoteVariable = s.RemoteVariable;
    NetMode = s.NetMode;
    NetPriority = s.NetPriority;
    Visible = s.Visible;
    OwnerStruct = s.OwnerStruct;
    StructType = s.StructType;
    Intellisense = s.Intellisense;
    EnableMapRealTimeToDB = s.EnableMapRealTimeToDB;
    RTDBUpdateQuality = s.RTDBUpdateQuality;
    RTDBRefreshTime = s.RTDBRefreshTime;
    RTDBMode = s.RTDBMode;
    Shared = s.Shared;
    Retentive = s.Retentive;
    StatisticData = s.StatisticData;
    InheritQuality = s.InheritQuality;
    EnableTCPIPServer = s.EnableTCPIPServer;
    EnableTrace = s.EnableTrace;
    TraceFromToTime = s.TraceFromToTime;
    TraceComment = s.TraceComment;
    TraceAddMsgLog = s.TraceAddMsgLog;
    TraceAddDescCol = s.TraceAddDescCol;
    TraceAddGroupCol = s.TraceAddGroupCol;
    TraceFromTime = s.TraceFromTime;
    TraceToTime = s.TraceToTime;
    TraceDurationDays = s.TraceDurationDays;
    TraceDurationHours = s.TraceDurationHours;
    TraceDurationMinutes = s.TraceDurationMinutes;
    TraceTableName = s.TraceTableName;
    DeadBandValue = s.DeadBandValue;
    DeadBandValueHigh = s.DeadBandValueHigh;
    RawMin = s.RawMin;
    RawMax = s.RawMax;
    EUMin = s.EUMin;
    EUMax = s.EUMax;
    Factor = s.Factor;
    InverseF = s.InverseF;
    GainF = s.GainF;
    OffsetF = s.OffsetF;
    EngineeringData = s.EngineeringData;
    InverseScaling = s.InverseScaling;
    EU = s.EU;
    DynamicSettings = s.DynamicSettings;
    OPCGroup = s.OPCGroup;
    CloseStr = s.CloseStr;
    OpenStr = s.OpenStr;
    BGC = s.BGC;
    FGC = s.FGC;
    Blink = s.Blink;
    BmpFile = s.BmpFile;
    // Goes through the setter so that the sound-file generation advances when the name differs.
    SetSndFile(s.m_sndFile);
    HtmlFile = s.HtmlFile;
    AviFile = s.AviFile;
    DefaultFormat = s.DefaultFormat;
    InitialValue = s.InitialValue;
    CopyList(DataLoggerList, s.DataLoggerList);
    CopyList(AlarmList, s.AlarmList);
    CopyList(EventList, s.EventList);
    Quality = s.Quality;
    PrevQuality = s.PrevQuality;
    InitQuality = s.InitQuality;
    AccessLevelRead = s.AccessLevelRead;
    AccessLevelWrite = s.AccessLevelWrite;
    // The four notification fields are atomic one by one; a change in the source between these
    // loads can leave the copy with a mix of old and new.
    NotifyIndex = s.NotifyIndex.load();
    NotifyFlag = s.NotifyFlag.load();
    NotifyBits = s.NotifyBits.load();
    NotifyBitValues = s.NotifyBitValues.load();

    // The target's own overrides are replaced, not merged: one that the source lacks is gone
    // afterwards.
    ForEachVariable(MemberOverrides, [&](const CString&, CDBVariableObj* member) { delete member; });
    MemberOverrides.RemoveAll();
    ForEachVariable(s.MemberOverrides, [&](const CString&, CDBVariableObj* source) {
        auto* copy = new CDBVariableObj(Database, enum_VAR_TYPE_WORD, enum_VAR_AREA_FLAG, 0, 0, nullptr);
        copy->CopySettings(*source);
        // These assignments must follow CopySettings, which has just brought in the source
        // member's own flags. A member follows its new structure for statistics and sharing, and
        // its parent pointer must name this record, not the source's.
        copy->StatisticData = StatisticData;
        copy->Shared = Shared;
        copy->StructParent = this;
        copy->OwnerObject = OwnerObject;
        copy->IsMember = true;
        MemberOverrides.SetAt(copy->Name, copy);
    });
}

// The name as references write it: member Speed of Motor gives "Motor:Speed", and element 3 of
// Temps gives "Temps[3]". The parent's plain Name is used, so only one level is spelled out.
CString CDBVariableObj::GetFullName() const {
    if (StructParent) return StructParent->Name + u":" + Name;
    if (ArrayParent) {
        CString text;
        text.Format(u"%s[%lu]", ArrayParent->Name.GetString(), static_cast<ULONG>(ArrayIndex));
        return text;
    }
    return Name;
}

CString CDBVariableObj::GetDBName() const {
    // Uses an underscore where GetFullName has a colon, giving "Motor_Speed". An array element
    // gets no index here, just its own Name.
    if (StructParent) return StructParent->Name + u"_" + Name;
    return Name;
}

void CDBVariableObj::Serialize(CArchive& ar) {
    // Outside a running project nothing is read or written, so the archive position and the fields
    // stay as they were.
    if (!GetGlobalData().m_bRunning.load()) return;
    if (ar.IsStoring()) {
        // Both branches must list the fields in the same order, as the stream carries no names.
        // The address travels as a fixed 32-bit number.
        ar << Name << Type << StructType << AreaType << static_cast<uint32_t>(Address) << Bit << Description << Group
           << ElementType << ArrayIndex;
    } else {
        uint32_t address = 0;
        ar >> Name >> Type >> StructType >> AreaType >> address >> Bit >> Description >> Group >> ElementType >>
            ArrayIndex;
        Address = address;
    }
}

// ---- Run-time state -------------------------------------------------------

VARTYPE VarTypeOfType(BYTE type) {
    // Covers the scalar types; strings, arrays and structures yield VT_EMPTY and must be handled
    // by the caller, as InitValue does.
    switch (type) {
    case enum_VAR_TYPE_BIT: return VT_BOOL;
    case enum_VAR_TYPE_SIGNBYTE: return VT_I1;
    case enum_VAR_TYPE_BYTE: return VT_UI1;
    case enum_VAR_TYPE_SIGNWORD: return VT_I2;
    case enum_VAR_TYPE_WORD: return VT_UI2;
    case enum_VAR_TYPE_SIGNDWORD: return VT_I4;
    case enum_VAR_TYPE_DWORD: return VT_UI4;
    case enum_VAR_TYPE_FLOAT: return VT_R4;
    case enum_VAR_TYPE_DOUBLE: return VT_R8;
    default: return VT_EMPTY;
    }
}

int GetElementSize(BYTE elementType) {
    // An element of BIT type takes a whole byte. Types without a fixed size give 0, which makes
    // GetArraySize 0 as well.
    switch (elementType) {
    case enum_VAR_TYPE_BIT:
    case enum_VAR_TYPE_SIGNBYTE:
    case enum_VAR_TYPE_BYTE: return 1;
    case enum_VAR_TYPE_SIGNWORD:
    case enum_VAR_TYPE_WORD: return 2;
    case enum_VAR_TYPE_SIGNDWORD:
    case enum_VAR_TYPE_DWORD:
    case enum_VAR_TYPE_FLOAT: return 4;
    case enum_VAR_TYPE_DOUBLE: return 8;
    default: return 0;
    }
}

WORD GetArraySize(const CDBVariableObj& variable) {
    // For an array, Bit holds the number of elements: 10 FLOAT elements give 4 * 10 = 40 bytes.
    return static_cast<WORD>(GetElementSize(variable.ElementType) * variable.Bit);
}

void CDBVariableObj::ClearValue() {
    VarFileName.Empty();
    // VariantClear frees the string or array and leaves VT_EMPTY, while OwnValue keeps pointing at
    // its storage. InitValue relies on this before it lays out a new value, which would otherwise
    // leak the old one.
    if (OwnValue) VariantClear(OwnValue);
    delete RunningAlarms;
    delete RunningEvents;
    RunningAlarms = RunningEvents = nullptr;
    OwnerStruct = nullptr;
}

void CDBVariableObj::ResetRuntimeState() {
    CDBVariableObj* root = GetRoot();
    // Use data is guarded by the lock of the root record, not by that of the member or element
    // itself, so a member's counts are changed under the same lock as its structure's.
    EnterCriticalSection(&root->InUseLock);
    InUseMarked = false;
    FirstTimeInUse.SetStatus(COleDateTime::null);
    LastTimeInUse.SetStatus(COleDateTime::null);
    TimeNotInUse.SetStatus(COleDateTime::null);
    InUseCount = InUseAux = IOInUseCount = 0;
    CountedInTotals = 0;
    Requesters.RemoveAll();
    HasRequesters.store(false, std::memory_order_release);
    LeaveCriticalSection(&root->InUseLock);
    Quality = PrevQuality = InitQuality;
    // Quality has just gone back to InitQuality, so an inherited quality must be worked out again:
    // a member asks its structure to do so, a structure does it for itself.
    if (StructParent && StructParent->InheritQuality)
        StructParent->RecomputeInheritedQuality(Quality, nullptr, nullptr, this);
    else if (Type == enum_VAR_TYPE_STRUCT && InheritQuality && StructCopy)
        RecomputeInheritedQuality(Quality, nullptr, nullptr, nullptr);
    // A reset element leaves its array's list of elements. The array's own lock guards that list,
    // and it is taken after the root's lock was released.
    if (ArrayParent && ArrayParent->Elements) {
        EnterCriticalSection(&ArrayParent->InUseLock);
        POSITION pos = ArrayParent->Elements->Find(this);
        if (pos) ArrayParent->Elements->RemoveAt(pos);
        LeaveCriticalSection(&ArrayParent->InUseLock);
    }
}

namespace {
// Converts the initial-value text and writes it as the variable itself.
void WriteInitialValue(CDBVariableObj& v) {
    // An empty text means no initial value, so the variable keeps the one InitValue prepared.
    if (v.InitialValue.IsEmpty()) return;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(v.InitialValue.GetString());
    // A text that does not convert to the variable's type is dropped without a write. The flag is
    // up just for the duration of SetValue, so that the write can be told from an ordinary one,
    // and the variable names itself as the changer.
    if (v.ConvertToVariableType(&value)) {
        v.WritingInitialValue = true;
        v.SetValue(&value, &v, FALSE);
        v.WritingInitialValue = false;
    }
    VariantClear(&value);
}
}  // namespace

// Rebuilds the value from the definition and may be called again on the same record. It returns
// FALSE for an unknown type or an unsuitable array element type, and then members and the
// retentive file are not reached.
BOOL CDBVariableObj::InitValue() {
    RetentivePending = true;
    DynamicLink = 0;
    ValueSize = 0;
    DecimalDigitsEntered = 0;
    delete Elements;
    Elements = nullptr;
    DeleteList(StringMemberNames);

    switch (Type) {
    // A single bit has no size in bytes and is marked with -1.
    case enum_VAR_TYPE_BIT: ValueSize = -1; break;
    case enum_VAR_TYPE_SIGNBYTE:
    case enum_VAR_TYPE_BYTE: ValueSize = 1; break;
    case enum_VAR_TYPE_SIGNWORD:
    case enum_VAR_TYPE_WORD:
    case enum_VAR_TYPE_STRING: ValueSize = 2; break;
    case enum_VAR_TYPE_SIGNDWORD:
    case enum_VAR_TYPE_DWORD:
    case enum_VAR_TYPE_FLOAT: ValueSize = 4; break;
    case enum_VAR_TYPE_DOUBLE: ValueSize = 8; break;
    case enum_VAR_TYPE_ARRAY: ValueSize = static_cast<SHORT>(GetArraySize(*this)); break;
    case enum_VAR_TYPE_STRUCT: ValueSize = static_cast<SHORT>(Bit); break;
    default: break;
    }

    // The old value must be released before the branches below call VariantInit on the same
    // storage, which would forget the string or array without freeing it.
    ClearValue();
    TimeStamp = COleDateTime::GetCurrentTime();
    Quality = PrevQuality = InitQuality;

    if (Intellisense && (Type == enum_VAR_TYPE_STRUCT || Type == enum_VAR_TYPE_ARRAY)) CreateScriptObject();

    // Statistics are kept for scalar types. Existing sets are reused and told the type again,
    // because it may have changed since they were made.
    if (StatisticData && Type != enum_VAR_TYPE_STRING && Type != enum_VAR_TYPE_ARRAY && Type != enum_VAR_TYPE_STRUCT) {
        for (auto*& set : Statistics) {
            if (!set) set = new CStatisticDataValue(this);
            set->SetValueType(Type);
        }
    }

    bool skipRetentive = false;
    // A shared variable gets no storage of its own here and does not load a retentive file; its
    // initial value is written straight through SetValue.
    if (Shared) {
        WriteInitialValue(*this);
        skipRetentive = true;
    } else {
        // Members and elements get no storage here unless they are strings, which need a variant
        // of their own because their text has no fixed length.
        if (StructParent || ArrayParent) {
            if (Type == enum_VAR_TYPE_STRING) {
                OwnValue = &OwnValueStorage;
                VariantInit(OwnValue);
                OwnValue->vt = VT_BSTR;
                OwnValue->bstrVal = SysAllocString(u"");
            }
        } else {
            if (Type > enum_VAR_TYPE_STRUCT) {
                ReportRecordInternalError(u"Dbvarobj", __LINE__);
                return FALSE;
            }
            OwnValue = &OwnValueStorage;
            VariantInit(OwnValue);
            if (Type <= enum_VAR_TYPE_DOUBLE) {
                OwnValue->vt = VarTypeOfType(Type);
                // Zeroing the 8-byte member covers the whole union for the scalar types up to
                // DOUBLE, where all bits zero also means 0.0.
                OwnValue->llVal = 0;
            } else if (Type == enum_VAR_TYPE_STRING) {
                OwnValue->vt = VT_BSTR;
                OwnValue->bstrVal = SysAllocString(u"");
            } else if (Bit > 0) {
                VARTYPE element = VT_UI1;
                if (Type == enum_VAR_TYPE_ARRAY) {
                    if (ElementType < enum_VAR_TYPE_SIGNBYTE || ElementType > enum_VAR_TYPE_DOUBLE) {
                        ReportRecordInternalError(u"Dbvarobj", __LINE__);
                        return FALSE;
                    }
                    element = VarTypeOfType(ElementType);
                }
                SAFEARRAY* array = SafeArrayCreateVector(element, 0, Bit);
                if (!array) AfxThrowMemoryException();
                OwnValue->vt = VARTYPE(VT_ARRAY | element);
                OwnValue->parray = array;
            }
        }
        WriteInitialValue(*this);
    }

    // Members of a structure copy.
    const rtdb::DatabaseServices& db = rtdb::GetDatabaseServices();
    if (Type == enum_VAR_TYPE_STRUCT && StructCopy && db.GetStructMembers) {
        CVariablePtrList members;
        db.GetStructMembers(StructCopy, members);
        for (POSITION pos = members.GetHeadPosition(); pos;) {
            CDBVariableObj* m = members.GetNext(pos);
            // The flags and the parent pointer must be set before the member's InitValue, which
            // reads them to choose its storage, statistics and retentive handling. A string member
            // keeps its own Shared flag.
            m->StatisticData = StatisticData;
            m->OwnerObject = OwnerObject;
            if (m->Type != enum_VAR_TYPE_STRING) m->Shared = Shared;
            m->StructParent = this;
            m->InitValue();
            m->Defined = Defined.load();
        }
        StringMemberNames = new CStringList(10);
        for (POSITION pos = members.GetHeadPosition(); pos;) {
            CDBVariableObj* m = members.GetNext(pos);
            if (m->Type == enum_VAR_TYPE_STRING) StringMemberNames->AddTail(m->Name);
        }
    }

    // Comes after the initial value, so that a value from the file is applied last. Of a
    // structure's members, just the strings load a file of their own, when the structure or the
    // member is retentive.
    if (!skipRetentive) {
        bool wanted =
            StructParent ? (Type == enum_VAR_TYPE_STRING && (StructParent->Retentive || Retentive)) : Retentive;
        if (wanted && Name != u"_SysVar_") {
            if (StructParent) Retentive = StructParent->Retentive;
            VarFileName = GetVarFileName();
            LoadVarFile();
        }
    }

    // Done at the end, when the member's own quality is settled, so that the structure does not
    // combine a stale one.
    if (StructParent && StructParent->InheritQuality)
        StructParent->RecomputeInheritedQuality(Quality, nullptr, nullptr, this);
    return TRUE;
}

// ---- Structure strings ----------------------------------------------------

BOOL CDBVariableObj::GetStringMembers(CMapStringToString& values) {
    // FALSE means not a structure and leaves the map untouched. A structure without a copy of its
    // members answers TRUE with an empty map.
    if (Type != enum_VAR_TYPE_STRUCT) return FALSE;
    values.RemoveAll();
    const rtdb::DatabaseServices& db = rtdb::GetDatabaseServices();
    if (!StructCopy || !db.GetStructMembers) return TRUE;
    CVariablePtrList members;
    db.GetStructMembers(StructCopy, members);
    if (!StringMemberNames) {
        StringMemberNames = new CStringList(10);
        for (POSITION pos = members.GetHeadPosition(); pos;) {
            CDBVariableObj* m = members.GetNext(pos);
            if (m->Type == enum_VAR_TYPE_STRING) StringMemberNames->AddTail(m->Name);
        }
    }
    for (POSITION pos = members.GetHeadPosition(); pos;) {
        CDBVariableObj* m = members.GetNext(pos);
        if (m->Type == enum_VAR_TYPE_STRING) values.SetAt(m->Name, m->GetValueText());
    }
    return TRUE;
}

BOOL CDBVariableObj::SetStringMembers(const CMapStringToString& values, CPropertyBaseUpdater* changer) {
    const rtdb::DatabaseServices& db = rtdb::GetDatabaseServices();
    if (Type != enum_VAR_TYPE_STRUCT || !StructCopy || !db.GetStructMembers) return FALSE;
    CVariablePtrList members;
    db.GetStructMembers(StructCopy, members);
    BOOL all = TRUE;
    for (POSITION pos = values.GetStartPosition(); pos;) {
        CString name, text;
        values.GetNextAssoc(pos, name, text);
        CDBVariableObj* target = nullptr;
        for (POSITION m = members.GetHeadPosition(); m && !target;) {
            CDBVariableObj* member = members.GetNext(m);
            if (member->Type == enum_VAR_TYPE_STRING && member->Name == name) target = member;
        }
        // An unknown name, or one of a member that is not a string, does not stop the rest: given
        // one valid and one unknown name, the valid one is written and the result is FALSE. TRUE
        // says that the names were found, not that SetValue accepted the texts.
        if (!target) {
            all = FALSE;
            continue;
        }
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocString(text.GetString());
        target->SetValue(&value, changer, FALSE);
        VariantClear(&value);
    }
    return all;
}

// ---- Sound file ---------------------------------------------------------------------------

std::atomic<uint32_t> CDBVariableObj::s_soundFileGeneration{1};

// The copies keep the count's low 31 bits, 0 for "not looked at yet".
void CDBVariableObj::SoundFilesChanged() {
    // Skips values whose low 31 bits are 0, which would read as "not looked at yet". From
    // 0x7FFFFFFF the first step gives 0x80000000, whose low bits are 0, so a second step moves on
    // to 0x80000001.
    while (((s_soundFileGeneration.fetch_add(1, std::memory_order_acq_rel) + 1) & 0x7FFFFFFFu) == 0) {}
}

void CDBVariableObj::SetSndFile(const CString& file) {
    // Setting the same name again must not advance the count, or each CopySettings would make the
    // copies elsewhere look outdated.
    if (m_sndFile == file) return;
    m_sndFile = file;
    SoundFilesChanged();
}
