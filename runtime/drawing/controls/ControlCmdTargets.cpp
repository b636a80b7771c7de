// The button's and the display/edit box's own automation objects. Writes
// that do not apply to the object's kind are ignored without error; values
// out of range raise Invalid Parameter and leave the object unchanged.
#include "platform/platform.h"

#include "runtime/drawing/controls/ControlCmdTargets.h"
#include "runtime/drawing/core/DrawCmdTarget.h"
#include "runtime/drawing/core/KindAutomation.h"

#include "platform/com/DispatchMap.h"
#include "platform/com/OleException.h"
#include "runtime/commands/CommandListAutomation.h"
#include "runtime/drawing/controls/DrawButton.h"
#include "runtime/drawing/controls/DrawDisplay.h"
#include "runtime/drawing/controls/DrawListBox.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/rtdb/DBVarObj.h"

#include <mutex>

// Lets scripts read and change a button or a display/edit box through dispatch maps that lead to
// small getters and setters on the owning drawing object. Setters first drop writes that do not
// suit the object's kind, then raise an error on values out of range, then store the value and lay
// out, repaint or re-link as needed. In a running object, a new variable name also moves the
// link's in-use mark from the old variable to the new one. Accessors use Owner without a test and
// rely on IsInvokeAllowed to refuse calls once the object is gone.
IMPLEMENT_DYNAMIC(CButtonCmdTarget, CCmdTarget)
IMPLEMENT_DYNAMIC(CDisplayEditCmdTarget, CCmdTarget)

using namespace drawauto;

// ---- the objects' side ---------------------------------------------------------------------

void CDrawButton::GetAutomationInfo(CPtrArray& dispatches, CStringArray& interfaceNames,
                                    CStringArray& eventInterfaceNames) {
    // The base class adds its entries first; the button then adds one entry to each of the three
    // arrays, so a new interface needs all three additions to keep them in step.
    CDrawObj::GetAutomationInfo(dispatches, interfaceNames, eventInterfaceNames);
    dispatches.Add(KindDispatch<CButtonCmdTarget>(this));
    interfaceNames.Add(CString(u"ButtonInterface"));
    eventInterfaceNames.Add(CString(u"_Button"));
}

void CDrawButton::ReleaseKindAutomation() { ReleaseKind(this); }

// Works as in the button: the base entries first, then one dispatch, one interface name and one
// event interface name.
void CDrawEditObj::GetAutomationInfo(CPtrArray& dispatches, CStringArray& interfaceNames,
                                     CStringArray& eventInterfaceNames) {
    CDrawObj::GetAutomationInfo(dispatches, interfaceNames, eventInterfaceNames);
    dispatches.Add(KindDispatch<CDisplayEditCmdTarget>(this));
    interfaceNames.Add(CString(u"EditBoxInterface"));
    eventInterfaceNames.Add(CString(u"_EditBox"));
}

void CDrawEditObj::ReleaseKindAutomation() { ReleaseKind(this); }

// ---- button ----------------------------------------------------------------------------------

CButtonCmdTarget::CButtonCmdTarget(CDrawButton* owner) : Owner(owner) { EnableAutomation(); }
CButtonCmdTarget::~CButtonCmdTarget() = default;

// The dispatch code asks this before it runs a call, which is why the accessors below can use
// Owner directly. C++ code that calls them itself has to make sure of the owner first.
BOOL CButtonCmdTarget::IsInvokeAllowed(DISPID) { return Owner && !Orphaned; }

// Runs when the last reference goes. The base call comes last because it deletes this object, and
// the cached command collections must be given up before that.
void CButtonCmdTarget::OnFinalRelease() {
    ForgetOwner(this);
    ReleaseCommandInterfaces();
    CCmdTarget::OnFinalRelease();
}

// Empties the three cached collections. Each slot is cleared before its reference is released, so
// a later request builds a new collection instead of returning the old pointer.
void CButtonCmdTarget::ReleaseCommandInterfaces() {
    // The two arrays run in parallel: the same index must name the dispatch and the object of the
    // same collection.
    IDispatch** dispatches[] = {&ReleaseCommandsDispatch, &PressedCommandsDispatch, &WhileDownCommandsDispatch};
    CCommandsListCmdTarget** objects[] = {&ReleaseCommandsObject, &PressedCommandsObject, &WhileDownCommandsObject};
    for (int i = 0; i < 3; ++i) {
        IDispatch* d = *dispatches[i];
        *dispatches[i] = nullptr;
        // A collection a script still holds no longer reaches the button.
        if (*objects[i]) (*objects[i])->DetachOwner();
        *objects[i] = nullptr;
        // Released last, since this may destroy the collection that DetachOwner was just called
        // on. If a script still holds a reference, the object lives on without its button.
        if (d) d->Release();
    }
}

