// The trend's threads: a framework worker thread running one loop of its
// trend (sampling, the recording file, long operations) until that loop ends.
#pragma once

#include "runtime/foundation/SafeWinThreadPointer.h"

#include <functional>

class CTrendThread : public CSafeWinThreadPointer {
public:
    CTrendThread(const char* name, std::function<void()> body) : Name(name), Body(std::move(body)) {
        m_bAutoDelete = FALSE;
    }
    BOOL InitInstance() override;
    int Run() override;
    // Starts the thread; null when it could not be created.
    static CTrendThread* Start(const char* name, std::function<void()> body);
    // Waits until the loop has ended and deletes the thread object.
    static void Join(CTrendThread*& thread);

private:
    const char* Name;
    std::function<void()> Body;
};
