// CDrawGroup: a symbol made of child objects whose positions are expressed
// in the group's original rectangle; stored under the type name "group".
#pragma once

#include "runtime/drawing/core/DrawObj.h"

class CDrawGroup : public CDrawObj {
    DECLARE_SERIAL(CDrawGroup)
public:
    CDrawGroup();
    explicit CDrawGroup(const RECT& rect);
    ~CDrawGroup() override;

    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    void RecalcPosition(CDrawObj* container, BOOL notify) override;
    void SetScreen(IDrawScreen* screen) override;
    int CountObjects() override;
    void Draw(HDC dc) override;
    void DrawShadow(HDC dc) override;
    void GetName(CString& name) override;
    void AssignObjectNumber(int& counter) override;
    RECT GetBoundingRect() override;
    BOOL StartRuntime(BOOL firstStart) override;
    void StopRuntime() override;
    CDrawObj* Clone(IDrawScreen* screen) override;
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

    CString GroupID;  // "id"
    RECT OriginalRect{};
    BYTE Border = 0;
    BYTE PIn = 0;
    CTypedPtrList<CPtrList, CDrawObj*> Children;

private:
    int MaxLineWidth = 0;
};