// These kind tests decide which writes apply. They read Owner, so they share the accessors' need
// for a live one.
bool CButtonCmdTarget::Push() const { return Owner->ButtonKind == CDrawButton::push; }
bool CButtonCmdTarget::PushOrHot() const { return Push() || Owner->ButtonKind == CDrawButton::hotregion; }
bool CButtonCmdTarget::CheckOrRadio() const {
    return Owner->ButtonKind == CDrawButton::check || Owner->ButtonKind == CDrawButton::radio;
}
// Radio buttons and group boxes take no shortcut; the three shortcut setters ignore writes for
// them.
bool CButtonCmdTarget::NoShortcutKind() const {
    return Owner->ButtonKind == CDrawButton::radio || Owner->ButtonKind == CDrawButton::groupbox;
}
// For changes that can move or resize parts of the button: the layout is worked out again before
// the repaint. Setters that change only the look call Invalidate alone.
void CButtonCmdTarget::Relayout() {
    Owner->RecalcLayout(TRUE);
    Owner->Invalidate();
}

SHORT CButtonCmdTarget::GetBorder() { return Owner->Border; }
void CButtonCmdTarget::SetBorder(SHORT v) {
    // The kind is tested before the range, so a XAML object ignores even an impossible value
    // without an error.
    if (Owner->IsXAMLObject()) return;
    // InvalidParameter does not return, so the lines below run only for 0 to 4.
    if (v < 0 || v > 4) InvalidParameter();
    Owner->Border = static_cast<BYTE>(v);
    Owner->Invalidate();
}

