// The platform layer as the rest of the system sees it: Windows base types and
// services, the framework classes, COM and the other layers, each implemented
// in its own folder below platform/. Every source includes this header first;
// it is also the precompiled header of every target.
#pragma once

#include "platform/win32/win32.h"
#include "platform/mfc/mfc.h"
#include "platform/com/com.h"
#include "platform/markup/markup.h"
