// The automation object of a scaling.
#include "platform/platform.h"

#include "runtime/logic/objects/ScalingCmdTarget.h"

#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/foundation/markuparchive/XMLParser/SettingsDocument.h"
#include "runtime/logic/objects/EventStrings.h"
#include "runtime/logic/objects/ScalingObject.h"
#include "runtime/logic/objects/ScalingThread.h"

// Lets scripts read and change a scaling. The properties work directly on the fields of the owning
// CScalingObject, without a copy or a lock here, and the range setters refuse a pair of equal
// limits. No method tests Owner for null: they rely on IsInvokeAllowed of the base class, which
// refuses calls once the owner is gone. Reinit does not work on the spot but queues the owner to
// the project's scaling thread.
IMPLEMENT_DYNAMIC(CScalingCmdTarget, CCmdTarget)

namespace {
// Allocates a new string that passes to the caller, who has to free it.
BSTR Text(const CString& s) { return SysAllocString(s.GetString()); }
}  // namespace

CScalingCmdTarget::CScalingCmdTarget(CScalingObject* owner) : COwnedCmdTarget(owner) {}

BSTR CScalingCmdTarget::GetName() { return Text(Owner.load()->Name); }
void CScalingCmdTarget::SetName(LPCTSTR text) { Owner.load()->Name = text ? text : u""; }
BSTR CScalingCmdTarget::GetRawVariableName() { return Text(Owner.load()->RawVar); }
void CScalingCmdTarget::SetRawVariableName(LPCTSTR text) { Owner.load()->RawVar = text ? text : u""; }
BSTR CScalingCmdTarget::GetScaleVariableName() { return Text(Owner.load()->ScaledVar); }
void CScalingCmdTarget::SetScaleVariableName(LPCTSTR text) { Owner.load()->ScaledVar = text ? text : u""; }
// DeadBand is the lower of the two dead band values: the dispatch map offers it both as
// DeadBandValue and as DeadBandValueLow.
DOUBLE CScalingCmdTarget::GetDeadBandValue() { return Owner.load()->DeadBand; }
void CScalingCmdTarget::SetDeadBandValue(DOUBLE value) { Owner.load()->DeadBand = value; }
DOUBLE CScalingCmdTarget::GetDeadBandValueHigh() { return Owner.load()->DeadBandHigh; }
void CScalingCmdTarget::SetDeadBandValueHigh(DOUBLE value) { Owner.load()->DeadBandHigh = value; }

DOUBLE CScalingCmdTarget::GetRawMinValue() { return Owner.load()->RawMin; }
// Only equality is refused, so a minimum above the maximum is accepted. The order of calls matters
// when a range moves: from 0..100 to 100..200, setting the minimum first throws because the
// maximum is still 100; set the maximum to 200 first.
void CScalingCmdTarget::SetRawMinValue(DOUBLE value) {
    CScalingObject* owner = Owner.load();
    if (value == owner->RawMax) ThrowInvalidLogicParameter();
    owner->RawMin = value;
}
DOUBLE CScalingCmdTarget::GetRawMaxValue() { return Owner.load()->RawMax; }
void CScalingCmdTarget::SetRawMaxValue(DOUBLE value) {
    CScalingObject* owner = Owner.load();
    // The check comes before the assignment, so a refused value leaves the old limit in place.
    // Going from 0..100 down to -50..0 needs the minimum set first.
    if (value == owner->RawMin) ThrowInvalidLogicParameter();
    owner->RawMax = value;
}
DOUBLE CScalingCmdTarget::GetScaledMinValue() { return Owner.load()->ScaledMin; }
// Compared only with the other scaled limit, independently of the raw pair; an inverted output
// range such as 100 to 0 can be stored.
void CScalingCmdTarget::SetScaledMinValue(DOUBLE value) {
    CScalingObject* owner = Owner.load();
    if (value == owner->ScaledMax) ThrowInvalidLogicParameter();
    owner->ScaledMin = value;
}
DOUBLE CScalingCmdTarget::GetScaledMaxValue() { return Owner.load()->ScaledMax; }
void CScalingCmdTarget::SetScaledMaxValue(DOUBLE value) {
    CScalingObject* owner = Owner.load();
    if (value == owner->ScaledMin) ThrowInvalidLogicParameter();
    owner->ScaledMax = value;
}

