// libFuzzer target for the SQL translation of the database stand-in: any
// bytes as a statement (8-bit and UTF-16), translated and then run against an
// in-memory SQLite database, which must refuse or run it, never crash.
#include "platform/platform.h"

#include "platform/adoce/AdoCe.h"

#include <sqlite3.h>

#include <string>

namespace {

void Run(sqlite3* db, const plat::SqlCeTranslation& t) {
    for (const std::u16string& s : t.statements) {
        const std::string utf8 = plat::ToUtf8(s);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, utf8.c_str(), int(utf8.size()), &stmt, nullptr) == SQLITE_OK && stmt) {
            for (int i = 0; i < 16 && sqlite3_step(stmt) == SQLITE_ROW; ++i) {}
        }
        sqlite3_finalize(stmt);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        sqlite3_open(":memory:", &d);
        sqlite3_exec(d, "CREATE TABLE T (a INTEGER, b TEXT, c REAL)", nullptr, nullptr, nullptr);
        // A statement that runs long is stopped: the target is the translation.
        sqlite3_progress_handler(
            d, 100000, [](void*) { return 1; }, nullptr);
        return d;
    }();
    std::u16string narrow(data, data + size);
    std::u16string wide(size / 2, u'\0');
    for (size_t i = 0; i + 1 < size; i += 2) wide[i / 2] = char16_t(data[i] | (data[i + 1] << 8));
    for (const std::u16string* text : {&narrow, &wide}) {
        plat::SqlCeTranslation t = plat::TranslateSqlCe(*text);
        // Only reading statements run, so the fixed table stays for the next input.
        bool readOnly = true;
        for (const std::u16string& s : t.statements) {
            const std::string u = plat::ToUtf8(s.substr(0, 6));
            if (u.size() < 6 || (u.compare(0, 6, "SELECT") != 0 && u.compare(0, 6, "select") != 0)) readOnly = false;
        }
        if (readOnly) Run(db, t);
    }
    return 0;
}
