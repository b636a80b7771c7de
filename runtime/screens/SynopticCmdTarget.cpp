// The screen's automation object: its settings, its objects, focus, zoom
// commands, window and aliases, as scripts see them.
#include "platform/platform.h"

#include "runtime/screens/SynopticCmdTarget.h"

#include "platform/com/DispatchMap.h"
#include "platform/com/OleException.h"
#include "platform/com/SafeArray.h"
#include "platform/ui/Wnd.h"
#include "platform/win32/File.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/core/DrawObjScript.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/RecordServices.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/ScreenProject.h"
#include "runtime/screens/SynopticView.h"
#include "runtime/shell/frames/ScreenFrames.h"

#include <algorithm>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

// Exposes one CResourceSynoptic to scripts through a CCmdTarget whose dispatch map, near the end,
// ties fixed identifiers to the methods. The screen creates this target on first request and keeps
// one reference; when it lets go it marks the target Orphaned, and IsInvokeAllowed then refuses
// calls from scripts that still hold it. Most property setters write straight into the screen and,
// where the picture depends on the value, tell its views through UpdateAllViews. Window and zoom
// members go through the screen's view and do nothing without one. Booleans are returned to
// scripts as -1 and 0.
IMPLEMENT_DYNAMIC(CSynopticCmdTarget, CCmdTarget)

namespace {

constexpr UINT IDS_INVALID_PARAMETER = 2501;
constexpr UINT IDS_TEXT_OBJECT = 65260;

// Supplies built-in English texts for identifiers that have no string yet, so texts registered
// earlier take precedence. call_once lets any caller ask for this, from any thread, with the work
// done once.
void RegisterTexts() {
    static std::once_flag once;
    static const StringResource strings[] = {{IDS_INVALID_PARAMETER, u"Invalid Parameter"}, {IDS_TEXT_OBJECT, u"Text"}};
    std::call_once(once, [] {
        for (const StringResource& s : strings)
            if (!HasStringResource(s.id)) RegisterStringResources(&s, 1);
    });
}

// Raises a script error instead of returning, so the callers need no return of their own after it
// and nothing behind their range test runs.
[[noreturn]] void InvalidParameter() {
    RegisterTexts();
    AfxThrowOleDispatchException(87, LoadStringResource(IDS_INVALID_PARAMETER));
}

// Allocates a new BSTR, which passes to the automation caller to free.
BSTR Text(const CString& s) { return SysAllocString(s.GetString()); }
// Turns a null string argument into an empty string before it reaches the screen.
CString Str(LPCTSTR text) { return text ? CString(text) : CString(); }
// Automation's true is -1, all bits set, not 1; scripts that compare with True or apply Not depend
// on it.
BOOL Bool(bool v) { return v ? -1 : 0; }

// One lock shared by all screens, guarding the creation and the detaching of their automation
// objects. It is not recursive, so no code that may come back to GetIDispatch should run under it.
std::mutex& CreationLock() {
    static std::mutex lock;
    return lock;
}

// Returns the first object of that name in list order, so with duplicate names the later ones
// cannot be reached this way.
CDrawObj* FindByName(const CResourceSynoptic& screen, const CString& name) {
    for (CDrawObj* object : screen.GetObjects())
        if (object && object->Name == name) return object;
    return nullptr;
}

// Joins the keys or the values with a bar, such as "Pump|Valve". Both lists follow the map's own
// iteration order, not the order of insertion.
CString Joined(const CMapStringToString* map, bool keys) {
    CString text;
    if (!map) return text;
    for (POSITION p = map->GetStartPosition(); p;) {
        CString key, value;
        map->GetNextAssoc(p, key, value);
        const CString& item = keys ? key : value;
        text = text.IsEmpty() ? item : text + u"|" + item;
    }
    return text;
}

}  // namespace

// EnableAutomation has to come before the first GetIDispatch on this object, or CCmdTarget has no
// interface to hand out.
CSynopticCmdTarget::CSynopticCmdTarget(CResourceSynoptic* screen) : Screen(screen) { EnableAutomation(); }

// The gate before every dispatched member. Because it refuses calls without a live screen, the
// members below use Screen without testing it.
BOOL CSynopticCmdTarget::IsInvokeAllowed(DISPID) { return Screen && !Orphaned; }

// Runs when the last reference goes. A target still attached has the screen drop its pointers; an
// orphaned one must not touch Screen, which has already detached it and may no longer exist. The
// base class comes last because it deletes this object.
void CSynopticCmdTarget::OnFinalRelease() {
    if (!Orphaned && Screen) Screen->ForgetAutomationObject();
    CCmdTarget::OnFinalRelease();
}

// ---- the screen's side ----------------------------------------------------------------------

IDispatch* CResourceSynoptic::GetIDispatch(BOOL addRef) {
    // Held across the test and the creation, so two threads asking at once receive the same
    // object.
    std::lock_guard<std::mutex> guard(CreationLock());
    if (!m_pAutomation) {
        m_pAutomation = new CSynopticCmdTarget(this);
        // FALSE adds no reference: the one the object was created with becomes the screen's own
        // and is given back in ReleaseAutomationObject.
        m_pAutomationDispatch = m_pAutomation->GetIDispatch(FALSE);
    }
    // Callers that pass FALSE borrow the pointer and must not release it; those that keep it or
    // hand it to a script pass TRUE.
    if (addRef) m_pAutomationDispatch->AddRef();
    return m_pAutomationDispatch;
}

