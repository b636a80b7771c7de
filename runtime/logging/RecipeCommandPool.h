// The recipe commands' thread pool and its request: a slow recipe statement
// never blocks the writer thread or the thread that changed a command
// variable.
#pragma once

#include "runtime/foundation/ThreadPool.h"
#include "runtime/logging/DataLoggerThread.h"

class CRecipeCommandPool : public ThreadPool {
public:
    // One worker per processor, at most 100 waiting requests.
    CRecipeCommandPool();
    ~CRecipeCommandPool() override;

protected:
    void OnThreadStart(DWORD threadId) override;
    void OnThreadExit(DWORD threadId) override;
};

class CRecipeCommandRequest : public ThreadRequest {
public:
    CRecipeCommandRequest(const CRecipeEntry& entry, CDataLoggerThread* writer);
    void Execute(DWORD threadId) override;
    // The command itself, on the calling thread (the request and the tests).
    static void Run(const CRecipeEntry& entry, CDataLoggerThread* writer);

    CRecipeEntry Entry;
    CDataLoggerThread* Writer = nullptr;
};
