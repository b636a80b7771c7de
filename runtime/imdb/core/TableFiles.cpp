// Table files: a table written as UTF-16 text, one line per row and one
// field per column, and read back; and the LOAD and SAVE operations.
#include "platform/platform.h"

#include "runtime/imdb/core/Connection.h"

#include "runtime/imdb/core/Access.h"
#include "runtime/imdb/core/Catalog.h"
#include "runtime/imdb/core/Dates.h"
#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/Interpreter.h"
#include "runtime/imdb/core/Table.h"
#include "runtime/imdb/core/Text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Imdb;

namespace {

// Turns a table into delimited UTF-16 text and back, and gives statements access to both
// directions. Export walks the rows, has FieldText write each column, and puts the finished file
// in place by a rename. Import splits the text into fields, converts each by its column's kind and
// hands every complete line to BuildRow. Both hold the engine lock until they return, and report
// failure as 0 with the reason in m_lastError. OpLoad and OpSave take names off the interpreter's
// stack and call them with default separators, while ExportX runs a small program on the
// interpreter for XML tables.
constexpr char16_t kBom = 0xFEFF;
// As a declared length this means no limit: Export adds no padding and Import does no length
// check.
constexpr uint32_t kUnlimited = 0x80000000u;

// Keeps LockEngine's result, so the destructor unlocks only a lock that was obtained, on every
// early return of the methods below.
struct EngineLock {
    bool locked = LockEngine();
    ~EngineLock() {
        if (locked) UnlockEngine();
    }
};

bool IsFixedChar(int32_t t) { return t == kTypeChar || t == kTypeCharacter; }

void AppendAscii(std::u16string& out, const char* s) {
    for (; *s; ++s) out.push_back(char16_t(*s));
}

// The field text of one column of a row.
void FieldText(CImdbConnection* c, const ImdbTable* t, const void* row, uint32_t col, std::u16string& out) {
    // A null leaves the field empty, and Import reads an empty field as null. An empty text value
    // writes the same thing, so it comes back as null too.
    if (IsColumnNull(row, col)) return;
    int32_t type = t->declaredType[col];
    int32_t kind = t->kinds[col];
    // For a boolean column slotOffset is 0, so this points at the row header; that case reads
    // through RowBoolean and never uses slot.
    const char* slot = static_cast<const char*>(row) + t->slotOffset[col];
    switch (kind) {
    case kKindText: {
        uint32_t n = RowDataLength(t, row, col);
        out.append(static_cast<const char16_t*>(RowData(t, row, col)), n);
        uint32_t declared = t->declaredLength[col];
        // Fixed-length texts are filled with blanks to the declared length: "ab" in a column of
        // length 5 becomes "ab" and three blanks. Import strips trailing blanks again.
        if (IsFixedChar(type) && declared != kUnlimited)
            for (uint32_t i = n; i < declared && i < 0x100000; ++i) out.push_back(u' ');
        break;
    }
    case kKindBinary: {
        static const char kHex[] = "0123456789ABCDEF";
        uint32_t n = RowDataLength(t, row, col);
        auto* b = static_cast<const uint8_t*>(RowData(t, row, col));
        for (uint32_t i = 0; i < n; ++i) {
            // High half first, so byte 0xAF gives "AF"; Import rebuilds it as 10 * 16 + 15.
            out.push_back(char16_t(kHex[b[i] >> 4]));
            out.push_back(char16_t(kHex[b[i] & 15]));
        }
        break;
    }
    case kKindBoolean: out.push_back(RowBoolean(row, col) ? u'1' : u'0'); break;
    case kKindDouble: {
        double d;
        std::memcpy(&d, slot, 8);
        // The fewest digits that read back as the same double.
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", d);
        // 0.1 survives 15 digits. The sum 0.1 + 0.2 prints as 0.3, which reads back as another
        // double, so it is printed again as 0.30000000000000004.
        if (std::strtod(buf, nullptr) != d) std::snprintf(buf, sizeof buf, "%.17g", d);
        AppendAscii(out, buf);
        break;
    }
    case kKindInteger:
    case kKindCounter: {
        int64_t v;
        std::memcpy(&v, slot, 8);
        // Dates and times follow the connection's own patterns. Import parses them by m_dateOrder,
        // so the two settings have to agree for a file to read back with the same values.
        const char16_t* pattern = type == kTypeDate       ? c->m_dateFormat
                                  : type == kTypeDateTime ? c->m_dateTimeFormat
                                  : type == kTypeTime     ? c->m_timeFormat
                                                          : nullptr;
        if (pattern) {
            ImdbFormatState state{};
            char16_t buf[256];
            FormatDateTime(state, buf, 256, pattern, v);
            out += buf;
        } else {
            char16_t digits[32];
            if (type == kTypeCounter)
                UInt64ToText(uint64_t(v), digits);
            else
                Int64ToText(v, digits);
            out += digits;
        }
        break;
    }
    default: break;
    }
}

bool WriteAll(HANDLE h, const std::u16string& text) {
    DWORD written = 0;
    // Two bytes per unit. Empty text succeeds without a write, and a write that stores fewer bytes
    // than asked counts as a failure.
    DWORD bytes = DWORD(text.size() * 2);
    return bytes == 0 || (WriteFile(h, text.data(), bytes, &written, nullptr) && written == bytes);
}

// A whole field that Export could have written for a number column: blanks,
// a sign, digits, blanks. What else a damaged file holds still reads as a
// number (its leading digits, or 0), but the line is counted as damaged.
bool IsDecimalNumber(const std::u16string& f) {
    size_t i = 0;
    while (i < f.size() && f[i] == u' ') ++i;
    if (i < f.size() && (f[i] == u'-' || f[i] == u'+')) ++i;
    const size_t digits = i;
    while (i < f.size() && f[i] >= u'0' && f[i] <= u'9') ++i;
    // No digit was passed, as in "-" or a field of blanks. " -12 " is accepted; "12a" fails at the
    // end because i stops at 2 of 3.
    if (i == digits) return false;
    while (i < f.size() && f[i] == u' ') ++i;
    return i == f.size();
}

// Any other unit counts as 0, so a stray character changes the value of its byte but not the
// number of bytes.
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return 0;
}

}  // namespace

