// In-memory table persistence: the process-wide in-memory database instance
// and the files in which the owners of in-memory tables keep them between
// runs (plain or ciphered table text, CSV and XML exports).
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

#include <cstdint>

class CImdbHandle;

// Opens the process-wide in-memory database once, with the General keys
// IMDBMaxLMemory, IMDBMaxHMemory and IMDBFileName of the settings file. Any
// thread; later calls return at once.
void OpenIMDB();
// The instance OpenIMDB made, or null.
CImdbHandle* GetProcessIMDB();
// The instance's bytes in use of its local pool and of its shared memory
// and the sizes reserved for them, read under the instance's lock; false
// while there is no instance.
bool GetProcessIMDBMemory(uint64_t& localInUse, uint64_t& sharedInUse, uint64_t& localReserved,
                          uint64_t& sharedReserved);
// Closes the database and frees the instance (the application's exit).
void CloseIMDB();

// Refills the table from its file, plain or ciphered. TRUE when the file is
// missing or the tables live in the database file. A file that cannot be
// loaded leaves the table's rows as they were.
BOOL LoadIMDBTableFromFile(CImdbHandle* handle, const CString& table, const CString& file, char16_t separator,
                           char16_t endOfLine);
BOOL SaveIMDBTableToFile(CImdbHandle* handle, const CString& table, const CString& file, BOOL cipher,
                         char16_t separator, char16_t endOfLine, BOOL header, BOOL quiet);
// TRUE when at least one row was written.
BOOL ExportIMDBTableToXML(CImdbHandle* handle, const CString& table, const CString& xmlFile);
// The XML file of a table save: the table's rows, or, for a table without
// rows, no file. TRUE in both cases, so that an empty table is saved once and
// not again at every write-behind delay.
BOOL SaveIMDBTableToXML(CImdbHandle* handle, const CString& table, const CString& xmlFile);
