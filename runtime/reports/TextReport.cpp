// CTextReport's template: the file's encoding and kind, the bracketed
// fields and page tags, the escaping of values in RTF, and the page loop
// with its limit.
#include "platform/platform.h"

#include "runtime/reports/TextReport.h"

#include "platform/win32/Unicode.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/reports/TextReportStrings.h"

#include <vector>

CTextReport::CTextReport() { RegisterTextReportStrings(); }

CTextReport::~CTextReport() {
    CloseDataSource();
    m_columnIndex.clear();
    m_recordValues.clear();
}

// ---- Template

namespace {

// The whole file's bytes; false when it cannot be opened or read.
bool ReadWholeFile(const CString& path, std::vector<uint8_t>& bytes) {
    HANDLE file = CreateFileW(path.GetString(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bytes.clear();
    uint8_t chunk[16384];
    bool ok = true;
    while (true) {
        DWORD got = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    CloseHandle(file);
    return ok;
}

bool IsUtf16(const std::vector<uint8_t>& bytes) { return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE; }

std::u16string DecodeBytes(const uint8_t* data, size_t size, bool utf16) {
    std::u16string text;
    if (utf16) {
        text.resize(size / 2);
        for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    } else {
        // The system's ANSI code page of this program is ISO-8859-1.
        text.assign(data, data + size);
    }
    return text;
}

// Binary groups of an RTF template go before the bytes are decoded: "\bin",
// its count and that many bytes.
void RemoveBinaryGroups(std::vector<uint8_t>& bytes) {
    static const uint8_t kBin[4] = {'\\', 'b', 'i', 'n'};
    size_t at = 0;
    while (at + 4 <= bytes.size()) {
        if (!std::equal(kBin, kBin + 4, bytes.begin() + std::ptrdiff_t(at))) {
            ++at;
            continue;
        }
        size_t end = at + 4, digits = 0;
        long long count = 0;
        bool negative = false;
        while (end < bytes.size() && digits < 12 && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == '-')) {
            if (bytes[end] == '-')
                negative = true;
            else
                count = count * 10 + (bytes[end] - '0');
            ++end;
            ++digits;
        }
        if (negative) count = 0;
        const size_t skip = std::min<size_t>(size_t(count), bytes.size() - end);
        bytes.erase(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(end + skip));
    }
}

CString EscapeRtf(const CString& value) {
    std::u16string out;
    out.reserve(size_t(value.GetLength()));
    for (char16_t c : value.Str()) {
        if (c == u'\\' || c == u'{' || c == u'}') out.push_back(u'\\');
        out.push_back(c);
    }
    return CString(std::move(out));
}

}  // namespace

bool CTextReport::LoadTemplate(const CString& path, CString& text) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) return false;
    const bool utf16 = IsUtf16(bytes);
    // The first line (at most 127 characters) tells RTF.
    std::u16string first;
    const size_t start = utf16 ? 2 : 0, unit = utf16 ? 2 : 1;
    for (size_t at = start; at + unit <= bytes.size() && first.size() < 127; at += unit) {
        const char16_t c = utf16 ? char16_t(bytes[at] | (bytes[at + 1] << 8)) : char16_t(bytes[at]);
        if (c == u'\r' || c == u'\n') break;
        first.push_back(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
    }
    const bool rtf = first.find(u"{\\rtf") != std::u16string::npos;
    bytes.erase(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(start, bytes.size())));
    if (rtf) RemoveBinaryGroups(bytes);
    text = CString(DecodeBytes(bytes.data(), bytes.size(), utf16));
    m_bUnicode = utf16 ? 1 : 0;
    m_bRtf = rtf ? 1 : 0;
    return true;
}

// ---- Fields

CString CTextReport::ResolvePageTag(const CString& tag, bool lastPage) {
    CString lower = tag;
    lower.MakeLower();
    CString value;
    if (lower == u"&pageinfo&") {
        if (lastPage)
            value.Format(u"%d (%s)", int(m_nPage), LoadStringResource(IDS_TXTREPORT_OTHER_DATA).GetString());
        else
            value.Format(u"%d", int(m_nPage));
    } else if (lower == u"&date&") {
        value = COleDateTime::GetCurrentTime().Format(VAR_DATEVALUEONLY);
    } else if (lower == u"&time&") {
        value = COleDateTime::GetCurrentTime().Format(u"%X");
    } else {
        value = lower;
    }
    return value;
}

