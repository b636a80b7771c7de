// IP camera picture: settings, stored forms, the download thread and drawing.
#include "platform/platform.h"

#include "runtime/drawing/controls/DrawIPCameraObj.h"

#include "platform/gdi/gdi.h"
#include "platform/image/Image.h"
#include "platform/mfc/Archive.h"
#include "platform/net/HttpRequest.h"
#include "runtime/drawing/core/DrawArchive.h"
#include "runtime/drawing/controls/ControlStrings.h"
#include "runtime/drawing/core/DrawObjInput.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/KindSupport.h"
#include "runtime/drawing/core/LingeringThreads.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SafeWinThreadPointer.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace drawxml;
using namespace drawarchive;
using plat::net::HttpRequest;
using plat::net::HttpResult;

IMPLEMENT_SERIAL(CDrawIPCameraObj, CDrawObj, 0)

namespace {
// The heap is made on first use, so it does not depend on the order in which static objects are
// built.
CFixedHeapClass& ObjectHeap() {
    static CFixedHeapClass heap(u"DrawIPCamera");
    return heap;
}
}  // namespace

DRAWKIND_POOLED(CDrawIPCameraObj, ObjectHeap, m_nDrawIPCamerahHeap)

namespace {

const char16_t kTypeText[] = u"IP Camera";
constexpr UINT kActionUrl = 4791, kActionRefresh = 4792, kActionType = 4793;
// Used twice for a single picture: as the stall time of the request and as the limit for reading
// the whole body.
constexpr DWORD kBodyTimeMs = 9999;
// A picture bigger than this is no camera picture.
constexpr uint64_t kMaxPictureBytes = 32u << 20;
// The size of one read, and also the length at which ReadHeaderLine gives up on a line without an
// end.
constexpr size_t kPiece = 2048;
// How long a closing screen waits for the download thread.
constexpr DWORD kStopWaitMs = 3000;

// Draw and LogStatus hand a status straight to LoadStringResource, so a status number is itself
// the id of its text. Numbers here and in the status constants must change together.
const StringResource kCameraStrings[] = {
    {1261, u"Failed to parse the URL"},
    {1262, u"An error occurred while attempting to download from the URL"},
    {1263, u"An error occurred connecting to the server"},
    {1264, u"Failed to receive a valid response from the server"},
    {1265, u"User and/or password are invalid"},
    {1266, u"Failed to receive a valid HTTP response from the server"},
    {1267, u"An error occurred while downloading the file"},
    {1268, u"Download has been aborted"},
    {1269, u"Downloading image from the server..."},
    {kActionUrl, u"IP Camera URL"},
    {kActionRefresh, u"IP Camera Refresh Time"},
    {kActionType, u"IP Camera Download Type"},
};

// Called from each place that may need a text first; the once flag makes the repeated calls cheap
// and keeps the registration to a single time.
void RegisterCameraStrings() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterControlStrings();
        RegisterStringResources(kCameraStrings);
    });
}

std::string Lower(std::string s) {
    // The cast to unsigned char is required: tolower is undefined for the negative values a plain
    // char can have.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The URL as it is fetched: "http://" in front of a text that is no URL alone.
bool FetchUrl(const CString& text, std::string& url, std::string& host) {
    std::string scheme, path;
    unsigned port = 0;
    url = text.ToUtf8();
    while (!url.empty() && std::isspace(static_cast<unsigned char>(url.back()))) url.pop_back();
    while (!url.empty() && std::isspace(static_cast<unsigned char>(url.front()))) url.erase(url.begin());
    if (url.empty()) return false;
    // Parsing alone does not decide: the text must also contain "://" to be taken as it stands.
    // Otherwise it is tried once more with the scheme in front.
    if (HttpRequest::ParseUrl(url, scheme, host, path, port) && url.find("://") != std::string::npos) {
        host = Lower(host) + ":" + std::to_string(port);
        return true;
    }
    url = "http://" + url;
    if (!HttpRequest::ParseUrl(url, scheme, host, path, port)) return false;
    host = Lower(host) + ":" + std::to_string(port);
    return true;
}

// The tick count starts again from zero after about 49.7 days. Differences are therefore taken
// between DWORDs, where unsigned arithmetic gives the right span across that point.
DWORD Now() { return GetTickCount(); }

}  // namespace

// ---- The session: everything the download thread touches ---------------------------------

