// Scaling between the raw numbers of the devices and the engineering units of
// the project (a linear range step and a gain-and-offset step, with the dead
// band values for a source outside its range), and the quality word with its
// spread through structures and arrays.
#include "platform/platform.h"

#include "runtime/rtdb/DBVarObj.h"

#include "runtime/rtdb/DataChangerEye.h"
#include "runtime/rtdb/RecordServices.h"

namespace {

// Strings, arrays and structures have no single number to scale; ApplyScaling leaves their values
// as they are and still succeeds.
bool IsScalarNumberType(BYTE type) {
    return type != enum_VAR_TYPE_STRING && type != enum_VAR_TYPE_ARRAY && type != enum_VAR_TYPE_STRUCT;
}

// The value as a double for a scaling step; false when it is no number.
bool ToDouble(VARIANT* value, double& x) {
    // VARIANT_TRUE is -1, so a plain conversion would turn a set bit into -1.0; it has to enter
    // the scaling as 1.0.
    if (value->vt == VT_BOOL && value->boolVal) {
        value->vt = VT_R8;
        value->dblVal = 1.0;
    }
    // Converts in place, so after success the caller's VARIANT itself holds a double.
    if (FAILED(VariantChangeType(value, value, 0, VT_R8))) return false;
    x = value->dblVal;
    return true;
}

// Clears first so that whatever the VARIANT owned is released before the double overwrites it.
void StoreDouble(VARIANT* value, double x) {
    VariantClear(value);
    value->vt = VT_R8;
    value->dblVal = x;
}

// Reads a variable named by a dynamic-range setting into a field; the field
// keeps its value when the name does not resolve.
void ReadDynamicField(CDBVariableObj& self, const CString& name, double& field) {
    if (name.IsEmpty()) return;
    const rtdb::DatabaseServices& db = rtdb::GetDatabaseServices();
    if (!db.GetDynamicVariable) return;
    CDBVariableObj* source = db.GetDynamicVariable(self.Database, name, 255, TRUE);
    if (!source) return;
    VARIANT v;
    VariantInit(&v);
    source->GetValue(&v, FALSE);
    // A source that resolves but holds no number sets the field to 0.0; only an unresolved name
    // leaves it alone.
    double x = 0.0;
    if (SUCCEEDED(VariantChangeType(&v, &v, 0, VT_R8))) x = v.dblVal;
    VariantClear(&v);
    field = x;
}

}  // namespace

// Overwrites the record's own limits, so the values read last stay in force when a name later
// fails to resolve. ApplyScaling calls this before it uses the limits.
void CDBVariableObj::UpdateDynamicRanges() {
    ReadDynamicField(*this, DynamicMaxRaw, RawMax);
    ReadDynamicField(*this, DynamicMinRaw, RawMin);
    ReadDynamicField(*this, DynamicScalingMin, EUMin);
    ReadDynamicField(*this, DynamicScalingMax, EUMax);
}

void CDBVariableObj::UpdateDynamicFactor() {
    ReadDynamicField(*this, DynamicFactorGain, GainF);
    ReadDynamicField(*this, DynamicFactorOffset, OffsetF);
}

// Direction 0 goes from raw to engineering units, any other value goes back. The range step runs
// first and the gain step works on its result; each runs only when its setting is on. FALSE means
// that the value was no number or that an exception came up, for instance while a dynamic source
// was read, and the caller must not use the value then.
BOOL CDBVariableObj::ApplyScaling(VARIANT* value, int direction) {
    if (EngineeringData) {
        try {
            UpdateDynamicRanges();
            if (IsScalarNumberType(Type)) {
                double x = 0;
                // A value that is no number has no scaled form: the write or
                // read that asked for it fails.
                if (!ToDouble(value, x)) return FALSE;
                // Stays as the result when the limits coincide and x lies on them, which avoids a
                // division by zero.
                double result = x;
                if (direction == 0) {
                    if (x < RawMin)
                        result = DeadBandValue;
                    else if (x > RawMax)
                        result = DeadBandValueHigh;
                    else if (double d = RawMax - RawMin; d != 0) {
                        // With raw 0 to 100 and units 0 to 10, a raw 25 gives 2.5. Inverse scaling
                        // maps RawMin to EUMax and RawMax to EUMin, so the same 25 gives 10 / -100
                        // * 25 + 10 = 7.5.
                        result = InverseScaling ? (EUMax - EUMin) / (RawMin - RawMax) * (x - RawMin) + EUMax
                                                : (x - RawMin) * (EUMax - EUMin) / d + EUMin;
                    }
                } else {
                    if (x < EUMin)
                        result = DeadBandValue;
                    else if (x > EUMax)
                        result = DeadBandValueHigh;
                    else if (double d = EUMax - EUMin; d != 0) {
                        // The way back with the same limits: 2.5 gives 25, and with inverse
                        // scaling 7.5 gives -100 / 10 * (7.5 - 10) + 0 = 25.
                        result = InverseScaling ? (RawMin - RawMax) / d * (x - EUMax) + RawMin
                                                : (x - EUMin) * (RawMax - RawMin) / d + RawMin;
                    }
                }
                StoreDouble(value, result);
            }
        } catch (CException* e) {
            e->Delete();
            return FALSE;
        }
    }
    if (Factor) {
        try {
            UpdateDynamicFactor();
            if (IsScalarNumberType(Type)) {
                double x = 0;
                if (!ToDouble(value, x)) return FALSE;
                // Dividing by the gain: in this direction a gain of 0 means 1.
                const bool divide = (direction == 0) != InverseF;
                double result;
                // With gain 2 and offset 10, dividing turns 30 into 10 and multiplying turns 10
                // into 30. InverseF swaps which direction does which.
                if (divide) {
                    if (GainF == 0) GainF = 1.0;
                    result = (x - OffsetF) / GainF;
                } else {
                    result = x * GainF + OffsetF;
                }
                StoreDouble(value, result);
            }
        } catch (CException* e) {
            e->Delete();
            return FALSE;
        }
    }
    return TRUE;
}