// Fills two parallel arrays, in which the name at an index belongs to the dispatch at the same
// index. Project items come first, then the script objects, this screen and the user interface
// object. Entries must be added in pairs or all later names shift.
void CResourceSynoptic::GetAutomationInfo(CPtrArray& dispatches, CStringArray& names) {
    if (m_pProject)
        if (const auto projectItems = rtdb::GetProjectServices().GetAutomationInfo) {
            CPtrArray more;
            CStringArray moreNames;
            projectItems(m_pProject, more, moreNames);
            // Stops at the shorter of the two arrays and leaves out null dispatches together with
            // their names, which keeps the pairs aligned.
            for (INT_PTR i = 0; i < more.GetSize() && i < moreNames.GetSize(); ++i)
                if (more[i]) {
                    dispatches.Add(more[i]);
                    names.Add(moreNames[i]);
                }
        }
    GetScriptObjects(dispatches, names);
    dispatches.Add(GetIDispatch(FALSE));
    names.Add(CString(u"SynopticInterface"));
    // Created on first need and then reused. While there is no script host, or the host returned
    // nothing, the next call tries again. ReleaseScriptItem gives it back.
    if (!m_pScriptItemDispatch)
        if (IDrawScriptHost* host = GetDrawScriptHost())
            m_pScriptItemDispatch = host->CreateUIInterface(GetRequester(), m_pScriptItemObject);
    if (m_pScriptItemDispatch) {
        dispatches.Add(m_pScriptItemDispatch);
        names.Add(CString(u"UIInterface"));
    }
}

// Adds only entries that have a dispatch, name and pointer together. The pointers are passed on as
// stored, without an added reference here.
void CResourceSynoptic::GetScriptObjects(CPtrArray& dispatches, CStringArray& names) {
    for (const auto& [key, dispatch] : m_scriptObjects)
        if (dispatch) {
            dispatches.Add(dispatch);
            names.Add(key);
        }
}

// Returns the symbols as parallel arrays. Unlike GetScriptObjects it has no null test, so both
// arrays grow by one for each entry.
void CResourceSynoptic::GetSymbols(CStringArray& names, CPtrArray& objects) {
    for (const auto& [name, object] : m_symbols) {
        names.Add(name);
        objects.Add(object);
    }
}

void CResourceSynoptic::CloseLongOperationDialog() {
    // The script item exists only after GetAutomationInfo has asked the host for it, so before
    // that there is nothing to close.
    if (m_pScriptItemObject)
        if (IDrawScriptHost* host = GetDrawScriptHost()) host->CloseLongOperationDialog(m_pScriptItemObject);
}

void CResourceSynoptic::ReleaseScriptItem() {
    // The members are emptied before the host is called, so a call that comes back here during the
    // release finds nothing and returns.
    void* object = std::exchange(m_pScriptItemObject, nullptr);
    IDispatch* dispatch = std::exchange(m_pScriptItemDispatch, nullptr);
    if (!object && !dispatch) return;
    if (IDrawScriptHost* host = GetDrawScriptHost()) host->ReleaseUIInterface(object, dispatch);
}

// Only clears the pointers, with no Release: it is called from the target's OnFinalRelease, when
// the count has already reached zero.
void CResourceSynoptic::ForgetAutomationObject() {
    m_pAutomation = nullptr;
    m_pAutomationDispatch = nullptr;
}

// Cuts the tie between the screen and its automation object. A later GetIDispatch would create a
// new target, while scripts holding the old one have their calls refused.
void CResourceSynoptic::ReleaseAutomationObject() {
    CSynopticCmdTarget* target = nullptr;
    IDispatch* dispatch = nullptr;
    {
        std::lock_guard<std::mutex> guard(CreationLock());
        target = m_pAutomation;
        dispatch = m_pAutomationDispatch;
        // A script that still holds the target finds it orphaned.
        if (target) target->Orphaned = 1;
        m_pAutomation = nullptr;
        m_pAutomationDispatch = nullptr;
    }
    // Released after the lock is given up, since this can be the last reference and destroy the
    // target. OnFinalRelease then finds it orphaned and does not call back into the screen.
    if (dispatch) dispatch->Release();
}

// ---- settings --------------------------------------------------------------------------------

