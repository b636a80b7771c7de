// The CSV files of data-logger and recipe tables and of recipe values. The
// files are UTF-16 little-endian and nothing in them is quoted. Reals are
// written with every digit; where the configured decimal separator is also a
// field separator they keep the point, and the import reads a point or the
// configured separator without the C library's locale.
#include "platform/platform.h"

#include "platform/mfc/File.h"
#include "platform/ui/FileDialog.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SQLBase.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/logging/HistoryFiles.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/LoggingSql.h"
#include "runtime/logging/LoggingStrings.h"
#include "runtime/logging/Report.h"
#include "runtime/rtdb/DBVarObj.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <stdlib.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Ids of the texts in kCsvStrings. They load and format once RegisterCsvStrings has run, so an id
// added here needs its text there as well.
enum : UINT {
    IDS_CSV_FILTER = 1394,
    IDS_VALUES_VARIABLE = 1360,
    IDS_VALUES_DESCRIPTION = 1361,
    IDS_VALUES_VALUE = 1362,
    IDS_VALUES_UNITS = 1363,
    IDS_RECIPE_IMPORTED = 65310,
    IDS_RECIPE_IMPORT_FAILED = 65311,
    IDS_RECIPE_EXPORT_FAILED = 65312,
    IDS_RECIPE_EXPORTED = 65313,
    IDS_CSV_NO_DIALOG = 7301,
    IDS_CSV_FILE_FAILED = 7302,
};

// The order of the %s marks is fixed by the callers: the recipe messages get user, recipe and
// table, the two CSV messages get the report's name first and then the path, file or folder. A
// changed text must keep the number and order of its marks.
const StringResource kCsvStrings[] = {
    {IDS_CSV_FILTER, u"Csv files (*.csv)|*.csv||"},
    {IDS_VALUES_VARIABLE, u"Variable"},
    {IDS_VALUES_DESCRIPTION, u"Description"},
    {IDS_VALUES_VALUE, u"Value"},
    {IDS_VALUES_UNITS, u"Units"},
    {IDS_RECIPE_IMPORTED, u"User '%s' has imported recipe '%s' : table name '%s'"},
    {IDS_RECIPE_IMPORT_FAILED, u"User '%s' import recipe '%s' : table name '%s' failed"},
    {IDS_RECIPE_EXPORT_FAILED, u"User '%s' export recipe '%s' : table name '%s' failed"},
    {IDS_RECIPE_EXPORTED, u"User '%s' has exported recipe '%s' : table name '%s'"},
    {IDS_CSV_NO_DIALOG,
     u"The Data Logger/Recipe '%s' cannot ask for a CSV file name on this thread: '%s' names no file"},
    {IDS_CSV_FILE_FAILED, u"The Data Logger/Recipe '%s' cannot use the CSV file '%s'"},
};

// call_once lets any thread come here first and makes repeated calls cheap. ResolveCsvFile,
// ExportRecipeTable and BuildRecipeValuesText call it themselves, because each of them can be the
// first to need a text.
void RegisterCsvStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kCsvStrings); });
}

// The standard chooser behind ResolveCsvFile. It returns false both when the dialog is cancelled
// and when no dialog may be shown, and leaves chosen untouched in both cases.
bool ShowFileDialog(bool save, const CString& folder, const CString& defaultName, CString& chosen) {
    // A modal box belongs to the UI thread; commands on other threads must
    // name their file.
    const DWORD ui = GetGlobalData().m_dwUIThreadId;
    // An id of zero means that no UI thread is recorded, and then no thread may show the box.
    if (!ui || ui != GetCurrentThreadId()) return false;
    const CString filter = LoadStringResource(IDS_CSV_FILTER);
    // An export proposes the default name, adds csv to a typed name without extension and asks
    // before it overwrites. An import proposes nothing and accepts existing files.
    CFileDialog dialog(save ? FALSE : TRUE, save ? u"csv" : nullptr,
                       save && !defaultName.IsEmpty() ? defaultName.GetString() : nullptr,
                       save ? (OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER)
                            : (OFN_FILEMUSTEXIST | OFN_EXPLORER),
                       filter.GetString());
    // The dialog keeps this bare pointer, so the folder string has to outlive DoModal; the
    // caller's reference does.
    dialog.m_ofn.lpstrInitialDir = folder.GetString();
    if (dialog.DoModal() != IDOK) return false;
    chosen = dialog.GetPathName();
    return true;
}