// The stored style number: the one the button was given, whatever its
// extended numbers say.
BYTE CButtonCmdTarget::GetButtonStyle() { return Owner->PushStyle; }
void CButtonCmdTarget::SetButtonStyle(BYTE v) {
    if (Owner->IsXAMLObject() || !Push()) return;
    // Accepts 0 and 2 to 32.
    if (v == 1 || v > 32) InvalidParameter();
    // A three-state button needs a style of 17 or more. SetCommandType holds the other side of
    // this rule: it ignores a three-state type while the style is below 17.
    if (Owner->IsTristate() && v < 17) return;
    Owner->PushStyle = v;
    // The three style numbers describe one look, so setting one derives the others: from the plain
    // style to the extended one, and from that to the second extended one.
    Owner->PushStyleEx = CDrawButton::PushStyleToPushStyleEx(v);
    Owner->PushStyleEx2 = CDrawButton::PushStyleExToPushStyleEx2(Owner->PushStyleEx);
    Relayout();
}
// 255 means that no extended number is stored; it is then derived from the plain style without
// being written back.
BYTE CButtonCmdTarget::GetButtonStyleEx() {
    return Owner->PushStyleEx != 255 ? Owner->PushStyleEx : CDrawButton::PushStyleToPushStyleEx(Owner->PushStyle);
}
void CButtonCmdTarget::SetButtonStyleEx(BYTE v) {
    if (Owner->IsXAMLObject() || !Push()) return;
    // Accepts 0 and 2 to 58. On a three-state button, values below 41 are then ignored without an
    // error.
    if (v == 1 || v > 58) InvalidParameter();
    if (Owner->IsTristate() && v < 41) return;
    Owner->PushStyleEx = v;
    Owner->PushStyle = CDrawButton::PushStyleExToPushStyle(v);
    Owner->PushStyleEx2 = CDrawButton::PushStyleExToPushStyleEx2(v);
    Relayout();
}
// Falls back in two stages when nothing is stored: GetButtonStyleEx gives the extended number,
// itself derived if need be, and that is converted once more.
BYTE CButtonCmdTarget::GetButtonStyleEx2() {
    return Owner->PushStyleEx2 != 255 ? Owner->PushStyleEx2
                                      : CDrawButton::PushStyleExToPushStyleEx2(GetButtonStyleEx());
}
// The looks numbered 0 and 2 to 44, and 100 to 109, have an extended number
// to derive; anything else would leave the three numbers inconsistent.
void CButtonCmdTarget::SetButtonStyleEx2(BYTE v) {
    // Three-state buttons ignore this property altogether, whereas the other two style setters
    // still accept their higher numbers.
    if (Owner->IsXAMLObject() || !Push() || Owner->IsTristate()) return;
    if (v == 1 || (v > 44 && v < 100) || v > 109) InvalidParameter();
    Owner->PushStyleEx2 = v;
    // Here the derivation runs the other way, and the order matters: the plain style is worked out
    // from the extended number that has just been stored.
    Owner->PushStyleEx = CDrawButton::PushStyleEx2ToPushStyleEx(v);
    Owner->PushStyle = CDrawButton::PushStyleExToPushStyle(Owner->PushStyleEx);
    Relayout();
}
BYTE CButtonCmdTarget::GetRadioCheckBtnSize() { return Owner->RadioCheckSize; }
void CButtonCmdTarget::SetRadioCheckBtnSize(BYTE v) {
    // Applies to check and radio buttons only. Any byte is stored as it is, without a range check.
    if (Owner->IsXAMLObject() || !CheckOrRadio()) return;
    Owner->RadioCheckSize = v;
    Relayout();
}
BYTE CButtonCmdTarget::GetRadioCheckCustomSize() { return static_cast<BYTE>(Owner->CustomRadioCheckSize); }
// Taken whatever the size choice, so that a script may set the custom size
// before or after choosing it.
void CButtonCmdTarget::SetRadioCheckCustomSize(BYTE v) {
    if (!CheckOrRadio()) return;
    Owner->CustomRadioCheckSize = v;
    Relayout();
}
BYTE CButtonCmdTarget::GetRadioBtnNumOptions() { return Owner->NumOptBtn; }
void CButtonCmdTarget::SetRadioBtnNumOptions(BYTE v) {
    // Only radio buttons have a number of options; the other kinds keep theirs unchanged.
    if (Owner->IsXAMLObject() || Owner->ButtonKind != CDrawButton::radio) return;
    Owner->NumOptBtn = v;
    Relayout();
}
SHORT CButtonCmdTarget::GetCommandType() { return static_cast<SHORT>(Owner->MechanicStyle); }
// Changes how the button acts when pressed. The tests run from general to special: kind, range,
// fit with the style, and last whether anything changes at all.
void CButtonCmdTarget::SetCommandType(SHORT v) {
    if (!PushOrHot()) return;
    if (v < 0 || v > 4) InvalidParameter();
    if ((v == CDrawButton::mechTristateHor || v == CDrawButton::mechTristateVer) && Owner->PushStyle < 17) return;
    // Setting the present type again stops here, so it does not throw away and rebuild the
    // commands of a running button.
    if (v == Owner->MechanicStyle) return;
    Owner->MechanicStyle = v;
    // These two flags repeat the type for on/off and impulsive buttons and must change together
    // with it; for the other types both are false.
    Owner->Mechanic = v == CDrawButton::mechOnOff;
    Owner->Impulsive = v == CDrawButton::mechImpulsive;
    if (Owner->Running) {
        // The commands built for the old type go in any case, and new ones are built for the
        // command type only. Going from on/off to command deletes and builds; going from command
        // to impulsive just deletes.
        Owner->DeleteButtonCommands();
        if (v == CDrawButton::mechCommand) Owner->BuildButtonCommands();
    }
}
ULONG CButtonCmdTarget::GetImpulsiveTime() { return Owner->ImpulsiveTime; }
void CButtonCmdTarget::SetImpulsiveTime(ULONG v) {
    // Stored whatever the present command type is, so a script may set the time before it makes
    // the button impulsive.
    if (PushOrHot()) Owner->ImpulsiveTime = v;
}
BSTR CButtonCmdTarget::GetCommandStateVariable() { return Text(Owner->CheckVariable); }
// Keeps the name at any time, but links the variable only while the button runs. An empty or
// unknown name leaves a running button without a linked variable.
void CButtonCmdTarget::SetCommandStateVariable(LPCTSTR v) {
    if (Owner->ButtonKind == CDrawButton::groupbox) return;
    Owner->CheckVariable = Str(v);
    if (!Owner->Running) return;
    CDBVariablePlusBit& link = Owner->CheckLink;
    // Must come before the link is changed, because the in-use mark belongs to the variable the
    // link still points to.
    link.ReleaseInUse();
    // Resets the bit so that none is carried over from the old name; the lookup below is handed
    // this field together with the new name.
    link.Bit = 255;
    link.Variable = Owner->CheckVariable.IsEmpty() ? nullptr : Owner->GetVariable(Owner->CheckVariable, link.Bit);
    if (!link.Variable) return;
    Owner->EnsurePendingChanges();
    link.AcquireInUse(Owner);
    // The new variable takes the state the operator sees.
    Owner->WriteCheckBit(Owner->Checked);
    // Comes after the write on purpose: reading first would replace the state on screen with
    // whatever the new variable held.
    Owner->UpdateFromCheckVariable();
}
BOOL CButtonCmdTarget::GetClickable() { return Bool(Owner->Clickable); }
void CButtonCmdTarget::SetClickable(BOOL v) {
    if (Owner->ButtonKind == CDrawButton::groupbox) return;
    Owner->Clickable = v != 0;
    Owner->Invalidate();
}
BOOL CButtonCmdTarget::GetTriStateCentralZero() { return Bool(Owner->CentralZero); }
// Kept for push buttons and hot regions of any command type, so it can be set before a three-state
// type is chosen.
void CButtonCmdTarget::SetTriStateCentralZero(BOOL v) {
    if (!PushOrHot()) return;
    Owner->CentralZero = v != 0;
    Owner->Invalidate();
}
BOOL CButtonCmdTarget::GetEnableShortcut() { return Bool(Owner->EnableShortcut); }
void CButtonCmdTarget::SetEnableShortcut(BOOL v) {
    if (!NoShortcutKind()) Owner->EnableShortcut = v != 0;
}
// Serves ShowShortcut together with the empty setter below: the property stays in the dispatch
// map, reads as false and accepts writes without effect.
BOOL CButtonCmdTarget::GetFalse() { return 0; }
void CButtonCmdTarget::SetIgnoredBool(BOOL) {}
BYTE CButtonCmdTarget::GetAsciiKeyShortcut() { return Owner->KeyCode; }
void CButtonCmdTarget::SetAsciiKeyShortcut(BYTE v) {
    // The character code and the virtual key are stored separately; setting one does not clear the
    // other.
    if (!NoShortcutKind()) Owner->KeyCode = v;
}
BYTE CButtonCmdTarget::GetVirtualKeyShortcut() { return Owner->VirtualKey; }
void CButtonCmdTarget::SetVirtualKeyShortcut(BYTE v) {
    if (NoShortcutKind()) return;
    // Takes 0 or one single bit of 1, 2 and 4. Combinations are refused, so 3 raises an error.
    if (v != 0 && v != 1 && v != 2 && v != 4) InvalidParameter();
    Owner->VirtualKey = v;
}
// Common part of the four picture setters. The index is not checked, so callers must pass one of
// the button's image constants.
void CButtonCmdTarget::SetImage(int index, LPCTSTR v) {
    if (!Push()) return;
    // Marks the button for repainting as it is laid out now; Relayout marks it again once the new
    // picture has had its effect on the layout.
    Owner->Invalidate();
    Owner->Images[index] = Str(v);
    Relayout();
}
BSTR CButtonCmdTarget::GetImageBtnReleased() { return Text(Owner->Images[CDrawButton::imageUp]); }
void CButtonCmdTarget::SetImageBtnReleased(LPCTSTR v) { SetImage(CDrawButton::imageUp, v); }
BSTR CButtonCmdTarget::GetImageBtnPressed() { return Text(Owner->Images[CDrawButton::imageDown]); }
void CButtonCmdTarget::SetImageBtnPressed(LPCTSTR v) { SetImage(CDrawButton::imageDown, v); }
BSTR CButtonCmdTarget::GetImageBtnChecked() { return Text(Owner->Images[CDrawButton::imageChecked]); }
void CButtonCmdTarget::SetImageBtnChecked(LPCTSTR v) { SetImage(CDrawButton::imageChecked, v); }
BSTR CButtonCmdTarget::GetImageBtnDisabled() { return Text(Owner->Images[CDrawButton::imageDisable]); }
void CButtonCmdTarget::SetImageBtnDisabled(LPCTSTR v) { SetImage(CDrawButton::imageDisable, v); }
BOOL CButtonCmdTarget::GetOverlapImageText() { return Bool(Owner->BtnImageOverlap); }
void CButtonCmdTarget::SetOverlapImageText(BOOL v) {
    if (!Push()) return;
    Owner->BtnImageOverlap = v != 0;
    // The choice concerns picture and text together, so without a caption there is nothing to lay
    // out again. The flag is stored either way.
    if (!Owner->GetCaption().IsEmpty()) Relayout();
}
BYTE CButtonCmdTarget::GetRound3DStyle() { return Owner->RoundLevel; }
void CButtonCmdTarget::SetRound3DStyle(BYTE v) {
    // Rounding applies to plain style 1 alone, a number that ButtonStyle itself refuses to set.
    if (Owner->IsXAMLObject() || Owner->PushStyle != 1) return;
    if (v > 3) InvalidParameter();
    Owner->RoundLevel = v;
    Relayout();
}
BOOL CButtonCmdTarget::GetDisableCommandsOnCheckedState() { return Bool(Owner->DisableCommandsOnCheckedState); }
void CButtonCmdTarget::SetDisableCommandsOnCheckedState(BOOL v) {
    // Takes effect as a stored flag only, so neither a layout nor a repaint follows.
    if (Push()) Owner->DisableCommandsOnCheckedState = v != 0;
}
BOOL CButtonCmdTarget::GetExecuteCommandsOnMouseMove() { return Bool(Owner->CommandsOnMouseMove); }
void CButtonCmdTarget::SetExecuteCommandsOnMouseMove(BOOL v) {
    if (Push()) Owner->CommandsOnMouseMove = v != 0;
}

