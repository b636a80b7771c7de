// The services the foundation asks of the layers above it. Each is an
// interface the higher layer implements; the program installs them once at
// start (runtime/main) and tests install fakes. Without one, the foundation
// does what it would do with nobody to ask: no colour, the window layer's
// message box, no exit action.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

// String-table IDs of the fixed pages of the output window.
enum : UINT {
    IDS_PAGE_SYSTEM = 116,
    IDS_PAGE_DEFAULT = 117,
    IDS_PAGE_OPC_CLIENT = 118,
    IDS_PAGE_OPC_SERVER = 119,
    IDS_PAGE_NET_SERVICES = 120,
    IDS_PAGE_NET_CLIENT = 138,
    IDS_PAGE_USERS_LOG = 286,
    IDS_PAGE_SCRIPT_TRACE = 362,
    IDS_PAGE_DBMS_LOG = 399,
    IDS_PAGE_HELP_TRACE = 482,
};

// The output window as the settings object writes to it.
class IOutputWindow {
public:
    virtual ~IOutputWindow() = default;
    // A line on the page of the string ID (IDS_PAGE_...); other IDs are
    // dropped.
    virtual void AddPageLine(UINT pageId, const CString& text, int colour) = 0;
    // A line logged before the window existed, with the time it was logged
    // (an OLE date); it was on standard error already.
    virtual void AddEarlyPageLine(UINT pageId, const CString& text, int colour, double /*when*/) {
        AddPageLine(pageId, text, colour);
    }
};

// The flag of the platform's GetSysColor index, and the key of the table.
constexpr DWORD kSysColorIndexFlag = 0x40000000u;

// The system colours of the drawing services.
class ISystemColors {
public:
    virtual ~ISystemColors() = default;
    // The colour of a system-colour index with its flag bit; 0 when unknown.
    virtual COLORREF SysColorByIndex(DWORD flaggedIndex) = 0;
};

// The message box behind MessageBoxFormat and MessageBoxText.
class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    virtual int Show(const CString& text, UINT type, UINT helpId) = 0;
};

// The two exit actions of the settings object's end.
class IExitActions {
public:
    virtual ~IExitActions() = default;
    virtual void PowerOff() = 0;
    // The whole command line of the new process; false when it could not
    // be started.
    virtual bool Restart(const CString& commandLine) = 0;
};

// The operator's entries of texts, numbers and comments (the shell's pads,
// dialogs and project input screens) behind the settings object's entry
// members. Called on the thread that needs the input, which blocks in a
// modal loop until the operator answers.
class IOperatorEntry {
public:
    virtual ~IOperatorEntry() = default;
    // title: a string-table id or a plain text, or null; maxChars 0: no limit.
    virtual BOOL AlphaNumericEntry(CString& value, BOOL reserved, BOOL isPassword, const char16_t* title,
                                   UINT maxChars) = 0;
    // The text entry opened by a typed key: value is that key, shown with
    // the caret after it and nothing selected, so that the keys that follow
    // go on from it. An entry that cannot place the caret takes it as the
    // starting text of AlphaNumericEntry.
    virtual BOOL AlphaNumericEntryTyped(CString& value, BOOL isPassword, const char16_t* title, UINT maxChars) {
        return AlphaNumericEntry(value, FALSE, isPassword, title, maxChars);
    }
    // Both bounds or neither; mask null or a display mask; variableType 255
    // when not given.
    virtual BOOL NumericEntry(double& value, BOOL reserved, const char16_t* title, double* maxValue, double* minValue,
                              const char16_t* mask, BYTE variableType) = 0;
    // The number entry opened by a typed key (a digit, a sign or a
    // separator): it opens with that key in place of the proposed value
    // and the caret after it. An entry that cannot show it proposes value.
    virtual BOOL NumericEntryTyped(double& value, char16_t typed, const char16_t* title, double* maxValue,
                                   double* minValue, const char16_t* mask, BYTE variableType) {
        (void)typed;
        return NumericEntry(value, FALSE, title, maxValue, minValue, mask, variableType);
    }
    // -1: the project has no screen for it (the caller shows its dialog);
    // 0 not confirmed; 1 confirmed.
    virtual int TraceCommentEntry(double currentValue, double changingValue, const CString& title,
                                  const CString& changingObject, CString& comment, const char16_t* mask,
                                  BYTE variableType) = 0;
    virtual int AckCommentEntry(const CString& title, const CString& state, const CString& help, const CString& timeOn,
                                const CString& timeOff, BOOL& useForAll, CString& comment) = 0;
};

// The running project's string table (texts by string id, such as the
// texts of the entry pads' messages).
class IProjectStrings {
public:
    virtual ~IProjectStrings() = default;
    // FALSE when the project has no such string (or no project runs).
    virtual BOOL GetStringFromID(const CString& id, CString& text) = 0;
};

void InstallSystemColors(ISystemColors* colors);
ISystemColors* GetSystemColors();
void InstallMessageBox(IMessageBox* box);
IMessageBox* GetInstalledMessageBox();
void InstallExitActions(IExitActions* actions);
IExitActions* GetExitActions();
void InstallOperatorEntry(IOperatorEntry* entry);
IOperatorEntry* GetOperatorEntry();
// CGlobalData::AlphaNumericEntry for an entry opened by a typed key
// (IOperatorEntry::AlphaNumericEntryTyped); FALSE without an entry.
BOOL AlphaNumericEntryTyped(CString& value, BOOL isPassword, const char16_t* title, UINT maxChars);
// IOperatorEntry::NumericEntryTyped; FALSE without an entry.
BOOL NumericEntryTyped(double& value, char16_t typed, const char16_t* title, double* maxValue, double* minValue,
                       const char16_t* mask, BYTE variableType);
void InstallProjectStrings(IProjectStrings* strings);
IProjectStrings* GetProjectStrings();
