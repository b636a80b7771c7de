// The script user-interface object.
#include "platform/platform.h"

#include "runtime/logic/objects/UIInterface.h"

#include "platform/ui/ui.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/logic/objects/EventStrings.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"
#include "runtime/shell/dialogs/LongOperation.h"

#include <atomic>
#include <cmath>
#include <utility>

// Carries out what scripts ask of the user interface: a cancellable progress window, the main
// window, message handling, commands, value entry, language and users. Calls arrive through the
// dispatch map at the end. Commands become a CCommandInterpreter that RunCommand executes; value
// entries look the variable up in the owner's project, open a pad and write the result back;
// language and user calls go to the IUIProject stored by SetUIProject. Success is mostly reported
// as -1, the value of VARIANT_TRUE.
IMPLEMENT_DYNAMIC(CUIInterface, CCmdTarget)

namespace {

// Shared by all script objects and possibly null, so methods load it once and test and use that
// same value.
std::atomic<IUIProject*> g_project{nullptr};

BSTR Text(const CString& s) { return SysAllocString(s.GetString()); }

// A missing optional argument comes as VT_ERROR with DISP_E_PARAMNOTFOUND.
bool IsPassed(const VARIANT& v) { return !(v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND) && v.vt != VT_EMPTY; }
bool IsPassed(const VARIANT* v) { return v && IsPassed(*v); }

// Writes a 32-bit integer into an out argument passed by reference.
void PutLong(VARIANT* target, LONG value) {
    if (!IsPassed(target)) return;
    // A script variable passed by reference can arrive inside an outer variant. Only the outer one
    // was tested above, so an inner variant that is still empty gets filled.
    if (target->vt == (VT_VARIANT | VT_BYREF) && target->pvarVal) target = target->pvarVal;
    if (target->vt == (VT_I4 | VT_BYREF) && target->plVal) {
        *target->plVal = value;
        return;
    }
    // A reference to another type, such as VT_I2, stays untouched: a 32-bit value would not fit
    // its storage.
    if (target->vt & VT_BYREF) return;
    VariantClear(target);
    target->vt = VT_I4;
    target->lVal = value;
}

// Leaves out unchanged on failure, so callers preset their default. It works on a copy with
// references resolved, and the script's argument keeps its type.
bool ToDouble(const VARIANT& in, double& out) {
    VARIANT v;
    VariantInit(&v);
    if (FAILED(VariantCopyInd(&v, &in))) return false;
    // VARIANT_TRUE is -1 and would convert to -1.0; a boolean has to give 1.0 or 0.0 here.
    if (v.vt == VT_BOOL) {
        const bool on = v.boolVal != VARIANT_FALSE;
        v.vt = VT_R8;
        v.dblVal = on ? 1.0 : 0.0;
    }
    const bool ok = SUCCEEDED(VariantChangeType(&v, &v, 0, VT_R8));
    if (ok) out = v.dblVal;
    VariantClear(&v);
    return ok;
}

HWND MainWindow() { return static_cast<HWND>(GetGlobalData().m_pMainWnd); }

// Acting for the user of the user-interface thread for the call's length.
class CUIUserScope {
public:
    explicit CUIUserScope(CWdeDoc* project) : m_project(project) {
        IUIProject* p = g_project.load();
        m_added = p && p->AddThreadRedirect(project);
    }
    ~CUIUserScope() {
        // The pointer is loaded again because SetUIProject may have changed it during the call.
        // Only a redirect that this scope added is removed.
        if (m_added)
            if (IUIProject* p = g_project.load()) p->RemoveThreadRedirect(m_project);
    }
    CUIUserScope(const CUIUserScope&) = delete;
    CUIUserScope& operator=(const CUIUserScope&) = delete;

private:
    CWdeDoc* m_project;
    bool m_added = false;
};

}  // namespace

void SetUIProject(IUIProject* project) { g_project = project; }

// The owner supplies the project and is named as the changer of written variables.
// EnableAutomation lets MFC hand out this object's IDispatch.
CUIInterface::CUIInterface(CPropertyBaseUpdater* owner) : m_owner(owner) {
    RegisterEventStrings();
    EnableAutomation();
}

CUIInterface::~CUIInterface() { HideLongOperationDialog(); }