// A null origin marks a call from outside: the quality spreads to members, elements and an
// inheriting parent, and the change is bracketed for notification. Calls made by the spreading
// itself pass the variable they come from; those only store the quality, which keeps parent and
// child from calling each other without end.
void CDBVariableObj::SetQuality(WORD quality, CPropertyBaseUpdater* changer, LPCTSTR changeText,
                                CDBVariableObj* origin) {
    const bool spreads = !origin || origin == this;
    if (spreads) {
        const rtdb::DatabaseServices& db = rtdb::GetDatabaseServices();
        if (StructCopy && db.GetStructMembers) {
            CVariablePtrList members;
            db.GetStructMembers(StructCopy, members);
            for (POSITION pos = members.GetHeadPosition(); pos;) {
                CDBVariableObj* m = members.GetNext(pos);
                if (m != origin) m->SetQuality(quality, changer, changeText, this);
            }
        }
        if (Type == enum_VAR_TYPE_ARRAY && Elements) {
            for (POSITION pos = Elements->GetHeadPosition(); pos;) {
                CDBVariableObj* e = Elements->GetNext(pos);
                if (e != origin) e->SetQuality(quality, changer, changeText, this);
            }
        }
        // Runs before this variable stores its new quality. The parent therefore gets the new
        // value as an argument and skips this member, whose own field still holds the old one.
        if (StructParent && StructParent->InheritQuality && Quality != quality)
            StructParent->RecomputeInheritedQuality(quality, changer, changeText, this);
    }
    // The quality is guarded by the lock of the root variable, which is taken only after the
    // spreading is done, so this call does not hold it while other variables are updated.
    CDBVariableObj* root = GetRoot();
    if (origin) {
        EnterCriticalSection(&root->ValueLock);
        PrevQuality = Quality;
        Quality = quality;
        LeaveCriticalSection(&root->ValueLock);
        return;
    }
    VARIANT empty;
    VariantInit(&empty);
    // Must be built before the quality changes. It is destroyed at the end of the function, after
    // the lock has been released.
    CDataChangerEye bracket(this, &empty, changer, changeText, 0);
    EnterCriticalSection(&root->ValueLock);
    PrevQuality = Quality;
    Quality = quality;
    LeaveCriticalSection(&root->ValueLock);
}

WORD CDBVariableObj::GetQuality() {
    CDBVariableObj* root = GetRoot();
    EnterCriticalSection(&root->ValueLock);
    const WORD quality = Quality;
    LeaveCriticalSection(&root->ValueLock);
    return quality;
}

// The lowest number among the given quality and the other members wins: a member going to 64
// beside two at 192 gives the structure 64. The given quality is also the upper limit of the
// result. Without a structure copy or the member service nothing changes.
void CDBVariableObj::RecomputeInheritedQuality(WORD quality, CPropertyBaseUpdater* changer, LPCTSTR changeText,
                                               CDBVariableObj* origin) {
    const rtdb::DatabaseServices& db = rtdb::GetDatabaseServices();
    if (!StructCopy || !db.GetStructMembers) return;
    WORD lowest = quality;
    CVariablePtrList members;
    db.GetStructMembers(StructCopy, members);
    for (POSITION pos = members.GetHeadPosition(); pos;) {
        CDBVariableObj* m = members.GetNext(pos);
        if (m == origin) continue;
        const WORD q = m->GetQuality();
        if (q < lowest) lowest = q;
    }
    if (!origin) {
        // Recomputed by the structure itself (reset): stored, nobody told.
        EnterCriticalSection(&ValueLock);
        PrevQuality = Quality;
        Quality = lowest;
        LeaveCriticalSection(&ValueLock);
        return;
    }
    // The origin is the changed member and not this structure, so SetQuality takes its store-only
    // path and does not send the quality back down to the members.
    SetQuality(lowest, changer, changeText, origin);
}