// Stands in for ShowFileDialog when it is set; null means the dialog. It is atomic because one
// thread may set it while another resolves a file name.
std::atomic<CReport::CsvFileChooser> g_chooser{nullptr};

// Position of the last separator of either kind, or -1 when there is none. The callers add 1, so
// -1 turns into an empty folder and a name that is the whole path.
int LastSlash(const CString& path) {
    const int a = path.ReverseFind(u'\\'), b = path.ReverseFind(u'/');
    return a > b ? a : b;
}

// Folder (with its final separator), base name and extension of a path
// whose file name has an extension; false when it has none.
bool SplitNamedFile(const CString& path, CString& folder, CString& base, CString& extension) {
    // The dot is looked for in the name alone, so a dot in a folder does not count: C:\v1.2\data
    // has no extension. C:\data\a.b.csv splits into C:\data\, a.b and csv.
    const int slash = LastSlash(path);
    const CString name = path.Mid(slash + 1);
    const int dot = name.ReverseFind(u'.');
    // The three outputs are not touched here, so the caller can fill them from another source.
    if (dot < 0) return false;
    folder = path.Left(slash + 1);
    base = name.Left(dot);
    extension = name.Mid(dot + 1);
    return true;
}

// Makes the last level of the path; the parent folders must exist already. An empty folder means
// the current directory and needs no work.
bool CreateFolder(const CString& folder) {
    if (folder.IsEmpty()) return true;
    CString f = folder;
    // One final separator is taken off, but a path that is just a separator stays whole, since it
    // would otherwise become empty.
    if (f.GetLength() > 1 && (f[f.GetLength() - 1] == u'\\' || f[f.GetLength() - 1] == u'/'))
        f = f.Left(f.GetLength() - 1);
    if (CreateDirectoryW(f.GetString(), nullptr)) return true;
    if (GetLastError() == ERROR_ALREADY_EXISTS) return true;
    // Creation can be refused with another error although the folder is there, as for the root of
    // a drive. An existing directory is good enough, so its attributes decide.
    const DWORD attributes = GetFileAttributesW(f.GetString());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The file of a CSV operation (the steps every operation shares): false when
// no name could be had or an export's folder cannot be made.
bool ResolveCsvFile(CReport& r, const CString& path, bool save, const CString& defaultName, bool timeStamp,
                    CString& file) {
    // Comes first because the dialog filter and both error messages below are among these texts.
    RegisterCsvStrings();
    CString folder, base, extension;
    // A path whose file name has an extension is used as it is, without a question. Any other path
    // is taken as the folder in which the chooser starts, and an empty one falls back to the
    // project's data path.
    if (!SplitNamedFile(path, folder, base, extension)) {
        CString start = path;
        if (start.IsEmpty() && r.Project) start = r.Project->GetDataPath();
        CString chosen;
        CReport::CsvFileChooser chooser = g_chooser.load();
        const DWORD ui = GetGlobalData().m_dwUIThreadId;
        // ShowFileDialog would refuse silently on this thread, so the same test is made here to
        // leave a message. A chooser that has been set may run on any thread.
        if (!chooser && (!ui || ui != GetCurrentThreadId())) {
            GetGlobalData().LogSystemMessage(IDS_CSV_NO_DIALOG, 2, r.Name, path);
            return false;
        }
        // A cancelled choice ends the operation without a message.
        if (!(chooser ? chooser : &ShowFileDialog)(save, start, defaultName, chosen)) return false;
        // The chosen name may lack an extension. An export then gets csv, while an import keeps
        // the name as chosen, because that file has to be found under its own name.
        if (!SplitNamedFile(chosen, folder, base, extension)) {
            folder = chosen.Left(LastSlash(chosen) + 1);
            base = chosen.Mid(LastSlash(chosen) + 1);
            extension = save ? u"csv" : u"";
        }
    }
    // Just an export makes its folder; an import from a missing folder fails later, when the file
    // is opened.
    if (save && !CreateFolder(folder)) {
        GetGlobalData().LogSystemMessage(IDS_CSV_FILE_FAILED, 2, r.Name, folder);
        return false;
    }
    const CString name = extension.IsEmpty() ? base : base + u"." + extension;
    // The stamp goes in front of the name as day, month, year, then the time: recipe.csv on 5
    // March 2024 at 14:07:09 becomes 05032024_140709_recipe.csv.
    if (timeStamp) {
        SYSTEMTIME now;
        CReport::GetNow(now);
        file.Format(u"%s\\%02d%02d%04d_%02d%02d%02d_%s", folder.GetString(), int(now.wDay), int(now.wMonth),
                    int(now.wYear), int(now.wHour), int(now.wMinute), int(now.wSecond), name.GetString());
    } else {
        file = folder + name;
    }
    return true;
}

// UTF-16 little-endian bytes of a text.
void AppendUtf16(std::string& bytes, const CString& text) {
    // The low byte goes first by explicit shifts, whatever the byte order of the machine: the
    // letter A, 0x0041, becomes 41 00.
    const char16_t* s = text.GetString();
    for (int i = 0; i < text.GetLength(); ++i) {
        bytes.push_back(char(s[i] & 0xFF));
        bytes.push_back(char(s[i] >> 8));
    }
}

// A file as text: UTF-16 little-endian, up to its first zero character; the
// byte order mark stays.
bool ReadUtf16File(const CString& file, CString& text) {
    CFile f;
    if (!f.Open(file.GetString(), CFile::modeRead | CFile::typeBinary)) return false;
    std::string bytes;
    try {
        bytes.resize(size_t(f.GetLength()));
        // Read may deliver less than the length promised, so the buffer shrinks to what really
        // arrived.
        if (!bytes.empty()) bytes.resize(f.Read(bytes.data(), UINT(bytes.size())));
    } catch (CException* e) {
        e->Delete();
        // Abort closes the file without throwing, which Close could do again in the middle of this
        // handling.
        f.Abort();
        return false;
    }
    f.Close();
    std::u16string s;
    s.reserve(bytes.size() / 2);
    // Pairs of bytes are joined, and an odd last byte is left out. The casts to BYTE matter where
    // char is signed: without them a byte such as 0xFE would spread its sign over the upper half.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t c = char16_t(BYTE(bytes[i]) | (BYTE(bytes[i + 1]) << 8));
        if (!c) break;
        s.push_back(c);
    }
    text = CString(s);
    return true;
}

