// Reader for the reference tables of platform behaviour under
// tests/data/platform-reference: tab-separated rows with JSON string cells,
// %.17g doubles, "value (iso)" dates and "0xXXXXXXXX NAME" results.
#pragma once

#include "platform/platform.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace reftable {

using Row = std::map<std::string, std::string>;

inline std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, '\t')) cells.push_back(cell);
    if (!line.empty() && line.back() == '\t') cells.push_back("");
    return cells;
}

// All rows of a table, each keyed by the header's column names.
inline std::vector<Row> Load(const std::string& file) {
    const char* root = std::getenv("SHMI_TEST_DATA");
    const std::string path = std::string(root ? root : "tests/data") + "/platform-reference/" + file;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> header = SplitTabs(line);
    std::vector<Row> rows;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const std::vector<std::string> cells = SplitTabs(line);
        Row row;
        for (size_t i = 0; i < header.size(); ++i) row[header[i]] = i < cells.size() ? cells[i] : "";
        rows.push_back(row);
    }
    return rows;
}

// A JSON string literal to UTF-16; throws on anything else.
inline std::u16string JsonString(const std::string& cell) {
    if (cell.size() < 2 || cell.front() != '"' || cell.back() != '"')
        throw std::runtime_error("not a JSON string: " + cell);
    std::u16string out;
    std::string pending;  // UTF-8 run
    auto flush = [&] {
        out += plat::FromUtf8(pending);
        pending.clear();
    };
    for (size_t i = 1; i + 1 < cell.size(); ++i) {
        if (cell[i] != '\\') {
            pending += cell[i];
            continue;
        }
        flush();
        const char e = cell[++i];
        switch (e) {
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case 'b': out += u'\b'; break;
        case 'f': out += u'\f'; break;
        case 'u':
            out += static_cast<char16_t>(std::stoul(cell.substr(i + 1, 4), nullptr, 16));
            i += 4;
            break;
        default: out += static_cast<char16_t>(e); break;
        }
    }
    flush();
    return out;
}

// The leading number of a cell ("0x0407", "0x0010 LOCALBOOL", "37623 (2003-...)").
inline unsigned long HexOrInt(const std::string& cell) { return std::strtoul(cell.c_str(), nullptr, 0); }
inline double Double(const std::string& cell) { return std::strtod(cell.c_str(), nullptr); }
inline HRESULT Hr(const std::string& cell) { return static_cast<HRESULT>(std::strtoul(cell.c_str(), nullptr, 16)); }

}  // namespace reftable
