// CDrawGroup: a symbol made of child objects whose positions are expressed
// in the group's original rectangle; stored under the type name "group".
#pragma once

#include "runtime/drawing/core/DrawObj.h"

class CDrawGroup : public CDrawObj {
    DECLARE_SERIAL(CDrawGroup)
public:
    CDrawGroup();
    explicit CDrawGroup(const RECT& rect);

    // From the "DrawGrouped" pool when DrawGrouphHeap sets a limit; derived kinds take the
    // ordinary heap.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);
    static UINT GetLiveCount();
    ~CDrawGroup() override;

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override;
    // Copies another object of the same kind; any other kind is refused.
    void CopyFrom(const CPropertyBaseUpdater& source) override;
    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    void RecalcPosition(CDrawObj* container, BOOL notify) override;
    void SetScreen(IDrawScreen* screen) override;
    int CountObjects() override;
    void Draw(HDC dc) override;
    void DrawShadow(HDC dc) override;
    void GetName(CString& name) override;
    void AssignObjectNumber(int& counter) override;
    // Operations that act on the group and then on every child.
    BOOL GetUsedVariables(CStringList& list) override;
    void ResetAnchorLinks() override;
    void DeleteAnchorsAndTies() override;
    void ShiftToRelative(POINT origin) override;
    void ShiftBack(POINT origin) override;
    void SetShadowOffsets(int x, int y) override;
    void SetShadowOffsetX(int x) override;
    void SetShadowOffsetY(int y) override;
    BOOL HasAnimations() override;
    void ShrinkFont() override;
    void SetPenStyle(UINT style) override;
    void SetShadow(BOOL on) override;
    void FlipVertical() override;
    void FlipHorizontal() override;
    void RefreshVisibilityAndStyle() override;
    void SetGrayColors() override;
    void LightenColors(int percent) override;
    void DarkenColors(int percent) override;
    void SaveRestoreColors(BOOL save) override;
    void GetTextStrings(CMapStringToString& map) override;
    void ReplaceTextStrings(const CMapStringToString& map) override;
    void GetVariableNames(CMapStringToString& map) override;
    void ReplaceVariableNames(const CMapStringToString& map) override;
    void RegisterGlobalName() override;
    void SetTextRotation(int degrees) override;
    int GetBorderType() override { return Border; }
    void SetBorderType(int border) override { Border = static_cast<BYTE>(border); }
    // Tells every child, at any depth, that its visibility in the chain
    // changed: a hidden group hides its children's windows.
    BOOL SyncChildWindow(BOOL value) override;
    void SetVisible(BOOL show) override;
    void CheckAnimationLinks() override;
    BOOL UsesAnyLinks(DWORD mask) override;
    void UpdateVisibility(BOOL hideOnly) override;
    void SetRuntimeActive(BOOL suspend) override;
    void ApplyAliases() override;
    BOOL PropagatePen(BOOL value) override;
    BOOL PropagateBrush(BOOL value) override;
    BOOL PropagateExtFillBrush(BOOL value) override;
    BOOL CopyStyleFrom(CDrawObj* symbol, CDrawObj* partner, const CString& pubName, DWORD presOptions, int& counter,
                       BOOL children) override;
    void OnPreLoad() override;
    RECT GetBoundingRect() override;
    BOOL StartRuntime(BOOL firstStart) override;
    void StopRuntime() override;
    CDrawObj* Clone(IDrawScreen* screen) override;
    // A new group on the same rectangle whose members are, where a member
    // has one, its XAML (or classic) counterpart in the member's place;
    // nested groups convert theirs. The group itself stays as it is.
    CDrawObj* ConvertToXAML(IDrawScreen* screen) override;
    CDrawObj* ConvertFromXAML(IDrawScreen* screen) override;
    using CDrawObj::CopyFrom;
    void CopyFrom(const CDrawObj& source, IDrawScreen* screen) override;

    // Takes the child (owned from now on) and sets its chain.
    void AddChild(CDrawObj* child);
    // Deletes every child, after it has let go of its ties and the screen
    // has forgotten it.
    void DeleteChildren();
    // The largest outline overhang of the group and all its descendants.
    void UpdateMaxPenWidth();
    int GetMaxLineWidth() const { return MaxLineWidth; }
    // Sets Parent, Container, VisibilityParent and the depth of every child.
    void AttachChildren();
    // The scale factors of a child's position to the group's current one.
    void GetScale(double& sx, double& sy) const;
    bool GetChildScale(double& sx, double& sy, POINT& origin) override;
    // The first direct member of that name (exact).
    CDrawObj* FindSubObject(const CString& name) override;
    // The members of target take what their Pres* options keep from the
    // member of old of the same Name; nothing unless every member of target
    // has a Name of its own.
    static void UpdateChildrenByName(CDrawGroup& target, CDrawGroup& old);
    // With PIn (the group's, or its container's), every member is refreshed
    // from its own public symbol.
    static void RefreshPublicChildren(CDrawGroup& group);

    CString GroupID;  // "id"
    RECT OriginalRect{};
    BYTE Border = 0;
    BYTE PIn = 0;
    CTypedPtrList<CPtrList, CDrawObj*> Children;

private:
    CDrawObj* MakeCounterpart(IDrawScreen* screen, bool toXaml);

    int MaxLineWidth = 0;
};
