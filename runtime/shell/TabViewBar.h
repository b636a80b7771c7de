// CTabViewBar: the output window, the runtime's log: its pages with their
// line lists and log files.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

#include "runtime/foundation/RuntimeServices.h"
#include "runtime/shell/DynHistoryCtrl.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

// Messages the bar posts to the UI thread for work asked from other threads.
#define WM_TABVIEW_CREATEPAGE (WM_APP + 2000)
#define WM_TABVIEW_REMOVEPAGE (WM_APP + 2001)

// The log folder until a project is open.
inline constexpr const char16_t* kDefaultLogFolder = u"\\Trelvi\\SolvaneHMI CE\\Log\\";

class CTabViewBar : public IOutputWindow {
public:
    CTabViewBar();
    ~CTabViewBar();
    CTabViewBar(const CTabViewBar&) = delete;
    CTabViewBar& operator=(const CTabViewBar&) = delete;

    // The window's creation: the fixed pages (the two trace pages only as the
    // settings say) and the default log folder. Call on the UI thread.
    int Create();

    // Page writers, any thread: a line for a page that does not exist is dropped.
    void AddSystemMessage(const CString& text, int colour);
    void AddOPCClientMessage(const CString& text, int colour);
    void AddNetworkServicesMessage(const CString& text, int colour);
    void AddNetworkClientMessage(const CString& text, int colour);
    void AddUsersLogMessage(const CString& text, int colour);
    void AddDBMSLogMessage(const CString& text, int colour);
    void AddScriptTraceMessage(const CString& text);
    // The settings object's lines: the pages above by their string IDs.
    void AddPageLine(UINT pageId, const CString& text, int colour) override;
    void AddEarlyPageLine(UINT pageId, const CString& text, int colour, double when) override;
    // A null or unknown page name sends the line to "Default"; 1 when a page
    // took it, 0 when not even "Default" exists.
    int AddPageMessage(const char16_t* pageName, const CString& text);

    // 0 created, -1 the page could not be created, -2 the name exists, -3 asked
    // from another thread than the UI thread: queued for OnCreatePage.
    int AddPage(const CString& name);
    int AddPageById(UINT stringId);
    // 0 no such page, 1 removed, -3 queued for OnRemovePage.
    int RemovePage(const CString& name);
    // Handlers of the posted requests (WM_TABVIEW_CREATEPAGE / _REMOVEPAGE).
    void OnCreatePage();
    void OnRemovePage();

    // Points each fixed page's log file to folder + page name + ".log".
    void SetLogFolder(const CString& folder);
    void SetPageLogFile(CDynHistoryCtrl& page, const CString& folder);

    // UI thread, from the main frame's timer.
    void FlushPages(UINT maxLines);
    // The context menu's "Clear all Messages": clears the visible lines of the
    // active page; its waiting lines and log file stay.
    void ClearActivePage();

    // The page, or null. Pages live until RemovePage or the bar's end; callers
    // on other threads must not keep the pointer across a removal.
    CDynHistoryCtrl* FindPage(const CString& name) const;
    std::vector<CString> GetPageNames() const;
    CString GetActivePage() const;
    void SetActivePage(const CString& name);

    // The thread that created the bar or last called Create: page windows are
    // made only there.
    DWORD GetUIThreadId() const { return m_uiThread; }

    // The window on screen: a top-level window titled "Output" (no style
    // bits, hidden; owned by the main frame so that it stays above it) holding the tab container (id 0xE900) and one
    // page window per page; then Create. False when a window cannot be made.
    bool CreateWnd(const RECT& rect, HWND owner = nullptr);
    HWND GetSafeHwnd() const { return m_hWnd; }
    // Destroys the window and the page windows; the pages stay (headless).
    void DestroyWnd();
    HWND GetTabsHwnd() const { return m_tabs; }
    // The text of the line a flush handed over last, for the status bar's
    // message pane; empty when no flush handed one over since the last call.
    CString TakeLatestLine();

private:
    void AddToPageById(UINT stringId, const CString& text, int colour);
    int CreatePageNow(const CString& name);
    int RemovePageNow(const CString& name);
    bool OnUIThread() const;
    bool CreatePageWnd(CDynHistoryCtrl& page, UINT id);
    void ShowActivePage();
    void LayoutTabs();
    void PaintTabs(HDC dc);
    void PaintFrame(HDC dc);
    void OnTabClick(POINT p);
    static LRESULT CALLBACK BarProc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK TabsProc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK PageProc(HWND, UINT, WPARAM, LPARAM);

    HWND m_hWnd = nullptr;
    HWND m_tabs = nullptr;
    CString m_latestLine;

    mutable std::shared_mutex m_pagesLock;  // the pages table: written on the UI thread, read by every writer
    std::unordered_map<std::u16string, std::unique_ptr<CDynHistoryCtrl>> m_pages;
    std::vector<std::u16string> m_order;  // tab order
    std::vector<std::u16string> m_fixed;  // the pages Create made
    UINT m_pageCounter = 0;
    std::u16string m_active;

    std::mutex m_requestLock;
    std::deque<std::u16string> m_pagesToCreate;
    std::deque<std::u16string> m_pagesToRemove;
    DWORD m_uiThread = 0;
};

// Creates the output window with its window on screen (over rect) on the
// calling (UI) thread and fills the settings object's member; falls back to
// the headless form when the window cannot be made.
CTabViewBar* CreateOutputWindow(const RECT& rect, HWND owner = nullptr);
// The page context menu's command.
#define ID_CLEAR_ALL_MESSAGES 26631
// Rejects page names that would put a log file outside the log folder: a
// path separator or a name of dots alone.
bool IsValidPageName(const CString& name);

// Creates the headless output window on the calling (UI) thread and fills the
// settings object's output-window member; DestroyOutputWindow clears the
// member and frees the window.
CTabViewBar* CreateHeadlessOutputWindow();
void DestroyOutputWindow();
// The window CreateHeadlessOutputWindow made; null before and after.
CTabViewBar* GetOutputWindow();

// Adds the page names to the string table (once).
void RegisterShellStrings();
