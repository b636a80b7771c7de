// The output window's pages: the page table, the page writers, the requests
// queued from other threads, the log folders and the flush of waiting lines.
#include "platform/platform.h"

#include "runtime/shell/TabViewBar.h"

#include "platform/ui/ui.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/LogLines.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/SettingsProfile.h"
#include "runtime/foundation/StringTable.h"

#include <string_view>

#include <algorithm>

CTabViewBar::CTabViewBar() : m_uiThread(GetCurrentThreadId()) { RegisterShellStrings(); }

CTabViewBar::~CTabViewBar() { DestroyWnd(); }

bool CTabViewBar::OnUIThread() const { return GetCurrentThreadId() == m_uiThread; }

int CTabViewBar::Create() {
    m_uiThread = GetCurrentThreadId();
    const CGlobalData& gd = GetGlobalData();
    const UINT fixed[] = {IDS_PAGE_SYSTEM,       IDS_PAGE_DEFAULT,    IDS_PAGE_OPC_CLIENT, IDS_PAGE_OPC_SERVER,
                          IDS_PAGE_NET_SERVICES, IDS_PAGE_NET_CLIENT, IDS_PAGE_USERS_LOG,  IDS_PAGE_DBMS_LOG};
    for (UINT id : fixed) AddPageById(id);
    if (gd.m_bBasicScriptTrace) AddPageById(IDS_PAGE_SCRIPT_TRACE);
    if (gd.m_bHelpTrace) AddPageById(IDS_PAGE_HELP_TRACE);
    {
        std::unique_lock guard(m_pagesLock);
        m_fixed = m_order;
        m_active = m_order.empty() ? std::u16string() : m_order.front();
    }
    SetLogFolder(kDefaultLogFolder);
    return 0;
}

int CTabViewBar::AddPageById(UINT stringId) { return AddPage(LoadStringResource(stringId)); }

int CTabViewBar::AddPage(const CString& name) {
    if (!OnUIThread()) {
        {
            std::lock_guard guard(m_requestLock);
            if (std::find(m_pagesToCreate.begin(), m_pagesToCreate.end(), name.Str()) != m_pagesToCreate.end())
                return -3;
            m_pagesToCreate.push_back(name.Str());
        }
        if (m_hWnd)
            PostMessageW(m_hWnd, WM_TABVIEW_CREATEPAGE, 0, 0);
        else
            PostThreadMessageW(m_uiThread, WM_TABVIEW_CREATEPAGE, 0, 0);
        return -3;
    }
    return CreatePageNow(name);
}

bool IsValidPageName(const CString& name) {
    const std::u16string& n = name.Str();
    if (n.empty()) return false;
    if (n.find_first_of(u"\\/") != std::u16string::npos) return false;
    return n.find_first_not_of(u'.') != std::u16string::npos;
}

int CTabViewBar::CreatePageNow(const CString& name) {
    // Page names come from scripts and name the page's log file: a name that
    // would lead the file out of the log folder is refused (its lines then
    // go to "Default", which keeps them).
    if (!IsValidPageName(name)) {
        AddSystemMessage(u"Output page '" + name + u"' refused: a page name may not hold '\\' or '/' or be dots alone",
                         2);
        return -1;
    }
    auto page = std::make_unique<CDynHistoryCtrl>(name);
    CSettingsProfile& profile = GetSettingsProfile();
    const UINT maxEntries = profile.GetProfileInt(u"General", u"MaxLogEntries", 100);
    const UINT maxFiles = profile.GetProfileInt(u"General", u"MaxLogFiles", 10);
    page->LogFile().SetLimits(maxEntries * 1024u, maxFiles);
    CDynHistoryCtrl* raw = page.get();
    {
        std::unique_lock guard(m_pagesLock);
        if (m_pages.count(name.Str()) != 0) return -2;
        m_pages.emplace(name.Str(), std::move(page));
        m_order.push_back(name.Str());
        ++m_pageCounter;
    }
    if (m_tabs) {
        if (!CreatePageWnd(*raw, m_pageCounter)) return -1;  // the table entry stays
        LayoutTabs();
    }
    if (CWdeDoc* doc = GetGlobalData().m_pDoc)
        if (IProjectLink* project = GetProjectLink()) SetPageLogFile(*raw, project->GetFolder(doc, ProjectFolder::Log));
    return 0;
}

