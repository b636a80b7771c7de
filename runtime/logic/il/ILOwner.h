// What an IL program asks of the object that owns it (the project, a screen,
// a drawing object). The owner is a CPropertyBaseUpdater: it names itself in
// messages and is the changer of every write; the program finds this
// interface on it with dynamic_cast. An owner without it resolves no
// variables and has an unknown build.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "runtime/rtdb/VariableReference.h"

class CDBVariableDoc;

class IILCodeOwner {
public:
    virtual ~IILCodeOwner() = default;
    // The variable database of the owner's project; null when none.
    virtual CDBVariableDoc* GetILDatabase() = 0;
    // The project's file build number; -1 while unknown (compiled records
    // loaded with the settings are used only when it is known).
    virtual LONG GetILProjectBuild() { return -1; }
    // The owner's own (screen-local) variable of the reference; FALSE when
    // it has none of that name, and the project's database is asked next.
    virtual BOOL FindILLocalReference(const CString& name, rtdb::VariableReference& reference) { return FALSE; }
};
