// COM and OLE Automation: GUIDs, IUnknown and IDispatch, BSTR, VARIANT,
// SAFEARRAY, OLE dates and the class registry.
#pragma once

#include "platform/com/OleDate.h"
#include "platform/com/HResult.h"
#include "platform/com/Guid.h"
#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"
#include "platform/com/SafeArray.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ComPtr.h"
#include "platform/com/CmdTarget.h"
#include "platform/com/OleException.h"
#include "platform/com/OleDispatchDriver.h"
#include "platform/com/DispatchTypeInfo.h"