LONG CSynopticCmdTarget::GetBackColor() { return static_cast<LONG>(Screen->BkColor); }
void CSynopticCmdTarget::SetBackColor(LONG v) {
    Screen->BkColor = static_cast<COLORREF>(v);
    // The setters here send hint 2 after a colour or fill change and hint 5 after a change of
    // size, fit or background image. A new setter has to pick the one that matches what it alters.
    Screen->UpdateAllViews(2, nullptr);
}
BSTR CSynopticCmdTarget::GetBackGroundFileBitmap() { return Text(Screen->BackImageFile); }
void CSynopticCmdTarget::SetBackGroundFileBitmap(LPCTSTR v) {
    Screen->BackImageFile = Str(v);
    // The image file can change the layout of the background as well as its look, so this goes
    // with the size settings and their hint.
    Screen->UpdateAllViews(5, nullptr);
}
SHORT CSynopticCmdTarget::GetXBackImage() { return static_cast<SHORT>(Screen->XBackImage); }
void CSynopticCmdTarget::SetXBackImage(SHORT v) {
    Screen->XBackImage = v;
    Screen->UpdateAllViews(5, nullptr);
}
SHORT CSynopticCmdTarget::GetYBackImage() { return static_cast<SHORT>(Screen->YBackImage); }
void CSynopticCmdTarget::SetYBackImage(SHORT v) {
    Screen->YBackImage = v;
    Screen->UpdateAllViews(5, nullptr);
}
SHORT CSynopticCmdTarget::GetCXBackImage() { return static_cast<SHORT>(Screen->CXBackImage); }
void CSynopticCmdTarget::SetCXBackImage(SHORT v) {
    Screen->CXBackImage = v;
    Screen->UpdateAllViews(5, nullptr);
}
SHORT CSynopticCmdTarget::GetCYBackImage() { return static_cast<SHORT>(Screen->CYBackImage); }
void CSynopticCmdTarget::SetCYBackImage(SHORT v) {
    Screen->CYBackImage = v;
    Screen->UpdateAllViews(5, nullptr);
}
// The property is a VT_I2 in the dispatch map, so sizes travel as signed 16-bit values, up to
// 32767.
SHORT CSynopticCmdTarget::GetSynopticWidth() { return static_cast<SHORT>(Screen->SizeX); }
void CSynopticCmdTarget::SetSynopticWidth(SHORT v) {
    Screen->SizeX = v;
    Screen->UpdateAllViews(5, nullptr);
}
SHORT CSynopticCmdTarget::GetSynopticHeight() { return static_cast<SHORT>(Screen->SizeY); }
void CSynopticCmdTarget::SetSynopticHeight(SHORT v) {
    Screen->SizeY = v;
    Screen->UpdateAllViews(5, nullptr);
}
// The range tests are on the signed value: a negative one is kept as its
// low byte.
SHORT CSynopticCmdTarget::GetGradientFill() { return Screen->GradientFill; }
void CSynopticCmdTarget::SetGradientFill(SHORT v) {
    // Tested before anything is stored, so a refused value leaves the screen as it was. 11 is
    // accepted and 12 raises the error; -1 passes and is stored as 255, which is also what the
    // getter then returns.
    if (v > 11) InvalidParameter();
    Screen->GradientFill = static_cast<BYTE>(v);
    Screen->UpdateAllViews(2, nullptr);
}
SHORT CSynopticCmdTarget::GetNumColors() { return Screen->NumColors; }
void CSynopticCmdTarget::SetNumColors(SHORT v) {
    // Follows the same pattern as SetGradientFill: 0 and 1 are accepted, 2 raises the error. With
    // 1 stored, CaptureToFile makes a one-bit bitmap.
    if (v > 1) InvalidParameter();
    Screen->NumColors = static_cast<BYTE>(v);
    Screen->UpdateAllViews(2, nullptr);
}
LONG CSynopticCmdTarget::GetGradientColor() { return static_cast<LONG>(Screen->GradientColor); }
void CSynopticCmdTarget::SetGradientColor(LONG v) {
    Screen->GradientColor = static_cast<COLORREF>(v);
    Screen->UpdateAllViews(2, nullptr);
}
BOOL CSynopticCmdTarget::GetFitInWindow() { return Bool(Screen->FitInWindow); }
void CSynopticCmdTarget::SetFitInWindow(BOOL v) {
    // Any nonzero value counts as true; the getter gives it back as -1.
    Screen->FitInWindow = v != 0;
    Screen->UpdateAllViews(5, nullptr);
}
BOOL CSynopticCmdTarget::GetNonDestroyable() { return Bool(Screen->NonDestroyable); }
// Only stored: this setting and the plain ones after it send no view update, so a change takes
// effect when the code that uses the value next reads it.
void CSynopticCmdTarget::SetNonDestroyable(BOOL v) { Screen->NonDestroyable = v != 0; }
BOOL CSynopticCmdTarget::GetGlobalContainerName() { return Bool(Screen->GlobalContainerName); }
void CSynopticCmdTarget::SetGlobalContainerName(BOOL v) { Screen->GlobalContainerName = v != 0; }
BOOL CSynopticCmdTarget::GetSeparateThread() { return Bool(Screen->SeparateThread); }
void CSynopticCmdTarget::SetSeparateThread(BOOL v) { Screen->SeparateThread = v != 0; }
BOOL CSynopticCmdTarget::GetCyclicExecution() { return Bool(Screen->CyclicSynapseExecution); }
void CSynopticCmdTarget::SetCyclicExecution(BOOL v) { Screen->CyclicSynapseExecution = v != 0; }
BSTR CSynopticCmdTarget::GetLayerVariable() { return Text(Screen->LayerVariable); }
void CSynopticCmdTarget::SetLayerVariable(LPCTSTR v) { Screen->LayerVariable = Str(v); }
BSTR CSynopticCmdTarget::GetSynopticPublicSource() { return Text(Screen->SynopticPublicSource); }
void CSynopticCmdTarget::SetSynopticPublicSource(LPCTSTR v) { Screen->SynopticPublicSource = Str(v); }
LONG CSynopticCmdTarget::GetSynopticID() { return static_cast<LONG>(Screen->ID); }
void CSynopticCmdTarget::SetSynopticID(LONG v) { Screen->ID = v; }
LONG CSynopticCmdTarget::GetFastTickFrequency() { return static_cast<LONG>(Screen->FastTimerFreq); }
// The bits are kept through the unsigned type: -1 is stored as 0xFFFFFFFF and reads back as -1.
// The other tick settings convert the same way.
void CSynopticCmdTarget::SetFastTickFrequency(LONG v) { Screen->FastTimerFreq = static_cast<DWORD>(v); }
LONG CSynopticCmdTarget::GetFastTickCounter() { return static_cast<LONG>(Screen->MaxCounterFast); }
void CSynopticCmdTarget::SetFastTickCounter(LONG v) { Screen->MaxCounterFast = static_cast<DWORD>(v); }
LONG CSynopticCmdTarget::GetSlowTickFrequency() { return static_cast<LONG>(Screen->SlowTimerFreq); }
void CSynopticCmdTarget::SetSlowTickFrequency(LONG v) { Screen->SlowTimerFreq = static_cast<DWORD>(v); }
LONG CSynopticCmdTarget::GetSlowTickCounter() { return static_cast<LONG>(Screen->MaxCounterSlow); }
void CSynopticCmdTarget::SetSlowTickCounter(LONG v) { Screen->MaxCounterSlow = static_cast<DWORD>(v); }
// Without a view a zoom write is lost.
DOUBLE CSynopticCmdTarget::GetZoomFactorX() { return Screen->m_zoomX; }
void CSynopticCmdTarget::SetZoomFactorX(DOUBLE v) {
    // The zoom goes through the view, which takes both factors together, so the other axis is
    // passed at its current value.
    if (CSynopticView* view = Screen->GetSynopticView()) view->ApplyZoom(v, Screen->m_zoomY, 0, 0);
}
DOUBLE CSynopticCmdTarget::GetZoomFactorY() { return Screen->m_zoomY; }
void CSynopticCmdTarget::SetZoomFactorY(DOUBLE v) {
    if (CSynopticView* view = Screen->GetSynopticView()) view->ApplyZoom(Screen->m_zoomX, v, 0, 0);
}
BSTR CSynopticCmdTarget::GetParameterFileName() { return Text(Screen->GetParameterFile()); }
void CSynopticCmdTarget::SetParameterFileName(LPCTSTR v) {
    // The name has to be set before the load, which takes no argument of its own. Assigning the
    // property therefore reloads the parameters at once, even when the name is the same.
    Screen->SetParameterFile(Str(v));
    Screen->LoadParameterFile();
}
BSTR CSynopticCmdTarget::GetParameterVariable(LPCTSTR name) {
    CString value;
    // An unknown parameter reads as an empty string, not as a script error, so a script cannot
    // tell it from a parameter that is empty.
    if (!Screen->GetParameter(Str(name), value)) value.Empty();
    return Text(value);
}
BOOL CSynopticCmdTarget::GetSynapsisExecution() { return Bool(Screen->IsSynapseLogicRunning()); }
void CSynopticCmdTarget::SetSynapsisExecution(BOOL v) {
    // Stopping is possible at any time, but starting is ignored unless the global running flag is
    // set. A script that needs to know reads the property back.
    if (!v)
        Screen->StopSynapseLogic();
    else if (GetGlobalData().m_bRunning)
        Screen->ExecuteSynapseLogic();
}

