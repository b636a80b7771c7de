// The enumerations of the program's type library (alarm states, command
// modes, object styles ...), given to every script as named Long
// constants, as the type library gives them to a script engine that
// references it.
#pragma once

#include "platform/win32/Types.h"

#include <string>

// The value of a constant by its name in upper case; false for a name the
// library does not hold.
bool FindTypeLibraryConstant(const std::u16string& upperName, LONG& value);
// Makes the Basic engine resolve them (after a script's own names).
void InstallTypeLibraryConstants();
