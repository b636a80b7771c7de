// COPCItemObject: settings, binding and the value exchange of one OPC item.
#include "platform/platform.h"

#include "runtime/drivers/OPCItemObject.h"

#include "platform/com/OleDate.h"
#include "platform/com/SafeArray.h"
#include "runtime/drivers/opc/OPCEditorDoc.h"
#include "runtime/drivers/opc/OPCStrings.h"
#include "runtime/drivers/opc/OPCThreadMng.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <cstring>

// Moves values between one OPC server item and the project variable bound to it, in both
// directions. BindVariable looks the variable up by its configured name and registers the item as
// a user of it. After that UpdateVariable puts server values into the variable, while
// OnVariableChanged copies the variable's changes into a queue that WriteNext empties one value
// per call. The thread manager reached through the owner chain is asked for those write turns, and
// m_queueLock guards the queue. The settings have to be loaded or copied before binding, because
// binding reads them.
IMPLEMENT_DYNAMIC(COPCItemObject, CObject)

namespace {

// Climbs three owner levels from the item. An item that is not yet attached gives null, so callers
// test the result.
COPCThreadMng* ThreadOf(COPCItemObject* item) {
    if (!item->Owner || !item->Owner->Owner || !item->Owner->Owner->Owner) return nullptr;
    return item->Owner->Owner->Owner->ThreadManager();
}

CString ValueText(const VARIANT& value) {
    CString text;
    FormatVariantValue(value, text, u"0", u"1", CString());
    return text;
}

// Counts the first dimension only. Bounds are inclusive, so 0 to 9 gives 10, and the starting
// values 0 and -1 give 0 when no bounds are filled in.
ULONG ElementCount(const VARIANT& v) {
    if (!(v.vt & VT_ARRAY) || !v.parray) return 0;
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(v.parray, 1, &lower);
    SafeArrayGetUBound(v.parray, 1, &upper);
    return ULONG(upper - lower + 1);
}

// A BOOL array as an array of 0/1 bytes, or the other way round.
bool ConvertBoolArray(VARIANT& v, VARTYPE to) {
    const VARTYPE from = VARTYPE(v.vt & ~VT_ARRAY);
    const ULONG n = ElementCount(v);
    SAFEARRAY* out = SafeArrayCreateVector(to, 0, n);
    if (!out) return false;
    void* src = nullptr;
    void* dst = nullptr;
    SafeArrayAccessData(v.parray, &src);
    SafeArrayAccessData(out, &dst);
    for (ULONG i = 0; i < n; ++i) {
        bool bit = from == VT_BOOL ? static_cast<VARIANT_BOOL*>(src)[i] != 0 : static_cast<BYTE*>(src)[i] != 0;
        // VARIANT_TRUE is -1 in two bytes while the byte form uses 1, so the elements are
        // converted one by one instead of being copied as a block.
        if (to == VT_BOOL)
            static_cast<VARIANT_BOOL*>(dst)[i] = bit ? VARIANT_TRUE : VARIANT_FALSE;
        else
            static_cast<BYTE*>(dst)[i] = bit ? 1 : 0;
    }
    SafeArrayUnaccessData(out);
    SafeArrayUnaccessData(v.parray);
    // The old array can be destroyed only after its access is released. From here the variant owns
    // the new array, and the caller's VariantClear frees it.
    VariantClear(&v);
    v.vt = VARTYPE(VT_ARRAY | to);
    v.parray = out;
    return true;
}

// The size of one element of the numeric types whose bytes may be read as
// another numeric type; 0 for texts, variants and objects (their elements
// hold pointers, which must never be made from bytes).
ULONG PlainElementSize(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_INT:
    case VT_UINT: return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE: return 8;
    default: return 0;
    }
}

// The written array's bytes as an array of the item's element type (count =
// byte size / element size); false when either type is not plain.
bool ReinterpretArray(VARIANT& v, VARTYPE to) {
    const ULONG fromSize = PlainElementSize(VARTYPE(v.vt & ~VT_ARRAY)), toSize = PlainElementSize(to);
    if (!fromSize || !toSize || !v.parray) return false;
    const ULONG bytes = ElementCount(v) * fromSize;
    SAFEARRAY* out = SafeArrayCreateVector(to, 0, bytes / toSize);
    if (!out) return false;
    void* src = nullptr;
    void* dst = nullptr;
    if (FAILED(SafeArrayAccessData(v.parray, &src))) {
        SafeArrayDestroy(out);
        return false;
    }
    SafeArrayAccessData(out, &dst);
    // Copies whole target elements only: 10 bytes read as 4-byte elements give 2 elements, 8 bytes
    // are copied and the last 2 are dropped.
    std::memcpy(dst, src, (bytes / toSize) * toSize);
    SafeArrayUnaccessData(out);
    SafeArrayUnaccessData(v.parray);
    VariantClear(&v);
    v.vt = VARTYPE(VT_ARRAY | to);
    v.parray = out;
    return true;
}

}  // namespace

