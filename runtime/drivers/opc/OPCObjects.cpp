// COPCEditorObject and COPCGroupObject: the configured servers and groups.
#include "platform/platform.h"

#include <string>

#include "platform/com/ClassRegistry.h"
#include "runtime/drivers/opc/OPCEditorDoc.h"
#include "runtime/drivers/opc/OPCStrings.h"
#include "runtime/drivers/opc/OPCThreadMng.h"
#include "platform/win32/TickSpan.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

IMPLEMENT_DYNAMIC(COPCGroupObject, CObject)
IMPLEMENT_DYNAMIC(COPCEditorObject, CObject)

namespace {

bool ReadBoolOf(CDBVariablePlusBit& ref, bool& out) {
    if (!ref.Variable) return false;
    VARIANT v;
    VariantInit(&v);
    BOOL ok = ref.Bit == 255 ? ref.Variable->GetValue(&v, FALSE) : ref.Variable->GetValueOfBit(&v, ref.Bit);
    if (ok) ok = SUCCEEDED(VariantChangeType(&v, &v, 0, VT_BOOL));
    if (ok) out = v.boolVal != VARIANT_FALSE;
    VariantClear(&v);
    return ok != FALSE;
}

CDBVariableDoc* DatabaseOf(COPCEditorObject* server) {
    return server && server->Owner ? server->Owner->Database : nullptr;
}

CFixedHeapClass& ServerHeap() {
    static CFixedHeapClass heap(u"OPCServers", false, 16548);
    return heap;
}

CFixedHeapClass& GroupHeap() {
    static CFixedHeapClass heap(u"OPCGroups", false, 16549);
    return heap;
}

// The limit is taken while nothing of the class lives, so that each object
// goes back to the allocator that gave it.
void* AllocateFrom(CFixedHeapClass& heap, UINT limit, size_t size) {
    if (heap.LiveCount() == 0) heap.SetLimit(limit);
    return heap.Allocate(size);
}

}  // namespace

void* COPCGroupObject::operator new(size_t size) {
    return AllocateFrom(GroupHeap(), GetGlobalData().m_nOPCGroupObjectsHeap, size);
}
void COPCGroupObject::operator delete(void* object) {
    if (object) GroupHeap().Release(object);
}
void* COPCEditorObject::operator new(size_t size) {
    return AllocateFrom(ServerHeap(), GetGlobalData().m_nOPCObjectsHeap, size);
}
void COPCEditorObject::operator delete(void* object) {
    if (object) ServerHeap().Release(object);
}

// ---- groups ----------------------------------------------------------------------------------

LONG COPCGroupObject::LiveCount() { return LONG(GroupHeap().LiveCount()); }
LONG COPCEditorObject::LiveCount() { return LONG(ServerHeap().LiveCount()); }

COPCGroupObject::COPCGroupObject(COPCEditorObject* owner) : Owner(owner) {
    opc::RegisterOPCStrings();
    Name = LoadStringResource(opc::IDS_OPC_GROUP_ONE);
    TIME_ZONE_INFORMATION zone;
    if (GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID) TimeBias = zone.Bias;
}

COPCGroupObject::~COPCGroupObject() {
    opc::ReleaseSlot(Automation);
    DeleteItems();
    Subscription.ReleaseInUse();
}

IDispatch* COPCGroupObject::GetIDispatch(BOOL addRef) {
    return opc::SlotDispatch(
        Automation, [this] { return new COPCClientGroupObjCmdTarget(this, &Automation); }, addRef);
}

int COPCGroupObject::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = Name;
    typeText = LoadStringResource(opc::IDS_OPC_GROUP_TYPE);
    return 29;
}

void COPCGroupObject::Remove(BOOL keepObject, BOOL keepInOwner) {
    if (Owner && !keepInOwner) std::erase(Owner->Groups, this);
    if (!keepObject) delete this;
}

CWdeDoc* COPCGroupObject::GetProjectDoc() { return Owner ? Owner->GetProjectDoc() : nullptr; }

BOOL COPCGroupObject::GetUsedVariables(CStringList& list) {
    for (auto* items : {&Items, &DynamicItems, &WritableItems})
        for (COPCItemObject* item : *items) item->GetUsedVariables(list);
    return TRUE;
}

