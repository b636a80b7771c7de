// CSynopticCmdTarget: the automation object of a screen (interface
// ISynopticCmdTarget, "SynopticInterface" in the screen's script). Made on
// the first request; when the screen goes while a script still holds it, it
// refuses every call.
#pragma once

#include "platform/com/CmdTarget.h"

// A forward declaration is enough, since this header only holds a pointer to the screen.
class CResourceSynoptic;

class CSynopticCmdTarget : public CCmdTarget {
    // Gives run-time type information but no creation by class name, which fits a constructor that
    // needs a screen.
    DECLARE_DYNAMIC(CSynopticCmdTarget)
public:
    explicit CSynopticCmdTarget(CResourceSynoptic* screen);

    CString GetDispatchInterfaceName() const override { return u"ISynopticCmdTarget"; }
    // Asked by the dispatch code before it runs a member; FALSE fails the script's call. A direct
    // C++ call to a method below does not pass this gate.
    BOOL IsInvokeAllowed(DISPID dispid) override;
    // Runs when the last automation reference is released, so it decides what becomes of the
    // object then.
    void OnFinalRelease() override;

    BYTE Orphaned = 0;
    // A plain pointer, which does not keep the screen alive. It has no default here, so the
    // constructor must set it.
    CResourceSynoptic* Screen;

    LONG GetBackColor();
    void SetBackColor(LONG v);
    // By automation rules the caller frees a returned BSTR, so each call must hand out a string of
    // its own.
    BSTR GetBackGroundFileBitmap();
    void SetBackGroundFileBitmap(LPCTSTR v);
    SHORT GetXBackImage();
    void SetXBackImage(SHORT v);
    SHORT GetYBackImage();
    void SetYBackImage(SHORT v);
    SHORT GetGradientFill();
    void SetGradientFill(SHORT v);
    LONG GetGradientColor();
    void SetGradientColor(LONG v);
    BSTR GetParameterFileName();
    void SetParameterFileName(LPCTSTR v);
    BOOL GetSynapsisExecution();
    void SetSynapsisExecution(BOOL v);
    BSTR GetFrameTitle();
    void SetFrameTitle(LPCTSTR v);
    // A returned LPDISPATCH carries a reference that the caller releases, so it must be counted
    // before it is returned.
    LPDISPATCH GetSubObject(LPCTSTR name);
    LPDISPATCH CreateNewSymbol(LPCTSTR name, LPCTSTR code, SHORT type);
    BOOL DestroySymbol(LPCTSTR name);
    LPDISPATCH GetFocus();
    BOOL SetFocusTo(LPCTSTR name);
    BSTR GetParameterVariable(LPCTSTR name);
    void SetRedraw(BOOL on);
    LPDISPATCH GetAbsoluteSubObject(LPCTSTR name);
    LPDISPATCH GetObjectByUniqueID(LONG id);
    void SetSynapsisVisible(BOOL on);
    void CloseSynoptic();
    BOOL SetWindowPos(SHORT x, SHORT y, SHORT width, SHORT height, SHORT show);
    // Each argument is a reference to the script's variable; one left out arrives as VT_ERROR.
    BOOL GetWindowPos(const VARIANT& x, const VARIANT& y, const VARIANT& width, const VARIANT& height,
                      const VARIANT& show);
    SHORT GetTimeZone();
    BOOL IsRemoteClientView();
    // 0 print, 1 print directly, 2 preview; keep arrives as VT_ERROR when left out.
    BOOL PrintSynoptic(SHORT mode, const VARIANT& keep);
    // The caller owns the content of the VARIANT and clears it.
    VARIANT GetImage(SHORT type);
    BOOL SaveImageToFile(LPCTSTR file, SHORT type);
    LPDISPATCH GetActiveUserObject();
    BOOL ZoomTo();
    BOOL ZoomIn();
    BOOL ZoomOut();
    LONG GetSynopticID();
    void SetSynopticID(LONG v);
    SHORT GetSynopticWidth();
    void SetSynopticWidth(SHORT v);
    SHORT GetSynopticHeight();
    void SetSynopticHeight(SHORT v);
    SHORT GetCXBackImage();
    void SetCXBackImage(SHORT v);
    SHORT GetCYBackImage();
    void SetCYBackImage(SHORT v);
    BOOL GetNonDestroyable();
    void SetNonDestroyable(BOOL v);
    // Despite the name, this pair carries a flag and no text.
    BOOL GetGlobalContainerName();
    void SetGlobalContainerName(BOOL v);
    BOOL GetFitInWindow();
    void SetFitInWindow(BOOL v);
    BOOL GetSeparateThread();
    void SetSeparateThread(BOOL v);
    BOOL GetCyclicExecution();
    void SetCyclicExecution(BOOL v);
    BSTR GetLayerVariable();
    void SetLayerVariable(LPCTSTR v);
    LONG GetFastTickFrequency();
    void SetFastTickFrequency(LONG v);
    LONG GetFastTickCounter();
    void SetFastTickCounter(LONG v);
    LONG GetSlowTickFrequency();
    void SetSlowTickFrequency(LONG v);
    LONG GetSlowTickCounter();
    void SetSlowTickCounter(LONG v);
    DOUBLE GetZoomFactorX();
    void SetZoomFactorX(DOUBLE v);
    DOUBLE GetZoomFactorY();
    void SetZoomFactorY(DOUBLE v);
    BSTR GetSynopticPublicSource();
    void SetSynopticPublicSource(LPCTSTR v);
    SHORT GetNumColors();
    void SetNumColors(SHORT v);
    BSTR GetAliasListName();
    BSTR GetAlias(LPCTSTR name);
    BOOL SetAlias(LPCTSTR name, LPCTSTR value);
    BOOL RemoveAlias(LPCTSTR name);
    void RemoveAllAliases();
    BSTR GetAliasListValue();
    SHORT GetInstanceNumber();
    // Members without behaviour.
    SHORT GetZero();
    void SetIgnoredShort(SHORT v);
    BOOL GetFalse();
    void SetIgnoredBool(BOOL v);

    // The map ties script names to these methods by parameter and return types, so a signature
    // changed above needs the same change in its map entry.
    DECLARE_DISPATCH_MAP()
};
