// CDrawTabObj ("TabObj"): several screens of the project shown one at a time
// in one area, with a row of tabs along the top or bottom edge. Each screen
// is a page: an embedded-screen object ("EmbView", made through the type
// registry) that the tab control owns and that is no entry of the screen's
// object list, so the screen reaches the pages only through the tab control.
#pragma once

#include "runtime/drawing/core/DrawKindHooks.h"
#include "runtime/drawing/core/DrawObj.h"
#include "platform/ui/ImageList.h"

#include <vector>

class CDrawTabObj : public CDrawObj, public IObjectPages {
    DECLARE_SERIAL(CDrawTabObj)

public:
    // From the "DrawTabWnd" pool when DrawTabObjhHeap sets a limit; derived kinds take
    // the ordinary heap.
    static void* operator new(size_t size);
    static void operator delete(void* object, size_t size);

    CDrawTabObj();
    explicit CDrawTabObj(const RECT& rect);
    ~CDrawTabObj() override;

    // ---- Own operations.
    void LoadScreens();
    void UnloadScreens();
    void SelectTab(int index, UINT flags = 0);
    void DrawTab(HDC dc, const RECT& tab, COLORREF fill, BOOL selected);

    // ---- Overrides.
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 115; }
    void CopyFrom(const CPropertyBaseUpdater& source) override;
    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    void GetName(CString& name) override;
    void RecalcPosition(CDrawObj* container, BOOL notify) override;
    BOOL WantsKeyboard() override { return TRUE; }
    BOOL WantsMouseButtons() override { return TRUE; }
    BOOL OnLButtonDown(UINT flags, POINT point) override;
    BOOL OnMouseMove(UINT flags, POINT point) override;
    BOOL OnLButtonUp(UINT flags, POINT point) override;
    BOOL OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void OnCancelMode() override;
    void RefreshVisibilityAndStyle() override;
    void GetTextStrings(CMapStringToString& map) override;
    void ReplaceTextStrings(const CMapStringToString& map) override;
    int GetBorderType() override { return Border; }
    void SetBorderType(int border) override { Border = static_cast<BYTE>(border); }
    // The current page's windows follow a group above the control.
    BOOL SyncChildWindow(BOOL value) override;
    void SetVisible(BOOL show) override;
    void CheckAnimationLinks() override;
    void SetPosition(const RECT& rect) override;
    void SetRuntimeActive(BOOL suspend) override;
    BOOL ProcessPendingChanges() override;
    BOOL RecalcLayout(BOOL value) override;
    void Draw(HDC dc) override;
    void DrawShadow(HDC dc) override;
    void ReleaseScriptSite() override;
    void SetLogicalRect(const RECT& rect) override;
    CDrawObj* Clone(IDrawScreen* screen) override;
    void CopyFrom(const CDrawObj& source, IDrawScreen* screen) override;
    BOOL OnRemovedFromView(BOOL value) override;

    // The started pages: their objects take input from the screen's views.
    void GetPageObjects(std::vector<CDrawObj*>& pages) override;

    int GetCurrentIndex() const { return Current; }
    CDrawObj* GetCurrentPage() const;
    int GetPageCount() const { return PageCount; }
    CDrawObj* GetPage(int index) const;
    const RECT& GetPageRect() const { return PageRect; }
    const RECT& GetStripRect() const { return StripRect; }
    RECT GetTabRect(int index) const;
    bool IsPageStarted(int index) const;

    // ---- Settings.
    BYTE Border = 3;
    bool Bottom = false;
    CString ImageList;
    CStringList Screens;

private:
    void SetDefaults();
    CString TabLabel(const CString& entry);
    HFONT MakeLabelFont();
    void PrepareImageList();
    void ReleaseImages();
    void GivePageRect();

    struct Page {
        CDrawObj* object = nullptr;
        RECT tab{};
        bool pressed = false;
        bool tracking = false;
        bool started = false;
    };
    std::vector<Page> Pages;
    int PageCount = 0;
    int Current = -1;
    RECT PageRect{};
    RECT StripRect{};
    HIMAGELIST Images = nullptr;
    CString ImagesName;
};