CString CTextReport::ResolveField(const CString& sourceIn, const CString& formatIn) {
    CString source = sourceIn, format = formatIn;
    source.Replace(u"\\\\", u"\\");
    format.Replace(u"\\\\", u"\\");
    CString value;
    const int n = source.GetLength();
    if (n > 0 && source[0] == u'$') {
        if (m_bNewPage) {
            if (!MoveNextRecord()) {
                m_bEndOfData = 1;
                return CString();
            }
            m_bNewPage = 0;
            LoadCurrentRecord();
        }
        value = FormatColumnField(n >= 2 ? source.Mid(1, n - 2) : CString(), format);
    } else if (n > 0 && source[0] == u'!') {
        if (MoveNextRecord())
            LoadCurrentRecord();
        else
            m_bEndOfData = 1;
        value = FormatColumnField(n >= 3 ? source.Mid(2, n - 3) : CString(), format);
    } else {
        return FormatVariableField(source, format);
    }
    if (!value.IsEmpty()) m_bDataPrinted = m_bPageHasData = 1;
    return value;
}

// ---- Pages

bool CTextReport::BuildReportText(const CString& templateText, CString& reportText, UINT maxPages, bool onePage) {
    m_bPageHasData = 0;
    reportText.Empty();
    auto limitMessage = [this] {
        if (GetGlobalData().m_pOutputWnd)
            GetGlobalData().LogSystemMessage(IDS_TXTREPORT_MAX_PAGES, LOG_COLOUR_NORMAL, m_strTitle);
    };
    if (onePage && maxPages != 0 && m_nPage > maxPages) {
        limitMessage();
        return false;
    }
    const std::u16string& whole = templateText.Str();
    std::u16string header, footer, body = whole;
    if (m_bRtf) {
        if (size_t at = whole.find(u"\\rtf"); at != std::u16string::npos) {
            header = whole.substr(0, std::min(whole.size(), at + 5));
            body = whole.substr(header.size());
            if (size_t last = body.rfind(u'}'); last != std::u16string::npos) {
                footer = body.substr(last);
                body.erase(last);
            }
        }
    }
    std::u16string out, page;
    while (true) {
        page.clear();
        size_t pos = 0;
        while (pos < body.size()) {
            const size_t open = body.find(u'[', pos);
            if (open == std::u16string::npos) {
                page.append(body, pos, std::u16string::npos);
                break;
            }
            const size_t close = body.find(u']', open + 1);
            if (close == std::u16string::npos) {
                page.append(body, pos, std::u16string::npos);
                break;
            }
            const std::u16string inner = body.substr(open + 1, close - open - 1);
            const size_t bar = inner.find(u'|');
            if (bar != std::u16string::npos) {
                page.append(body, pos, open - pos);
                CString value = ResolveField(CString(inner.substr(0, bar)), CString(inner.substr(bar + 1)));
                page += (m_bRtf ? EscapeRtf(value) : value).Str();
                pos = close + 1;
            } else if (inner.size() >= 2 && inner.front() == u'&' && inner.back() == u'&') {
                page.append(body, pos, open - pos);
                const bool last = !m_bEndOfData && maxPages != 0 && m_nPage == maxPages;
                CString value = ResolvePageTag(CString(inner), last);
                page += (m_bRtf ? EscapeRtf(value) : value).Str();
                pos = close + 1;
            } else {
                page.append(body, pos, close - pos);
                pos = close;
            }
        }
        const bool more = m_bDataPrinted && !m_bEndOfData && (maxPages == 0 || m_nPage < maxPages);
        if (more) {
            ++m_nPage;
            m_bNewPage = 1;
            m_bPageHasData = 0;
            out += page;
            if (onePage) break;
            if (m_bRtf) out += u"\\page";
            continue;
        }
        const bool limited = m_bDataPrinted && !m_bEndOfData && maxPages != 0 && m_nPage >= maxPages;
        if (limited) {
            // The page at the limit is within it: an append writes it too.
            out += page;
            limitMessage();
        } else if (!(m_bDataPrinted && !m_bPageHasData)) {
            out += page;
        }
        break;
    }
    if (m_bRtf) {
        if (out.size() >= 5 && out.compare(out.size() - 5, 5, u"\\page") == 0) out.erase(out.size() - 5);
        out = header + out + footer;
    }
    reportText = CString(std::move(out));
    return true;
}
