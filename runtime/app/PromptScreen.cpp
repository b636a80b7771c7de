// A project screen run modally for one question to the operator.
#include "platform/platform.h"

#include "runtime/app/PromptScreen.h"

#include "platform/ui/ui.h"
#include "runtime/app/ProjectLogOnUi.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/SynopticView.h"
#include "runtime/shell/frames/ScreenFrames.h"

// The screen document the window shows, made for one showing from the
// resource; it starts from its design state with the parameters given.
CPromptScreen::CPromptScreen(CWdeDoc* project, CResourceSynoptic* resource) : m_resource(resource) {
    m_loaded = resource->AcquireResource(nullptr, FALSE) != FALSE;
    const CString name = resource->GetTitleText().IsEmpty() ? resource->GetName() : resource->GetTitleText();
    m_copy = std::make_unique<CResourceSynoptic>(project, name, resource->GetFilePath());
    m_copy->SetTitle(resource->GetScreenTitle().GetString());
    m_copy->SetModalCopy(true);
    m_copy->SetExcludedFromLoadedList(true);
    m_copyLoaded = m_copy->AcquireResource(nullptr, FALSE) != FALSE;
}

CPromptScreen::~CPromptScreen() {
    if (m_copyLoaded) m_copy->ReleaseResource();
    m_copy.reset();
    if (m_loaded) m_resource->ReleaseResource();
}

void CPromptScreen::Set(const CString& name, const CComVariant& value) { m_copy->m_runtimeValues[name] = value; }

void CPromptScreen::SetFormat(const CString& name, const CString& mask) { m_copy->m_runtimeFormats[name] = mask; }

bool CPromptScreen::Get(const CString& name, CComVariant& value) {
    auto it = m_copy->m_runtimeValues.find(name);
    if (it == m_copy->m_runtimeValues.end()) return false;
    value = it->second;
    return true;
}

bool CPromptScreen::Get(const CString& name, VARTYPE type, CComVariant& value) {
    auto it = m_copy->m_runtimeValues.find(name);
    if (it == m_copy->m_runtimeValues.end()) return false;
    return SUCCEEDED(VariantChangeType(&value, &it->second, 0, type));
}

bool CPromptScreen::GetText(const CString& name, CString& text) {
    CComVariant v;
    if (!Get(name, VT_BSTR, v)) return false;
    text = v.bstrVal ? CString(v.bstrVal) : CString();
    return true;
}

bool CPromptScreen::GetBool(const CString& name) {
    CComVariant v;
    return Get(name, VT_BOOL, v) && v.boolVal != VARIANT_FALSE;
}

bool CPromptScreen::Run(const CWdeDoc& project, bool tellEmpty) {
    if (!m_copyLoaded) return false;
    RECT work{};
    POINT at{};
    ::GetCursorPos(&at);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    HMONITOR monitor = ::MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST);
    if (monitor && ::GetMonitorInfoW(monitor, &info))
        work = info.rcWork;
    else
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const LONG cx = (work.left + work.right) / 2, cy = (work.top + work.bottom) / 2;
    const LONG halfW = m_copy->SizeX / 2, halfH = m_copy->SizeY / 2;
    RECT rect{cx - halfW, cy - halfH, cx + halfW, cy + halfH};
    DWORD style = 0;
    if (project.ExtCaption) style |= WS_CAPTION;
    if (project.ExtBorder) style |= WS_BORDER;
    if (project.ExtResizeable) style |= WS_THICKFRAME;
    if (project.ExtSysMenu) style |= WS_SYSMENU;
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(CSynopticView);
    context.m_pCurrentDoc = m_copy.get();
    const BOOL empty = tellEmpty && ::IsRectEmpty(&rect) ? TRUE : FALSE;
    return CModalFrameLock::RunModal(RUNTIME_CLASS(CChildModalFrame), 15103, &rect, style,
                                     CWnd::FromHandle(PromptParentWindow()), &context, empty, TRUE) != FALSE;
}
