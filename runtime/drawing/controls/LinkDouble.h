// The value of a variable link as a double, read and written, for the
// objects that show or enter numbers.
#pragma once

#include "platform/platform.h"

#include "runtime/rtdb/DBVariablePlusBit.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/RecordStrings.h"

// False without a variable or when the value is no number; a boolean counts 1.
inline bool LinkDouble(CDBVariablePlusBit& link, double& out) {
    if (!link.Variable) return false;
    VARIANT v;
    VariantInit(&v);
    link.Variable->GetValueOfBit(&v, link.Bit);
    bool ok = true;
    if (v.vt == VT_BOOL)
        out = v.boolVal ? 1 : 0;
    else if (SUCCEEDED(VariantChangeType(&v, &v, 0, VT_R8)))
        out = v.dblVal;
    else
        ok = false;
    VariantClear(&v);
    return ok;
}

// A number written to a link's variable: into the addressed bit, or as a
// double into the whole variable. The database checks the changer's write
// access and records it as the changer. False when the variable refused it,
// and for an input that its device feeds, whose next read would undo the
// write (logged, as a refused access is).
inline bool WriteLinkDouble(CDBVariableObj& variable, BYTE bit, double value, CPropertyBaseUpdater* changer) {
    if (variable.IsDeviceInput()) {
        RegisterRecordStrings();
        GetGlobalData().LogSystemMessage(IDS_RTDB_DEVICE_INPUT_WRITE, LOG_COLOUR_ALARM, variable.GetFullName());
        return false;
    }
    if (bit != 255) return variable.SetValueOfBit(value, bit, changer, 0) != FALSE;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return variable.SetValue(&v, changer, FALSE) != FALSE;
}
