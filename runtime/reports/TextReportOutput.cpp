// CTextReport's operations: view the report in the program associated with
// its file type, print it through the RTF text printer, save it into a new
// time-stamped file, or append one page to a file. A file that cannot be
// made or is not written whole fails the operation; an append never
// truncates the file it appends to.
#include "platform/platform.h"

#include "runtime/reports/TextReport.h"

#include "platform/gdi/gdi.h"
#include "platform/print/print.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/Wnd.h"
#include "platform/win32/PathMap.h"
#include "runtime/commands/CommandServices.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PathHelpers.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/PrinterHelpers.h"
#include "runtime/reports/TextPrinter.h"
#include "runtime/reports/TextReportStrings.h"

#include <vector>

namespace {

// How long the caller's thread waits for the viewer before the temporary
// copy goes (the viewer has read it by then).
constexpr DWORD kViewerWait = 60000;

// The association of the registry: the extension's file type, then its
// open command.
class RegistryViewer : public ITextReportViewer {
public:
    CString GetOpenCommand(const CString& extension) override {
        auto readDefault = [](const CString& key, CString& value) {
            HKEY handle = nullptr;
            if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.GetString(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
            char16_t buffer[2048] = {};
            DWORD size = sizeof buffer - sizeof(char16_t), type = 0;
            const bool ok = RegQueryValueExW(handle, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) ==
                            ERROR_SUCCESS;
            RegCloseKey(handle);
            if (ok) value = buffer;
            return ok;
        };
        CString fileType, command;
        if (extension.IsEmpty() || !readDefault(extension, fileType) || fileType.IsEmpty()) return CString();
        if (!readDefault(fileType + u"\\shell\\open\\command", command)) return CString();
        return command;
    }
    bool RunViewer(const CString& program, const CString& file, DWORD timeout) override {
        // The file is the program's one argument, by its host path: quoted
        // for the argument split, never handed to a shell.
        std::u16string args = u"\"" + CString(plat::MapPath(file.Str())).Str() + u"\"";
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(program.GetString(), args.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                            &pi))
            return false;
        const bool mainThread = GetCurrentThreadId() == GetGlobalData().m_dwUIThreadId;
        CWnd* main = mainThread ? AfxGetMainWnd() : nullptr;
        HWND window = main ? main->GetSafeHwnd() : nullptr;
        if (window) {
            // The operator sees what the program waits for, and cannot act
            // meanwhile; the wait has a limit, so the panel comes back.
            const BOOL enabled = IsWindowEnabled(window);
            char16_t caption[512] = {};
            GetWindowTextW(window, caption, 511);
            EnableWindow(window, FALSE);
            SetWindowTextW(window,
                           FormatResourceString(IDS_TXTREPORT_WAITING, program + u" \"" + file + u"\"").GetString());
            WaitForObjectPumpingMessages(pi.hProcess, timeout);
            SetWindowTextW(window, caption);
            EnableWindow(window, enabled);
            BringWindowToTop(window);
        } else if (mainThread) {
            WaitForObjectPumpingMessages(pi.hProcess, timeout);
        } else {
            WaitForSingleObject(pi.hProcess, timeout);
        }
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return true;
    }
};

RegistryViewer g_registryViewer;
ITextReportViewer* g_viewer = &g_registryViewer;

bool FileExists(const CString& path) {
    const DWORD attributes = GetFileAttributesW(path.GetString());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool WriteAll(HANDLE file, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        if (!WriteFile(file, bytes.data() + done, DWORD(bytes.size() - done), &wrote, nullptr) || wrote == 0)
            return false;
        done += wrote;
    }
    return true;
}

void AppendText(std::vector<uint8_t>& out, const std::u16string& text, bool unicode) {
    for (char16_t c : text) {
        if (unicode) {
            out.push_back(uint8_t(c & 0xFF));
            out.push_back(uint8_t(c >> 8));
        } else {
            out.push_back(uint8_t(c & 0xFF));
        }
    }
}

}  // namespace

void SetTextReportViewer(ITextReportViewer* viewer) { g_viewer = viewer ? viewer : &g_registryViewer; }

