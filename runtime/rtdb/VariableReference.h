// Variable references: the grammar by which project texts name variables
// (plain names, bits, structure members, array elements, parent and child
// project prefixes, dynamic prefixes) and its resolution against the name
// tables of a database. The database answers through CReferenceScope, so the
// same resolution serves every database of a project tree.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

class CDBVariableObj;

namespace rtdb {

// The tables and services of one database that a lookup reads.
class CReferenceScope {
public:
    virtual ~CReferenceScope() = default;
    // The project variable of this name, or null.
    virtual CDBVariableObj* LookupVariable(const CString& name) = 0;
    // The new name of a renamed variable, when renaming management is on.
    virtual BOOL LookupRenamed(const CString& oldName, CString& newName) = 0;
    // A dynamic tag by its generated name (under the dynamic-tags lock).
    virtual CDBVariableObj* LookupDynamicName(const CString& name) = 0;
    // The dynamic reference of the text (type 255: from the source), or null.
    virtual CDBVariableObj* GetDynamicVariable(const CString& text, BYTE type, BOOL create, const CString& server) = 0;
    // The database of the parent project, of a child project; null when none.
    virtual CReferenceScope* ParentScope() = 0;
    virtual CReferenceScope* ChildScope(const CString& childName) = 0;
    // The run flag of the runtime, and the database's own running state.
    virtual BOOL IsProjectRunning() = 0;
    virtual BOOL IsDatabaseRunning() = 0;
    // The network server through which the parent reaches this child project;
    // empty when there is none.
    virtual CString ChildNetworkServer() = 0;
    virtual BOOL CheckAreaAddress(CDBVariableObj* variable) = 0;
    // Builds the members of a structure variable; TRUE when it did.
    virtual BOOL CreateStructMembers(CDBVariableObj* structure) = 0;
    virtual CDBVariableObj* FindMember(CDBVariableObj* structure, const CString& member) = 0;
    // Hands an expression to the expression evaluator; the variable that
    // carries its value, or null.
    virtual CDBVariableObj* RegisterExpression(const CString& text, CDBVariableObj* context) = 0;
};

// A resolved reference: the variable (null when the text names none) and the
// bit or element number, 255 for the whole value.
struct VariableReference {
    CDBVariableObj* variable = nullptr;
    BYTE bit = 255;
};

VariableReference GetVariableReference(CReferenceScope& scope, const CString& text, BOOL allowExpression);
CDBVariableObj* FindVariable(CReferenceScope& scope, const CString& text, BOOL allowExpression, BOOL allowDynamicNames,
                             BOOL allowChildRedirect);
// Rewrites the reference in place to the current names of its variable.
void GetRenamedVariableName(CReferenceScope& scope, CString& text);
// The scope a project prefix designates, with the prefix stripped from text;
// the scope itself without prefix; null when a named project does not exist.
CReferenceScope* ResolveProjectScope(CReferenceScope& scope, CString& text);
// "[ARV]" + array name + "\" + index.
CString BuildArrayElementReference(const CString& arrayName, UINT index);

}  // namespace rtdb