class CCameraSession {
public:
    // A manual-reset event: once Stop has set it, it stays set and each later wait returns at
    // once.
    CCameraSession() { StopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~CCameraSession() {
        if (StopEvent) CloseHandle(StopEvent);
        // A picture that the object has not collected still belongs to the session.
        if (Received) DeleteObject(Received);
    }

    // detail: what went wrong, for the log line of a failure.
    void SetStatus(UINT status, std::string detail = {}) {
        // Takes Lock itself, and the mutex is not recursive, so a caller must not hold it. Without
        // a detail the text of the previous failure is cleared.
        std::lock_guard<std::mutex> guard(Lock);
        Status = status;
        Detail = std::move(detail);
    }
    // Three signals, as the thread may be in three places: StopFlag ends the loop, Cancel breaks
    // off a request that is under way, and the event ends a wait. Nothing takes StopFlag back, so
    // a stopped session is finished and StartThread makes a new one.
    void Stop() {
        StopFlag = true;
        Cancel = true;
        SetEvent(StopEvent);
    }
    bool Cancelled() const { return StopFlag || AbortFlag; }

    void Run();

    // Guarded by Lock.
    std::mutex Lock;
    // Wishes from the linked variables, written by ReadVariable and taken up by Run at the start
    // of a round or before the download. An empty URL, -1 and 255 mean that nothing is pending;
    // the refresh time is a long long so that -1 lies outside the values of a DWORD.
    CString PendingUrl;
    long long PendingRefresh = -1;
    int PendingType = 255;
    UINT Status = 0;
    std::string Detail;
    // Owned by the session until OnVariableValueChanged takes it out and sets this to null.
    HBITMAP Received = nullptr;
    bool PictureReady = false;

    // StopFlag is final, while AbortFlag ends just the current download for a change of type.
    // Cancel is the flag the HTTP request itself looks at, and must be raised along with either of
    // them.
    std::atomic<bool> StopFlag{false}, AbortFlag{false}, Request{false}, Cancel{false};
    // -1: no download started yet (or forgotten, so the next starts at once).
    std::atomic<long long> LastStart{-1};
    // When the picture being fetched was asked for; -1 between pictures.
    std::atomic<long long> BusySince{-1};
    // How long a picture may take before the shown one counts as old.
    std::atomic<DWORD> LateMs{3000};
    HANDLE StopEvent = nullptr;

    // Fixed before the thread starts.
    CString Url;
    // From the start of the thread on, Run alone changes Url, Refresh and Type, and does so under
    // Lock.
    DWORD Refresh = 1000;
    BYTE Type = 0;
    std::string Agent, User, Password, CredentialHost;

private:
    // StreamOpen has to fall together with the connection, or DownloadStream would read from a
    // closed request instead of opening a new one.
    void CloseHandles() {
        Http.Close();
        StreamOpen = false;
    }
    // The host must come from FetchUrl: CredentialHost was made there too, and a different
    // spelling or a missing port would leave the credentials out.
    plat::net::HttpOptions Options(DWORD stallMs, uint64_t maxBytes, const std::string& host) const {
        plat::net::HttpOptions o;
        o.userAgent = Agent;
        // The credentials belong to the configured camera only, never to a
        // host a variable names.
        if (!User.empty() && host == CredentialHost) {
            o.user = User;
            o.password = Password;
        }
        o.stallTimeoutMs = stallMs;
        o.maxBodyBytes = maxBytes;
        o.cancel = &Cancel;
        return o;
    }
    bool Open(bool stream);
    bool DownloadSingle();
    bool DownloadStream();
    bool ReadHeaderLine(std::string& line);
    unsigned ReadPartContentLength();
    bool SkipPartHeaders();
    bool Deliver(const std::vector<uint8_t>& body);
    // A timeout and a stop share one status; the detail from ResultText tells them apart in the
    // log.
    UINT FromResult(HttpResult r) const {
        switch (r) {
        case HttpResult::BadUrl: return CDrawIPCameraObj::StatusBadUrl;
        case HttpResult::Connect: return CDrawIPCameraObj::StatusConnectFailed;
        case HttpResult::Aborted:
        case HttpResult::Timeout: return CDrawIPCameraObj::StatusAborted;
        case HttpResult::Read: return CDrawIPCameraObj::StatusNoResponse;
        default: return CDrawIPCameraObj::StatusDownloadFailed;
        }
    }

    static std::string ResultText(HttpResult r) {
        switch (r) {
        case HttpResult::Ok: return "ok";
        case HttpResult::BadUrl: return "not an http or https URL";
        case HttpResult::Connect: return "no connection";
        case HttpResult::Timeout: return "no answer in time";
        case HttpResult::Aborted: return "stopped";
        case HttpResult::TooLarge: return "more than " + std::to_string(kMaxPictureBytes) + " bytes";
        case HttpResult::Read: return "the connection broke or the answer is no HTTP";
        }
        return {};
    }

    // Used by the download thread alone and therefore without a lock; the other side reaches it
    // just through Cancel.
    HttpRequest Http;
    bool StreamOpen = false;
};

// The status of a failure stays until a picture comes: a retry that hangs
// must not make the last picture look live again.
bool CCameraSession::Open(bool stream) {
    // True means that the server answered 200 and the body can be read. On each failure the status
    // is set, and once a request has been sent the connection is closed as well.
    std::string url, host;
    if (!FetchUrl(Url, url, host)) {
        SetStatus(CDrawIPCameraObj::StatusBadUrl);
        return false;
    }
    if (StopFlag) {
        SetStatus(CDrawIPCameraObj::StatusAborted);
        return false;
    }
    // A stream has no end, so it gets no size limit of its own here; ReadPartContentLength applies
    // the limit to each picture instead.
    const HttpResult sent = Http.Send(url, Options(stream ? 10000 : kBodyTimeMs, stream ? 0 : kMaxPictureBytes, host));
    if (sent != HttpResult::Ok) {
        // Cancelled is asked first, because a stop also shows up as a failed request and would
        // otherwise be reported as a fault of the camera.
        SetStatus(Cancelled() ? CDrawIPCameraObj::StatusAborted : FromResult(sent), ResultText(sent));
        CloseHandles();
        return false;
    }
    // A stop may also come while a request succeeds; the answer is then dropped.
    if (Cancelled()) {
        SetStatus(CDrawIPCameraObj::StatusAborted);
        CloseHandles();
        return false;
    }
    const long code = Http.GetStatus();
    if (code == 200) return true;
    // No dialog asks this platform's operator for other credentials.
    SetStatus(code == 401 || code == 407 ? CDrawIPCameraObj::StatusBadCredentials
              : code == 0                ? CDrawIPCameraObj::StatusNoResponse
                                         : CDrawIPCameraObj::StatusBadHttpStatus,
              "HTTP status " + std::to_string(code));
    CloseHandles();
    return false;
}

bool CCameraSession::Deliver(const std::vector<uint8_t>& body) {
    // The text for a body of no bytes, for which the decoder is not called; the log then says "no
    // picture in 0 bytes: empty body".
    std::string error = "empty body";
    // A picture whose data ends early would show grey where the rest is missing.
    plat::ImageLoadOptions options;
    options.wholeOnly = true;
    HBITMAP picture = body.empty() ? nullptr : plat::DecodeImage(body.data(), body.size(), options, nullptr, &error);
    // A body the decoder cannot read is a failed download: the last picture stays.
    if (!picture) {
        SetStatus(CDrawIPCameraObj::StatusDownloadFailed,
                  "no picture in " + std::to_string(body.size()) + " bytes: " + error);
        return false;
    }
    // Decoding is done before the lock is taken, so a big picture does not hold up the object's
    // side. Picture and status change under the same lock, and a picture nobody collected is
    // deleted, which leaves just the newest.
    std::lock_guard<std::mutex> guard(Lock);
    if (Received) DeleteObject(Received);
    Received = picture;
    Status = 0;
    Detail.clear();
    return true;
}

bool CCameraSession::DownloadSingle() {
    CloseHandles();
    // Twice the refresh time, but at least 3 seconds: 1000 gives 3000 and 5000 gives 10000.
    // Capping the refresh time at a minute limits the result to 120000 and keeps the doubling from
    // overflowing.
    LateMs = std::max<DWORD>(3000, 2 * std::min<DWORD>(Refresh, 60000));
    // Set before Open, so that the time for connecting counts towards a late picture too.
    BusySince = static_cast<long long>(Now());
    if (!Open(false)) return false;
    std::vector<uint8_t> body;
    const DWORD began = Now();
    char piece[kPiece];
    for (;;) {
        // The stall time of the request does not catch a server that keeps sending a few bytes at
        // a time; this limit covers the whole body. It is checked between two reads.
        if (Cancelled() || Now() - began > kBodyTimeMs) {
            SetStatus(CDrawIPCameraObj::StatusAborted, Cancelled() ? "stopped" : "the body took too long");
            CloseHandles();
            return false;
        }
        size_t got = 0;
        const HttpResult r = Http.Read(piece, sizeof piece, got);
        if (r != HttpResult::Ok) {
            SetStatus(r == HttpResult::Timeout || r == HttpResult::Aborted ? CDrawIPCameraObj::StatusAborted
                                                                           : CDrawIPCameraObj::StatusDownloadFailed,
                      ResultText(r) + " after " + std::to_string(body.size()) + " bytes");
            CloseHandles();
            return false;
        }
        // A successful read of no bytes is the end of the body.
        if (got == 0) break;
        body.insert(body.end(), piece, piece + got);
    }
    CloseHandles();
    return Deliver(body);
}

// Reads single bytes, because the picture follows the headers directly and a bigger read would
// swallow its beginning. A line ends at CR LF, a lone LF does not end it. A blank line gives true
// with an empty text; false means the connection ended or the line grew to kPiece bytes.
bool CCameraSession::ReadHeaderLine(std::string& line) {
    line.clear();
    while (line.size() < kPiece) {
        char c = 0;
        size_t got = 0;
        if (Http.Read(&c, 1, got) != HttpResult::Ok || got == 0) return false;
        line.push_back(c);
        if (line.size() >= 2 && line[line.size() - 2] == '\r' && c == '\n') {
            while (!line.empty() &&
                   (line.back() == ' ' || line.back() == '\r' || line.back() == '\n' || line.back() == '\t'))
                line.pop_back();
            return true;
        }
    }
    return false;
}

// Skips the boundary and other headers until the length comes, and leaves the reader just behind
// that line. 0 means failure, so a part with a length of 0 fails as well.
unsigned CCameraSession::ReadPartContentLength() {
    static const std::string kKey = "content-length:";
    std::string line;
    while (!Cancelled()) {
        if (!ReadHeaderLine(line)) return 0;
        const std::string lower = Lower(line);
        const size_t at = lower.find(kKey);
        if (at == std::string::npos) continue;
        // The position was found in the lower-case copy but is used on the original line; this
        // works because Lower keeps the length.
        const std::string value(plat::TrimLeft(std::string_view(line).substr(at + kKey.size())));
        // A digit must come first, since strtoull also accepts a sign and would turn "-1" into a
        // huge number.
        if (value.empty() || !std::isdigit(static_cast<unsigned char>(value[0]))) return 0;
        const unsigned long long n = std::strtoull(value.c_str(), nullptr, 10);
        // A number too big for strtoull comes back as its largest value and is refused here too.
        // The limit also makes the cast to unsigned lossless.
        if (n == 0 || n > kMaxPictureBytes) return 0;
        return static_cast<unsigned>(n);
    }
    return 0;
}

// Goes on where ReadPartContentLength stopped and reads to the blank line; the next byte is then
// the first of the picture. Headers before the length are already gone, so the two have to run in
// this order.
bool CCameraSession::SkipPartHeaders() {
    std::string line;
    while (!Cancelled()) {
        if (!ReadHeaderLine(line)) return false;
        if (line.empty()) return true;
    }
    return false;
}

bool CCameraSession::DownloadStream() {
    // Each call fetches one picture, and the connection stays open between calls. It is opened
    // again after a failure, or after Run has closed it for a new URL, type or refresh time.
    if (!StreamOpen) {
        if (!Open(true)) return false;
        StreamOpen = true;
    }
    LateMs = std::max<DWORD>(3000, 2 * std::min<DWORD>(Refresh, 60000));
    BusySince = static_cast<long long>(Now());
    const unsigned length = ReadPartContentLength();
    // The rest of the headers is read only if there was a length. After a failure here the place
    // in the stream is unknown, so the connection is closed and the next round starts afresh.
    if (length == 0 || !SkipPartHeaders()) {
        SetStatus(Cancelled() ? CDrawIPCameraObj::StatusAborted : CDrawIPCameraObj::StatusDownloadFailed,
                  "no part with a length");
        CloseHandles();
        return false;
    }
    std::vector<uint8_t> body;
    // The length comes from the camera, but ReadPartContentLength has already held it to
    // kMaxPictureBytes.
    body.reserve(length);
    char piece[kPiece];
    while (body.size() < length) {
        if (Cancelled()) {
            SetStatus(CDrawIPCameraObj::StatusAborted);
            CloseHandles();
            return false;
        }
        size_t got = 0;
        // Never asks for more than the rest of the part, so the next boundary stays unread for the
        // next call. A part of 5000 bytes is read as at most 2048, 2048 and 904.
        const size_t want = std::min(sizeof piece, length - body.size());
        const HttpResult r = Http.Read(piece, want, got);
        // Unlike a single picture, a part has a known length, so an end before it is a failure.
        if (r != HttpResult::Ok || got == 0) {
            SetStatus(CDrawIPCameraObj::StatusDownloadFailed, "the part ends after " + std::to_string(body.size()) +
                                                                  " of " + std::to_string(length) + " bytes");
            CloseHandles();
            return false;
        }
        body.insert(body.end(), piece, piece + got);
    }
    // If the decoder refuses the picture, the stream stays open: the part was read to its end and
    // the next one can follow.
    return Deliver(body);
}

// One round takes up the pending settings, waits for its time, downloads one picture and marks it
// as ready. Whatever the outcome, the loop goes on until it is stopped, so a failed download is
// tried again in a later round.
void CCameraSession::Run() {
    while (!StopFlag) {
        {
            std::lock_guard<std::mutex> guard(Lock);
            if (PendingType != 255) {
                Type = static_cast<BYTE>(PendingType);
                PendingType = 255;
                CloseHandles();
                AbortFlag = false;
                // Cancel gets the value of StopFlag and not simply false; otherwise a Stop that
                // came before this line would be wiped out and the next request would run on.
                Cancel = StopFlag.load();
            }
            if (PendingRefresh >= 0) {
                Refresh = static_cast<DWORD>(PendingRefresh);
                PendingRefresh = -1;
                CloseHandles();
            }
        }
        // A refresh time of 0 means to download on request only. The wait is short, so that
        // pending settings are seen soon.
        if (!Request && Refresh == 0) {
            // Nothing to fetch until a refresh time or a request comes.
            if (WaitForSingleObject(StopEvent, 50) == WAIT_OBJECT_0) break;
            continue;
        }
        DWORD wait = 0;
        const long long last = LastStart;
        // Only single pictures wait; a stream reads its next part at once. The pause runs from
        // start to start: with a refresh of 1000 and the last start 300 ms ago, 700 remain, and
        // after a slow download nothing remains.
        if (Type == 0 && last >= 0 && !Request) {
            const DWORD since = Now() - static_cast<DWORD>(last);
            wait = since < Refresh ? Refresh - since : 0;
        }
        // Woken early when a variable asks for a download at once.
        const DWORD slice = 50;
        bool stopped = false;
        while (wait > 0 && !Request) {
            const DWORD step = std::min(wait, slice);
            if (WaitForSingleObject(StopEvent, step) == WAIT_OBJECT_0) {
                stopped = true;
                break;
            }
            wait -= step;
            // ReadVariable sets LastStart to -1 when a linked variable changes, which ends the
            // pause early.
            if (LastStart < 0) break;
        }
        if (stopped || WaitForSingleObject(StopEvent, 0) == WAIT_OBJECT_0) break;
        // Noted before the download, since the pause is counted from here; it also replaces the -1
        // that called for an early start.
        LastStart = static_cast<long long>(Now());
        {
            std::lock_guard<std::mutex> guard(Lock);
            // Taken after the pause, so a URL that arrived meanwhile is used in this very round.
            // An open stream belongs to the old address and must be closed.
            if (!PendingUrl.IsEmpty()) {
                Url = PendingUrl;
                PendingUrl.Empty();
                CloseHandles();
            }
        }
        // Cleared before the download and not after it, so that a request made meanwhile is kept
        // for the next round.
        Request = false;
        const bool ok = Type == 1 ? DownloadStream() : DownloadSingle();
        // Between pictures nothing can be late, so the measuring stops whether the download
        // succeeded or not.
        BusySince = -1;
        std::lock_guard<std::mutex> guard(Lock);
        PictureReady = ok && !StopFlag;
    }
    CloseHandles();
    Request = false;
}

// The download thread: a framework worker thread running the session's loop.
class CCameraThread : public CSafeWinThreadPointer {
public:
    explicit CCameraThread(std::shared_ptr<CCameraSession> session) : Session(std::move(session)) {
        // A framework thread would delete itself when it ends; here the object must outlive its
        // run, so that Lingering can wait for it and collect it.
        m_bAutoDelete = FALSE;
    }
    // TRUE is needed for Run to be called at all.
    BOOL InitInstance() override {
        plat::SetThreadName("shmi-ipcamera");
        return TRUE;
    }
    // Takes the place of the framework's message loop; the thread ends when the session's loop
    // does.
    int Run() override {
        Session->Run();
        return 0;
    }