// Returns one command collection, made on first use and then kept, so repeated calls give the same
// object. The list is passed as an untyped pointer and must be a CStringList, because it is cast
// without a check.
LPDISPATCH CButtonCmdTarget::CommandsInterface(const void* list, IDispatch*& dispatch,
                                               CCommandsListCmdTarget*& object) {
    if (!dispatch) {
        object = new CCommandsListCmdTarget(static_cast<const CStringList*>(list), Owner);
        // FALSE asks for the interface without adding a reference, so the one the object was
        // created with becomes the cache's own.
        dispatch = object->GetIDispatch(FALSE);
    }
    // This reference is the caller's. After the first call the count is 2: one for the script, one
    // for the cache until ReleaseCommandInterfaces gives it up.
    dispatch->AddRef();
    return dispatch;
}
// Each of the three getters pairs a command list with its own cache slot. A further collection
// would need a slot here and a place in ReleaseCommandInterfaces.
LPDISPATCH CButtonCmdTarget::GetCommandsInterfaceOnRelease() {
    return CommandsInterface(&Owner->Commands, ReleaseCommandsDispatch, ReleaseCommandsObject);
}
LPDISPATCH CButtonCmdTarget::GetCommandsInterfaceOnPressed() {
    return CommandsInterface(&Owner->CommandsOnDown, PressedCommandsDispatch, PressedCommandsObject);
}
LPDISPATCH CButtonCmdTarget::GetCommandsInterfaceWhileDown() {
    return CommandsInterface(&Owner->CommandsWhileDown, WhileDownCommandsDispatch, WhileDownCommandsObject);
}
// Returns an empty string for any button. The spelling matches the name in the dispatch map, which
// scripts call it by.
BSTR CButtonCmdTarget::GetShorcutText() { return Text(CString()); }