namespace {
CFixedHeapClass& ItemHeap() {
    static CFixedHeapClass heap(u"OPCItems", false, 16550);
    return heap;
}
}  // namespace

void* COPCItemObject::operator new(size_t size) {
    CFixedHeapClass& heap = ItemHeap();
    // The limit is taken while no item lives, so that each one goes back to
    // the allocator that gave it.
    if (heap.LiveCount() == 0) heap.SetLimit(GetGlobalData().m_nOPCItemObjectsHeap);
    return heap.Allocate(size);
}
void COPCItemObject::operator delete(void* object) {
    if (object) ItemHeap().Release(object);
}
LONG COPCItemObject::LiveCount() { return LONG(ItemHeap().LiveCount()); }

// Stores the owner but does not enter the item in the group's Items list.
COPCItemObject::COPCItemObject(COPCGroupObject* owner) : Owner(owner) { opc::RegisterOPCStrings(); }

IDispatch* COPCItemObject::GetIDispatch(BOOL addRef) {
    return opc::SlotDispatch(
        Automation, [this] { return new COPCClientItemObjCmdTarget(this, &Automation); }, addRef);
}

// The pending write turn is withdrawn and the variable released before the members go, so that
// neither keeps a pointer to a dead item. The queued variants may own texts or arrays, so each one
// is cleared by hand.
COPCItemObject::~COPCItemObject() {
    opc::ReleaseSlot(Automation);
    if (COPCThreadMng* thread = ThreadOf(this)) {
        CLockThreadPointer pin(thread);
        if (pin.IsPinned()) thread->DequeueItemWrite(this);
    }
    UnbindVariable();
    std::lock_guard guard(m_queueLock);
    for (VARIANT& v : m_queue) VariantClear(&v);
    m_queue.clear();
}

int COPCItemObject::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = m_strItemID;
    typeText = LoadStringResource(opc::IDS_OPC_ITEM_TYPE);
    return 28;
}

int COPCItemObject::GetStateImage() { return 0; }

// The two flags are independent. With keepInOwner set and keepObject not, the group's list still
// holds the pointer after the delete, so the caller has to drop that entry itself. Unless
// keepObject is set, the item must not be touched after this call.
void COPCItemObject::Remove(BOOL keepObject, BOOL keepInOwner) {
    if (Owner && !keepInOwner) std::erase(Owner->Items, this);
    if (!keepObject) delete this;
}

CWdeDoc* COPCItemObject::GetProjectDoc() { return Owner ? Owner->GetProjectDoc() : nullptr; }

BOOL COPCItemObject::GetUsedVariables(CStringList& list) {
    if (!Variable.IsEmpty() && !list.Find(Variable)) list.AddTail(Variable);
    return TRUE;
}

void COPCItemObject::SerializeXML(markup::CMarkupArchive& ar, BOOL storing) {
    if (storing) {
        ar.AddElem(u"ItemID", m_strItemID.GetString());
        ar.SetAttrib(u"AccessPath", AccessPath.GetString());
        ar.SetDWordAttrib(u"VTType", VTType);
        ar.SetAttrib(u"Variable", Variable.GetString());
        ar.SetAttrib(u"EnableWrite", EnableWrite ? u"1" : u"0");
        ar.SetAttrib(u"EnableRead", EnableRead ? u"1" : u"0");
        ar.SetAttrib(u"SyncDataStartup", SyncDataStartup ? u"1" : u"0");
        ar.SetAttrib(u"SyncWrite", SyncWrite ? u"1" : u"0");
        ar.SetAttrib(u"ReRead", ReRead ? u"1" : u"0");
        return;
    }
    // Without the element all settings keep their present values.
    if (!ar.FindElem(u"ItemID")) return;
    m_strItemID = ar.GetElemData();
    // A missing or empty text attribute leaves the member as it is; the same holds for Variable
    // below.
    if (!ar.GetAttrib(u"AccessPath").IsEmpty()) AccessPath = ar.GetAttrib(u"AccessPath");
    ar.ReadWordAttrib(u"VTType", VTType);
    if (!ar.GetAttrib(u"Variable").IsEmpty()) Variable = ar.GetAttrib(u"Variable");
    ar.ReadBoolAttrib(u"EnableWrite", EnableWrite);
    ar.ReadBoolAttrib(u"EnableRead", EnableRead);
    ar.ReadBoolAttrib(u"SyncDataStartup", SyncDataStartup);
    ar.ReadBoolAttrib(u"SyncWrite", SyncWrite);
    ar.ReadBoolAttrib(u"ReRead", ReRead);
}