    // Threads that did not end within the wait of their screen.
    static LingeringThreads<CCameraThread>& Lingering() {
        static LingeringThreads<CCameraThread> threads;
        return threads;
    }

private:
    // Shared with the object, so that a thread which ends later than its screen still has a
    // session to work on.
    std::shared_ptr<CCameraSession> Session;
};

// ---- The object -------------------------------------------------------------------------------

CDrawIPCameraObj::CDrawIPCameraObj() = default;
CDrawIPCameraObj::CDrawIPCameraObj(const RECT& rect) : CDrawObj(rect) {}

CDrawIPCameraObj::~CDrawIPCameraObj() {
    // First, so that the thread is told to stop before the rest is taken down.
    StopThread();
    if (Shown) DeleteObject(Shown);
    UrlLink.ReleaseInUse();
    RefreshLink.ReleaseInUse();
    TypeLink.ReleaseInUse();
}

int CDrawIPCameraObj::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    GetName(name);
    typeText = kTypeText;
    return 133;
}

void CDrawIPCameraObj::GetName(CString& name) { drawkind::NameOrNumbered(*this, name, kTypeText); }

void CDrawIPCameraObj::CopyFrom(const CPropertyBaseUpdater& source) {
    drawkind::CopyFromLike(*this, dynamic_cast<const CDrawIPCameraObj*>(&source));
}