CWdeDoc* CUIInterface::Project() const { return m_owner ? m_owner->GetProjectDoc() : nullptr; }

// ---- The long-operation window ---------------------------------------------------------------

BOOL CUIInterface::ShowLongOperationDialog(LPCTSTR title, BOOL cancelOperation) {
    // One window per object: a second call is refused until HideLongOperationDialog has run, even
    // if the first call produced no window.
    if (m_longOperation) return FALSE;
    m_longOperation = new CLongOperation(title ? title : u"", MainWindow(), !cancelOperation);
    m_longOperation->m_bActive = TRUE;
    if (!::IsWindow(m_longOperation->m_hWnd)) return FALSE;
    return ::ShowWindow(m_longOperation->m_hWnd, SW_SHOW) ? -1 : FALSE;
}

// Also handles waiting messages, since the thread's own loop stands still while the script runs.
// Without regular calls the window would hardly repaint or notice its buttons.
BOOL CUIInterface::IsLongOperationAborted() {
    if (!m_longOperation) return FALSE;
    // Copied first, because a dispatched message may lead to HideLongOperationDialog, which
    // deletes the object; the IsWindow test below then catches the dead handle.
    HWND dialog = m_longOperation->m_hWnd;
    // A stop of the program aborts the operation like Cancel: the stop runs
    // once the script has returned to a loop of the thread.
    const plat::ModalLoopScope loop;
    // At most 100 messages are handled per call, so a steady flow cannot hold up the script; an
    // abort ends the loop early.
    for (int i = 0; i < 100 && !CLongOperation::IsAborted(); ++i) {
        if (loop.Ended()) return FALSE;
        MSG msg;
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) break;
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));  // the thread's own loop still ends
            return FALSE;
        }
        if (plat::TakeThreadMessage(&msg)) continue;
        // Enter and Escape reach the window's buttons as in a modal loop.
        if (dialog && ::IsWindow(dialog) && IsDialogMessageW(dialog, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return CLongOperation::IsAborted() || loop.Ended() ? FALSE : -1;
}

BOOL CUIInterface::HideLongOperationDialog() {
    if (!m_longOperation) return FALSE;
    // The member is cleared before the window is destroyed, so a nested call arriving during
    // DestroyWindow finds nothing and cannot delete the object twice.
    CLongOperation* window = std::exchange(m_longOperation, nullptr);
    if (::IsWindow(window->m_hWnd)) window->DestroyWindow();
    delete window;
    return -1;
}

// ---- Not supported on this platform ----------------------------------------------------------

BOOL CUIInterface::GetVariableNameFromList(BSTR*) { return FALSE; }
// The members of this group stay callable, so a script gets a plain failure result instead of an
// unknown-member error; here that is an empty string.
BSTR CUIInterface::SelectResourceFromList(LPCTSTR, SHORT) { return Text(CString()); }
void CUIInterface::SetDefPrinterOrient(BOOL) {}
BOOL CUIInterface::ShowHTMLDialog(LPCTSTR, VARIANT*, VARIANT*) { return FALSE; }
LPDISPATCH CUIInterface::LoadPicture(LPCTSTR) { return nullptr; }
BOOL CUIInterface::ChooseColor(LONG*) { return FALSE; }
BOOL CUIInterface::SayThis(LPCTSTR) { return FALSE; }

// ---- The main window -------------------------------------------------------------------------

BOOL CUIInterface::GetMainVisible() {
    HWND main = MainWindow();
    return main && IsWindowVisible(main) ? -1 : 0;
}

void CUIInterface::SetMainVisible(BOOL visible) {
    if (HWND main = MainWindow()) ShowWindow(main, visible ? SW_SHOW : SW_HIDE);
}

BOOL CUIInterface::SetWindowPos(SHORT x, SHORT y, SHORT width, SHORT height, SHORT show) {
    if (HWND main = MainWindow()) {
        ::SetWindowPos(main, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(main, show);
    }
    return -1;
}

// Without a main window the script reads four zeros and SW_HIDE. Otherwise edges become sizes:
// left 100 and right 900 give a width of 800. The show value tells only visible from hidden, not
// minimised or maximised.
BOOL CUIInterface::GetWindowPos(VARIANT* x, VARIANT* y, VARIANT* width, VARIANT* height, VARIANT* show) {
    RECT r{};
    HWND main = MainWindow();
    if (main) GetWindowRect(main, &r);
    PutLong(x, r.left);
    PutLong(y, r.top);
    PutLong(width, r.right - r.left);
    PutLong(height, r.bottom - r.top);
    PutLong(show, main && IsWindowVisible(main) ? SW_SHOW : SW_HIDE);
    return -1;
}

SHORT CUIInterface::GetNumMonitors() { return 1; }

BOOL CUIInterface::GetMonitorCoordinates(SHORT monitor, VARIANT* left, VARIANT* top, VARIANT* right, VARIANT* bottom) {
    // Numbers start at 1 and GetNumMonitors reports one monitor; another number leaves the four
    // arguments untouched.
    if (monitor != 1) return FALSE;
    PutLong(left, 0);
    PutLong(top, 9);
    PutLong(right, GetSystemMetrics(SM_CXSCREEN));
    PutLong(bottom, GetSystemMetrics(SM_CYSCREEN));
    return -1;
}

void CUIInterface::SetRedraw(BOOL on) {
    HWND main = MainWindow();
    if (!main) return;
    SendMessageW(main, WM_SETREDRAW, on ? TRUE : FALSE, 0);
    // What changed while painting was off was not drawn, so the whole window is invalidated and
    // redrawn before the call returns.
    if (on) RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_INTERNALPAINT | RDW_UPDATENOW);
}

// Runs one idle pass, then dispatches up to maxEvents messages and returns their number. With a
// limit of zero or less only the idle pass runs.
SHORT CUIInterface::DoSomeEvents(SHORT maxEvents) {
    if (CWinThread* thread = AfxGetThread()) thread->OnIdle(0);
    SHORT count = 0;
    struct Range {
        UINT first, last;
    };
    // The search restarts at the first range for each message, so a waiting WM_PAINT goes ahead of
    // the rest. A message outside the ranges, 0x113 for instance, stays queued.
    static const Range ranges[] = {{WM_PAINT, WM_PAINT}, {0x100, 0x108}, {0x200, 0x20D}, {0x104, 0x107}, {0, 0x112}};
    while (count < maxEvents) {
        MSG msg;
        bool found = false;
        for (const Range& r : ranges)
            if (PeekMessageW(&msg, nullptr, r.first, r.last, PM_REMOVE)) {
                found = true;
                break;
            }
        if (!found) break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        ++count;
    }
    return count;
}

// ---- Commands --------------------------------------------------------------------------------

BOOL CUIInterface::RunCommand(CCommandInterpreter& command) {
    // Variables are bound before the command executes, against the same project and owner. Without
    // an owner the project is null too.
    command.BindVariables(Project(), m_owner);
    return command.Execute(Project(), m_owner) ? -1 : 0;
}

BOOL CUIInterface::ExecuteCommand(LPCTSTR text) {
    // The cast gives null when the owner is missing or does not implement ICommandOwner; the
    // command is then built without a command owner.
    CCommandInterpreter command(text ? text : u"", dynamic_cast<ICommandOwner*>(m_owner));
    return RunCommand(command);
}

BOOL CUIInterface::EditRuntimeUsers() {
    CCommandInterpreter command(u"<CommandType action=\"2\" level=\"0\">Users</CommandType>",
                                dynamic_cast<ICommandOwner*>(m_owner));
    return RunCommand(command);
}

BOOL CUIInterface::ShowMenu(LPCTSTR menu) {
    CCommandInterpreter command(u"", dynamic_cast<ICommandOwner*>(m_owner));
    command.SetCommandType(enum_ct_menu);
    command.SetMenuCommand(menu ? menu : u"", -1, -1);
    command.Parse();
    return RunCommand(command);
}

// Common path of the four OpenSynoptic and OpenModalSynoptic calls. Action is 1 for modal, 2 for
// notMDIFrame and 0 otherwise; callers that take no position pass an all-zero rectangle.
BOOL CUIInterface::ScreenCommand(LPCTSTR screen, LONG action, UINT monitor, LPCTSTR parameterFile, const RECT& rect) {
    CCommandInterpreter command(u"", dynamic_cast<ICommandOwner*>(m_owner));
    command.SetCommandType(enum_ct_synoptic);
    SynopticCommandArgs args;
    args.synoptic = screen ? screen : u"";
    args.action = action;
    args.monitor = monitor;
    args.parameter = parameterFile ? parameterFile : u"";
    args.rect = rect;
    args.caption = args.border = args.resizeable = true;
    command.SetSynopticCommand(args);
    command.Parse();
    return RunCommand(command);
}

BOOL CUIInterface::OpenSynoptic(LPCTSTR screen, SHORT) { return ScreenCommand(screen, 0, 0, nullptr, RECT{}); }

BOOL CUIInterface::OpenSynopticParameter(LPCTSTR screen, SHORT, LPCTSTR parameterFile) {
    return ScreenCommand(screen, 0, 0, parameterFile, RECT{});
}

BOOL CUIInterface::OpenSynopticEx(LPCTSTR screen, SHORT, LPCTSTR parameterFile, SHORT monitor, BOOL notMDIFrame,
                                  BOOL modal) {
    // Modal wins when both flags are set: the action is then 1, not 2.
    const LONG action = modal ? 1 : (notMDIFrame ? 2 : 0);
    // Going through USHORT avoids sign extension: -1 becomes 65535, not 4294967295.
    return ScreenCommand(screen, action, UINT(USHORT(monitor)), parameterFile, RECT{});
}

BOOL CUIInterface::OpenModalSynoptic(LPCTSTR screen, LPCTSTR parameterFile, SHORT x, SHORT y, SHORT width,
                                     SHORT height) {
    // The sums are formed as int, so 30000 + 10000 gives a right edge of 40000, beyond the range
    // of a SHORT.
    return ScreenCommand(screen, 1, 0, parameterFile, RECT{x, y, x + width, y + height});
}

// ---- Entries of variables --------------------------------------------------------------------

BOOL CUIInterface::NumericEntry(LPCTSTR name, const VARIANT& lowLimit, const VARIANT& highLimit) {
    // The script's limits count only as a pair: if one is omitted or not numeric, neither is used
    // and the variable's engineering range is tried.
    double minimum = 0, maximum = 0;
    const bool limits =
        IsPassed(lowLimit) && IsPassed(highLimit) && ToDouble(lowLimit, minimum) && ToDouble(highLimit, maximum);
    if (!GetGlobalData().m_bRunning) return FALSE;
    CDBVariableDoc* database = GetCommandHost().GetDatabase(Project());
    CDBVariableObj* variable = database && name ? database->GetDynamicVariable(name) : nullptr;
    if (!variable) return FALSE;
    VARIANT v;
    VariantInit(&v);
    double value = 0;
    if (variable->GetValue(&v, FALSE)) ToDouble(v, value);
    VariantClear(&v);
    // The bounds stay null when neither source gives limits. A call with 0 and 50 on a variable
    // ranging from 0 to 100 hands the pad 50 and 0, upper bound first.
    double* maxBound = nullptr;
    double* minBound = nullptr;
    if (!limits && variable->EngineeringData) {
        minimum = variable->EUMin;
        maximum = variable->EUMax;
    }
    if (limits || variable->EngineeringData) {
        maxBound = &maximum;
        minBound = &minimum;
    }
    if (!GetGlobalData().NumericEntry(value, FALSE, name, maxBound, minBound, variable->DefaultFormat.GetString(),
                                      variable->Type))
        return FALSE;
    // Naming the owner as changer lets it recognise the notification of its own write, as
    // CScalingObject::OnVariableChanged does with its changer test.
    return variable->SetValueDouble(value, m_owner) ? -1 : 0;
}

BOOL CUIInterface::AlphaNumericEntry(LPCTSTR name, const VARIANT& maxCharsArg) {
    UINT maxChars = 0;
    if (IsPassed(maxCharsArg)) {
        double n = 0;
        // Clamped first, since converting a double beyond the UINT range is undefined in C++. A
        // zero or negative count leaves 0.
        if (ToDouble(maxCharsArg, n) && n > 0) maxChars = UINT(std::min(n, 4294967295.0));
    }
    if (!GetGlobalData().m_bRunning) return FALSE;
    CDBVariableDoc* database = GetCommandHost().GetDatabase(Project());
    CDBVariableObj* variable = database && name ? database->GetDynamicVariable(name) : nullptr;
    if (!variable) return FALSE;
    VARIANT v;
    VariantInit(&v);
    CString text;
    if (variable->GetValue(&v, FALSE) && SUCCEEDED(VariantChangeType(&v, &v, 0, VT_BSTR)) && v.bstrVal)
        text = v.bstrVal;
    VariantClear(&v);
    if (variable->EngineeringData) {
        // Engineering data replaces the script's count: EUMax 20 gives 19. EUMax 0 or below gives
        // 0, because subtracting 1 from an unsigned 0 would wrap around to 4294967295.
        const UINT limit = variable->EUMax > 0 ? UINT(std::min(variable->EUMax, 4294967295.0)) : 0;
        maxChars = limit != 0 ? limit - 1 : 0;
    }
    if (!GetGlobalData().AlphaNumericEntry(text, FALSE, FALSE, name, maxChars)) return FALSE;
    VARIANT entered;
    entered.vt = VT_BSTR;
    // The string belongs to this method; VariantClear frees it whether or not SetValue succeeded.
    entered.bstrVal = SysAllocString(text.GetString());
    const BOOL ok = variable->SetValue(&entered, m_owner, FALSE);
    VariantClear(&entered);
    return ok ? -1 : 0;
}

// ---- The project: language, users, screens ---------------------------------------------------

BSTR CUIInterface::GetActiveLanguage() {
    IUIProject* p = g_project.load();
    return Text(p ? p->GetActiveLanguage(Project()) : CString());
}

void CUIInterface::SetActiveLanguage(LPCTSTR language) {
    IUIProject* p = g_project.load();
    if (!p) return;
    CUIUserScope scope(Project());
    // The owner's screen is refreshed only after a successful change, still under the redirect, as
    // the scope lasts to the end of the method.
    if (p->SetActiveLanguage(Project(), language ? language : u"")) p->RefreshOwnerScreen(m_owner);
}

BSTR CUIInterface::GetLastActiveSynoptic() {
    IUIProject* p = g_project.load();
    return Text(p ? p->GetLastActiveSynoptic(Project()) : CString());
}

BOOL CUIInterface::GetPasswordFromLevel(LONG level) {
    IUIProject* p = g_project.load();
    if (!p) return FALSE;
    CUIUserScope scope(Project());
    // A user who already has the level gets -1 without being asked for a password.
    if (p->CheckAccessLevel(Project(), level)) return -1;
    return p->GetPasswordFromLevel(Project(), SHORT(level)) ? -1 : 0;
}

BOOL CUIInterface::GetPasswordFromUser(LPCTSTR userOrGroup, const VARIANT& lockUserName) {
    IUIProject* p = g_project.load();
    if (!p) return FALSE;
    CUIUserScope scope(Project());
    // Locked only for a passed boolean TRUE.
    const bool lock = IsPassed(lockUserName) && lockUserName.vt == VT_BOOL && lockUserName.boolVal == VARIANT_TRUE;
    return p->GetPasswordFromUser(Project(), userOrGroup ? userOrGroup : u"", lock ? TRUE : FALSE) ? -1 : 0;
}

BOOL CUIInterface::LogoffActiveUser() {
    IUIProject* p = g_project.load();
    if (p) {
        CUIUserScope scope(Project());
        p->LogOffActiveUser(Project());
    }
    return -1;
}

// Clients may bind to the numbers, so an existing entry must keep its own. Each type list has to
// match its method's parameters in order and type, because MFC builds the call from it. Optional
// arguments are declared as VTS_VARIANT, so an omitted one can arrive as the VT_ERROR value that
// IsPassed looks for.
BEGIN_DISPATCH_MAP(CUIInterface, CCmdTarget)
DISP_FUNCTION_ID(CUIInterface, "ShowLongOperationDialog", 1, ShowLongOperationDialog, VT_BOOL, VTS_BSTR VTS_BOOL)
DISP_FUNCTION_ID(CUIInterface, "IsLongOperationAborted", 2, IsLongOperationAborted, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CUIInterface, "HideLongOperationDialog", 3, HideLongOperationDialog, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CUIInterface, "GetVariableNameFromList", 4, GetVariableNameFromList, VT_BOOL, VTS_PBSTR)
DISP_FUNCTION_ID(CUIInterface, "SelectResourceFromList", 5, SelectResourceFromList, VT_BSTR, VTS_BSTR VTS_I2)
DISP_PROPERTY_EX_ID(CUIInterface, "MainVisible", 6, GetMainVisible, SetMainVisible, VT_BOOL)
DISP_FUNCTION_ID(CUIInterface, "ExecuteCommand", 7, ExecuteCommand, VT_BOOL, VTS_BSTR)
DISP_FUNCTION_ID(CUIInterface, "NumericEntry", 8, NumericEntry, VT_BOOL, VTS_BSTR VTS_VARIANT VTS_VARIANT)
DISP_FUNCTION_ID(CUIInterface, "OpenSynoptic", 9, OpenSynoptic, VT_BOOL, VTS_BSTR VTS_I2)
DISP_FUNCTION_ID(CUIInterface, "OpenSynopticParameter", 10, OpenSynopticParameter, VT_BOOL, VTS_BSTR VTS_I2 VTS_BSTR)
DISP_FUNCTION_ID(CUIInterface, "AlphaNumericEntry", 11, AlphaNumericEntry, VT_BOOL, VTS_BSTR VTS_VARIANT)
DISP_FUNCTION_ID(CUIInterface, "SetWindowPos", 12, SetWindowPos, VT_BOOL, VTS_I2 VTS_I2 VTS_I2 VTS_I2 VTS_I2)
DISP_FUNCTION_ID(CUIInterface, "GetWindowPos", 13, GetWindowPos, VT_BOOL,
                 VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT)
DISP_PROPERTY_EX_ID(CUIInterface, "ActiveLanguage", 14, GetActiveLanguage, SetActiveLanguage, VT_BSTR)
DISP_FUNCTION_ID(CUIInterface, "GetNumMonitors", 15, GetNumMonitors, VT_I2, VTS_NONE)
DISP_FUNCTION_ID(CUIInterface, "GetMonitorCoordinates", 16, GetMonitorCoordinates, VT_BOOL,
                 VTS_I2 VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT)
DISP_FUNCTION_ID(CUIInterface, "OpenSynopticEx", 17, OpenSynopticEx, VT_BOOL,
                 VTS_BSTR VTS_I2 VTS_BSTR VTS_I2 VTS_BOOL VTS_BOOL)
DISP_FUNCTION_ID(CUIInterface, "OpenModalSynoptic", 18, OpenModalSynoptic, VT_BOOL,
                 VTS_BSTR VTS_BSTR VTS_I2 VTS_I2 VTS_I2 VTS_I2)
DISP_FUNCTION_ID(CUIInterface, "SetDefPrinterOrient", 19, SetDefPrinterOrient, VT_EMPTY, VTS_BOOL)
DISP_FUNCTION_ID(CUIInterface, "GetLastActiveSynoptic", 20, GetLastActiveSynoptic, VT_BSTR, VTS_NONE)
DISP_FUNCTION_ID(CUIInterface, "ShowHTMLDialog", 21, ShowHTMLDialog, VT_BOOL, VTS_BSTR VTS_PVARIANT VTS_PVARIANT)
DISP_FUNCTION_ID(CUIInterface, "SetRedraw", 22, SetRedraw, VT_EMPTY, VTS_BOOL)
DISP_FUNCTION_ID(CUIInterface, "LoadPicture", 23, LoadPicture, VT_DISPATCH, VTS_BSTR)
DISP_FUNCTION_ID(CUIInterface, "ChooseColor", 24, ChooseColor, VT_BOOL, VTS_PI4)
DISP_FUNCTION_ID(CUIInterface, "GetPasswordFromLevel", 25, GetPasswordFromLevel, VT_BOOL, VTS_I4)
DISP_FUNCTION_ID(CUIInterface, "GetPasswordFromUser", 26, GetPasswordFromUser, VT_BOOL, VTS_BSTR VTS_VARIANT)
DISP_FUNCTION_ID(CUIInterface, "LogoffActiveUser", 27, LogoffActiveUser, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CUIInterface, "EditRuntimeUsers", 28, EditRuntimeUsers, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CUIInterface, "ShowMenu", 29, ShowMenu, VT_BOOL, VTS_BSTR)
DISP_FUNCTION_ID(CUIInterface, "DoSomeEvents", 30, DoSomeEvents, VT_I2, VTS_I2)
DISP_FUNCTION_ID(CUIInterface, "SayThis", 31, SayThis, VT_BOOL, VTS_BSTR)
END_DISPATCH_MAP()
