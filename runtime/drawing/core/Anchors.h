// Anchors (named connection points of a drawing object) and snap ties (the
// record of a connector whose ends are bound to anchors of other objects,
// by the objects' unique IDs and the anchors' ids).
#pragma once

#include "platform/win32/Types.h"
#include "platform/gdi/GdiTypes.h"
#include "platform/com/Variant.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

#include <memory>
#include <vector>

class CArchive;
class CDrawObj;
namespace markup {
class CMarkupArchive;
}

class CAnchorOb : public CObject {
public:
    CAnchorOb() { VariantInit(&value); }
    ~CAnchorOb() override { VariantClear(&value); }
    CAnchorOb(const CAnchorOb&) = delete;
    CAnchorOb& operator=(const CAnchorOb&) = delete;

    // Copies the settings; the tie counts and their maxima stay.
    virtual void CopyFrom(const CAnchorOb& other);
    virtual BOOL IsEqual(const CAnchorOb& other) const;
    virtual void SerializeXML(markup::CMarkupArchive& ar);
    void Serialize(CArchive& ar) override;

    LONG id = -1;
    BYTE Base = 0;  // reference point on the rectangle, 0..8
    LONG x = 0, y = 0;
    BYTE ByPx = 1;  // 0: x and y in percent of the size
    BYTE type = 2;
    BYTE C0 = 0, C1 = 0;  // start and end ends tied here
    BYTE M0 = 255, M1 = 255;  // most start and end ends allowed
    BYTE SN = 0;  // draw the name beside the mark
    DWORD Clr = 0xC0000002;  // 0xFFFFFFFF: hollow mark
    CString name;
    VARIANT value;  // set by scripts, not stored
};

// An ordered list that owns its items.
class CHyperListFmt : public CObject {
public:
    CHyperListFmt() = default;
    ~CHyperListFmt() override { RemoveAll(); }
    CHyperListFmt(const CHyperListFmt&) = delete;
    CHyperListFmt& operator=(const CHyperListFmt&) = delete;

    virtual void CopyFrom(const CHyperListFmt& other);
    virtual BOOL IsEqual(const CHyperListFmt& other) const;
    virtual void RemoveAll();
    virtual void TakeFromList(std::vector<CObject*>& items);
    virtual CObject* CreateItem() { return nullptr; }
    virtual void CopyItem(CObject*, const CObject*) {}
    virtual BOOL IsItemEqual(const CObject*, const CObject*) const { return FALSE; }
    void Serialize(CArchive& ar) override;

    int GetCount() const { return static_cast<int>(Items.size()); }
    std::vector<CObject*> Items;
};

class CAnchorFmt : public CHyperListFmt {
public:
    void CopyFrom(const CHyperListFmt& other) override;
    CObject* CreateItem() override;
    void CopyItem(CObject* target, const CObject* source) override;
    BOOL IsItemEqual(const CObject* a, const CObject* b) const override;
    void Serialize(CArchive& ar) override;
    virtual void SerializeXML(markup::CMarkupArchive& ar);
    virtual void InitItem(CAnchorOb& anchor);

    CAnchorOb* GetAt(int index) const { return static_cast<CAnchorOb*>(Items[static_cast<size_t>(index)]); }
    CAnchorOb* FindAnchor(LONG id) const;
    CAnchorOb* Add();

    LONG NextAnchorID = 0;
    LONG NumAnchors = -1;
};

class CAnchorAsst {
public:
    explicit CAnchorAsst(CDrawObj* owner) : Owner(owner) {}
    virtual ~CAnchorAsst() = default;

    virtual int GetAnchorCount() const;
    virtual CAnchorFmt& GetAnchorFmt() { return Fmt; }
    virtual void Draw(HDC dc);
    virtual void DrawMark(HDC dc, int x, int y, DWORD colour);

    // The anchor's position on rect, clamped to 4 pixels around it.
    BOOL GetAnchorPoint(const RECT& rect, LONG id, POINT& point, DWORD* colour) const;
    // On the owner's displayed rectangle; byIndex turns the index into the
    // anchor's id (an index outside the list throws). False (id -1) when the
    // anchor is missing, else whether the point changed.
    BOOL GetAnchorPosition(POINT& point, LONG& idOrIndex, DWORD* colour, BOOL byIndex) const;
    CAnchorOb* FindAnchorByName(const CString& name) const;
    BOOL HasTiedEnds() const;
    // Lets every tied connector follow the owner; true when an end moved.
    BOOL UpdateTiedObjects();
    // Cuts every tie that points at the owner; the number cut. With
    // removeFreed a connector left with too many free ends removes itself.
    int UntieAllFromOwner(bool removeFreed = true);

    CDrawObj* Owner;
    CAnchorFmt Fmt;
};

// The reference point of code base on rect (l, t, r, b).
POINT GetAnchorBasePoint(const RECT& rect, int base);

// A connector's ends that a tie record moves: the owner kind implements it
// (a polyline: its first and last displayed points); without it the record
// treats its owner as a straight line in its rectangle.
class IConnectorEnds {
public:
    virtual ~IConnectorEnds() = default;
    virtual bool GetConnectorEnds(POINT& start, POINT& end) = 0;
    // Sets the first and last logical point and recomputes the bounds without repainting.
    virtual void SetConnectorEnds(const POINT& start, const POINT& end) = 0;
};

class CSnapTiesAsst {
public:
    struct Tie {
        DWORD object = 0;  // unique ID of the anchored object; 0 untied
        LONG anchor = -1;
    };

    explicit CSnapTiesAsst(CDrawObj* owner) : Owner(owner) {}
    virtual ~CSnapTiesAsst() = default;

    virtual void Serialize(CArchive& ar);
    virtual void SerializeXML(markup::CMarkupArchive& ar);
    virtual void CopyFrom(const CSnapTiesAsst& other);
    virtual void Normalize(BOOL apply);
    virtual BOOL GetEnds(POINT& start, POINT& end, BOOL line, int* startRef, int* endRef);
    virtual BOOL SetEnds(const POINT points[2], const int refs[2]);
    virtual BOOL Snap(BOOL force);
    virtual BOOL FollowAnchor(DWORD objectId, CAnchorAsst& anchors);
    virtual void UntieObject(DWORD objectId);

    BOOL Untie(int end);
    CDrawObj* GetStartTieObject(LONG& anchorId) const;
    CDrawObj* GetEndTieObject(LONG& anchorId) const;
    bool HasTie() const { return ties[0].object || ties[1].object; }

    Tie ties[2];
    DWORD align = 0;
    LONG line = 1;
    CDrawObj* Owner;

protected:
    BOOL SnapEnd(int end, POINT& point, const std::vector<CDrawObj*>& anchored);
    CDrawObj* FindTieObject(int end, LONG& anchorId) const;
};

class CConnectSnapTiesAsst : public CSnapTiesAsst {
public:
    using CSnapTiesAsst::CSnapTiesAsst;
    BOOL GetEnds(POINT& start, POINT& end, BOOL line, int* startRef, int* endRef) override;
    BOOL SetEnds(const POINT points[2], const int refs[2]) override;
    virtual void OnTiesChanged() {}
};
