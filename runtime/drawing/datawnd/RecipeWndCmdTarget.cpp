// The recipe window's automation object: its settings, the six column kinds
// and the members that act on the window.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/RecipeWndCmdTarget.h"

#include "runtime/drawing/core/KindAutomation.h"
#include "runtime/drawing/datawnd/DrawRecipeWnd.h"

IMPLEMENT_DYNAMIC(CRecipeWndCmdTarget, CCmdTarget)

using namespace drawauto;

CRecipeWndCmdTarget::CRecipeWndCmdTarget(CDrawRecipeWnd* owner) : CViewerCmdTarget(owner) {}
// The cast is unchecked. It relies on the constructor, which takes nothing but a CDrawRecipeWnd,
// and on Owner still pointing to that window: the object keeps no state of its own to fall back
// on.
CDrawRecipeWnd& CRecipeWndCmdTarget::Window() const { return *static_cast<CDrawRecipeWnd*>(Owner); }

BSTR CRecipeWndCmdTarget::GetRecipe() { return Text(Window().DLR); }
// Only the name changes here; no data is read. A script that wants to see the other recipe calls
// Refresh after setting it.
void CRecipeWndCmdTarget::SetRecipe(LPCTSTR v) { Window().DLR = Str(v); }
BSTR CRecipeWndCmdTarget::GetNetworkServerName() { return Text(Window().NetworkServer); }
// The name is stored before the window is disconnected, so whatever binds next finds the new one.
// It is not compared with the old name: writing the same name again also drops a bound connection.
// An unbound window just keeps the name.
void CRecipeWndCmdTarget::SetNetworkServerName(LPCTSTR v) {
    Window().NetworkServer = Str(v);
    if (Window().Net.bound) Window().DisconnectNetworkServer();
}
BSTR CRecipeWndCmdTarget::GetNetworkBackupServerName() { return Text(Window().BackupServer); }
// Follows the same steps as the main server's name, so a change of the backup alone also ends a
// bound connection, whichever server that connection uses.
void CRecipeWndCmdTarget::SetNetworkBackupServerName(LPCTSTR v) {
    Window().BackupServer = Str(v);
    if (Window().Net.bound) Window().DisconnectNetworkServer();
}
BOOL CRecipeWndCmdTarget::GetPromptPad() { return Bool(Window().Pad); }
// Any nonzero value counts as true, so the automation value -1 and a plain 1 store the same
// setting.
void CRecipeWndCmdTarget::SetPromptPad(BOOL v) { Window().Pad = v != 0; }
BSTR CRecipeWndCmdTarget::GetProject() { return Text(Window().Project); }
// Unlike the two server names, a new project does not disconnect a bound window; the text is
// stored and nothing else happens here.
void CRecipeWndCmdTarget::SetProject(LPCTSTR v) { Window().Project = Str(v); }
// Always true; a window without a recipe does nothing.
BOOL CRecipeWndCmdTarget::Refresh() {
    Window().RefreshRecipes();
    return Bool(true);
}
BOOL CRecipeWndCmdTarget::EditLayout() {
    // A client copy is refused before the window's own EditLayout is called, so the script gets
    // false and no layout editing starts.
    if (Window().IsClientCopy()) return Bool(false);
    return Bool(Window().EditLayout() != FALSE);
}
BOOL CRecipeWndCmdTarget::Reconnect() { return Bool(Window().Reconnect()); }
BSTR CRecipeWndCmdTarget::GetErrorString() { return Text(Window().ErrorString); }
void CRecipeWndCmdTarget::SetErrorString(LPCTSTR v) { Window().ErrorString = Str(v); }
BSTR CRecipeWndCmdTarget::GetActivateMessage() { return Text(Window().ActivateConfText); }
void CRecipeWndCmdTarget::SetActivateMessage(LPCTSTR v) { Window().ActivateConfText = Str(v); }
BSTR CRecipeWndCmdTarget::GetSaveMessage() { return Text(Window().SaveConfText); }
void CRecipeWndCmdTarget::SetSaveMessage(LPCTSTR v) { Window().SaveConfText = Str(v); }
BSTR CRecipeWndCmdTarget::GetDeleteMessage() { return Text(Window().DeleteConfText); }
void CRecipeWndCmdTarget::SetDeleteMessage(LPCTSTR v) { Window().DeleteConfText = Str(v); }
// Automation has no unsigned 16-bit character in this map, so the separator travels as VT_I2. A
// semicolon reads as 59; a character above 0x7FFF reads as a negative number, for example 0xFF1B
// as -229.
SHORT CRecipeWndCmdTarget::GetImpExpSeparator() { return static_cast<SHORT>(Window().Separator); }
// The cast restores the same 16 bits, so a value taken from the getter, negative or not, gives
// back the same character. No character is refused here, not even 0.
void CRecipeWndCmdTarget::SetImpExpSeparator(SHORT v) { Window().Separator = static_cast<char16_t>(v); }
BSTR CRecipeWndCmdTarget::GetCurrentRecipeVariable() { return Text(Window().RecipeVar); }
void CRecipeWndCmdTarget::SetCurrentRecipeVariable(LPCTSTR v) { Window().RecipeVar = Str(v); }
BOOL CRecipeWndCmdTarget::ExportRecipeToCSV(LPCTSTR fileName) {
    // The comparison turns any nonzero result into true before Bool converts it for automation.
    // The window does the work and the script learns no more than success or failure from the
    // return value.
    return Bool(Window().ExportRecipeToCSV(Str(fileName)) != FALSE);
}
BOOL CRecipeWndCmdTarget::ImportRecipeFromCSV(LPCTSTR fileName) {
    return Bool(Window().ImportRecipeFromCSV(Str(fileName)) != FALSE);
}

