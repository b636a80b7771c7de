// The messaging framework's ground: its exception with the numeric codes,
// the allocator every block that crosses the framework comes from, text
// helpers, and the base of every framework object.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MsgConnect {

// Codes that callers test by name.
enum : int {
    MCError_NoTransport = 4,
    MCError_BadAddress = 5,
    MCError_Unexpected = 8,
    MCError_NoDecryptor = 9,
    MCError_NoDecompressor = 10,
    MCError_InvalidSignature = 12,
    MCError_Timeout = 13,
    MCError_InvalidKey = 14,
    MCError_OutOfMemory = 15,
    MCError_InvalidCredentials = 16,
    MCError_ThreadCreate = 19,
    MCError_ThreadResume = 20,
    MCError_TransformersRefused = 26,
    MCError_ForwardingRefused = 27,
    MCError_TransportInactive = 28,
    MCError_Cancelled = 50,
    MCError_Shutdown = 51,
    MCError_QueueFull = 52,
    MCError_InvalidSocket = 201,
    MCError_WrongSocketState = 202,
    MCError_WinsockStartup = 203,
    MCError_InvalidAddress = 204,
    MCError_ConnectionFailed = 205,
    MCError_ConnectionLost = 206,
};

// Thrown by value; the code is the first field.
class EMCError {
public:
    explicit EMCError(int code) : ErrorCode(code) {}
    int ErrorCode;
    // A constant text for the code; "Unspecified error" for codes without one.
    const char16_t* GetErrorMessage() const;
};

void RaiseIfError(int code);

// A zero-filled malloc block, null for size < 1; EMCError 15 when memory
// runs out. Released with free.
void* AllocBuffer(long long size);
// At most n characters of text and a NUL in an AllocBuffer block (n < 0:
// all); null for a null or empty text.
char* StrNDup(const char* text, long long n = -1);
// A wide copy (new[]), null for null.
char16_t* StrToWide(const char* text);
// Replaces *slot with a private copy of text (null clears); frees the old one.
void SetOwnedText(char*& slot, const char* text);

// The process-wide logger every framework object holds a reference to.
class MCLogger {
public:
    static MCLogger* Acquire();
    static void Release();
    // The number of references, for tests.
    static long References();
    uint32_t m_level = 9;
};

class MCObject {
public:
    MCObject();
    MCObject(const MCObject&);
    MCObject& operator=(const MCObject&) { return *this; }
    virtual ~MCObject();

protected:
    MCLogger* m_logger;
};

// Little-endian byte helpers for the wire layouts.
inline void PutU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace MsgConnect
