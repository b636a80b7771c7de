// What data loggers and recipes need of their project document. The document
// lives above this library, so it reaches the definitions through this
// interface, which the application implements once per project.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

class CDBVariableDoc;
class CWdeDoc;

// Target flags of AddSysLogMessage.
enum : UINT {
    LOGGER_LOG_PRINTER = 0x01,
    LOGGER_LOG_HISTORY = 0x02,
    LOGGER_LOG_OUTPUT = 0x04,
    LOGGER_LOG_ALL = 0x07,
};

class ILoggingProject {
public:
    virtual ~ILoggingProject() = default;
    virtual CWdeDoc* GetDocument() = 0;
    virtual CDBVariableDoc* GetDatabase() = 0;
    // The data-logger-and-recipe folder, ending in a separator.
    virtual CString GetDataLoggerRecipePath() = 0;
    // The project's DATA folder, where the file dialogs of CSV files start.
    virtual CString GetDataPath() { return GetDataLoggerRecipePath(); }
    virtual CString GetProjectName() = 0;
    // The project file's version number (older projects lack some settings).
    virtual UINT GetProjectVersion() = 0;
    // The project is built for a Windows CE target.
    virtual bool TargetsWindowsCE() = 0;
    // The password of the enabled project user of that name; false when
    // there is none. Never logged.
    virtual bool FindUserPassword(const CString& user, CString& password) = 0;
    virtual CString GetActiveUserName() = 0;
    virtual void AddSysLogMessage(const CString& text, UINT targets) = 0;
    // A definition was removed: the document is modified and its compiled
    // data-logger file is stale.
    virtual void OnDefinitionsChanged() = 0;
};
