// HttpRequest: one HTTP(S) GET whose body is read piece by piece, as the
// platform's internet functions of the original system let a caller read a
// response (open, send, query the status, read until nothing is left).
// Built on libcurl: redirects are followed, but the credentials go only to
// the host of the URL the caller gave, never to a host a redirect names.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace plat::net {

enum class HttpResult {
    Ok,
    BadUrl,  // the text is no http or https URL
    Connect,  // name lookup, connection or TLS failed
    Timeout,  // no answer or no body bytes within the time limits
    Aborted,  // the cancel flag was set
    TooLarge,  // the body is longer than the limit
    Read,  // the connection broke or the answer is no valid HTTP
};

struct HttpOptions {
    std::string userAgent;
    std::string user;  // empty: no credentials
    std::string password;
    unsigned connectTimeoutMs = 10000;
    // Longest pause between two pieces of the answer.
    unsigned stallTimeoutMs = 10000;
    // Most body bytes taken; more ends the read with TooLarge.
    uint64_t maxBodyBytes = 32u << 20;
    // Set by another thread to end a running call within about 50 ms.
    const std::atomic<bool>* cancel = nullptr;
};

class HttpRequest {
public:
    HttpRequest();
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Splits a URL as the camera expects it; false when it is none.
    static bool ParseUrl(const std::string& url, std::string& scheme, std::string& host, std::string& path,
                         unsigned& port);

    // Sends the GET and waits for the status line and headers of the final
    // answer (after redirects).
    HttpResult Send(const std::string& url, const HttpOptions& options);
    // The final answer's status code (0 before an answer).
    long GetStatus() const { return Status; }
    // The final URL after redirects.
    std::string GetEffectiveUrl() const;
    // Up to size body bytes into buffer; got 0 with Ok at the end of the body.
    HttpResult Read(void* buffer, size_t size, size_t& got);
    // Ends the transfer and drops the connection.
    void Close();
    bool IsOpen() const { return Multi != nullptr; }

private:
    struct Impl;
    HttpResult Pump(bool untilHeaders);
    static size_t OnBody(char* data, size_t size, size_t count, void* self);
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);

    void* Multi = nullptr;
    void* Easy = nullptr;
    std::string Buffer;
    size_t BufferStart = 0;
    bool HeadersDone = false;
    bool Finished = false;
    bool Paused = false;
    int DoneCode = 0;
    long Status = 0;
    uint64_t BodyBytes = 0;
    HttpOptions Options;
    char ErrorText[256] = {};
};

}  // namespace plat::net