BOOL CDrawIPCameraObj::GetUsedVariables(CStringList& list) {
    for (const CString* name : {&URLVariable, &RefreshTimeVariable, &DownloadTypeVariable})
        if (!name->IsEmpty() && !list.Find(*name)) list.AddTail(*name);
    CDrawObj::GetUsedVariables(list);
    return TRUE;
}

void CDrawIPCameraObj::GetTextStrings(CMapStringToString& map) {
    CDrawObj::GetTextStrings(map);
    // The URL and the user name count as texts of the screen. The same two must stand in
    // ReplaceTextStrings, or a collected text could not be replaced.
    for (const CString* text : {&URL, &User})
        if (!text->IsEmpty()) map.SetAt(*text, CString());
}

void CDrawIPCameraObj::ReplaceTextStrings(const CMapStringToString& map) {
    CDrawObj::ReplaceTextStrings(map);
    for (CString* text : {&URL, &User}) ReplaceFromMap(map, *text);
}

void CDrawIPCameraObj::GetVariableNames(CMapStringToString& map) {
    CDrawObj::GetVariableNames(map);
    for (const CString* name : {&URLVariable, &RefreshTimeVariable, &DownloadTypeVariable})
        if (!name->IsEmpty()) map.SetAt(*name, CString());
}

void CDrawIPCameraObj::ReplaceVariableNames(const CMapStringToString& map) {
    CDrawObj::ReplaceVariableNames(map);
    for (CString* name : {&URLVariable, &RefreshTimeVariable, &DownloadTypeVariable}) ReplaceFromMap(map, *name);
}

