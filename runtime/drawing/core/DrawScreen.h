// IDrawScreen: what a drawing object asks of the screen it stands on. The
// drawing library sits below the screens; the screen resource implements
// this interface and hands itself to each object it loads (SetScreen).
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Collections.h"

class CObject;
struct CRuntimeClass;
class CDrawObj;
class CWdeDoc;
class CCriticalSection;
class CDBVariableObj;
class ICommandOwner;
class CWnd;

// Update hints a screen passes to its views.
enum eDrawUpdateHint : int {
    DRAW_HINT_HIDDEN = 0,  // the object was hidden: forget hover and press state
    DRAW_HINT_OBJECT = 1,  // repaint the object's bounding area
    DRAW_HINT_RECT = 2,  // repaint the rectangle of a CSynopticUpdater
    DRAW_HINT_FORGET = 7,  // the view forgets the object
};

// The client types a network client names at its log-on.
enum : int32_t {
    REMOTE_CLIENT_MOBILE1 = 7777,  // "Mobile 1.0"
    REMOTE_CLIENT_MOBILE2 = 7778,  // "Mobile 2.0"
    REMOTE_CLIENT_JAVA = 7779,  // "Java Network"
    REMOTE_CLIENT_NATIVE_CE = 7780,  // "Native WinCE"
    REMOTE_CLIENT_NATIVE_WIN32 = 7781,  // "Native Win32"
};
// The mobile and Java clients: they show the served screen's picture only
// and answer none of its prompts.
inline bool IsWebClientType(int32_t type) { return type >= REMOTE_CLIENT_MOBILE1 && type <= REMOTE_CLIENT_JAVA; }

class IDrawScreen {
public:
    virtual ~IDrawScreen() = default;

    // 0 screen, 1 embedded report.
    virtual int GetScreenKind() const = 0;
    // A copy served to a network client: no message boxes, no output window.
    virtual bool IsClientCopy() const = 0;
    // The regional settings of the client a served copy runs for, as far as
    // that client has told them (an empty locale text: not told).
    struct ClientRegion {
        bool hasUtcOffset = false;
        LONG utcOffsetMinutes = 0;  // positive east, daylight saving included
        CString locale;  // as the client sent it (its language code)
    };
    virtual ClientRegion GetClientRegion() { return {}; }
    // The type the client of a served copy named at its log-on
    // (REMOTE_CLIENT_...); 0 for a screen that serves no client, or when the
    // connection keeps no type.
    virtual int32_t GetClientType() { return 0; }
    virtual CWdeDoc* GetProjectDocument() = 0;
    // The name shown in messages (title, else name).
    virtual CString GetTypeText() const = 0;

    // Passes an update to every view of the screen (CDocument::UpdateAllViews).
    virtual void UpdateAllViews(int hint, CObject* what) = 0;
    // Zoom factors of the first view, 1.0 without one.
    virtual void GetViewZoom(double& zoomX, double& zoomY) const = 0;
    // Scroll position of the first view; false without a view.
    virtual bool GetScrollPosition(POINT& position) const = 0;
    virtual DWORD GetLayerMask() const = 0;

    // The object list, symbols and run-time lists.
    virtual void AddDrawObject(CDrawObj* object) = 0;
    // Takes the object out of the screen's own list; false when it is not
    // there (a group's member, a copy being drawn or printed).
    virtual bool RemoveDrawObject(CDrawObj* object) = 0;
    virtual void AssignNewID(CDrawObj* object) = 0;
    virtual void RegisterObjectName(CDrawObj* object) = 0;
    virtual void UnregisterObjectName(CDrawObj* object) = 0;
    virtual void RemoveRuntimeObject(CDrawObj* object) = 0;
    virtual void QueueVisibilityChange(CDrawObj* object) = 0;
    virtual void CollectTiedObjects(CPtrList& objects) = 0;
    // Objects with anchors (groups searched), and one of them by its unique
    // ID; a screen without anchors has none.
    virtual void CollectAnchoredObjects(CPtrList&) {}
    virtual CDrawObj* FindAnchoredObject(DWORD uniqueId);

    // The change path: the pending-change lock guards every object's pending
    // set; QueueChangedObject takes the object-queue lock itself and ignores
    // an object already queued. Order: pending-change lock first.
    virtual CCriticalSection& GetPendingChangeLock() = 0;
    virtual void QueueChangedObject(CDrawObj* object) = 0;
    virtual void RegisterTimedObject(CDrawObj* object, bool slow) = 0;
    virtual void UnregisterTimedObject(CDrawObj* object) = 0;

    // Aliases and names: GetAlias answers whether the screen's table has the
    // alias at all (the value may be empty); AddAliasUser records an object
    // that must restart when the alias changes.
    virtual bool GetAlias(const CString& alias, CString& value) const = 0;
    virtual void AddAliasUser(const CString& alias, CDrawObj* user) = 0;
    virtual void ResolveAliasedName(CString& name) = 0;
    // The screen's local variables first, then the project database.
    virtual CDBVariableObj* GetVariableReference(const CString& name, BYTE& bit) = 0;
    // Texts queued for a network client (at most 50 each, oldest dropped).
    virtual void QueueClientMessage(const CString& text) = 0;
    virtual void QueueClientErrorMessage(const CString& text) = 0;
    // An object of a copy served to a network client wants the remote user's
    // input (its current text offered when hasText).
    virtual void RequestClientInput(CDrawObj* object, bool hasText) { (void)object, (void)hasText; }
    // A text after string-table lookup in the running project.
    virtual CString TranslateString(const CString& text) = 0;
    // The project's DATA folder (ending in a backslash) for the objects'
    // external settings files; empty without a project.
    virtual CString GetDataPath() = 0;
    // The owner of the command objects of the screen's drawing objects.
    virtual ICommandOwner* GetCommandOwner() = 0;

