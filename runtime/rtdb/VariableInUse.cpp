// In-use marks of a variable: who uses it (the requesters, which are also the
// listeners of its changes), the counts and times of use, the process-wide
// totals of what the I/O requesters use, and the first-mark and last-release
// changes queued to the database's in-use notifier.
#include "platform/platform.h"

#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/LocalClock.h"

#include "runtime/rtdb/DBVariablePlusBit.h"
#include "runtime/rtdb/IORequester.h"
#include "runtime/rtdb/RecordServices.h"
#include "runtime/rtdb/RecordStrings.h"

#include <typeinfo>

namespace {

// Queues the change to the variable's database and, when the requester
// belongs to another project, to that project's database too.
void QueueChange(CDBVariableObj& v, CPropertyBaseUpdater* requester, BOOL inUse) {
    if (!v.Database || v.OwnerObject) return;
    const rtdb::DatabaseServices& db = rtdb::GetDatabaseServices();
    if (!db.QueueInUseChange) return;
    db.QueueInUseChange(v.Database, &v, inUse);
    if (!requester || !db.GetProjectDatabase) return;
    CWdeDoc* project = requester->GetProjectDoc();
    CDBVariableDoc* other = project ? db.GetProjectDatabase(project) : nullptr;
    if (other && other != v.Database) db.QueueInUseChange(other, &v, inUse);
}

void AddToTotals(LONG size, int sign) {
    if (size < 0)
        InUseIOBits += sign;
    else
        InUseIOBytes += sign * size;
}

void RaisePeak() {
    const LONG bits = InUseIOBits.load();
    const DWORD total = static_cast<DWORD>(InUseIOBytes.load() + (bits + 7) / 8);
    DWORD peak = InUseIOPeakBytes.load();
    while (total > peak && !InUseIOPeakBytes.compare_exchange_weak(peak, total)) {}
}

}  // namespace

BOOL CDBVariableObj::IsIORequester(CPropertyBaseUpdater* object) {
    if (!object) return FALSE;
    // A driver's requester is an I/O requester too, and whether a requester
    // is one depends on its kind alone: the answer for the kind asked last
    // is kept, as the cast across this hierarchy costs more than the rest of
    // a variable's in-use mark (every object of a screen asks it twice).
    thread_local const std::type_info* lastKind = nullptr;
    thread_local bool lastIO = false;
    const std::type_info& kind = typeid(*object);
    if (!lastKind || *lastKind != kind) {
        lastIO = dynamic_cast<CIORequester*>(object) != nullptr;
        lastKind = &kind;
    }
    if (lastIO) return TRUE;
    const rtdb::DatabaseServices& db = rtdb::GetDatabaseServices();
    return db.IsDriverObject && db.IsDriverObject(object);
}

void CDBVariableObj::SetInUse(BOOL inUse, CPropertyBaseUpdater* requester, int kind, CDBVariableObj* fromChild,
                              BOOL ioTest) {
    CDBVariableObj* lockOwner = this;
    if (StructParent) {
        StructParent->SetInUse(inUse, requester, kind, this, FALSE);
        lockOwner = StructParent;
    } else if (ArrayParent) {
        ArrayParent->SetInUse(inUse, requester, kind, this, FALSE);
        lockOwner = ArrayParent;
    }
    EnterCriticalSection(&lockOwner->InUseLock);
    const bool isIO = ioTest && IsIORequester(requester);
    const rtdb::DatabaseServices& db = rtdb::GetDatabaseServices();

    if (inUse) {
        LastTimeInUse = rtdb::LocalNow();
        if (InUseCount == 0 && kind == 0) {
            FirstTimeInUse = LastTimeInUse;
            QueueChange(*this, requester, TRUE);
        }
        TimeNotInUse.SetStatus(COleDateTime::null);
        Requesters.AddTail(requester);
        HasRequesters.store(true, std::memory_order_release);
        if (requester) requester->SetDriverRequester(kind == 1);
        if (isIO) ++IOInUseCount;
        if (kind == 0) ++InUseCount;
        if (ioTest) {
            CDBVariableObj* parent = StructParent ? StructParent : ArrayParent;
            const bool ioUsed = IOInUseCount > 0 || (parent && parent->IOInUseCount > 0 && !parent->CountedInTotals);
            if (ioUsed && InUseCount > 0 && !CountedInTotals) {
                CountedInTotals = 1;
                if (Type == enum_VAR_TYPE_STRUCT && StructCopy && db.GetStructMembers) {
                    CVariablePtrList members;
                    db.GetStructMembers(StructCopy, members);
                    for (POSITION pos = members.GetHeadPosition(); pos;) {
                        CDBVariableObj* m = members.GetNext(pos);
                        if (!m->CountedInTotals) AddToTotals(m->ValueSize, +1);
                    }
                } else {
                    AddToTotals(ValueSize, +1);
                }
                RaisePeak();
            }
        }
        InUseMarked = true;
    } else {
        if (isIO && IOInUseCount > 0) --IOInUseCount;
        if (kind == 0 && InUseCount > 0) --InUseCount;
        if (InUseCount == 0 && CountedInTotals) {
            CountedInTotals = 0;
            if (Type == enum_VAR_TYPE_STRUCT && StructCopy && db.GetStructMembers) {
                CVariablePtrList members;
                db.GetStructMembers(StructCopy, members);
                for (POSITION pos = members.GetHeadPosition(); pos;) {
                    CDBVariableObj* m = members.GetNext(pos);
                    if (!m->CountedInTotals) AddToTotals(m->ValueSize, -1);
                }
            } else if (!(StructParent && StructParent->CountedInTotals)) {
                AddToTotals(ValueSize, -1);
            }
        }
        POSITION pos = Requesters.Find(requester);
        if (pos) Requesters.RemoveAt(pos);
        HasRequesters.store(!Requesters.IsEmpty(), std::memory_order_release);
        if (InUseCount == 0 && kind == 0) {
            TimeNotInUse = rtdb::LocalNow();
            QueueChange(*this, requester, FALSE);
        }
    }

    if (Elements && !fromChild) {
        for (POSITION pos = Elements->GetHeadPosition(); pos;) {
            CDBVariableObj* linked = Elements->GetNext(pos);
            linked->SetInUse(inUse, requester, kind, this, linked->IOInUseCount > 0);
        }
    }
    LeaveCriticalSection(&lockOwner->InUseLock);
}

