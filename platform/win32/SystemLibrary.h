// System libraries that only some runs need (the window, printing, HTTP
// requests), loaded on first use instead of at every start: each brings a
// chain of further libraries that the dynamic loader would otherwise map and
// bind before the program's first line.
//
//   #define CURL_FUNCTIONS(X) X(curl_easy_init) X(curl_easy_cleanup)
//   SHMI_SYSTEM_LIBRARY(CurlApi, Curl, "libcurl.so.4", CURL_FUNCTIONS)
//   if (const CurlApi* curl = Curl()) curl->curl_easy_init();
//
// declares the table `CurlApi` of the listed functions and `Curl()`, which
// answers it resolved from the library on first use, or null (after one line
// on stderr) when the library or one of the functions is missing.
#pragma once

namespace plat {

// dlopen of `soname`, kept for the process's life; null after a line on
// stderr naming it when it cannot be loaded.
void* OpenSystemLibrary(const char* soname);
// The address of `name` in `lib`; null after a line on stderr.
void* SystemLibrarySymbol(void* lib, const char* soname, const char* name);

template <class F>
bool ResolveSystemFunction(void* lib, const char* soname, const char* name, F& slot) {
    slot = reinterpret_cast<F>(SystemLibrarySymbol(lib, soname, name));
    return slot != nullptr;
}

}  // namespace plat

#define SHMI_SYSTEM_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;
#define SHMI_SYSTEM_LIBRARY_RESOLVE(name) ok = ok && ::plat::ResolveSystemFunction(lib, soname, #name, a->name);

#define SHMI_SYSTEM_LIBRARY(Api, getter, so, LIST)                                                                     \
    struct Api {                                                                                                       \
        LIST(SHMI_SYSTEM_LIBRARY_POINTER)                                                                              \
    };                                                                                                                 \
    [[maybe_unused]] const Api* getter() {                                                                             \
        static const Api* const api = []() -> const Api* {                                                             \
            const char* const soname = so;                                                                             \
            void* lib = ::plat::OpenSystemLibrary(soname);                                                             \
            if (!lib) return nullptr;                                                                                  \
            auto* a = new Api;                                                                                         \
            bool ok = true;                                                                                            \
            LIST(SHMI_SYSTEM_LIBRARY_RESOLVE)                                                                          \
            if (!ok) {                                                                                                 \
                delete a;                                                                                              \
                return nullptr;                                                                                        \
            }                                                                                                          \
            return a;                                                                                                  \
        }();                                                                                                           \
        return api;                                                                                                    \
    }
