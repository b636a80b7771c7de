// libFuzzer target for the SQL compiler of the in-memory database: any byte
// string, read as one unit per byte and, for a second run, as UTF-16 units
// (pairs of bytes), is analysed against a small catalog and built into a
// program area. It must end with success or an error code that has a text,
// and stay inside its areas.
#include "platform/platform.h"

#include "runtime/imdb/compiler/CodeBuilder.h"
#include "runtime/imdb/core/ErrorText.h"
#include "tests/common/FakeImdbCatalog.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Analyses the text and, when that succeeds, builds it into an area of the
// given capacity with guard words after it.
void RunOnce(const std::u16string& source, size_t capacity) {
    // Tables T(a, b, c) and U(a, d), fresh for every input so that each
    // meets the same catalog.
    testutil::FakeImdbCatalog catalog;
    catalog.Add(u"T", {{u"a", -89}, {u"b", -47}, {u"c", -87}});
    catalog.Add(u"U", {{u"a", -89}, {u"d", -96}});
    std::u16string text = source;
    auto parser = std::make_unique<CImdbParser>(&catalog);
    auto statement = std::make_unique<ImdbAnalysedStatement>();
    std::memset(static_cast<void*>(statement.get()), 0, sizeof(*statement));
    size_t length = text.size();
    text.push_back(0);
    int32_t code = 0;
    int32_t position = 0;
    int ok = Imdb::AnalyseSql(parser.get(), statement.get(), text.data(), length, &code, &position);
    if (!ok && (code <= 0 || Imdb::GetErrorText(code) == nullptr)) std::abort();
    if (parser->outCount > kImdbStatementWords) std::abort();
    // Every operand entry points into the token array.
    for (int32_t i = 0; ok && i + 1 < parser->outCount; ++i) {
        if (statement->words[i] != 92) continue;
        auto* t = reinterpret_cast<const ImdbToken*>(statement->words[i + 1]);
        if (t < parser->tokens || t >= parser->tokens + kImdbMaxTokens) std::abort();
        ++i;
    }
    if (!ok) return;
    static const ImdbWord kGuard = 0x5A5A5A5A;
    std::vector<ImdbWord> program(capacity + 8, kGuard);
    CImdbCodeBuilder builder(&catalog);
    int32_t write = 0;
    void* tables[kImdbTableList] = {};
    int built = Imdb::BuildCode(&builder, statement.get(), parser->outCount, program.data(), capacity, &write, tables);
    if (!built && (builder.error <= 0 || Imdb::GetErrorText(builder.error) == nullptr)) std::abort();
    for (size_t i = capacity; i < program.size(); ++i)
        if (program[i] != kGuard) std::abort();
}

void RunAll(const std::u16string& text) {
    // A small area meets the bound often; the full one builds everything.
    RunOnce(text, 24);
    RunOnce(text, 8192);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    std::u16string bytes(data, data + size);
    RunAll(bytes);
    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2) units.push_back(char16_t(data[i] | (data[i + 1] << 8)));
    RunAll(units);
    return 0;
}
