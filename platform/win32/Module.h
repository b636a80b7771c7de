// Loadable modules: LoadLibrary over dlopen, with a ".dll" name standing for
// the ".so" of the same base name in the same folder.
#pragma once

#include "platform/win32/Types.h"

#include <string>

typedef INT_PTR (*FARPROC)();

HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
// Reference counted: the module stays loaded until every load is freed.
BOOL FreeLibrary(HMODULE hLibModule);
// Names only; a lookup by ordinal fails with ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
// Null: the program itself. A name: a module loaded by LoadLibraryW, without
// adding a reference.
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
// GetModuleFileNameW is declared with the file services.

#define LoadLibrary LoadLibraryW
#define GetModuleHandle GetModuleHandleW

namespace plat {
// The loader's message of this thread's last failed LoadLibraryW or
// GetProcAddress, for logs.
std::string LastModuleErrorText();
// The host file a module name maps to (before any search of folders).
std::string ModuleHostName(std::u16string_view windowsName);
// Functions of the platform's own system libraries ("coredll.dll" ...) that
// the system looks up at run time: LoadLibraryW of such a bare name (any case,
// with or without ".dll") gives a module of this process that is never
// unloaded, and GetProcAddress on it finds what the layers registered here.
void RegisterSystemExport(std::u16string_view module, const char* name, FARPROC fn);
// The file (Windows form) of the module that holds the given code or data
// address; empty when no loaded file holds it. A module asks with an address
// of its own to learn the name it was loaded under.
std::u16string ModulePathOfAddress(const void* address);
}  // namespace plat