    // Child windows of objects (the list box's rows): the first view's
    // window as their parent; null without a view.
    virtual CWnd* GetViewWindow() { return nullptr; }
    // Makes the object the focus object of the first view (an object whose
    // child window took the keyboard focus by itself).
    virtual void SetFocusObject(CDrawObj* object) { (void)object; }
    // As SetFocusObject, for a window of the object's own that keeps the
    // keys it took (a list's control, a grid, a child of the view).
    virtual void FocusFromOwnWindow(CDrawObj* object, HWND window) { (void)object, (void)window; }
    // Tab typed in the focus object's own window (a grid), where the window
    // took the character: the first view's focus moves on as by its Tab.
    virtual void TabFromFocusObject(bool backwards) { (void)backwards; }
    // The focus object of the first view gives the keys to a window of its
    // own (a grid, a child of the view), and stays the focus object.
    virtual void HandKeysToWindow(CDrawObj* object, HWND window) { (void)object, (void)window; }
    // An object outside the object list (a tab page, with its objects) filed
    // in the views' input lists; all: every view rebuilds its lists instead.
    virtual void RegisterViewObject(CDrawObj* object, bool all) { (void)object, (void)all; }
    // The screen is drawn off-screen (capture, print) without its timers.
    virtual bool IsDrawnOffScreen() const { return false; }

    // ---- Input and access; the defaults are those of a screen without views.
    // False while the screen asks for exclusive write access and does not hold it.
    virtual bool HasExclusiveWriteAccess() const { return true; }
    // Another visible input object lies above object at the client point of
    // the first view.
    virtual BOOL IsPointCoveredAbove(CDrawObj* object, POINT point) {
        (void)object, (void)point;
        return FALSE;
    }
    // Gives the keyboard focus back to the first view's window.
    virtual void FocusFirstView() {}
    // The object's aliases changed while running: its outermost group restarts.
    virtual void QueueAliasedObject(CDrawObj* object) { (void)object; }
    // The object of the style source that styles objects of kind; null when none.
    virtual CDrawObj* FindStyleTemplate(const CRuntimeClass* kind) const {
        (void)kind;
        return nullptr;
    }
    // The name is a public symbol of the screen's public source (loaded on
    // first need).
    virtual bool IsPublicSymbolName(const CString& name) {
        (void)name;
        return false;
    }
    // The speed (pixels per second) above which a gesture counts as a flick.
    virtual double GetGestureThreshold() const { return 100; }
    // The public symbol of that name (after IsPublicSymbolName); null when none.
    virtual CDrawObj* FindPublicSymbol(const CString& name) const {
        (void)name;
        return nullptr;
    }
    // The value of a connection point of the object: written (0; -1 no such
    // point, -2 not an output) and read (false: no such point).
    virtual int SetSynapseValue(CDrawObj* object, const CString& name, const VARIANT& value) {
        (void)object, (void)name, (void)value;
        return -1;
    }
    virtual bool GetSynapseValue(CDrawObj* object, const CString& name, VARIANT& value) {
        (void)object, (void)name, (void)value;
        return false;
    }

    // The synapse logic as the objects' automation sees it: whether the
    // screen has one (and an execution order), building it afresh, and the
    // number of downstream objects of one connection point (0 when the
    // logic does not know it).
    virtual bool HasSynapseLogic() const { return false; }
    virtual bool HasSynapseOrder() const { return false; }
    virtual void RebuildSynapses() {}
    virtual int GetSynapseConnectionCount(CDrawObj* object, LONG anchorId) {
        (void)object, (void)anchorId;
        return 0;
    }

    // ---- What the object's automation asks of its screen.
    // The screen's automation object with a reference added; null when none.
    virtual IDispatch* GetAutomationDispatch() { return nullptr; }
    // Moves the object in the drawing order: 0 one place back, 1 one place
    // forward, 2 to the back, 3 to the front. False when it is not in the
    // list or already at that end.
    virtual bool MoveInDrawingOrder(CDrawObj* object, int move) {
        (void)object, (void)move;
        return false;
    }
    // The screen's close command, asked for by one of its objects.
    virtual void CloseFromObject() {}

    // ---- What the scripts of the screen's objects see.
    // The screen's script objects of local structures and arrays: their keys
    // ("-" + name + ".") and interfaces.
    virtual void GetScriptObjects(CPtrArray& dispatches, CStringArray& names) { (void)dispatches, (void)names; }
    // The objects of the screen's symbol map, each under its symbol name.
    virtual void GetSymbols(CStringArray& names, CPtrArray& objects) { (void)names, (void)objects; }
};

// The regional settings an object works in: those of the client a served
// copy runs for, as far as the client told them, else the station's.
struct ScreenRegion {
    CString locale;
    LONG utcOffsetMinutes;
};
ScreenRegion RegionOf(IDrawScreen* screen);
