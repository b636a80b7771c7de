// The framework's exception texts, allocator and logger reference count.
#include "platform/platform.h"

#include "runtime/msgconnect/MCBase.h"

#include "platform/win32/Unicode.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace MsgConnect {

// Supplies the ground the rest of the framework stands on: fixed texts for error codes, zeroed
// blocks that throw instead of returning null when memory runs out, text copies made in such
// blocks, and one shared logger that lives as long as somebody holds a reference. StrNDup builds
// on AllocBuffer and SetOwnedText on StrNDup, so their results go back with free, whereas
// StrToWide's go back with delete[]. The logger pointer and its count change under a single mutex.
const char16_t* EMCError::GetErrorMessage() const {
    switch (ErrorCode) {
    case 1: return u"This method should be called within Messenger creator thread";
    case 2: return u"Use destination messenger's thread context.";
    case 3: return u"Messenger Queue name must be specified.";
    case 4: return u"No suitable transport found";
    case 5: return u"Bad destination address format";
    case 6: return u"Security descriptor initialization failed";
    case 8: return u"Transport failure due to unexpected error";
    case 9: return u"Decryptor is not found";
    case 10:
    case 11: return u"Decompressor is not found";
    case 12: return u"Invalid signature in data stream";
    case 13: return u"Timeout during message tranferring";
    case 14: return u"Invalid key specified for encryption component";
    case 15: return u"Not enough memory to perform operation";
    case 16: return u"Sender presented invalid credentials";
    case 25: return u"Reply to message is deferred. It is internal error. Please write us bug report";
    case 28: return u"Transport is inactive";
    case 29: return u"SEH exception was raised.";
    case 52: return u"Too many messages wait for the remote host";
    case 101: return u"No messenger name specified";
    case 102: return u"Creation of memory mapping failed";
    case 103: return u"Creation of memory mapping access mutex failed";
    case 201: return u"Operation called on invalid socket";
    case 202: return u"Socket is in state that is not acceptable for current operation";
    case 203: return u"Failed to initialize Winsock";
    case 204: return u"Invalid address specified";
    case 205: return u"Connection failed";
    case 206: return u"Connection to remote host was lost";
    case 301: return u"Cannot parse HTTP header - seems it is invalid.";
    default: return u"Unspecified error";
    }
}

void RaiseIfError(int code) {
    if (code != 0) throw EMCError(code);
}

void* AllocBuffer(long long size) {
    if (size < 1) return nullptr;
    if (static_cast<unsigned long long>(size) > SIZE_MAX) throw EMCError(MCError_OutOfMemory);
    void* p = calloc(1, static_cast<size_t>(size));
    if (!p) throw EMCError(MCError_OutOfMemory);
    return p;
}

char* StrNDup(const char* text, long long n) {
    if (!text || !*text) return nullptr;
    size_t len = strlen(text);
    // A negative n skips the cut, and a large n cannot read past the text: for "hello", n = 3
    // gives 3 and n = 9 leaves 5.
    if (n >= 0 && static_cast<unsigned long long>(n) < len) len = static_cast<size_t>(n);
    if (len == 0) return nullptr;
    char* p = static_cast<char*>(AllocBuffer(static_cast<long long>(len) + 1));
    // No NUL is copied; the extra byte that calloc zeroed ends the text.
    memcpy(p, text, len);
    return p;
}

char16_t* StrToWide(const char* text) {
    if (!text) return nullptr;
    std::u16string w = plat::FromUtf8(text);
    auto* p = new char16_t[w.size() + 1];
    memcpy(p, w.c_str(), (w.size() + 1) * sizeof(char16_t));
    return p;
}

void SetOwnedText(char*& slot, const char* text) {
    // The copy is made before the old text is freed, so text may point into slot itself, and an
    // out-of-memory exception leaves slot as it was.
    char* copy = text ? StrNDup(text) : nullptr;
    free(slot);
    slot = copy;
}

namespace {
std::mutex g_loggerLock;
MCLogger* g_logger = nullptr;
long g_loggerRefs = 0;
}  // namespace

MCLogger* MCLogger::Acquire() {
    std::lock_guard<std::mutex> guard(g_loggerLock);
    if (!g_logger) g_logger = new MCLogger;
    // Counted only once the logger exists, so a failed new leaves no reference behind.
    ++g_loggerRefs;
    return g_logger;
}

void MCLogger::Release() {
    std::lock_guard<std::mutex> guard(g_loggerLock);
    // The test for a positive count makes a surplus Release do nothing instead of driving the
    // count below zero.
    if (g_loggerRefs > 0 && --g_loggerRefs == 0) {
        delete g_logger;
        g_logger = nullptr;
    }
}

long MCLogger::References() {
    std::lock_guard<std::mutex> guard(g_loggerLock);
    return g_loggerRefs;
}

MCObject::MCObject() : m_logger(MCLogger::Acquire()) {}
// A copy takes a reference of its own because its destructor gives one back; without it the logger
// could be deleted while objects still point to it.
MCObject::MCObject(const MCObject&) : m_logger(MCLogger::Acquire()) {}
MCObject::~MCObject() { MCLogger::Release(); }

}  // namespace MsgConnect
