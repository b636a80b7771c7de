// The sample project's definitions of named variables, for tests that run
// its screens on a database of their own.
#pragma once

#include <regex>
#include <set>
#include <string>

namespace testutil {

// database: the text of a real-time database file. Retention is taken off:
// without a project a retentive value is kept in the working folder, which
// every test run there shares, so a test would start from the value the
// one before it left.
inline std::u16string PickVariables(const std::string& database, const std::set<std::string>& names) {
    std::string picked;
    const std::regex line("<Variable><Name [^>]*>(\\w+)</Name>.*?</Variable>");
    for (auto it = std::sregex_iterator(database.begin(), database.end(), line); it != std::sregex_iterator(); ++it)
        if (names.count((*it)[1]))
            picked += std::regex_replace(it->str(), std::regex(" Retentive=\"1\""), " Retentive=\"0\"");
    return std::u16string(picked.begin(), picked.end());
}

}  // namespace testutil
