// CResourceSynoptic: one screen of the project. A project resource loaded on
// first use (from its compiled file when that is fresh, else from its XML
// settings file) and the document its views show: settings, drawing objects
// in drawing order, local variables, aliases and parameter values, and the
// run-time queues that carry variable and object changes to the view's
// thread.
#pragma once

#include "platform/ui/Document.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/SyncObjects.h"
#include "platform/com/ComPtr.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/rtdb/DBVariablePlusBit.h"
#include "runtime/rtdb/CodeFileOwner.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"
#include "runtime/rtdb/ScriptVariableScope.h"
#include "runtime/rtdb/VariableReference.h"
#include "runtime/drawing/rcimage/RCImage.h"
#include "runtime/screens/ResourceBasicScript.h"
#include "runtime/screens/SynapseLogic.h"
#include "runtime/shell/frames/ScreenFrames.h"

#include <deque>
#include <map>
#include <string_view>
#include <unordered_map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class CArchive;
class CDC;
class CDrawObj;
class CFrameWnd;
class CWdeDoc;
class CDBVariableObj;
class CSynopticView;
class CScriptCode;
class CILCode;
class CSynopticCmdTarget;
namespace markup {
class CMarkupArchive;
}

// Open modes of a screen command.
enum eOpenSynopticMode : int {
    enum_ops_opennormal = 0,
    enum_ops_openmodal = 1,
    enum_ops_openframe = 2,
    enum_ops_opensafe = 3,
    enum_ops_print = 4,
    enum_ops_close = 5,
    enum_ops_executesynapse = 6,
    enum_ops_opennext = 7,
    enum_ops_openprev = 8,
    enum_ops_captureprint = 9,
    enum_ops_capturesave = 10,
};

// Seven values a screen command passes to printing and capture; -1 = not given.
struct SynopticPrintOptions {
    LONG keepProportions = 0, pageWidth = -1, pageHeight = -1, left = -1, right = -1, top = -1, bottom = -1;
};

// The view messages that carry work queued outside a tick.
inline constexpr UINT WM_SYNOPTIC_CHANGED_VARIABLES = 0x812c;
inline constexpr UINT WM_SYNOPTIC_CHANGED_OBJECTS = 0x812d;
inline constexpr UINT WM_SYNOPTIC_REPAINT = 0x812f;
inline constexpr UINT WM_SYNOPTIC_VISIBILITY = 0x8132;
// A network client's view size (lParam: width, height) for the view's own thread.
inline constexpr UINT WM_SYNOPTIC_CLIENT_SIZE = 0x8133;
inline constexpr UINT WM_SYNOPTIC_RECALC_LAYOUT = 0x8309;
// Posted to the main window: open the screen in lParam there.
inline constexpr UINT WM_MAINFRAME_OPEN_SYNOPTIC = 0x8514;

// The compiled file's header.
inline constexpr const char16_t* kCompiledVersion = u"4.0.1152.16";
inline constexpr const char16_t* kCompiledRuntimeName = u"SOLVANEHMICE";
inline constexpr int32_t kCompiledBuild = 1152;
inline constexpr const char16_t* kCompiledProductName = u"SolvaneHMI CE";

// The network-server connection that serves a screen copy: told when a text
// waits in one of the copy's queues (1020 messages, 1032 error messages).
// The copy's scripts also reach the client's screen record through it; each
// of those works under the connection's own lock. A connection that keeps no
// such record leaves them as they are (nothing changes for its client).
class IScreenClientLink {
public:
    virtual ~IScreenClientLink() = default;
    virtual void NotifyClient(UINT notification) = 0;
    // The copy's picture changed: a frame can be fetched.
    virtual void NotifyClientScreenChanged() {}
    // The screen's script closed the copy: the client goes back. The
    // requested screen name takes the previous name, the requested and
    // previous parameter texts are exchanged, and the previous name takes
    // the name shown until now (so a second close goes back again).
    virtual void ReturnToPreviousScreen() {}
    // An object of the copy closed its screen: the record's current and
    // previous screen entries are exchanged, the new previous one (the
    // screen left) is copied into a third entry, and a fourth entry moves
    // into a fifth while the fourth takes the value of the group's first.
    // Which of them the client is sent is the server's choice.
    virtual void RotateScreensBack() {}
    // The connection's record of what its client is shown, which the copy's
    // screen commands navigate; null when the connection keeps none.
    virtual ServedScreenState* GetServedScreenState() { return nullptr; }
    // The client's offset from UTC in minutes, positive east; false when the
    // connection has not been told one.
    virtual bool GetClientUtcOffset(LONG& minutes) {
        (void)minutes;
        return false;
    }
    // The client's locale text as the client sent it (its language code, or
    // language '-' country); false when the connection has not been told one.
    virtual bool GetClientLocale(CString& locale) {
        (void)locale;
        return false;
    }
    // The client's type as its log-on named it (REMOTE_CLIENT_...); false
    // when the connection keeps none.
    virtual bool GetClientType(int32_t& type) {
        (void)type;
        return false;
    }
};

