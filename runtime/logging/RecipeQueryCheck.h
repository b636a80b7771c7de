// The checks that keep the recipe texts taken from variables (filter, sort
// and free query) to what each is for: a condition or a sort list over the
// recipe's own columns, or one statement on the recipe's own table. A text
// that names anything else, holds a second statement or a comment is
// refused before it reaches the database.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

class CReport;

// true when the text is a condition over the recipe's columns.
bool IsRecipeCondition(const CReport& recipe, const CString& text, CString* why = nullptr);
// true when the text is a list of the recipe's columns, each optionally
// followed by ASC or DESC.
bool IsRecipeSortList(const CReport& recipe, const CString& text, CString* why = nullptr);
// true when the text is one SELECT, UPDATE or DELETE on the recipe's table
// whose other names are the recipe's columns.
bool IsRecipeStatement(const CReport& recipe, const CString& text, CString* why = nullptr);
// true when the text is one SELECT on the definition's table whose other
// names are its columns (the free query text of a data-logger reader).
bool IsDefinitionSelect(const CReport& definition, const CString& text, CString* why = nullptr);
