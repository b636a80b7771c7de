// CUIInterface: the runtime's user-interface services for Basic code
// (interface IUIInterface): variable entries, screens, the main window, the
// active language, log-on and log-off, menus and a bounded message pump.
// Every member acts for its owner, the script host that created it.
#pragma once

#include "platform/com/CmdTarget.h"

class CPropertyBaseUpdater;
class CCommandInterpreter;
class CWdeDoc;
class CLongOperation;

// What the object asks of the project document; installed once by the
// application. Without it the project's answers are "none" (FALSE, empty).
class IUIProject {
public:
    virtual ~IUIProject() = default;
    virtual CString GetActiveLanguage(CWdeDoc* project) = 0;
    // Switches for the active user of the calling thread; TRUE on success.
    virtual BOOL SetActiveLanguage(CWdeDoc* project, const CString& language) = 0;
    virtual BOOL CheckAccessLevel(CWdeDoc* project, LONG level) = 0;
    virtual BOOL GetPasswordFromLevel(CWdeDoc* project, SHORT level) = 0;
    virtual BOOL GetPasswordFromUser(CWdeDoc* project, const CString& userOrGroup, BOOL lockName) = 0;
    virtual void LogOffActiveUser(CWdeDoc* project) = 0;
    virtual CString GetLastActiveSynoptic(CWdeDoc* project) = 0;
    // Maps the calling thread to the user-interface thread; TRUE when this
    // call added the mapping (the caller removes it then).
    virtual BOOL AddThreadRedirect(CWdeDoc* project) = 0;
    virtual void RemoveThreadRedirect(CWdeDoc* project) = 0;
    // Redraws the owner's screen after a language change (screens and
    // drawing objects; other owners get none).
    virtual void RefreshOwnerScreen(CPropertyBaseUpdater* owner) = 0;
};
void SetUIProject(IUIProject* project);

class CUIInterface : public CCmdTarget {
    DECLARE_DYNAMIC(CUIInterface)
public:
    explicit CUIInterface(CPropertyBaseUpdater* owner);
    ~CUIInterface() override;

    CString GetDispatchInterfaceName() const override { return u"IUIInterface"; }

    BOOL ShowLongOperationDialog(LPCTSTR title, BOOL cancelOperation);
    BOOL IsLongOperationAborted();
    BOOL HideLongOperationDialog();
    BOOL GetVariableNameFromList(BSTR* name);
    BSTR SelectResourceFromList(LPCTSTR title, SHORT type);
    BOOL GetMainVisible();
    void SetMainVisible(BOOL visible);
    BOOL ExecuteCommand(LPCTSTR command);
    BOOL NumericEntry(LPCTSTR variable, const VARIANT& lowLimit, const VARIANT& highLimit);
    BOOL OpenSynoptic(LPCTSTR screen, SHORT show);
    BOOL OpenSynopticParameter(LPCTSTR screen, SHORT show, LPCTSTR parameterFile);
    BOOL AlphaNumericEntry(LPCTSTR variable, const VARIANT& maxChars);
    BOOL SetWindowPos(SHORT x, SHORT y, SHORT width, SHORT height, SHORT show);
    BOOL GetWindowPos(VARIANT* x, VARIANT* y, VARIANT* width, VARIANT* height, VARIANT* show);
    BSTR GetActiveLanguage();
    void SetActiveLanguage(LPCTSTR language);
    SHORT GetNumMonitors();
    BOOL GetMonitorCoordinates(SHORT monitor, VARIANT* left, VARIANT* top, VARIANT* right, VARIANT* bottom);
    BOOL OpenSynopticEx(LPCTSTR screen, SHORT show, LPCTSTR parameterFile, SHORT monitor, BOOL notMDIFrame, BOOL modal);
    BOOL OpenModalSynoptic(LPCTSTR screen, LPCTSTR parameterFile, SHORT x, SHORT y, SHORT width, SHORT height);
    void SetDefPrinterOrient(BOOL landscape);
    BSTR GetLastActiveSynoptic();
    BOOL ShowHTMLDialog(LPCTSTR url, VARIANT* in, VARIANT* out);
    void SetRedraw(BOOL on);
    LPDISPATCH LoadPicture(LPCTSTR fileName);
    BOOL ChooseColor(LONG* colour);
    BOOL GetPasswordFromLevel(LONG level);
    BOOL GetPasswordFromUser(LPCTSTR userOrGroup, const VARIANT& lockUserName);
    BOOL LogoffActiveUser();
    BOOL EditRuntimeUsers();
    BOOL ShowMenu(LPCTSTR menu);
    SHORT DoSomeEvents(SHORT maxEvents);
    BOOL SayThis(LPCTSTR text);

    CPropertyBaseUpdater* GetOwner() const { return m_owner; }
    // The owner (a screen or a drawing object) goes; later calls act for no
    // project.
    void DetachOwner() { m_owner = nullptr; }
    void CloseLongOperationDialog() { HideLongOperationDialog(); }

    DECLARE_DISPATCH_MAP()

private:
    CWdeDoc* Project() const;
    // Binds, executes and destroys a command built by the caller.
    BOOL RunCommand(CCommandInterpreter& command);
    BOOL ScreenCommand(LPCTSTR screen, LONG action, UINT monitor, LPCTSTR parameterFile, const RECT& rect);

    CPropertyBaseUpdater* m_owner;
    // The wait window this object shows; owned.
    CLongOperation* m_longOperation = nullptr;
};