// Copies the same nine settings that SerializeXML stores. Owner, binding and queue stay untouched,
// so a changed variable name takes effect at the next BindVariable.
void COPCItemObject::CopySettings(const COPCItemObject& s) {
    m_strItemID = s.m_strItemID;
    AccessPath = s.AccessPath;
    VTType = s.VTType;
    Variable = s.Variable;
    EnableWrite = s.EnableWrite;
    EnableRead = s.EnableRead;
    SyncDataStartup = s.SyncDataStartup;
    SyncWrite = s.SyncWrite;
    ReRead = s.ReRead;
}

// Node "PC1", server "S", group "G", no access path and item "T" give "PC1.S.G..T": the separators
// stay even when a part is empty.
CString COPCItemObject::GetFullName() const {
    CString name;
    if (Owner && Owner->Owner) {
        if (!Owner->Owner->Node.IsEmpty()) name = Owner->Owner->Node + u".";
        name += Owner->Owner->Server;
    }
    name += u".";
    if (Owner) name += Owner->Name;
    return name + u"." + AccessPath + u"." + m_strItemID;
}

CString COPCItemObject::ServerText() const {
    if (!Owner || !Owner->Owner) return CString();
    const COPCEditorObject* s = Owner->Owner;
    return s->Node.IsEmpty() ? s->Server : u"\\\\" + s->Node + u"\\" + s->Server;
}

// May be called again at any time, since it first gives up the earlier binding. FALSE means the
// item is left unbound: no database, no variable name, or a variable that is not defined.
BOOL COPCItemObject::BindVariable() {
    UnbindVariable();
    Added = InUse = false;
    InUseCount = 0;
    CDBVariableDoc* database = Owner && Owner->Owner && Owner->Owner->Owner ? Owner->Owner->Owner->Database : nullptr;
    CDBVariableObj* variable =
        database && !Variable.IsEmpty() ? database->GetDynamicVariable(Variable, 255, TRUE) : nullptr;
    if (variable && !variable->Defined) {
        GetGlobalData().LogSystemMessage(opc::IDS_OPC_BAD_VARIABLE, LOG_COLOUR_NORMAL, Variable, GetFullName());
        variable = nullptr;
    }
    BoundVariable = variable;
    {
        // Values still waiting belong to the earlier binding and must not be written on behalf of
        // the new one.
        std::lock_guard guard(m_queueLock);
        for (VARIANT& v : m_queue) VariantClear(&v);
        m_queue.clear();
    }
    if (!variable) return FALSE;
    variable->SetInUse(TRUE, this, 1, nullptr, TRUE);
    Added = InUse = true;
    return TRUE;
}

void COPCItemObject::UnbindVariable() {
    // The pointer is emptied before the release, so a change notice arriving meanwhile fails the
    // test in OnVariableChanged, and a second call does nothing. The arguments mirror those of the
    // SetInUse call in BindVariable.
    if (CDBVariableObj* variable = std::exchange(BoundVariable, nullptr))
        variable->SetInUse(FALSE, this, 1, nullptr, TRUE);
    Added = InUse = false;
}

void COPCItemObject::UpdateVariable(Item* serverItem) {
    if (!serverItem || !Added || !BoundVariable || !EnableRead) return;
    if (GetGlobalData().m_bOPCClientTrace) {
        VARIANT last;
        VariantInit(&last);
        BoundVariable->GetValue(&last, TRUE);
        GetGlobalData().LogOPCClientMessage(opc::IDS_OPC_TRACE_RECEIVED, 1, ServerText(), m_strItemID, Variable,
                                            ValueText(serverItem->Value), ValueText(last));
        VariantClear(&last);
    }
    COleDateTime stamp;
    // The stamp becomes valid only when all three conversions succeed; otherwise the variable is
    // given an invalid time along with the value.
    stamp.SetStatus(COleDateTime::invalid);
    FILETIME local;
    SYSTEMTIME system;
    DATE date = 0;
    if (FileTimeToLocalFileTime(&serverItem->TimeStamp, &local) && FileTimeToSystemTime(&local, &system) &&
        SystemTimeToVariantTime(&system, &date))
        stamp = COleDateTime(date);
    VARIANT value;
    VariantInit(&value);
    // A value marked as unreadable carries no value for the variable: it
    // gets the quality alone.
    if (serverItem->Value.vt != VT_ERROR) VariantCopy(&value, &serverItem->Value);
    if (value.vt == (VT_ARRAY | VT_BOOL)) {
        VARIANT present;
        VariantInit(&present);
        BoundVariable->GetValue(&present, TRUE);
        // When the variable already holds an array of the same length, the flags are handed over
        // as 0/1 bytes. WriteNext does the reverse for a BOOL item.
        if ((present.vt & VT_ARRAY) && ElementCount(present) == ElementCount(value)) ConvertBoolArray(value, VT_UI1);
        VariantClear(&present);
    }
    const WORD quality = serverItem->Quality;
    // Passing this item as the changer lets OnVariableChanged recognise the update as its own, so
    // a received value is not sent back to the server.
    if (!BoundVariable->SetValue(&value, this, TRUE, &quality, &stamp))
        GetGlobalData().LogOPCClientMessage(opc::IDS_OPC_INVALID_VALUE, 2, ServerText(), m_strItemID, Variable,
                                            ValueText(serverItem->Value));
    VariantClear(&value);
    Added = true;
}