// Scripts find members by name or by number, so both must stay as they are for existing callers.
// The VT type has to match the C++ type of the accessors, for instance VT_UI1 for BYTE and VT_UI4
// for ULONG, as the dispatch code converts by it. Properties use 1 to 24 and methods 50 to 53.
BEGIN_DISPATCH_MAP(CButtonCmdTarget, CCmdTarget)
DISP_PROPERTY_EX_ID(CButtonCmdTarget, "Border", 1, GetBorder, SetBorder, VT_I2)
DISP_PROPERTY_EX_ID(CButtonCmdTarget, "ButtonStyle", 2, GetButtonStyle, SetButtonStyle, VT_UI1)
DISP_PROPERTY_EX_ID(CButtonCmdTarget, "RadioCheckBtnSize", 3, GetRadioCheckBtnSize, SetRadioCheckBtnSize, VT_UI1)
DISP_PROPERTY_EX_ID(CButtonCmdTarget, "RadioBtnNumOptions", 4, GetRadioBtnNumOptions, SetRadioBtnNumOptions, VT_UI1)
DISP_PROPERTY_EX_ID(CButtonCmdTarget, "CommandType", 5, GetCommandType, SetCommandType, VT_I2)
DISP_PROPERTY_EX_ID(CButtonCmdTarget, "ImpulsiveTime", 6, GetImpulsiveTime, SetImpulsiveTime, VT_UI4)
DISP_PROPERTY_EX_ID(CButtonCmdTarget, "CommandStateVariable", 7, GetCommandStateVariable, SetCommandStateVariable,
                    VT_BSTR)
DISP_PROPERTY_EX_ID(CButtonCmdTarget, "Clickable", 8, GetClickable, SetClickable, VT_BOOL)
DISP_PROPERTY_EX_ID(CButtonCmdTarget, "TriStateCentralZero", 9, GetTriStateCentralZero, SetTriStateCentralZero, VT_BOOL)
DISP_PROPERTY_EX_ID(CButtonCmdTarget, "EnableShortcut", 10, GetEnableShortcut, SetEnableShortcut, VT_BOOL)
DISP_PROPERTY_EX_ID(CButtonCmdTarget, "ShowShortcut", 11, GetFalse, SetIgnoredBool, VT_BOOL)
DISP_PROPERTY_EX_ID(CButtonCmdTarget, "AsciiKeyShortcut", 12, GetAsciiKeyShortcut, SetAsciiKeyShortcut, VT_UI1)
DISP_PROPERTY_EX_ID(CButtonCmdTarget, "VirtualKeyShortcut", 13, GetVirtualKeyShortcut, SetVirtualKeyShortcut, VT_UI1)
DISP_PROPERTY_EX_ID(CButtonCmdTarget, "ImageBtnReleased", 14, GetImageBtnReleased, SetImageBtnReleased, VT_BSTR)
DISP_PROPERTY_EX_ID(CButtonCmdTarget, "ImageBtnPressed", 15, GetImageBtnPressed, SetImageBtnPressed, VT_BSTR)
DISP_PROPERTY_EX_ID(CButtonCmdTarget, "ImageBtnChecked", 16, GetImageBtnChecked, SetImageBtnChecked, VT_BSTR)
DISP_PROPERTY_EX_ID(CButtonCmdTarget, "ImageBtnDisabled", 17, GetImageBtnDisabled, SetImageBtnDisabled, VT_BSTR)
DISP_PROPERTY_EX_ID(CButtonCmdTarget, "OverlapImageText", 18, GetOverlapImageText, SetOverlapImageText, VT_BOOL)
DISP_PROPERTY_EX_ID(CButtonCmdTarget, "Round3DStyle", 19, GetRound3DStyle, SetRound3DStyle, VT_UI1)
DISP_PROPERTY_EX_ID(CButtonCmdTarget, "DisableCommandsOnCheckedState", 20, GetDisableCommandsOnCheckedState,
                    SetDisableCommandsOnCheckedState, VT_BOOL)
DISP_PROPERTY_EX_ID(CButtonCmdTarget, "ExecuteCommandsOnMouseMove", 21, GetExecuteCommandsOnMouseMove,
                    SetExecuteCommandsOnMouseMove, VT_BOOL)
DISP_PROPERTY_EX_ID(CButtonCmdTarget, "ButtonStyleEx", 22, GetButtonStyleEx, SetButtonStyleEx, VT_UI1)
DISP_PROPERTY_EX_ID(CButtonCmdTarget, "RadioCheckCustomSize", 23, GetRadioCheckCustomSize, SetRadioCheckCustomSize,
                    VT_UI1)
DISP_PROPERTY_EX_ID(CButtonCmdTarget, "ButtonStyleEx2", 24, GetButtonStyleEx2, SetButtonStyleEx2, VT_UI1)
DISP_FUNCTION_ID(CButtonCmdTarget, "GetCommandsInterfaceOnRelease", 50, GetCommandsInterfaceOnRelease, VT_DISPATCH,
                 VTS_NONE)
DISP_FUNCTION_ID(CButtonCmdTarget, "GetCommandsInterfaceOnPressed", 51, GetCommandsInterfaceOnPressed, VT_DISPATCH,
                 VTS_NONE)
DISP_FUNCTION_ID(CButtonCmdTarget, "GetCommandsInterfaceWhileDown", 52, GetCommandsInterfaceWhileDown, VT_DISPATCH,
                 VTS_NONE)
