// CStructObj: structure prototypes read from the "StructureList", their
// copies held by structure variables, and the structure size rules.
#include "platform/platform.h"

#include "runtime/rtdb/StructObj.h"
#include "runtime/rtdb/DBVarObjCmdTarget.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

// Holds the members of a structure type twice over: Members owns the variables and finds them by
// name, MemberOrder keeps their sequence. Loading and copying both empty the object first and then
// fill the two together, so a name must enter or leave both. GetSize adds up the members and keeps
// the result in CachedSize until RemoveAllMembers resets it.
IMPLEMENT_DYNCREATE(CStructObj, CObject)

CStructObj::CStructObj(CDBVariableDoc* database) : Database(database) {
    Members.InitHashTable(17);
    Members.SetOptimalLoad(0.75f, 2.25f);
}

CStructObj::~CStructObj() { RemoveAllMembers(); }

int CStructObj::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = Name;
    typeText = FormatResourceString(10000);
    return 13;
}

void CStructObj::Remove(BOOL keepObject, BOOL keepInOwner) {
    if (!keepInOwner && Database) {
        void* found = nullptr;
        // Another prototype may be registered under the same name; only an entry that points to
        // this object is taken out.
        if (Database->Structures.Lookup(Name, found) && found == this) Database->Structures.RemoveKey(Name);
    }
    // The object may be gone after this line, so the deregistration, which needs Name and
    // Database, comes first.
    if (!keepObject) delete this;
}

CWdeDoc* CStructObj::GetProjectDoc() { return Database ? Database->GetProjectDoc() : nullptr; }

// The caller owns the returned copy.
CPropertyBaseUpdater* CStructObj::Clone(BOOL, CWdeDoc*) {
    // A target project's database is not reachable from here; the copy stays
    // with this prototype's database.
    auto* copy = new CStructObj(Database);
    copy->CopyFrom(*this);
    return copy;
}

void CStructObj::RemoveAllMembers() {
    for (POSITION pos = MemberOrder.GetHeadPosition(); pos;) {
        CString name = MemberOrder.GetNext(pos);
        if (CDBVariableObj* member = FindVariableIn(Members, name)) {
            // The entry leaves the map before the variable is deleted, so the second pass below
            // cannot meet it again and delete it twice.
            Members.RemoveKey(name);
            // Automation objects of the member are dealt with while the variable still exists.
            CDBVarObjCmdTarget::OrphanObjectsOf(member);
            delete member;
        }
    }
    // Members entered without an order entry do not outlive the prototype.
    ForEachVariable(Members, [](const CString&, CDBVariableObj* member) {
        CDBVarObjCmdTarget::OrphanObjectsOf(member);
        delete member;
    });
    Members.RemoveAll();
    MemberOrder.RemoveAll();
    CachedSize = -1;
}

CDBVariableObj* CStructObj::FindMember(const CString& name) const { return FindVariableIn(Members, name); }

// The position moves on even when the result is FALSE, so a caller can skip that name and
// continue. A null position throws.
BOOL CStructObj::GetNextMember(POSITION& position, CString& name, CDBVariableObj*& member) const {
    if (position == nullptr) AfxThrowInvalidArgException();
    name = MemberOrder.GetNext(position);
    member = FindMember(name);
    return member != nullptr;
}

// The source must be another object, since the first step deletes all members held here.
void CStructObj::CopyFrom(const CStructObj& source) {
    RemoveAllMembers();
    Name = source.Name;
    Description = source.Description;
    // Has to follow RemoveAllMembers, which sets the cached size to -1.
    CachedSize = source.CachedSize;
    for (POSITION pos = source.MemberOrder.GetHeadPosition(); pos;) {
        CString name = source.MemberOrder.GetNext(pos);
        CDBVariableObj* from = source.FindMember(name);
        // Names without a variable and repeated names are passed over, so each name in the order
        // list has exactly one variable in the map.
        if (!from || FindMember(name)) continue;
        auto* member = new CDBVariableObj(Database, enum_VAR_TYPE_WORD, enum_VAR_AREA_FLAG, 0, 0, nullptr);
        member->CopySettings(*from);
        member->IsMember = true;
        member->OwnerStruct = this;
        Members.SetAt(name, member);
        MemberOrder.AddTail(name);
    }
}

