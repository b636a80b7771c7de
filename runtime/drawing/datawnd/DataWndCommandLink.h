// A variable a data window follows or is driven by: its name resolved at
// the run's start to a variable and bit, held in use by the window while it
// runs. Command variables are level-triggered: any value other than 0 (the
// named bit, or the whole value) runs the command at the next processing of
// the window's changes, and the window writes 0 back.
#pragma once

#include "platform/mfc/String.h"
#include "runtime/rtdb/DBVariablePlusBit.h"

class CDrawObj;

class CDataWndCommandLink : public CDBVariablePlusBit {
public:
    // Resolves the name for the object (a name that does not resolve is
    // reported by the object's lookup) and marks the variable in use.
    void Bind(CDrawObj& owner, const CString& name);
    void Release();
    // The bit or the whole value is not 0.
    bool IsSet() const;
    // Writes 0 to the bit or the whole value.
    void Reset(CPropertyBaseUpdater* changer);
    // The value as text (empty without a variable).
    CString Text() const;
    bool IsText() const;
};
