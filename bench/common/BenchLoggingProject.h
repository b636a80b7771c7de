// The project the data-logging benchmarks run their loggers in: a variable
// database and nothing else.
#pragma once

#include "platform/platform.h"

#include "runtime/logging/LoggingProject.h"

namespace benchutil {

// Answers a logger's questions about its project with fixed values, a null document and the
// database pointer it was given; log messages and change notices are dropped, and a user lookup
// always fails.
class CBenchProject : public ILoggingProject {
public:
    explicit CBenchProject(CDBVariableDoc* db = nullptr) : Db(db) {}
    CWdeDoc* GetDocument() override { return nullptr; }
    CDBVariableDoc* GetDatabase() override { return Db; }
    CString GetDataLoggerRecipePath() override { return u"\\"; }
    CString GetProjectName() override { return u"Bench"; }
    UINT GetProjectVersion() override { return 1000; }
    bool TargetsWindowsCE() override { return false; }
    bool FindUserPassword(const CString&, CString&) override { return false; }
    CString GetActiveUserName() override { return u"Op"; }
    void AddSysLogMessage(const CString&, UINT) override {}
    void OnDefinitionsChanged() override {}
    // Not owned: nothing here deletes it, so whoever passes a database keeps it alive while the
    // project is used.
    CDBVariableDoc* Db = nullptr;
};

}  // namespace benchutil
