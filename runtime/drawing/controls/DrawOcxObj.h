// CDrawOcxObj ("ActiveX"): a control placed on a screen by its class id,
// with the state the project editor saved for it. In run mode the control
// is created as a child window of the screen's view and follows the
// object's place and visibility; the object itself draws only the
// decorations around it. Controls come from the in-process class registry
// (plat::RegisterComClass); a class id nobody registered leaves the object
// without a control.
#pragma once

#include "platform/ui/Wnd.h"
#include "runtime/drawing/core/DrawObj.h"

#include <vector>

struct IHostedControl;

// The child window that holds one control and lets it paint itself (the
// control site of this platform).
class COcxHostWnd : public CWnd {
public:
    ~COcxHostWnd() override { Release(); }
    // Creates the control of the class id; path, when not empty, holds its
    // saved state. False when the class is not registered or refuses the state.
    bool CreateControl(const GUID& clsid, const CString& name, const RECT& rect, CWnd* parent, UINT id,
                       const CString& path);
    IUnknown* GetUnknown() const { return Unknown; }
    // The control's picture into a DC (also what the window paints).
    void DrawControl(HDC dc, const RECT& bounds);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Release();
    IUnknown* Unknown = nullptr;
    IHostedControl* Control = nullptr;
};

class CDrawOcxObj : public CDrawObj {
    DECLARE_SERIAL(CDrawOcxObj)

public:
    // From the "DrawOcx" pool when DrawOcxObjhHeap sets a limit; derived kinds take
    // the ordinary heap.
    static void* operator new(size_t size);
    static void operator delete(void* object, size_t size);

    CDrawOcxObj();
    explicit CDrawOcxObj(const RECT& rect);
    ~CDrawOcxObj() override;

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 81; }
    void CopyFrom(const CPropertyBaseUpdater& source) override;
    void GetAutomationInfo(CPtrArray& dispatches, CStringArray& interfaceNames,
                           CStringArray& eventInterfaceNames) override;
    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    void GetName(CString& name) override;
    void RecalcPosition(CDrawObj* container, BOOL notify) override;
    int GetBorderType() override { return Border; }
    void SetBorderType(int border) override { Border = static_cast<BYTE>(border); }
    // The control's window shows while the object and every group above it do.
    BOOL SyncChildWindow(BOOL value) override;
    void SetVisible(BOOL show) override;
    void SetPosition(const RECT& rect) override;
    BOOL StartRuntime(BOOL firstStart) override;
    void StopRuntime() override;
    void Draw(HDC dc) override;
    void DrawShadow(HDC dc) override;
    void SetLogicalRect(const RECT& rect) override;
    CDrawObj* Clone(IDrawScreen* screen) override;
    using CDrawObj::CopyFrom;
    void CopyFrom(const CDrawObj& source, IDrawScreen* screen) override;
    void DeleteFromScreen(BOOL detach) override;

    // Creates the control window from the class id and the saved state.
    void CreateControl();
    void DestroyControl();
    COcxHostWnd* GetHostWindow() const { return Host; }
    IDispatch* GetControlDispatch() const { return ControlDispatch; }
    // The object's rectangle in the view's client coordinates.
    RECT ClientRect();

    // ---- Settings.
    int ExtentX = 0;
    int ExtentY = 0;
    BYTE Border = 4;
    bool UseVerbs = true;
    bool ReflectColor = false;
    GUID ClassId{};
    std::vector<BYTE> State;

private:
    void MoveHost();
    COcxHostWnd* Host = nullptr;
    IDispatch* ControlDispatch = nullptr;
};

namespace ocxdata {
// Standard Base64; characters outside the alphabet are skipped on reading.
CString Encode(const std::vector<BYTE>& bytes);
std::vector<BYTE> Decode(const CString& text);
}  // namespace ocxdata