BOOL CDrawIPCameraObj::UsesLinks(DWORD mask) {
    if (CDrawObj::UsesLinks(mask)) return TRUE;
    // Goes by the configured names, so the answer does not depend on whether the links are bound.
    return (mask & 1) && (!URLVariable.IsEmpty() || !RefreshTimeVariable.IsEmpty() || !DownloadTypeVariable.IsEmpty());
}

BOOL CDrawIPCameraObj::CopyStyleFrom(CDrawObj* symbol, CDrawObj* keep, const CString& pubName, DWORD keepFlags,
                                     int& counter, BOOL children) {
    const BOOL result = CDrawObj::CopyStyleFrom(symbol, keep, pubName, keepFlags, counter, children);
    // The variables of the source replace the object's own unless keepFlags holds kPresVar. A
    // source of another kind has none of them and changes nothing here.
    if (auto* s = dynamic_cast<CDrawIPCameraObj*>(symbol); s && s != this && !(keepFlags & kPresVar)) {
        URLVariable = s->URLVariable;
        RefreshTimeVariable = s->RefreshTimeVariable;
        DownloadTypeVariable = s->DownloadTypeVariable;
    }
    Invalidate();
    return result;
}

void CDrawIPCameraObj::SerializeXML(markup::CMarkupArchive& ar) {
    const bool argb = ArgbColors != 0;
    if (ar.IsStoring()) {
        ar.AddElem(u"ipcamera");
        WriteRect(ar, LogicalRect);
        ::SerializeXMLFill(ar, Brush, argb);
        ::SerializeXMLStroke(ar, Pen, argb);
        // Without SaveAll a value equal to its default is left out. A refresh time of 1000 is
        // therefore not in the file, and reading relies on the new object having it already; a
        // changed default would alter stored screens.
        if (Border || SaveAll) ar.SetAttrib(u"Border", U(Border));
        auto text = [&](const char16_t* key, const CString& value) {
            if (!value.IsEmpty() || SaveAll) ar.SetAttrib(key, value);
        };
        text(u"URL", URL);
        text(u"User", User);
        text(u"URLVariable", URLVariable);
        if (RefreshTime != 1000 || SaveAll) ar.SetAttrib(u"RefreshTime", U(RefreshTime));
        text(u"RefreshTimeVariable", RefreshTimeVariable);
        if (DownloadType || SaveAll) ar.SetAttrib(u"DownloadType", U(DownloadType));
        text(u"DownloadTypeVariable", DownloadTypeVariable);
        SerializeXMLArrow(ar);
        SerializeXMLExtFill(ar);
        CDrawObj::SerializeXML(ar);
        return;
    }
    if (ar.FindElem(u"ipcamera")) {
        ReadRect(ar, LogicalRect);
        ::SerializeXMLFill(ar, Brush, argb);
        ::SerializeXMLStroke(ar, Pen, argb);
        // A missing attribute keeps what the object has. An empty one, as SaveAll writes it, is
        // treated the same way.
        auto text = [&](const char16_t* key, CString& value) {
            const CString v = ar.GetAttrib(key);
            if (!v.IsEmpty()) value = v;
        };
        Border = static_cast<BYTE>(ParseUnsigned(ar.GetAttrib(u"Border"), Border));
        text(u"URL", URL);
        text(u"User", User);
        text(u"URLVariable", URLVariable);
        RefreshTime = ParseUnsigned(ar.GetAttrib(u"RefreshTime"), RefreshTime);
        text(u"RefreshTimeVariable", RefreshTimeVariable);
        DownloadType = static_cast<BYTE>(ParseUnsigned(ar.GetAttrib(u"DownloadType"), DownloadType));
        text(u"DownloadTypeVariable", DownloadTypeVariable);
        SerializeXMLArrow(ar);
        SerializeXMLExtFill(ar);
        ValidateBrushStyles();
    }
    // Runs even if the element was not found, so the base class can still read its part.
    CDrawObj::SerializeXML(ar);
}

void CDrawIPCameraObj::Serialize(CArchive& ar) {
    CDrawObj::Serialize(ar);
    if (ar.IsStoring()) {
        StoreRect(ar, LogicalRect);
        StoreBrush(ar, Brush);
        StorePen(ar, Pen);
        // The binary form has no names: order and width of the fields are the format, and the
        // loading part below must mirror them exactly. The cast fixes the refresh time at four
        // bytes whatever the type of the member is.
        ar << Border << URL << User << URLVariable << static_cast<uint32_t>(RefreshTime) << RefreshTimeVariable
           << DownloadType << DownloadTypeVariable;
        SerializeArrow(ar);
        SerializeExtFill(ar);
        return;
    }
    LoadRect(ar, LogicalRect);
    LoadBrush(ar, Brush);
    LoadPen(ar, Pen);
    uint32_t refresh = 0;
    ar >> Border >> URL >> User >> URLVariable >> refresh >> RefreshTimeVariable >> DownloadType >>
        DownloadTypeVariable;
    RefreshTime = refresh;
    SerializeArrow(ar);
    SerializeExtFill(ar);
    ValidateBrushStyles();
}

CDrawObj* CDrawIPCameraObj::Clone(IDrawScreen* screen) {
    return CloneAs<CDrawIPCameraObj>(screen, CloneLayout::Recalc);
}

void CDrawIPCameraObj::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawObj::CopyFrom(source, screen);
    const auto* s = dynamic_cast<const CDrawIPCameraObj*>(&source);
    // A source of another kind gives just what the base class copies. Of the camera, settings
    // alone are taken; session, thread and shown picture are not copied, and the copy gets a
    // session of its own in StartRuntime.
    if (!s || s == this) return;
    Border = s->Border;
    URL = s->URL;
    User = s->User;
    URLVariable = s->URLVariable;
    RefreshTime = s->RefreshTime;
    RefreshTimeVariable = s->RefreshTimeVariable;
    DownloadType = s->DownloadType;
    DownloadTypeVariable = s->DownloadTypeVariable;
}