void COPCGroupObject::SerializeXML(markup::CMarkupArchive& ar, BOOL storing) {
    if (storing) {
        ar.AddElem(u"Name", Name.GetString());
        ar.SetDWordAttrib(u"UpdateRate", UpdateRate);
        ar.SetAttrib(u"Active", Active ? u"1" : u"0");
        ar.SetDeadBandAttrib(DeadBand);
        CString bias;
        bias.Format(u"%ld", long(TimeBias));
        ar.SetAttrib(u"TimeBias", bias);
        ar.SetDWordAttrib(u"LocalID", LocalID);
        ar.SetDWordAttrib(u"NotInUseRefreshRate", NotInUseRefreshRate);
        ar.SetAttrib(u"NotInUseDisableGroup", NotInUseDisableGroup ? u"1" : u"0");
        ar.SetAttrib(u"SubscriptionVariableName", SubscriptionVariableName.GetString());
        ar.AddElem(u"ItemList");
        ar.IntoElem();
        for (COPCItemObject* item : Items) {
            ar.AddElem(u"Item");
            ar.IntoElem();
            item->SerializeXML(ar, TRUE);
            ar.OutOfElem();
        }
        ar.OutOfElem();
        return;
    }
    if (ar.FindElem(u"Name")) {
        Name = ar.GetElemData();
        ar.ReadDWordAttrib(u"UpdateRate", UpdateRate);
        ar.ReadBoolAttrib(u"Active", Active);
        double deadBand = DeadBand;
        ar.ReadDoubleAttrib(u"DeadBand", deadBand);
        DeadBand = FLOAT(deadBand);
        ar.ReadLongAttrib(u"TimeBias", TimeBias);
        ar.ReadDWordAttrib(u"LocalID", LocalID);
        ar.ReadDWordAttrib(u"NotInUseRefreshRate", NotInUseRefreshRate);
        ar.ReadBoolAttrib(u"NotInUseDisableGroup", NotInUseDisableGroup);
        SubscriptionVariableName = ar.GetAttrib(u"SubscriptionVariableName");
        DesiredActive = Active;
    }
    if (ar.FindElem(u"ItemList")) {
        ar.IntoElem();
        while (ar.FindElem(u"Item")) {
            auto* item = new COPCItemObject(this);
            ar.IntoElem();
            item->SerializeXML(ar, FALSE);
            ar.OutOfElem();
            Items.push_back(item);
        }
        ar.OutOfElem();
    }
}

void COPCGroupObject::CopySettings(const COPCGroupObject& s) {
    Name = s.Name;
    SubscriptionVariableName = s.SubscriptionVariableName;
    UpdateRate = s.UpdateRate;
    Active = s.Active;
    DeadBand = s.DeadBand;
    TimeBias = s.TimeBias;
    LocalID = s.LocalID;
    NotInUseRefreshRate = s.NotInUseRefreshRate;
    NotInUseDisableGroup = s.NotInUseDisableGroup;
}

void COPCGroupObject::CopyFrom(const COPCGroupObject& s) {
    CopySettings(s);
    DeleteItems();
    for (COPCItemObject* source : s.Items) {
        auto* item = new COPCItemObject(this);
        item->CopySettings(*source);
        Items.push_back(item);
    }
}

void COPCGroupObject::DeleteItems() {
    WritableItems.clear();
    VariableMap.clear();
    for (auto* list : {&Items, &DynamicItems}) {
        for (COPCItemObject* item : *list) delete item;
        list->clear();
    }
}

void COPCGroupObject::BindSubscriptionVariable() {
    Subscription.ReleaseInUse();
    Subscription.Variable = nullptr;
    Subscription.Bit = 255;
    if (!SubscriptionVariableName.IsEmpty()) {
        CString name = SubscriptionVariableName;
        BYTE bit = 255;
        // "name.bit" addresses one bit of the variable.
        const int dot = name.ReverseFind(u'.');
        CDBVariableDoc* database = DatabaseOf(Owner);
        CDBVariableObj* variable = database ? database->FindVariable(name) : nullptr;
        if (!variable && dot > 0 && database) {
            const CString bitText = name.Mid(dot + 1);
            if (!bitText.IsEmpty() && bitText.SpanIncluding(u"0123456789") == bitText) {
                variable = database->FindVariable(name.Left(dot));
                bit = BYTE(std::min(254, _wtoi(bitText.GetString())));
            }
        }
        if (!variable) {
            GetGlobalData().LogSystemMessage(opc::IDS_OPC_NO_SUBSCRIPTION, 2, SubscriptionVariableName, Name);
        } else {
            Subscription.Variable = variable;
            Subscription.Bit = bit;
            bool enabled = Enabled;
            if (ReadBoolOf(Subscription, enabled)) Enabled = enabled;
        }
    }
    Subscription.AcquireInUse(this);
}

