// COM and OLE Automation: GUIDs, IUnknown and IDispatch, BSTR, VARIANT,
// SAFEARRAY, OLE dates and the class registry.
#pragma once

#include "platform/com/OleDate.h"