int CTabViewBar::RemovePage(const CString& name) {
    if (!OnUIThread()) {
        {
            std::lock_guard guard(m_requestLock);
            if (std::find(m_pagesToRemove.begin(), m_pagesToRemove.end(), name.Str()) != m_pagesToRemove.end())
                return -3;
            m_pagesToRemove.push_back(name.Str());
        }
        if (m_hWnd)
            PostMessageW(m_hWnd, WM_TABVIEW_REMOVEPAGE, 0, 0);
        else
            PostThreadMessageW(m_uiThread, WM_TABVIEW_REMOVEPAGE, 0, 0);
        return -3;
    }
    return RemovePageNow(name);
}

int CTabViewBar::RemovePageNow(const CString& name) {
    std::unique_ptr<CDynHistoryCtrl> doomed;
    {
        std::unique_lock guard(m_pagesLock);
        auto it = m_pages.find(name.Str());
        if (it == m_pages.end()) return 0;
        doomed = std::move(it->second);
        m_pages.erase(it);
        m_order.erase(std::find(m_order.begin(), m_order.end(), name.Str()));
        if (m_active == name.Str()) m_active = m_order.empty() ? std::u16string() : m_order.front();
    }
    if (HWND h = doomed->m_hWnd) {
        doomed->m_hWnd = nullptr;
        SetWindowLongPtrW(h, GWLP_USERDATA, 0);
        DestroyWindow(h);
        MSG msg;
        while (PeekMessageW(&msg, h, 0, 0, PM_REMOVE)) {}
        ShowActivePage();
    }
    return 1;  // the page and its log file go with `doomed`, outside the table lock
}

void CTabViewBar::OnCreatePage() {
    std::u16string name;
    {
        std::lock_guard guard(m_requestLock);
        if (m_pagesToCreate.empty()) return;
        name = std::move(m_pagesToCreate.front());
        m_pagesToCreate.pop_front();
    }
    CreatePageNow(name);
}

void CTabViewBar::OnRemovePage() {
    std::u16string name;
    {
        std::lock_guard guard(m_requestLock);
        if (m_pagesToRemove.empty()) return;
        name = std::move(m_pagesToRemove.front());
        m_pagesToRemove.pop_front();
    }
    RemovePageNow(name);
}

void CTabViewBar::AddToPageById(UINT stringId, const CString& text, int colour) {
    const CString name = LoadStringResource(stringId);
    // The shared lock keeps the page alive while the line is added.
    std::shared_lock guard(m_pagesLock);
    auto it = m_pages.find(name.Str());
    if (it != m_pages.end()) it->second->AddLine(text, colour);
}

void CTabViewBar::AddSystemMessage(const CString& text, int colour) { AddToPageById(IDS_PAGE_SYSTEM, text, colour); }
void CTabViewBar::AddOPCClientMessage(const CString& text, int colour) {
    AddToPageById(IDS_PAGE_OPC_CLIENT, text, colour);
}
void CTabViewBar::AddNetworkServicesMessage(const CString& text, int colour) {
    AddToPageById(IDS_PAGE_NET_SERVICES, text, colour);
}
void CTabViewBar::AddNetworkClientMessage(const CString& text, int colour) {
    AddToPageById(IDS_PAGE_NET_CLIENT, text, colour);
}
void CTabViewBar::AddUsersLogMessage(const CString& text, int colour) {
    AddToPageById(IDS_PAGE_USERS_LOG, text, colour);
}
void CTabViewBar::AddDBMSLogMessage(const CString& text, int colour) { AddToPageById(IDS_PAGE_DBMS_LOG, text, colour); }
void CTabViewBar::AddScriptTraceMessage(const CString& text) { AddToPageById(IDS_PAGE_SCRIPT_TRACE, text, -1); }

void CTabViewBar::AddEarlyPageLine(UINT pageId, const CString& text, int colour, double when) {
    const CString name = LoadStringResource(pageId);
    std::shared_lock guard(m_pagesLock);
    auto it = m_pages.find(name.Str());
    // Shown on standard error when it was logged.
    if (it != m_pages.end()) it->second->AddLine(text, colour, COleDateTime(when), false);
}

void CTabViewBar::AddPageLine(UINT pageId, const CString& text, int colour) {
    switch (pageId) {
    case IDS_PAGE_SYSTEM: AddSystemMessage(text, colour); break;
    case IDS_PAGE_OPC_CLIENT: AddOPCClientMessage(text, colour); break;
    case IDS_PAGE_NET_SERVICES: AddNetworkServicesMessage(text, colour); break;
    case IDS_PAGE_NET_CLIENT: AddNetworkClientMessage(text, colour); break;
    case IDS_PAGE_USERS_LOG: AddUsersLogMessage(text, colour); break;
    case IDS_PAGE_DBMS_LOG: AddDBMSLogMessage(text, colour); break;
    default: break;
    }
}

