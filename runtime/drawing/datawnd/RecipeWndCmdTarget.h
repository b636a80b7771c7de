// The recipe window's own automation object ("RecipeWndInterface",
// "_RecipeWnd"). It keeps nothing but the link to its window; a write
// stores the setting, which the window takes at its next refresh, layout or
// repaint, unless a member says otherwise.
#pragma once

#include "runtime/drawing/viewers/ViewerCmdTargets.h"

class CDrawRecipeWnd;

class CRecipeWndCmdTarget : public CViewerCmdTarget {
    DECLARE_DYNAMIC(CRecipeWndCmdTarget)
public:
    explicit CRecipeWndCmdTarget(CDrawRecipeWnd* owner);
    CString GetDispatchInterfaceName() const override { return u"IRecipeWndCmdTarget"; }
    CDrawRecipeWnd& Window() const;

    BSTR GetRecipe();
    void SetRecipe(LPCTSTR v);
    BSTR GetNetworkServerName();
    // A window bound to its server leaves it; the next refresh binds anew.
    void SetNetworkServerName(LPCTSTR v);
    BSTR GetNetworkBackupServerName();
    void SetNetworkBackupServerName(LPCTSTR v);
    BOOL GetPromptPad();
    void SetPromptPad(BOOL v);
    BSTR GetProject();
    void SetProject(LPCTSTR v);
    BOOL Refresh();
    BOOL EditLayout();
    BOOL Reconnect();
    BSTR GetErrorString();
    void SetErrorString(LPCTSTR v);
    BSTR GetActivateMessage();
    void SetActivateMessage(LPCTSTR v);
    BSTR GetSaveMessage();
    void SetSaveMessage(LPCTSTR v);
    BSTR GetDeleteMessage();
    void SetDeleteMessage(LPCTSTR v);
    SHORT GetImpExpSeparator();
    void SetImpExpSeparator(SHORT v);
    BSTR GetCurrentRecipeVariable();
    void SetCurrentRecipeVariable(LPCTSTR v);
    BOOL ExportRecipeToCSV(LPCTSTR fileName);
    BOOL ImportRecipeFromCSV(LPCTSTR fileName);

    DECLARE_DISPATCH_MAP()
};