// Ties a member name and its fixed number to a getter and a setter of this class or its base. The
// vt argument must match the C++ types of both, because the dispatch code passes the values by
// that type alone and the compiler does not compare them.
#define RECIPE_PROP(name, id, get, set, vt) DISP_PROPERTY_EX_ID(CRecipeWndCmdTarget, name, id, get, set, vt)
// Two properties for each button, both served by templates on the button's index, so a new button
// needs a row but no new methods. In the rows below the number of the show property is that of the
// text plus 9: 10 and 19, up to 18 and 27.
#define RECIPE_BUTTON(b, text, tid, show, sid)                                                                         \
    RECIPE_PROP(text, tid, GetCaption<b>, SetCaption<b>, VT_BSTR)                                                      \
    RECIPE_PROP(show, sid, GetShown<b>, SetShown<b>, VT_BOOL)
// Three properties for each column kind, again through templates. The numbers keep a step of 6
// between title, position and width: the value column has 30, 36 and 42.
#define RECIPE_COLUMN(k, title, tid, pos, pid, width, wid)                                                             \
    RECIPE_PROP(title, tid, GetTitle<k>, SetTitle<k>, VT_BSTR)                                                         \
    RECIPE_PROP(pos, pid, GetPos<k>, SetPos<k>, VT_I2)                                                                 \
    RECIPE_PROP(width, wid, GetWidth<k>, SetWidth<k>, VT_I2)

// Clients that bind early hold the numbers and not the names, so an entry must keep its number;
// new members take a free one at the end, as the backup server did with 59. Lookup continues in
// CCmdTarget, not in CViewerCmdTarget, so the inherited members a script may use, such as
// AutoLayout, are listed here too. For functions the VTS list must agree with the C++ parameters:
// the two CSV calls take one string, the others none.
BEGIN_DISPATCH_MAP(CRecipeWndCmdTarget, CCmdTarget)
RECIPE_PROP("AutoLayout", 1, GetAutoLayout, SetAutoLayout, VT_BOOL)
RECIPE_PROP("ButtonSize", 2, GetButtonSize, SetButtonSize, VT_I2)
RECIPE_PROP("ButtonPos", 3, GetButtonPos, SetButtonPos, VT_I2)
RECIPE_PROP("Clickable", 4, GetClickable, SetClickable, VT_BOOL)
RECIPE_PROP("Recipe", 5, GetRecipe, SetRecipe, VT_BSTR)
RECIPE_PROP("NetworkServerName", 6, GetNetworkServerName, SetNetworkServerName, VT_BSTR)
RECIPE_PROP("PromptPad", 8, GetPromptPad, SetPromptPad, VT_BOOL)
RECIPE_PROP("Project", 9, GetProject, SetProject, VT_BSTR)
RECIPE_BUTTON(CDrawRecipeWnd::buttonActivate, "ActivateBtnText", 10, "ShowActivateBtn", 19)
RECIPE_BUTTON(CDrawRecipeWnd::buttonRead, "ReadBtnText", 11, "ShowReadBtn", 20)
RECIPE_BUTTON(CDrawRecipeWnd::buttonRefresh, "RefreshBtnText", 12, "ShowRefreshBtn", 21)
RECIPE_BUTTON(CDrawRecipeWnd::buttonSave, "SaveBtnText", 13, "ShowSaveBtn", 22)
RECIPE_BUTTON(CDrawRecipeWnd::buttonDelete, "DeleteBtnText", 14, "ShowDeleteBtn", 23)
RECIPE_BUTTON(CDrawRecipeWnd::buttonCopy, "CopyBtnText", 15, "ShowCopyBtn", 24)
RECIPE_BUTTON(CDrawRecipeWnd::buttonPaste, "PasteBtnText", 16, "ShowPasteBtn", 25)
RECIPE_BUTTON(CDrawRecipeWnd::buttonImport, "ImportBtnText", 17, "ShowImportBtn", 26)
RECIPE_BUTTON(CDrawRecipeWnd::buttonExport, "ExportBtnText", 18, "ShowExportBtn", 27)
RECIPE_COLUMN(RECIPE_FIELD_VARIABLE, "SubItemVariable", 28, "SubItemVariablePos", 34, "SubItemVariableWidth", 40)
RECIPE_COLUMN(RECIPE_FIELD_DESCRIPTION, "SubItemDescription", 29, "SubItemDescriptionPos", 35,
              "SubItemDescriptionWidth", 41)