// Returns the number of rows written. The comma form used in the returns sets the error and yields
// 0. The unnamed third parameter has no effect.
int32_t CImdbConnection::Export(const char16_t* table, const char16_t* file, int32_t, int32_t header,
                                char16_t delimiter, char16_t lineEnd) {
    if (!table || !*table) return m_lastError = 52, 0;
    if (!file || !*file) return m_lastError = 53, 0;
    EngineLock lock;
    ImdbTable* t = FindTable(this, table, 0);
    if (!t) return m_lastError = 54, 0;
    if (!delimiter) delimiter = u'\t';
    // 0 and line feed both mean the CR LF pair; any other value is written as that single unit.
    std::u16string end = (lineEnd == 0 || lineEnd == 10) ? std::u16string(u"\r\n") : std::u16string(1, lineEnd);
    // The file is written beside its final name and renamed over it, so a
    // crash while writing never leaves a half table file.
    std::u16string temp = std::u16string(file) + u".tmp";
    // CREATE_ALWAYS overwrites a temporary file left by an earlier run, and share mode 0 keeps
    // others from opening it meanwhile.
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE || !h) return m_lastError = 55, 0;
    // The buffer starts with the byte order mark, so the mark comes before the header or first
    // row; Import refuses a file without it.
    std::u16string line(1, kBom);
    bool ok = true;
    if (header) {
        for (uint32_t c = 0; c < t->columnCount; ++c) {
            if (c) line.push_back(delimiter);
            line += t->columnNames[c];
        }
        line += end;
    }
    int32_t rows = 0;
    // Drops a damage mark left on this thread by earlier reads, so the check after the loop speaks
    // only for this export.
    TakeRowDamage();
    for (void* row = FirstRow(t); row && ok; row = NextRow(t, row)) {
        for (uint32_t c = 0; c < t->columnCount; ++c) {
            if (c) line.push_back(delimiter);
            FieldText(this, t, row, c, line);
        }
        line += end;
        ++rows;
        // Written out in pieces of a little over 65536 units, so memory use does not grow with the
        // whole table.
        if (line.size() > 65536) {
            ok = WriteAll(h, line);
            line.clear();
        }
    }
    // A damaged shared row leaves the old file in place.
    bool damaged = TakeRowDamage();
    // The rest of the buffer is written and flushed to disk before the rename; once a step has
    // failed, the later ones are skipped.
    ok = ok && !damaged && WriteAll(h, line) && FlushFileBuffers(h);
    // Must come before the rename or delete, because the handle was opened without sharing.
    CloseHandle(h);
    if (damaged) {
        DeleteFileW(temp.c_str());
        return m_lastError = kErrReadDatabaseFile, 0;
    }
    if (!ok || !MoveFileExW(temp.c_str(), file, MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(temp.c_str());
        return m_lastError = 55, 0;
    }
    // By now the new file has replaced the old one, so an empty table leaves a file without rows
    // and still reports 56.
    if (rows == 0) return m_lastError = 56, 0;
    return rows;
}

