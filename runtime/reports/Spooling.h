// CSpooling: the line-printer spooler of a project. Events become text
// lines in a buffer; a worker thread (CSpoolerThread) writes them one at a
// time to the serial printer. The buffer is kept in the file "data.spool"
// of the project's data folder, so lines not yet printed survive a stop.
// The spooler owns the "Spooling" element of the project settings.
#pragma once

#include "platform/mfc/OleDateTime.h"
#include "platform/mfc/String.h"
#include "platform/win32/Types.h"
#include "runtime/foundation/ThreadInterface.h"

#include <atomic>
#include <mutex>
#include <string>

class CSpoolerThread;
class CWdeDoc;
namespace markup {
class CMarkupArchive;
}

// The kinds of events, each with its enable flag and print-mode byte.
enum SpoolEventKind : int { SPOOL_ALARM_ON, SPOOL_ALARM_ACK, SPOOL_ALARM_OFF, SPOOL_DRIVER, SPOOL_SYSTEM, SPOOL_KINDS };

class CSpooling : public CThreadInterface {
public:
    explicit CSpooling(CWdeDoc* document);
    ~CSpooling() override;
    CSpooling(const CSpooling&) = delete;
    CSpooling& operator=(const CSpooling&) = delete;

    // ---- Settings. An empty Port turns the spooler off; "COM1:9600,n,8,1"
    // also gives the line settings.
    CString Port;
    DWORD ReadIntervalTimeout = 0xFFFFFFFF, ReadTimeout = 10000, WriteTimeout = 10000;
    DWORD LinesPerPage = 72;  // 0: no page breaks
    DWORD MaxBufferLog = 100;  // KB of characters
    // The daily print window: only the time of day counts; unset (zero) is
    // no window.
    COleDateTime FromTimet, ToTime;
    BYTE Enable[SPOOL_KINDS] = {1, 1, 1, 1, 1};
    BYTE Escape[SPOOL_KINDS] = {16, 8, 64, 128, 0};

    // Reads the "Spooling" element at the archive's position; a missing
    // element or attribute leaves its setting.
    virtual void Serialize(markup::CMarkupArchive& ar);
    virtual void CopySettings(const CSpooling& other);
    virtual bool SettingsDiffer(const CSpooling& other) const;
    bool SettingsEqual(const CSpooling& other) const { return !SettingsDiffer(other); }

    // ---- The thread interface.
    BOOL StartThreads(IStatusTextWindow* statusWnd, IProgressBar* progressBar) override;
    void RequestStop(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) override;
    BOOL WaitStopped(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) override;
    BOOL PreStopNotice(BOOL flag) override;

    // ---- Events, from any thread. The time is a system time; null: now.
    void AddEvent(DWORD type, const CString& text, const SYSTEMTIME* time);
    void PrintEvent(DWORD type, const CString& text, const SYSTEMTIME* time) { AddEvent(type, text, time); }
    static SpoolEventKind KindOfEvent(DWORD type);

    // ---- The worker's step: prints the first line of the buffer. TRUE
    // when it should be called again (lines left, or a port to retry).
    BOOL PrintOneLine(CSpoolerThread& thread);
    // The lines not yet printed (8-bit, with their control characters).
    std::string GetBuffer() const;
    bool IsActive() const { return m_bActive.load(); }
    CSpoolerThread* GetThread() const { return m_pThread.load(); }

private:
    void WakeWorker();
    void LoadBufferFile();
    void SaveBufferFile();
    void ReportError(DWORD code);
    BOOL OpenPort(HANDLE& port);

    CWdeDoc* m_pDocument;
    std::atomic<bool> m_bActive{false};
    std::atomic<CSpoolerThread*> m_pThread{nullptr};
    // The buffer, its saved copy, the line counter, the buffer file's path,
    // the worker's creation and deletion.
    mutable std::recursive_mutex m_lock;
    std::string m_buffer, m_savedBuffer;
    DWORD m_nLine = 1;
    std::atomic<bool> m_bErrorReported{false};
    CString m_strBufferFile;
};
