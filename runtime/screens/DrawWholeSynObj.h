// CDrawWholeSynObj ("EmbView"): another screen of the project shown inside
// a screen. Live, it runs a private copy of that screen, takes clones of the
// copy's objects as its own children, places them in its rectangle and
// draws and ticks them with the owning screen; a screen variable can switch
// the shown screen. As a static image it shows the screen's cached picture
// and opens the screen on a click or Space / Enter.
#pragma once

#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawKindHooks.h"
#include "runtime/rtdb/DBVariablePlusBit.h"

#include <map>
#include <mutex>
#include <vector>

class CResourceSynoptic;

// Registers the kinds the screens add to the drawing-object registry.
void RegisterScreenObjectKinds();

class CDrawWholeSynObj : public CDrawObj, public IEmbeddedScreenObject {
    DECLARE_SERIAL(CDrawWholeSynObj)

public:
    // From the "DrawEmbeddedView" pool when DrawWholeSynObjhHeap sets a limit; derived kinds take
    // the ordinary heap.
    static void* operator new(size_t size);
    static void operator delete(void* object, size_t size);

    enum : BYTE { Loaded = 0x01, Loading = 0x02, DrawBk = 0x04, FirstPaintDone = 0x08 };

    CDrawWholeSynObj();
    explicit CDrawWholeSynObj(const RECT& rect);
    ~CDrawWholeSynObj() override;

    // ---- Own operations.
    void EnsureLoaded();
    void Unload();
    void Reload();
    void LoadScreen(CResourceSynoptic* source);
    void PlaceChild(CDrawObj* child);
    void RelayoutChildren();
    // Where the shown screen's background picture is drawn, in view coordinates.
    void PlaceBackImage();
    const RECT& GetBackImageRect() const { return BackImageRect; }
    void ReadScreenVariable();
    void SwitchScreen();
    void RecalcCaption();

    // ---- Overrides.
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    void CopyFrom(const CPropertyBaseUpdater& source) override;
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override;
    BOOL GetUsedVariables(CStringList& list) override;
    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    void GetName(CString& name) override;
    BOOL HasAnimations() override;
    void RecalcPosition(CDrawObj* container, BOOL notify) override;
    BOOL WantsKeyboard() override { return StaticImage; }
    BOOL WantsMouseButtons() override { return StaticImage; }
    BOOL OnLButtonDown(UINT flags, POINT point) override;
    BOOL OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void RefreshVisibilityAndStyle() override;
    void SetScreen(IDrawScreen* screen) override;
    void SetParent(CDrawObj* parent) override;
    int CountObjects() override;
    RECT GetInsideRect() override;
    void GetRect(RECT& rect) override;
    void GetTextStrings(CMapStringToString& map) override;
    void GetVariableNames(CMapStringToString& map) override;
    void ReplaceVariableNames(const CMapStringToString& map) override;
    // Its objects' windows follow a group above it.
    BOOL SyncChildWindow(BOOL value) override;
    void SetVisible(BOOL show) override;
    void CheckAnimationLinks() override;
    BOOL UsesLinks(DWORD mask) override;
    void SetPosition(const RECT& rect) override;
    void UpdateVisibility(BOOL hideOnly) override;
    BOOL StartRuntime(BOOL firstStart) override;
    void StopRuntime() override;
    void SetRuntimeActive(BOOL suspend) override;
    BOOL OnVariableValueChanged(CDBVariableObj* variable) override;
    BOOL ProcessPendingChanges() override;
    void Draw(HDC dc) override;
    void DrawShadow(HDC dc) override;
    void ReleaseScriptSite() override;
    void SetLogicalRect(const RECT& rect) override;
    BOOL HitTestAt(POINT point) override;
    CDrawObj* Clone(IDrawScreen* screen) override;
    void CopyFrom(const CDrawObj& source, IDrawScreen* screen) override;
    void DeleteFromScreen(BOOL detach) override;
    CDrawObj* FindSubObject(const CString& name) override;
    BOOL CopyStyleFrom(CDrawObj* symbol, CDrawObj* keep, const CString& pubName, DWORD keepFlags, int& counter,
                       BOOL children) override;

    // Scripts' EmbeddedSynoptic: the shown screen, and a new one loaded at
    // the object's next timer.
    CString GetEmbeddedScreenName() override { return SynopticName; }
    bool LoadEmbeddedScreen(const CString& name) override;
    void SetEmbeddedScreenName(const CString& name) override { SynopticName = name; }
    IDrawScreen* GetInnerScreen() override;

    const std::vector<CDrawObj*>& GetChildren() const { return Children; }
    CResourceSynoptic* GetEmbeddedScreen() const { return EmbeddedScreen; }
    CString GetPendingName() const;

    // ---- Settings.
    BYTE Border = 0;
    CString SynopticName;
    BYTE StaticImage = 0;
    CString SynopticVariable;
    BYTE EmbedFlags = DrawBk;

private:
    CResourceSynoptic* OwningScreen() const;
    void StopChildren();
    void StartChildren(BOOL firstStart);
    // The views file the new children in their input lists.
    void RegisterChildren();
    void OpenShownScreen();
    RECT ContentArea() const;

    CResourceSynoptic* EmbeddedScreen = nullptr;
    DWORD WaitStart = 0;
    std::vector<CDrawObj*> Children;
    // The loaded corner rounding of rectangles and points of polylines:
    // every placement scales these, so repeated placements do not drift.
    std::map<CDrawObj*, POINT> DesignRounding;
    std::map<CDrawObj*, std::vector<POINT>> DesignPoints;
    RECT BackImageRect{};
    RECT ContentBounds{};
    RECT CaptionRect{};
    // Written by the thread that changed the screen variable, read by the
    // screen's own thread.
    mutable std::mutex m_pendingLock;
    CString PendingName;
    CString OpenScreenName;
    CString StaticImageFile;
    CDBVariablePlusBit ScreenLink;
};
