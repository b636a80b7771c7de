// CMainFrame: the program's main window, a top-level frame of the window
// system that holds the output window's pages. Its close runs the project's
// stop before the window goes; its timer moves the pages' waiting lines on.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

#include <functional>

class CMainFrame {
public:
    CMainFrame();
    ~CMainFrame();
    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;

    // Creates the window on the calling (UI) thread and registers it as the
    // program's main window; false when the window system refuses.
    bool Create(const CString& title);
    void Destroy();
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The project path shown in the title.
    void SetProjectPath(const CString& path);
    // Called by the window's close before it is destroyed (the project stop);
    // the window then ends the UI thread's message loop.
    void SetCloseHandler(std::function<void()> handler) { m_onClose = std::move(handler); }
    // The main thread's share of the project's work (the commands other
    // threads handed over): on the posted WM_TIMER -1 while the project
    // runs, and on every second tick of the frame's own timer.
    void SetMainThreadWorkHandler(std::function<void()> handler) { m_onMainThreadWork = std::move(handler); }
    // The start-up painting flag: set while start-up runs, cleared when the
    // frame may paint itself.
    bool StartupPainting = true;
    // In a safe-mode process: the process that asked for it.
    DWORD SafeModeParentProcess = 0;

    // The last part of the start: the frame shows itself.
    void FinishStartup(int showCommand);

private:
    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd = nullptr;
    CString m_title;
    std::function<void()> m_onClose;
    std::function<void()> m_onMainThreadWork;
    unsigned m_ticks = 0;
    bool m_closing = false;
};