RECIPE_COLUMN(RECIPE_FIELD_VALUE, "SubItemValue", 30, "SubItemValuePos", 36, "SubItemValueWidth", 42)
RECIPE_COLUMN(RECIPE_FIELD_UNITS, "SubItemUnits", 31, "SubItemUnitsPos", 37, "SubItemUnitsWidth", 43)
RECIPE_COLUMN(RECIPE_FIELD_MIN, "SubItemMin", 32, "SubItemMinPos", 38, "SubItemMinWidth", 44)
RECIPE_COLUMN(RECIPE_FIELD_MAX, "SubItemMax", 33, "SubItemMaxPos", 39, "SubItemMaxWidth", 45)
DISP_FUNCTION_ID(CRecipeWndCmdTarget, "LoadExtSettings", 46, LoadExtSettings, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CRecipeWndCmdTarget, "SaveExtSettings", 47, SaveExtSettings, VT_BOOL, VTS_NONE)
RECIPE_PROP("ExtSettingsFile", 48, GetExtSettingsFile, SetExtSettingsFile, VT_BSTR)
DISP_FUNCTION_ID(CRecipeWndCmdTarget, "Refresh", 49, Refresh, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CRecipeWndCmdTarget, "EditLayout", 50, EditLayout, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CRecipeWndCmdTarget, "RecalcLayout", 51, RecalcLayout, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CRecipeWndCmdTarget, "Reconnect", 52, Reconnect, VT_BOOL, VTS_NONE)
RECIPE_PROP("ErrorString", 53, GetErrorString, SetErrorString, VT_BSTR)
RECIPE_PROP("ActivateMessage", 54, GetActivateMessage, SetActivateMessage, VT_BSTR)
RECIPE_PROP("SaveMessage", 55, GetSaveMessage, SetSaveMessage, VT_BSTR)
RECIPE_PROP("DeleteMessage", 56, GetDeleteMessage, SetDeleteMessage, VT_BSTR)
RECIPE_PROP("ImpExpSeparator", 57, GetImpExpSeparator, SetImpExpSeparator, VT_I2)
RECIPE_PROP("CurrentRecipeVariable", 58, GetCurrentRecipeVariable, SetCurrentRecipeVariable, VT_BSTR)
RECIPE_PROP("NetworkBackupServerName", 59, GetNetworkBackupServerName, SetNetworkBackupServerName, VT_BSTR)
RECIPE_PROP("ShowPrintBtn", 60, GetFalse, SetIgnoredBool, VT_BOOL)
RECIPE_PROP("PrintBtnText", 61, GetEmptyText, SetIgnoredText, VT_BSTR)
DISP_FUNCTION_ID(CRecipeWndCmdTarget, "ExportRecipeToCSV", 62, ExportRecipeToCSV, VT_BOOL, VTS_BSTR)
DISP_FUNCTION_ID(CRecipeWndCmdTarget, "ImportRecipeFromCSV", 63, ImportRecipeFromCSV, VT_BOOL, VTS_BSTR)
RECIPE_PROP("GraphicButtons", 64, GetGraphicButtons, SetGraphicButtons, VT_BOOL)
END_DISPATCH_MAP()