DISP_FUNCTION_ID(CButtonCmdTarget, "GetShorcutText", 53, GetShorcutText, VT_BSTR, VTS_NONE)
END_DISPATCH_MAP()

// ---- display/edit box ------------------------------------------------------------------------

CDisplayEditCmdTarget::CDisplayEditCmdTarget(CDrawEditObj* owner) : Owner(owner) { EnableAutomation(); }
CDisplayEditCmdTarget::~CDisplayEditCmdTarget() = default;

BOOL CDisplayEditCmdTarget::IsInvokeAllowed(DISPID) { return Owner && !Orphaned; }

// A display/edit box keeps no cached collections, so only its tie to the owner is dropped before
// the base class deletes it.
void CDisplayEditCmdTarget::OnFinalRelease() {
    ForgetOwner(this);
    CCmdTarget::OnFinalRelease();
}

namespace {

// A new variable of a running box: the old one's in-use mark goes, the new
// one is resolved and marked. FALSE when none is linked.
bool Relink(CDrawEditObj& o, const CString& name, CDBVariablePlusBit& link) {
    // A box that is not running keeps just the name its setter has stored; no link is touched.
    if (!o.Running) return false;
    // Done while the link still points to the old variable. After this an empty or unknown name
    // leaves the link null and the result false.
    link.ReleaseInUse();
    link.Bit = 255;
    link.Variable = name.IsEmpty() ? nullptr : o.GetVariable(name, link.Bit);
    if (!link.Variable) return false;
    o.EnsurePendingChanges();
    // The new variable is found but carries no in-use mark yet: each caller calls AcquireInUse
    // itself once this returns true, the limit setters after they have applied the limit.
    return true;
}

}  // namespace

