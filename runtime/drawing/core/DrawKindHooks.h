// What the drawing objects' automation asks of particular kinds that live
// above the core: the kind implements the interface, the automation finds
// it with a dynamic_cast, and a kind without it answers as the base does.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

#include <vector>

class CDrawObj;

// A kind drawn through a list of points (polyline, polygon, bezier).
class IPolyPoints {
public:
    virtual ~IPolyPoints() = default;
    virtual int GetPolyPointCount() = 0;
    // The stored point and the point as drawn; the index is in range.
    virtual POINT GetPolyPoint(int index) = 0;
    virtual POINT GetPolyPointOnScreen(int index) = 0;
    // Stores one point (index in range) and recomputes the bounds.
    virtual void SetPolyPoint(int index, const POINT& point) = 0;
    // Inserts before index or removes at index, then lays the points out
    // again and repaints; false when the index is out of range.
    virtual BOOL InsertPolyPoint(int index, const POINT& point) = 0;
    virtual BOOL RemovePolyPoint(int index) = 0;
};

class IDrawScreen;

// The embedded-screen kind: the screen it shows, and a new one to load at
// the object's next timer.
class IEmbeddedScreenObject {
public:
    virtual ~IEmbeddedScreenObject() = default;
    // The copy of the shown screen that the object's children stand in
    // (none before one is loaded): its alias table is theirs.
    virtual IDrawScreen* GetInnerScreen() { return nullptr; }
    virtual CString GetEmbeddedScreenName() = 0;
    // False when the object stands on no screen (nothing changes).
    virtual bool LoadEmbeddedScreen(const CString& name) = 0;
    // The screen to show, set before the object first loads (a tab page).
    virtual void SetEmbeddedScreenName(const CString& name) = 0;
};

// A kind that owns objects standing outside the screen's object list (the
// tab control's pages): the views file them in their input lists with it.
class IObjectPages {
public:
    virtual ~IObjectPages() = default;
    virtual void GetPageObjects(std::vector<CDrawObj*>& pages) = 0;
};

// The conversion of a classic object into its XAML counterpart, installed by
// the XAML kinds at start (they live above the core); without it, and for
// a kind without a counterpart, ConvertToXAML gives null.
using XamlConversion = CDrawObj* (*)(CDrawObj& object, IDrawScreen* screen);
void SetXamlConversion(XamlConversion conversion);
XamlConversion GetXamlConversion();
