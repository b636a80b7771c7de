// How a viewer bound to another station's network server talks to it. The
// viewers sit below the network library: the application implements the
// channel on its messenger (ViewerStationLink) and installs the factory once
// at start; tests answer in process. A channel belongs to one window and is
// used on that window's screen thread only.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

#include <memory>
#include <mutex>
#include <vector>

class CDrawObj;

// Request codes of the viewers.
enum : UINT {
    VIEWERNET_LOGON = 1001,
    VIEWERNET_LOGOFF = 1007,
    VIEWERNET_HISLOG_ROWS = 1012,
    VIEWERNET_TRACE_ROWS = 1014,
    VIEWERNET_ALARM_MONITOR = 1015,
    VIEWERNET_ALARM_FETCH = 1016,
    VIEWERNET_ALARM_ACK = 1018,
    VIEWERNET_ALARM_RESET = 1019,
    VIEWERNET_SOUND_ON = 1046,
    VIEWERNET_SOUND_OFF = 1047,
    // Does nothing at the server: the answer says whether it still serves
    // the session (2: it no longer knows it).
    VIEWERNET_NO_OPERATION = 6002,
};
// The client-type code the viewers log on with ("Native WinCE").
constexpr UINT kViewerClientType = 7780;
// The client build the alarm window announces (every alarm field is sent).
constexpr const char16_t* kViewerClientBuild = u"1152";

// What a bound window hears from its server; called inside
// IViewerStationChannel::Pump on the window's thread, only while the
// window is in the viewer registry.
class IViewerStationClient {
public:
    virtual ~IViewerStationClient() = default;
    // param1 is the request's first parameter as it was sent.
    virtual void OnServerReply(UINT code, UINT param1, UINT result, const CString& text) = 0;
    virtual void OnServerTimeout(UINT code) = 0;
    virtual void OnServerError(UINT code, long error) = 0;
};

// The credentials a log-on takes from the station: the active user of the
// calling thread, else the project user the rules' DefaultClientUser names.
struct ViewerLogOnUser {
    bool found = false;
    CString name, password;
    // The user's alarm sound (for the alarm window's log-on text).
    bool soundOn = false;
};

class IViewerStationChannel {
public:
    virtual ~IViewerStationChannel() = default;
    // The current server's name (aliases resolved).
    virtual CString GetServerName() const = 0;
    // The project's network client counts the server in use.
    virtual bool IsServerInUse() = 0;
    // Sends one request to the current server. With a reply, the outcome
    // comes to the client through Pump; without, the call waits up to
    // 1000 ms and ignores the answer. priority 0: the rules' default. FALSE
    // when the request could not be handed over; the channel has then
    // written "An error occurred with the server (%d, %s)" to the "Network
    // Client" page.
    virtual BOOL Send(UINT code, BYTE priority, UINT param1, UINT param2, const CString& text, bool reply) = 0;
    // Runs the outcomes of requests that arrived or expired.
    virtual void Pump() = 0;
    // By when the outcome of a request to the current server has come,
    // whether answer, time-out or error (ms after its sending).
    virtual DWORD GetAnswerLimit() const = 0;
    // Switches to the other server (the backup, or back to the main one);
    // false when no backup is configured.
    virtual bool SwitchServer() = 0;
    virtual ViewerLogOnUser FindLogOnUser() = 0;
};

// Binds a window to its server: null when the project's network client
// does not run (the window then shows "Failed to connect to the server").
using ViewerStationChannelFactory = std::unique_ptr<IViewerStationChannel> (*)(CDrawObj& window,
                                                                               IViewerStationClient& client,
                                                                               const CString& server,
                                                                               const CString& backup);
void SetViewerStationChannelFactory(ViewerStationChannelFactory factory);
ViewerStationChannelFactory GetViewerStationChannelFactory();

// What a bound window keeps of its server's session (both window kinds).
struct ViewerNetSession {
    bool bound = false;
    std::unique_ptr<IViewerStationChannel> channel;
    DWORD session = 0;
    bool loggedOn = false, awaitingReply = false, failoverRetry = false;
    // When the request awaited went out, or the wait for the server began.
    DWORD awaitedSince = 0;
    // True when the wait that began at awaitedSince outlasted the channel's
    // answer limit: the outcome is lost (its server went away mid-request).
    bool AnswerOverdue() const;
    // A server that stopped answering is asked again from this tick on (0:
    // no retry waits); the failure is logged once until it answers again.
    DWORD retryAt = 0;
    bool failing = false;
    static constexpr DWORD kRetryMs = 2000;
    // The pause before the server is asked again starts now.
    void ScheduleRetry();
    // True once, when a waiting retry is due (it no longer waits); false
    // while none waits or it waits still.
    bool TakeDueRetry();
    // Typed into the log-on dialog; kept while no user object is found.
    CString user, password;
    // The user the last log-on named: the server acts in that user's name.
    CString logOnName;

