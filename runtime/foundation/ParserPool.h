// The parser pool: a thread pool whose workers each own one script parser,
// created from the owner context when the worker starts and destroyed when
// it ends, and the request that asks a worker which names a script or
// expression text uses.
#pragma once

#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"
#include "runtime/foundation/ThreadPool.h"

#include <functional>
#include <unordered_map>

// What the pool needs of a script parser. The owner's factory creates and
// initialises one per worker thread.
class CPoolParser {
public:
    virtual ~CPoolParser() = default;
    // Appends the names the text uses to result; throws on a parse failure.
    virtual void Parse(const CString& text, CStringList& result) = 0;
    // Asked before the parser is deleted: the engine's run state, then close.
    virtual void CloseEngine() {}
};

class CParserPool : public ThreadPool {
public:
    using Factory = std::function<CPoolParser*(void* ownerContext)>;

    CParserPool(void* ownerContext, Factory factory, int threadCount = -1, UINT queueLimit = 100);
    ~CParserPool() override;

    // The calling worker's parser, or null; under the pool's lock.
    CPoolParser* ParserOfThread(DWORD threadId);
    void Lock() { EnterCriticalSection(&m_lock); }
    void Unlock() { LeaveCriticalSection(&m_lock); }

protected:
    void OnThreadStart(DWORD threadId) override;
    void OnThreadExit(DWORD threadId) override;

private:
    void* m_pOwnerContext;
    Factory m_factory;
    CRITICAL_SECTION m_lock;
    std::unordered_map<DWORD, CPoolParser*> m_parsers;
};

// Asks the pool which names text uses. The receiver is emptied at once; the
// requester waits on the completion event and then reads the receiver and
// Failed().
class CParserRequest : public ThreadRequest {
public:
    CParserRequest(const CString& text, CStringList* receiver, bool autoDelete, HANDLE completionEvent);
    void Execute(DWORD threadId) override;
    bool Failed() const { return m_bFailed; }

private:
    CString m_strText;
    CStringList* m_pReceiver;
    HANDLE m_hCompletion;
    bool m_bFailed = false;
};

#define IDS_OLE_INIT_FAILED 100
