// Name -> variable table of a driver's name cache, probed in place: a lookup
// touches one slot and the entry it points to, where a node-based hash map
// walks a chain of scattered nodes on every device write. Entries are kept in
// the order they were first asked for, which is the order a driver's poll
// cycle asks for them again.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CDBVariableObj;

namespace drivers {

class CNameIndex {
public:
    // `at`, when given, receives the entry's place in the order.
    CDBVariableObj* Find(std::u16string_view name, size_t* at = nullptr) const {
        if (m_slots.empty()) return nullptr;
        const size_t hash = Hash(name);
        const uint32_t tag = Tag(hash);
        for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            const Slot s = m_slots[i];
            if (s.entry == 0) return nullptr;
            if (s.tag != tag) continue;
            const Entry& e = m_entries[s.entry - 1];
            if (Same(e.name, name)) {
                if (at) *at = s.entry - 1;
                return e.variable;
            }
        }
    }
    // The entry at place `at` in the order when it holds `name` (a
    // terminated text): compared as it is read, without measuring or
    // hashing it first.
    CDBVariableObj* FindAt(size_t at, const char16_t* name) const {
        if (at >= m_entries.size()) return nullptr;
        const Entry& e = m_entries[at];
        const char16_t* known = e.name.data();
        const size_t n = e.name.size();
        // A shorter name differs at its terminator, so nothing past it is read.
        for (size_t i = 0; i < n; ++i)
            if (known[i] != name[i]) return nullptr;
        return name[n] == 0 ? e.variable : nullptr;
    }
    // A name already present keeps its first variable.
    void Insert(std::u16string_view name, CDBVariableObj* variable) {
        if (Find(name)) return;
        // At most half full, so probe runs stay short and a free slot is found.
        if ((m_entries.size() + 1) * 2 > m_slots.size()) Grow();
        m_entries.push_back(Entry{std::u16string(name), variable});
        Place(Hash(name), static_cast<uint32_t>(m_entries.size()));
    }
    void Clear() {
        m_slots.clear();
        m_entries.clear();
        m_mask = 0;
    }
    size_t Size() const { return m_entries.size(); }

private:
    struct Entry {
        std::u16string name;
        CDBVariableObj* variable;
    };
    // Eight bytes, so that the slots of a large project's names stay in the
    // processor's cache: a device write touches one slot at random.
    struct Slot {
        uint32_t tag = 0;  // high bits of the name's hash
        uint32_t entry = 0;  // index + 1 into the entries; 0 is a free slot
    };
    // Eight bytes a round and a final mix: a name is hashed on every device
    // write, and the library's hash, out of line, takes about 1.7 times
    // the instructions for names of tags.
    static size_t Hash(std::u16string_view name) {
        const char* p = reinterpret_cast<const char*>(name.data());
        size_t n = name.size() * sizeof(char16_t);
        constexpr uint64_t kMultiplier = 0xFF51AFD7ED558CCDull;
        uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
        auto round = [&](uint64_t k) {
            h = (h ^ k) * kMultiplier;
            h ^= h >> 32;
        };
        for (; n >= 8; p += 8, n -= 8) {
            uint64_t k;
            std::memcpy(&k, p, 8);
            round(k);
        }
        if (n) {
            // 2, 4 or 6 bytes are left.
            uint64_t k = 0;
            if (n & 4) {
                uint32_t four;
                std::memcpy(&four, p, 4);
                k = four;
                p += 4;
            }
            if (n & 2) {
                uint16_t two;
                std::memcpy(&two, p, 2);
                k = (k << 16) | two;
            }
            round(k);
        }
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 33;
        return static_cast<size_t>(h);
    }
    // The bits above the ones that pick the slot.
    static uint32_t Tag(size_t hash) { return static_cast<uint32_t>(hash >> 32) ^ static_cast<uint32_t>(hash); }
    // As bytes: the library compares UTF-16 text one unit at a time.
    static bool Same(const std::u16string& a, std::u16string_view b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
    }
    void Place(size_t hash, uint32_t entry) {
        size_t i = hash & m_mask;
        while (m_slots[i].entry) i = (i + 1) & m_mask;
        m_slots[i] = Slot{Tag(hash), entry};
    }
    void Grow() {
        const size_t size = m_slots.empty() ? 64 : m_slots.size() * 2;
        m_slots.assign(size, Slot{});
        m_mask = size - 1;
        for (size_t k = 0; k < m_entries.size(); ++k) Place(Hash(m_entries[k].name), static_cast<uint32_t>(k + 1));
    }

    std::vector<Slot> m_slots;
    std::vector<Entry> m_entries;  // in the order first asked for
    size_t m_mask = 0;
};

}  // namespace drivers
