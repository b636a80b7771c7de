// CDBVariablePlusBit: a resolved variable reference (a variable and a bit or
// element number) through which an object holds its in-use mark on the
// variable; the mark can be suspended and resumed, counted.
#pragma once

#include "platform/win32/Types.h"

class CDBVariableObj;
class CPropertyBaseUpdater;

class CDBVariablePlusBit {
public:
    CDBVariablePlusBit() = default;
    CDBVariablePlusBit(CDBVariableObj* variable, BYTE bit) : Variable(variable), Bit(bit) {}
    virtual ~CDBVariablePlusBit();
    CDBVariablePlusBit(const CDBVariablePlusBit&) = delete;
    CDBVariablePlusBit& operator=(const CDBVariablePlusBit&) = delete;

    void AcquireInUse(CPropertyBaseUpdater* requester);
    void ReleaseInUse();
    void SetInUseCounted(BOOL suspend);

    CDBVariableObj* Variable = nullptr;
    BYTE Bit = 255;
    CPropertyBaseUpdater* Requester = nullptr;
    BYTE Acquired = 0;
    BYTE SuspendCount = 0;
    BYTE Kind = 0;
};
