// HttpRequest over libcurl's multi interface: the transfer runs as the caller
// reads, and pauses while more than a megabyte waits unread.
#include "platform/platform.h"

#include "platform/net/HttpRequest.h"
#include "platform/win32/SystemLibrary.h"

// The calls go through the table of the library loaded on first use, which
// the checking macros of the header would not reach.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

// Loaded when the first request is made: the library brings some thirty
// others (TLS, Kerberos, LDAP, SSH) that most runs never use.
// clang-format off
#define SHMI_CURL_FUNCTIONS(X)                                                                              \
    X(curl_global_init) X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_setopt) X(curl_easy_getinfo)    \
    X(curl_easy_pause) X(curl_multi_init) X(curl_multi_cleanup) X(curl_multi_add_handle)                    \
    X(curl_multi_remove_handle) X(curl_multi_perform) X(curl_multi_info_read) X(curl_multi_poll) X(curl_url) \
    X(curl_url_cleanup) X(curl_url_set) X(curl_url_get) X(curl_free) X(curl_slist_append)
// clang-format on
namespace {
SHMI_SYSTEM_LIBRARY(CurlApi, Curl, "libcurl.so.4", SHMI_CURL_FUNCTIONS)
}  // namespace

namespace plat::net {

namespace {

constexpr size_t kPauseAbove = 1u << 20;

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (const CurlApi* curl = Curl()) curl->curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

uint64_t NowMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

bool Cancelled(const HttpOptions& o) { return o.cancel && o.cancel->load(); }

HttpResult FromCurl(int code) {
    switch (code) {
    case CURLE_OK: return HttpResult::Ok;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return HttpResult::BadUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE: return HttpResult::Connect;
    case CURLE_OPERATION_TIMEDOUT: return HttpResult::Timeout;
    default: return HttpResult::Read;
    }
}

// The marker of a stalled or oversized body, told apart from curl's codes.
thread_local HttpResult g_bodyStop = HttpResult::Ok;

}  // namespace

HttpRequest::HttpRequest() { GlobalInit(); }
HttpRequest::~HttpRequest() { Close(); }

bool HttpRequest::ParseUrl(const std::string& url, std::string& scheme, std::string& host, std::string& path,
                           unsigned& port) {
    GlobalInit();
    if (!Curl()) return false;
    CURLU* u = Curl()->curl_url();
    if (!u) return false;
    bool ok = Curl()->curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    char* part = nullptr;
    auto take = [&](CURLUPart which, std::string& out, unsigned flags) {
        if (!ok) return;
        if (Curl()->curl_url_get(u, which, &part, flags) != CURLUE_OK) {
            out.clear();
            return;
        }
        out = part;
        Curl()->curl_free(part);
    };
    take(CURLUPART_SCHEME, scheme, 0);
    take(CURLUPART_HOST, host, 0);
    std::string portText;
    take(CURLUPART_PORT, portText, CURLU_DEFAULT_PORT);
    std::string query;
    take(CURLUPART_PATH, path, 0);
    take(CURLUPART_QUERY, query, 0);
    Curl()->curl_url_cleanup(u);
    if (!ok || host.empty()) return false;
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https") return false;
    if (!query.empty()) path += "?" + query;
    port = static_cast<unsigned>(std::strtoul(portText.c_str(), nullptr, 10));
    return true;
}

size_t HttpRequest::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* r = static_cast<HttpRequest*>(self);
    const size_t n = size * count;
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) {
        long code = 0;
        Curl()->curl_easy_getinfo(static_cast<CURL*>(r->Easy), CURLINFO_RESPONSE_CODE, &code);
        const bool redirect = code >= 300 && code < 400;
        const bool retried = (code == 401 || code == 407) && !r->Options.user.empty();
        if (code >= 200 && !redirect && !retried) {
            r->Status = code;
            r->HeadersDone = true;
        }
    }
    return n;
}

