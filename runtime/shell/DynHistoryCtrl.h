// CDynHistoryCtrl: one page of the output window: the lines waiting for
// display, the visible line list, the page's colours and its log file.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/OleDateTime.h"
#include "platform/mfc/String.h"

#include "runtime/shell/HistoryLogFile.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

struct HistoryLine {
    CString text;  // time stamp, one blank, the message
    COLORREF textColour = 0;
    COLORREF backColour = 0;
    DWORD reserved1 = 0;
    DWORD reserved2 = 0;
    // Across all pages: which of two lines came later.
    uint64_t order = 0;
};

class CDynHistoryCtrl : public CObject {
public:
    // The lines the visible control keeps; adding one more drops the oldest.
    static constexpr size_t kMaxVisibleLines = 100;

    explicit CDynHistoryCtrl(const CString& pageName);
    ~CDynHistoryCtrl() override;

    // Any thread: queues a time-stamped line (CR and LF become blanks, a
    // huge text is cut, CutLongLogText), keeps at most MaxProcessingLogLine
    // waiting lines, and writes the line to the log file at once.
    void AddLine(const CString& text, int colourKind = -1);
    // The same for a line of an earlier time, echoed or not.
    void AddLine(const CString& text, int colourKind, const COleDateTime& when, bool echo);

    // UI thread: moves up to maxLines waiting lines to the visible list; true
    // when the last waiting line was handed over in this call.
    bool FlushPending(UINT maxLines);

    // Clears the visible lines; waiting lines and the log file stay.
    void ClearVisible();

    std::vector<HistoryLine> GetVisibleLines() const;
    std::vector<HistoryLine> GetPendingLines() const;
    // The text of the last line a flush handed over (the status-bar message)
    // and, when asked, its place among the lines of all pages.
    CString GetLastFlushedText(uint64_t* order = nullptr) const;
    const CString& GetPageName() const { return m_pageName; }

    CHistoryLogFile& LogFile() { return m_logFile; }

    // Headless the page echoes every line to standard error, prefixed with the
    // page name; tests turn that off to keep their output readable.
    static void SetEchoToStderr(bool on);
    // The clock of the time stamps (null: the local clock); for pictures of
    // the window that must not change with the time.
    using LineClock = COleDateTime (*)();
    static void SetLineClock(LineClock clock);
    size_t GetPendingCount() const;
    // The page's window in the output window's tab container, null headless.
    HWND m_hWnd = nullptr;

private:
    void LoadColours();

    const CString m_pageName;
    COLORREF m_backColours[5] = {};
    COLORREF m_textColours[5] = {};
    bool m_coloursLoaded = false;
    std::deque<HistoryLine> m_pending;
    std::deque<HistoryLine> m_visible;
    CString m_lastFlushed;
    uint64_t m_lastFlushedOrder = 0;
    mutable std::mutex m_pageLock;  // pending lines, colours, the file write
    mutable std::mutex m_visibleLock;  // the visible list, after m_pageLock
    CHistoryLogFile m_logFile;
};
