// The type registry: the names under which screens and embedded reports
// store their drawing objects, mapped to the kinds' run-time classes and
// back; each report kind is paired with the screen kind it derives from, so
// either can load the other's objects. Names compare case-sensitively.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

class CDrawObj;

// Object kinds of the lookups: the kind of the screen that will own the object.
enum eDrawObjectKind : int {
    DRAW_KIND_ANY = -1,
    DRAW_KIND_SCREEN = 0,
    DRAW_KIND_REPORT = 1,
};

// A later registration of the same name replaces the class.
void RegisterDrawObjectType(const CString& name, CRuntimeClass* screenClass);
void RegisterReportObjectType(const CString& name, CRuntimeClass* reportClass, CRuntimeClass* screenClass);

// The name to store for an object of the class: kind -1 the report name, else
// the screen name; kind 0 the screen name; otherwise the report name. Empty
// when the class is not registered for that kind.
CString GetDrawObjectTypeName(const CRuntimeClass* runtimeClass, int kind);

// A new, only constructed object of the registered class, or null.
CDrawObj* CreateDrawObjectByName(const CString& name, int kind);

// The CObject part of a drawing object and back.
CDrawObj* DrawObjFromCObject(CObject* object);
CObject* CObjectFromDrawObj(CDrawObj* object);