void COPCGroupObject::OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater*) {
    if (!variable || variable != Subscription.Variable) return;
    bool enabled = Enabled;
    if (!ReadBoolOf(Subscription, enabled) || enabled == Enabled) return;
    Enabled = enabled;
    SubscriptionChanged = true;
    if (Owner && Owner->Owner)
        if (COPCThreadMng* thread = Owner->Owner->ThreadManager()) {
            CLockThreadPointer pin(thread);
            if (pin.IsPinned()) thread->PostThreadMessage(WM_KICKIDLE, 0, 0);
        }
}

void COPCGroupObject::Release() {
    Subscription.ReleaseInUse();
    for (auto* list : {&Items, &DynamicItems})
        for (COPCItemObject* item : *list) {
            item->SetServerItem(nullptr);
            item->UnbindVariable();
        }
    if (Connection.IsConnected()) {
        try {
            Connection.Disconnect();
        } catch (...) {}
    }
    Enabled = true;
    SubscriptionChanged = false;
    for (COPCItemObject* item : DynamicItems) delete item;
    DynamicItems.clear();
    VariableMap.clear();
}

// ---- servers ---------------------------------------------------------------------------------

COPCEditorObject::COPCEditorObject(COPCEditorDoc* owner) : Owner(owner) { opc::RegisterOPCStrings(); }

COPCEditorObject::~COPCEditorObject() {
    opc::ReleaseSlot(Automation);
    for (COPCGroupObject* group : Groups) delete group;
}

IDispatch* COPCEditorObject::GetIDispatch(BOOL addRef) {
    return opc::SlotDispatch(
        Automation, [this] { return new COPCClientObjCmdTarget(this, &Automation); }, addRef);
}

int COPCEditorObject::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = Node.IsEmpty() ? Server : Node + u"." + Server;
    typeText = LoadStringResource(opc::IDS_OPC_SERVER_TYPE);
    return 30;
}

void COPCEditorObject::Remove(BOOL keepObject, BOOL keepInOwner) {
    if (Owner && !keepInOwner) Owner->RemoveServer(this);
    if (!keepObject) delete this;
}

CWdeDoc* COPCEditorObject::GetProjectDoc() { return Owner ? Owner->Owner : nullptr; }

BOOL COPCEditorObject::GetUsedVariables(CStringList& list) {
    for (COPCGroupObject* group : Groups) group->GetUsedVariables(list);
    ReplaceAliasesInList(list);
    return TRUE;
}

COPCGroupObject* COPCEditorObject::FindGroup(const CString& name) const {
    for (COPCGroupObject* group : Groups)
        if (group->Name == name) return group;
    return nullptr;
}

