// A property owner that knows the file of its script or IL code itself, for
// the lines that report a fault in the code (runtime/logic/objects/CodeFile.h
// finds the file of the other owners).
#pragma once

#include "platform/mfc/String.h"

class ICodeFileOwner {
public:
    virtual ~ICodeFileOwner() = default;
    virtual CString GetCodeFileName() = 0;
};
