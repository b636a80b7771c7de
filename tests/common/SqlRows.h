// Result rows as text, for comparing the in-memory database with sqlite3:
// columns joined by '|', integers in decimal, reals with six significant
// digits, NULL as "NULL".
#pragma once

#include "runtime/imdb/core/Connection.h"

#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

namespace testutil {

using Rows = std::vector<std::string>;

inline std::string RealText(double d) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.6g", d);
    return buf;
}

// The rows of sqlite3's answer; an empty list and the message in *error when
// the statement does not compile.
inline Rows SqliteRows(sqlite3* db, const std::string& sql, std::string* error) {
    Rows rows;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        if (error) *error = sqlite3_errmsg(db);
        return rows;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            if (c) row += '|';
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_NULL: row += "NULL"; break;
            case SQLITE_INTEGER: row += std::to_string(sqlite3_column_int64(st, c)); break;
            case SQLITE_FLOAT: row += RealText(sqlite3_column_double(st, c)); break;
            default: row += reinterpret_cast<const char*>(sqlite3_column_text(st, c)); break;
            }
        }
        rows.push_back(row);
    }
    sqlite3_finalize(st);
    return rows;
}

// The rows of the connection's current result, fetched to the end; with
// `ticks`, time stamps as their ticks (as a sqlite3 table holding them as
// numbers gives them).
inline Rows ImdbRows(CImdbConnection* db, bool ticks = false) {
    Rows rows;
    const int32_t columns = db->GetColumnCount();
    while (columns > 0 && db->FetchNextRow()) {
        std::string row;
        for (int32_t c = 1; c <= columns; ++c) {
            if (c > 1) row += '|';
            if (db->IsColumnNull(c)) {
                row += "NULL";
                continue;
            }
            if (ticks && db->GetColumnType(c) == kPublicDateTime) {
                row += std::to_string(db->GetColumnInt64(c));
                continue;
            }
            switch (db->GetColumnType(c)) {
            case kPublicBoolean:
            case kPublicInteger: row += std::to_string(db->GetColumnInt64(c)); break;
            case kPublicDouble: row += RealText(db->GetColumnDouble(c)); break;
            default: {
                int32_t n = 0;
                const char16_t* s = db->GetColumnString(c, &n);
                row += plat::ToUtf8(std::u16string(s, size_t(n)));
                break;
            }
            }
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace testutil
