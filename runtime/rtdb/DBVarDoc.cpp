// CDBVariableDoc: construction, ownership and the small services of the
// variable database: sizes and area checks, free addresses, new names,
// structure members, and the services table through which its variables
// reach it.
#include "platform/platform.h"

#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObjCmdTarget.h"
#include "runtime/rtdb/ProjectDriver.h"
#include "runtime/rtdb/RecordServices.h"
#include "runtime/rtdb/RecordStrings.h"
#include "runtime/rtdb/StructObj.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/GlobalData.h"

IMPLEMENT_DYNCREATE(CDBVariableDoc, CObject)

namespace {

CWdeDoc* ServiceProjectDoc(CDBVariableDoc* db) { return db ? db->OwnerProject : nullptr; }

void ServiceQueueInUse(CDBVariableDoc* db, CDBVariableObj* variable, BOOL inUse) {
    if (db) db->QueueInUseChange(variable, inUse);
}

BOOL ServiceTimeStampNotifying(CDBVariableDoc* db) { return db && db->EnableTimeStampNotifying; }

void ServiceStructMembers(CStructObj* structure, CVariablePtrList& members) {
    if (!structure) return;
    for (POSITION pos = structure->MemberOrder.GetHeadPosition(); pos;) {
        if (CDBVariableObj* m = structure->FindMember(structure->MemberOrder.GetNext(pos))) members.AddTail(m);
    }
}

void ServiceDeleteStruct(CStructObj* structure) { delete structure; }

BOOL ServiceGetArea(CDBVariableDoc* db, BYTE areaType, BYTE*& base, UINT& size) {
    if (!db) return FALSE;
    switch (areaType) {
    case enum_VAR_AREA_INPUT: base = db->InputArea, size = db->InputAreaSize; break;
    case enum_VAR_AREA_FLAG: base = db->FlagArea, size = db->FlagAreaSize; break;
    case enum_VAR_TYPE_OUTPUT: base = db->OutputArea, size = db->OutputAreaSize; break;
    default: return FALSE;
    }
    // A size without its block (areas released) reads as no area.
    if (!base) size = 0;
    return base != nullptr;
}

// The variable record reaches its database through the services table; the
// database fills in what it answers, keeping entries that others set. The
// table is written only when an entry is missing, so running databases are
// not raced by a new one.
void InstallDatabaseServices() {
    const rtdb::DatabaseServices& current = rtdb::GetDatabaseServices();
    if (current.GetProjectDoc && current.QueueInUseChange && current.IsTimeStampNotifying && current.GetStructMembers &&
        current.DeleteStructObj && current.GetArea)
        return;
    rtdb::DatabaseServices s = current;
    if (!s.GetProjectDoc) s.GetProjectDoc = ServiceProjectDoc;
    if (!s.QueueInUseChange) s.QueueInUseChange = ServiceQueueInUse;
    if (!s.IsTimeStampNotifying) s.IsTimeStampNotifying = ServiceTimeStampNotifying;
    if (!s.GetStructMembers) s.GetStructMembers = ServiceStructMembers;
    if (!s.DeleteStructObj) s.DeleteStructObj = ServiceDeleteStruct;
    if (!s.GetArea) s.GetArea = ServiceGetArea;
    rtdb::SetDatabaseServices(s);
}

void DeleteVariable(CDBVariableObj* variable) {
    CDBVarObjCmdTarget::OrphanObjectsOf(variable);
    delete variable;
}

template <class T>
void DeleteMapValues(CMapStringToPtr& map) {
    for (POSITION pos = map.GetStartPosition(); pos;) {
        CString key;
        void* value = nullptr;
        map.GetNextAssoc(pos, key, value);
        delete static_cast<T*>(value);
    }
    map.RemoveAll();
}

}  // namespace

CDBVariableDoc::CDBVariableDoc() : CDBVariableDoc(nullptr) {}

CDBVariableDoc::CDBVariableDoc(CWdeDoc* ownerProject) : OwnerProject(ownerProject) { CommonInit(); }

void CDBVariableDoc::CommonInit() {
    InstallDatabaseServices();
    RegisterRecordStrings();
    m_nUpdaterFlags = BYTE(m_nUpdaterFlags & ~UPDATER_DRIVER_REQUESTER);
    InitializeCriticalSection(&PendingInUseLock);
    InUseEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    InitializeCriticalSection(&DynamicTagsLock);
    InitializeCriticalSection(&ScriptCacheLock);
    CreateScope();
    CreateAutomation();
    // The name maps grow with their load, so a lookup stays short in a
    // project of many thousands of variables.
    for (CMapStringToPtr* map : {&Variables, &Structures, &DynamicTagsByReference, &DynamicTagsByName}) {
        map->InitHashTable(17);
        map->SetOptimalLoad(0.75f, 2.25f);
    }
    ResetSettings();
}