// Writes the bytes as the whole file; false on any failure.
bool WriteWholeFile(const CString& file, const std::string& bytes) {
    CFile f;
    if (!f.Open(file.GetString(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary)) return false;
    try {
        if (!bytes.empty()) f.Write(bytes.data(), UINT(bytes.size()));
        // Close stays inside the try because it can still write and throw; a failure at that late
        // point then counts as a failed file too.
        f.Close();
    } catch (CException* e) {
        e->Delete();
        f.Abort();
        return false;
    }
    return true;
}

// The decimal separator of reals in a file with these field separators.
char16_t DecimalFor(const CString& separators) {
    // With a comma configured, 1.5 is written as 1,5 in a file separated by semicolons, but as 1.5
    // in one separated by commas, where the comma would split the field in two.
    const char16_t d = GetGlobalData().m_chDecimalSep.load();
    return separators.Find(d) >= 0 ? u'.' : d;
}

// A field of a result as the file holds it: reals with every digit.
CString CsvFieldText(CSQLRecordset& rs, int column, char16_t decimal) {
    VARIANT v;
    VariantInit(&v);
    bool real = false;
    // The two back ends count differently: the in-memory cursor takes the 1-based column as it
    // comes, the ADO recordset wants it 0-based.
    if (IInMemoryDatabase* c = rs.ImdbHandle) {
        if (c->HasCursor() && column >= 1 && column <= c->GetColumnCount() && !c->IsColumnNull(column) &&
            c->GetColumnType(column) == SQL_COLUMN_DOUBLE) {
            V_VT(&v) = VT_R8;
            V_R8(&v) = c->GetColumnDouble(column);
            real = true;
        }
    } else {
        Ado31Field& field = rs.Recordset.GetField(column - 1);
        if (field.HasField()) {
            VARIANT f = field.GetValue();
            // Single reals are widened to double, so both kinds run through the same formatting
            // below.
            if (V_VT(&f) == VT_R8 || V_VT(&f) == VT_R4) {
                V_VT(&v) = VT_R8;
                V_R8(&v) = V_VT(&f) == VT_R8 ? V_R8(&f) : double(V_R4(&f));
                real = true;
            }
        }
    }
    // Nulls, whole numbers, dates and texts are not reals and use the recordset's own text, to
    // which the decimal separator is not applied.
    if (!real) return rs.GetFieldValue(column);
    CString text = LoggerValueText(v);
    if (decimal != u'.') text.Replace(u'.', decimal);
    return text;
}

// A number of a file: a point or the configured decimal separator, without
// the C library's locale; false when the text is no number.
bool ParseCsvNumber(CString text, const CString& separators, double& value) {
    text.Trim();
    if (text.IsEmpty()) return false;
    const char16_t d = GetGlobalData().m_chDecimalSep.load();
    // With a comma configured and semicolons between fields, 1,5 becomes 1.5. A text that already
    // holds a point is left alone, so 1.234,5 stops at its comma and is refused below instead of
    // being read as some other number.
    if (d != u'.' && separators.Find(d) < 0 && text.Find(u'.') < 0) text.Replace(d, u'.');
    std::string narrow;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char16_t c = text[i];
        // Other than ASCII cannot be part of a number here, and the narrowing to char below would
        // change such a character into a different one.
        if (c > 0x7F) return false;
        narrow.push_back(char(c));
    }
    // strtod follows LC_NUMERIC; the text is made to the "C" form above and
    // read with a locale that cannot differ.
    const char* begin = narrow.c_str();
    char* end = nullptr;
    // Made once, at the first call, and kept for the life of the process. The initialization of a
    // local static is thread-safe, so concurrent imports share it.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    value = strtod_l(begin, &end, c);
    // The whole text must be used up and the result be finite: 12abc, an empty rest, nan and 1e999
    // are all refused.
    return end != begin && *end == 0 && std::isfinite(value);
}

