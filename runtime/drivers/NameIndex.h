// Name -> variable table of a driver's name cache, probed in place: a lookup
// touches one slot and the entry it points to, where a node-based hash map
// walks a chain of scattered nodes on every device write. Entries are kept in
// the order they were first asked for, which is the order a driver's poll
// cycle asks for them again.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CDBVariableObj;

namespace drivers {

class CNameIndex {
public:
    CDBVariableObj* Find(std::u16string_view name) const {
        if (m_slots.empty()) return nullptr;
        const size_t hash = Hash(name);
        for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            const Slot& s = m_slots[i];
            if (!s.entry) return nullptr;
            if (s.hash == hash && Same(s.entry->name, name)) return s.entry->variable;
        }
    }
    // A name already present keeps its first variable.
    void Insert(std::u16string_view name, CDBVariableObj* variable) {
        if (Find(name)) return;
        // At most half full, so probe runs stay short and a free slot is found.
        if ((m_entries.size() + 1) * 2 > m_slots.size()) Grow();
        m_entries.push_back(Entry{std::u16string(name), variable});
        Place(Hash(name), &m_entries.back());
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
    struct Slot {
        size_t hash = 0;
        const Entry* entry = nullptr;
    };
    static size_t Hash(std::u16string_view name) { return std::hash<std::u16string_view>()(name); }
    // As bytes: the library compares UTF-16 text one unit at a time.
    static bool Same(const std::u16string& a, std::u16string_view b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
    }
    void Place(size_t hash, const Entry* entry) {
        size_t i = hash & m_mask;
        while (m_slots[i].entry) i = (i + 1) & m_mask;
        m_slots[i] = Slot{hash, entry};
    }
    void Grow() {
        const size_t size = m_slots.empty() ? 64 : m_slots.size() * 2;
        m_slots.assign(size, Slot{});
        m_mask = size - 1;
        for (const Entry& e : m_entries) Place(Hash(e.name), &e);
    }

    std::vector<Slot> m_slots;
    std::deque<Entry> m_entries; // stable addresses for the slots
    size_t m_mask = 0;
};

} // namespace drivers