CDBVariableDoc::~CDBVariableDoc() {
    ReleaseAutomation();
    DeleteContents();
    DestroyScope();
    DeleteCriticalSection(&ScriptCacheLock);
    DeleteCriticalSection(&DynamicTagsLock);
    DeleteCriticalSection(&PendingInUseLock);
    CloseHandle(InUseEvent);
}

void CDBVariableDoc::ResetSettings() {
    ResetAreaSettings();
    DatabaseRunning = 0;
    RunStarted = 0;
    ServerName = u"localhost";
    EnableInUseVarMng = 1;
    EnableTimeStampNotifying = 0;
    UseSharedDynTag = 0;
    RebuildOnStart = 1;
    DriverDynamicsDone = 1;
    RetWriteDelay = 5;
    SinglePathSeparator = u'\\';
    DoublePathSeparator = u"\\\\";
    OPXPathSeparator = u'~';
    PurgeDynTagTimer = 20000;
    BYTE keepCsv = TraceSettings.IMDBExportCSVTable;  // not part of the reset
    TraceSettings = CTraceDBSettings();
    TraceSettings.IMDBExportCSVTable = keepCsv;
    if (OwnerProject == nullptr) TraceSettings.MaxCacheBeforeFlush = 32767;
    RealTimeDBMSSettings = CRealTimeDBMSSettings();
}

int CDBVariableDoc::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = FormatResourceString(10108);
    typeText = FormatResourceString(10111);
    return 26;
}

void CDBVariableDoc::Remove(BOOL keepObject, BOOL) {
    if (!keepObject) delete this;
}

void CDBVariableDoc::ClearDriverDynamicVariables() {
    DeleteMapValues<CVariablePtrList>(DriverDynamicVariables);
    DriverDynamicsDone = 0;
}

void CDBVariableDoc::DeleteContents() {
    StopSystemVariableThread();
    StopRealTimeDBMSManager();
    StopTraceManager();
    StopInUseNotifier();
    ReleaseScriptVariablesCache();
    // The drivers are told before the variables they serve go away.
    for (POSITION pos = RunningDrivers.GetStartPosition(); pos;) {
        CString name;
        void* driver = nullptr;
        RunningDrivers.GetNextAssoc(pos, name, driver);
        static_cast<IProjectDriver*>(driver)->CallShutDown();
    }
    ClearDriverDynamicVariables();
    RunningDrivers.RemoveAll();
    for (CVariablePtrList* list :
         {&ValueFileVariables, &NetworkVariables, &TraceVariables, &RTDBVariables, &RTDBVariables2,
          &DataLoggerVariables, &AlarmVariables, &EventVariables, &StatisticsVariables, &AreaVariables, &AllVariables})
        list->RemoveAll();
    AreaVariableIndex.clear();
    PendingInUse.clear();
    DestroyDynamicTags();
    ForEachVariable(Variables, [&](const CString&, CDBVariableObj* variable) { DeleteVariable(variable); });
    Variables.RemoveAll();
    DeleteMapValues<CStructObj>(Structures);
    while (!Drivers.IsEmpty()) delete Drivers.RemoveHead();
    ChangedStructures.RemoveAll();
    RenamedVariables.RemoveAll();
    RenamedVariablesReverse.RemoveAll();
    RenamedVariablesAux.RemoveAll();
    FreeAreas(false);
}

void CDBVariableDoc::SetProjectLocation(const CString& projectPath, const CString& dataPath) {
    m_projectPath = projectPath;
    m_dataPath = dataPath;
}

CString CDBVariableDoc::GetProjectPath() const { return m_projectPath; }

CString CDBVariableDoc::GetDataPath() const {
    const rtdb::ProjectServices& p = rtdb::GetProjectServices();
    if (m_dataPath.IsEmpty() && OwnerProject && p.GetDataPath) return p.GetDataPath(OwnerProject);
    return m_dataPath;
}

CString CDBVariableDoc::GetAreaProjectTitle() const { return CDBAreas::GetAreaProjectTitle(); }

void CDBVariableDoc::ReportAreaMessage(UINT id) {
    CString text = FormatResourceString(id) + m_reportDetail;
    IProjectLink* link = OwnerProject ? GetProjectLink() : nullptr;
    if (link)
        link->AddSysLogMessage(OwnerProject, text, LOG_TARGET_PRINTER | LOG_TARGET_HISTORY | LOG_TARGET_OUTPUT);
    else
        GetGlobalData().LogSystemText(text, LOG_COLOUR_ALARM);
}

void CDBVariableDoc::SaveChildRetentiveAreas() {
    for (POSITION pos = ChildDatabases.GetHeadPosition(); pos;) ChildDatabases.GetNext(pos)->SaveRetentiveAreas();
}