// Screen event numbers (the order of the event prototypes).
enum eSynopticEvent : int {
    SYNEVENT_LOADING = 0,
    SYNEVENT_UNLOADING = 1,
    SYNEVENT_KEYDOWN = 2,
    SYNEVENT_KEYPRESS = 3,
    SYNEVENT_KEYUP = 4,
    SYNEVENT_DBLCLICK = 5,
    SYNEVENT_CLICK = 6,
    SYNEVENT_MOUSEDOWN = 7,
    SYNEVENT_MOUSEMOVE = 8,
    SYNEVENT_MOUSEUP = 9,
    SYNEVENT_MOUSEWHEEL = 10,
    SYNEVENT_GESTURE = 11,
    SYNEVENT_SETFOCUS = 12,
    SYNEVENT_KILLFOCUS = 13,
    SYNEVENT_ACTIVATE = 14,
    SYNEVENT_TIMER = 15,
    SYNEVENT_STARTSYNAPSES = 16,
    SYNEVENT_STOPSYNAPSES = 17,
    SYNEVENT_QUERYENDSESSION = 18,
    SYNEVENT_SIZE = 19,
};

class CResourceSynoptic : public CDocument, public CResourceBasicScript, public IDrawScreen, public IFrameScreen {
    DECLARE_DYNCREATE(CResourceSynoptic)
public:
    CResourceSynoptic();
    // A screen of the project: defaults from the project's screen settings.
    CResourceSynoptic(CWdeDoc* project, const CString& name, const CString& filePath = CString());
    ~CResourceSynoptic() override;
    CResourceSynoptic(const CResourceSynoptic&) = delete;
    CResourceSynoptic& operator=(const CResourceSynoptic&) = delete;

    // ---- Settings (XML attribute names).
    LONG ID = 0;
    LONG SizeX = 800, SizeY = 600;
    LONG MaxClientDocSizeX = 0, MaxClientDocSizeY = 0, MaxClientPacketSizeX = 0, MaxClientPacketSizeY = 0;
    BYTE WebClientQuality = 100;
    LONG XBackImage = 0, YBackImage = 0, CXBackImage = -1, CYBackImage = -1;
    BYTE GradientFill = 0;
    COLORREF GradientColor = 0;
    CString BackImageFile;
    COLORREF BkColor = 0xFFFFFF;
    BYTE NumColors = 0;
    bool NonDestroyable = false, GlobalContainerName = false, FitInWindow = true, StatObjBack = false,
         EnableScrollBars = true, ShowSynopticBorder = true, SynapsisVisibled = true;
    CString LayerVariable;
    bool ExecuteSynapse = false, CyclicSynapseExecution = false;
    CString SynopticPublicSource, SynopticStyleSource;
    bool StyleSourceBackColor = false;
    DWORD FastTimerFreq = 50, SlowTimerFreq = 500, MaxCounterFast = 50, MaxCounterSlow = 10;
    bool SeparateThread = false, VisibleObjectsManager = false;
    DWORD WaitExpressionsTime = 0;
    bool ExclusiveWriteAccess = false;
    DWORD TimeDeferClosingWnd = 5000;

    // ---- The resource.
    CWdeDoc* GetProject() const { return m_pProject; }
    void SetProject(CWdeDoc* project) { m_pProject = project; }
    // The XML file: the given path, else the project's resources folder, the
    // name and ".hmiscr"; empty for a screen built in memory.
    CString GetFilePath() const;
    CString GetFolderPath() const;
    void SetFilePath(const CString& path) { m_strFilePath = path; }
    static const char16_t* GetFileExtension() { return u".hmiscr"; }
    // The file name without folder and extension.
    CString GetScreenTitle() const;
    bool IsBuiltInMemory() const { return m_bBuiltInMemory; }
    void SetBuiltInMemory(bool on) { m_bBuiltInMemory = on; }
    bool IsClientCopy() const override { return m_bClientCopy; }
    // Through the serving connection, while it is set.
    ClientRegion GetClientRegion() override;
    int32_t GetClientType() override;
    void SetClientCopy(bool on) { m_bClientCopy = on; }
    bool IsNonDestroyable() const;
    bool IsFitToWindow() const;
    int GetImageIndex() const { return m_bBuiltInMemory ? 135 : 54; }