// The temporary variable wins over the recorded one. The result is null when neither is bound, so
// callers have to test it.
CDBVariableObj* ValueVariable(CReportColumn* c) {
    return c->TempVariableRef.Variable ? c->TempVariableRef.Variable : c->VariableRef.Variable;
}

// SQL text of a number in the type of its variable. For a FLOAT the value is narrowed first, so
// the text shows what the variable can hold. The other types are rounded to a whole number, halves
// away from zero: 2.5 gives 3 and -2.5 gives -3.
CString NumberLiteral(CDBVariableObj* v, double d) {
    CString text;
    if (v->Type == enum_VAR_TYPE_FLOAT || v->Type == enum_VAR_TYPE_DOUBLE) {
        VARIANT value;
        VariantInit(&value);
        V_VT(&value) = v->Type == enum_VAR_TYPE_FLOAT ? VT_R4 : VT_R8;
        if (v->Type == enum_VAR_TYPE_FLOAT)
            V_R4(&value) = float(d);
        else
            V_R8(&value) = d;
        return LoggerValueText(value);
    }
    text.Format(u"%lld", (long long)std::llround(d));
    return text;
}

using history::Cut;

// Makes a SQL text literal; a quote inside is doubled, so O'Neil becomes 'O''Neil' and does not
// end the literal early.
CString QuoteText(CString value) {
    value.Replace(u"'", u"''");
    return u"'" + value + u"'";
}

// Reports a status bit for the scope of an operation.
class StatusScope {
public:
    // The destructor clears the bit on every way out, early returns and exceptions included.
    // Copying is forbidden because the end of a copy would clear the bit while the operation still
    // runs.
    StatusScope(CReport& r, BYTE mask) : m_r(r), m_mask(mask) { m_r.SetStatusBits(m_mask, 1); }
    ~StatusScope() { m_r.SetStatusBits(m_mask, 0); }
    StatusScope(const StatusScope&) = delete;
    StatusScope& operator=(const StatusScope&) = delete;

private:
    CReport& m_r;
    BYTE m_mask;
};

}  // namespace

// Each character of separators ends a field. With a semicolon, both a;b and a;b; give a, b and an
// empty field, so it makes no difference whether a line ends with a separator. An empty line gives
// one empty field. A carriage return before the line feed is kept as part of the last field.
void SplitCsvFields(const CString& line, const CString& separators, std::vector<CString>& fields) {
    fields.clear();
    int start = 0;
    for (int i = 0; i < line.GetLength(); ++i) {
        if (separators.Find(line[i]) < 0) continue;
        fields.push_back(line.Mid(start, i - start));
        start = i + 1;
    }
    const CString last = line.Mid(start);
    fields.push_back(last);
    if (!last.IsEmpty()) fields.push_back(CString());
}