size_t HttpRequest::OnBody(char* data, size_t size, size_t count, void* self) {
    auto* r = static_cast<HttpRequest*>(self);
    const size_t n = size * count;
    if (r->Buffer.size() - r->BufferStart > kPauseAbove) {
        r->Paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (r->Options.maxBodyBytes && r->BodyBytes + n > r->Options.maxBodyBytes) {
        g_bodyStop = HttpResult::TooLarge;
        return 0;
    }
    if (!r->HeadersDone) {
        long code = 0;
        Curl()->curl_easy_getinfo(static_cast<CURL*>(r->Easy), CURLINFO_RESPONSE_CODE, &code);
        r->Status = code;
        r->HeadersDone = true;
    }
    r->BodyBytes += n;
    if (r->BufferStart > 0 && r->BufferStart == r->Buffer.size()) {
        r->Buffer.clear();
        r->BufferStart = 0;
    }
    r->Buffer.append(data, n);
    return n;
}

HttpResult HttpRequest::Send(const std::string& url, const HttpOptions& options) {
    Close();
    Options = options;
    if (!Curl()) return HttpResult::Connect;
    std::string scheme, host, path;
    unsigned port = 0;
    if (!ParseUrl(url, scheme, host, path, port)) return HttpResult::BadUrl;
    CURL* easy = Curl()->curl_easy_init();
    CURLM* multi = Curl()->curl_multi_init();
    if (!easy || !multi) {
        if (easy) Curl()->curl_easy_cleanup(easy);
        if (multi) Curl()->curl_multi_cleanup(multi);
        return HttpResult::Connect;
    }
    Easy = easy;
    Multi = multi;
    Curl()->curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    Curl()->curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    Curl()->curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    Curl()->curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    Curl()->curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    // Credentials stay with the host the caller named.
    Curl()->curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
    Curl()->curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    Curl()->curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeoutMs));
    Curl()->curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, ErrorText);
    if (!options.userAgent.empty()) Curl()->curl_easy_setopt(easy, CURLOPT_USERAGENT, options.userAgent.c_str());
    if (!options.user.empty()) {
        Curl()->curl_easy_setopt(easy, CURLOPT_USERNAME, options.user.c_str());
        Curl()->curl_easy_setopt(easy, CURLOPT_PASSWORD, options.password.c_str());
        Curl()->curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    }
    Curl()->curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpRequest::OnBody);
    Curl()->curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    Curl()->curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpRequest::OnHeader);
    Curl()->curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    // "reload, no cache write": nothing is cached on this side anyway; the
    // camera's proxies are asked not to answer from theirs.
    static curl_slist* noCache = Curl()->curl_slist_append(nullptr, "Cache-Control: no-cache");
    Curl()->curl_easy_setopt(easy, CURLOPT_HTTPHEADER, noCache);
    Curl()->curl_multi_add_handle(multi, easy);
    return Pump(true);
}

HttpResult HttpRequest::Pump(bool untilHeaders) {
    CURLM* multi = static_cast<CURLM*>(Multi);
    if (!multi) return HttpResult::Read;
    uint64_t last = NowMs();
    size_t lastSize = Buffer.size();
    bool lastHeaders = HeadersDone;
    for (;;) {
        g_bodyStop = HttpResult::Ok;
        int running = 0;
        Curl()->curl_multi_perform(multi, &running);
        if (g_bodyStop != HttpResult::Ok) {
            const HttpResult stop = g_bodyStop;
            Close();
            return stop;
        }
        int left = 0;
        while (CURLMsg* msg = Curl()->curl_multi_info_read(multi, &left))
            if (msg->msg == CURLMSG_DONE) {
                Finished = true;
                DoneCode = msg->data.result;
            }
        if (Finished) {
            if (DoneCode != CURLE_OK) {
                // What came before the break is read first; the break shows
                // at the end of it.
                if (untilHeaders ? HeadersDone : Buffer.size() > BufferStart) return HttpResult::Ok;
                return FromCurl(DoneCode);
            }
            if (!HeadersDone) {
                Curl()->curl_easy_getinfo(static_cast<CURL*>(Easy), CURLINFO_RESPONSE_CODE, &Status);
                HeadersDone = true;
            }
            return HttpResult::Ok;
        }
        if (untilHeaders ? HeadersDone : Buffer.size() > BufferStart) return HttpResult::Ok;
        if (Cancelled(Options)) return HttpResult::Aborted;
        const uint64_t now = NowMs();
        if (Buffer.size() != lastSize || HeadersDone != lastHeaders) {
            last = now;
            lastSize = Buffer.size();
            lastHeaders = HeadersDone;
        } else if (Options.stallTimeoutMs && now - last >= Options.stallTimeoutMs) {
            return HttpResult::Timeout;
        }
        Curl()->curl_multi_poll(multi, nullptr, 0, 50, nullptr);
    }
}

HttpResult HttpRequest::Read(void* buffer, size_t size, size_t& got) {
    got = 0;
    if (!Multi) return HttpResult::Read;
    if (Buffer.size() == BufferStart) {
        if (Finished && DoneCode != CURLE_OK) return FromCurl(DoneCode);
        if (!Finished) {
            const HttpResult r = Pump(false);
            if (r != HttpResult::Ok) return r;
        }
    }
    const size_t have = Buffer.size() - BufferStart;
    got = std::min(have, size);
    if (got) std::memcpy(buffer, Buffer.data() + BufferStart, got);
    BufferStart += got;
    if (BufferStart == Buffer.size()) {
        Buffer.clear();
        BufferStart = 0;
    }
    if (Paused && Buffer.size() - BufferStart <= kPauseAbove) {
        Paused = false;
        Curl()->curl_easy_pause(static_cast<CURL*>(Easy), CURLPAUSE_CONT);
    }
    return HttpResult::Ok;
}

std::string HttpRequest::GetEffectiveUrl() const {
    char* url = nullptr;
    if (Easy && Curl()->curl_easy_getinfo(static_cast<CURL*>(Easy), CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
        return url;
    return std::string();
}

void HttpRequest::Close() {
    if (Multi && Easy) Curl()->curl_multi_remove_handle(static_cast<CURLM*>(Multi), static_cast<CURL*>(Easy));
    if (Easy) Curl()->curl_easy_cleanup(static_cast<CURL*>(Easy));
    if (Multi) Curl()->curl_multi_cleanup(static_cast<CURLM*>(Multi));
    Easy = Multi = nullptr;
    Buffer.clear();
    BufferStart = 0;
    HeadersDone = Finished = Paused = false;
    DoneCode = 0;
    Status = 0;
    BodyBytes = 0;
}

}  // namespace plat::net
