// The screen copy and screen image jobs (kinds 6, 7).
#include "platform/platform.h"

#include "runtime/network/NetSourceMonitor.h"

#include "runtime/network/NetworkServer.h"

void CNetSourceMonitor::RunOpenScreenJob() {
    ScreenOpenFailed = true;
    SetJobDone(JobOpenScreen, true);
}

void CNetSourceMonitor::RunScreenImageJob() { SetJobDone(JobScreenImage, true); }
