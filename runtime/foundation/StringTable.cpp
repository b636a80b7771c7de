// The program's string table: a map from ID to text, filled by the libraries
// and read by every thread.
#include "platform/platform.h"

#include "runtime/foundation/StringTable.h"

#include <shared_mutex>
#include <unordered_map>

namespace {

struct Table {
    std::shared_mutex lock;
    std::unordered_map<UINT, const char16_t*> texts;
};

// Constructed on first use so that registrations from static initialisers of
// other files find it ready.
Table& TheTable() {
    static Table table;
    return table;
}

}  // namespace

void RegisterStringResources(const StringResource* table, size_t count) {
    if (table == nullptr) return;
    Table& t = TheTable();
    std::unique_lock guard(t.lock);
    for (size_t i = 0; i < count; ++i)
        if (table[i].text != nullptr) t.texts[table[i].id] = table[i].text;
}

CString LoadStringResource(UINT id) {
    Table& t = TheTable();
    std::shared_lock guard(t.lock);
    auto it = t.texts.find(id);
    return it == t.texts.end() ? CString() : CString(it->second);
}

const char16_t* FindStringResource(UINT id) {
    Table& t = TheTable();
    std::shared_lock guard(t.lock);
    auto it = t.texts.find(id);
    return it == t.texts.end() ? nullptr : it->second;
}

bool HasStringResource(UINT id) {
    Table& t = TheTable();
    std::shared_lock guard(t.lock);
    return t.texts.count(id) != 0;
}