BOOL CDisplayEditCmdTarget::IsCombo() { return Bool(Owner->HasList); }
LPDISPATCH CDisplayEditCmdTarget::GetComboListInterface() {
    // A box without a drop-down list gives a null interface, so a script should ask IsCombo or
    // test the result.
    return Owner->DropDown ? Owner->DropDown->GetListBoxInterface() : nullptr;
}
// Derived from the display flag: a box that does not show its display counts as a spin.
BOOL CDisplayEditCmdTarget::IsSpin() { return Bool(!Owner->ShowDisplay); }
BSTR CDisplayEditCmdTarget::GetScaleUnit() { return Text(Owner->Units); }
void CDisplayEditCmdTarget::SetScaleUnit(LPCTSTR v) { Owner->Units = Str(v); }
BSTR CDisplayEditCmdTarget::GetFormatData() { return Text(Owner->CurrentFormat); }
void CDisplayEditCmdTarget::SetFormatData(LPCTSTR v) {
    // Sets both the fixed format and the one in use. The fixed one is what SetFormatVariable
    // returns to when no format variable can be linked.
    Owner->FmtScale = Owner->CurrentFormat = Str(v);
    Owner->RefreshDisplayText();
}
BSTR CDisplayEditCmdTarget::GetVariable() { return Text(Owner->Var); }
void CDisplayEditCmdTarget::SetVariable(LPCTSTR v) {
    Owner->Var = Str(v);
    // Without a running box and a variable that was found, the new name is all that changes.
    if (!Relink(*Owner, Owner->Var, Owner->ValueLink)) return;
    Owner->ValueLink.AcquireInUse(Owner);
    // The new variable's value is shown at once instead of waiting for its next change.
    Owner->ShowValue();
    Owner->RefreshDisplayText();
}
BSTR CDisplayEditCmdTarget::GetVariableMin() { return Text(Owner->VarMin); }
void CDisplayEditCmdTarget::SetVariableMin(LPCTSTR v) {
    Owner->VarMin = Str(v);
    if (!Relink(*Owner, Owner->VarMin, Owner->MinLink)) return;
    // The variable's value goes to the effective limit, while the fixed Min keeps what was set
    // through ValMin. The maximum works the same way with MaxLink and EffectiveMax.
    Owner->ApplyLimitLink(Owner->MinLink, Owner->EffectiveMin);
    Owner->MinLink.AcquireInUse(Owner);
}
BSTR CDisplayEditCmdTarget::GetVariableMax() { return Text(Owner->VarMax); }
void CDisplayEditCmdTarget::SetVariableMax(LPCTSTR v) {
    Owner->VarMax = Str(v);
    if (!Relink(*Owner, Owner->VarMax, Owner->MaxLink)) return;
    Owner->ApplyLimitLink(Owner->MaxLink, Owner->EffectiveMax);
    Owner->MaxLink.AcquireInUse(Owner);
}
double CDisplayEditCmdTarget::GetValMin() { return Owner->Min; }
// Writes the fixed limit and the one in force together, so the new value counts at once. It is not
// compared with the maximum.
void CDisplayEditCmdTarget::SetValMin(double v) { Owner->Min = Owner->EffectiveMin = v; }
double CDisplayEditCmdTarget::GetValMax() { return Owner->Max; }
void CDisplayEditCmdTarget::SetValMax(double v) { Owner->Max = Owner->EffectiveMax = v; }
LONG CDisplayEditCmdTarget::GetTimeToWaitToIncrease() { return static_cast<LONG>(Owner->TimeToWait); }
// Stored as an unsigned number: -1 is kept as 4294967295 and reads back as -1.
void CDisplayEditCmdTarget::SetTimeToWaitToIncrease(LONG v) { Owner->TimeToWait = static_cast<DWORD>(v); }
BOOL CDisplayEditCmdTarget::GetHasSpin() { return Bool(Owner->Spin); }
// This flag, like the direction and edit flags below, is only stored. A script calls RecalcLayout
// afterwards to lay the box out and repaint it.
void CDisplayEditCmdTarget::SetHasSpin(BOOL v) { Owner->Spin = v != 0; }
BOOL CDisplayEditCmdTarget::GetIsSpinHoriz() { return Bool(Owner->HorizSpin); }
void CDisplayEditCmdTarget::SetIsSpinHoriz(BOOL v) { Owner->HorizSpin = v != 0; }
BOOL CDisplayEditCmdTarget::GetIsEditable() { return Bool(Owner->Edit); }
void CDisplayEditCmdTarget::SetIsEditable(BOOL v) { Owner->Edit = v != 0; }
double CDisplayEditCmdTarget::GetSpinStep() { return Owner->SpinStepValue; }
void CDisplayEditCmdTarget::SetSpinStep(double v) { Owner->SpinStepValue = v; }
// Brings the box and its drop-down list into line after property changes made by a script.
void CDisplayEditCmdTarget::RecalcLayout() {
    Owner->RecalcLayout(TRUE);
    if (CDrawListBox* list = Owner->DropDown) {
        // The list takes over the box's zoom and then its rectangle, which is read after the box's
        // own layout so that the list follows the new position.
        list->ZoomX = Owner->ZoomX;
        list->ZoomY = Owner->ZoomY;
        list->SetPosition(Owner->RectB);
    }
    Owner->Invalidate();
}
BOOL CDisplayEditCmdTarget::GetEditingPassword() { return Bool(Owner->EditingPassword); }
void CDisplayEditCmdTarget::SetEditingPassword(BOOL v) { Owner->EditingPassword = v != 0; }
BSTR CDisplayEditCmdTarget::GetVariableEditingPassword() { return Text(Owner->VariableEditingPassword); }
void CDisplayEditCmdTarget::SetVariableEditingPassword(LPCTSTR v) { Owner->VariableEditingPassword = Str(v); }
BOOL CDisplayEditCmdTarget::GetPromptPad() { return Bool(Owner->PromptPad); }
void CDisplayEditCmdTarget::SetPromptPad(BOOL v) { Owner->PromptPad = v != 0; }
BOOL CDisplayEditCmdTarget::LoadExtSettings() { return LoadExtSettingsOf(Owner); }
// Compares with FALSE first, so that any non-zero result is passed on as a plain true.
BOOL CDisplayEditCmdTarget::SaveExtSettings() { return Bool(Owner->SaveExtSettings() != FALSE); }
BSTR CDisplayEditCmdTarget::GetExtSettingsFile() { return Text(Owner->ExtFile); }
void CDisplayEditCmdTarget::SetExtSettingsFile(LPCTSTR v) { Owner->ExtFile = Str(v); }
BSTR CDisplayEditCmdTarget::GetFormatVariable() { return Text(Owner->FmtVar); }
void CDisplayEditCmdTarget::SetFormatVariable(LPCTSTR v) {
    const CString name = Str(v);
    // The same name again changes nothing and so does not release and look up a link that is
    // already in place.
    if (name == Owner->FmtVar) return;
    Owner->FmtVar = name;
    if (!Owner->Running) return;
    // The box is known to run here, so false can only mean an empty or unknown name.
    if (Relink(*Owner, name, Owner->FormatLink)) {
        Owner->FormatLink.AcquireInUse(Owner);
        VARIANT value;
        VariantInit(&value);
        // Reads the present value through the link's bit and applies it straight away, so the
        // format is right before the variable next changes.
        Owner->FormatLink.Variable->GetValueOfBit(&value, Owner->FormatLink.Bit);
        Owner->ApplyFormatVariable(value);
        // The variant may own memory such as a string, so it is cleared after use.
        VariantClear(&value);
    } else {
        // With no variable to follow, the box goes back to the fixed format that FormatData last
        // set.
        Owner->CurrentFormat = Owner->FmtScale;
    }
    Owner->RefreshDisplayText();
}
BYTE CDisplayEditCmdTarget::GetValueToDisplay() { return Owner->DisplayStatistic; }
void CDisplayEditCmdTarget::SetValueToDisplay(BYTE v) {
    // Accepts 0 to 21: from 1 to 20 they are statistics, while 0 and 21 are the plain value and
    // the time stamp.
    if (v > 21) InvalidParameter();
    // Kept because the timer decision below depends on both the old choice and the new one.
    const BYTE old = Owner->DisplayStatistic;
    if (v == old) return;
    Owner->DisplayStatistic = v;
    Owner->ShowValue();
    Owner->RefreshDisplayText();
    // Statistics are read on the fast tick; the plain value and the time
    // stamp follow their variable's changes.
    const auto statistic = [](BYTE s) { return s >= 1 && s <= 20; };
    // The timer is asked for or given back only when the choice crosses between the two groups, so
    // requests and releases stay paired. From 0 to 5 requests it, 5 to 7 leaves it running, 5 to
    // 21 releases it, and 0 to 21 does neither.
    if (!statistic(old) && statistic(v))
        Owner->RequestTimer(FALSE);
    else if (statistic(old) && !statistic(v))
        Owner->ReleaseTimer();
}
BOOL CDisplayEditCmdTarget::GetInvertSelection() { return Bool(Owner->InvertSelection); }
void CDisplayEditCmdTarget::SetInvertSelection(BOOL v) {
    Owner->InvertSelection = v != 0;
    // The drop-down list holds its own copy of the flag, so it is updated along with the box.
    if (Owner->DropDown) Owner->DropDown->InvertSelection = Owner->InvertSelection;
}