    // ---- Loading: the first user's acquire loads the compiled file when it
    // is fresh, else the XML (and then writes the compiled file).
    // The settings XML, the archive inside the root element "KivResource".
    void LoadXmlSettings(markup::CMarkupArchive& ar);
    // The binary form (the compiled file's body).
    void Serialize(CArchive& ar) override;
    bool WriteCompiledFile(const CString& path);
    bool ReadCompiledFile(const CString& path);
    static bool IsCompiledFileFresh(const CString& xmlPath, const CString& compiledPath);
    void DeleteContents() override;
    void CopyFrom(const CResourceSynoptic& source);
    // A new screen of the same project made a copy of this one.
    CResourceSynoptic* Duplicate(CWdeDoc* project);

    // ---- Objects (drawing order: first drawn first).
    const std::vector<CDrawObj*>& GetObjects() const { return m_objects; }
    int GetObjectCount() const { return static_cast<int>(m_objects.size()); }
    void AddDrawObject(CDrawObj* object) override;
    bool RemoveDrawObject(CDrawObj* object) override;
    CDrawObj* HitTestObject(POINT point) const;
    void CollectObjectsInRect(std::vector<CDrawObj*>& list, const RECT& rect) const;
    void AssignUniqueID(CDrawObj* object, LONG& counter);
    void AssignNewID(CDrawObj* object) override;
    CDrawObj* FindObjectByUniqueID(LONG id) const;
    int CollectObjects(std::vector<CDrawObj*>& out, bool flag, CDrawObj* group) const;
    void RegisterObjectName(CDrawObj* object) override;
    void UnregisterObjectName(CDrawObj* object) override;
    CDrawObj* FindSymbol(const CString& name) const;
    void CollectTiedObjects(CPtrList& objects) override;
    // The process-wide table of screens shown in a view, by file path.
    void RegisterOpenScreen();
    void UnregisterOpenScreen();
    static CResourceSynoptic* FindOpenScreen(const CString& path);
    static void ClearOpenScreens();
    // The process-wide renumbering of unique IDs (old -> new).
    static bool GetRenumberedID(LONG oldId, LONG& newId);

    // ---- Names, aliases and parameters.
    void ResolveVariableName(CString& name) const;
    void ResolveAliasedName(CString& name) override;
    bool GetAlias(const CString& name, CString& value) const override;
    bool SetAlias(const CString& name, const CString& value);
    bool HasAliases() const { return m_aliases != nullptr; }
    void AddAliasUser(const CString& alias, CDrawObj* user) override;
    const CString& GetParameterFile() const { return m_strParameterFile; }
    void SetParameterFile(const CString& name) { m_strParameterFile = name; }
    void LoadParameterFile();
    bool GetParameter(const CString& alias, CString& value) const;
    bool HasParameterMap() const { return m_parameters != nullptr; }
    CDBVariableObj* GetVariableReference(const CString& name, BYTE& bit) override;
    // A reference in the screen's scope: local variables first, "..\\" for
    // the project's variable of a local name; bit 255 = the whole value.
    rtdb::VariableReference GetVariableReference(const CString& text, BOOL flag);
    CDBVariableObj* FindVariable(const CString& text, BOOL flag);
    CDBVariableObj* FindLocalVariable(const CString& name) const;
    int GetLocalVariableCount() const { return static_cast<int>(m_localVariables.size()); }
    void DeleteLocalVariables();

    // ---- Painting helpers.
    void FillBackground(CDC* dc, const RECT& rect) const;
    void DrawBackground(CDC* dc);
    // The background picture at its own size (opened on first need); 0 x 0
    // without one. Drawn into any rectangle by the embedded screen object.
    SIZE GetBackImageSize();
    void DrawBackImage(CDC* dc, int left, int top, int width, int height);
    // The whole screen into a device context: background, background
    // picture and the objects that meet the clip rectangle, first drawn first.
    void PaintScreen(HDC dc, const RECT& clip);
    void PaintObjects(HDC dc, const RECT& clip);
    double m_zoomX = 1.0, m_zoomY = 1.0, m_savedZoomX = 1.0, m_savedZoomY = 1.0;

