// The hour selector's automation object.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/HourSelectorCmdTarget.h"

#include "runtime/drawing/core/KindAutomation.h"
#include "runtime/drawing/datawnd/DrawHourSelector.h"

// Lets scripts read and change an hour selector window through IDispatch. A call passes
// IsInvokeAllowed, is matched by id in the dispatch map at the end, and lands in a small method
// that works directly on the window behind Owner. Setters differ in what follows the store: some
// only keep the value, some repaint or reapply texts, and those for the scheduler and the servers
// can load the plan again. The methods use Owner without testing it, so they depend on that first
// check.
IMPLEMENT_DYNAMIC(CHourSelectorCmdTarget, CCmdTarget)

using namespace drawauto;

namespace {

// A window linked to a server leaves it and loads the plan again, from the
// server now named or from this station.
void ServerChanged(CDrawHourSelector* window) {
    // With no bound link the new name is merely kept: nothing is reloaded and edits in progress
    // stay.
    if (!window->Net.bound) return;
    window->DisconnectNetworkServer();
    // The edits belong to the plan being left, so the modified mark is cleared before the other
    // plan is loaded.
    window->SetModified(false);
    window->LoadSchedulerPlan();
}

}  // namespace

// The window is referenced, not owned; the defaulted destructor leaves it alone. EnableAutomation
// is what gives a CCmdTarget its IDispatch, so it has to run before the object is handed to a
// script.
CHourSelectorCmdTarget::CHourSelectorCmdTarget(CDrawHourSelector* owner) : Owner(owner) { EnableAutomation(); }
CHourSelectorCmdTarget::~CHourSelectorCmdTarget() = default;
// Both conditions count: a null Owner or a set Orphaned turns the call away before a method can
// dereference the window.
BOOL CHourSelectorCmdTarget::IsInvokeAllowed(DISPID) { return Owner && !Orphaned; }
void CHourSelectorCmdTarget::OnFinalRelease() {
    // Must come first: the base OnFinalRelease ends the object's life, after which this can no
    // longer be used.
    ForgetOwner(this);
    CCmdTarget::OnFinalRelease();
}

