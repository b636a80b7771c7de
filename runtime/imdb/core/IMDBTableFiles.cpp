// The in-memory database's process instance and its table files. Statements
// need the compiler, which the program registers at start.
#include "platform/platform.h"

#include "runtime/imdb/core/IMDBTableFiles.h"

#include "runtime/foundation/SettingsProfile.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/DamagedFile.h"
#include "runtime/foundation/markuparchive/OXCryptFile.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/ErrorText.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <string>
#include <memory>

namespace {

constexpr UINT IDS_IMDB_ERROR = 1165;
constexpr UINT IDS_IMDB_DAMAGED_LINES = 29753;
constexpr UINT IDS_IMDB_UNFINISHED_SAVE = 29754;
constexpr UINT kCopyBlock = 4096;

std::unique_ptr<CImdbHandle> g_instance;  // under CGlobalData::m_databaseLock

// The table-file key, made at run time rather than stored as one constant.
std::array<uint8_t, COXMDCCryptor::KeySize> TableFileKey() {
    std::array<uint8_t, COXMDCCryptor::KeySize> key{};
    uint32_t x = 0x5348u * 0x4D49u + 0x7A1Bu;
    for (auto& b : key) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return key;
}

CString TempFileName() {
    char16_t folder[MAX_PATH + 1] = {};
    char16_t name[MAX_PATH + 1] = {};
    if (!GetTempPathW(MAX_PATH, folder)) return CString();
    if (!GetTempFileNameW(folder, u"TFR", 0, name)) return CString();
    return CString(name);
}

bool FileExists(const CString& path) { return GetFileAttributesW(path.GetString()) != INVALID_FILE_ATTRIBUTES; }

// A save writes the table beside its file and renames it over the file once
// complete; this is the name beside it.
CString UnfinishedName(const CString& file) { return file + u".tmp"; }

// What a save stopped by a crash or a kill left beside the table file: no
// table, whatever it holds. It goes, and is named once.
void RemoveUnfinishedSave(const CString& file) {
    const CString unfinished = UnfinishedName(file);
    if (!FileExists(unfinished)) return;
    SetFileAttributesW(unfinished.GetString(), FILE_ATTRIBUTE_NORMAL);
    if (DeleteFileW(unfinished.GetString()))
        GetGlobalData().LogDBMSMessage(IDS_IMDB_UNFINISHED_SAVE, LOG_COLOUR_ALARM, file, unfinished);
}

// A table file that loaded with damaged lines is copied aside before the
// next save writes the table without them: what the lines held stays for
// whoever mends the file.
void KeepDamagedFile(const CString& file, uint32_t lines) {
    CString aside = DamagedAsideName(file);
    CString count;
    count.Format(u"%u", lines);
    if (!CopyFileW(file.GetString(), aside.GetString(), TRUE)) aside = CString(u"-");
    GetGlobalData().LogDBMSMessage(IDS_IMDB_DAMAGED_LINES, LOG_COLOUR_ALARM, file, count, aside);
}

void ResetError(CImdbHandle* handle) { (*handle)->m_lastError = 0; }

constexpr int32_t kNoRowsToExport = 56, kNoRowsToImport = 59, kNoXmlDataToExport = 1028;

// The first bytes of a file, up to three; none when it cannot be read.
DWORD FirstBytes(const CString& file, uint8_t (&bytes)[3]) {
    HANDLE h = CreateFileW(file.GetString(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE || !h) return 0;
    DWORD got = 0;
    if (!ReadFile(h, bytes, sizeof bytes, &got, nullptr)) got = 0;
    CloseHandle(h);
    return got;
}

bool StartsWithTheMark(const CString& file) {
    uint8_t bytes[3] = {};
    return FirstBytes(file, bytes) >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
}

// A file of nothing but the byte order mark: what the save of an empty
// table writes.
bool HoldsOnlyTheMark(const CString& file) {
    uint8_t bytes[3] = {};
    return FirstBytes(file, bytes) == 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
}

// The engine reports the rows it imported; an import without error counts as
// done even when the file held no row, and so does the file of an empty
// table.
bool Import(CImdbHandle* handle, const CString& table, const CString& file, char16_t separator, char16_t endOfLine) {
    (*handle)->m_lastError = 0;
    const int32_t rows = (*handle)->Import(table.GetString(), file.GetString(), separator, endOfLine);
    if (rows > 0 || (*handle)->m_lastError == 0) return true;
    if ((*handle)->m_lastError != kNoRowsToImport || !HoldsOnlyTheMark(file)) return false;
    (*handle)->m_lastError = 0;
    return true;
}

// The engine's export writes the file of an empty table (the mark alone)
// but reports no rows: for a table file that is a save like any other, so
// that the rows deleted last do not come back from an older file.
bool ExportTable(CImdbHandle* handle, const CString& table, const CString& file, BOOL header, char16_t separator,
                 char16_t endOfLine) {
    (*handle)->m_lastError = 0;
    if ((*handle)->Export(table.GetString(), file.GetString(), 0, header ? 1 : 0, separator, endOfLine)) return true;
    if ((*handle)->m_lastError != kNoRowsToExport) return false;
    (*handle)->m_lastError = 0;
    return true;
}

void SetTableDateFormat(CImdbHandle* handle) {
    const std::u16string_view format = u"YYYY/MM/DD HH:mm:ss.l";
    char16_t* target = (*handle)->m_dateTimeFormat;
    size_t n = std::min(format.size(), size_t(kImdbFormatUnits - 1));
    std::copy_n(format.data(), n, target);
    target[n] = 0;
}

// Deciphers a table file into a new temporary file; empty on failure.
CString DecipherToTemp(const CString& file) {
    COXCryptFile source;
    if (!source.Open(file.GetString(), CFile::modeRead)) return CString();
    const auto key = TableFileKey();
    source.m_cryptor.SetKey(key.data());
    const CString temp = TempFileName();
    if (temp.IsEmpty()) return CString();
    try {
        CFile target;
        if (!target.Open(temp.GetString(), CFile::modeCreate | CFile::modeWrite)) {
            DeleteFileW(temp.GetString());
            return CString();
        }
        std::string text;
        std::array<uint8_t, kCopyBlock> block{};
        for (;;) {
            const UINT n = source.Read(block.data(), kCopyBlock);
            text.append(reinterpret_cast<const char*>(block.data()), n);
            if (n < kCopyBlock) break;
        }
        // The save ends the text with zero bytes and the cipher pads its last
        // block with more; none of them is text. The text is UTF-16, so an odd
        // cut gives back the zero high byte of its last character.
        size_t used = text.size();
        while (used > 0 && text[used - 1] == 0) --used;
        if (used % 2) ++used;
        target.Write(text.data(), UINT(used));
        target.Close();
    } catch (CException* e) {
        e->Delete();
        DeleteFileW(temp.GetString());
        return CString();
    }
    return temp;
}

}  // namespace

void OpenIMDB() {
    CGlobalData& gd = GetGlobalData();
    std::lock_guard<std::mutex> guard(gd.m_databaseLock);
    if (g_instance) return;
    g_instance = std::make_unique<CImdbHandle>();
    CImdbConnection* c = g_instance->Get();
    CSettingsProfile& app = GetSettingsProfile();
    const UINT local = app.GetProfileInt(u"General", u"IMDBMaxLMemory", 0);
    const UINT shared = app.GetProfileInt(u"General", u"IMDBMaxHMemory", 0);
    if (!Imdb::DatabaseOpen()) {
        if (local) c->m_localSize = local;
        if (shared) c->m_sharedSize = shared;
    }
    const CString file = app.GetProfileString(u"General", u"IMDBFileName", u"");
    c->Open(file.IsEmpty() ? nullptr : file.GetString());
    c->m_dateOrder = 2;
}

CImdbHandle* GetProcessIMDB() {
    std::lock_guard<std::mutex> guard(GetGlobalData().m_databaseLock);
    return g_instance.get();
}

bool GetProcessIMDBMemory(uint64_t& localInUse, uint64_t& sharedInUse, uint64_t& localReserved,
                          uint64_t& sharedReserved) {
    std::lock_guard<std::mutex> guard(GetGlobalData().m_databaseLock);
    CImdbConnection* c = g_instance ? g_instance->Get() : nullptr;
    if (!c) return false;
    c->GetLocalMemoryUse(nullptr, nullptr, &localInUse);
    c->GetSharedMemoryUse(nullptr, nullptr, &sharedInUse);
    localReserved = c->m_localSize;
    sharedReserved = c->m_sharedSize;
    return true;
}

void CloseIMDB() {
    std::lock_guard<std::mutex> guard(GetGlobalData().m_databaseLock);
    if (g_instance) g_instance->Get()->Close();
    g_instance.reset();
}

BOOL LoadIMDBTableFromFile(CImdbHandle* handle, const CString& table, const CString& file, char16_t separator,
                           char16_t endOfLine) {
    if (!handle) return FALSE;
    RemoveUnfinishedSave(file);
    if (!FileExists(file)) return TRUE;
    if (!GetSettingsProfile().GetProfileString(u"General", u"IMDBFileName", u"").IsEmpty()) return TRUE;

    // The rows as they are now go to a temporary file first, so that a file
    // that loads in neither form leaves the table as it was.
    SetTableDateFormat(handle);
    const CString backup = TempFileName();
    const bool saved =
        !backup.IsEmpty() && (*handle)->Export(table.GetString(), backup.GetString(), 0, 0, separator, endOfLine) != 0;
    ResetError(handle);

    CString deleteSql;
    deleteSql.Format(u"DELETE FROM %s", table.GetString());
    if (!(*handle)->ExecSql(deleteSql.GetString())) ResetError(handle);

    bool loaded = Import(handle, table, file, separator, endOfLine);
    if (!loaded) {
        // A text file (its byte order mark first) that did not load keeps
        // the reason of that import, the full table memory for one, rather
        // than that of reading it as a ciphered file.
        const int32_t plainError = (*handle)->m_lastError;
        const CString plain = DecipherToTemp(file);
        if (!plain.IsEmpty()) {
            if (!(*handle)->ExecSql(deleteSql.GetString())) ResetError(handle);
            loaded = Import(handle, table, plain, separator, endOfLine);
            DeleteFileW(plain.GetString());
        }
        if (!loaded && StartsWithTheMark(file)) (*handle)->m_lastError = plainError;
    }
    if (!loaded && saved) {
        const int32_t error = (*handle)->m_lastError;
        if (!(*handle)->ExecSql(deleteSql.GetString())) ResetError(handle);
        Import(handle, table, backup, separator, endOfLine);
        (*handle)->m_lastError = error;
    }
    if (!backup.IsEmpty()) DeleteFileW(backup.GetString());
    if (loaded && (*handle)->m_damagedLines) KeepDamagedFile(file, (*handle)->m_damagedLines);
    return loaded ? TRUE : FALSE;
}

BOOL SaveIMDBTableToFile(CImdbHandle* handle, const CString& table, const CString& file, BOOL cipher,
                         char16_t separator, char16_t endOfLine, BOOL header, BOOL quiet) {
    if (!handle) return TRUE;
    SetTableDateFormat(handle);
    if (!cipher) {
        if (ExportTable(handle, table, file, header, separator, endOfLine)) return TRUE;
        if (!quiet) {
            const int32_t code = (*handle)->m_lastError;
            (*handle)->m_lastError = 0;
            GetGlobalData().LogDBMSMessage(IDS_IMDB_ERROR, LOG_COLOUR_NORMAL, Imdb::GetErrorText(code));
        }
        return FALSE;
    }
    const CString temp = TempFileName();
    if (temp.IsEmpty()) return FALSE;
    // The ciphered file, like the plain one, replaces the old file only once
    // it is complete.
    const CString unfinished = UnfinishedName(file);
    BOOL result = FALSE;
    if (ExportTable(handle, table, temp, FALSE, separator, endOfLine)) {
        try {
            CFile source;
            COXCryptFile target;
            if (source.Open(temp.GetString(), CFile::modeRead) &&
                target.Open(unfinished.GetString(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive)) {
                const auto key = TableFileKey();
                target.m_cryptor.SetKey(key.data());
                std::array<uint8_t, kCopyBlock> block{};
                for (;;) {
                    const UINT n = source.Read(block.data(), kCopyBlock);
                    if (n) target.Write(block.data(), n);
                    if (n < kCopyBlock) break;
                }
                const uint8_t zeros[32] = {};
                target.Write(zeros, sizeof zeros);
                target.Close();
                result =
                    MoveFileExW(unfinished.GetString(), file.GetString(), MOVEFILE_REPLACE_EXISTING) ? TRUE : FALSE;
            }
        } catch (CException* e) {
            e->Delete();
            result = FALSE;
        }
    }
    DeleteFileW(unfinished.GetString());
    DeleteFileW(temp.GetString());
    return result;
}

namespace {

// A table name goes into statement text: only a plain name may, so that no
// name can change what the statements do. The copy's name adds one unit.
bool IsPlainTableName(const CString& name) {
    const std::u16string s = name.GetString();
    if (s.empty() || s.size() > 63) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
        if (!letter && !(i > 0 && c >= u'0' && c <= u'9')) return false;
    }
    return true;
}

}  // namespace

BOOL ExportIMDBTableToXML(CImdbHandle* handle, const CString& table, const CString& xmlFile) {
    if (!handle) return FALSE;
    if (!IsPlainTableName(table)) {
        (*handle)->m_lastError = 1044;
        return FALSE;
    }
    const CString copy = table + u"X";
    CString sql;
    sql.Format(u"DROP TABLE %s", copy.GetString());
    if (!(*handle)->ExecXql(sql.GetString())) ResetError(handle);
    sql.Format(u"CREATE TABLE SHARED %s", copy.GetString());
    if (!(*handle)->ExecXql(sql.GetString())) return FALSE;
    // The copy leaves the catalog whatever happens; the error reported is
    // that of the copy or the export.
    sql.Format(u"INSERT (SELECT * FROM %s) INTO %s", table.GetString(), copy.GetString());
    int32_t rows = 0;
    if ((*handle)->ExecXql(sql.GetString())) rows = (*handle)->ExportX(copy.GetString(), xmlFile.GetString());
    const int32_t error = (*handle)->m_lastError;
    sql.Format(u"DROP TABLE %s", copy.GetString());
    (*handle)->ExecXql(sql.GetString());
    (*handle)->m_lastError = error;
    return rows > 0 ? TRUE : FALSE;
}

BOOL SaveIMDBTableToXML(CImdbHandle* handle, const CString& table, const CString& xmlFile) {
    if (ExportIMDBTableToXML(handle, table, xmlFile)) return TRUE;
    if (!handle || (*handle)->m_lastError != kNoXmlDataToExport) return FALSE;
    // The rows of an older file are no longer the table's.
    (*handle)->m_lastError = 0;
    SetFileAttributesW(xmlFile.GetString(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(xmlFile.GetString());
    return TRUE;
}
