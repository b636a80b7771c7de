// Reading the trend's own recording files (CSV) back into its samples.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/drawing/trend/TrendHistory.h"
#include "runtime/drawing/trend/TrendThread.h"

#include "runtime/drawing/core/DrawScreen.h"
#include "platform/win32/File.h"
#include "runtime/foundation/PathHelpers.h"
#include "runtime/foundation/GlobalData.h"

#include <algorithm>
#include <cwctype>
#include <vector>

using namespace trendhistory;

namespace {

// The mark between the digits of a number of the file: the recording wrote
// the values with the station's separator of that time, so the file itself
// tells ("1,5" where the columns are not separated by ','). '.' when no
// value shows one.
char16_t DetectDecimalSeparator(const CString& text, char16_t columnSep, int leadingFields) {
    int lineStart = text.Find(u'\n');
    for (int lines = 0; lineStart >= 0 && lines < 64; ++lines) {
        const int lineEnd = text.Find(u'\n', lineStart + 1);
        const CString line = lineEnd < 0 ? text.Mid(lineStart + 1) : text.Mid(lineStart + 1, lineEnd - lineStart - 1);
        int field = 0;
        int start = 0;
        for (int i = 0; i <= line.GetLength(); ++i) {
            if (i < line.GetLength() && line[i] != columnSep) continue;
            const CString f = line.Mid(start, i - start);
            start = i + 1;
            if (f.IsEmpty()) continue;
            if (field++ < leadingFields) continue;
            const bool numeric = std::iswdigit(wint_t(f[0])) || f[0] == u'-' || f[0] == u'+';
            if (!numeric) continue;
            if (columnSep != u',' && f.Find(u',') >= 0) return u',';
            if (f.Find(u'.') >= 0) return u'.';
        }
        lineStart = lineEnd;
    }
    return u'.';
}

bool ReadUtf16FileNow(const CString& path, CString& text, bool denyWriters, bool& damaged);

// damaged: the file held zeros in place of lines (see below).
bool ReadUtf16File(const CString& path, CString& text, bool denyWriters, bool& damaged) {
    // A file on a slow share: on the worker the read runs with the trend let go.
    return trendworker::Blocking([&] { return ReadUtf16FileNow(path, text, denyWriters, damaged); });
}

bool ReadUtf16FileNow(const CString& path, CString& text, bool denyWriters, bool& damaged) {
    HANDLE h =
        CreateFileW(path.GetString(), GENERIC_READ, denyWriters ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const DWORD size = GetFileSize(h, nullptr);
    if (size == 0 || size == INVALID_FILE_SIZE) {
        CloseHandle(h);
        return false;
    }
    std::vector<char16_t> buffer((size + 1) / 2 + 1, 0);
    DWORD read = 0;
    const bool ok = ReadFile(h, buffer.data(), size, &read, nullptr) && read == size;
    CloseHandle(h);
    if (!ok) return false;
    const size_t count = read / 2;
    if (count == 0 || buffer[0] != 0xFEFF) return false;
    // A file cut short by a power loss can hold a block of zeros where its
    // last lines were never written, with the lines of the next run after
    // it. The zeros and the half line before them are dropped, so the lines
    // after them still load.
    std::u16string body;
    body.reserve(count - 1);
    damaged = false;
    for (size_t i = 1; i < count; ++i) {
        if (buffer[i] != 0) {
            body.push_back(buffer[i]);
            continue;
        }
        damaged = true;
        const size_t lf = body.rfind(u'\n');
        body.erase(lf == std::u16string::npos ? 0 : lf + 1);
        while (i + 1 < count && buffer[i + 1] == 0) ++i;
    }
    text = CString(body.c_str());
    return true;
}

}  // namespace

void CDrawTrendObj::ReportDamagedFile(const CString& path) {
    ReportSystem(CString(u"Damaged lines skipped in the file ") + path);
}

BOOL CDrawTrendObj::ImportLastRecordingFile() {
    if (!RecordOnFile || !Screen) return FALSE;
    FlushRecordCache();
    CString path = GetRecordBaseName();
    CString folder = GetRecordFolder();
    ResolveProjectPath(folder, path);
    const int slash = std::max(path.ReverseFind(u'\\'), path.ReverseFind(u'/'));
    const CString dir = path.Left(slash + 1);
    CString best;
    CString bestName;
    FILETIME bestTime{};
    WIN32_FIND_DATAW data{};
    HANDLE h = FindFirstFileW((path + u"*.CSV").GetString(), &data);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const CString name(data.cFileName);
            const LONG order = CompareFileTime(&data.ftCreationTime, &bestTime);
            // Files made within the same second: the later stamp in the name.
            if (best.IsEmpty() || order > 0 || (order == 0 && name.CompareNoCase(bestName) > 0)) {
                best = dir + name;
                bestName = name;
                bestTime = data.ftCreationTime;
            }
        } while (FindNextFileW(h, &data));
        FindClose(h);
    }
    if (best.IsEmpty()) return FALSE;
    CString text;
    bool damaged = false;
    if (!ReadUtf16File(best, text, true, damaged)) return FALSE;
    if (damaged) ReportDamagedFile(best);
    return ImportCSVText(text, 0, samples);
}

BOOL CDrawTrendObj::ImportFromFile(const CString& fileName, UINT from, UINT to) {
    if (DataAnalysis) return FALSE;
    CString path = fileName;
    CString folder = GetRecordFolder();
    ResolveProjectPath(folder, path);
    CString text;
    bool damaged = false;
    if (!ReadUtf16File(path, text, false, damaged)) {
        ReportSystem(CString(u"Cannot read the file ") + path);
        return FALSE;
    }
    if (damaged) ReportDamagedFile(path);
    if (WorkerThread) {
        {
            std::lock_guard guard(WorkerLock);
            ImportText = text;
            ImportFrom = from;
            ImportTo = to;
        }
        QueueWorkerCommand(5);
        return TRUE;
    }
    return ImportCSVText(text, from, to);
}

