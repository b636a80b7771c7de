// The host side of the driver interface: the callbacks a driver module calls
// with its cookie to read and write variables and to mark them in use, and
// the lookup through which the host finds a variable by the name a module
// gives.
#pragma once

#include "runtime/drivers/DriverInterface.h"

class CDriver;
class CDBVariableDoc;
class CDBVariableObj;

namespace drivers {

// Finds a variable of the database by name; the database registers its
// lookup when it starts.
using VariableLookup = CDBVariableObj* (*)(CDBVariableDoc* database, const CString& name);
void SetVariableLookup(VariableLookup lookup);
VariableLookup GetVariableLookup();

// The driver behind a cookie, or null; drivers enter and leave the table as
// they are created and destroyed.
CDriver* DriverOfCookie(DWORD cookie);
DWORD RegisterDriverCookie(CDriver* driver);
void UnregisterDriverCookie(DWORD cookie);

INT HostGetValue(DWORD cookie, LPCWSTR name, VARIANT* value);
INT HostSetValue(DWORD cookie, LPCWSTR name, const VARIANT* value, const WORD* quality, const DATE* timeStamp);
INT HostSetInUse(DWORD cookie, LPCWSTR name, INT inUse);
INT HostVariableInfo(DWORD cookie, LPWSTR name, LONG* type, DWORD* size, UINT_PTR* address);
INT HostLogMessage(DWORD cookie, LPCWSTR text, INT toHistoricalLog, INT toPrinter);

// The driver whose Init runs on this thread (null after it): the variable
// information falls back on it when the cookie finds none.
void SetInitialisingDriver(CDriver* driver);

}  // namespace drivers