// ---- Layout and drawing -------------------------------------------------------------------

RECT CDrawIPCameraObj::GetInsideRect() { return TitleRect; }

void CDrawIPCameraObj::RecalcPosition(CDrawObj* container, BOOL notify) {
    CDrawObj::RecalcPosition(container, notify);
    RecalcLayout(TRUE);
}

BOOL CDrawIPCameraObj::RecalcLayout(BOOL value) {
    RECT area = CDrawObj::GetInsideRect();
    // Borders 1 to 4 take two units on each side; other values leave the area as it is.
    if (Border >= 1 && Border <= 4) InflateRect(&area, -2, -2);
    PictureRect = area;
    SetRectEmpty(&TitleRect);
    // A title gets two line heights at the top and the picture the rest. With a digit 16 high and
    // the area starting at 10, the title ends at 42 and the picture begins there. In a low object
    // the title takes the whole area and the picture has no height. Without a title TitleRect
    // stays empty.
    if (!Text.IsEmpty()) {
        HDC dc = CreateCompatibleDC(nullptr);
        HFONT font = CreateScaledFont();
        HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
        SIZE size{};
        GetTextExtentPoint32W(dc, u"8", 1, &size);
        // The font has to be taken out of the device context before it is deleted, as GDI does not
        // delete a selected object.
        if (old) SelectObject(dc, old);
        if (font) DeleteObject(font);
        DeleteDC(dc);
        TitleRect = area;
        TitleRect.bottom = std::min(area.bottom, area.top + 2 * size.cy);
        PictureRect.top = TitleRect.bottom;
    }
    return value;
}

UINT CDrawIPCameraObj::GetStatus() const {
    if (!Session) return 0;
    // Takes the lock, so it must not be called by code that already holds it.
    std::lock_guard<std::mutex> guard(Session->Lock);
    return Session->Status;
}

// A picture counts as old as long as a status stands beside it; a download that succeeds sets the
// status to 0.
bool CDrawIPCameraObj::IsPictureStale() const { return Shown && GetStatus() != 0; }

void CDrawIPCameraObj::Draw(HDC dc) {
    RECT bounds = GetBoundingRect();
    InflateRect(&bounds, 1, 1);
    if (!IsVisible() || !RectVisible(dc, &bounds)) return;
    if (!FirePrePaint(dc)) return;
    const int saved = SaveDC(dc);
    drawkind::ApplyClip(*this, dc);
    auto [penColour, fillColour] = drawkind::TakePaintColours(*this);
    if (RelativeDepth == 0) DrawShadow(dc);
    LOGBRUSH lb{DrawBrush.lbStyle, fillColour, DrawBrush.lbHatch};
    HBRUSH brush = CreateBrushIndirect(&lb);
    // Width 0 means no outline here. GDI would draw a pen of width 0 one pixel wide, so the null
    // style is needed.
    const UINT penStyle = DrawPen.lopnWidth.x == 0 ? PS_NULL : DrawPen.lopnStyle;
    HPEN pen = CreatePen(static_cast<int>(penStyle), DrawPen.lopnWidth.x, penColour);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    Rectangle(dc, DrawRect.left, DrawRect.top, DrawRect.right, DrawRect.bottom);
    if (Shown) {
        BITMAP bm{};
        GetObject(Shown, sizeof bm, &bm);
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ oldBitmap = SelectObject(source, Shown);
        SetStretchBltMode(dc, COLORONCOLOR);
        // The picture is stretched to fill its rectangle; its proportions are not kept.
        StretchBlt(dc, PictureRect.left, PictureRect.top, PictureRect.right - PictureRect.left,
                   PictureRect.bottom - PictureRect.top, source, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
        // The bitmap must be released before the context goes, since it can be selected into just
        // one context at a time and the next Draw needs it again.
        SelectObject(source, oldBitmap);
        DeleteDC(source);
    }
    if (IsPictureStale()) {
        HBRUSH hatch = CreateHatchBrush(HS_BDIAGONAL, GetSysColor(COLOR_GRAYTEXT));
        // With a transparent background just the lines of the hatch are painted, and the old
        // picture stays visible between them.
        const int oldMode = SetBkMode(dc, TRANSPARENT);
        FillRect(dc, &PictureRect, hatch);
        SetBkMode(dc, oldMode);
        DeleteObject(hatch);
    }
    DrawExtFillImage(dc);
    if (const UINT status = GetStatus()) {
        RegisterCameraStrings();
        const CString text = LoadStringResource(status);
        // The state is read over the picture's place: at least a twentieth
        // of its height, bold, in white on a dark fill and black on a light
        // one.
        LOGFONTW lf{};
        GetScaledLogFont(lf);
        // For a picture 480 high the least is 24, so a font of height 12 is raised to 24; below
        // 260 the floor of 13 applies. A negative lfHeight asks for the height of the characters,
        // and a width of 0 lets GDI choose a matching one.
        const LONG least = std::max<LONG>(13, (PictureRect.bottom - PictureRect.top) / 20);
        if (std::abs(lf.lfHeight) < least) {
            lf.lfHeight = -least;
            lf.lfWidth = 0;
        }
        lf.lfWeight = std::max<LONG>(lf.lfWeight, FW_BOLD);
        HFONT font = CreateFontIndirectW(&lf);
        HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
        const int mode = SetBkMode(dc, TRANSPARENT);
        const COLORREF fill = fillColour & 0xFFFFFF;
        // The weights add up to 1000, so the result lies between 0 and 255. Pure blue gives 29 and
        // gets white text, pure yellow gives 225 and gets black.
        const int luma = (299 * GetRValue(fill) + 587 * GetGValue(fill) + 114 * GetBValue(fill)) / 1000;
        const COLORREF oldText = SetTextColor(dc, luma < 128 ? RGB(255, 255, 255) : RGB(0, 0, 0));
        RECT r = PictureRect;
        if (Shown) {
            // Over the last picture the text gets a band of the fill of its
            // own across the middle, so that no picture makes it unreadable.
            SIZE size{};
            GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &size);
            // Half the text plus a third of it as margin: for text 24 high that is 12 + 8 = 20,
            // which makes a band of 40. It is cut off at the edges of the picture.
            const int middle = (PictureRect.top + PictureRect.bottom) / 2, half = size.cy / 2 + size.cy / 3;
            RECT band{PictureRect.left, std::max<LONG>(PictureRect.top, middle - half), PictureRect.right,
                      std::min<LONG>(PictureRect.bottom, middle + half)};
            HBRUSH bandBrush = CreateSolidBrush(fill);
            FillRect(dc, &band, bandBrush);
            DeleteObject(bandBrush);
            ::DrawTextW(dc, text.GetString(), text.GetLength(), &band,
                        DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        } else {
            ::DrawTextW(dc, text.GetString(), text.GetLength(), &r, TextFormat);
        }
        SetTextColor(dc, oldText);
        SetBkMode(dc, mode);
        if (oldFont) SelectObject(dc, oldFont);
        if (font) DeleteObject(font);
    }
    // Pen and brush are deselected before they are deleted, for the same reason as the font.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
    DeleteObject(pen);
    DrawText(dc);
    if (InvCol) InvertRect(dc, &DrawRect);
    if (Border) DrawBorderEdge(dc, Border);
    FirePostPaint(dc);
    DrawFocusRect(dc);
    RestoreDC(dc, saved);
}

// ---- Run time -----------------------------------------------------------------------------

void CDrawIPCameraObj::ReadVariable(CDBVariableObj* variable) {
    // Puts the new value into the session's pending fields, where the download thread finds it.
    // Without a session there is nothing to fill; StartThread reads the variables again once it
    // has made one.
    if (!variable || !Session) return;
    VARIANT value;
    VariantInit(&value);
    variable->GetValue(&value, TRUE);
    // Locked only after the value has been read, so that the download thread does not wait for the
    // database. The tests below have no else, as one variable may serve several links.
    std::lock_guard<std::mutex> guard(Session->Lock);
    if (variable == UrlLink.Variable) {
        VARIANT text;
        VariantInit(&text);
        if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)) && text.bstrVal)
            Session->PendingUrl = CString(text.bstrVal);
        VariantClear(&text);
    }
    if (variable == RefreshLink.Variable) {
        VARIANT number;
        VariantInit(&number);
        if (SUCCEEDED(VariantChangeType(&number, &value, 0, VT_UI4))) Session->PendingRefresh = number.ulVal;
        VariantClear(&number);
    }
    if (variable == TypeLink.Variable) {
        VARIANT number;
        VariantInit(&number);
        // A reading that does not fit a byte, such as 300, fails to convert and leaves type and
        // flags alone.
        if (SUCCEEDED(VariantChangeType(&number, &value, 0, VT_UI1))) {
            Session->PendingType = number.bVal;
            // A new type also breaks off the download under way, as a stream would otherwise read
            // on with the old one. Type and flags are set under the same lock in which Run takes
            // the type and resets them, so it sees both or neither.
            Session->AbortFlag = true;
            Session->Cancel = true;
        }
        VariantClear(&number);
    }
    VariantClear(&value);
    // The shown picture counts as old from now on, a picture still waiting from the former
    // settings is dropped, and the -1 ends the pause in Run.
    Session->Status = StatusDownloading;
    Session->PictureReady = false;
    Session->LastStart = -1;
}

