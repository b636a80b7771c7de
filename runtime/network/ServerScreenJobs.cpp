// The screen copy and screen image jobs (kinds 6, 7): run by the source's
// remote view on the worker that owns its view window.
#include "platform/platform.h"

#include "runtime/network/NetSourceMonitor.h"

#include "runtime/network/NetworkServer.h"
#include "runtime/network/SourceRemoteView.h"

void CNetSourceMonitor::RunOpenScreenJob() {
    if (RemoteView) return RemoteView->View.JobOpenScreen();
    ScreenOpenFailed = true;
    SetJobDone(JobOpenScreen, true);
}

void CNetSourceMonitor::RunScreenImageJob() {
    if (RemoteView) RemoteView->View.JobScreenImage();
}