    // ---- Run time.
    // Parameters a caller writes before the start, by local variable:
    // initial values (the stop reads the last values back into them), format
    // texts and type overrides.
    std::map<CString, CComVariant> m_runtimeValues;
    std::map<CString, CString> m_runtimeFormats;
    std::map<CString, BYTE> m_runtimeTypes;
    BOOL StartRuntime();
    void StopRuntime();
    bool IsRuntimeStarted() const { return m_bRuntimeStarted; }
    // A variable the screen holds in use changed (any thread).
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer);
    void QueueChangedVariable(CDBVariableObj* variable) { OnVariableChanged(variable, nullptr); }
    void OnVariableValueChanged(CDBVariableObj* variable);
    BOOL GetUsedVariables(CStringList& list);
    // The requester the screen's own in-use marks and writes are made with;
    // it is also the owner of the commands of the screen and its objects and
    // the host of the screen's scripts.
    CPropertyBaseUpdater* GetRequester() { return &m_requester; }
    // The screen whose requester (or command owner) that is; null for any
    // other object.
    static CResourceSynoptic* FromRequester(CPropertyBaseUpdater* requester);
    static CResourceSynoptic* FromCommandOwner(ICommandOwner* owner);
    void QueueChangedObject(CDrawObj* object) override;
    void QueueAliasedObject(CDrawObj* object) override;
    CCriticalSection& GetPendingChangeLock() override { return m_pendingLock; }
    void ProcessChangedVariables();
    void ProcessChangedObjects();
    void ProcessFastTimedObjects();
    void ProcessSlowTimedObjects();
    void ProcessVisibilityChanges();
    void RegisterTimedObject(CDrawObj* object, bool slow) override;
    void UnregisterTimedObject(CDrawObj* object) override;
    void RemoveRuntimeObject(CDrawObj* object) override;
    void QueueVisibilityChange(CDrawObj* object) override;
    size_t GetQueuedObjectCount() const;
    size_t GetQueuedVariableCount() const;
    size_t GetVisibilityQueueCount() const { return m_visibilityChanges.size(); }
    const std::vector<CDrawObj*>& GetFastTimedObjects() const { return m_fastTimed; }
    const std::vector<CDrawObj*>& GetSlowTimedObjects() const { return m_slowTimed; }
    // TRUE while the first paint is to wait for the expression evaluator.
    BOOL WaitForExpressions(DWORD* startTick);
    void ReportMissingVariable(UINT actionId, const CString& name);
    void ApplyLayerVariable();
    DWORD GetChangedLayerBits() const { return m_dwChangedLayers; }
    void LoadPublicSymbols();
    // Every object linked to a public symbol takes that symbol's settings,
    // keeping what its Pres* options keep; a name the source lacks is
    // reported. The symbols are loaded first when they are not.
    void UpdateFromPublicSymbols();
    // Lets the public-source screen go, and forgets its symbols.
    void ReleasePublicSymbols();
    CDrawObj* FindPublicSymbol(const CString& name) const override;
    void LoadStyleSource();
    CDrawObj* FindStyleTemplate(const CRuntimeClass* kind) const override;
    bool IsPublicSymbolName(const CString& name) override;
    const CString& GetStyleSourceName() const { return m_strStyleSource; }
    void SetSynapsisVisible(BOOL show);
    void GetCacheImageFileName(CString& name) const;
    double GetGestureThreshold() const override { return m_gestureThreshold; }
    double m_gestureSpeed = 0;
    // Whether this screen holds its exclusive write access (always true
    // without ExclusiveWriteAccess); the objects deny the operator's writes
    // otherwise.
    bool HasWriteAccess() const { return !ExclusiveWriteAccess || m_bExclusiveHeld; }
    // The view that shows the screen; set by the view.
    CSynopticView* GetSynopticView() const { return m_pView; }
    void SetSynopticView(CSynopticView* view) { m_pView = view; }
    // Texts queued for a network client (at most 50 each, oldest dropped);
    // the serving connection hears when a queue stops being empty.
    void QueueClientMessage(const CString& text) override;
    void QueueClientErrorMessage(const CString& text) override;
    bool DequeueClientMessage(CString& text);
    bool DequeueClientErrorMessage(CString& text);
    // Under the client lock: objects' threads (a trend's history load) read
    // the link while the connection may be letting go of the copy.
    void SetServingClient(IScreenClientLink* client) {
        std::lock_guard guard(m_clientLock);
        m_pServingClient = client;
    }
    // An object's wish for the remote user's input; the server takes it with
    // its image job and answers it through the view.
    void RequestClientInput(CDrawObj* object, bool hasText) override;
    // Takes the pending input request: false when none.
    bool TakeClientInputRequest(CDrawObj*& object, bool& hasText);
    bool IsClientInputRequested() const;
    // A pad command of one of the copy's objects (a variable command's
    // numeric or text pad) asks the remote user. The copy keeps the command's
    // text as its focused command until the answer is applied, the client
    // presses a button again or another object asks; FALSE while one waits.
    BOOL RequestClientPad(CCommandInterpreter& command, CDrawObj* requester);
    // The focused command's text; empty when no pad waits.
    CString GetFocusedCommand() const;
    // Takes the waiting pad: false when none.
    bool TakeClientPad(CString& command, CDrawObj*& requester);
    void CancelClientPad();
    // The object the remote user's answer goes to (the last that asked).
    CDrawObj* GetClientInputObject() const;
    IScreenClientLink* GetServingClient() const {
        std::lock_guard guard(m_clientLock);
        return m_pServingClient;
    }
    // ---- The screen's script (SynopticScript.cpp): its events, the close
    // query's answer and the busy test; without code nothing fires and the
    // close query answers yes.
    virtual void FireEvent(int event);
    virtual void FireActivate(bool active);
    virtual void FireSize(int width, int height);
    virtual BOOL FireQueryEndSession();
    virtual bool IsScriptExecuting();
    virtual void ReleaseScriptObject();
    virtual void FireKeyDown(SHORT keyCode, SHORT shift);
    virtual void FireKeyPress(SHORT keyAscii);
    virtual void FireKeyUp(SHORT keyCode, SHORT shift);
    virtual void FireMouseDown(SHORT button, SHORT shift, float x, float y);
    virtual void FireMouseMove(SHORT button, SHORT shift, float x, float y);
    virtual void FireMouseUp(SHORT button, SHORT shift, float x, float y);
    virtual void FireMouseWheel(SHORT button, SHORT shift, SHORT delta, float x, float y);
    // The gesture event; TRUE when the default action (swipe or scroll) was taken.
    virtual BOOL HandleGesture(SHORT button, SHORT shift, SHORT x1, SHORT y1, SHORT x2, SHORT y2, float seconds);
    void CreateScriptObject();
    BOOL HasEventHandler(int index);
    BOOL GetEventPrototypes(CStringList& list, int* count, BOOL withVariables);
    const CString* GetScriptCode(int* first, int* second);
    CScriptCode* GetScript() const { return m_pScript; }
    // Takes over code made elsewhere (the automation's new symbols, tests).
    void SetScript(CScriptCode* code);
    void* m_pScriptObject = nullptr;
    // ---- IDrawScreen's input questions (SynopticViewInput.cpp).
    bool HasExclusiveWriteAccess() const override { return HasWriteAccess(); }
    BOOL IsPointCoveredAbove(CDrawObj* object, POINT point) override;
    void FocusFirstView() override;
    // ---- Anchors, ties and the view for the drawing objects (ScreenSeams.cpp).
    void CollectAnchoredObjects(CPtrList& objects) override;
    CDrawObj* FindAnchoredObject(DWORD uniqueId) override;
    CWnd* GetViewWindow() override;
    void SetFocusObject(CDrawObj* object) override;
    void FocusFromOwnWindow(CDrawObj* object, HWND window) override;
    void TabFromFocusObject(bool backwards) override;
    void HandKeysToWindow(CDrawObj* object, HWND window) override;
    void RegisterViewObject(CDrawObj* object, bool all) override;
    bool IsDrawnOffScreen() const override { return m_bTimersBlocked; }
    // ---- What the objects' automation asks (SynopticCmdTarget.cpp).
    IDispatch* GetAutomationDispatch() override { return GetIDispatch(TRUE); }
    bool MoveInDrawingOrder(CDrawObj* object, int move) override;
    void CloseFromObject() override;
    // The close of a frame whose view thread did not end in time.
    void StopViewScripts() override;
    DWORD m_dwViewThreadId = 0;
    CScriptCode* m_pScript = nullptr;
    // ---- The IL program (SynopticCompiled.cpp); null without text.
    CILCode* GetILCode() const { return m_pILCode; }
    CString GetILCodeText(int& start, int& length) const;
    void SetILCodeText(const CString& text, int start, int length);
    CILCode* m_pILCode = nullptr;
    // ---- The automation object (SynopticCmdTarget.cpp), made on first request.
    IDispatch* GetIDispatch(BOOL addRef);
    // The named items of the screen's script: the project's items, the
    // script objects of the local structures and arrays, the screen as
    // "SynopticInterface" and its "UIInterface" (made on first use).
    void GetAutomationInfo(CPtrArray& dispatches, CStringArray& names);
    void GetScriptObjects(CPtrArray& dispatches, CStringArray& names) override;
    void GetSymbols(CStringArray& names, CPtrArray& objects) override;
    // Closes the long-operation window of the screen's "UIInterface".
    void CloseLongOperationDialog();
    // Lets the "UIInterface" go (a script that still holds it acts for no screen).
    void ReleaseScriptItem();
    void* m_pScriptItemObject = nullptr;
    IDispatch* m_pScriptItemDispatch = nullptr;
    // Local structure and array variables' script objects by key ("-" +
    // name + "."), filled by the first start.
    std::map<CString, IDispatch*> m_scriptObjects;
    void ForgetAutomationObject();
    void ReleaseAutomationObject();
    friend class CSynopticCmdTarget;
    CSynopticCmdTarget* m_pAutomation = nullptr;
    IDispatch* m_pAutomationDispatch = nullptr;
    struct SynapseBuild;
    CDrawObj* ChainNeighbour(CDrawObj* object, bool successor);
    CDrawObj* EndSynapsePass();
    void GiveSynapseExecution(CDrawObj* object);
    void ReportSynapseMessage(UINT id, int colour, const CString& a, const CString& b);
    std::unique_ptr<CSynapsesLogic> m_pSynapses;
    SynapseBuild* m_pSynapseBuild = nullptr;
    // ---- The synapse logic (SynapseLogic.cpp).
    bool HasSynapseLogic() const override;
    bool HasSynapseOrder() const override { return m_pSynapses && !m_pSynapses->order.empty(); }
    void RebuildSynapses() override { RebuildSnapTies(); }
    int GetSynapseConnectionCount(CDrawObj* object, LONG anchorId) override;
    virtual void ExecuteSynapseLogic();
    virtual void SynapseStep();
    void RebuildSnapTies();
    void StopSynapseLogic();
    bool IsSynapseLogicRunning() const;
    CSynapsesLogic* GetSynapseLogic() const { return m_pSynapses.get(); }
    void RecordObjectChange(CDrawObj* object, CSynapsesLogic::Anchor* anchor);
    int SetSynapseValue(CDrawObj* object, const CString& name, const VARIANT& value) override;
    bool GetSynapseValue(CDrawObj* object, const CString& name, VARIANT& value) override;
    CDrawObj* GetChainHead(CDrawObj* object);
    void OrderSynapseChain(CDrawObj* object, bool fromHead, CDrawObj* stop);
    void SetCurrentSynapseObject(CDrawObj* object);
    CDrawObj* GetNextReadySynapseObject();
    void ResetSynapseState();
    // Printing or capture holds the view's timers back.
    bool AreTimersBlocked() const { return m_bTimersBlocked; }
    void SetTimersBlocked(bool on) { m_bTimersBlocked = on; }

    // ---- IDrawScreen, the rest.
    int GetScreenKind() const override { return GetDrawObjectKind(); }
    virtual int GetDrawObjectKind() const { return 0; }
    CWdeDoc* GetProjectDocument() override { return m_pProject; }
    CString GetTypeText() const override;
    void UpdateAllViews(int hint, CObject* what) override;
    void GetViewZoom(double& zoomX, double& zoomY) const override;
    bool GetScrollPosition(POINT& position) const override;
    DWORD GetLayerMask() const override { return m_dwLayerMask; }
    CString TranslateString(const CString& text) override { return text; }
    ICommandOwner* GetCommandOwner() override;
    // The project's DATA folder; empty without a project.
    CString GetDataPath() override;

    // ---- Opening and closing.
    BOOL OpenSynoptic(int mode, const char16_t* parameterFile, RECT* rect, int monitor, DWORD style,
                      const SynopticPrintOptions* print, LONG unused);
    virtual BOOL OpenInMainFrame();
    BOOL CloseSynoptic();
    // The screen painted into a bitmap file.
    bool CaptureToFile(const CString& path);
    // Capture and print hands the picture to the print-window program: the
    // starter runs its command line and waits up to the time given. Without
    // one (null, the default) the program beside ours is started.
    using PrintWindowStarter = void (*)(const CString& commandLine, DWORD timeout);
    static void SetPrintWindowStarter(PrintWindowStarter starter);
    static constexpr const char16_t* kPrintWindowProgram = u"ScreenPrint.exe";
    CFrameWnd* GetFrame() const { return m_pFrame; }
    bool IsModalCopy() const { return m_bModalCopy; }
    void SetModalCopy(bool on) { m_bModalCopy = on; }
    bool IsExcludedFromLoadedList() const { return m_bNotRegistered; }
    void SetExcludedFromLoadedList(bool on) { m_bNotRegistered = on; }
    bool IsOpeningForSynapse() const { return m_bOpeningForSynapse; }
    bool KeepProportionsOnPrint() const { return m_bKeepPrintProportions; }
    const CString& GetTitleText() const { return m_strTitleText; }
    void SetTitleText(const CString& text) { m_strTitleText = text; }

    // A message of the screen with one text argument: on the System page, or
    // queued for the client when the screen is a copy served to one.
    void ReportMessage(UINT id, int colour, const CString& argument);

    // ---- IFrameScreen.
    void SetScreenFrame(CFrameWnd* frame) override;
    // ForgetOpenScreen keeps its default: the view's stop has already taken
    // the screen off the open-screen table.
    DWORD GetDeferCloseTime() const override { return TimeDeferClosingWnd; }
    bool RunsOwnThread() const override { return SeparateThread; }
    HANDLE StartViewThread(CFrameWnd* frame, CCreateContext* context, HANDLE ended) override;

