// The system window classes: registered once when the window manager
// starts. The controls themselves live in their own files.
#include "platform/platform.h"

#include "platform/ui/WindowTable.h"

namespace plat::ui {

ATOM RegisterSystemClass(const WNDCLASSW& wc); // Window.cpp

void RegisterControlClasses() {}

} // namespace plat::ui

BOOL IsDialogMessageW(HWND, LPMSG) { return FALSE; }
