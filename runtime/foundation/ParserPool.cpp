// The parser pool: one parser per worker, found through the worker's id.
#include "platform/platform.h"

#include "runtime/foundation/ParserPool.h"
#include "runtime/foundation/GlobalData.h"

#include <stdexcept>

#ifndef MB_ICONSTOP
#define MB_ICONSTOP 0x00000010u
#endif

CParserPool::CParserPool(void* ownerContext, Factory factory, int threadCount, UINT queueLimit)
    : ThreadPool(threadCount, queueLimit), m_pOwnerContext(ownerContext), m_factory(std::move(factory)) {
    InitializeCriticalSection(&m_lock);
}

CParserPool::~CParserPool() {
    // Parsers of workers that never ended through a shutdown.
    for (auto& entry : m_parsers) delete entry.second;
    DeleteCriticalSection(&m_lock);
}

CPoolParser* CParserPool::ParserOfThread(DWORD threadId) {
    auto it = m_parsers.find(threadId);
    return it == m_parsers.end() ? nullptr : it->second;
}

void CParserPool::OnThreadStart(DWORD threadId) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        MessageBoxFormat(IDS_OLE_INIT_FAILED, 0, MB_ICONSTOP);
        AfxThrowOleException(E_UNEXPECTED);  // ends this worker before it takes requests
    }
    Lock();
    try {
        CPoolParser* parser = m_factory ? m_factory(m_pOwnerContext) : nullptr;
        auto& slot = m_parsers[threadId];
        delete slot;
        slot = parser;
    } catch (...) {
        Unlock();
        throw;
    }
    Unlock();
}

void CParserPool::OnThreadExit(DWORD threadId) {
    Lock();
    auto it = m_parsers.find(threadId);
    if (it != m_parsers.end()) {
        CPoolParser* parser = it->second;
        m_parsers.erase(it);
        if (parser) {
            parser->CloseEngine();
            delete parser;
        }
    }
    CoUninitialize();
    Unlock();
}

CParserRequest::CParserRequest(const CString& text, CStringList* receiver, bool autoDelete, HANDLE completionEvent)
    : ThreadRequest(autoDelete), m_strText(text), m_pReceiver(receiver), m_hCompletion(completionEvent) {
    if (m_pReceiver) m_pReceiver->RemoveAll();
}

void CParserRequest::Execute(DWORD threadId) {
    try {
        auto* pool = dynamic_cast<CParserPool*>(m_pPool);
        if (!pool) throw std::logic_error("parser request outside a parser pool");
        pool->Lock();
        CPoolParser* parser = pool->ParserOfThread(threadId);
        pool->Unlock();
        if (!parser) throw std::logic_error("worker without a parser");
        CStringList result;
        parser->Parse(m_strText, result);
        if (m_pReceiver) m_pReceiver->AddTail(&result);
    } catch (CException* e) {
        e->Delete();
        m_bFailed = true;
    } catch (...) {
        m_bFailed = true;
    }
    // Nothing of the request is touched after this: a requester that owns
    // it may delete it as soon as it wakes.
    if (m_hCompletion) SetEvent(m_hCompletion);
}