// The chooser serves all reports of the process from their next file name on; null brings the
// dialog back.
void CReport::SetCsvFileChooser(CsvFileChooser chooser) { g_chooser = chooser; }

// Finds the name for ExportRecipeTable, which opens exactly the file it is given and asks for
// nothing. This call may show the dialog, with the recipe's name proposed, and may create the
// folder.
BOOL CReport::MakeRecipeCsvFileName(CString& fileName, const CString& path, BOOL timeStamp) {
    if (!IsRecipe) return FALSE;
    return ResolveCsvFile(*this, path, true, Name, timeStamp != FALSE, fileName) ? TRUE : FALSE;
}

BOOL CReport::ExportRecipeTable(const CString& separator, const CString& fileName) {
    if (!IsRecipe) return FALSE;
    RegisterCsvStrings();
    const CString user = Project ? Project->GetActiveUserName() : CString();
    CFile f;
    if (!f.Open(fileName.GetString(), CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary)) {
        GetGlobalData().LogSystemMessage(IDS_CSV_FILE_FAILED, 2, Name, fileName);
        return FALSE;
    }
    // Set once the file is open, so a file that cannot be opened does not raise the status bit.
    StatusScope status(*this, RECIPE_STATUS_TABLE_EXPORT);
    const CString table = QuotedTableName.IsEmpty() ? GetTableName() : QuotedTableName;
    const char16_t decimal = DecimalFor(separator);
    CString lastName;
    try {
        std::string bytes("\xFF\xFE", 2);
        ImdbStatementGuard guard;
        CSQLRecordset rs(&Database);
        rs.Open(u"select * " + CString(u"from ") + table);
        const int n = rs.GetFieldCount();
        CString line;
        // Every name is followed by a separator, the last one too; the rows below have the same
        // shape, and SplitCsvFields copes with the empty field at the end.
        for (int i = 1; i <= n; ++i) line += rs.GetFieldName(i) + separator;
        AppendUtf16(bytes, line + u"\r\n");
        f.Write(bytes.data(), UINT(bytes.size()));
        while (rs.MoveNext()) {
            line.Empty();
            CString fifth;
            for (int i = 1; i <= n; ++i) {
                const CString text = CsvFieldText(rs, i, decimal);
                // The fifth column holds the recipe's name, the same place from which
                // ImportRecipeTable reads it. It is kept for the audit entry of the row.
                if (i == 5) fifth = text;
                line += text + separator;
            }
            bytes.clear();
            AppendUtf16(bytes, line + u"\r\n");
            f.Write(bytes.data(), UINT(bytes.size()));
            // Set after the write, so when the file fails the message names the last recipe that
            // was written, or none if the first row failed.
            lastName = fifth;
            if (Project)
                Project->AddSysLogMessage(FormatResourceString(IDS_RECIPE_EXPORTED, user, fifth, table),
                                          LOGGER_LOG_ALL);
        }
        f.Close();
    } catch (CSQLException* e) {
        GetGlobalData().LogDBMSMessage(IDS_DL_DBMS_ERROR, 1, Name, SqlErrorText(e));
        CSQLException::Delete(e);
        f.Abort();
        return FALSE;
    } catch (CException* e) {
        e->Delete();
        f.Abort();
        if (Project)
            Project->AddSysLogMessage(FormatResourceString(IDS_RECIPE_EXPORT_FAILED, user, lastName, table),
                                      LOGGER_LOG_ALL);
        return FALSE;
    }
    return TRUE;
}

