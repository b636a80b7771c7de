// CSpoolerThread: the spooler's worker thread.
#include "platform/platform.h"

#include "runtime/reports/SpoolerThread.h"

#include "runtime/reports/Spooling.h"

IMPLEMENT_DYNCREATE(CSpoolerThread, CSafeWinThreadPointer)

BOOL CSpoolerThread::InitInstance() {
    plat::SetThreadName("shmi-spooler");
    return CSafeWinThreadPointer::InitInstance();
}

BOOL CSpoolerThread::OnIdle(LONG count) {
    const BOOL more = CSafeWinThreadPointer::OnIdle(count);
    if (!more) Sleep(10);
    const BOOL again = Spooler && !m_bQuit.load() && Spooler->PrintOneLine(*this);
    return more || again;
}

BOOL CSpoolerThread::PostQuit() {
    m_bQuit = true;
    return CSafeWinThreadPointer::PostQuit();
}
