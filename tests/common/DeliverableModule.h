// Loads a deliverable module from the build's bin/ folder through the
// platform's LoadLibraryW (the folder as the current one for the call, since
// a rooted path would be read inside the data root), and binds its entry
// points by name.
#pragma once

#include "platform/platform.h"

#include <unistd.h>

#include <string>

namespace testutil {

inline HMODULE LoadDeliverable(const std::string& binFolder, const std::u16string& dllName) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd) || chdir(binFolder.c_str()) != 0) return nullptr;
    HMODULE m = LoadLibraryW((u".\\" + dllName).c_str());
    if (chdir(cwd) != 0) return m;
    return m;
}

template <typename T>
T BindEntry(HMODULE m, const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(m, name)));
}

}  // namespace testutil