void CDrawIPCameraObj::StartThread() {
    // Collects threads of earlier screens that ended too late for the wait in StopThread.
    CCameraThread::Lingering().Reap();
    // A new session on each start, because a stopped one cannot run again.
    auto session = std::make_shared<CCameraSession>();
    session->Url = URL;
    session->Refresh = RefreshTime;
    session->Type = DownloadType;
    session->Agent = "SolvaneHMI CE/4.0.1152.16";
    session->Status = StatusDownloading;
    std::string url, host;
    if (!User.IsEmpty() && Screen && FetchUrl(URL, url, host)) {
        CString user, password;
        IDrawUserAccess* access = GetDrawUserAccess();
        if (access && access->GetUserCredentials(GetProjectDoc(), User, user, password)) {
            session->User = user.ToUtf8();
            session->Password = password.ToUtf8();
            // The host comes from the configured URL and not from a linked variable; a session
            // without a user or with an unusable URL carries no credentials.
            session->CredentialHost = host;
        }
    }
    Session = session;
    auto* thread = new CCameraThread(session);
    // Created suspended, so that the session can be filled up before the first line of Run. If
    // that fails, the thread object is deleted here, since it does not delete itself, and Thread
    // is not set.
    if (!thread->CreateThread(CREATE_SUSPENDED)) {
        delete thread;
        RegisterCameraStrings();
        GetGlobalData().LogSystemMessage(133, -1, u"..\\DrawIPCameraObj", __LINE__);
        return;
    }
    thread->SetThreadPriority(THREAD_PRIORITY_NORMAL);
    // Ensures the first download even with a refresh time of 0, where Run would otherwise wait for
    // a request.
    session->Request = true;
    Thread = thread;
    // The linked variables first: the thread's first download already goes
    // where they say, never to the configured URL they replace.
    for (CDBVariablePlusBit* link : {&UrlLink, &RefreshLink, &TypeLink})
        if (link->Variable) ReadVariable(link->Variable);
    thread->ResumeThread();
}

void CDrawIPCameraObj::StopThread() {
    // Stop has to come before the wait, or Join would use up its time on a thread nobody told to
    // end. The session itself is kept, so its status can still be read and cleared.
    if (Session) Session->Stop();
    // A read gives up within its poll interval once told to stop.
    CCameraThread::Lingering().Join(Thread, kStopWaitMs);
}

