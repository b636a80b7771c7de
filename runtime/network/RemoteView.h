// The remote view of one source: a run-time copy of a server screen shown
// by an invisible view window that belongs to the worker thread that made
// it, the images of its changed parts for the client, the texts and input
// requests the copy raises, and the client's input posted to the window.
// The open and image jobs run on the server's workers; the request side
// answers on the server's main thread. Every field is guarded by the screen
// lock, the job flags are atomics of their own.
#pragma once

#include "platform/platform.h"

#include "runtime/commands/CommandServices.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/encoders/BitmapEncoder.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CWdeDoc;
class CSynopticView;
class CWinThread;

// What the remote view asks of the project (the application installs it;
// without one screens are found through the screens' own project seam).
class IRemoteViewProject {
public:
    virtual ~IRemoteViewProject() = default;
    // The screen of that name, loaded when needed; null when the project has none.
    virtual CResourceSynoptic* FindScreen(CWdeDoc* project, const CString& name);
    // The project's screen-navigation screen; null when it has none.
    virtual CResourceSynoptic* GetNavigationScreen(CWdeDoc* project) {
        (void)project;
        return nullptr;
    }
    virtual CString GetStartupScreen(CWdeDoc* project);
    // Seconds without the client's input after which its screen use ends
    // (0: never): the project's value for a source without a user or on the
    // built-in account, else the user's, its group's, then the project's.
    virtual DWORD GetAutoLogoffSeconds(CWdeDoc* project, const CString& user, bool hasUser) {
        (void)project, (void)user, (void)hasUser;
        return 0;
    }
    // The view's thread acts with the rights of the source's user.
    virtual void RegisterViewThread(CWdeDoc* project, const CString& user, DWORD threadId, bool add) {
        (void)project, (void)user, (void)threadId, (void)add;
    }
};
IRemoteViewProject* GetRemoteViewProject();
void SetRemoteViewProject(IRemoteViewProject* project);

// What the remote view asks of the source that owns it.
class IRemoteViewSource {
public:
    virtual ~IRemoteViewSource() = default;
    virtual CWdeDoc* GetViewProject() = 0;
    // The source's user; false when it has none.
    virtual bool GetViewUser(CString& name) = 0;
    // One of the two mobile client types (no client error lines for them).
    virtual bool IsMobileClient() = 0;
    // The client version record the server holds: its second form and fifth number.
    virtual void GetClientRecordForm(bool& secondForm, uint32_t& fifthNumber) = 0;
    // Posts 1020, 1021 or 1032 to the client.
    virtual void PostToClient(UINT code) = 0;
    // The client's view size (connect fields 2 and 3, request 1029); 0: not sent.
    virtual void GetViewSize(int32_t& width, int32_t& height) = 0;
    // The client's offset from UTC in minutes (connect field 6, request
    // 1029); false when it sent none. Asked on the view's thread: no lock.
    virtual bool GetClientUtcOffset(LONG& minutes) {
        (void)minutes;
        return false;
    }
    // The client's language (connect field 5, request 1029) as it sent it;
    // false when it sent none. Asked on the view's and the copy's threads.
    virtual bool GetClientLocale(CString& locale) {
        (void)locale;
        return false;
    }
    // The client type of the source's connect; false before one.
    virtual bool GetClientType(int32_t& type) {
        (void)type;
        return false;
    }
    // Whether the sounding state differs from the one last reported; takes it as reported.
    virtual bool TakeSoundChange(bool& sounding) = 0;
    // The job flags of the open (6) and image (7) kinds, which the source
    // keeps with its other kinds, and the open's failed flag.
    virtual bool IsJobRequested(int kind) = 0;
    virtual bool IsJobDone(int kind) = 0;
    virtual void SetJobRequested(int kind, bool on) = 0;
    virtual void SetJobDone(int kind, bool on) = 0;
    virtual bool IsOpenFailed() = 0;
    virtual void SetOpenFailed(bool on) = 0;
};
inline constexpr int kRemoteOpenJob = 6, kRemoteImageJob = 7;

inline constexpr const char16_t* kScreenNavigationName = u"* Screen Navigation *";
inline constexpr const char16_t* kPasswordReplyPrefix = u"***psw***";
// The answers of the refresh request beyond 1, 3 and 5.
enum : uint32_t {
    kViewAnswerScreenChanged = 6,
    kViewAnswerClientMessage = 10,
    kViewAnswerInputRequest = 11,
    kViewAnswerClientError = 12,
    kViewAnswerSoundState = 13,
    kViewAnswerExpired = 14,
};

// What a request handler does with an answer: queue the job, wake the
// workers, remove the expired source, and the reply (a text, or raw bytes).
struct RemoteViewAnswer {
    uint32_t code = 1;
    bool queueJob = false, wakeJobs = false, removeSource = false;
    bool hasText = false, raw = false;
    CString text;
    std::vector<BYTE> bytes;
    // The activity line to write, when not empty.
    CString logLine;
    void Text(const CString& t) { hasText = true, text = t; }
};

