// The services a variable asks of its database and of the project document.
// The variable record sits below both, so it reaches them through this table,
// which the database document (and the project) fill in when they start; an
// empty entry stands for "no such service": no project, nothing queued,
// nobody logged on, no trace.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "platform/mfc/OleDateTime.h"
#include "platform/com/Variant.h"
#include "runtime/rtdb/DBVarObj.h"

#include <memory>

class CDBVariableDoc;
class CStructObj;
class CDBVariableObj;
class CPropertyBaseUpdater;
class CWdeDoc;
struct IDispatch;
class CPtrArray;
class CStringArray;
class CSQLDatabase;

namespace rtdb {

// One record of the trace, as the change notification hands it over.
struct TraceEntry {
    CDBVariableObj* variable = nullptr;  // the traced variable
    CString user;
    CString comment;
    const VARIANT* oldValue = nullptr;
    const VARIANT* newValue = nullptr;
    const VARIANT* requestedValue = nullptr;
    WORD quality = 0;
    SYSTEMTIME time{};
    CString itemName;
    CString group;
    CString description;
};

struct DatabaseServices {
    CWdeDoc* (*GetProjectDoc)(CDBVariableDoc* database) = nullptr;
    // Hands one in-use change to the database's in-use notifier.
    void (*QueueInUseChange)(CDBVariableDoc* database, CDBVariableObj* variable, BOOL inUse) = nullptr;
    // The database setting: a new time stamp alone counts as a change.
    BOOL (*IsTimeStampNotifying)(CDBVariableDoc* database) = nullptr;
    void (*AddTraceEntry)(CDBVariableDoc* database, const TraceEntry& entry) = nullptr;
    // Resolves a variable name or dynamic reference (type 255: from the source).
    CDBVariableObj* (*GetDynamicVariable)(CDBVariableDoc* database, const CString& name, BYTE type,
                                          BOOL create) = nullptr;
    // The script-side object of an Intellisense STRUCT or ARRAY variable; the
    // object pointer and an add-referenced interface.
    // clang-format off
    BOOL (*CreateScriptObject)(CDBVariableDoc* database, CDBVariableObj* variable, void*& object,
                               IDispatch*& dispatch) = nullptr;
    // clang-format on
    // The automation object of a variable; variable and owner as described by
    // CreateAutomationObject; returns an add-referenced interface.
    IDispatch* (*CreateAutomationObject)(CDBVariableObj* variable, CPropertyBaseUpdater* owner,
                                         void*& object) = nullptr;
    // The member variables of a structure object (prototype or structure
    // copy), in the object's order; and the deletion of a structure copy with
    // the members it holds.
    void (*GetStructMembers)(CStructObj* structure, CVariablePtrList& members) = nullptr;
    void (*DeleteStructObj)(CStructObj* structure) = nullptr;
    // The variable database of a project document, or null.
    CDBVariableDoc* (*GetProjectDatabase)(CWdeDoc* project) = nullptr;
    // TRUE for a driver object that is no CDriverRequester (IORequester.h):
    // it then counts as a driver for the retentive first write and as an I/O
    // requester.
    BOOL (*IsDriverObject)(CPropertyBaseUpdater* object) = nullptr;
    // The byte area of the database (eVariableAreaType) that its shared
    // variables live in; false when the database has no such area. Without
    // this entry, shared variables use the areas published in CGlobalData.
    BOOL (*GetArea)(CDBVariableDoc* database, BYTE areaType, BYTE*& base, UINT& size) = nullptr;
    // A script's own connection to an open SQL Server CE database: the
    // script object that runs statements on it, with its only reference;
    // null when it cannot be made. Without this entry scripts get none.
    IDispatch* (*CreateScriptConnection)(std::unique_ptr<CSQLDatabase> database) = nullptr;
    // Whether the database belongs to the project tree the program runs
    // (its project's root is the running main project). Without this entry
    // every database does.
    BOOL (*IsRootDatabase)(CDBVariableDoc* database) = nullptr;
};

// A CDriverRequester, or a driver object the database says is one.
BOOL IsDriverChanger(CPropertyBaseUpdater* object);

struct ProjectServices {
    // TRUE when a user is logged on for the calling thread; mask is the user's
    // access mask (the group's when the user's own is 0xFFFFFFFF).
    BOOL (*GetActiveUserMask)(CWdeDoc* project, DWORD& mask) = nullptr;
    CString (*GetActiveUserName)(CWdeDoc* project) = nullptr;
    BOOL (*IsPasswordMngEnabled)(CWdeDoc* project) = nullptr;
    // The UI thread the calling thread acts for (the thread itself when not
    // redirected).
    DWORD (*GetRedirectedThread)(CWdeDoc* project, DWORD threadId) = nullptr;
    void (*AddLogMessage)(CWdeDoc* project, const CString& text, UINT eventType, UINT targets,
                          const CString& description, const CString& comment) = nullptr;
    // The project's DATA folder (ending in a separator) and its name.
    CString (*GetDataPath)(CWdeDoc* project) = nullptr;
    CString (*GetProjectName)(CWdeDoc* project) = nullptr;
    BOOL (*IsUnicodeProject)(CWdeDoc* project) = nullptr;
    // Looks a description up in the project's string table; FALSE without entry.
    BOOL (*LookupString)(CWdeDoc* project, const CString& id, CString& text) = nullptr;
    // The variable database of a child project's parent; null for a top
    // project.
    CDBVariableDoc* (*GetParentDatabase)(CWdeDoc* project) = nullptr;
    // The path by which the project ancestor reaches the child project: the
    // child names from below ancestor down to child, each followed by "\";
    // empty when child is ancestor or not below it.
    CString (*GetChildProjectPrefix)(CWdeDoc* child, CWdeDoc* ancestor) = nullptr;
    // The named items the project lends the scripts of its screens and
    // objects: its own automation object, then its variables' script objects
    // (names as the database registers them, "-" + name + ".").
    void (*GetAutomationInfo)(CWdeDoc* project, CPtrArray& dispatches, CStringArray& names) = nullptr;
    // The trace-comment prompt: 1 with a comment, -1 when the project has no
    // comment screen, anything else refuses the write.
    int (*TraceCommentEntry)(CWdeDoc* project, const CString& fullName, double current, double incoming,
                             const CString& changer, CString& comment) = nullptr;
};

// Set once while the process starts (or by tests), before variables are used.
void SetDatabaseServices(const DatabaseServices& services);
void SetProjectServices(const ProjectServices& services);
const DatabaseServices& GetDatabaseServices();
const ProjectServices& GetProjectServices();

}  // namespace rtdb