CDBVariableObj* CDBVariableDoc::FindVariable(const CString& name) const { return FindVariableIn(Variables, name); }

CDBVariableObj* CDBVariableDoc::LookupVariable(const CString& name) const {
    // Exact names first: script-made variables may carry a colon of their
    // own, which the reference grammar would read as a member.
    if (CDBVariableObj* v = FindVariable(name)) return v;
    {
        // Dynamic tags answer to their generated names too.
        auto* self = const_cast<CDBVariableDoc*>(this);
        EnterCriticalSection(&self->DynamicTagsLock);
        CDBVariableObj* found = FindVariableIn(DynamicTagsByName, name);
        LeaveCriticalSection(&self->DynamicTagsLock);
        if (found) return found;
    }
    int colon = name.Find(u':');
    if (colon < 0) return nullptr;
    CDBVariableObj* variable = FindVariable(name.Left(colon));
    // Members of members: each colon steps into the next structure copy.
    while (variable && colon >= 0) {
        int next = name.Find(u':', colon + 1);
        CString part = next < 0 ? name.Mid(colon + 1) : name.Mid(colon + 1, next - colon - 1);
        variable = variable->StructCopy ? variable->StructCopy->FindMember(part) : nullptr;
        colon = next;
    }
    return variable;
}

CString CDBVariableDoc::GetDBName(const CDBVariableObj* variable) {
    if (variable->StructParent) return variable->StructParent->Name + u"_" + variable->Name;
    return variable->Name;
}

CStructObj* CDBVariableDoc::FindStructPrototype(const CString& name) {
    void* p = nullptr;
    if (Structures.Lookup(name, p)) return static_cast<CStructObj*>(p);
    for (POSITION pos = ChildDatabases.GetHeadPosition(); pos;) {
        if (CStructObj* s = ChildDatabases.GetNext(pos)->FindStructPrototype(name)) return s;
    }
    return nullptr;
}

WORD CDBVariableDoc::GetStructSize(CDBVariableObj* variable) {
    CStructObj* prototype = FindStructPrototype(variable->StructType);
    if (!prototype) return 1;
    // Prototype members describe a layout only; they never get members.
    if (!variable->StructCopy && !variable->IsMember && !variable->StructParent) CreateStructMembers(variable);
    WORD size = prototype->GetSize(this);
    variable->Bit = size;
    return size;
}

UINT CDBVariableDoc::GetVariableSize(CDBVariableObj* variable) {
    switch (variable->Type) {
    case enum_VAR_TYPE_BIT:
    case enum_VAR_TYPE_SIGNBYTE:
    case enum_VAR_TYPE_BYTE: return 1;
    case enum_VAR_TYPE_SIGNWORD:
    case enum_VAR_TYPE_WORD:
    case enum_VAR_TYPE_STRING: return 2;
    case enum_VAR_TYPE_SIGNDWORD:
    case enum_VAR_TYPE_DWORD:
    case enum_VAR_TYPE_FLOAT: return 4;
    case enum_VAR_TYPE_DOUBLE: return 8;
    case enum_VAR_TYPE_ARRAY: return GetArraySize(*variable);
    case enum_VAR_TYPE_STRUCT: return GetStructSize(variable);
    default: return 0;
    }
}

BOOL CDBVariableDoc::CheckAreaAddress(CDBVariableObj* variable) {
    if (!variable->Shared) return TRUE;
    uint64_t areaSize;
    switch (variable->AreaType) {
    case enum_VAR_AREA_INPUT: areaSize = NumInput; break;
    case enum_VAR_AREA_FLAG: areaSize = NumFlag; break;
    case enum_VAR_TYPE_OUTPUT: areaSize = NumOutput; break;
    default: ReportRecordInternalError(u"Dbvardoc", __LINE__); return FALSE;
    }
    const uint64_t address = variable->Address;
    switch (variable->Type) {
    case enum_VAR_TYPE_BIT:
    case enum_VAR_TYPE_SIGNBYTE:
    case enum_VAR_TYPE_BYTE: return areaSize > address;
    case enum_VAR_TYPE_SIGNWORD:
    case enum_VAR_TYPE_WORD:
    case enum_VAR_TYPE_STRING: return areaSize > address + 1;
    case enum_VAR_TYPE_SIGNDWORD:
    case enum_VAR_TYPE_DWORD:
    case enum_VAR_TYPE_FLOAT: return areaSize > address + 3;
    case enum_VAR_TYPE_DOUBLE: return areaSize > address + 7;
    case enum_VAR_TYPE_ARRAY: return areaSize >= address + GetArraySize(*variable);
    case enum_VAR_TYPE_STRUCT: return areaSize >= address + GetStructSize(variable);
    default: ReportRecordInternalError(u"Dbvardoc", __LINE__); return FALSE;
    }
}

