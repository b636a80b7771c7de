// The grid control's separated text files. A file is checked whole before
// the grid changes, so a refused file never leaves half a grid behind, and
// a save never writes what would read back as other cells.
#include "platform/platform.h"

#include "runtime/shell/gridctrl/GridCtrl.h"

#include "platform/mfc/File.h"
#include "platform/ui/ui.h"
#include "runtime/foundation/GlobalData.h"

#include <string>
#include <vector>

namespace {

CString Format(const char16_t* what, int line) { return CString(what) + CString(plat::FromUtf8(std::to_string(line))); }

}  // namespace

BOOL CGridCtrl::FileFailure(const CString& text, BOOL loading, BOOL report) {
    m_strFileError = CString(loading ? u"Unable to load grid data" : u"Unable to save grid list");
    if (!text.IsEmpty()) m_strFileError += CString(u": ") + text;
    if (report) MessageBoxText(m_strFileError, MB_OK | MB_ICONHAND);
    return FALSE;
}

BOOL CGridCtrl::Load(LPCTSTR path, TCHAR separator, BOOL report) {
    m_strFileError.Empty();
    CFile file;
    CFileException error;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite, &error)) {
        char16_t text[512] = {};
        error.GetErrorMessage(text, 511);
        m_strFileError = text;
        if (m_strFileError.IsEmpty()) m_strFileError = CString(u"Cannot open ") + path;
        if (report) MessageBoxText(m_strFileError, MB_OK | MB_ICONHAND);
        return FALSE;
    }
    std::vector<uint8_t> bytes;
    try {
        const ULONGLONG length = file.GetLength();
        if (length > 0x7FFFFFFF) return FileFailure(u"the file is too large", TRUE, report);
        bytes.resize(static_cast<size_t>(length));
        if (!bytes.empty() && file.Read(bytes.data(), static_cast<UINT>(bytes.size())) != bytes.size())
            return FileFailure(u"the file could not be read", TRUE, report);
    } catch (CException* e) {
        e->Delete();
        return FileFailure(u"the file could not be read", TRUE, report);
    }
    // UTF-16 little-endian text with its byte-order mark, and nothing else.
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE || bytes.size() % 2)
        return FileFailure(u"the file is not UTF-16 text", TRUE, report);
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const bool control = c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r';
        const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        if (control || high || low || c == 0xFFFE || c == 0xFFFF)
            return FileFailure(u"the file is not UTF-16 text", TRUE, report);
    }
    // Lines, CRs dropped; a last line without LF is a line too.
    std::vector<std::vector<CString>> lines;
    size_t at = 0;
    int number = 0;
    while (at < text.size()) {
        size_t end = text.find(u'\n', at);
        if (end == std::u16string::npos) end = text.size();
        std::u16string line;
        for (size_t i = at; i < end; ++i)
            if (text[i] != u'\r') line += text[i];
        ++number;
        if (line.size() > static_cast<size_t>(kGridTextLineLimit))
            return FileFailure(Format(u"line longer than 4095 characters: line ", number), TRUE, report);
        std::vector<CString> fields;
        size_t f = 0;
        while (f < line.size()) {
            size_t s = line.find(separator, f);
            if (s == std::u16string::npos) s = line.size();
            fields.emplace_back(line.substr(f, s - f));
            f = s + 1;
        }
        lines.push_back(std::move(fields));
        at = end + 1;
    }
    DeleteAllItems();
    if (lines.empty()) return TRUE;
    // The first line gives the columns and their headings.
    for (const CString& heading : lines[0]) InsertColumn(heading, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (GetRowCount() == 0 && !lines[0].empty()) InsertRow(CString());
    m_rows.reserve(lines.size());
    for (size_t l = 1; l < lines.size(); ++l) {
        const std::vector<CString>& fields = lines[l];
        // A line with more fields than headings widens the grid.
        while (fields.size() > m_cols.size()) InsertColumn(CString(), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        Row r;
        r.height = m_nDefaultHeight;
        r.cells.resize(m_cols.size());
        for (size_t c = 0; c < m_cols.size(); ++c) r.cells[c].format = m_cols[c].format;
        for (size_t c = 0; c < fields.size(); ++c) r.cells[c].text = fields[c];
        m_rows.push_back(std::move(r));
        m_bHeightDirty = true;
    }
    m_nFixedRows = m_nFixedCols = 0;
    AutoSizeColumns();
    ResetScrollBars();
    Invalidate(nullptr);
    return TRUE;
}

BOOL CGridCtrl::Save(LPCTSTR path, TCHAR separator, BOOL report) {
    m_strFileError.Empty();
    std::u16string out(1, u'\xFEFF');
    for (int r = 0; r < GetRowCount(); ++r) {
        const size_t start = out.size();
        for (int c = 0; c < GetColumnCount(); ++c) {
            const CString& t = m_rows[static_cast<size_t>(r)].cells[static_cast<size_t>(c)].text;
            for (int i = 0; i < t.GetLength(); ++i) {
                const char16_t ch = t.GetString()[i];
                if (ch == separator || ch == u'\n' || ch == u'\r')
                    return FileFailure(Format(u"a cell holds the separator or a line break: row ", r), FALSE, report);
            }
            if (c) out += separator;
            out.append(t.GetString(), static_cast<size_t>(t.GetLength()));
        }
        if (out.size() - start > static_cast<size_t>(kGridTextLineLimit))
            return FileFailure(Format(u"line longer than 4095 characters: row ", r), FALSE, report);
        out += u'\n';
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(out.size() * 2);
    for (char16_t c : out) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    CFile file;
    CFileException error;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite, &error)) {
        char16_t text[512] = {};
        error.GetErrorMessage(text, 511);
        m_strFileError = text;
        if (m_strFileError.IsEmpty()) m_strFileError = CString(u"Cannot create ") + path;
        if (report) MessageBoxText(m_strFileError, MB_OK | MB_ICONHAND);
        return FALSE;
    }
    try {
        file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
        file.Close();
    } catch (CException* e) {
        e->Delete();
        return FileFailure(u"the file could not be written", FALSE, report);
    }
    return TRUE;
}
