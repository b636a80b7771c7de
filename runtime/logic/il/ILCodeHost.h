// The code-block host of screens and drawing objects (ICodeBlockHost): the
// Basic code's binary block and the IL programs of screens and objects.
// Their programs run on the project's logic thread of screens and objects,
// which the project document owns; it installs IObjectILThread for that.
#pragma once

#include "platform/win32/Types.h"

class CILCode;
class CWdeDoc;

class IObjectILThread {
public:
    virtual ~IObjectILThread() = default;
    // Hands the program to the logic thread of screens and objects of the
    // project (created on demand); false when there is none.
    virtual bool AddProgram(CWdeDoc* project, CILCode* program) = 0;
    // Takes it off; false while the thread still executes it after the
    // wait (its links must then stay).
    virtual bool RemoveProgram(CWdeDoc* project, CILCode* program) = 0;
};

// Installs the host (the application's start, tests); thread may be null:
// programs are then prepared but not run.
void InstallCodeBlockHost(IObjectILThread* thread = nullptr);
void UninstallCodeBlockHost();