// The same rules hold as for the button's map, but properties and methods share one run of numbers
// here, 1 to 25. A new member has to take a number after the last one so that existing callers
// keep theirs.
BEGIN_DISPATCH_MAP(CDisplayEditCmdTarget, CCmdTarget)
DISP_FUNCTION_ID(CDisplayEditCmdTarget, "IsCombo", 1, IsCombo, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CDisplayEditCmdTarget, "GetComboListInterface", 2, GetComboListInterface, VT_DISPATCH, VTS_NONE)
DISP_FUNCTION_ID(CDisplayEditCmdTarget, "IsSpin", 3, IsSpin, VT_BOOL, VTS_NONE)
DISP_PROPERTY_EX_ID(CDisplayEditCmdTarget, "ScaleUnit", 4, GetScaleUnit, SetScaleUnit, VT_BSTR)
DISP_PROPERTY_EX_ID(CDisplayEditCmdTarget, "FormatData", 5, GetFormatData, SetFormatData, VT_BSTR)
DISP_PROPERTY_EX_ID(CDisplayEditCmdTarget, "Variable", 6, GetVariable, SetVariable, VT_BSTR)
DISP_PROPERTY_EX_ID(CDisplayEditCmdTarget, "VariableMin", 7, GetVariableMin, SetVariableMin, VT_BSTR)
DISP_PROPERTY_EX_ID(CDisplayEditCmdTarget, "VariableMax", 8, GetVariableMax, SetVariableMax, VT_BSTR)
DISP_PROPERTY_EX_ID(CDisplayEditCmdTarget, "ValMin", 9, GetValMin, SetValMin, VT_R8)
DISP_PROPERTY_EX_ID(CDisplayEditCmdTarget, "ValMax", 10, GetValMax, SetValMax, VT_R8)
DISP_PROPERTY_EX_ID(CDisplayEditCmdTarget, "TimeToWaitToIncrease", 11, GetTimeToWaitToIncrease, SetTimeToWaitToIncrease,
                    VT_I4)
DISP_PROPERTY_EX_ID(CDisplayEditCmdTarget, "HasSpin", 12, GetHasSpin, SetHasSpin, VT_BOOL)
DISP_PROPERTY_EX_ID(CDisplayEditCmdTarget, "IsSpinHoriz", 13, GetIsSpinHoriz, SetIsSpinHoriz, VT_BOOL)
DISP_PROPERTY_EX_ID(CDisplayEditCmdTarget, "IsEditable", 14, GetIsEditable, SetIsEditable, VT_BOOL)
DISP_PROPERTY_EX_ID(CDisplayEditCmdTarget, "SpinStep", 15, GetSpinStep, SetSpinStep, VT_R8)
DISP_FUNCTION_ID(CDisplayEditCmdTarget, "RecalcLayout", 16, RecalcLayout, VT_EMPTY, VTS_NONE)
DISP_PROPERTY_EX_ID(CDisplayEditCmdTarget, "EditingPassword", 17, GetEditingPassword, SetEditingPassword, VT_BOOL)
DISP_PROPERTY_EX_ID(CDisplayEditCmdTarget, "VariableEditingPassword", 18, GetVariableEditingPassword,
                    SetVariableEditingPassword, VT_BSTR)
DISP_PROPERTY_EX_ID(CDisplayEditCmdTarget, "PromptPad", 19, GetPromptPad, SetPromptPad, VT_BOOL)
DISP_FUNCTION_ID(CDisplayEditCmdTarget, "LoadExtSettings", 20, LoadExtSettings, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CDisplayEditCmdTarget, "SaveExtSettings", 21, SaveExtSettings, VT_BOOL, VTS_NONE)
DISP_PROPERTY_EX_ID(CDisplayEditCmdTarget, "ExtSettingsFile", 22, GetExtSettingsFile, SetExtSettingsFile, VT_BSTR)
DISP_PROPERTY_EX_ID(CDisplayEditCmdTarget, "FormatVariable", 23, GetFormatVariable, SetFormatVariable, VT_BSTR)
DISP_PROPERTY_EX_ID(CDisplayEditCmdTarget, "ValueToDisplay", 24, GetValueToDisplay, SetValueToDisplay, VT_UI1)
DISP_PROPERTY_EX_ID(CDisplayEditCmdTarget, "InvertSelection", 25, GetInvertSelection, SetInvertSelection, VT_BOOL)
END_DISPATCH_MAP()