// ---- objects ----------------------------------------------------------------------------------

LPDISPATCH CSynopticCmdTarget::GetSubObject(LPCTSTR name) {
    CDrawObj* object = FindByName(*Screen, Str(name));
    // TRUE adds a reference, which belongs to the script that receives the pointer. An unknown
    // name gives null, not an error.
    return object ? object->GetIDispatch(TRUE) : nullptr;
}

// Always answers with no object; the member is present so that its name and identifier still
// resolve for scripts.
LPDISPATCH CSynopticCmdTarget::GetAbsoluteSubObject(LPCTSTR) { return nullptr; }

LPDISPATCH CSynopticCmdTarget::GetObjectByUniqueID(LONG id) {
    CDrawObj* object = Screen->FindObjectByUniqueID(id);
    return object ? object->GetIDispatch(TRUE) : nullptr;
}

// Builds an object, gives it shape, name, script and number, and only then adds it to the screen
// and tells the views. A type outside 0 to 10 is an error only when a name was given; without one
// it falls through to a plain "base" object.
LPDISPATCH CSynopticCmdTarget::CreateNewSymbol(LPCTSTR name, LPCTSTR code, SHORT type) {
    const CString symbol = Str(name);
    if ((type < 0 || type > 10) && !symbol.IsEmpty()) InvalidParameter();
    static const char16_t* const kShapes[] = {u"rect", u"rrect",   u"arc",  u"chord",
                                              u"pie",  u"ellipse", u"line", u"rect"};
    // Types 0 to 7 index kShapes, so this test also guards the array. Type 8 makes a "poly"
    // object, and 9 and 10 a "base" object with no shape set.
    const bool shape = type >= 0 && type <= 7;
    CDrawObj* object = CreateDrawObjectByName(shape ? u"base" : type == 8 ? u"poly" : u"base", 0);
    if (!object) return nullptr;
    if (shape) {
        // The shape kind through the object's own stored form.
        markup::CMarkupArchive ar(0);
        CString doc =
            CString(u"<child><type x=\"0\" y=\"0\" width=\"0\" height=\"0\">") + kShapes[type] + u"</type></child>";
        // If the small document does not parse, the object simply keeps its default shape.
        // IntoElem steps inside the child element, where SerializeXML looks for the type.
        if (ar.SetDoc(doc.GetString()) && ar.FindElem(u"child")) {
            ar.IntoElem();
            object->SerializeXML(ar);
        }
    }
    // Type 7 is a rectangle reduced to its text: no outline, no filling and a starting caption.
    // RegisterTexts must run first, or the caption may have no string to load.
    if (type == 7) {
        RegisterTexts();
        object->Pen.lopnStyle = PS_NULL;
        object->Pen.lopnWidth = POINT{0, 0};
        object->Brush.lbStyle = BS_HOLLOW;
        object->Text = LoadStringResource(IDS_TEXT_OBJECT);
    }
    object->SetName(symbol);
    if (code && *code) object->SetScriptText(CString(code));
    object->AssignObjectNumber(Screen->m_nObjectCounter);
    // The object joins the screen's list before the views are told: hint 6 carries the new object,
    // and hint 5 then follows as after other layout changes.
    Screen->AddDrawObject(object);
    object->SetScreen(Screen);
    Screen->UpdateAllViews(6, object);
    Screen->UpdateAllViews(5, nullptr);
    // The result is looked up by name, so if the name was already taken, the first object with it
    // in the list is returned.
    return GetSubObject(name);
}

BOOL CSynopticCmdTarget::DestroySymbol(LPCTSTR name) {
    CDrawObj* object = FindByName(*Screen, Str(name));
    if (!object) return 0;
    // Not from inside one of the object's own handlers.
    IDrawScriptHost* host = GetDrawScriptHost();
    // Deleting an object while its own script runs would remove the code under execution. The call
    // answers 0 and changes nothing, so a script may try again later from elsewhere.
    if (object->ScriptObject && host && host->IsScriptRunning(*object)) return 0;
    // The order matters: the object is stopped, then taken off the list, then reported to the
    // views with hint 7 while the pointer is still valid, and deleted last.
    object->StopRuntime();
    Screen->RemoveDrawObject(object);
    Screen->UpdateAllViews(7, object);
    Screen->UpdateAllViews(5, nullptr);
    object->DeleteFromScreen(TRUE);
    return -1;
}

