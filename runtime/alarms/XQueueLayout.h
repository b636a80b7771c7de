// The shared-memory layout and the object names of the alarm dispatcher's
// message queue: a fixed interface between the runtime (a client that
// writes) and the dispatcher program (the server that creates and reads).
// All numbers are unsigned 32-bit little-endian; block indexes are 0-based
// and 0xFFFFFFFF is none. The first block is the header; data block i
// starts at byte (i + 1) * block size.
#pragma once

#include "platform/win32/PathMap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace xqueue {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kContinued = 0x80000000u;  // in a block's byte count: more blocks follow
constexpr uint32_t kDefaultBlockSize = 1024;
constexpr uint32_t kDefaultDataPerBlock = 1000;
// The largest message a queue takes: below (blocks - 1) x block size bytes,
// and no more than all its blocks hold.
constexpr uint32_t MaxMessageBytes(uint32_t blocks, uint32_t blockSize, uint32_t dataPerBlock) {
    const uint64_t refused = blocks > 1 ? (uint64_t(blocks) - 1) * blockSize : 0;
    const uint64_t held = uint64_t(blocks) * dataPerBlock;
    const uint64_t max = refused ? std::min(refused - 1, held) : 0;
    return max > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(max);
}
// The alarm dispatcher's queue: its data blocks, and so its largest message.
constexpr uint32_t kDispatcherBlockCount = 64;
constexpr uint32_t kDispatcherMaxMessage =
    MaxMessageBytes(kDispatcherBlockCount, kDefaultBlockSize, kDefaultDataPerBlock);
constexpr size_t kMaxNameLength = 519;

// Header offsets.
enum : uint32_t {
    HDR_BLOCK_SIZE = 0,
    HDR_DATA_PER_BLOCK = 4,
    HDR_SERVER_8 = 8,
    HDR_BLOCK_COUNT = 12,
    HDR_FREE_COUNT = 16,
    HDR_USED_COUNT = 20,
    HDR_CLIENTS = 24,
    HDR_SERVERS = 28,
    HDR_SERVER_32 = 32,
    HDR_SERVER_36 = 36,
    HDR_MESSAGES = 40,
    HDR_SERVER_44 = 44,
    HDR_LARGEST = 48,
    HDR_NEXT_ID = 52,
    HDR_FREE_HEAD = 56,
    HDR_FREE_TAIL = 60,
    HDR_USED_HEAD = 64,
    HDR_USED_TAIL = 68,
    HDR_SIZE = 72,
    // The stand-in dispatcher's own slots: its process and the process that
    // started it (its runtime), so that a later start finds one left behind.
    HDR_SERVER_PROCESS = HDR_SERVER_32,
    HDR_SERVER_STARTER = HDR_SERVER_36,
};
// Data block offsets.
enum : uint32_t {
    BLK_INDEX = 0,
    BLK_PREV = 4,
    BLK_NEXT = 8,
    BLK_THREAD = 12,
    BLK_BYTES = 16,
    BLK_MESSAGE = 20,
    BLK_DATA = 24,
};

// Error codes of the queue operations.
enum : int {
    XQ_OK = 0,
    XQ_NOT_OPEN = 1,
    XQ_SYNC_OBJECT = 3,
    XQ_NO_FREE_BLOCK = 4,
    XQ_TIMEOUT = 7,
    XQ_INVALID = 8,
    XQ_ALREADY_OPEN = 9,
    XQ_NO_SERVER = 11,
};

inline std::u16string Cut(std::u16string s) {
    if (s.size() > kMaxNameLength) s.resize(kMaxNameLength);
    return s;
}
// "XQueue_" + name.
inline std::u16string BaseName(const std::u16string& name) { return Cut(u"XQueue_" + name); }
// The base name with "\" made "_", upper case.
inline std::u16string MappingName(const std::u16string& base) {
    std::u16string s = base;
    for (char16_t& c : s) {
        if (c == u'\\')
            c = u'_';
        else if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
    }
    return Cut(s);
}
inline std::u16string WriteMutexName(const std::u16string& base) { return Cut(u"XQueue_Write_" + base); }
inline std::u16string ServerNotifyName(const std::u16string& base) { return Cut(u"XQueue_ServerNotify_" + base); }
inline std::u16string ClientWriteName(const std::u16string& base) { return Cut(u"XQueue_ClientWrite_" + base); }

// The queue name of this data root: the name, "_" and 16 hex digits of a
// hash of the data root and, when set, the instance name
// (SHMI_INSTANCE_MUTEX). Queue names are machine-wide, so two runtimes of
// other data roots or instances never write into each other's dispatcher;
// the dispatcher a runtime starts inherits both and serves the same name.
// The name, "_" and 16 hex digits of a hash of the key.
inline std::u16string KeyedName(const std::u16string& name, const std::string& key) {
    uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 0x100000001B3ull;
    }
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string out = name + u"_";
    for (int shift = 60; shift >= 0; shift -= 4) out += digits[(hash >> shift) & 15];
    return out;
}
inline std::u16string InstanceQueueName(const std::u16string& name) {
    std::string key = plat::DataRoot();
    if (const char* instance = std::getenv("SHMI_INSTANCE_MUTEX"); instance && *instance)
        key += std::string("\n") + instance;
    return KeyedName(name, key);
}

}  // namespace xqueue