void CStructObj::SerializeXML(markup::CMarkupArchive& archive) {
    if (archive.IsStoring()) return;
    RemoveAllMembers();
    if (archive.FindElem(u"Name")) {
        Name = archive.GetData();
        Description = archive.GetAttrib(u"Description");
    }
    // Starts the search again from the first element, so MemberList is found whether it stands
    // before or after Name.
    archive.ResetMainPos();
    if (!archive.FindElem(u"MemberList")) return;
    archive.IntoElem();
    while (archive.FindElem(u"Member")) {
        auto* member = new CDBVariableObj(Database, enum_VAR_TYPE_BIT, enum_VAR_AREA_FLAG, 0, 0, nullptr);
        member->IsMember = true;
        archive.IntoElem();
        member->SerializeXML(archive, TRUE, FALSE);
        archive.OutOfElem();
        // The first member of a name wins. An unnamed or repeated one is logged and removed, and
        // never enters the map or the order list.
        if (!member->Name.IsEmpty() && !FindMember(member->Name)) {
            member->OwnerStruct = this;
            Members.SetAt(member->Name, member);
            MemberOrder.AddTail(member->Name);
        } else {
            GetGlobalData().LogSystemMessage(144, LOG_COLOUR_NORMAL, member->Name, Name, archive.GetFileName());
            member->Remove(FALSE, TRUE);
        }
    }
    archive.OutOfElem();
}

namespace {
// Prototypes whose size is being computed on this thread: a prototype that
// contains itself, directly or through others, has no finite size.
thread_local CTypedPtrList<CPtrList, CStructObj*>* t_sizing = nullptr;
}  // namespace

// A cached -1 means not yet computed, while 0 means unusable and is kept like any other size.
WORD CStructObj::GetSize(CDBVariableDoc* database) {
    if (CachedSize >= 0) return static_cast<WORD>(CachedSize);
    CTypedPtrList<CPtrList, CStructObj*> sizing;
    bool outermost = t_sizing == nullptr;
    // The outermost call lends its local list to the thread; calls nested inside it find the
    // pointer set and share that list.
    if (outermost) t_sizing = &sizing;
    // Reached again while its own size is still being added up: the 0 makes the member that led
    // here fail, and with it each prototype on the way back. Nothing is cached at this point.
    if (t_sizing->Find(this)) {
        if (outermost) t_sizing = nullptr;
        return 0;
    }
    POSITION self = t_sizing->AddTail(this);
    UINT total = 0;
    bool failed = false;
    for (POSITION pos = MemberOrder.GetHeadPosition(); pos && !failed;) {
        CDBVariableObj* member = FindMember(MemberOrder.GetNext(pos));
        if (!member) continue;
        UINT size = 0;
        if (member->Type == enum_VAR_TYPE_STRUCT) {
            size = database ? database->GetStructSize(member) : 0;
            // A nested prototype that is missing, too big or circular makes this
            // one unusable too.
            if (size == 0) failed = true;
        } else if (database) {
            size = database->GetVariableSize(member);
        }
        total += size;
        // A total of 32766 is still accepted and 32767 is refused, so an accepted size always fits
        // the WORD returned.
        if (total >= STRUCT_MAX_SIZE) {
            GetGlobalData().LogSystemMessage(1317, LOG_COLOUR_ALARM, Name, size, STRUCT_MAX_SIZE);
            failed = true;
        }
    }
    // Taken off again on the way out, so that a prototype used by two members side by side does
    // not count as circular.
    t_sizing->RemoveAt(self);
    // The list lives on this call's stack, so the thread's pointer must not outlast it.
    if (outermost) t_sizing = nullptr;
    CachedSize = failed ? 0 : static_cast<int>(total);
    return static_cast<WORD>(CachedSize);
}