LPDISPATCH CSynopticCmdTarget::GetFocus() {
    CSynopticView* view = Screen->GetSynopticView();
    // Without a view, or with nothing focused, the script receives null.
    CDrawObj* focus = view ? view->GetFocusObject() : nullptr;
    return focus ? focus->GetIDispatch(TRUE) : nullptr;
}

BOOL CSynopticCmdTarget::SetFocusTo(LPCTSTR name) {
    CSynopticView* view = Screen->GetSynopticView();
    if (!view || view->IsSuspended()) return 0;
    // Only objects in the view's input list can take the focus; the name of any other object gives
    // 0, as does a suspended view.
    for (CDrawObj* object : view->GetObjectList(CSynopticView::LIST_INPUT))
        if (object && object->Name == Str(name)) {
            view->SetFocusObject(object);
            view->ClearSkipNextChar();
            return -1;
        }
    return 0;
}

void CSynopticCmdTarget::SetSynapsisVisible(BOOL on) { Screen->SetSynapsisVisible(on != 0); }

// ---- screen and window ----------------------------------------------------------------------------

BSTR CSynopticCmdTarget::GetFrameTitle() {
    CSynopticView* view = Screen->GetSynopticView();
    // A client copy is treated as having no frame, so its title reads as empty and SetFrameTitle
    // leaves everything unchanged.
    CWnd* frame = view && !Screen->IsClientCopy() ? view->GetParent() : nullptr;
    CString title;
    if (frame) frame->GetWindowText(title);
    return Text(title);
}

void CSynopticCmdTarget::SetFrameTitle(LPCTSTR v) {
    CSynopticView* view = Screen->GetSynopticView();
    CWnd* frame = view && !Screen->IsClientCopy() ? view->GetParent() : nullptr;
    if (frame) frame->SetWindowText(Str(v));
}

void CSynopticCmdTarget::SetRedraw(BOOL on) {
    CSynopticView* view = Screen->GetSynopticView();
    if (!view || !view->GetSafeHwnd()) return;
    view->SendMessage(WM_SETREDRAW, on ? TRUE : FALSE, 0);
    // Windows does not repaint by itself what changed while drawing was off, so switching it on
    // again has to invalidate the whole window.
    if (on) view->Invalidate(TRUE);
}

void CSynopticCmdTarget::CloseSynoptic() {
    if (Screen->IsClientCopy()) {
        // The client decides what it shows: its connection goes back.
        if (IScreenClientLink* client = Screen->GetServingClient()) client->ReturnToPreviousScreen();
        return;
    }
    CSynopticView* view = Screen->GetSynopticView();
    CWnd* frame = view ? view->GetParent() : nullptr;
    if (!frame || !frame->GetSafeHwnd()) return;
    // A screen in the main window gives way to the startup screen, which
    // hides it; its frame closes it later.
    if (dynamic_cast<CChildFrame*>(frame)) {
        // If the startup screen cannot be opened, or there is no project, control falls through
        // and the frame is closed like any other.
        IScreenProject* project = GetScreenProject();
        if (project && Screen->GetProject() && project->OpenStartupScreen(Screen->GetProject())) return;
    }
    // Posted, not sent: the script that called this may belong to the very screen being closed,
    // and the close is handled only after the call has returned.
    frame->PostMessage(WM_CLOSE, 0, 0);
}

BOOL CSynopticCmdTarget::SetWindowPos(SHORT x, SHORT y, SHORT width, SHORT height, SHORT show) {
    // Hiding and minimising are refused before anything moves, so a script cannot make the screen
    // disappear this way.
    if (Screen->IsClientCopy() || show == SW_HIDE || show == SW_MINIMIZE) return 0;
    CSynopticView* view = Screen->GetSynopticView();
    CWnd* frame = view ? view->GetParent() : nullptr;
    if (!frame || !frame->GetSafeHwnd()) return 0;
    // Position and size change without altering the window order or taking activation; the show
    // command follows separately and may still maximise the window.
    frame->SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    frame->ShowWindow(show);
    return -1;
}

namespace {
// An argument the script left out arrives as VT_ERROR and is not written.
void PutLong(const VARIANT& arg, LONG value) {
    if (arg.vt == VT_ERROR) return;
    // The dispatcher hands over the script's own variable behind a reference.
    VARIANT* target = const_cast<VARIANT*>(&arg);
    // Frees what the variable held, such as a string, before its type is overwritten; otherwise
    // that content would leak.
    VariantClear(target);
    target->vt = VT_I4;
    target->lVal = value;
}
}  // namespace

BOOL CSynopticCmdTarget::GetWindowPos(const VARIANT& x, const VARIANT& y, const VARIANT& width, const VARIANT& height,
                                      const VARIANT& show) {
    // A client copy has no window position of its own to report and leaves all five arguments as
    // they are.
    if (Screen->IsClientCopy()) return 0;
    CSynopticView* view = Screen->GetSynopticView();
    CWnd* frame = view ? view->GetParent() : nullptr;
    if (!frame || !frame->GetSafeHwnd()) return -1;
    RECT r{};
    // Edges are in screen coordinates, and width and height include the frame: edges at 200 and
    // 1000 give a width of 800.
    frame->GetWindowRect(&r);
    PutLong(x, r.left);
    PutLong(y, r.top);
    PutLong(width, r.right - r.left);
    PutLong(height, r.bottom - r.top);
    // Reports only shown or hidden; a maximised window also reads as SW_SHOW.
    PutLong(show, frame->IsWindowVisible() ? SW_SHOW : SW_HIDE);
    return -1;
}