class CRemoteView : public IScreenClientLink {
public:
    explicit CRemoteView(IRemoteViewSource* source);
    ~CRemoteView() override;
    CRemoteView(const CRemoteView&) = delete;
    CRemoteView& operator=(const CRemoteView&) = delete;

    // ---- Requests (the server's main thread).
    RemoteViewAnswer OpenScreen(const CString& text);  // 1022
    RemoteViewAnswer Refresh(int32_t invalidateAll);  // 1023
    RemoteViewAnswer Mouse(uint32_t code, int32_t position);  // 1024-1026
    RemoteViewAnswer Key(uint32_t code, int32_t key);  // 1027, 1028
    // 1029: the source has stored the view fields; the window follows them.
    RemoteViewAnswer ViewSettings();
    RemoteViewAnswer NextClientMessage(bool errors);  // 1030, 1033
    RemoteViewAnswer AnswerInput(const CString& text);  // 1031

    // ---- Jobs (a worker thread).
    void JobOpenScreen();
    void JobScreenImage();

    // ---- The view.
    BOOL CreateScreenView();
    // TRUE when no view window is left; otherwise asks it to close.
    BOOL CloseScreenView();
    std::unique_ptr<RCImage::BitmapEncoder> CreateImageEncoder();
    // Ends the view and the copy at the source's end: closes the window and
    // waits for it a bounded time (its thread may be the caller's).
    void Shutdown();

    // IScreenClientLink: what the client is shown, navigated by the copy's
    // screen commands on the view's thread (the next refresh reports their
    // request); the copy's texts and changed picture.
    ServedScreenState* GetServedScreenState() override { return &m_navigation; }
    void NotifyClient(UINT notification) override;
    void NotifyClientScreenChanged() override;
    // The copy's script or object closed its screen: the client goes back
    // to the previous one. Called on the view's thread under the copy's
    // lock, they only mark the wish; the next refresh reports the change.
    void ReturnToPreviousScreen() override;
    void RotateScreensBack() override;
    bool GetClientUtcOffset(LONG& minutes) override;
    bool GetClientLocale(CString& locale) override;
    bool GetClientType(int32_t& type) override;

    // ---- State read by the source, the server and tests.
    std::recursive_mutex& ScreenLock() { return m_lock; }
    CResourceSynoptic* GetScreenCopy() const { return m_pCopy; }
    CSynopticView* GetView() const { return m_pView; }
    HWND GetViewWindow() const { return m_hViewWnd; }
    DWORD GetViewThreadId() const { return m_dwViewThread; }
    CString GetCurrentScreen() const;
    // The screen shown before the current one and its parameter.
    CString GetPreviousScreen() const;
    CString GetPreviousParameter() const;
    CString GetScreenFilePath() const;
    // Tick of the last mouse-button or key input (and of the source's start).
    std::atomic<DWORD> LastInput;
    // A child project to open the next screen from (cleared by the job):
    // the project of a screen the copy's commands asked for.
    CWdeDoc* ChildProject = nullptr;
    // A screen change to report to the client (screen commands of the copy).
    void ReportScreenChange(const CString& name, const CString& parameter);

    // Raised by the image job.
    std::atomic<bool> Expired{false}, InputPending{false}, PasswordEntry{false};

    // How long an open waits for the old view's window to go.
    static constexpr DWORD kCloseWaitMs = 10000;

private:
    // The client's record; a screen command's request waits in it for the
    // next refresh.
    struct Navigation : ServedScreenState {
        explicit Navigation(CRemoteView& view) : view(view) {}
        void ScreenRequested() override;
        CRemoteView& view;
        bool requestPending = false;
        // The project the shown screen's name was found in.
        CWdeDoc* currentDocument = nullptr;
    };

    bool CaptureImage();
    void TakeGoBack();
    void TakeScreenRequest();
    CString CompleteInputText(const CString& text);
    void DestroyCopy();

    IRemoteViewSource* m_pSource;
    mutable std::recursive_mutex m_lock;
    // Request side.
    CString m_strRequestedName, m_strRequestedParameter;
    // Current and previous screen, under its own lock inside the screen lock.
    mutable Navigation m_navigation{*this};
    // Raised by the copy's thread, taken by the next refresh.
    std::atomic<bool> m_goBack{false};
    CString m_strChangeName, m_strChangeParameter;
    CString m_strClientText, m_strClientError, m_strInputText;
    // Job side.
    CString m_strFilePath, m_strOpenedParameter;
    CWdeDoc* m_pOpenedProject = nullptr;
    CResourceSynoptic* m_pCopy = nullptr;
    struct CopyLoader;
    std::unique_ptr<CopyLoader> m_pLoader;
    CSynopticView* m_pView = nullptr;
    DWORD m_dwViewThread = 0;
    HWND m_hViewWnd = nullptr;
    std::unique_ptr<RCImage::MemoryFrameStream> m_pStream;
    std::unique_ptr<RCImage::BitmapEncoder> m_pEncoder;
    std::vector<BYTE> m_newImage, m_lastImage;
    uint32_t m_imageLeft = 0, m_imageTop = 0;
};
