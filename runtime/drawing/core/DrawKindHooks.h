// What the drawing objects' automation asks of particular kinds that live
// above the core: the kind implements the interface, the automation finds
// it with a dynamic_cast, and a kind without it answers as the base does.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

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

// The embedded-screen kind: the screen it shows, and a new one to load at
// the object's next timer.
class IEmbeddedScreenObject {
public:
    virtual ~IEmbeddedScreenObject() = default;
    virtual CString GetEmbeddedScreenName() = 0;
    // False when the object stands on no screen (nothing changes).
    virtual bool LoadEmbeddedScreen(const CString& name) = 0;
};