BOOL CDrawIPCameraObj::StartRuntime(BOOL firstStart) {
    const BOOL registered = CDrawObj::StartRuntime(firstStart);
    RegisterCameraStrings();
    StopThread();
    // Until StartThread makes the new session, changes of variables are passed over, because
    // ReadVariable and OnVariableValueChanged both return without one.
    Session.reset();
    // The session exists before the variables are read: they fill its pending values.
    bool links = false;
    struct Link {
        const CString* name;
        CDBVariablePlusBit* link;
        UINT action;
    } table[] = {{&URLVariable, &UrlLink, kActionUrl},
                 {&RefreshTimeVariable, &RefreshLink, kActionRefresh},
                 {&DownloadTypeVariable, &TypeLink, kActionType}};
    for (const Link& l : table) {
        // The old pointer is dropped before the name is looked at, so a link whose name is now
        // empty or unknown stays unbound.
        l.link->Variable = nullptr;
        if (l.name->IsEmpty()) continue;
        BYTE bit = 255;
        l.link->Variable = GetVariable(*l.name, bit);
        l.link->Bit = bit;
        if (!l.link->Variable)
            ReportVariableNotFound(l.action, *l.name);
        else
            links = true;
    }
    // A linked variable needs the pending changes even if the base class had nothing to register.
    if (links && !registered) EnsurePendingChanges();
    for (const Link& l : table) l.link->AcquireInUse(this);
    RequestTimer(FALSE);
    StartThread();
    return registered || links;
}

void CDrawIPCameraObj::StopRuntime() {
    CDrawObj::StopRuntime();
    ReleaseTimer();
    UrlLink.ReleaseInUse();
    RefreshLink.ReleaseInUse();
    TypeLink.ReleaseInUse();
    StopThread();
    // Cleared after the thread was told to stop and waited for: a download that is broken off sets
    // its own status, which would otherwise remain on the picture.
    if (Session) Session->SetStatus(0);
}

void CDrawIPCameraObj::SetRuntimeActive(BOOL suspend) {
    CDrawObj::SetRuntimeActive(suspend);
    if (!Running) return;
    UrlLink.SetInUseCounted(suspend);
    RefreshLink.SetInUseCounted(suspend);
    TypeLink.SetInUseCounted(suspend);
    // A suspended camera leaves the network alone as well. The last picture stays in Shown, so it
    // is there when the object becomes active again and a new session starts.
    if (suspend) {
        ReleaseTimer();
        StopThread();
        if (Session) Session->SetStatus(0);
    } else {
        RequestTimer(FALSE);
        if (!Thread) StartThread();
    }
}

void CDrawIPCameraObj::ReleaseScriptSite() {
    CDrawObj::ReleaseScriptSite();
    // Told to stop without waiting; StopRuntime collects the thread.
    if (Session) Session->Stop();
}

// A failure is said once, until a picture comes again; the retries of a
// camera that stays away say nothing more.
void CDrawIPCameraObj::LogStatus(UINT status, bool picture, const CString& url, const std::string& detail) {
    // The failures form one unbroken range of ids; a new one must lie between these two to be
    // logged.
    const bool failed = status >= StatusBadUrl && status <= StatusAborted;
    // Everything else is silent, except a picture that comes after a logged failure. No connection
    // twice and then a picture give two lines: the failure, and that pictures are back.
    if (!failed && !(picture && LoggedStatus)) return;
    if (failed && status == LoggedStatus) return;
    // On a client copy, or without a screen, the state is followed but nothing is written to the
    // log.
    if (!Screen || Screen->IsClientCopy()) {
        LoggedStatus = failed ? status : 0;
        return;
    }
    CString name, text;
    GetName(name);
    if (failed) {
        RegisterCameraStrings();
        const CString what = LoadStringResource(status);
        text.Format(u"IP Camera '%s' on screen '%s': %s (%s, %s)", name.GetString(), Screen->GetTypeText().GetString(),
                    what.GetString(), url.GetString(),
                    CString(plat::FromUtf8(detail.empty() ? std::string("no detail") : detail)).GetString());
    } else {
        text.Format(u"IP Camera '%s' on screen '%s': pictures again from %s", name.GetString(),
                    Screen->GetTypeText().GetString(), url.GetString());
    }
    GetGlobalData().LogSystemText(text, -1);
    LoggedStatus = failed ? status : 0;
}

BOOL CDrawIPCameraObj::OnVariableValueChanged(CDBVariableObj* variable) {
    BOOL result = CDrawObj::OnVariableValueChanged(variable);
    if (!Session) return result;
    // A marker and not a variable: the pointer must not be followed. It makes the object collect
    // what the download thread has left in the session.
    if (variable == reinterpret_cast<CDBVariableObj*>(-1)) {
        HBITMAP picture = nullptr;
        {
            std::lock_guard<std::mutex> guard(Session->Lock);
            // The picture changes owner under the lock; Received becomes null so that the session
            // does not delete it as well. The old bitmap is deleted afterwards, outside the lock.
            if (Session->PictureReady && !Session->StopFlag) {
                Session->PictureReady = false;
                picture = Session->Received;
                Session->Received = nullptr;
            }
        }
        if (picture) {
            if (Shown) DeleteObject(Shown);
            Shown = picture;
            ++PictureCount;
        }
        UINT status = 0;
        CString url;
        std::string detail;
        {
            std::lock_guard<std::mutex> guard(Session->Lock);
            // A picture that takes much longer than the refresh pause: the
            // shown one is old, though no failure is known yet.
            const long long since = Session->BusySince;
            // Only a status of 0 is replaced, so a known failure keeps its text. With a refresh of
            // 1000 the limit is 3000 ms; after that the old picture is drawn with the hatch until
            // the new one arrives.
            if (Session->Status == 0 && since >= 0 && Now() - static_cast<DWORD>(since) > Session->LateMs)
                Session->Status = StatusDownloading;
            // Copies are taken here so that logging and repainting run without the lock, which
            // Draw needs for GetStatus.
            status = Session->Status;
            url = Session->Url;
            detail = Session->Detail;
        }
        LogStatus(status, picture != nullptr, url, detail);
        // Repaints the picture and whatever status came with it.
        if (picture || status != LastStatus) InvalidateRect(&PictureRect);
        LastStatus = status;
    } else if (variable &&
               (variable == UrlLink.Variable || variable == RefreshLink.Variable || variable == TypeLink.Variable)) {
        ReadVariable(variable);
    }
    return result || Session->Request;
}