int CTabViewBar::AddPageMessage(const char16_t* pageName, const CString& text) {
    std::shared_lock guard(m_pagesLock);
    auto it = pageName != nullptr ? m_pages.find(pageName) : m_pages.end();
    if (it == m_pages.end()) it = m_pages.find(LoadStringResource(IDS_PAGE_DEFAULT).Str());
    if (it == m_pages.end()) return 0;
    it->second->AddLine(text, -1);
    return 1;
}

void CTabViewBar::SetPageLogFile(CDynHistoryCtrl& page, const CString& folder) {
    if (GetGlobalData().m_bSafeMode) {
        page.LogFile().Disable();
        return;
    }
    page.LogFile().Disable();
    page.ClearVisible();
    page.LogFile().SetPath(folder.Str() + page.GetPageName().Str() + u".log", true);
}

void CTabViewBar::SetLogFolder(const CString& folder) {
    std::shared_lock guard(m_pagesLock);
    for (const std::u16string& name : m_fixed) {
        auto it = m_pages.find(name);
        if (it != m_pages.end()) SetPageLogFile(*it->second, folder);
    }
}

void CTabViewBar::FlushPages(UINT maxLines) {
    const bool starting = !GetGlobalData().m_bRunning.load();
    std::u16string latest;
    {
        std::shared_lock guard(m_pagesLock);
        // Pages flush in no particular order: the message pane takes the
        // line that came last, not the last page's.
        uint64_t newest = 0;
        for (auto& [name, page] : m_pages) {
            const bool had = page->GetPendingCount() != 0;
            const bool last = page->FlushPending(maxLines);
            uint64_t order = 0;
            if (last) {
                const CString text = page->GetLastFlushedText(&order);
                if (order >= newest) {
                    newest = order;
                    m_latestLine = text;
                }
            }
            if (last && starting) latest = name;
            // The page window shows the newest lines: it repaints once per batch.
            if (had && page->m_hWnd) InvalidateRect(page->m_hWnd, nullptr, TRUE);
        }
    }
    // During start-up the page that received the latest lines comes to the front.
    if (!latest.empty()) {
        std::unique_lock guard(m_pagesLock);
        if (m_pages.count(latest) != 0) m_active = latest;
    }
    if (!latest.empty()) ShowActivePage();
}

CString CTabViewBar::TakeLatestLine() {
    CString line = m_latestLine;
    m_latestLine.Empty();
    return line;
}

void CTabViewBar::ClearActivePage() {
    std::shared_lock guard(m_pagesLock);
    auto it = m_pages.find(m_active);
    if (it != m_pages.end()) {
        it->second->ClearVisible();
        if (it->second->m_hWnd) InvalidateRect(it->second->m_hWnd, nullptr, TRUE);
    }
}

CDynHistoryCtrl* CTabViewBar::FindPage(const CString& name) const {
    std::shared_lock guard(m_pagesLock);
    auto it = m_pages.find(name.Str());
    return it == m_pages.end() ? nullptr : it->second.get();
}

std::vector<CString> CTabViewBar::GetPageNames() const {
    std::shared_lock guard(m_pagesLock);
    return {m_order.begin(), m_order.end()};
}

CString CTabViewBar::GetActivePage() const {
    std::shared_lock guard(m_pagesLock);
    return m_active;
}

void CTabViewBar::SetActivePage(const CString& name) {
    {
        std::unique_lock guard(m_pagesLock);
        if (m_pages.count(name.Str()) == 0) return;
        m_active = name.Str();
    }
    ShowActivePage();
}

namespace {
std::unique_ptr<CTabViewBar> g_outputWindow;
}

CTabViewBar* CreateHeadlessOutputWindow() {
    DestroyOutputWindow();
    g_outputWindow = std::make_unique<CTabViewBar>();
    g_outputWindow->Create();
    InstallOutputWindow(g_outputWindow.get());
    return g_outputWindow.get();
}

CTabViewBar* CreateOutputWindow(const RECT& rect, HWND owner) {
    // A bar made headless before keeps its pages and waiting lines.
    if (g_outputWindow && !g_outputWindow->GetSafeHwnd()) {
        g_outputWindow->CreateWnd(rect, owner);
        return g_outputWindow.get();
    }
    DestroyOutputWindow();
    g_outputWindow = std::make_unique<CTabViewBar>();
    if (!g_outputWindow->CreateWnd(rect, owner)) g_outputWindow->Create();
    InstallOutputWindow(g_outputWindow.get());
    return g_outputWindow.get();
}

CTabViewBar* GetOutputWindow() { return g_outputWindow.get(); }

void DestroyOutputWindow() {
    InstallOutputWindow(nullptr);
    g_outputWindow.reset();
}