// The colour crosses as a signed 32-bit number with its bits unchanged. A COLORREF keeps red in
// the low byte, so pure red reads as 255 and pure blue as 16711680.
LONG CHourSelectorCmdTarget::GetColorSelCell() { return static_cast<LONG>(Owner->CellColor); }
void CHourSelectorCmdTarget::SetColorSelCell(LONG v) {
    Owner->CellColor = static_cast<COLORREF>(v);
    Owner->Invalidate();
}
SHORT CHourSelectorCmdTarget::GetBorder() { return Owner->border; }
void CHourSelectorCmdTarget::SetBorder(SHORT v) { Owner->border = static_cast<BYTE>(v); }
// Running decides which of two names is read. The direct path in SetScheduler writes both, so a
// name set that way reads back whether or not the window runs.
BSTR CHourSelectorCmdTarget::GetScheduler() {
    return Text(Owner->Running ? Owner->GetWorkingScheduler() : Owner->scheduler);
}
// Takes one of two routes. With a scheduler box, the box's change handler does the work; without
// one, the names are set and the plan is loaded here.
void CHourSelectorCmdTarget::SetScheduler(LPCTSTR v) {
    const CString name = Str(v);
    if (CDrawEditObj* box = Owner->GetSchedulerBox()) {
        // The drop-down's own handler shows the scheduler, as for a row the
        // operator chose; the guard tells the box the program changed it.
        ++box->UpdateGuard;
        // The box gets its list and its new text before the change is fired, so the handler finds
        // the box already showing the name it is passed.
        box->CreateDropDownList();
        box->Text = name;
        box->Invalidate();
        box->FireTextChanged(name);
        // Balances the increment above and must be reached before the return, or later operator
        // choices would still count as changes by the program.
        --box->UpdateGuard;
        // Leaves here so that the direct route below does not load the plan a second time.
        return;
    }
    Owner->scheduler = name;
    Owner->SetWorkingScheduler(name);
    // Cleared ahead of the load, since unsaved edits were made to the previous scheduler's plan.
    Owner->SetModified(false);
    Owner->LoadSchedulerPlan();
}
BOOL CHourSelectorCmdTarget::GetShowSaveBtn() { return Bool(Owner->ShowSaveBtn); }
// Any nonzero value is stored as true, so both 1 and -1 switch the button on. The other flag
// setters do the same.
void CHourSelectorCmdTarget::SetShowSaveBtn(BOOL v) { Owner->ShowSaveBtn = v != 0; }
BOOL CHourSelectorCmdTarget::GetShowCancelBtn() { return Bool(Owner->ShowCancelBtn); }
void CHourSelectorCmdTarget::SetShowCancelBtn(BOOL v) { Owner->ShowCancelBtn = v != 0; }
BOOL CHourSelectorCmdTarget::GetShowHolidaysBtn() { return Bool(Owner->ShowHolidaysBtn); }
void CHourSelectorCmdTarget::SetShowHolidaysBtn(BOOL v) { Owner->ShowHolidaysBtn = v != 0; }
SHORT CHourSelectorCmdTarget::GetButtonSize() { return Owner->ButtonSize; }
void CHourSelectorCmdTarget::SetButtonSize(SHORT v) {
    // Both ends are allowed. The range is tested on the SHORT, before the cast to BYTE, because a
    // value such as 257 would otherwise wrap to 1 and could pass. The store relies on
    // InvalidParameter not returning.
    if (v < enum_fbz_small || v > enum_fbz_large) InvalidParameter();
    Owner->ButtonSize = static_cast<BYTE>(v);
}
SHORT CHourSelectorCmdTarget::GetButtonPos() { return Owner->ButtonPos; }
void CHourSelectorCmdTarget::SetButtonPos(SHORT v) {
    // Tested before narrowing, as for the button size. Only the field changes here; no new layout
    // is requested.
    if (v < enum_fba_left || v > enum_fba_bottom) InvalidParameter();
    Owner->ButtonPos = static_cast<BYTE>(v);
}
BSTR CHourSelectorCmdTarget::GetSaveBtnText() { return Text(Owner->SaveBtnText); }
void CHourSelectorCmdTarget::SetSaveBtnText(LPCTSTR v) {
    Owner->SaveBtnText = Str(v);
    // Has to follow the store, as it takes no argument and works from the window's fields.
    Owner->ApplyScriptedTexts();
}
BSTR CHourSelectorCmdTarget::GetCancelBtnText() { return Text(Owner->CancelBtnText); }
void CHourSelectorCmdTarget::SetCancelBtnText(LPCTSTR v) {
    Owner->CancelBtnText = Str(v);
    Owner->ApplyScriptedTexts();
}
BSTR CHourSelectorCmdTarget::GetHolidaysBtnText() { return Text(Owner->HolidaysBtnText); }
void CHourSelectorCmdTarget::SetHolidaysBtnText(LPCTSTR v) {
    Owner->HolidaysBtnText = Str(v);
    Owner->ApplyScriptedTexts();
}
BSTR CHourSelectorCmdTarget::GetDaysText(SHORT index) {
    // There are eight labels, 0 to 7. The unsigned cast lets one comparison refuse both ends: 8
    // fails directly, and -1 becomes 65535 and fails too.
    if (static_cast<USHORT>(index) >= 8) InvalidParameter();
    return Text(Owner->Day[index]);
}
void CHourSelectorCmdTarget::SetDaysText(SHORT index, LPCTSTR v) {
    if (static_cast<USHORT>(index) >= 8) InvalidParameter();
    Owner->Day[index] = Str(v);
}
BSTR CHourSelectorCmdTarget::GetProject() { return Text(Owner->Project); }
void CHourSelectorCmdTarget::SetProject(LPCTSTR v) { Owner->Project = Str(v); }
SHORT CHourSelectorCmdTarget::GetEditMode() { return Owner->editmode; }
void CHourSelectorCmdTarget::SetEditMode(SHORT v) {
    // Three modes exist, 0, 1 and 2; anything else is refused before the cast to BYTE.
    if (v < 0 || v > 2) InvalidParameter();
    Owner->editmode = static_cast<BYTE>(v);
}
BSTR CHourSelectorCmdTarget::GetNetworkServerName() { return Text(Owner->NetworkServer); }
void CHourSelectorCmdTarget::SetNetworkServerName(LPCTSTR v) {
    // Stored before ServerChanged, because the reload uses the name held by the window at that
    // moment.
    Owner->NetworkServer = Str(v);
    ServerChanged(Owner);
}
BSTR CHourSelectorCmdTarget::GetNetworkBackupServerName() { return Text(Owner->BackupServer); }
void CHourSelectorCmdTarget::SetNetworkBackupServerName(LPCTSTR v) {
    // A new backup name also drops a bound link and reloads the plan, even though the main
    // server's name is the same.
    Owner->BackupServer = Str(v);
    ServerChanged(Owner);
}

