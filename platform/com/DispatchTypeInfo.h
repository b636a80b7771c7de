// Type information generated from a dispatch map: an ITypeInfo of kind
// TKIND_DISPATCH listing the members with their DISPIDs, kinds and
// parameter types, so that a script engine can enumerate them.
#pragma once

#include "platform/com/Unknown.h"

class CCmdTarget;

#ifndef MEMBERID_NIL
#define MEMBERID_NIL DISPID_UNKNOWN
#endif

namespace plat {
// A snapshot of pTarget's map, interface name and dispatch IID; it holds no
// reference to the object itself.
HRESULT CreateDispatchTypeInfo(CCmdTarget* pTarget, ITypeInfo** ppTypeInfo);
}  // namespace plat