CString CTextReport::GetErrorMessage(int code) const {
    switch (code) {
    case TR_CANNOT_OPEN_DB: return FormatResourceString(IDS_TXTREPORT_CANNOT_OPEN_DB, m_strDataSource);
    case TR_NO_VIEWER: return LoadStringResource(IDS_TXTREPORT_NO_VIEWER);
    case TR_NO_PRINTER: return LoadStringResource(IDS_TXTREPORT_NO_PRINTER);
    case TR_TEMPLATE_ERROR: return FormatResourceString(IDS_TXTREPORT_TEMPLATE_ERROR, m_strTemplatePath);
    case TR_SAVE_ERROR: return FormatResourceString(IDS_TXTREPORT_SAVE_ERROR, m_strOutputPath);
    case TR_APPEND_ERROR: return FormatResourceString(IDS_TXTREPORT_APPEND_ERROR, m_strOutputPath);
    case TR_NOT_PRINTABLE: return FormatResourceString(IDS_TXTREPORT_NOT_PRINTABLE, m_strTemplatePath, m_strBadCommand);
    default: return CString();
    }
}

int CTextReport::Prepare(const CString& templatePath, const CString& dataSource, const CString& query, UINT maxPages,
                         CString& text) {
    CString templateText;
    if (!LoadTemplate(templatePath, templateText)) return TR_TEMPLATE_ERROR;
    if (!dataSource.IsEmpty() && !OpenDataSource(dataSource, query)) return TR_CANNOT_OPEN_DB;
    BuildReportText(templateText, text, maxPages, false);
    CloseDataSource();
    return TR_OK;
}

// ---- Files

CString CTextReport::MakeTimestampedName(const CString& path) {
    CString stem = path, extension;
    const int dot = path.ReverseFind(u'.');
    if (dot > 0) {
        extension = path.Mid(dot + 1);
        stem = path.Left(dot);
    }
    SYSTEMTIME t;
    GetLocalTime(&t);
    CString stamp;
    stamp.Format(u"%02u%02u%04u%02u%02u%02u", unsigned(t.wDay), unsigned(t.wMonth), unsigned(t.wYear),
                 unsigned(t.wHour), unsigned(t.wMinute), unsigned(t.wSecond));
    return FreeFileName(dot > 0 ? stem + stamp + u"." + extension : stem + stamp);
}

int CTextReport::CountPages(const CString& path) const {
    HANDLE file = CreateFileW(path.GetString(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    std::vector<uint8_t> bytes;
    uint8_t chunk[16384];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    CloseHandle(file);
    std::u16string text;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) text.push_back(char16_t(bytes[i] | (bytes[i + 1] << 8)));
    } else {
        text.assign(bytes.begin(), bytes.end());
    }
    if (text.empty()) return 0;
    const std::u16string separator = m_bRtf ? u"\\page" : u"\n";
    int count = 1;
    for (size_t at = text.find(separator); at != std::u16string::npos; at = text.find(separator, at + separator.size()))
        ++count;
    return count;
}