// Generates a getter and setter pair for a text that is only stored. The first argument forms the
// method names and must match the class declaration; the second is the window's field.
#define HS_TEXT(member, field)                                                                                         \
    BSTR CHourSelectorCmdTarget::Get##member() { return Text(Owner->field); }                                          \
    void CHourSelectorCmdTarget::Set##member(LPCTSTR v) { Owner->field = Str(v); }
// A caption or header: shown at once.
#define HS_SHOWN_TEXT(member, field)                                                                                   \
    BSTR CHourSelectorCmdTarget::Get##member() { return Text(Owner->field); }                                          \
    void CHourSelectorCmdTarget::Set##member(LPCTSTR v) {                                                              \
        Owner->field = Str(v);                                                                                         \
        Owner->ApplyScriptedTexts();                                                                                   \
    }
// The two names may differ: the pair for GraphicButtons reads and writes the field IconBtn.
#define HS_FLAG(member, field)                                                                                         \
    BOOL CHourSelectorCmdTarget::Get##member() { return Bool(Owner->field); }                                          \
    void CHourSelectorCmdTarget::Set##member(BOOL v) { Owner->field = v != 0; }

// The two error texts use the plain form, with no refresh after the store; the captions and column
// headers use the form that applies them at once.
HS_TEXT(ErrorString, ErrorString)
HS_TEXT(ValueErrorString, ValueErrorString)
HS_SHOWN_TEXT(GridModeBtnText, GridModeBtnText)
HS_SHOWN_TEXT(AddBtnText, AddBtnText)
HS_SHOWN_TEXT(RemoveBtnText, RemoveBtnText)
HS_SHOWN_TEXT(StartTimeColText, StartTimeColText)
HS_SHOWN_TEXT(EndTimeColText, EndTimeColText)
HS_SHOWN_TEXT(ValueColText, ValueColText)
HS_SHOWN_TEXT(VariableColText, VariableColText)
HS_FLAG(ShowAddBtn, ShowAddBtn)
HS_FLAG(ShowRemoveBtn, ShowRemoveBtn)
HS_FLAG(ShowComboScheduler, ShowComboScheduler)
HS_FLAG(ShowColumValue, ShowColumValue)
HS_FLAG(ShowColumVariable, ShowColumVariable)
HS_FLAG(PromptPad, PromptPad)
HS_FLAG(GraphicButtons, IconBtn)

SHORT CHourSelectorCmdTarget::GetMaxRow() { return static_cast<SHORT>(Owner->MaxRow); }
void CHourSelectorCmdTarget::SetMaxRow(SHORT v) {
    // The limit a stored screen is held to holds for scripts too.
    if (v < 1 || static_cast<DWORD>(v) > CDrawHourSelector::kMaxListRows) InvalidParameter();
    // The cast cannot change the value: anything below 1 was refused above, so -1 never turns into
    // 4294967295. The field is set first because ApplyScriptedRowCount takes no argument.
    Owner->MaxRow = static_cast<DWORD>(v);
    Owner->ApplyScriptedRowCount();
}
BSTR CHourSelectorCmdTarget::GetExtSettingsFile() { return Text(Owner->ExtFile); }
void CHourSelectorCmdTarget::SetExtSettingsFile(LPCTSTR v) { Owner->ExtFile = Str(v); }
BOOL CHourSelectorCmdTarget::Save() { return Bool(Owner->Save() != FALSE); }
// Discards edits by loading the plan back from the scheduler. The answer is true in every case and
// says nothing about how the reload went.
BOOL CHourSelectorCmdTarget::Cancel() {
    Owner->ReloadFromScheduler();
    return Bool(true);
}
BOOL CHourSelectorCmdTarget::RecalcLayout() {
    // Positions are worked out before the repaint is requested, so the next paint uses the new
    // layout.
    Owner->RecalcLayout(TRUE);
    Owner->Invalidate();
    return Bool(true);
}
BOOL CHourSelectorCmdTarget::LoadExtSettings() { return LoadExtSettingsOf(Owner); }
BOOL CHourSelectorCmdTarget::SaveExtSettings() { return Bool(Owner->SaveExtSettings() != FALSE); }

// vt must agree with the C++ type of the getter and setter, VT_I2 with SHORT and VT_I4 with LONG,
// as the dispatcher uses it to convert the value and make the call.
#define HS_PROP(name, id, get, set, vt) DISP_PROPERTY_EX_ID(CHourSelectorCmdTarget, name, id, get, set, vt)
// Fits only methods that take no arguments and return BOOL.
#define HS_FN(name, id, fn) DISP_FUNCTION_ID(CHourSelectorCmdTarget, name, id, fn, VT_BOOL, VTS_NONE)