// Minutes east of Greenwich, daylight saving included while it applies; a
// copy served to a network client answers with its client's offset.
SHORT CSynopticCmdTarget::GetTimeZone() {
    if (Screen->IsClientCopy()) {
        LONG minutes = 0;
        IScreenClientLink* client = Screen->GetServingClient();
        // When the client cannot tell its offset, the code below answers with that of the machine
        // running the screen.
        if (client && client->GetClientUtcOffset(minutes)) return static_cast<SHORT>(minutes);
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff is in seconds east of UTC: 7200 gives 120, and -18000 gives -300.
    return static_cast<SHORT>(local.tm_gmtoff / 60);
}

BOOL CSynopticCmdTarget::IsRemoteClientView() { return Bool(Screen->IsClientCopy()); }

namespace {
// Posts the zoom as a menu command would arrive, so it runs after the script call has returned.
// The result -1 means the command was addressed to a view window, not that the zoom has changed
// yet.
BOOL PostZoom(CResourceSynoptic* screen, UINT command) {
    CSynopticView* view = screen->GetSynopticView();
    if (!view || !view->GetSafeHwnd()) return 0;
    view->PostMessage(WM_COMMAND, command, 0);
    return -1;
}
}  // namespace

BOOL CSynopticCmdTarget::ZoomIn() { return PostZoom(Screen, 26753); }

BOOL CSynopticCmdTarget::PrintSynoptic(SHORT mode, const VARIANT& keep) {
    if (Screen->IsClientCopy()) return 0;
    // Also guards the lookup in commands further down, which has exactly one entry for each of the
    // modes 0, 1 and 2.
    if (mode < 0 || mode > 2) InvalidParameter();
    bool keepProportions = false;
    // An argument left out counts as false, and so does one that cannot be converted to a boolean;
    // neither raises an error.
    if (keep.vt != VT_ERROR) {
        VARIANT b;
        VariantInit(&b);
        keepProportions = SUCCEEDED(VariantChangeType(&b, &keep, 0, VT_BOOL)) && b.boolVal != 0;
    }
    // Stored before the command is posted, because the command is handled later and the setting
    // has to be in place by then.
    Screen->m_bKeepPrintProportions = keepProportions;
    static const UINT commands[] = {0xE107, 0xE108, 0xE109};
    CSynopticView* view = Screen->GetSynopticView();
    if (view && view->GetSafeHwnd()) view->PostMessage(WM_COMMAND, commands[mode], 0);
    return -1;
}

BOOL CSynopticCmdTarget::SaveImageToFile(LPCTSTR file, SHORT type) {
    // The type is checked although CaptureToFile writes a bitmap file whatever it says, so scripts
    // still get an error for a value outside 0 to 3.
    if (type < 0 || type > 3) InvalidParameter();
    CSynopticView* view = Screen->GetSynopticView();
    if (!view || !view->GetSafeHwnd()) return 0;
    // Passing options instead of null matters when there is no memory bitmap: CaptureToFile limits
    // the picture to the display's area only when it receives some.
    const CSynopticView::CaptureOptions nothingAsked;
    return Bool(view->CaptureToFile(Str(file), &nothingAsked, type) != FALSE);
}

// The picture SaveImageToFile would write, as bytes: written to a file of
// the temporary folder, read back whole and removed.
VARIANT CSynopticCmdTarget::GetImage(SHORT type) {
    VARIANT result;
    // The result starts as an empty variant, and each failure below returns it that way. A script
    // tests for empty; only a wrong type raises an error.
    VariantInit(&result);
    if (type < 0 || type > 3) InvalidParameter();
    CSynopticView* view = Screen->GetSynopticView();
    if (!view || !view->GetSafeHwnd() || !view->GetMemoryDC()) return result;
    char16_t folder[MAX_PATH + 1] = {}, path[MAX_PATH + 1] = {};
    // With 0 as its number, GetTempFileNameW picks a free name and creates the file, so from here
    // on the file exists and has to be deleted.
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, u"IMG", 0, path)) return result;
    const CSynopticView::CaptureOptions nothingAsked;
    std::vector<BYTE> bytes;
    if (view->CaptureToFile(CString(path), &nothingAsked, type)) {
        HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            const DWORD size = GetFileSize(file, nullptr);
            if (size != INVALID_FILE_SIZE) {
                bytes.resize(size);
                DWORD read = 0;
                // A failed or short read discards everything, so a script never receives part of a
                // picture.
                if (!ReadFile(file, bytes.data(), size, &read, nullptr) || read != size) bytes.clear();
            }
            CloseHandle(file);
        }
    }
    // Done whether or not the capture and the read succeeded, and after the handle is closed,
    // since an open one without delete sharing would block it.
    DeleteFileW(path);
    if (bytes.empty()) return result;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (!array) return result;
    void* data = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(array, &data))) {
        std::copy(bytes.begin(), bytes.end(), static_cast<BYTE*>(data));
        SafeArrayUnaccessData(array);
        // From here the array belongs to the variant and is freed with it by the receiver. If its
        // data could not be accessed, it is destroyed here instead.
        result.vt = VT_ARRAY | VT_UI1;
        result.parray = array;
    } else {
        SafeArrayDestroy(array);
    }
    return result;
}

LPDISPATCH CSynopticCmdTarget::GetActiveUserObject() {
    IScreenProject* project = GetScreenProject();
    // Asks the project only when both a project service and the screen's own project exist;
    // otherwise the script receives null.
    return project && Screen->GetProject() ? project->GetActiveUserDispatch(Screen->GetProject()) : nullptr;
}
BOOL CSynopticCmdTarget::ZoomOut() { return PostZoom(Screen, 26754); }
BOOL CSynopticCmdTarget::ZoomTo() { return PostZoom(Screen, 26755); }

// ---- aliases ---------------------------------------------------------------------------------------