void CDBVariableDoc::AssignFreeAddress(CDBVariableObj* variable, UINT startAddress) {
    if (!variable->Shared) return;
    UINT size = 0;
    if (variable->Type > enum_VAR_TYPE_STRUCT)
        ReportRecordInternalError(u"Dbvardoc", __LINE__);
    else
        size = GetVariableSize(variable);
    const bool isBit = variable->Type == enum_VAR_TYPE_BIT;

    // Every other shared variable of the same area, project and dynamic ones.
    CVariablePtrList others;
    auto collect = [&](CMapStringToPtr& map) {
        ForEachVariable(map, [&](const CString&, CDBVariableObj* o) {
            if (o != variable && o->Shared && o->AreaType == variable->AreaType) others.AddTail(o);
        });
    };
    collect(Variables);
    EnterCriticalSection(&DynamicTagsLock);
    collect(DynamicTagsByReference);
    LeaveCriticalSection(&DynamicTagsLock);

    for (UINT address = startAddress;; ++address) {
        bool taken = false;
        WORD bit = 0;
        if (size > 0 && (address % 2 != 0 || address % size != 0)) taken = true;
        for (POSITION pos = others.GetHeadPosition(); pos && !taken;) {
            CDBVariableObj* o = others.GetNext(pos);
            if (o->Address == address && !(isBit && o->Type == enum_VAR_TYPE_BIT)) taken = true;
        }
        if (!taken && isBit) {
            // The lowest bit that no other BIT variable at this byte uses.
            for (bit = 0; bit < 8; ++bit) {
                bool used = false;
                for (POSITION pos = others.GetHeadPosition(); pos && !used;) {
                    CDBVariableObj* o = others.GetNext(pos);
                    used = o->Type == enum_VAR_TYPE_BIT && o->Address == address && o->Bit == bit;
                }
                if (!used) break;
            }
            if (bit == 8) taken = true;
        }
        for (POSITION pos = others.GetHeadPosition(); pos && !taken;) {
            CDBVariableObj* o = others.GetNext(pos);
            uint64_t oSize = GetVariableSize(o);
            if (o->Address < address && o->Address + oSize > address) taken = true;
            if (o->Address > address && o->Address < uint64_t(address) + size) taken = true;
        }
        if (!taken) {
            variable->Address = address;
            if (isBit) variable->Bit = bit;
            return;
        }
        if (address == 0xFFFFFFFFu) return;  // wrapped: the variable keeps its address
    }
}

CString CDBVariableDoc::GetNewVariableName() {
    CString name;
    for (UINT n = 1; n <= 99999; ++n) {
        name.Format(u"VAR%05u", n);
        void* v = nullptr;
        CString renamed;
        if (!Variables.Lookup(name, v) && !RenamedVariables.Lookup(name, renamed)) return name;
    }
    GetGlobalData().LogSystemMessage(353, LOG_COLOUR_ALARM);
    return name;
}

BOOL CDBVariableDoc::CreateStructMembers(CDBVariableObj* variable) {
    if (variable->StructCopy) {
        delete variable->StructCopy;
        variable->StructCopy = nullptr;
    }
    if (variable->Type != enum_VAR_TYPE_STRUCT) return TRUE;
    CGlobalData& g = GetGlobalData();
    const bool running = g.m_bRunning && OwnerProject != nullptr && OwnerProject == g.m_pDoc;
    if (running && !variable->Defined) return FALSE;
    CStructObj* prototype = FindStructPrototype(variable->StructType);
    if (!prototype) return FALSE;
    auto* copy = new CStructObj(this);
    copy->CopyFrom(*prototype);
    variable->StructCopy = copy;
    DWORD address = variable->Shared ? variable->Address : 0;
    for (POSITION pos = copy->MemberOrder.GetHeadPosition(); pos;) {
        CDBVariableObj* member = copy->FindMember(copy->MemberOrder.GetNext(pos));
        if (!member) continue;
        if (CDBVariableObj* own = FindVariableIn(variable->MemberOverrides, member->Name)) {
            member->CopySettings(*own);
            member->IsMember = true;
            member->OwnerStruct = copy;
        }
        member->AreaType = variable->AreaType;
        member->Address = address;
        member->StructParent = variable;
        member->Shared = member->Type != enum_VAR_TYPE_STRING;
        address += GetVariableSize(member);
        member->Defined = running;
        if (member->Type == enum_VAR_TYPE_STRING) member->InitValue();
    }
    if (g.m_bRunning) {
        ForEachVariable(variable->MemberOverrides, [&](const CString&, CDBVariableObj* member) { delete member; });
        variable->MemberOverrides.RemoveAll();
    }
    return GetStructSize(variable) != 0;
}