BOOL CScalingCmdTarget::GetEnabled() { return Owner.load()->HasFlag(CScalingObject::SCALING_ENABLED) ? -1 : 0; }
// Any nonzero value counts as on, including the -1 that GetEnabled returns.
void CScalingCmdTarget::SetEnabled(BOOL on) { Owner.load()->SetFlag(CScalingObject::SCALING_ENABLED, on != 0); }

BSTR CScalingCmdTarget::GetXMLSettings() {
    // The callback writes the owner's present fields into the archive, so the text includes
    // changes made through the setters above.
    return Text(markup::SettingsDocument([&](markup::CMarkupArchive& ar) { Owner.load()->SerializeXML(ar); }));
}

// -1 means only that the request was queued; the scaling thread may not have handled it yet when
// the script goes on.
BOOL CScalingCmdTarget::Reinit() {
    CScalingObject* owner = Owner.load();
    CScalingThread* thread = owner->GetProject() ? owner->GetProject()->GetScalingThread() : nullptr;
    // The pin has to be obtained before the thread is used and lasts until the method returns, so
    // it covers the queueing. Without it nothing is queued and the script gets FALSE.
    CLockThreadPointer pin(thread);
    if (!pin.IsPinned()) return FALSE;
    thread->QueueReinit(owner);
    return -1;
}

// IDs 4 and 12 lead to the same getter and setter, so a change to either of those methods affects
// both names.
BEGIN_DISPATCH_MAP(CScalingCmdTarget, CCmdTarget)
DISP_PROPERTY_EX_ID(CScalingCmdTarget, "Name", 1, GetName, SetName, VT_BSTR)
DISP_PROPERTY_EX_ID(CScalingCmdTarget, "RawVariableName", 2, GetRawVariableName, SetRawVariableName, VT_BSTR)
DISP_PROPERTY_EX_ID(CScalingCmdTarget, "ScaleVariableName", 3, GetScaleVariableName, SetScaleVariableName, VT_BSTR)
DISP_PROPERTY_EX_ID(CScalingCmdTarget, "DeadBandValue", 4, GetDeadBandValue, SetDeadBandValue, VT_R8)
DISP_PROPERTY_EX_ID(CScalingCmdTarget, "RawMinValue", 5, GetRawMinValue, SetRawMinValue, VT_R8)
DISP_PROPERTY_EX_ID(CScalingCmdTarget, "RawMaxValue", 6, GetRawMaxValue, SetRawMaxValue, VT_R8)
DISP_PROPERTY_EX_ID(CScalingCmdTarget, "ScaledMinValue", 7, GetScaledMinValue, SetScaledMinValue, VT_R8)
DISP_PROPERTY_EX_ID(CScalingCmdTarget, "ScaledMaxValue", 8, GetScaledMaxValue, SetScaledMaxValue, VT_R8)
DISP_PROPERTY_EX_ID(CScalingCmdTarget, "Enabled", 9, GetEnabled, SetEnabled, VT_BOOL)
DISP_FUNCTION_ID(CScalingCmdTarget, "GetXMLSettings", 10, GetXMLSettings, VT_BSTR, VTS_NONE)
DISP_FUNCTION_ID(CScalingCmdTarget, "Reinit", 11, Reinit, VT_BOOL, VTS_NONE)
DISP_PROPERTY_EX_ID(CScalingCmdTarget, "DeadBandValueLow", 12, GetDeadBandValue, SetDeadBandValue, VT_R8)
DISP_PROPERTY_EX_ID(CScalingCmdTarget, "DeadBandValueHigh", 13, GetDeadBandValueHigh, SetDeadBandValueHigh, VT_R8)
END_DISPATCH_MAP()
