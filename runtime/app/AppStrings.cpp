// The application's and the project document's texts in the program's string
// table: start-up, section loading, run and stop.
#include "platform/platform.h"

#include "runtime/app/AppStrings.h"
#include "runtime/foundation/StringTable.h"

#include <mutex>

namespace {
// Holds the application's texts under their numeric ids and hands the whole table to the program's
// string table on the first call of RegisterAppStrings. Other code names a text by id alone:
// CompiledLists.cpp reports an unreadable list with 343 and the path as its one argument. The
// number, order and kind of a text's placeholders (%s, %d, %lu) are therefore a contract with the
// code that fills them. Entry 129 is a newline-separated MFC document template string whose first
// field, the window title, is empty, so its leading newline must stay. Rows are not in id order:
// 421 stands before 417.
const StringResource kAppStrings[] = {
    {100, u"OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
    {129,
     u"\nSolvane HMI\nSolvane HMI\nSolvane HMI Files (*.hmiprj)\n.hmiprj\nSolvane HMI.Document\nSolvane HMI.Document"},
    {195, u"Reading Projects settings..."},
    {196, u"Reading Real Time DB settings..."},
    {197, u"Reading OPC Client settings..."},
    {339, u"Reading Network Services settings..."},
    {340, u"Reading Client settings..."},
    {343, u"Failed to open the document '%s'"},
    {366, u"Cannot find the script '%s'"},
    {368, u"Executing Startup Script..."},
    {369, u"Executing Shutdown Script..."},
    {370, u"Initialize and Loading Users..."},
    {415, u"Cannot start Historical Log Thread"},
    {416, u"Loading Historical Log Manager..."},
    {421, u"Failed to create the Historical Log DSN '%s' : Historical Log Manager not installed"},
    {417, u"Starting Historical Log Manager..."},
    {435, u"Reading Data Loggers and Recipes settings..."},
    {496, u"Reading Alarm settings..."},
    {512, u"Initiate Stopping procedure for project %s"},
    {548, u"Loading startup Screen..."},
    {280, u"Starting Child Project '%s'..."},
    {571, u"Executing Startup Commands..."},
    {1213, u"Scan for 'Not Destroyable' screens..."},
    {1214, u"Load 'Not Destroyable' screens..."},
    {1215, u"Loading 'Not Destroyable' screen '%s'..."},
    {584, u"Cannot create the menu resource '%s'"},
    {687, u"Reading Event settings..."},
    {688, u"Reading Scaling settings..."},
    {690, u"Reading Scheduler settings..."},
    {739, u"Booting up : Last interaction was on %s"},
    {799, u"Booting up from an unsafe shut down : Last interaction was on %s"},
    {828, u"Cannot open the project file '%s' or project file not valid !"},
    {863, u"Reading Logic and Script settings..."},
    {1049, u"Installing Real Time DB In Use Manager..."},
    {1303, u"Reading Screen Navigation settings..."},
    {1462, u"Cannot find the embedded report '%s'"},
    {2000, u"Not Enough Memory on this device for the project heap settings. Project Heap Settings = %lu (Kb), "
           u"available memory = %lu (Kb)"},
    {IDS_APP_PROJECT_RUNNING, u"Project running: %s"},
    {IDS_APP_PROJECT_STOPPED, u"Project stopped: %s"},
    {IDS_APP_SECTION_REJECTED, u"The section file '%s' belongs to another project"},
    {IDS_APP_NO_PROJECT, u"No project file: give one on the command line or in the boot file '%s'"},
    {IDS_APP_SAFE_COMMAND_INVALID, u"The safe-start command file '%s' is not valid"},
    {IDS_APP_OPEN_EXCEPTION, u"An error interrupted reading the project file '%s'"},
    {IDS_APP_SAFE_COMMAND_OUTSIDE,
     u"The safe-start command file '%s' lies outside the data folder: it was neither read nor deleted"},
    {IDS_APP_REPORT_MODE_INVALID, u"The mode %d is not one of an embedded report's: the report '%s' is not run"},
    {IDS_APP_STOP_HELD_BY_SCRIPT,
     u"A script on the main thread did not end for %lu s after the stop request and has been stopped"},
    {IDS_APP_CLOSE_HELD_BY_SCRIPT,
     u"A script on the main thread held the close of the main window: the main thread's scripts are stopped"},
};
}  // namespace

// The table has internal linkage, so its texts reach the rest of the program only through this
// call. It has to run before one of these ids is loaded; repeated calls do nothing.
void RegisterAppStrings() {
    static std::once_flag once;
    // Threads arriving during the first registration wait until it ends. Should it throw, the flag
    // stays unset and the next call tries again. The array is passed without a count, so a new row
    // needs no change here.
    std::call_once(once, [] { RegisterStringResources(kAppStrings); });
}