protected:
    // A variable of the screen's own, owned by the screen from now on; false
    // (and not taken) when one of that name exists.
    bool AddLocalVariable(CDBVariableObj* variable);
    // The template that makes the screen's frames and views: the project's
    // screen templates; an embedded report has its own.
    virtual CDocTemplate* GetFrameTemplate(bool ownWindow);
    bool LoadResource(const char16_t* filePath, BOOL flag) override;
    void UnloadResource() override;

private:
    // One "child" of ListSynopticDraw, the archive inside it.
    void LoadXmlObject(markup::CMarkupArchive& ar);
    void LoadXmlVariable(markup::CMarkupArchive& ar);
    void CopyObjectsFrom(const CResourceSynoptic& source);
    void CopyVariablesFrom(const CResourceSynoptic& source);
    void SerializeObjects(CArchive& ar);
    void SerializeVariables(CArchive& ar);
    void DeleteObjects();
    bool LoadFromXml(const CString& path);
    void TouchCompiledFile(const CString& xmlPath, const CString& compiledPath);
    // The last compiled file read was written by another build.
    bool m_bCompiledOtherBuild = false;
    void ClearRuntimeQueues();

    CWdeDoc* m_pProject = nullptr;
    CString m_strFilePath;
    CString m_strTitleText;
    bool m_bBuiltInMemory = false, m_bClientCopy = false, m_bModalCopy = false, m_bNotRegistered = false,
         m_bOpeningForSynapse = false, m_bKeepPrintProportions = false;
    CFrameWnd* m_pFrame = nullptr;
    // The frame's hold on the loaded screen, given back when the frame goes.
    bool m_bFrameHold = false;
    std::mutex m_resourceLock;

    std::vector<CDrawObj*> m_objects;
    int m_nObjectCounter = 0;
    std::map<CString, CDrawObj*> m_symbols;
    std::map<CString, CDBVariableObj*> m_localVariables;
    // The same variables by name, for finding them: its names are the map's.
    std::unordered_map<std::u16string_view, CDBVariableObj*> m_localIndex;
    void SetLocalVariable(CDBVariableObj* variable);
    std::vector<CDBVariableObj*> m_structVariables;
    std::unique_ptr<CMapStringToString> m_aliases;
    std::map<CString, std::vector<CDrawObj*>> m_aliasUsers;
    CString m_strParameterFile;
    std::unique_ptr<CMapStringToString> m_parameters;
    int m_nBackImageWidth = -1, m_nBackImageHeight = -1;
    RCImage::ImageHandle m_backImage;
    DWORD m_dwLayerMask = 0xFFFFFFFF;

    // Run time: the variable queue and the object queue (taken after the
    // pending-change lock, never before).
    // The screen as requester of its variables, as command owner (its
    // names, aliases and, for a copy served to a network client, the
    // client's pads and record: nothing of such a copy opens on the panel),
    // as host of its script's variables (ScreenCommandOwner.cpp) and as
    // owner of its program's file.
    class CScreenRequester : public CPropertyBaseUpdater,
                             public ICommandOwner,
                             public IScriptVariableScope,
                             public ICodeFileOwner {
    public:
        explicit CScreenRequester(CResourceSynoptic* screen) : m_pScreen(screen) {}
        // The screen's program is in its file.
        CString GetCodeFileName() override { return m_pScreen->GetPathName(); }
        int GetObjectInfo(CString& name, CString& typeText, BOOL) override;
        int GetStateImage() override { return 54; }
        void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override {
            m_pScreen->OnVariableChanged(variable, changer);
        }
        void Remove(BOOL, BOOL) override {}
        CWdeDoc* GetProjectDoc() override { return m_pScreen->GetProject(); }

        CWdeDoc* GetCommandDocument() override { return m_pScreen->GetProject(); }
        bool IsServedToNetworkClient() override { return m_pScreen->IsClientCopy(); }
        BOOL TranslateVariableName(CString& name) override;
        BOOL ResolveCommandVariable(const CString& text, rtdb::VariableReference& reference) override;
        BOOL RequestRemotePad(CCommandInterpreter& command, CPropertyBaseUpdater* requester) override;
        BOOL SetScreenAlias(const CString& alias, const CString& value) override;
        ServedScreenState* GetServedScreenState() override;
        CDBVariableObj* FindScriptVariable(const CString& name) override;
        // A screen is no drawing object: no text of its own for the append
        // modes and no second container's document (the defaults).

        CResourceSynoptic* GetScreen() const { return m_pScreen; }

    private:
        CResourceSynoptic* m_pScreen;
    };
    bool IsInOwnWindowFrame() const;
    void StartLocalVariables();
    void StartExclusiveAccess();
    void StopExclusiveAccess();
    void ReportScreenMessage(UINT id, int colour, const CString& a, const CString& b = CString(),
                             const CString& c = CString());
    CScreenRequester m_requester{this};
    bool m_bRuntimeStarted = false;
    bool m_bProcessing = false;
    bool m_bBatchRestart = false;
    bool m_bTimersBlocked = false;
    mutable std::mutex m_variableLock;
    std::deque<CDBVariableObj*> m_variableQueue;
    CCriticalSection m_pendingLock;
    mutable std::mutex m_objectLock;
    std::deque<CDrawObj*> m_objectQueue;
    std::set<CDrawObj*> m_queuedObjects;
    std::vector<CDrawObj*> m_objectBatch;
    std::vector<CDrawObj*> m_reloadSet;
    std::vector<CDrawObj*> m_fastTimed, m_slowTimed;
    std::map<CDrawObj*, DWORD> m_visibilityChanges;
    mutable std::mutex m_clientLock;
    std::deque<CString> m_clientMessages, m_clientErrors;
    IScreenClientLink* m_pServingClient = nullptr;
    bool m_bInputRequested = false, m_bHasInputText = false;
    CDrawObj* m_pInputObject = nullptr;
    CString m_strPadCommand;
    CDrawObj* m_pPadRequester = nullptr;
    HANDLE m_hExclusive = nullptr;
    bool m_bExclusiveHeld = false;
    CDBVariablePlusBit m_layer;
    DWORD m_dwPrevLayerMask = 0xFFFFFFFF, m_dwChangedLayers = 0;
    double m_gestureThreshold = 0;
    DWORD m_dwExpressionWait = 0;
    bool m_bEvaluatorPriorityChanged = false;
    // Keeps another screen loaded while this one uses its objects.
    struct CScreenHold {
        explicit CScreenHold(CResourceSynoptic* screen);
        ~CScreenHold();
        CScreenHold(const CScreenHold&) = delete;
        CScreenHold& operator=(const CScreenHold&) = delete;
        CResourceSynoptic* screen;
        bool held;
    };
    std::unique_ptr<CScreenHold> m_publicHolder, m_styleHolder;
    std::map<CString, CDrawObj*> m_publicSymbols;
    CString m_strStyleSource;
    std::map<const CRuntimeClass*, CDrawObj*> m_styleTemplates;
    CSynopticView* m_pView = nullptr;
};
