// CSynopticThread: the UI thread of a screen that runs apart from the main
// UI thread. Its view (pane 0xE900 of the frame on the main thread) shows a
// copy of the screen that belongs to this thread; the frame waits for the
// ready event after the start and for the end event when it goes.
#pragma once

#include "runtime/foundation/SafeWinThreadPointer.h"
#include "platform/mfc/SyncObjects.h"

class CResourceSynoptic;
class CWnd;
struct CRuntimeClass;

class CSynopticThread : public CSafeWinThreadPointer {
    DECLARE_DYNCREATE(CSynopticThread)
public:
    CSynopticThread();
    CSynopticThread(CResourceSynoptic* screen, CRuntimeClass* viewClass, HWND parent, HANDLE ended);
    ~CSynopticThread() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    HANDLE GetReadyEvent() const { return m_ready; }
    CResourceSynoptic* GetCopy() const { return m_pCopy; }
    CWnd* GetView() const { return m_pView; }

private:
    CWnd* m_pView = nullptr;
    CRuntimeClass* m_pViewClass = nullptr;
    CResourceSynoptic* m_pScreen = nullptr;
    HWND m_hParent = nullptr;
    HANDLE m_hEnded = nullptr;
    CResourceSynoptic* m_pCopy = nullptr;
    HANDLE m_ready = nullptr;
    bool m_bComInitialised = false;
};