void CDBVariableObj::TellRequesters(CPropertyBaseUpdater* changer, CDBVariableObj* origin) {
    // A variable that nobody listens to and that leads the walk nowhere else
    // has nothing to tell: the in-use lock is not taken for it. A mark made
    // meanwhile is one made after this change.
    const bool walksOn = ((!origin || origin == this) && ((Type == enum_VAR_TYPE_STRUCT && StructCopy) ||
                                                          (Type == enum_VAR_TYPE_ARRAY && Elements))) ||
                         (!origin && (StructParent || ArrayParent));
    if (!walksOn && !HasRequesters.load(std::memory_order_acquire)) return;
    CDBVariableObj* root = GetRoot();
    EnterCriticalSection(&root->InUseLock);
    // A listener that throws must not leave the lock held: every later
    // change of the variable would wait for ever.
    struct Leave {
        CRITICAL_SECTION* lock;
        ~Leave() { LeaveCriticalSection(lock); }
    } leave{&root->InUseLock};
    for (POSITION pos = Requesters.GetHeadPosition(); pos;) {
        CPropertyBaseUpdater* listener = Requesters.GetNext(pos);
        if (!listener || (listener == changer && listener->IsDriverRequester())) continue;
        listener->OnVariableChanged(this, changer);
    }
    if (!origin || origin == this) {
        const rtdb::DatabaseServices& db = rtdb::GetDatabaseServices();
        if (Type == enum_VAR_TYPE_STRUCT && StructCopy && db.GetStructMembers) {
            CVariablePtrList members;
            db.GetStructMembers(StructCopy, members);
            for (POSITION pos = members.GetHeadPosition(); pos;) members.GetNext(pos)->NotifyRequesters(changer, this);
        } else if (Type == enum_VAR_TYPE_ARRAY && Elements) {
            for (POSITION pos = Elements->GetHeadPosition(); pos;)
                Elements->GetNext(pos)->NotifyRequesters(changer, this);
        }
    }
    if (!origin) {
        if (StructParent)
            StructParent->NotifyRequesters(changer, this);
        else if (ArrayParent)
            ArrayParent->NotifyRequesters(changer, this);
    }
}

// ---- CDBVariablePlusBit -------------------------------------------------------

CDBVariablePlusBit::~CDBVariablePlusBit() { ReleaseInUse(); }

void CDBVariablePlusBit::AcquireInUse(CPropertyBaseUpdater* requester) {
    if (!Variable || Acquired) return;
    Variable->SetInUse(TRUE, requester, 0, nullptr, TRUE);
    Requester = requester;
    Acquired = 1;
    Kind = 0;
    SuspendCount = 0;
}

void CDBVariablePlusBit::ReleaseInUse() {
    if (!Variable || !Requester || !Acquired) return;
    if (SuspendCount == 0) Variable->SetInUse(FALSE, Requester, Kind, nullptr, TRUE);
    Requester = nullptr;
    Acquired = 0;
    SuspendCount = 0;
}

void CDBVariablePlusBit::SetInUseCounted(BOOL suspend) {
    if (!Variable || !Requester || !Acquired) return;
    if (SuspendCount == 255) {
        ReportRecordInternalError(u"dbvarobj", __LINE__);
        return;
    }
    if (suspend) {
        if (++SuspendCount == 1) Variable->SetInUse(FALSE, Requester, Kind, nullptr, TRUE);
    } else if (SuspendCount > 0) {
        if (--SuspendCount == 0) {
            Variable->SetInUse(TRUE, Requester, Kind, nullptr, TRUE);
            if (Kind == 0) Requester->OnVariableChanged(Variable, Requester);
        }
    }
}