void COPCItemObject::OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) {
    if (!variable || variable != BoundVariable || changer == this) return;
    VARIANT value;
    VariantInit(&value);
    variable->GetValue(&value, TRUE);
    bool first = false;
    {
        std::lock_guard guard(m_queueLock);
        // The queue takes over the variant's contents with this plain copy, so the local one is
        // not cleared here.
        m_queue.push_back(value);
        // On overflow the oldest value gives way to the newest. With a limit of 3 and 3 waiting, a
        // fourth change drops the first and leaves 3.
        if (m_queue.size() > GetGlobalData().m_nOPCWriteMaxBuffer) {
            VariantClear(&m_queue.front());
            m_queue.pop_front();
        } else {
            // Only the step from empty to one value asks for a write turn; for later values
            // WriteNext asks again itself. The request is made after the queue lock is released.
            first = m_queue.size() == 1;
        }
    }
    if (!first) return;
    if (COPCThreadMng* thread = ThreadOf(this)) {
        CLockThreadPointer pin(thread);
        if (pin.IsPinned()) thread->QueueItemWrite(this);
    }
}

size_t COPCItemObject::QueuedValues() {
    std::lock_guard guard(m_queueLock);
    return m_queue.size();
}

void COPCItemObject::WriteNext() {
    if (!BoundVariable || !ServerItem || !Added || !EnableWrite || !Owner) return;
    InUse = InUseCount > 0;
    VARIANT value;
    VariantInit(&value);
    bool more = false, have = false;
    {
        std::lock_guard guard(m_queueLock);
        if (!m_queue.empty()) {
            // Ownership moves from the queue to the local variant, so each exit below has to clear
            // it.
            value = m_queue.front();
            m_queue.pop_front();
            have = true;
            more = !m_queue.empty();
        }
    }
    // OnVariableChanged stays silent while values are waiting, so without this request the rest of
    // the queue would be left lying.
    if (more)
        if (COPCThreadMng* thread = ThreadOf(this)) thread->QueueItemWrite(this);
    if (!have || value.vt == VT_EMPTY) {
        VariantClear(&value);
        return;
    }
    if (GetGlobalData().m_bOPCClientTrace)
        GetGlobalData().LogOPCClientMessage(opc::IDS_OPC_TRACE_WRITING, 1, ServerText(), m_strItemID, Variable,
                                            ValueText(value), SyncWrite ? 1 : 0);
    OPCClientDoc& connection = Owner->Connection;
    connection.CurrentItem = ServerItem;
    // An item without a value yet takes the type of the value being written. The data is zeroed
    // first, so a text or array type starts with a null pointer instead of leftover bits.
    if (ServerItem->Value.vt == VT_EMPTY) {
        ServerItem->Value.llVal = 0;
        ServerItem->Value.vt = value.vt;
    }
    const VARTYPE itemType = ServerItem->Value.vt;
    // Only arrays of differing type are adapted here; single values go to Write as they are. Eight
    // bytes for a VT_I2 array item become 4 elements, while 8 bytes for a BOOL item of 8 elements
    // become 8 flags.
    if ((itemType & VT_ARRAY) && (value.vt & VT_ARRAY) && value.vt != itemType) {
        if (itemType == (VT_ARRAY | VT_BOOL) && ElementCount(value) == ElementCount(ServerItem->Value))
            ConvertBoolArray(value, VT_BOOL);
        else
            ReinterpretArray(value, VARTYPE(itemType & ~VT_ARRAY));
    }
    // The order matters: the device is read back only after a successful write and only with
    // ReRead set, and the variable is updated only when that read succeeds.
    if (connection.Write(&value, !SyncWrite) && ReRead && connection.SyncReadDevice()) UpdateVariable(ServerItem);
    VariantClear(&value);
}
