// The project's expression manager as the variable database sees it: a text
// that names no variable is handed to it, and it answers the computed
// variable that carries the text's value, or null. The logic layer installs
// one per database at project start.
#pragma once

#include "platform/mfc/String.h"

class CDBVariableDoc;
class CDBVariableObj;

class IExpressionRegistrar {
public:
    virtual ~IExpressionRegistrar() = default;
    // arrayTemplate: the array whose element an index reference selects.
    virtual CDBVariableObj* RegisterExpression(const CString& text, CDBVariableObj* arrayTemplate) = 0;
};

// Null removes the database's registrar.
void SetExpressionRegistrar(CDBVariableDoc* database, IExpressionRegistrar* registrar);
IExpressionRegistrar* GetExpressionRegistrar(CDBVariableDoc* database);
