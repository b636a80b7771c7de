// CValueTrace: the console trace of a headless runtime. While the project
// runs it holds every variable of the database in use and writes each change
// (name, value, quality) on the "System" page, so that an operator without a
// screen sees the values the drivers bring in. A notice that brings the
// value and quality already written (a driver's poll of an unchanged
// value) writes nothing.
#pragma once

#include "runtime/rtdb/PropertyBaseUpdater.h"

#include <map>
#include <mutex>
#include <vector>

class CDBVariableDoc;
class CDBVariableObj;

class CValueTrace : public CPropertyBaseUpdater {
public:
    explicit CValueTrace(CDBVariableDoc* database);
    ~CValueTrace() override;
    CValueTrace(const CValueTrace&) = delete;
    CValueTrace& operator=(const CValueTrace&) = delete;

    // Marks the variables in use (after the database started).
    void Start();
    // Takes the marks back (before the database stops).
    void Stop();

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 0; }
    void Remove(BOOL, BOOL) override {}
    CWdeDoc* GetProjectDoc() override;
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override;

private:
    CDBVariableDoc* m_database;
    std::vector<CDBVariableObj*> m_marked;
    // The last line written per variable; notices come from several threads.
    std::mutex m_lock;
    std::map<CDBVariableObj*, CString> m_lastLine;
};
