#include "platform/platform.h"

#include "runtime/foundation/LogLines.h"

#include "platform/mfc/OleDateTime.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/foundation/StringTable.h"

#include <cstdio>
#include <deque>
#include <mutex>

namespace {

CString LeftOutMark(int count) {
    CString mark;
    mark.Format(u"...(%d characters left out)...", count);
    return mark;
}

// Head and tail of a text around the mark, or the text when short enough.
std::u16string CutMiddle(std::u16string_view text, size_t bound) {
    if (text.size() <= bound) return std::u16string(text);
    const size_t head = bound / 2, tail = bound / 4;
    return std::u16string(text.substr(0, head)) + LeftOutMark(int(text.size() - head - tail)).Str() +
           std::u16string(text.substr(text.size() - tail));
}

// The page's name as the console shows it; the pages' own names may not be
// in the string table yet this early.
CString PageName(UINT pageId) {
    CString name = LoadStringResource(pageId);
    if (!name.IsEmpty()) return name;
    switch (pageId) {
    case IDS_PAGE_SYSTEM: return u"System";
    case IDS_PAGE_OPC_CLIENT: return u"OPC Client";
    case IDS_PAGE_NET_SERVICES: return u"Network Services";
    case IDS_PAGE_NET_CLIENT: return u"Network Client";
    case IDS_PAGE_USERS_LOG: return u"Users Log";
    case IDS_PAGE_DBMS_LOG: return u"DBMS Log";
    default: return u"Page " + CString(std::to_string(pageId).c_str());
    }
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

struct EarlyLine {
    UINT page;
    CString text;
    int colour;
    double when;
};

std::mutex g_earlyLock;
std::deque<EarlyLine> g_earlyLines;  // under g_earlyLock
bool g_windowSeen = false;  // under g_earlyLock

}  // namespace

CString CutLongLogText(const CString& text) {
    const std::u16string& s = text.Str();
    if (s.size() <= size_t(kLongRun)) return text;
    std::u16string out;
    bool cut = false;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = i;
        if (IsBlank(s[i])) {
            while (j < s.size() && IsBlank(s[j])) ++j;
            out.append(s, i, j - i);
        } else {
            while (j < s.size() && !IsBlank(s[j])) ++j;
            const std::u16string_view run(s.data() + i, j - i);
            if (run.size() > size_t(kLongRun)) {
                out += CutMiddle(run, kLongRun / 2);
                cut = true;
            } else {
                out.append(run);
            }
        }
        i = j;
    }
    if (out.size() > size_t(kLongLine)) return CString(CutMiddle(out, kLongLine));
    return cut ? CString(out) : text;
}

void InstallOutputWindow(IOutputWindow* window) {
    std::lock_guard guard(g_earlyLock);
    if (window && !g_windowSeen) {
        g_windowSeen = true;
        // Under the lock: a line logged meanwhile waits for it and comes after.
        for (const EarlyLine& line : g_earlyLines)
            window->AddEarlyPageLine(line.page, line.text, line.colour, line.when);
        g_earlyLines.clear();
    }
    GetGlobalData().m_pOutputWnd.store(window);
}

void RestartEarlyLines() {
    std::lock_guard guard(g_earlyLock);
    g_windowSeen = false;
    g_earlyLines.clear();
}

BOOL KeepEarlyLine(UINT pageId, const CString& text, int colour) {
    std::lock_guard guard(g_earlyLock);
    if (IOutputWindow* window = GetGlobalData().m_pOutputWnd.load()) {
        window->AddPageLine(pageId, text, colour);
        return TRUE;
    }
    const COleDateTime now = COleDateTime::GetCurrentTime();
    // As the pages echo their lines: nothing else may ever show this one (a
    // start that ends before its window, an exit after it).
    std::string echo = PageName(pageId).ToUtf8() + ": " + now.Format().ToUtf8() + " " + text.ToUtf8();
    for (char& c : echo)
        if (c == '\r' || c == '\n') c = ' ';
    echo += '\n';
    std::fwrite(echo.data(), 1, echo.size(), stderr);
    if (!g_windowSeen) {
        g_earlyLines.push_back({pageId, text, colour, double(now.m_dt)});
        if (g_earlyLines.size() > kMaxEarlyLines) g_earlyLines.pop_front();
    }
    return FALSE;
}
