// The viewers' side of the station channel: the factory the application
// installs, the registry of bound windows, the log-on prompt and the texts
// of the exchange.
#include "platform/platform.h"

#include "runtime/drawing/viewers/ViewerStation.h"

#include "platform/mfc/OleDateTime.h"
#include "platform/ui/WinUser.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/shell/dialogs/GetPasswordDlg.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<ViewerStationChannelFactory> g_factory{nullptr};
std::atomic<ViewerLogOnPrompt> g_prompt{nullptr};

int RunPasswordDialog(const CString& server, CString& user, CString& password) {
    CGetPasswordDlg dialog(nullptr);
    CString caption;
    caption.Format(u"Authenticating to server %s", server.GetString());
    dialog.m_strLevelText = caption;
    dialog.m_strUserName = user;
    const INT_PTR answer = dialog.DoModal();
    if (answer != IDOK) return IDCANCEL;
    user = dialog.m_strUserName;
    password = dialog.m_strPassword;
    return IDOK;
}

}  // namespace

void SetViewerStationChannelFactory(ViewerStationChannelFactory factory) { g_factory.store(factory); }
ViewerStationChannelFactory GetViewerStationChannelFactory() { return g_factory.load(); }

void ViewerNetSession::ScheduleRetry() {
    retryAt = GetTickCount() + kRetryMs;
    // 0 means that none waits.
    if (retryAt == 0) retryAt = 1;
}

bool ViewerNetSession::TakeDueRetry() {
    if (retryAt == 0 || static_cast<LONG>(GetTickCount() - retryAt) < 0) return false;
    retryAt = 0;
    return true;
}

bool ViewerNetSession::AnswerOverdue() const {
    return channel && GetTickCount() - awaitedSince > channel->GetAnswerLimit();
}

void ViewerNetSession::Bind(CDrawObj& window, IViewerStationClient& client, const CString& server,
                            const CString& backup) {
    if (bound) return;
    bound = true;
    CViewerStationRegistry::Get().Add(&client);
    ViewerStationChannelFactory factory = GetViewerStationChannelFactory();
    if (!factory) return;
    HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    channel = factory(window, client, server, backup);
    SetCursor(old);
}

void ViewerNetSession::LeaveRegistry(IViewerStationClient& client) { CViewerStationRegistry::Get().Remove(&client); }

CViewerStationRegistry& CViewerStationRegistry::Get() {
    static CViewerStationRegistry registry;
    return registry;
}

bool ViewerNetSession::LogOff() {
    if (!loggedOn) return false;
    loggedOn = false;
    if (channel) channel->Send(VIEWERNET_LOGOFF, 125, 0, session, CString(), false);
    session = 0;
    awaitingReply = false;
    return true;
}

void ViewerNetSession::SendLogOn(const CString& locale, int utcOffsetMinutes) {
    if (!channel) return;
    const ViewerLogOnUser found = channel->FindLogOnUser();
    if (found.found && user.IsEmpty()) {
        user = found.name;
        password = found.password;
    }
    const CString text = viewernet::LogOnText(user, password, locale, utcOffsetMinutes);
    logOnName = user;
    if (channel->Send(VIEWERNET_LOGON, 0, kViewerClientType, session, text, true)) {
        awaitingReply = true;
        awaitedSince = GetTickCount();
    }
    if (found.found) {
        user.Empty();
        password.Empty();
    }
}

bool ViewerNetSession::AskCredentials(const CString& configuredServer) {
    CString typedUser = user, typedPassword;
    if (RunViewerLogOnPrompt(ServerName(configuredServer), typedUser, typedPassword) != IDOK) return false;
    user = typedUser;
    password = typedPassword;
    return true;
}

void CViewerStationRegistry::Add(IViewerStationClient* client) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (std::find(m_clients.begin(), m_clients.end(), client) == m_clients.end()) m_clients.push_back(client);
}

void CViewerStationRegistry::Remove(IViewerStationClient* client) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::erase(m_clients, client);
}

bool CViewerStationRegistry::Contains(IViewerStationClient* client) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return std::find(m_clients.begin(), m_clients.end(), client) != m_clients.end();
}

void SetViewerLogOnPrompt(ViewerLogOnPrompt prompt) { g_prompt.store(prompt); }

int RunViewerLogOnPrompt(const CString& server, CString& user, CString& password) {
    if (ViewerLogOnPrompt prompt = g_prompt.load()) return prompt(server, user, password);
    return RunPasswordDialog(server, user, password);
}

namespace viewernet {

CString LogOnText(const CString& user, const CString& password, const CString& locale, int offsetMinutes,
                  const CString* build, bool soundOn) {
    CString text;
    text.Format(u"%s\t%s\t\t\t\t%s\t%d", user.GetString(), password.GetString(), locale.GetString(), offsetMinutes);
    if (build) text += u"\t\t" + *build + (soundOn ? u"\t1" : u"\t0");
    return text;
}

bool NextRecord(const CString& text, int& pos, CString& record) {
    if (pos >= text.GetLength()) return false;
    const int end = text.Find(u'\x0002', pos);
    if (end < 0) {
        record = text.Mid(pos);
        pos = text.GetLength();
    } else {
        record = text.Mid(pos, end - pos);
        pos = end + 1;
    }
    return true;
}

std::vector<CString> SplitFields(const CString& record, size_t count) {
    std::vector<CString> fields;
    int pos = 0;
    for (;;) {
        const int end = record.Find(u'\x0001', pos);
        if (end < 0) {
            fields.push_back(record.Mid(pos));
            break;
        }
        fields.push_back(record.Mid(pos, end - pos));
        pos = end + 1;
    }
    if (fields.size() < count) fields.resize(count);
    return fields;
}

DWORD ReadUnsigned(const CString& text) {
    int i = 0;
    while (i < text.GetLength() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    unsigned long long value = 0;
    int digits = 0;
    for (; i < text.GetLength() && text[i] >= u'0' && text[i] <= u'9' && digits < 10; ++i, ++digits)
        value = value * 10 + unsigned(text[i] - u'0');
    return value > 0xFFFFFFFFull ? 0 : static_cast<DWORD>(value);
}

void ShowUniversalTime(CString& time, int offsetMinutes) {
    COleDateTime date;
    if (!date.ParseDateTime(time.GetString(), 0, LANG_USER_DEFAULT)) return;
    date += COleDateTimeSpan(0, 0, offsetMinutes, 0);
    SYSTEMTIME st{};
    if (date.GetAsSystemTime(st)) time = SystemTimeToString(st, FALSE);
}

CString TransportErrorText(const CString& server, long error) {
    CString text;
    switch (error) {
    case 205:  // the messenger's connection failed
    case 206:  // the messenger's connection lost
    case 10050:  // network down
    case 10051:  // network unreachable
    case 10054:  // connection reset
    case 10060:  // timed out
    case 10061:  // refused
    case 10064:  // host down
    case 10065:  // host unreachable
        text.Format(u"The server '%s' does not answer (transport error %ld)", server.GetString(), error);
        break;
    default: text.Format(u"Delivery transport error code '%ld'", error); break;
    }
    return text;
}

void LogNetClient(const CString& text) {
    IOutputWindow* output = GetGlobalData().m_pOutputWnd.load();
    if (output) output->AddPageLine(IDS_PAGE_NET_CLIENT, text, LOG_COLOUR_ALARM);
}

}  // namespace viewernet