// Writes the whole table of a data logger or recipe. A null timeStamp means no stamp in the name.
BOOL CReport::ExportTableToCsv(char16_t separator, const CString& path, const BOOL* timeStamp) {
    CString file;
    const CString table = QuotedTableName.IsEmpty() ? GetTableName() : QuotedTableName;
    // The name is settled before the lock is taken: a dialog can stay open for long, and nobody
    // else should wait for the definition meanwhile.
    if (!ResolveCsvFile(*this, path, true, table, timeStamp && *timeStamp, file)) return FALSE;
    std::lock_guard lock(DefinitionLock);
    if (!InMemory() && !EnsureDatabaseOpen()) return FALSE;
    CFile f;
    if (!f.Open(file.GetString(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary)) {
        GetGlobalData().LogSystemMessage(IDS_CSV_FILE_FAILED, 2, Name, file);
        return FALSE;
    }
    const CString separators(separator);
    const char16_t decimal = DecimalFor(separators);
    try {
        ImdbStatementGuard guard;
        CSQLRecordset rs(&Database);
        rs.Open(u"select * from " + table);
        const int n = rs.GetFieldCount();
        std::string bytes;
        CString line;
        for (int i = 1; i <= n; ++i) line += rs.GetFieldName(i) + separators;
        // Unlike the recipe export, this file begins directly with the header, without a byte
        // order mark, and its lines end in a line feed alone.
        AppendUtf16(bytes, line + u"\n");
        f.Write(bytes.data(), UINT(bytes.size()));
        while (rs.MoveNext()) {
            line.Empty();
            for (int i = 1; i <= n; ++i) line += CsvFieldText(rs, i, decimal) + separators;
            bytes.clear();
            AppendUtf16(bytes, line + u"\n");
            f.Write(bytes.data(), UINT(bytes.size()));
        }
        f.Close();
    } catch (CSQLException* e) {
        GetGlobalData().LogDBMSMessage(IDS_DL_DBMS_ERROR, 1, Name, SqlErrorText(e));
        CSQLException::Delete(e);
        f.Abort();
        return FALSE;
    } catch (CException* e) {
        e->Delete();
        f.Abort();
        GetGlobalData().LogSystemMessage(IDS_CSV_FILE_FAILED, 2, Name, file);
        return FALSE;
    }
    return TRUE;
}

// Adds or updates one table row per line of the file. Each row is committed by itself, so when a
// later line fails, the rows before it stay imported and the recipe list is not rebuilt.
BOOL CReport::ImportRecipeTable(const CString& separator, const CString& path) {
    if (!IsRecipe) return FALSE;
    CString file;
    if (!ResolveCsvFile(*this, path, false, CString(), false, file)) return FALSE;
    // The audit trail names who imports, never a user text of the file.
    const CString user = Project ? Project->GetActiveUserName() : CString();
    const CString table = QuotedTableName.IsEmpty() ? GetTableName() : QuotedTableName;
    CString text;
    if (!ReadUtf16File(file, text)) {
        GetGlobalData().LogSystemMessage(IDS_CSV_FILE_FAILED, 2, Name, file);
        return FALSE;
    }
    std::lock_guard lock(DefinitionLock);
    if (!InMemory() && !EnsureDatabaseOpen()) return FALSE;
    // Declared after the lock, so it is destroyed first and the status bit is cleared while the
    // definition is still held.
    StatusScope status(*this, RECIPE_STATUS_TABLE_IMPORT);
    // The reader keeps the byte order mark; left in place it would become part of the first
    // column's name.
    if (!text.IsEmpty() && text[0] == 0xFEFF) text = text.Mid(1);

    int at = 0;
    // Steps through the text line by line and also returns a last line without a line feed. For a,
    // CR, LF, b it gives a with its CR and hadLF true, then b with hadLF false, then false.
    auto nextLine = [&](CString& line, bool& hadLF) {
        if (at >= text.GetLength()) return false;
        const int lf = text.Find(u'\n', at);
        hadLF = lf >= 0;
        const int end = hadLF ? lf : text.GetLength();
        line = text.Mid(at, end - at);
        at = end + 1;
        return true;
    };
    CString line;
    bool hadLF = false;
    std::vector<CString> header, fields;
    // An empty file is a success with nothing to do.
    if (!nextLine(line, hadLF)) return TRUE;
    SplitCsvFields(line, separator, header);

    // The first four fields are passed over here and below: the time, millisecond, local time and
    // user columns are filled from the clock and the active user, not from the file.
    int indexField = -1;
    for (size_t i = 4; i < header.size(); ++i)
        if (RecipeIndexColumn && FindColumn(header[i]) == RecipeIndexColumn) indexField = int(i);

    while (nextLine(line, hadLF)) {
        // Blank lines are skipped, and so is a single character left after the last line feed.
        if (line.IsEmpty() || line == u"\r" || (!hadLF && line.GetLength() == 1)) continue;
        SplitCsvFields(line, separator, fields);
        const CString recipe = fields.size() > 4 ? fields[4] : CString();
        // Leaves an audit entry for the recipe of this line and gives the value to return, so a
        // failing step is simply return fail().
        auto fail = [&] {
            if (Project)
                Project->AddSysLogMessage(FormatResourceString(IDS_RECIPE_IMPORT_FAILED, user, recipe, table),
                                          LOGGER_LOG_ALL);
            return FALSE;
        };
        // Beyond this point RecipeIndexColumn is known to be set, since indexField is found by
        // comparing with it; the query below relies on that.
        if (indexField < 0) return fail();
        SYSTEMTIME now;
        GetNow(now);
        const bool mem = UseRoDuvariDI;
        // Both statements are filled side by side, because only the query further down tells which
        // one is needed. The times go into the insert alone, so an update keeps those already
        // stored.
        CSQLInsert insert(table);
        CSQLUpdate update(table);
        AddDateValue(insert, QuotedTimeCol, now, mem);
        insert.AddIntValue(QuotedMSecCol, int(now.wMilliseconds));
        AddDateValue(insert, QuotedLocalTimeCol, now, mem);
        if (!user.IsEmpty()) {
            insert.AddValue(QuotedUserCol, Cut(user, VarCharsMax), SQL_VALUE_TEXT);
            update.AddValue(QuotedUserCol, Cut(user, VarCharsMax), SQL_VALUE_TEXT);
        }
        bool anyValue = false;
        // Bounded by both lists: a field without a heading is ignored, and a short line leaves its
        // missing columns out of the statement.
        for (size_t i = 4; i < fields.size() && i < header.size(); ++i) {
            CReportColumn* c = FindColumn(header[i]);
            if (!c) continue;
            // The recipe's name is a value of the insert; for the update it becomes the WHERE
            // condition instead.
            if (c == RecipeIndexColumn) {
                insert.AddValue(c->GetSQLName(), recipe, SQL_VALUE_TEXT);
                continue;
            }
            CDBVariableObj* v = ValueVariable(c);
            if (!v) continue;
            if (QuotedVariableType(v)) {
                const CString value = Cut(fields[i], VarCharsMax);
                insert.AddValue(c->GetSQLName(), value, SQL_VALUE_TEXT);
                update.AddValue(c->GetSQLName(), value, SQL_VALUE_TEXT);
                anyValue = true;
                continue;
            }
            double d = 0;
            if (!ParseCsvNumber(fields[i], separator, d)) continue;  // the stored value stays
            const CString number = NumberLiteral(v, d);
            insert.AddValue(c->GetSQLName(), number, SQL_VALUE_LITERAL);
            update.AddValue(c->GetSQLName(), number, SQL_VALUE_LITERAL);
            anyValue = true;
        }
        try {
            bool exists = false, columns = false;
            ImdbRunWaiting(Database, [&] {
                CSQLRecordset rs(&Database);
                rs.Open(u"SELECT * FROM " + table + u" WHERE " + RecipeIndexColumn->GetSQLName() + u"=" +
                        QuoteText(recipe));
                // A table with fewer than five columns has no place for the recipe's name, so the
                // line fails before anything is written.
                columns = rs.GetFieldCount() >= 5;
                exists = columns && rs.MoveNext() != FALSE;
            });
            if (!columns) return fail();
            // A table another connection holds is waited for without the
            // statement lock, as the data loggers' writes are.
            if (exists) {
                // Without a value and without a user the update would have nothing to set, and no
                // statement is sent.
                if (anyValue || !user.IsEmpty()) {
                    update.AddWhereValue(RecipeIndexColumn->GetSQLName(), recipe, SQL_VALUE_TEXT);
                    ImdbRunWaiting(Database, [&] { Database.ExecuteSQL(update.GetStatement()); });
                }
            } else {
                ImdbRunWaiting(Database, [&] { Database.ExecuteSQL(insert.GetStatement()); });
            }
            Database.CommitTrans();
        } catch (CSQLException* e) {
            GetGlobalData().LogDBMSMessage(IDS_DL_DBMS_ERROR, 1, Name, SqlErrorText(e));
            CSQLException::Delete(e);
            return fail();
        }
        if (Project)
            Project->AddSysLogMessage(FormatResourceString(IDS_RECIPE_IMPORTED, user, recipe, table), LOGGER_LOG_ALL);
    }
    try {
        // Done once after the last line, so that the list takes in the recipes just added.
        BuildRecipeList();
    } catch (CSQLException* e) {
        GetGlobalData().LogDBMSMessage(IDS_DL_DBMS_ERROR, 1, Name, SqlErrorText(e));
        CSQLException::Delete(e);
        return FALSE;
    }
    if (!RecipeNames.IsEmpty() && UseRoDuvariDI) SaveIMDBTableFiles();
    return TRUE;
}

// Writes a heading line and then one line per value column as name, empty description, value and
// empty units: Speed with 12 gives Speed;;12;; when semicolons separate. ParseRecipeValuesText
// depends on these four places.
void CReport::BuildRecipeValuesText(CString& text, char16_t separator) {
    RegisterCsvStrings();
    const CString s(separator);
    text = LoadStringResource(IDS_VALUES_VARIABLE) + s + LoadStringResource(IDS_VALUES_DESCRIPTION) + s +
           LoadStringResource(IDS_VALUES_VALUE) + s + LoadStringResource(IDS_VALUES_UNITS) + s + u"\r\n";
    for (CReportColumn* c : Columns) {
        // The index column holds the recipe's name, not a value to load, so it gets no line.
        if (c == RecipeIndexColumn || c->RecipeIndex) continue;
        text += c->Name + s + s + GetColumnValueText(c) + s + s + u"\r\n";
    }
    // Cuts the line break after the last separator, so the text ends exactly with a complete group
    // of four fields.
    const int last = text.ReverseFind(separator);
    if (last >= 0) text = text.Left(last + 1);
}

BOOL CReport::ExportRecipeValues(char16_t separator, const CString& path, BOOL timeStamp) {
    if (!IsRecipe) return FALSE;
    CString file;
    if (!ResolveCsvFile(*this, path, true, Name, timeStamp != FALSE, file)) return FALSE;
    // Starts after the file name is settled, so the bit is not shown while a dialog is open.
    StatusScope status(*this, RECIPE_STATUS_VALUES_EXPORT);
    CString text;
    BuildRecipeValuesText(text, separator);
    std::string bytes("\xFF\xFE", 2);
    AppendUtf16(bytes, text);
    if (!WriteWholeFile(file, bytes)) {
        GetGlobalData().LogSystemMessage(IDS_CSV_FILE_FAILED, 2, Name, file);
        return FALSE;
    }
    return TRUE;
}

BOOL CReport::ImportRecipeValues(char16_t separator, const CString& path) {
    CString file;
    if (!ResolveCsvFile(*this, path, false, CString(), false, file)) return FALSE;
    CString text;
    if (!ReadUtf16File(file, text)) {
        GetGlobalData().LogSystemMessage(IDS_CSV_FILE_FAILED, 2, Name, file);
        return FALSE;
    }
    StatusScope status(*this, RECIPE_STATUS_VALUES_IMPORT);
    ParseRecipeValuesText(text, separator);
    return TRUE;
}

// Reads groups of four fields and writes the third to the variable of the column named by the
// first. Line ends play no part after the heading; just the number of separators keeps the groups
// in step.
void CReport::ParseRecipeValuesText(CString text, char16_t separator) {
    text.Replace(u'"', u' ');
    text.Trim();
    // The heading line is dropped, and with it a byte order mark. A text without a line break has
    // no values.
    const int crlf = text.Find(u"\r\n");
    if (crlf < 0) return;
    text = text.Mid(crlf + 1);
    const CString separators(separator);
    bool found = true;
    // Takes the next field and trims it, which also removes the line break that stands before the
    // name of a following line. When no separator is left, the rest is the last field, and
    // clearing found ends the loop after the current group.
    auto take = [&] {
        const int at = text.Find(separator);
        CString field;
        if (at < 0) {
            field = text;
            text.Empty();
            found = false;
        } else {
            field = text.Left(at);
            text = text.Mid(at + 1);
        }
        field.Trim();
        return field;
    };
    while (found && !text.IsEmpty()) {
        const CString name = take();
        take();  // description
        const CString value = take();
        take();  // units
        CReportColumn* c = FindColumn(name);
        // An unknown name is passed over after all four fields are taken, so the next group still
        // begins at a name.
        if (!c) continue;
        CDBVariableObj* v = ValueVariable(c);
        double d = 0;
        // Texts, bits, columns without a bound variable and numbers that do not parse go to
        // WriteColumnText as they stand.
        if (v && !QuotedVariableType(v) && v->Type != enum_VAR_TYPE_BIT && ParseCsvNumber(value, separators, d)) {
            // Numbers are read as the file wrote them, whatever the locale.
            VARIANT number;
            VariantInit(&number);
            V_VT(&number) = VT_R8;
            V_R8(&number) = d;
            v->SetValue(&number, this, FALSE);
        } else {
            WriteColumnText(c, value);
        }
    }
}
