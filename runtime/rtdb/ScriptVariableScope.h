// IScriptVariableScope: a script host with variables of its own. The
// variables object of a script (CVariableCmdTarget) looks its context up as
// this interface with dynamic_cast; screens and drawing objects, which sit
// above the database, implement it so that their scripts see the screen's
// local variables and parameter aliases before the project's variables.
#pragma once

#include "platform/mfc/String.h"

class CDBVariableObj;

class IScriptVariableScope {
public:
    virtual ~IScriptVariableScope() = default;
    // The variable the name gives in the host screen's scope (its local
    // variables and parameter aliases first, then the project's database);
    // null when none.
    virtual CDBVariableObj* FindScriptVariable(const CString& name) = 0;
};