BSTR CSynopticCmdTarget::GetAliasListName() { return Text(Joined(Screen->m_aliases.get(), true)); }
BSTR CSynopticCmdTarget::GetAliasListValue() { return Text(Joined(Screen->m_aliases.get(), false)); }
BSTR CSynopticCmdTarget::GetAlias(LPCTSTR name) {
    CString value;
    // An unknown alias reads as an empty string, just as an unknown parameter does.
    if (!Screen->GetAlias(Str(name), value)) value.Empty();
    return Text(value);
}
BOOL CSynopticCmdTarget::SetAlias(LPCTSTR name, LPCTSTR value) {
    // Goes through the screen and not through m_aliases, which may be null; the other alias
    // members test for that.
    Screen->SetAlias(Str(name), Str(value));
    return -1;
}
BOOL CSynopticCmdTarget::RemoveAlias(LPCTSTR name) {
    // True only if the alias existed and was removed. No alias map, or an unknown name, gives
    // false.
    return Bool(Screen->m_aliases && Screen->m_aliases->RemoveKey(Str(name)));
}
void CSynopticCmdTarget::RemoveAllAliases() {
    if (Screen->m_aliases) Screen->m_aliases->RemoveAll();
}

SHORT CSynopticCmdTarget::GetInstanceNumber() { return 0; }
// Constant answers for properties with no setting behind them, such as ScrollPositionX or
// EnableScrollBars. Together with the empty setters they let scripts read and write these names
// without an error, but a written value is not kept.
SHORT CSynopticCmdTarget::GetZero() { return 0; }
void CSynopticCmdTarget::SetIgnoredShort(SHORT) {}
BOOL CSynopticCmdTarget::GetFalse() { return 0; }
void CSynopticCmdTarget::SetIgnoredBool(BOOL) {}

// Every member keeps the identifier scripts compiled against.
BEGIN_DISPATCH_MAP(CSynopticCmdTarget, CCmdTarget)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "BackColor", 1, GetBackColor, SetBackColor, VT_I4)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "BackGroundFileBitmap", 2, GetBackGroundFileBitmap, SetBackGroundFileBitmap,
                    VT_BSTR)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "BackGroundFileBitmapTile", 3, GetFalse, SetIgnoredBool, VT_BOOL)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "XBackImage", 4, GetXBackImage, SetXBackImage, VT_I2)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "YBackImage", 5, GetYBackImage, SetYBackImage, VT_I2)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "GradientFill", 6, GetGradientFill, SetGradientFill, VT_I2)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "GradientColor", 7, GetGradientColor, SetGradientColor, VT_I4)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "ParameterFileName", 8, GetParameterFileName, SetParameterFileName, VT_BSTR)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "SynapsisExecution", 9, GetSynapsisExecution, SetSynapsisExecution, VT_BOOL)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "ScrollPositionX", 10, GetZero, SetIgnoredShort, VT_I2)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "ScrollPositionY", 11, GetZero, SetIgnoredShort, VT_I2)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "FrameTitle", 12, GetFrameTitle, SetFrameTitle, VT_BSTR)
DISP_FUNCTION_ID(CSynopticCmdTarget, "GetSubObject", 13, GetSubObject, VT_DISPATCH, VTS_BSTR)
DISP_FUNCTION_ID(CSynopticCmdTarget, "CreateNewSymbol", 14, CreateNewSymbol, VT_DISPATCH, VTS_BSTR VTS_BSTR VTS_I2)
DISP_FUNCTION_ID(CSynopticCmdTarget, "DestroySymbol", 15, DestroySymbol, VT_BOOL, VTS_BSTR)
DISP_FUNCTION_ID(CSynopticCmdTarget, "GetFocus", 16, GetFocus, VT_DISPATCH, VTS_NONE)
DISP_FUNCTION_ID(CSynopticCmdTarget, "SetFocusTo", 17, SetFocusTo, VT_BOOL, VTS_BSTR)
DISP_FUNCTION_ID(CSynopticCmdTarget, "GetParameterVariable", 18, GetParameterVariable, VT_BSTR, VTS_BSTR)
DISP_FUNCTION_ID(CSynopticCmdTarget, "SetRedraw", 19, SetRedraw, VT_EMPTY, VTS_BOOL)
DISP_FUNCTION_ID(CSynopticCmdTarget, "GetAbsoluteSubObject", 20, GetAbsoluteSubObject, VT_DISPATCH, VTS_BSTR)
DISP_FUNCTION_ID(CSynopticCmdTarget, "GetObjectByUniqueID", 21, GetObjectByUniqueID, VT_DISPATCH, VTS_I4)
DISP_FUNCTION_ID(CSynopticCmdTarget, "SetSynapsisVisible", 22, SetSynapsisVisible, VT_EMPTY, VTS_BOOL)
DISP_FUNCTION_ID(CSynopticCmdTarget, "CloseSynoptic", 23, CloseSynoptic, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(CSynopticCmdTarget, "SetWindowPos", 25, SetWindowPos, VT_BOOL, VTS_I2 VTS_I2 VTS_I2 VTS_I2 VTS_I2)
DISP_FUNCTION_ID(CSynopticCmdTarget, "GetWindowPos", 26, GetWindowPos, VT_BOOL,
                 VTS_VARIANT VTS_VARIANT VTS_VARIANT VTS_VARIANT VTS_VARIANT)
DISP_FUNCTION_ID(CSynopticCmdTarget, "GetTimeZone", 56, GetTimeZone, VT_I2, VTS_NONE)
DISP_FUNCTION_ID(CSynopticCmdTarget, "IsRemoteClientView", 27, IsRemoteClientView, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CSynopticCmdTarget, "PrintSynoptic", 24, PrintSynoptic, VT_BOOL, VTS_I2 VTS_VARIANT)
DISP_FUNCTION_ID(CSynopticCmdTarget, "SaveImageToFile", 31, SaveImageToFile, VT_BOOL, VTS_BSTR VTS_I2)
DISP_FUNCTION_ID(CSynopticCmdTarget, "GetActiveUserObject", 53, GetActiveUserObject, VT_DISPATCH, VTS_NONE)
DISP_FUNCTION_ID(CSynopticCmdTarget, "GetImage", 32, GetImage, VT_VARIANT, VTS_I2)
DISP_FUNCTION_ID(CSynopticCmdTarget, "ZoomTo", 28, ZoomTo, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CSynopticCmdTarget, "ZoomIn", 29, ZoomIn, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CSynopticCmdTarget, "ZoomOut", 30, ZoomOut, VT_BOOL, VTS_NONE)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "SynopticID", 33, GetSynopticID, SetSynopticID, VT_I4)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "SynopticWidth", 34, GetSynopticWidth, SetSynopticWidth, VT_I2)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "SynopticHeight", 35, GetSynopticHeight, SetSynopticHeight, VT_I2)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "CXBackImage", 36, GetCXBackImage, SetCXBackImage, VT_I2)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "CYBackImage", 37, GetCYBackImage, SetCYBackImage, VT_I2)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "NonDestroyable", 38, GetNonDestroyable, SetNonDestroyable, VT_BOOL)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "GlobalContainerName", 39, GetGlobalContainerName, SetGlobalContainerName,
                    VT_BOOL)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "FitInWindow", 40, GetFitInWindow, SetFitInWindow, VT_BOOL)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "EnableScrollBars", 41, GetFalse, SetIgnoredBool, VT_BOOL)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "ShowOnMDITabsFlag", 42, GetFalse, SetIgnoredBool, VT_BOOL)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "SeparateThread", 43, GetSeparateThread, SetSeparateThread, VT_BOOL)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "CyclicExecution", 44, GetCyclicExecution, SetCyclicExecution, VT_BOOL)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "LayerVariable", 45, GetLayerVariable, SetLayerVariable, VT_BSTR)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "FastTickFrequency", 46, GetFastTickFrequency, SetFastTickFrequency, VT_I4)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "FastTickCounter", 47, GetFastTickCounter, SetFastTickCounter, VT_I4)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "SlowTickFrequency", 48, GetSlowTickFrequency, SetSlowTickFrequency, VT_I4)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "SlowTickCounter", 49, GetSlowTickCounter, SetSlowTickCounter, VT_I4)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "ZoomFactorX", 50, GetZoomFactorX, SetZoomFactorX, VT_R8)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "ZoomFactorY", 51, GetZoomFactorY, SetZoomFactorY, VT_R8)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "SynopticPublicSource", 52, GetSynopticPublicSource, SetSynopticPublicSource,
                    VT_BSTR)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "NumColors", 54, GetNumColors, SetNumColors, VT_I2)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "UseAntialiasing", 55, GetFalse, SetIgnoredBool, VT_BOOL)
