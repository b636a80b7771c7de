// Whole-name replacement in texts that may be expressions: a name is
// replaced only where it is not part of a longer name, so an alias "Tank"
// leaves "Tank2" and "MyTank" alone.
#pragma once

#include "platform/mfc/String.h"

// A character that continues a name (letters, digits, '_', ':', '.', '[', ']'
// and any character above 0x7F).
bool IsNameCharacter(char16_t c);
// Replaces every whole-name occurrence of name by value; returns the count.
int ReplaceWholeName(CString& text, const CString& name, const CString& value);
