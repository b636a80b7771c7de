// The data windows' command and selection variables.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/DataWndCommandLink.h"

#include "platform/com/Variant.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/rtdb/DBVarObj.h"

// Ties a window to one named variable. Binding drops the previous hold, resolves the name and
// marks the variable in use; testing, resetting and reading then work on it until release. Without
// a variable they do nothing or answer false or empty.
void CDataWndCommandLink::Bind(CDrawObj& owner, const CString& name) {
    Release();
    if (name.IsEmpty()) return;
    BYTE bit = 255;
    Variable = owner.GetVariable(name, bit);
    Bit = bit;
    if (Variable) AcquireInUse(&owner);
}

void CDataWndCommandLink::Release() {
    ReleaseInUse();
    Variable = nullptr;
    Bit = 255;
}

bool CDataWndCommandLink::IsSet() const {
    if (!Variable) return false;
    // Bit 255 means the whole value is tested, so 0.5 counts as set.
    const double v = Bit != 255 ? Variable->GetBitAsDouble(Bit) : Variable->GetValueAsDouble();
    return v != 0.0;
}

void CDataWndCommandLink::Reset(CPropertyBaseUpdater* changer) {
    if (Variable) Variable->SetValueOfBit(0.0, Bit, changer, 0);
}

CString CDataWndCommandLink::Text() const {
    if (!Variable) return CString();
    VARIANT v;
    VariantInit(&v);
    CString text;
    // The variant is converted in place; a failed read or conversion leaves the text empty.
    if (Variable->GetValue(&v, FALSE) && SUCCEEDED(VariantChangeType(&v, &v, 0, VT_BSTR)) && v.bstrVal)
        text = CString(std::u16string(v.bstrVal));
    VariantClear(&v);
    return text;
}

bool CDataWndCommandLink::IsText() const { return Variable && Variable->Type == 9; }