void COPCEditorObject::SerializeXML(markup::CMarkupArchive& ar, BOOL storing) {
    if (storing) {
        ar.AddElem(u"Node", Node.GetString());
        ar.SetAttrib(u"Server", Server.GetString());
        LPOLESTR text = nullptr;
        if (SUCCEEDED(StringFromCLSID(ClassID, &text)) && text) {
            ar.SetAttrib(u"ClassID", text);
            CoTaskMemFree(text);
        } else {
            ar.SetAttrib(u"ClassID", u"?");
        }
        ar.SetDWordAttrib(u"ReconnectTime", ReconnectTime);
        ar.SetDWordAttrib(u"WatchdogTime", WatchdogTime);
        ar.SetAttrib(u"ReReadDynamicItems", ReReadDynamicItems ? u"1" : u"0");
        ar.SetAttrib(u"SyncOPCDynamicItemsAtStartup", SyncOPCDynamicItemsAtStartup ? u"1" : u"0");
        ar.AddElem(u"GroupList");
        ar.IntoElem();
        for (COPCGroupObject* group : Groups) {
            ar.AddElem(u"Group");
            ar.IntoElem();
            group->SerializeXML(ar, TRUE);
            ar.OutOfElem();
        }
        ar.OutOfElem();
        return;
    }
    if (ar.FindElem(u"Node")) {
        Node = ar.GetElemData();
        Server = ar.GetAttrib(u"Server");
        const CString classText = ar.GetAttrib(u"ClassID");
        CLSID classId{};
        // Only the registry form: a ProgID in this field is not a class id.
        if (!classText.IsEmpty()) {
            if (classText[0] == u'{' && SUCCEEDED(CLSIDFromString(classText.GetString(), &classId)))
                ClassID = classId;
            else
                GetGlobalData().LogSystemMessage(opc::IDS_OPC_BAD_CLSID, LOG_COLOUR_NORMAL, Node, Server,
                                                 ar.GetFileName());
        }
        ar.ReadDWordAttrib(u"ReconnectTime", ReconnectTime);
        ar.ReadDWordAttrib(u"WatchdogTime", WatchdogTime);
        ar.ReadBoolAttrib(u"ReReadDynamicItems", ReReadDynamicItems);
        ar.ReadBoolAttrib(u"SyncOPCDynamicItemsAtStartup", SyncOPCDynamicItemsAtStartup);
    }
    if (ar.FindElem(u"GroupList") || ar.FindElem(u"Group List", true)) {
        ar.IntoElem();
        while (ar.FindElem(u"Group")) {
            auto* group = new COPCGroupObject(this);
            ar.IntoElem();
            group->SerializeXML(ar, FALSE);
            ar.OutOfElem();
            Groups.push_back(group);
        }
        ar.OutOfElem();
    }
}

BOOL COPCEditorObject::BindItems(std::vector<COPCItemObject*>& startupItems) {
    for (COPCGroupObject* group : Groups) {
        group->WritableItems.clear();
        for (COPCItemObject* item : group->Items) {
            if (item->BindVariable() && item->EnableWrite) group->WritableItems.push_back(item);
            if (item->SyncDataStartup) startupItems.push_back(item);
        }
        group->BindSubscriptionVariable();
    }
    return 1;
}

void COPCEditorObject::CheckGroups(COPCThreadMng& thread) {
    int n = 0;
    for (size_t i = 0; i < Groups.size(); ++i) {
        COPCGroupObject* group = Groups[i];
        if (n++ % 50 == 49) Sleep(10);
        if (group->SubscriptionChanged.exchange(false)) {
            if (!group->Enabled)
                thread.DisconnectGroup(group);
            else if (!group->Connection.IsConnected())
                thread.ConnectGroup(group);
            else
                thread.QueueGroupCheck(group);
        }
        if (group->Enabled) {
            if (ReconnectTime == 0 || group->Connection.IsConnected()) {
                group->ReconnectTimer = 0;
            } else if (group->ReconnectTimer == 0) {
                group->ReconnectTimer = GetTickCount() | 1;
                thread.DisconnectGroup(group);
            } else if (plat::TickSpan(GetTickCount(), group->ReconnectTimer) > ReconnectTime) {
                group->ReconnectTimer = 0;
                thread.ConnectGroup(group);
            }
        }
        if (group->Enabled && group->DesiredActive) {
            if (WatchdogTime == 0 || !group->Connection.IsConnected()) {
                group->WatchdogTimer = 0;
            } else if (GetTickCount() - group->WatchdogTimer > WatchdogTime) {
                group->WatchdogTimer = GetTickCount();
                OPCSERVERSTATUS* status = nullptr;
                const HRESULT hr = group->Connection.Server()->GetStatus(&status);
                if (status) {
                    if (status->szVendorInfo) CoTaskMemFree(status->szVendorInfo);
                    CoTaskMemFree(status);
                }
                if (FAILED(hr)) {
                    GetGlobalData().LogOPCClientMessage(opc::IDS_OPC_SERVER_LOST, LOG_COLOUR_NORMAL, Node, Server,
                                                        group->Name);
                    thread.RequestReconnectAll();
                }
            }
        }
    }
}
