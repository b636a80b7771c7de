// The window system: windows and messages, painting, the display, dialogs
// and controls, and the framework's window classes. Not part of the
// precompiled header; include it where used.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/ui/WinUser.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Display.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DialogBox.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Accelerator.h"
#include "platform/ui/Resources.h"
#include "platform/ui/GdiObjects.h"
#include "platform/ui/CommandBar.h"
#include "platform/ui/Shell.h"
