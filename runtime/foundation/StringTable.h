// The program's string table: message texts addressed by numeric ID, to which
// each library contributes its own entries at start-up.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

#include <cstddef>

struct StringResource {
    UINT id;
    const char16_t* text;
};

// Adds a library's entries; the table keeps the pointers, so the texts must
// live as long as the program (string literals do). A later entry with an ID
// already present replaces the earlier one, which is how a localised table
// overrides the built-in texts.
void RegisterStringResources(const StringResource* table, size_t count);

template <size_t N>
void RegisterStringResources(const StringResource (&table)[N]) {
    RegisterStringResources(table, N);
}

// The text of the entry, or an empty text when the table has no such ID.
CString LoadStringResource(UINT id);
// The same without a copy: the registered text itself, or null.
const char16_t* FindStringResource(UINT id);
bool HasStringResource(UINT id);
