// The recipe window's built-in texts, registered once with the program's
// string table together with the logging texts the window reports with.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/RecipeWndStrings.h"

#include "runtime/foundation/StringTable.h"
#include "runtime/logging/LoggingStrings.h"

#include <mutex>

namespace {
// The placeholders are a contract with the code that formats each text: their number, order and
// kind must stay as they are when a text is reworded. IDS_RECIPE_VALUE_OUTSIDE takes five strings:
// the file, the value, the variable and the two limits; the limits are %s because
// recipevalue::OutsideLimits returns them as texts. Long texts are split into adjacent literals
// that the compiler joins, so the blank at the end of a piece is part of the sentence. The file
// filter uses bars between description and pattern and two bars at its end, which the file dialog
// needs to find the end of the list.
const StringResource kRecipeStrings[] = {
    {IDS_RECIPE_INVALID_PARAMETER, u"Invalid Parameter"},
    {IDS_RECIPE_NET_ERROR, u"An error occurred with the server (%d, %s)"},
    {IDS_RECIPE_AUTH_FAILED, u"Failed to authenticate"},
    {IDS_RECIPE_FETCHING, u"Fetching data from server..."},
    {IDS_RECIPE_CONNECT_FAILED, u"Failed to connect to the server"},
    {IDS_RECIPE_CONNECTING, u"Connecting to the server..."},
    {IDS_RECIPE_NO_MESSAGES, u"No Messages"},
    {IDS_RECIPE_NOT_WRITABLE, u"Recipe Manager: Writable commands cannot be used because the RoDuvariDI Recipe '%s' "
                              u"uses at least one variable in the execution variables list !"},
    {IDS_RECIPE_BTN_ACTIVATE, u"Activate (Ctrl + A)"},
    {IDS_RECIPE_BTN_READ, u"Read (Ctrl + R)"},
    {IDS_RECIPE_BTN_SAVE, u"Save (Ctrl + S)"},
    {IDS_RECIPE_BTN_DELETE, u"Delete (Del)"},
    {IDS_RECIPE_BTN_REFRESH, u"Refresh (F5)"},
    {IDS_RECIPE_BTN_COPY, u"Copy (Ctrl + C)"},
    {IDS_RECIPE_BTN_PASTE, u"Paste (Ctrl + V)"},
    {IDS_RECIPE_BTN_IMPORT, u"Import (Ctrl + I)"},
    {IDS_RECIPE_BTN_EXPORT, u"Export (Ctrl + E)"},
    {IDS_RECIPE_COL_VARIABLE, u"Variable"},
    {IDS_RECIPE_COL_DESCRIPTION, u"Description"},
    {IDS_RECIPE_COL_VALUE, u"Value"},
    {IDS_RECIPE_COL_UNITS, u"Units"},
    {IDS_RECIPE_NET_NOT_WRITABLE,
     u"Recipe Manager: Writable commands cannot be used because the server's RoDuvariDI Recipe '%s' uses at least "
     u"one variable in the execution variables list !"},
    {IDS_RECIPE_COL_MAX, u"Max"},
    {IDS_RECIPE_COL_MIN, u"Min"},
    {IDS_RECIPE_CSV_FILTER, u"Csv files (*.csv)|*.csv||"},
    {IDS_RECIPE_FILLER, u" "},
    {IDS_RECIPE_TYPE, u"Recipe Manager Window"},
    {IDS_RECIPE_QUERY_EXECUTED, u"User '%s' has execute the query '%s' : table name '%s'"},
    {IDS_RECIPE_TEXT_REFUSED, u"Recipe Manager: the text of the variable '%s' is refused (%s): %s"},
    {IDS_RECIPE_PATH_REFUSED, u"Recipe Manager: the file '%s' is not below the project's or the data folders"},
    {IDS_RECIPE_DELETE_QUESTION, u"Delete the recipe '%s'?"},
    {IDS_RECIPE_FILE_NOT_WRITTEN, u"Recipe Manager: the recipe could not be written to the file '%s'"},
    {IDS_RECIPE_FILE_NOT_READ, u"Recipe Manager: the file '%s' could not be read"},
    {IDS_RECIPE_TEXT_BROKEN,
     u"Recipe Manager: %s holds no recipe (a line has fewer than four fields or more than six): the values are "
     u"kept"},
    {IDS_RECIPE_FILE_TOO_LARGE,
     u"Recipe Manager: %s is not taken: it is larger than a recipe file may be (%s bytes at most); the "
     u"values are kept"},
    {IDS_RECIPE_FILE_NOT_RECIPE,
     u"Recipe Manager: %s is not taken: it holds no value of a variable of the recipe (a recipe file is "
     u"UTF-16 text, a line per variable); the values are kept"},
    {IDS_RECIPE_VALUE_NOT_NUMBER,
     u"Recipe Manager: %s is not taken: the value '%s' of '%s' is no number; the values are kept"},
    {IDS_RECIPE_CELL_NOT_WRITABLE,
     u"Recipe Manager: the recipe could not be written to the file '%s': the text '%s' of '%s' holds the separator, "
     u"a double quote or a line break, which a recipe file cannot hold"},
    {IDS_RECIPE_VALUE_OUTSIDE,
     u"Recipe Manager: %s is not taken: the value '%s' of '%s' is outside its limits %s to %s (for a text, its number "
     u"of characters); the values are kept"},
    {IDS_RECIPE_NOT_ACTIVATED,
     u"Recipe Manager: the recipe '%s' is not activated: the value '%s' of '%s' is outside its limits %s to %s (for a "
     u"text, its number of characters); no variable was written"},
    {IDS_RECIPE_SAVE_UNANSWERED,
     u"Recipe Manager: the server '%s' did not answer the save of the recipe '%s': it may not be saved; look at the "
     u"recipe again once the server answers"},
    {IDS_RECIPE_DELETE_UNANSWERED,
     u"Recipe Manager: the server '%s' did not answer the delete of the recipe '%s': it may not be deleted; look at "
     u"the recipes again once the server answers"},
    {IDS_RECIPE_NOTHING_TO_ACTIVATE,
     u"Recipe Manager: the recipe '%s' is not activated: the window shows none of its values; no variable was written"},
    {IDS_RECIPE_SAVE_REFUSED, u"Recipe Manager: the server '%s' did not save the recipe '%s': %s"},
    {IDS_RECIPE_DELETE_REFUSED, u"Recipe Manager: the server '%s' did not delete the recipe '%s': %s"},
};
}  // namespace

// Can be called from several places and threads: the first call registers and the others return
// without doing it again. The table has static storage, so its texts stay valid for the whole run
// of the program.
void RegisterRecipeWindowStrings() {
    static std::once_flag once;
    // A thread that arrives while another is registering waits here until that is done, so after
    // any normal return both sets of texts are registered. If the registration throws, the flag
    // stays unset and the next call starts again with the logging texts.
    std::call_once(once, [] {
        // The logging texts come along because the window reports with them; a caller of this
        // function need not register them separately.
        RegisterLoggingStrings();
        // The array is handed over by its name alone, with no count or closing row kept here, so a
        // new text needs just its row in the table above.
        RegisterStringResources(kRecipeStrings);
    });
}