int32_t CImdbConnection::Import(const char16_t* table, const char16_t* file, char16_t delimiter, char16_t lineEnd) {
    // Cleared before the argument checks, so the count belongs to this call even when it fails
    // early.
    m_damagedLines = 0;
    if (!table || !*table) return m_lastError = 48, 0;
    if (!file || !*file) return m_lastError = 49, 0;
    EngineLock lock;
    ImdbTable* t = FindTable(this, table, 0);
    if (!t) return m_lastError = 51, 0;
    if (t->flags & kTableXml) return m_lastError = 83, 0;
    HANDLE h = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE || !h) return m_lastError = 47, 0;
    std::vector<char16_t> text;
    {
        std::vector<char> bytes;
        char buf[65536];
        DWORD got = 0;
        while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) bytes.insert(bytes.end(), buf, buf + got);
        CloseHandle(h);
        // An odd last byte is dropped.
        text.resize(bytes.size() / 2);
        if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * 2);
    }
    if (text.empty() || text[0] != kBom) return m_lastError = 62, 0;
    if (text.size() == 1) return m_lastError = 59, 0;
    if (!delimiter) delimiter = u'\t';
    // With the default, a line ends at the carriage return and a line feed right after it is
    // skipped. A line feed on its own is then ordinary field text.
    char16_t end = (lineEnd == 0 || lineEnd == 10) ? u'\r' : lineEnd;
    bool skipLf = end == u'\r';

    uint32_t columns = t->columnCount;
    std::vector<std::u16string> fields;
    int32_t inserted = 0;
    int32_t dateError = 0;
    bool lineDamaged = false;
    size_t start = 1;
    // Converts the current fields into one row; the caller guarantees one field per column. False
    // means m_lastError is set and the import stops at this line.
    auto buildRow = [&]() -> bool {
        std::vector<ColumnValue> values(columns, ColumnValue{nullptr, 0, 0});
        // These vectors own what values points to. They are sized up front and live until BuildRow
        // returns, so the pointers stay valid.
        std::vector<int64_t> numbers(columns);
        std::vector<double> reals(columns);
        std::vector<std::u16string> texts(columns);
        std::vector<std::vector<uint8_t>> blobs(columns);
        for (uint32_t c = 0; c < columns; ++c) {
            const std::u16string& f = fields[c];
            if (f.empty()) {
                // Null is passed as length 1 with the null flag set; length 0 would mean that no
                // value was given.
                values[c] = {nullptr, 1, 1};
                continue;
            }
            int32_t type = t->declaredType[c];
            switch (t->kinds[c]) {
            case kKindText: {
                std::u16string s = f;
                while (!s.empty() && s.back() == u' ') s.pop_back();
                uint32_t declared = t->declaredLength[c];
                // Measured after the blanks are stripped, so "abc" with padding fits a length of
                // 3. A declared length of 0 also means no limit here.
                if (declared != kUnlimited && declared != 0 && s.size() > declared) {
                    m_lastError = 818;
                    return false;
                }
                texts[c] = s;
                values[c] =
                    s.empty() ? ColumnValue{nullptr, 1, 1} : ColumnValue{texts[c].data(), int32_t(texts[c].size()), 0};
                break;
            }
            case kKindBinary: {
                // Takes digits in pairs, so "4A" gives 4 * 16 + 10 = 74; an unpaired last digit is
                // ignored.
                for (size_t i = 0; i + 1 < f.size(); i += 2)
                    blobs[c].push_back(uint8_t(HexDigit(f[i]) * 16 + HexDigit(f[i + 1])));
                values[c] = blobs[c].empty() ? ColumnValue{nullptr, 1, 1}
                                             : ColumnValue{blobs[c].data(), int32_t(blobs[c].size()), 0};
                break;
            }
            case kKindBoolean:
                // The boolean travels in the pointer itself as 0 or 1; it is not an address to
                // read from.
                values[c] = {reinterpret_cast<const void*>(uintptr_t(TextToInt(f.c_str()) != 0)), 1, 0};
                break;
            case kKindDouble: {
                std::string narrow;
                // Units outside ASCII become a question mark, which ends the number at that place
                // and gets the line counted as damaged.
                for (char16_t u : f) narrow.push_back(u < 128 ? char(u) : '?');
                char* rest = nullptr;
                reals[c] = std::strtod(narrow.c_str(), &rest);
                while (rest && *rest == ' ') ++rest;
                // "1.5x" still stores 1.5, but the leftover x marks the line; trailing blanks do
                // not.
                lineDamaged = lineDamaged || !rest || rest == narrow.c_str() || *rest != 0;
                values[c] = {&reals[c], 8, 0};
                break;
            }
            case kKindInteger:
            case kKindCounter: {
                int32_t e = 0;
                if (type == kTypeDate)
                    numbers[c] = ParseDate(f.c_str(), int32_t(f.size()), m_dateOrder, &e);
                else if (type == kTypeDateTime)
                    numbers[c] = ParseDateTime(f.c_str(), int32_t(f.size()), m_dateOrder, &e);
                else if (type == kTypeTime)
                    numbers[c] = ParseTime(f.c_str(), int32_t(f.size()), &e);
                else {
                    numbers[c] = TextToInt64(f.c_str());
                    lineDamaged = lineDamaged || !IsDecimalNumber(f);
                }
                // A bad date does not stop the row. The last such error is kept and reported at
                // the end alongside the row count.
                if (e) dateError = e;
                values[c] = {&numbers[c], 8, 0};
                break;
            }
            default: break;
            }
        }
        int32_t error = 0;
        if (!BuildRow(this, t, values.data(), &error)) {
            m_lastError = error ? error : kErrOutOfLocalMemory;
            return false;
        }
        ++inserted;
        return true;
    };
    std::u16string field;
    for (size_t i = start; i < text.size(); ++i) {
        char16_t u = text[i];
        if (u == delimiter) {
            fields.push_back(field);
            field.clear();
            // The 65th field of a line ends the whole import with error 50; the same limit is
            // applied at a line end.
            if (fields.size() > 64) {
                m_lastError = 50;
                return 0;
            }
        } else if (u == end) {
            fields.push_back(field);
            field.clear();
            if (fields.size() > 64) {
                m_lastError = 50;
                return 0;
            }
            // An empty line is passed over without being counted as damaged. In a one-column table
            // it matches the column count and becomes a row holding null.
            const bool blank = fields.size() == 1 && fields[0].empty();
            lineDamaged = false;
            // A line with too few or too many fields is skipped and counted, and the import goes
            // on.
            if (fields.size() == columns) {
                if (!buildRow()) return 0;
            } else if (!blank) {
                lineDamaged = true;
            }
            // Counts lines, not fields: two bad numbers in one line add 1.
            if (lineDamaged) ++m_damagedLines;
            fields.clear();
            if (skipLf && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else {
            field.push_back(u);
        }
    }
    // Text after the last line end is not a row.
    if (!fields.empty() || !field.empty()) ++m_damagedLines;
    if (inserted == 0) return m_lastError = 59, 0;
    // The import still succeeds here, so a caller learns of bad dates from m_lastError beside a
    // nonzero result.
    if (dateError) m_lastError = dateError;
    return inserted;
}

int32_t CImdbConnection::ExportX(const char16_t* table, const char16_t* file) {
    if (!table || !*table) return m_lastError = 52, 0;
    if (!file || !*file) return m_lastError = 53, 0;
    EngineLock lock;
    ImdbTable* t = FindTable(this, table, 0);
    if (!t) return m_lastError = 54, 0;
    if (!(t->flags & kTableXml)) return m_lastError = 85, 0;
    // Push the table, push the file name, export, stop: the XML library's
    // export runs on the connection's interpreter like any statement.
    ImdbCell tableOperand{};
    tableOperand.type = kCellColumn;
    tableOperand.table = t;
    std::u16string name(file);
    ImdbCell fileOperand{};
    fileOperand.type = kCellText;
    fileOperand.text = name.data();
    fileOperand.length = int32_t(name.size());
    ImdbWord program[] = {0,
                          OpcodeWord(kOpPushOperand),
                          reinterpret_cast<ImdbWord>(&tableOperand),
                          OpcodeWord(kOpPushOperand),
                          reinterpret_cast<ImdbWord>(&fileOperand),
                          OpcodeWord(kOpXSaveFile),
                          OpcodeWord(kOpStop),
                          0};
    ImdbTable* tables[] = {t, nullptr};
    if (!ExecProgram(program, tables, false)) return 0;
    int32_t rows = int32_t(RowCount(t));
    CloseResultSet();
    // 0 is reserved for failure, so an export of a table without rows returns 1.
    return rows > 0 ? rows : 1;
}

namespace {

// A name from a table operand (its table's name) or a text operand.
std::u16string NameOf(const ImdbCell* c, size_t max) {
    std::u16string s;
    if (!c) return s;
    if (c->type == kCellColumn && c->table) {
        s = static_cast<const ImdbTable*>(c->table)->name;
    } else if (c->text && c->length > 0) {
        s.assign(c->text, size_t(c->length));
    } else if (c->table && c->type != kCellText && c->type != kCellRawText) {
        s = static_cast<const ImdbTable*>(c->table)->name;
    }
    // A name that is too long becomes empty, which the callers report as a missing name instead of
    // using a shortened one.
    if (s.size() > max) s.clear();
    return s;
}

}  // namespace

// The table name is on top of the stack and every operand below it is a file, so files load in the
// reverse of the order they were pushed.
int32_t CImdbInterpreter::OpLoad() {
    std::u16string table = NameOf(PopCell(), 65);
    if (table.empty()) return Fail(48);
    if (!m_connection) return Fail(20);
    while (StackDepth() > 0) {
        ImdbCell* c = PopCell();
        if (!c) break;
        // A longer file name is refused rather than cut.
        std::u16string file = NameOf(c, 1023);
        if (file.empty()) return Fail(49);
        int32_t rows = m_connection->Import(table.c_str(), file.c_str(), 0, 0);
        // One file that yields no rows fails the statement, even when files before it were loaded.
        if (!rows) return Fail(m_connection->m_lastError ? m_connection->m_lastError : 59);
        m_rowsAffected += rows;
    }
    return 1;
}

// The file name is on top and the table name below it; both are popped before any check.
int32_t CImdbInterpreter::OpSave() {
    std::u16string file = NameOf(PopCell(), 1023);
    std::u16string table = NameOf(PopCell(), 65);
    if (!m_connection) return Fail(20);
    if (file.empty()) return Fail(53);
    if (table.empty()) return Fail(52);
    int32_t rows = m_connection->Export(table.c_str(), file.c_str(), 0, 0, 0, 0);
    if (!rows) return Fail(m_connection->m_lastError ? m_connection->m_lastError : 56);
    m_rowsAffected = rows;
    return 1;
}
