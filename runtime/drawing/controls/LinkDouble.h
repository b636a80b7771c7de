// The value of a variable link as a double, for the objects that show or
// enter numbers.
#pragma once

#include "platform/platform.h"

#include "runtime/rtdb/DBVariablePlusBit.h"
#include "runtime/rtdb/DBVarObj.h"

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
