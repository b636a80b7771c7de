// CSpooling: settings, event lines, the buffer file and the printing of one
// line on the serial printer.
#include "platform/platform.h"

#include "runtime/reports/Spooling.h"

#include "platform/win32/Comm.h"
#include "platform/win32/Unicode.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/reports/ReportStrings.h"
#include "runtime/reports/SpoolerThread.h"

#include <cstdio>

namespace {

const char16_t* const kEnableElements[SPOOL_KINDS] = {u"EnableAlarmON", u"EnableAlarmACK", u"EnableAlarmOFF",
                                                      u"EnableDrivers", u"EnableSystem"};

bool TextIsTrue(const CString& text) { return text == u"1" || text.CompareNoCase(u"true") == 0; }

// "%04d-%02d-%02dT%02d:%02d:%02dZ"; unchanged when the text is not one.
void ReadDateTime(const CString& text, COleDateTime& value) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (std::sscanf(text.ToUtf8().c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return;
    COleDateTime parsed;
    if (parsed.SetDateTime(y, mo, d, h, mi, s) == 0) value = parsed;
}

int SecondsOfDay(int hour, int minute, int second) { return hour * 3600 + minute * 60 + second; }

// The first line of the buffer, up to and including its carriage return
// (all of it when it has none).
size_t FirstLineLength(const std::string& buffer) {
    const size_t cr = buffer.find('\r');
    return cr == std::string::npos ? buffer.size() : cr + 1;
}

CString ProjectDataFolder(CWdeDoc* document) {
    IProjectLink* link = GetProjectLink();
    return link && document ? link->GetFolder(document, ProjectFolder::Data) : CString();
}

}  // namespace

CSpooling::CSpooling(CWdeDoc* document) : m_pDocument(document) { RegisterReportStrings(); }

CSpooling::~CSpooling() {
    // A worker still present is waited for, however long it takes.
    if (CSpoolerThread* thread = m_pThread.exchange(nullptr)) {
        thread->WaitForExit(INFINITE, 250);
        delete thread;
    }
}

// ---- Settings

void CSpooling::Serialize(markup::CMarkupArchive& ar) {
    if (ar.IsStoring() || !ar.FindElem(u"Spooling")) return;
    ar.IntoElem();
    if (ar.FindElem(u"Port")) {
        Port = ar.GetData();
        ar.ReadDWordAttrib(u"ReadIntervalTimeout", ReadIntervalTimeout);
        ar.ReadDWordAttrib(u"ReadTimeout", ReadTimeout);
        ar.ReadDWordAttrib(u"WriteTimeout", WriteTimeout);
        ar.ReadDWordAttrib(u"LinesPerPage", LinesPerPage);
        ar.ReadDWordAttrib(u"MaxBufferLog", MaxBufferLog);
        ReadDateTime(ar.GetAttrib(u"FromTimet"), FromTimet);
        ReadDateTime(ar.GetAttrib(u"ToTime"), ToTime);
    }
    for (int kind = 0; kind < SPOOL_KINDS; ++kind) {
        if (!ar.FindElem(kEnableElements[kind])) continue;
        Enable[kind] = TextIsTrue(ar.GetData()) ? 1 : 0;
        ar.ReadByteAttrib(u"Escape", Escape[kind]);
    }
    ar.OutOfElem();
}

void CSpooling::CopySettings(const CSpooling& other) {
    Port = other.Port;
    ReadIntervalTimeout = other.ReadIntervalTimeout;
    ReadTimeout = other.ReadTimeout;
    WriteTimeout = other.WriteTimeout;
    LinesPerPage = other.LinesPerPage;
    MaxBufferLog = other.MaxBufferLog;
    FromTimet = other.FromTimet;
    ToTime = other.ToTime;
    for (int kind = 0; kind < SPOOL_KINDS; ++kind) {
        Enable[kind] = other.Enable[kind];
        Escape[kind] = other.Escape[kind];
    }
}

bool CSpooling::SettingsDiffer(const CSpooling& other) const {
    if (Port != other.Port || ReadIntervalTimeout != other.ReadIntervalTimeout || ReadTimeout != other.ReadTimeout ||
        WriteTimeout != other.WriteTimeout || LinesPerPage != other.LinesPerPage ||
        MaxBufferLog != other.MaxBufferLog || FromTimet.m_dt != other.FromTimet.m_dt ||
        ToTime.m_dt != other.ToTime.m_dt)
        return true;
    for (int kind = 0; kind < SPOOL_KINDS; ++kind)
        if (Enable[kind] != other.Enable[kind] || Escape[kind] != other.Escape[kind]) return true;
    return false;
}

// ---- The thread interface

BOOL CSpooling::StartThreads(IStatusTextWindow*, IProgressBar*) {
    m_nRunning = 1;
    m_bActive = true;
    m_bErrorReported = false;
    const CString folder = ProjectDataFolder(m_pDocument);
    {
        std::lock_guard guard(m_lock);
        m_nLine = 1;
        m_strBufferFile = folder.IsEmpty() ? CString() : folder + u"data.spool";
    }
    LoadBufferFile();
    bool waiting;
    {
        std::lock_guard guard(m_lock);
        waiting = m_buffer.size() > 1;
    }
    if (waiting) WakeWorker();
    return TRUE;
}

void CSpooling::RequestStop(IStatusTextWindow* statusWnd, IProgressBar* progressBar) {
    m_bActive = false;
    m_nRunning = 0;
    if (progressBar) progressBar->SetRange(0, 1);
    if (statusWnd) statusWnd->SetStatusText(LoadStringResource(IDS_SPOOLER_STOPPING));
    if (CSpoolerThread* thread = m_pThread.load()) thread->PostQuit();
}

BOOL CSpooling::WaitStopped(IStatusTextWindow* statusWnd, IProgressBar*) {
    if (CSpoolerThread* thread = m_pThread.load()) {
        thread->PostQuit();
        if (!thread->IsTerminated()) {
            if (statusWnd) statusWnd->SetStatusText(LoadStringResource(IDS_SPOOLER_STOPPING));
            return FALSE;
        }
        WaitForSingleObject(thread->m_hThread, INFINITE);
        std::lock_guard guard(m_lock);
        m_pThread = nullptr;
        delete thread;
    }
    SaveBufferFile();
    std::lock_guard guard(m_lock);
    m_buffer.clear();
    m_savedBuffer.clear();
    return TRUE;
}

BOOL CSpooling::PreStopNotice(BOOL flag) {
    if (CSpoolerThread* thread = m_pThread.load()) {
        if (!flag) thread->SignalWork(TRUE);
    }
    return TRUE;
}

void CSpooling::WakeWorker() {
    std::lock_guard guard(m_lock);
    if (!m_bActive.load()) return;
    if (CSpoolerThread* thread = m_pThread.load()) {
        PostThreadMessageW(thread->m_nThreadID, WM_KICKIDLE, 0, 0);
        return;
    }
    auto* thread = new CSpoolerThread(this);
    if (!thread->CreateThread(CREATE_SUSPENDED)) {
        delete thread;
        GetGlobalData().LogSystemMessage(IDS_SPOOLER_NO_THREAD, LOG_COLOUR_NORMAL);
        return;
    }
    m_pThread = thread;
    thread->ResumeThread();
    PostThreadMessageW(thread->m_nThreadID, WM_KICKIDLE, 0, 0);
}

// ---- Events

SpoolEventKind CSpooling::KindOfEvent(DWORD type) {
    switch (type) {
    case EVENT_ALARM_ON: return SPOOL_ALARM_ON;
    case EVENT_ALARM_OFF: return SPOOL_ALARM_OFF;
    case EVENT_ALARM_ACK: return SPOOL_ALARM_ACK;
    case EVENT_COM_DRIVER: return SPOOL_DRIVER;
    default: return SPOOL_SYSTEM;
    }
}

void CSpooling::AddEvent(DWORD type, const CString& text, const SYSTEMTIME* time) {
    if (Port.IsEmpty()) return;
    SYSTEMTIME when{};
    if (time)
        when = *time;
    else
        GetLocalTime(&when);
    if (FromTimet.m_dt != 0 && ToTime.m_dt != 0) {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        const int at = SecondsOfDay(now.wHour, now.wMinute, now.wSecond);
        const int from = SecondsOfDay(FromTimet.GetHour(), FromTimet.GetMinute(), FromTimet.GetSecond());
        const int to = SecondsOfDay(ToTime.GetHour(), ToTime.GetMinute(), ToTime.GetSecond());
        if (at < from || at > to) return;
    }
    const SpoolEventKind kind = KindOfEvent(type);
    if (!Enable[kind]) return;

    std::string line;
    if (Escape[kind]) line += {'\x1B', '!', char(Escape[kind])};
    const CGlobalData& data = GetGlobalData();
    CString body = data.FormatDate(when) + u" " + data.FormatTime(when) + u" " + LoadStringResource(type) + u" " + text;
    body.Replace(u'\n', u' ');
    body.Replace(u'\r', u' ');
    line += plat::ToLatin1(body.Str());

    CString removed;
    bool wasEmpty;
    {
        std::lock_guard guard(m_lock);
        if (LinesPerPage == 0) {
            line += '\n';
        } else if (++m_nLine <= LinesPerPage) {
            line += '\n';
        } else {
            line += '\f';
            m_nLine = 1;
        }
        line += '\r';
        // One line goes for each line that comes once the buffer is full.
        if (m_buffer.size() > size_t(MaxBufferLog) * 1024) {
            const size_t first = FirstLineLength(m_buffer);
            removed = CString(plat::FromLatin1(std::string_view(m_buffer).substr(0, first)));
            m_buffer.erase(0, first);
        }
        wasEmpty = m_buffer.empty();
        try {
            m_buffer += line;
        } catch (const std::bad_alloc&) {
            MaxBufferLog /= 2;
            return;
        }
    }
    if (!removed.IsEmpty()) GetGlobalData().LogSystemMessage(IDS_SPOOLER_BUFFER_FULL, LOG_COLOUR_INVERTED, removed);
    if (wasEmpty) WakeWorker();
}

std::string CSpooling::GetBuffer() const {
    std::lock_guard guard(m_lock);
    return m_buffer;
}

// ---- Printing

void CSpooling::ReportError(DWORD code) {
    if (m_bErrorReported.exchange(true)) return;
    // The platform layer has no system message texts: a system error is
    // shown by its number.
    const DWORD number = code ? code : GetLastError();
    const CString text =
        FormatResourceString(code ? IDS_SPOOLER_COM_ERROR : IDS_SPOOLER_ERROR, CString(std::to_string(number)));
    GetGlobalData().LogSystemText(text, LOG_COLOUR_MESSAGE);
}

BOOL CSpooling::OpenPort(HANDLE& port) {
    port = INVALID_HANDLE_VALUE;
    CString device = Port;
    const int colon = Port.Find(u':');
    SerialPortSettings settings;
    const bool withSettings = colon >= 0;
    if (withSettings) {
        device = Port.Left(colon);
        if (!ParseSerialPortSettings(Port, settings)) {
            ReportError(0);
            Sleep(2000);
            return FALSE;
        }
    }
    port =
        CreateFileW((device + u":").GetString(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        ReportError(0);
        Sleep(2000);
        return TRUE;  // tried again
    }
    if (withSettings) {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        GetCommState(port, &dcb);
        dcb.BaudRate = settings.baudRate;
        dcb.ByteSize = settings.dataBits;
        dcb.Parity = settings.parity;
        dcb.StopBits = settings.stopBits;
        if (!SetCommState(port, &dcb)) {
            CloseHandle(port);
            port = INVALID_HANDLE_VALUE;
            ReportError(0);
            Sleep(2000);
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CSpooling::PrintOneLine(CSpoolerThread& thread) {
    {
        std::lock_guard guard(m_lock);
        if (Port.IsEmpty() || m_buffer.empty()) return FALSE;
    }
    HANDLE port = INVALID_HANDLE_VALUE;
    if (!OpenPort(port)) return FALSE;
    if (port == INVALID_HANDLE_VALUE) return TRUE;
    std::string line;
    {
        std::lock_guard guard(m_lock);
        const size_t first = FirstLineLength(m_buffer);
        line = m_buffer.substr(0, first);
        m_buffer.erase(0, first);
    }
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = ReadIntervalTimeout;
    timeouts.ReadTotalTimeoutConstant = ReadTimeout;
    timeouts.WriteTotalTimeoutConstant = WriteTimeout;
    SetCommTimeouts(port, &timeouts);
    while (!line.empty() && !thread.IsStopRequested()) {
        DWORD written = 0;
        if (!WriteFile(port, line.data(), DWORD(line.size()), &written, nullptr)) {
            DWORD errors = 0;
            ClearCommError(port, &errors, nullptr);
            ReportError(errors);
            Sleep(2000);
        } else {
            Sleep(200);
        }
        line.erase(0, written);
    }
    CloseHandle(port);
    if (line.empty()) {
        m_bErrorReported = false;
    } else {
        // Cut short by the stop: printed after the next start.
        std::lock_guard guard(m_lock);
        m_buffer.insert(0, line);
    }
    SaveBufferFile();
    std::lock_guard guard(m_lock);
    return m_buffer.empty() ? FALSE : TRUE;
}

// ---- The buffer file

void CSpooling::LoadBufferFile() {
    CString path;
    {
        std::lock_guard guard(m_lock);
        path = m_strBufferFile;
    }
    if (path.IsEmpty() || GetFileAttributesW(path.GetString()) == INVALID_FILE_ATTRIBUTES) return;
    markup::CMarkupArchive ar(0);
    if (!ar.Open(path.GetString(), false)) return;
    if (ar.FindElem(u"SpoolData")) {
        ar.IntoElem();
        if (ar.FindElem(u"Buffer")) {
            const std::string saved = plat::ToLatin1(ar.GetData().Str());
            DWORD line = 0;
            ar.ReadDWordAttrib(u"Currentline", line);
            std::lock_guard guard(m_lock);
            m_buffer.insert(0, saved);
            m_savedBuffer = m_buffer;
            if (line) m_nLine = line;
        }
    }
    ar.Close();
}

void CSpooling::SaveBufferFile() {
    CString path;
    std::string buffer;
    DWORD line;
    {
        std::lock_guard guard(m_lock);
        if (m_strBufferFile.IsEmpty() || m_buffer == m_savedBuffer) return;
        m_savedBuffer = m_buffer;
        path = m_strBufferFile;
        buffer = m_buffer;
        line = m_nLine;
    }
    markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
    bool ok = ar.Open(path.GetString(), false);
    if (ok) {
        ar.AddElem(u"SpoolData");
        ar.IntoElem();
        ar.AddElem(u"Buffer", CString(plat::FromLatin1(buffer)).GetString());
        ar.SetAttrib(u"Currentline", line);
        ar.OutOfElem();
        ok = ar.Close();
    }
    if (ok) return;
    {
        std::lock_guard guard(m_lock);
        m_strBufferFile.Empty();
    }
    // No more saving until the next start.
    if (IProjectLink* link = GetProjectLink(); link && m_pDocument)
        link->AddSysLogMessage(m_pDocument, FormatResourceString(IDS_SPOOLER_SAVE_FAILED, path),
                               LOG_TARGET_PRINTER | LOG_TARGET_HISTORY | LOG_TARGET_OUTPUT);
}