bool CTextReport::WriteReportFile(const CString& path, const CString& textIn, bool append, bool noPageBreak) {
    const bool existed = append && FileExists(path);
    // Appending opens the file as it is: it is never truncated.
    HANDLE file = CreateFileW(path.GetString(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::u16string text = textIn.Str();
    std::vector<uint8_t> out;
    const bool unicode = m_bUnicode != 0;
    if (unicode && !existed) out = {0xFF, 0xFE};
    bool ok = true;
    // Where the new text goes and what it replaces there: a write that fails
    // half-way (a full disk) puts the file back as it was.
    long long length = 0, writeAt = 0;
    std::vector<uint8_t> replaced;
    if (append) {
        DWORD high = 0;
        const DWORD low = GetFileSize(file, &high);
        length = (long long)(uint64_t(high) << 32 | low);
        writeAt = length;
        const long long mark = unicode && existed && length >= 2 ? 2 : 0;
        if (!m_bRtf || length - mark <= 0) {
            ok = SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER;
        } else {
            // Splice before the document's last closing brace: the new page
            // loses its own document start.
            if (size_t at = text.find(u"{\\rtf"); at != std::u16string::npos) {
                const size_t slash = text.find(u'\\', at + 2);
                text.erase(0, slash == std::u16string::npos ? std::min(text.size(), at + 6) : slash);
                if (!noPageBreak) text = u"\\page" + text;
            }
            const long long unit = unicode ? 2 : 1;
            bool found = false;
            for (long long at = length - unit; at >= mark; at -= unit) {
                LONG highPart = LONG(at >> 32);
                if (SetFilePointer(file, LONG(at & 0xFFFFFFFF), &highPart, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
                    GetLastError() != NO_ERROR) {
                    ok = false;
                    break;
                }
                uint8_t c[2] = {};
                DWORD got = 0;
                if (!ReadFile(file, c, DWORD(unit), &got, nullptr) || got != DWORD(unit)) {
                    ok = false;
                    break;
                }
                if (c[0] == '}' && (!unicode || c[1] == 0)) {
                    replaced.resize(size_t(length - at));
                    highPart = LONG(at >> 32);
                    SetFilePointer(file, LONG(at & 0xFFFFFFFF), &highPart, FILE_BEGIN);
                    got = 0;
                    ok = ReadFile(file, replaced.data(), DWORD(replaced.size()), &got, nullptr) &&
                         got == DWORD(replaced.size());
                    highPart = LONG(at >> 32);
                    SetFilePointer(file, LONG(at & 0xFFFFFFFF), &highPart, FILE_BEGIN);
                    writeAt = at;
                    found = true;
                    break;
                }
            }
            ok = ok && found;
        }
    }
    if (ok) {
        AppendText(out, text, unicode);
        if (m_bRtf) out.insert(out.end(), unicode ? 2 : 1, uint8_t(0));
        ok = WriteAll(file, out);
        // What the splice overwrote may have been longer than the new text.
        if (ok && append) ok = SetEndOfFile(file) != FALSE;
        ok = FlushFileBuffers(file) != FALSE && ok;
        if (!ok && existed) {
            // The report of the earlier pages stays whole: the spliced-over
            // end back in place and the file cut to its old length.
            LONG highPart = LONG(writeAt >> 32);
            SetFilePointer(file, LONG(writeAt & 0xFFFFFFFF), &highPart, FILE_BEGIN);
            WriteAll(file, replaced);
            highPart = LONG(length >> 32);
            SetFilePointer(file, LONG(length & 0xFFFFFFFF), &highPart, FILE_BEGIN);
            SetEndOfFile(file);
            FlushFileBuffers(file);
        }
    }
    CloseHandle(file);
    // A file this call made and could not fill is no report: it goes.
    if (!ok && !existed) DeleteFileW(path.GetString());
    return ok;
}

// ---- Operations

void CTextReport::Begin(const char16_t* title, const CString& templatePath, const CString& outputPath,
                        const CString& dataSource, const CString& query) {
    m_strTitle = title;
    m_strTemplatePath = templatePath;
    m_strOutputPath = outputPath;
    m_strDataSource = dataSource;
    m_strQuery = query;
    m_nPage = 1;
}

int CTextReport::SaveReport(const CString& templatePath, const CString& outputPath, const CString& dataSource,
                            const CString& query, UINT maxPages) {
    Begin(u"TXT Report Save", templatePath, outputPath, dataSource, query);
    CString text;
    if (const int code = Prepare(templatePath, dataSource, query, maxPages, text)) return code;
    return WriteReportFile(MakeTimestampedName(outputPath), text, false, false) ? TR_OK : TR_SAVE_ERROR;
}

int CTextReport::AppendReport(const CString& templatePath, const CString& outputPath, const CString& dataSource,
                              const CString& query, UINT maxPages) {
    Begin(u"TXT Report Append", templatePath, outputPath, dataSource, query);
    CString templateText;
    if (!LoadTemplate(templatePath, templateText)) return TR_TEMPLATE_ERROR;
    if (m_bRtf) {
        m_nPage = UINT(CountPages(outputPath) + 1);
    } else {
        const int linesPerPage = CountPages(templatePath) - 1;
        m_nPage = linesPerPage > 0 ? UINT(CountPages(outputPath) / linesPerPage + 1) : 1;
    }
    const UINT firstPage = m_nPage;
    if (!dataSource.IsEmpty() && !OpenDataSource(dataSource, query)) return TR_CANNOT_OPEN_DB;
    CString text;
    const bool built = BuildReportText(templateText, text, maxPages, true);
    CloseDataSource();
    if (!built) return TR_OK;
    // The first page of a file starts its document; every later page is a
    // page of its own.
    const bool noPageBreak = firstPage <= 1 || CountPages(outputPath) == 0;
    return WriteReportFile(outputPath, text, true, noPageBreak) ? TR_OK : TR_APPEND_ERROR;
}

int CTextReport::PrintReport(const CString& templatePath, const CString& dataSource, const CString& query,
                             UINT maxPages, LONG leftMargin, LONG rightMargin, LONG topMargin, LONG bottomMargin,
                             BOOL showDialog, BOOL landscape, const CString& printerName) {
    Begin(u"TXT Report Print", templatePath, CString(), dataSource, query);
    CString text;
    if (const int code = Prepare(templatePath, dataSource, query, maxPages, text)) return code;

    HDC dc = nullptr;
    if (!printerName.IsEmpty() && !showDialog) {
        DEVMODEW mode{};
        mode.dmSize = sizeof mode;
        mode.dmFields = DM_ORIENTATION;
        mode.dmOrientation = landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
        dc = CreateDCW(nullptr, printerName.GetString(), nullptr, &mode);
    } else {
        dc = GetPrinterDC(showDialog, landscape);
    }
    if (!dc) return showDialog ? TR_OK : TR_NO_PRINTER;

    // The page in twips, from the device.
    const int dpiX = std::max(1, GetDeviceCaps(dc, LOGPIXELSX)), dpiY = std::max(1, GetDeviceCaps(dc, LOGPIXELSY));
    const LONG pw = LONG(float(GetDeviceCaps(dc, PHYSICALWIDTH)) / float(dpiX) * 1440.0f);
    const LONG ph = LONG(GetDeviceCaps(dc, PHYSICALHEIGHT) / dpiY * 1440);
    const LONG ox = LONG(float(GetDeviceCaps(dc, PHYSICALOFFSETX)) / float(dpiX) * 1440.0f);
    const LONG oy = LONG(float(GetDeviceCaps(dc, PHYSICALOFFSETY)) / float(dpiY) * 1440.0f);
    const LONG aw = LONG(GetDeviceCaps(dc, HORZSIZE) * 56.69);
    const LONG ah = LONG(GetDeviceCaps(dc, VERTSIZE) * 56.69);
    LONG defLeft = 1440, defRight = 1440, defTop = 1440, defBottom = 1440;
    if (pw <= 2880) defLeft = ox, defRight = pw - aw - ox;
    if (ph <= 2880) defTop = oy, defBottom = ph - ah - oy;
    auto twips = [](LONG mm) { return LONG(double(mm) * 1440 * 0.0393700787); };
    CTextPrinter printer;
    printer.m_hDC = dc;
    if (leftMargin >= 0) {
        const LONG m = twips(leftMargin);
        printer.m_nLeft = m > ox ? m - ox : 0;
    } else {
        printer.m_nLeft = std::max(defLeft, ox);
    }
    if (topMargin >= 0) {
        const LONG m = twips(topMargin);
        printer.m_nTop = m > oy ? m - oy : oy;
    } else {
        printer.m_nTop = std::max(defTop, oy);
    }
    if (rightMargin >= 0) {
        const LONG m = twips(rightMargin);
        printer.m_nRight = pw > m + ox ? pw - m - ox : pw;
    } else {
        printer.m_nRight = pw - std::max(defRight, pw - aw - ox);
    }
    if (bottomMargin >= 0) {
        const LONG m = twips(bottomMargin);
        printer.m_nBottom = ph > m + oy ? ph - m - oy : ph;
    } else {
        printer.m_nBottom = ph - std::max(defBottom, ph - ah - oy);
    }
    printer.m_nMode = m_bRtf ? 1 : 0;
    printer.m_nLogPixelsX = dpiX;
    printer.m_nLogPixelsY = dpiY;

    if (m_bRtf) {
        static const std::pair<const char16_t*, const char16_t*> kQuotes[] = {
            {u"\\lquote ", u"'"},     {u"\\lquote", u"'"},     {u"\\rquote ", u"'"},     {u"\\rquote", u"'"},
            {u"\\ldblquote ", u"''"}, {u"\\ldblquote", u"''"}, {u"\\rdblquote ", u"''"}, {u"\\rdblquote", u"''"},
            {u"\\emdash ", u"--"},    {u"\\emdash", u"--"},    {u"\\endash ", u"-"},     {u"\\endash", u"-"}};
        for (const auto& [from, to] : kQuotes) text.Replace(from, to);
        CString bad;
        if (!printer.CheckControlWords(text, bad)) {
            m_strBadCommand = bad;
            printer.m_hDC = nullptr;
            DeleteDC(dc);
            return TR_NOT_PRINTABLE;
        }
    } else {
        text.Replace(u"\t", u"   ");
    }

    DOCINFOW info{};
    info.cbSize = sizeof info;
    info.lpszDocName = u"Titolo";
    // A job that cannot start or is not written whole fails the command:
    // nothing was printed.
    bool failed = StartDocW(dc, &info) <= 0;
    if (!failed) {
        CString rest = text;
        bool first = true;
        while (!rest.IsEmpty()) {
            if (StartPage(dc) <= 0) {
                failed = true;
                break;
            }
            const int used = printer.PrintPage(rest, first ? TRUE : FALSE);
            first = false;
            if (EndPage(dc) <= 0) {
                failed = true;
                break;
            }
            if (used <= 0) break;
            rest = rest.Mid(used);
        }
        if (failed)
            AbortDoc(dc);
        else
            failed = EndDoc(dc) <= 0;
    }
    printer.m_hDC = nullptr;
    DeleteDC(dc);
    return failed ? TR_NO_PRINTER : TR_OK;
}

int CTextReport::ViewReport(const CString& templatePath, const CString& dataSource, const CString& query,
                            UINT maxPages) {
    Begin(u"TXT Report View", templatePath, CString(), dataSource, query);
    CString text;
    if (const int code = Prepare(templatePath, dataSource, query, maxPages, text)) return code;
    CString extension = u".rtf";
    if (!m_bRtf) {
        const int dot = templatePath.ReverseFind(u'.');
        const int slash = std::max(templatePath.ReverseFind(u'\\'), templatePath.ReverseFind(u'/'));
        extension = dot > 0 && dot > slash ? templatePath.Mid(dot) : CString();
    }
    CString command = g_viewer->GetOpenCommand(extension);
    if (command.IsEmpty()) return TR_NO_VIEWER;
    // The program alone: the placeholder of the file and what follows go.
    int at = command.Find(u"\"%1\"");
    if (at >= 0) command = command.Left(at);
    at = command.Find(u"%1");
    if (at >= 0) command = command.Left(at);
    command.Trim();
    if (command.GetLength() >= 2 && command[0] == u'"' && command[command.GetLength() - 1] == u'"')
        command = command.Mid(1, command.GetLength() - 2);

    CString folder = GetCommandServices().GetDataLoggerRecipePath(m_pDocument);
    char16_t temp[MAX_PATH] = {};
    if (!GetTempFileNameW(folder.GetString(), u"rpi", 0, temp)) return TR_SAVE_ERROR;
    CString file = temp;
    const int dot = file.ReverseFind(u'.');
    CString named = (dot > 0 ? file.Left(dot) : file) + extension;
    if (named != file) {
        DeleteFileW(file.GetString());
        file = named;
    }
    m_strOutputPath = file;
    if (!WriteReportFile(file, text, false, false)) {
        DeleteFileW(file.GetString());
        return TR_SAVE_ERROR;
    }
    const bool started = g_viewer->RunViewer(command, file, kViewerWait);
    DeleteFileW(file.GetString());
    return started ? TR_OK : TR_NO_VIEWER;
}
