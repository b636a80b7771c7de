// System libraries loaded on first use.
#include "platform/platform.h"

#include "platform/win32/SystemLibrary.h"

#include <cstdio>
#include <dlfcn.h>

namespace plat {

void* OpenSystemLibrary(const char* soname) {
    // Local: the library's symbols must not take the place of others'.
    void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!lib) std::fprintf(stderr, "cannot load the library %s (%s)\n", soname, dlerror());
    return lib;
}

void* SystemLibrarySymbol(void* lib, const char* soname, const char* name) {
    void* p = dlsym(lib, name);
    if (!p) std::fprintf(stderr, "the library %s lacks %s\n", soname, name);
    return p;
}

}  // namespace plat
