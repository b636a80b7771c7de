// Services of a source record shared by the request handlers and the jobs:
// server texts in the client's language, the activity log, the reply address
// and the notification posts.
#include "platform/platform.h"

#include "runtime/network/NetSourceMonitor.h"

#include "platform/mfc/OleDateTime.h"
#include "platform/win32/Module.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PathHelpers.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/network/NetworkServer.h"
#include "runtime/network/NetworkStrings.h"

#include <mutex>
#include <set>
#include <string>

namespace {
// A localisation library exports its string table as this function, with
// the contract of LoadStringW: the text of the id copied into the buffer
// (cut to its size), the number of characters, 0 when it holds no such text.
using ServerStringProc = int (*)(UINT id, char16_t* buffer, int size);
constexpr const char* kServerStringExport = "LoadServerString";

// A library found missing is reported once for the whole run, not for every
// client that logs on in that language.
bool FirstReportOfMissing(const CString& path) {
    static std::mutex lock;
    static std::set<std::u16string> reported;
    CString key = path;
    key.MakeLower();
    std::lock_guard guard(lock);
    return reported.insert(key.GetString()).second;
}

CString ClientTypeText(int32_t type) {
    switch (type) {
    case ClientTypeMobile1: return LoadStringResource(IDS_NET_CLIENT_TYPE_MOBILE1);
    case ClientTypeMobile2: return LoadStringResource(IDS_NET_CLIENT_TYPE_MOBILE2);
    case ClientTypeJava: return LoadStringResource(IDS_NET_CLIENT_TYPE_JAVA);
    case ClientTypeNativeCE: return LoadStringResource(IDS_NET_CLIENT_TYPE_NATIVE_CE);
    case ClientTypeNativeWin32: return LoadStringResource(IDS_NET_CLIENT_TYPE_NATIVE_WIN32);
    default: return LoadStringResource(IDS_NET_CLIENT_TYPE_UNKNOWN);
    }
}

// A name part taken from our own identifiers: nothing in it may leave the
// folder or name another file.
CString FileNamePart(const CString& text) {
    CString out;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char16_t c = text[i];
        const bool bad = c < 0x20 || c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' ||
                         c == u'<' || c == u'>' || c == u'|';
        out += bad ? u'_' : c;
    }
    while (out.Find(u"..") >= 0) out.Replace(u"..", u"__");
    return out;
}
}  // namespace

// ---- Server texts ----------------------------------------------------------------

CString CNetSourceMonitor::GetServerText(UINT id) {
    RegisterNetworkStrings();
    const CString clientLanguage = GetClientLanguage();
    if (!Has(ViewSettingsReceived) || clientLanguage.IsEmpty()) return LoadStringResource(id);
    // The station's own language: its texts are the program's.
    if (clientLanguage.CompareNoCase(GetGlobalData().LocaleName()) == 0) return LoadStringResource(id);
    if (!LanguageLibrary) {
        char16_t program[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, program, MAX_PATH);
        // The language comes from the client: only its letters name the file.
        CString language;
        for (int i = 0; i < clientLanguage.GetLength() && i < 16; ++i) {
            const char16_t c = clientLanguage[i];
            if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' ||
                c == u'_')
                language += c;
        }
        const CString path = GetPathFolder(CString(program)) + u"ServerLoc" + language + u".dll";
        if (path.CompareNoCase(MissingLanguageLibrary) == 0) return LoadStringResource(id);
        if (!language.IsEmpty()) LanguageLibrary = LoadLibraryW(path.GetString());
        if (!LanguageLibrary) {
            MissingLanguageLibrary = path;
            if (FirstReportOfMissing(path))
                GetGlobalData().LogNetServicesMessage(IDS_NET_LOCALIZED_DLL_MISSING, LOG_COLOUR_MESSAGE, path, Name);
            return LoadStringResource(id);
        }
    }
    auto proc = reinterpret_cast<ServerStringProc>(
        reinterpret_cast<void*>(GetProcAddress(LanguageLibrary, kServerStringExport)));
    char16_t buffer[260] = {};
    const int n = proc ? proc(id, buffer, 260) : 0;
    return n > 0 ? CString(buffer, std::min(n, 259)) : CString();
}

