// The installed services of the layers above the foundation.
#include "platform/platform.h"

#include "runtime/foundation/RuntimeServices.h"

#include <atomic>

namespace {
std::atomic<ISystemColors*> g_colors{nullptr};
std::atomic<IMessageBox*> g_messageBox{nullptr};
std::atomic<IExitActions*> g_exitActions{nullptr};
std::atomic<IOperatorEntry*> g_operatorEntry{nullptr};
std::atomic<IProjectStrings*> g_projectStrings{nullptr};
}  // namespace

void InstallSystemColors(ISystemColors* colors) { g_colors.store(colors); }
ISystemColors* GetSystemColors() { return g_colors.load(); }
void InstallMessageBox(IMessageBox* box) { g_messageBox.store(box); }
IMessageBox* GetInstalledMessageBox() { return g_messageBox.load(); }
void InstallExitActions(IExitActions* actions) { g_exitActions.store(actions); }
IExitActions* GetExitActions() { return g_exitActions.load(); }
void InstallOperatorEntry(IOperatorEntry* entry) { g_operatorEntry.store(entry); }
IOperatorEntry* GetOperatorEntry() { return g_operatorEntry.load(); }
BOOL AlphaNumericEntryTyped(CString& value, BOOL isPassword, const char16_t* title, UINT maxChars) {
    IOperatorEntry* entry = GetOperatorEntry();
    return entry ? entry->AlphaNumericEntryTyped(value, isPassword, title, maxChars) : FALSE;
}
BOOL NumericEntryTyped(double& value, char16_t typed, const char16_t* title, double* maxValue, double* minValue,
                       const char16_t* mask, BYTE variableType) {
    IOperatorEntry* entry = GetOperatorEntry();
    return entry ? entry->NumericEntryTyped(value, typed, title, maxValue, minValue, mask, variableType) : FALSE;
}
void InstallProjectStrings(IProjectStrings* strings) { g_projectStrings.store(strings); }
IProjectStrings* GetProjectStrings() { return g_projectStrings.load(); }