    // Once: the window joins the registry and gets its channel when the
    // application installed a factory (the wait cursor shows meanwhile).
    void Bind(CDrawObj& window, IViewerStationClient& client, const CString& server, const CString& backup);
    // Unbinding: leave the registry first (no outcome reaches the window
    // while it logs off), then drop the channel.
    void LeaveRegistry(IViewerStationClient& client);
    void DropChannel() {
        channel.reset();
        bound = false;
    }
    // The server in use for messages, else the configured name.
    CString ServerName(const CString& configured) const { return channel ? channel->GetServerName() : configured; }
    // The log-on request of a list window (the project's user found, else
    // the credentials typed once, then forgotten); awaits its reply when sent.
    void SendLogOn(const CString& locale, int utcOffsetMinutes);
    // The log-off notice of a logged-on window, its session and a reply it
    // awaited forgotten; false, with nothing changed, when not logged on.
    bool LogOff();
    // The log-on dialog of a refused log-on, filled with the user typed
    // last: true with the typed credentials kept (the caller logs on again).
    bool AskCredentials(const CString& configuredServer);
};

// The process-wide list of bound windows. A channel's outcome reaches a
// window only through Deliver, which holds the list's lock across the
// window's handling, so a window cannot go while its handler runs and an
// outcome for a window that was unbound meanwhile is dropped. The lock is
// re-entrant (a handler may open a modal dialog that pumps).
class CViewerStationRegistry {
public:
    static CViewerStationRegistry& Get();
    void Add(IViewerStationClient* client);
    void Remove(IViewerStationClient* client);
    bool Contains(IViewerStationClient* client);
    template <class F>
    bool Deliver(IViewerStationClient* client, F&& handle) {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        for (IViewerStationClient* c : m_clients)
            if (c == client) {
                handle(*client);
                return true;
            }
        return false;
    }

private:
    std::recursive_mutex m_lock;
    std::vector<IViewerStationClient*> m_clients;
};

// The log-on dialog of a refused log-on ("Authenticating to server %s"):
// IDOK with the typed credentials, IDCANCEL. Tests replace it.
using ViewerLogOnPrompt = int (*)(const CString& server, CString& user, CString& password);
void SetViewerLogOnPrompt(ViewerLogOnPrompt prompt);
int RunViewerLogOnPrompt(const CString& server, CString& user, CString& password);

namespace viewernet {
// The status texts a bound window shows or logs.
inline constexpr char16_t kConnecting[] = u"Connecting to the server...";
inline constexpr char16_t kFetching[] = u"Fetching data from server...";
inline constexpr char16_t kConnectFailed[] = u"Failed to connect to the server";
inline constexpr char16_t kAuthFailed[] = u"Failed to authenticate";
inline constexpr char16_t kUnknownAnswer[] = u"Unknown server answer";

// The log-on text: user, password, three empty fields, locale tag and
// offset from universal time; the alarm window adds an empty field, its
// build and its sound state.
CString LogOnText(const CString& user, const CString& password, const CString& locale, int offsetMinutes,
                  const CString* build = nullptr, bool soundOn = false);
// The next record of a received text (records end at U+0002, a last one
// without it counts); false when the text is used up.
bool NextRecord(const CString& text, int& pos, CString& record);
// The fields of a record (U+0001 between fields), at least count of them.
std::vector<CString> SplitFields(const CString& record, size_t count);
// The decimal number at the start of a text (at most ten digits, more
// than 32 bits read as 0); 0 when it starts with none.
DWORD ReadUnsigned(const CString& text);
// A universal time moved by the offset and written "yyyy-mm-dd hh:mm:ss";
// a text that reads as no date stays as it is.
void ShowUniversalTime(CString& time, int offsetMinutes);
// A message for the output window's "Network Client" page in the alarm
// colour.
void LogNetClient(const CString& text);
// What a window shows and logs for a transport error of its server: a
// server that cannot be reached, or whose link broke, in words (with the
// code for the log's reader); any other code as the code.
CString TransportErrorText(const CString& server, long error);
}  // namespace viewernet
