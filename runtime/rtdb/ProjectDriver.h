// A communication driver of the project as the variable database drives it:
// loaded, initialised, started, run, told of variables in use, and shut down.
// The driver host (runtime/drivers) implements it; the database makes its
// drivers through the factory the program installs at start.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Collections.h"

class CDBVariableDoc;
class CDBVariableObj;
namespace markup {
class CMarkupArchive;
}
using CVariablePtrList = CTypedPtrList<CPtrList, CDBVariableObj*>;

class IProjectDriver {
public:
    virtual ~IProjectDriver() = default;

    // The driver's name in the project ("Name" of its section).
    virtual const CString& GetName() const = 0;
    // Reads the "Name" element and its "FileName" attribute; writes nothing.
    virtual void SerializeXML(markup::CMarkupArchive& archive) = 0;
    virtual bool Load() = 0;
    virtual bool IsLoaded() const = 0;
    virtual bool InitDriver(const CString& baseFolder) = 0;
    virtual void CallStartup() = 0;
    virtual bool CallIsStarted() = 0;
    // One read and write cycle; the driver's status bits.
    virtual DWORD CallRW() = 0;
    virtual bool CallShutDown() = 0;
    virtual void CallLongOperation(bool longOperation) = 0;
    // A null name with FALSE: in-use management is off, serve every variable.
    // FALSE when the driver threw (it still gets the next notice).
    virtual BOOL CallVariableInUse(const char16_t* name, BOOL inUse) = 0;
    // Without a list: the DynamicVariable entry with no file and the flags.
    virtual int SetDynamicVariables(CVariablePtrList* list, int connect, int flag2) = 0;
    virtual BOOL ProbeDynamicVar(const CString& settings, BYTE& type) = 0;
    // Hands the project folder to the driver's "RemoveDynSettings" export.
    virtual void RemoveDynSettings(const CString& folder) = 0;
};

class IProjectDriverFactory {
public:
    virtual ~IProjectDriverFactory() = default;
    virtual IProjectDriver* CreateDriver(CDBVariableDoc* owner) = 0;
};

void InstallProjectDriverFactory(IProjectDriverFactory* factory);
// Null until the program installed the driver host's factory.
IProjectDriverFactory* GetProjectDriverFactory();