DISP_FUNCTION_ID(CSynopticCmdTarget, "GetAliasListName", 57, GetAliasListName, VT_BSTR, VTS_NONE)
DISP_FUNCTION_ID(CSynopticCmdTarget, "GetAlias", 58, GetAlias, VT_BSTR, VTS_BSTR)
DISP_FUNCTION_ID(CSynopticCmdTarget, "SetAlias", 59, SetAlias, VT_BOOL, VTS_BSTR VTS_BSTR)
DISP_FUNCTION_ID(CSynopticCmdTarget, "RemoveAlias", 60, RemoveAlias, VT_BOOL, VTS_BSTR)
DISP_FUNCTION_ID(CSynopticCmdTarget, "RemoveAllAliases", 61, RemoveAllAliases, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(CSynopticCmdTarget, "GetAliasListValue", 62, GetAliasListValue, VT_BSTR, VTS_NONE)
DISP_PROPERTY_EX_ID(CSynopticCmdTarget, "MaxInstances", 63, GetZero, SetIgnoredShort, VT_I2)
DISP_FUNCTION_ID(CSynopticCmdTarget, "GetInstanceNumber", 64, GetInstanceNumber, VT_I2, VTS_NONE)
END_DISPATCH_MAP()

// ---- what the objects' automation asks of the screen ---------------------------------------

bool CResourceSynoptic::MoveInDrawingOrder(CDrawObj* object, int move) {
    // Rearranges m_objects, whose order is the drawing order. Moves 0 and 1 go one step towards
    // the back or the front; 2 goes all the way to the back, and any other value all the way to
    // the front. False means the object is not listed or is already at that end.
    auto at = std::find(m_objects.begin(), m_objects.end(), object);
    if (at == m_objects.end()) return false;
    // The head of the list is drawn first: the back.
    const bool toHead = move == 0 || move == 2;
    // Besides reporting that there is nothing to do, this keeps at - 1 and at + 1 below on real
    // elements.
    if (toHead ? at == m_objects.begin() : at + 1 == m_objects.end()) return false;
    switch (move) {
    case 0: std::iter_swap(at, at - 1); break;
    case 1: std::iter_swap(at, at + 1); break;
    // A rotation moves one object and keeps the order of the others: from A, B, C, D, sending C to
    // the back gives C, A, B, D. A swap of C with A would disturb B's place relative to A.
    case 2: std::rotate(m_objects.begin(), at, at + 1); break;
    default: std::rotate(at, at + 1, m_objects.end()); break;
    }
    // The view keeps object lists of its own, which have to be rebuilt to follow the new order.
    if (CSynopticView* view = GetSynopticView()) view->RebuildObjectLists();
    return true;
}

void CResourceSynoptic::CloseFromObject() {
    // A copy served to a network client is closed by its client: only the
    // client's record of shown screens turns back.
    if (!IsClientCopy()) {
        // A screen shown locally closes fully; the branch below leaves the copy itself open and,
        // without a serving client, does nothing.
        CloseSynoptic();
    } else if (IScreenClientLink* client = GetServingClient()) {
        client->RotateScreensBack();
    }
}
