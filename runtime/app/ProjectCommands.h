// The project document's side of the command actions (CommandServices.h),
// installed once at start.
#pragma once

void InstallProjectCommands();