// Clients may bind by number as well as by name, so an id should stay with its member; a new entry
// takes an unused one, from 40 up. DaysText is the one property with a parameter, its SHORT index,
// and so needs the PARAM form.
BEGIN_DISPATCH_MAP(CHourSelectorCmdTarget, CCmdTarget)
HS_PROP("ColorSelCell", 1, GetColorSelCell, SetColorSelCell, VT_I4)
HS_PROP("Border", 2, GetBorder, SetBorder, VT_I2)
HS_PROP("Scheduler", 3, GetScheduler, SetScheduler, VT_BSTR)
HS_PROP("ShowSaveBtn", 4, GetShowSaveBtn, SetShowSaveBtn, VT_BOOL)
HS_PROP("ShowCancelBtn", 5, GetShowCancelBtn, SetShowCancelBtn, VT_BOOL)
HS_PROP("ButtonSize", 6, GetButtonSize, SetButtonSize, VT_I2)
HS_PROP("ButtonPos", 7, GetButtonPos, SetButtonPos, VT_I2)
HS_PROP("SaveBtnText", 8, GetSaveBtnText, SetSaveBtnText, VT_BSTR)
HS_PROP("CancelBtnText", 9, GetCancelBtnText, SetCancelBtnText, VT_BSTR)
DISP_PROPERTY_PARAM_ID(CHourSelectorCmdTarget, "DaysText", 10, GetDaysText, SetDaysText, VT_BSTR, VTS_I2)
HS_PROP("NetworkServerName", 11, GetNetworkServerName, SetNetworkServerName, VT_BSTR)
HS_FN("Save", 12, Save)
HS_FN("Cancel", 13, Cancel)
HS_FN("RecalcLayout", 14, RecalcLayout)
HS_PROP("ShowHolidaysBtn", 15, GetShowHolidaysBtn, SetShowHolidaysBtn, VT_BOOL)
HS_PROP("HolidaysBtnText", 16, GetHolidaysBtnText, SetHolidaysBtnText, VT_BSTR)
HS_PROP("Project", 17, GetProject, SetProject, VT_BSTR)
HS_PROP("EditMode", 18, GetEditMode, SetEditMode, VT_I2)
HS_PROP("ErrorString", 19, GetErrorString, SetErrorString, VT_BSTR)
HS_PROP("GridModeBtnText", 20, GetGridModeBtnText, SetGridModeBtnText, VT_BSTR)
HS_PROP("AddBtnText", 21, GetAddBtnText, SetAddBtnText, VT_BSTR)
HS_PROP("RemoveBtnText", 22, GetRemoveBtnText, SetRemoveBtnText, VT_BSTR)
HS_PROP("StartTimeColText", 23, GetStartTimeColText, SetStartTimeColText, VT_BSTR)
HS_PROP("EndTimeColText", 24, GetEndTimeColText, SetEndTimeColText, VT_BSTR)
HS_PROP("ValueColText", 25, GetValueColText, SetValueColText, VT_BSTR)
HS_PROP("VariableColText", 26, GetVariableColText, SetVariableColText, VT_BSTR)
HS_PROP("ShowAddBtn", 27, GetShowAddBtn, SetShowAddBtn, VT_BOOL)
HS_PROP("ShowRemoveBtn", 28, GetShowRemoveBtn, SetShowRemoveBtn, VT_BOOL)
HS_PROP("ShowComboScheduler", 29, GetShowComboScheduler, SetShowComboScheduler, VT_BOOL)
HS_PROP("ShowColumValue", 30, GetShowColumValue, SetShowColumValue, VT_BOOL)
HS_PROP("ShowColumVariable", 31, GetShowColumVariable, SetShowColumVariable, VT_BOOL)
HS_PROP("MaxRow", 32, GetMaxRow, SetMaxRow, VT_I2)
HS_FN("LoadExtSettings", 33, LoadExtSettings)
HS_FN("SaveExtSettings", 34, SaveExtSettings)
HS_PROP("ExtSettingsFile", 35, GetExtSettingsFile, SetExtSettingsFile, VT_BSTR)
HS_PROP("ValueErrorString", 36, GetValueErrorString, SetValueErrorString, VT_BSTR)
HS_PROP("PromptPad", 37, GetPromptPad, SetPromptPad, VT_BOOL)
HS_PROP("NetworkBackupServerName", 38, GetNetworkBackupServerName, SetNetworkBackupServerName, VT_BSTR)
HS_PROP("GraphicButtons", 39, GetGraphicButtons, SetGraphicButtons, VT_BOOL)
END_DISPATCH_MAP()