BOOL CDrawTrendObj::ImportCSVText(const CString& source, UINT from, UINT to) {
    if (source.IsEmpty() || to <= from) return FALSE;
    to = std::min<UINT>(to, samples);
    if (to <= from) return FALSE;
    ProgressTotal = to - from;
    ProgressDone = 0;
    const bool events = LoadEventsAllowed();
    if (events) FireEvent(EvImportStart);
    const bool frozen = Freezed != 0;
    std::vector<SYSTEMTIME>& times = frozen ? PausedTimeStamps : TimeStamps;
    if (times.size() < samples) times.resize(samples, SYSTEMTIME{});
    for (CTrendObj& p : Pens) {
        (frozen ? p.PausedStatistics : p.LiveStatistics).Reset();
        if (frozen && p.PausedValues.size() < samples) p.ResizePausedValues(samples);
        if (!frozen && p.Values.size() < samples) p.ResizeValues(samples);
    }
    const int leading = (XYMode || DataAnalysis) ? 0 : (ShowDate && formatTime.IsEmpty()) ? 2 : 1;
    ImportDecimalSep = DetectDecimalSeparator(source, char16_t(sep), leading);
    std::u16string text(source.GetString());
    const DWORD step = std::max<DWORD>((to - from) / 100, 1);
    UINT index = from;
    size_t end = text.size();
    bool first = true;
    while (end > 0) {
        if (ProgressDone % step == 0 && UIWaiting) break;
        const size_t lf = text.rfind(u'\n', end - 1);
        if (lf == std::u16string::npos) break;  // the header line
        text[lf] = 0;
        if (lf > 0 && text[lf - 1] == u'\r') text[lf - 1] = 0;
        char16_t* line = text.data() + lf + 1;
        end = lf > 0 && text[lf - 1] == 0 ? lf - 1 : lf;
        if (first) {
            // After the last line end: nothing, or a line still being written.
            first = false;
            continue;
        }
        ParseCSVLine(line, index);
        // A veto keeps the lines before; this one is cleared with the rest.
        if (!FireImportNext(LONG(index - from + 1))) break;
        ++index;
        if (WorkerThread) {
            const DWORD done = ++ProgressDone;
            if (done % step == 0) ProgressChanged = true;
        }
        if (index >= to) {
            index = to - 1;
            break;
        }
    }
    for (size_t i = index; i < times.size(); ++i) times[i] = SYSTEMTIME{};
    // The live gap markers of the slots replaced belonged to other samples.
    if (!frozen)
        for (size_t i = from; i < LiveBreakFlags.size(); ++i) LiveBreakFlags[i] = 0;
    for (CTrendObj& p : Pens) {
        std::vector<double>& values = frozen ? p.PausedValues : p.Values;
        for (size_t i = index; i < values.size(); ++i) values[i] = 0.0;
    }
    ValidSamples = index;
    bool scaled = false;
    for (CTrendObj& p : Pens) scaled = AutoScalePen(p) || scaled;
    CalcPoints();
    if (!OnWorkerThread()) Invalidate();
    if (events) {
        FireEvent(EvImportEnd);
        CalcPoints();
        Invalidate();
    }
    return TRUE;
}

void CDrawTrendObj::ParseCSVLine(char16_t* line, UINT index) {
    const char16_t s = char16_t(sep);
    const bool frozen = Freezed != 0;
    // Consecutive separators count as one, as the recording never writes an
    // empty field.
    char16_t* cursor = line;
    auto next = [&]() -> char16_t* {
        while (*cursor && *cursor == s) ++cursor;
        if (!*cursor) return nullptr;
        char16_t* field = cursor;
        while (*cursor && *cursor != s) ++cursor;
        if (*cursor) *cursor++ = 0;
        return field;
    };
    std::vector<SYSTEMTIME>& times = frozen ? PausedTimeStamps : TimeStamps;
    char16_t* field = next();
    if (index < times.size()) times[index] = SYSTEMTIME{};
    if (!XYMode && !DataAnalysis && field) {
        CString timeText(field);
        WORD ms = 0;
        // The milliseconds follow the decimal mark of the station that wrote
        // the file: '.' or ','.
        const int n = timeText.GetLength();
        if (ShowMsec && n > 4 && (timeText[n - 4] == u'.' || timeText[n - 4] == u',') &&
            std::iswdigit(wint_t(timeText[n - 1])) && std::iswdigit(wint_t(timeText[n - 2])) &&
            std::iswdigit(wint_t(timeText[n - 3]))) {
            ms = WORD(_wtol(timeText.Right(3).GetString()));
            timeText = timeText.Left(n - 4);
        }
        if (ShowDate && formatTime.IsEmpty()) {
            if (char16_t* d = next()) timeText = CString(d) + u" " + timeText;
        }
        COleDateTime t;
        if (index < times.size() && t.ParseDateTime(timeText.GetString())) {
            SYSTEMTIME st{};
            t.GetAsSystemTime(st);
            st.wDayOfWeek = 0;
            st.wMilliseconds = ms;
            times[index] = st;
        }
        field = next();
    }
    for (CTrendObj& p : Pens) {
        double value = 0.0;
        if (field) ParseNumber(CString(field), ImportDecimalSep, value);
        std::vector<double>& values = frozen ? p.PausedValues : p.Values;
        if (index < values.size()) values[index] = value;
        (frozen ? p.PausedStatistics : p.LiveStatistics).Add(value);
        field = next();
    }
}
