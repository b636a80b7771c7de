// The recipe commands' thread pool and its request: a slow recipe statement
// never blocks the writer thread or the thread that changed a command
// variable.
#pragma once

#include "runtime/foundation/ThreadPool.h"
#include "runtime/logging/DataLoggerThread.h"

#include <atomic>

class CRecipeCommandPool : public ThreadPool {
public:
    // One worker per processor, at most 100 waiting requests.
    CRecipeCommandPool();
    ~CRecipeCommandPool() override;

    // Commands handed to the pool and not yet finished (queued or running);
    // 0 once every command handed over has set its status bits.
    LONG Outstanding() const { return m_outstanding.load(); }

protected:
    void OnThreadStart(DWORD threadId) override;
    void OnThreadExit(DWORD threadId) override;

private:
    friend class CRecipeCommandRequest;
    std::atomic<LONG> m_outstanding{0};
};

class CRecipeCommandRequest : public ThreadRequest {
public:
    // Counts itself in the writer's pool from construction to deletion, so
    // a request that was never queued (the queue refused it) counts too
    // until its owner deletes it.
    CRecipeCommandRequest(const CRecipeEntry& entry, CDataLoggerThread* writer);
    ~CRecipeCommandRequest() override;
    void Execute(DWORD threadId) override;
    // The command itself, on the calling thread (the request and the tests).
    static void Run(const CRecipeEntry& entry, CDataLoggerThread* writer);

    CRecipeEntry Entry;
    CDataLoggerThread* Writer = nullptr;

private:
    CRecipeCommandPool* m_counted = nullptr;
};
