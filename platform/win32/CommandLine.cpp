// Command-line splitting. One routine walks the text; it runs twice, first
// to measure, then to fill the block, so the block is allocated once.
#include "platform/platform.h"

#include "platform/win32/CommandLine.h"

#include <cstdlib>
#include <string>

namespace {

// Walks the line; out, when given, receives each argument's characters
// followed by a zero, starts receives each argument's offset into out.
// Returns the number of arguments; chars the characters written.
int Walk(const char16_t* p, char16_t* out, size_t* starts, size_t& chars) {
    int argc = 0;
    chars = 0;
    auto put = [&](char16_t c) {
        if (out) out[chars] = c;
        ++chars;
    };
    auto begin = [&] {
        if (starts) starts[argc] = chars;
        ++argc;
    };

    // The program name: a quoted part taken as it is, or everything up to
    // the first blank or control character.
    begin();
    if (*p == u'"') {
        ++p;
        while (*p && *p != u'"') put(*p++);
        if (*p) ++p;
    } else {
        while (*p > u' ') put(*p++);
        if (*p) ++p;
    }
    put(0);

    for (;;) {
        while (*p == u' ' || *p == u'\t') ++p;
        if (!*p) break;
        begin();
        bool quoted = false;
        while (*p) {
            if (!quoted && (*p == u' ' || *p == u'\t')) break;
            if (*p == u'\\') {
                size_t n = 0;
                while (*p == u'\\') ++n, ++p;
                if (*p == u'"') {
                    for (size_t i = 0; i < n / 2; ++i) put(u'\\');
                    if (n % 2) put(*p++);  // escaped quote; the quoting is unchanged
                } else {
                    for (size_t i = 0; i < n; ++i) put(u'\\');
                }
            } else if (*p == u'"') {
                if (quoted && p[1] == u'"') {
                    put(u'"');
                    p += 2;
                    quoted = false;
                } else {
                    quoted = !quoted;
                    ++p;
                }
            } else {
                put(*p++);
            }
        }
        put(0);
    }
    return argc;
}

}  // namespace

LPWSTR* SplitCommandLine(LPCWSTR commandLine, int* count) {
    if (!count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::u16string own;
    if (!commandLine || !*commandLine) {
        char16_t path[MAX_PATH + 1] = {};
        DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        own.assign(path, n);
        // Quoted, so that a path with blanks stays one argument.
        own = u"\"" + own + u"\"";
        commandLine = own.c_str();
    }
    size_t chars = 0;
    int argc = Walk(commandLine, nullptr, nullptr, chars);
    size_t table = (static_cast<size_t>(argc) + 1) * sizeof(LPWSTR);
    auto* block = static_cast<BYTE*>(std::calloc(1, table + chars * sizeof(char16_t)));
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto** args = reinterpret_cast<LPWSTR*>(block);
    auto* text = reinterpret_cast<char16_t*>(block + table);
    size_t* starts = static_cast<size_t*>(std::calloc(static_cast<size_t>(argc), sizeof(size_t)));
    if (!starts) {
        std::free(block);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Walk(commandLine, text, starts, chars);
    for (int i = 0; i < argc; ++i) args[i] = text + starts[i];
    std::free(starts);
    *count = argc;
    return args;
}

void FreeSplitCommandLine(LPWSTR* args) { std::free(args); }
