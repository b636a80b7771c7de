// One output-window page: the queue of lines waiting for display, the bounded
// visible list and the page's log file.
#include "platform/platform.h"

#include "runtime/shell/DynHistoryCtrl.h"

#include "platform/ui/ui.h"
#include "runtime/foundation/SettingsProfile.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/LogLines.h"

#include <atomic>
#include <cstdio>

namespace {

// Takes lines from any thread, stamps and colours them, and passes them in two stages to the
// output window. AddLine puts a line in the waiting queue and the log file under m_pageLock;
// FlushPending later moves waiting lines to the visible list under m_visibleLock. Where both locks
// are needed, m_pageLock is taken first, and that order must be kept to avoid a deadlock. The echo
// switch, the clock and the line counter are shared by all pages and therefore atomic.
std::atomic<bool> g_echo{true};
std::atomic<CDynHistoryCtrl::LineClock> g_clock{nullptr};
std::atomic<uint64_t> g_lineOrder{0};

}  // namespace

void CDynHistoryCtrl::SetEchoToStderr(bool on) { g_echo.store(on); }
void CDynHistoryCtrl::SetLineClock(LineClock clock) { g_clock.store(clock); }

CDynHistoryCtrl::CDynHistoryCtrl(const CString& pageName) : m_pageName(pageName) {}

CDynHistoryCtrl::~CDynHistoryCtrl() = default;

// Colours of the kinds -1..3, read from the registry profile only, once per page.
void CDynHistoryCtrl::LoadColours() {
    CSettingsProfile& app = GetSettingsProfile();
    const COLORREF kWindowText = GetSysColor(COLOR_WINDOWTEXT);
    const COLORREF kWindow = GetSysColor(COLOR_WINDOW);
    // Tables are indexed by kind + 1: kind -1 uses slot 0 with the window colours, kind 0 uses
    // slot 1 with the same two swapped.
    m_textColours[0] = kWindowText;
    m_backColours[0] = kWindow;
    m_textColours[1] = kWindow;
    m_backColours[1] = kWindowText;
    m_textColours[2] = app.GetRegistryProfileInt(u"General", u"SysColorMessageTx", 0x00FFFFFF);
    m_backColours[2] = app.GetRegistryProfileInt(u"General", u"SysColorMessageBk", 0x00800080);
    m_textColours[3] = app.GetRegistryProfileInt(u"General", u"SysColorAlarmTx", 0x00FFFFFF);
    m_backColours[3] = app.GetRegistryProfileInt(u"General", u"SysColorAlarmBk", 0x00000080);
    m_textColours[4] = app.GetRegistryProfileInt(u"General", u"SysColorDriverTx", 0x00000000);
    m_backColours[4] = app.GetRegistryProfileInt(u"General", u"SysColorDriverBk", 0x0000FFFF);
    m_coloursLoaded = true;
}

void CDynHistoryCtrl::AddLine(const CString& text, int colourKind) {
    // Read once into a local, so that a concurrent SetLineClock(nullptr) cannot strike between the
    // test and the call.
    const LineClock clock = g_clock.load();
    AddLine(text, colourKind, clock ? clock() : COleDateTime::GetCurrentTime(), true);
}

void CDynHistoryCtrl::AddLine(const CString& text, int colourKind, const COleDateTime& when, bool echo) {
    std::lock_guard guard(m_pageLock);
    if (!m_coloursLoaded) LoadColours();

    HistoryLine line;
    line.text = when.Format();
    line.text += u' ';
    line.text += CutLongLogText(text);
    for (char16_t& c : line.text.Str())
        if (c == u'\n' || c == u'\r') c = u' ';
    // Writers pass -1..3 only; anything else is shown as a normal line rather
    // than read outside the tables.
    const int slot = (colourKind >= -1 && colourKind <= 3) ? colourKind + 1 : 0;
    line.textColour = m_textColours[slot];
    line.backColour = m_backColours[slot];
    // Numbered while the page is locked, so numbers rise along this page's queue; the first line
    // gets 1, which leaves 0 for "none yet".
    line.order = ++g_lineOrder;

    m_pending.push_back(line);
    const UINT maxPending = GetGlobalData().m_nMaxProcessingLogLine;
    // With a limit of 3, a fourth line pushes out the oldest. With 0 the new line itself goes at
    // once, yet it still reaches the log file and the echo.
    if (m_pending.size() > maxPending) m_pending.pop_front();

    m_logFile.WriteLine(line.text.Str());

    if (echo && g_echo.load()) {
        const std::string echo = m_pageName.ToUtf8() + ": " + line.text.ToUtf8() + "\n";
        std::fwrite(echo.data(), 1, echo.size(), stderr);
    }
}

size_t CDynHistoryCtrl::GetPendingCount() const {
    std::lock_guard guard(m_pageLock);
    return m_pending.size();
}

// With 5 lines waiting and maxLines 3, the first call moves 3 and returns false, the second moves
// 2 and returns true. An empty queue gives false.
bool CDynHistoryCtrl::FlushPending(UINT maxLines) {
    std::lock_guard guard(m_pageLock);
    bool handedLast = false;
    UINT moved = 0;
    while (!m_pending.empty() && moved < maxLines) {
        HistoryLine line = std::move(m_pending.front());
        m_pending.pop_front();
        ++moved;
        if (m_pending.empty()) {
            handedLast = true;
            // Copied before the line is moved away below. A call that leaves lines waiting keeps
            // the previous text and number.
            m_lastFlushed = line.text;
            m_lastFlushedOrder = line.order;
        }
        // Locked anew for each line, so a reader of the visible list can get in between two lines.
        std::lock_guard visible(m_visibleLock);
        m_visible.push_back(std::move(line));
        if (m_visible.size() > kMaxVisibleLines) m_visible.pop_front();
    }
    return handedLast;
}

void CDynHistoryCtrl::ClearVisible() {
    std::lock_guard visible(m_visibleLock);
    m_visible.clear();
}

std::vector<HistoryLine> CDynHistoryCtrl::GetVisibleLines() const {
    // Does not take m_pageLock, so copying the visible lines never waits for a log file write.
    std::lock_guard visible(m_visibleLock);
    return {m_visible.begin(), m_visible.end()};
}

std::vector<HistoryLine> CDynHistoryCtrl::GetPendingLines() const {
    std::lock_guard guard(m_pageLock);
    return {m_pending.begin(), m_pending.end()};
}

CString CDynHistoryCtrl::GetLastFlushedText(uint64_t* order) const {
    // One lock covers the number and the text, so the two belong to the same line; number 0 means
    // that no flush has emptied the queue yet.
    std::lock_guard guard(m_pageLock);
    if (order) *order = m_lastFlushedOrder;
    return m_lastFlushed;
}
