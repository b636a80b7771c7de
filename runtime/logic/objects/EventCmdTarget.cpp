// The automation object of an event.
#include "platform/platform.h"

#include "runtime/logic/objects/EventCmdTarget.h"

#include "platform/markup/Markup.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/foundation/markuparchive/XMLParser/SettingsDocument.h"
#include "runtime/logic/objects/EventObject.h"
#include "runtime/logic/objects/EventStrings.h"

IMPLEMENT_DYNAMIC(CEventCmdTarget, CCmdTarget)

namespace {
// Allocates a new BSTR, which by COM convention the receiver of the property value frees.
BSTR Text(const CString& s) { return SysAllocString(s.GetString()); }
}  // namespace

CEventCmdTarget::CEventCmdTarget(CEventObject* owner) : COwnedCmdTarget(owner) {}

BSTR CEventCmdTarget::GetName() { return Text(Owner.load()->Name); }
void CEventCmdTarget::SetName(LPCTSTR text) { Owner.load()->Name = text ? text : u""; }

BSTR CEventCmdTarget::GetVariable() { return Text(Owner.load()->Variable); }
// The name is stored first because RelinkVariable looks up the owner's Variable. An event that is
// not running only keeps the name, and Start resolves it.
void CEventCmdTarget::SetVariable(LPCTSTR text) {
    CEventObject* owner = Owner.load();
    owner->Variable = text ? text : u"";
    if (owner->HasFlag(CEventObject::EVENT_RUNNING)) owner->RelinkVariable();
}

BSTR CEventCmdTarget::GetEnableVariable() { return Text(Owner.load()->EnableVariable); }
// While the event runs, this can also change its enable state, since the relink reads the new
// variable.
void CEventCmdTarget::SetEnableVariable(LPCTSTR text) {
    CEventObject* owner = Owner.load();
    owner->EnableVariable = text ? text : u"";
    if (owner->HasFlag(CEventObject::EVENT_RUNNING)) owner->RelinkEnableVariable();
}

// Automation's true is -1, not 1.
BOOL CEventCmdTarget::GetEnable() { return Owner.load()->HasFlag(CEventObject::EVENT_ENABLE) ? -1 : 0; }
void CEventCmdTarget::SetEnable(BOOL on) { Owner.load()->SetFlag(CEventObject::EVENT_ENABLE, on != 0); }

SHORT CEventCmdTarget::GetCondition() { return SHORT(Owner.load()->Condition); }
void CEventCmdTarget::SetCondition(SHORT condition) {
    // Checked while still a SHORT: cast to BYTE first, 256 would become 0 and pass as
    // enum_evc_changed.
    if (condition < enum_evc_changed || condition > enum_evc_equal) ThrowInvalidLogicParameter();
    Owner.load()->Condition = BYTE(condition);
}

DOUBLE CEventCmdTarget::GetValue() { return Owner.load()->Value; }
void CEventCmdTarget::SetValue(DOUBLE value) { Owner.load()->Value = value; }

// Wraps the list in the "Commands" element that SetCommandList looks for, so a script can read the
// text, edit it and put it back.
BSTR CEventCmdTarget::GetCommandList() {
    markup::CMarkupArchive ar(0x11);
    ar.AddElem(u"Commands");
    ar.IntoElem();
    WriteStringList(ar, u"CommandList", Owner.load()->Commands);
    ar.OutOfElem();
    return Text(ar.GetDoc());
}

void CEventCmdTarget::SetCommandList(LPCTSTR text) {
    markup::CMarkupArchive ar(0);
    // Null text, text that does not parse or a missing "Commands" element leaves the present list
    // as it is, with no error to the script.
    if (!text || !ar.SetDoc(text) || !ar.FindElem(u"Commands")) return;
    ar.IntoElem();
    // The prepared commands of a running event stay until its next start.
    ReadStringList(ar, u"CommandList", Owner.load()->Commands);
}

BSTR CEventCmdTarget::GetXMLSettings() {
    // Uses the event's own SerializeXML, so a setting added there shows up here too.
    return Text(markup::SettingsDocument([&](markup::CMarkupArchive& ar) { Owner.load()->SerializeXML(ar); }));
}

// The numbers are the dispatch ids that clients may have bound to, so a new member takes a new
// number. Each VT_ type must fit its methods' C++ type, as VT_I2 fits the SHORT of GetCondition.
BEGIN_DISPATCH_MAP(CEventCmdTarget, CCmdTarget)
DISP_PROPERTY_EX_ID(CEventCmdTarget, "Name", 1, GetName, SetName, VT_BSTR)
DISP_PROPERTY_EX_ID(CEventCmdTarget, "Variable", 2, GetVariable, SetVariable, VT_BSTR)
DISP_PROPERTY_EX_ID(CEventCmdTarget, "EnableVariable", 3, GetEnableVariable, SetEnableVariable, VT_BSTR)
DISP_PROPERTY_EX_ID(CEventCmdTarget, "Enable", 4, GetEnable, SetEnable, VT_BOOL)
DISP_PROPERTY_EX_ID(CEventCmdTarget, "Condition", 5, GetCondition, SetCondition, VT_I2)
DISP_PROPERTY_EX_ID(CEventCmdTarget, "Value", 6, GetValue, SetValue, VT_R8)
DISP_PROPERTY_EX_ID(CEventCmdTarget, "CommandList", 7, GetCommandList, SetCommandList, VT_BSTR)
DISP_FUNCTION_ID(CEventCmdTarget, "GetXMLSettings", 8, GetXMLSettings, VT_BSTR, VTS_NONE)
END_DISPATCH_MAP()