// ---- Activity log ------------------------------------------------------------------

BOOL CNetSourceMonitor::StartActivityLog() {
    CloseActivityLog();
    INetworkProject* project = Server ? Server->GetProjectLink() : nullptr;
    const CString folder = project ? project->GetNetworkUserLogPath() : CString();
    if (folder.IsEmpty()) return FALSE;
    ++m_activityLogCounter;
    // The name is built from our own record of the source (its normalised
    // address, the logged-on user, the client type), never from request text.
    CString address = SourceAddress;
    address.Replace(u":", u"_");
    CString counter;
    counter.Format(u"%u", unsigned(m_activityLogCounter));
    m_activityLogPath = folder + FileNamePart(address) + FileNamePart(UserName()) +
                        FileNamePart(ClientTypeText(ClientType)) + counter + u".log";
    if (!m_activityLog.Open(m_activityLogPath,
                            CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite | CFile::shareDenyWrite))
        return FALSE;
    try {
        m_activityLog.SeekToEnd();
    } catch (CException* e) {
        e->Delete();
    }
    return TRUE;
}

void CNetSourceMonitor::WriteActivityLine(const CString& text) {
    if (!ActivityLogOpen()) return;
    try {
        const CString line = COleDateTime::GetCurrentTime().Format() + u"\t" + text + u"\r\n";
        // UTF-16 little-endian, no byte-order mark.
        std::u16string units(line.GetString(), size_t(line.GetLength()));
        std::string bytes;
        bytes.reserve(units.size() * 2);
        for (char16_t c : units) {
            bytes += char(c & 0xFF);
            bytes += char(c >> 8);
        }
        m_activityLog.Write(bytes.data(), UINT(bytes.size()));
        const uint32_t limit = Server ? Server->Settings.MaxNetworkUserLogFileLength : 0;
        if (limit && m_activityLog.GetLength() >= ULONGLONG(limit) * 1024) StartActivityLog();
    } catch (CException* e) {
        e->Delete();
    }
}

BOOL CNetSourceMonitor::CloseActivityLog() {
    if (ActivityLogOpen()) {
        try {
            m_activityLog.Close();
        } catch (CException* e) {
            e->Delete();
            m_activityLog.Abort();
        }
    }
    return TRUE;
}

// ---- Reply address and posts ---------------------------------------------------------

void CNetSourceMonitor::SetReplyAddress() {
    Flags |= Notify;
    const CString& source = SourceAddress;
    CString lower = source;
    lower.MakeLower();
    if (lower.Find(u"mmf") >= 0) {
        const int client = lower.Find(u"mmfclient");
        if (client < 0) return;
        CString address = source.Left(client) + u"MMF";
        const int open = source.ReverseFind(u'(');
        const int close = source.ReverseFind(u')');
        if (open >= 0 && close > open) address += source.Mid(open + 1, close - open - 1);
        ReplyAddress = address + u"|MSQ";
        return;
    }
    if (lower.Find(u"udp") >= 0) {
        const int colon = source.ReverseFind(u':');
        if (colon < 0) {
            ReplyAddress = source + u"|MSQ";
            return;
        }
        CString port;
        port.Format(u"%u", unsigned(Server ? Server->Settings.UDP.Port : 0));
        ReplyAddress = source.Left(colon + 1) + port + u"|MSQ";
        return;
    }
    ReplyAddress = source + u"|MSQ";
}

void CNetSourceMonitor::PostNotification(uint32_t code) {
    if (ReplyAddress.IsEmpty() || !Has(Notify) || !Server) return;
    Server->PostToSource(this, code, nullptr);
}

void CNetSourceMonitor::NotifyViewChanged() { PostNotification(1021); }
void CNetSourceMonitor::NotifyClientMessage() { PostNotification(1020); }
void CNetSourceMonitor::NotifyClientError() { PostNotification(1032); }
