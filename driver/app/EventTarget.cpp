// The driver's event-firing automation base.
#include "platform/platform.h"

#include "driver/app/EventTarget.h"
#include "driver/app/TarkonDriverApp.h"

#include <atomic>

namespace {

void LogToHost(const std::u16string& text) {
    if (CTarkonDriverApp* app = GetDriverApp()) app->LogMessage(text);
}

std::atomic<CEventTarget::ErrorReporter> g_reporter{&LogToHost};

// The codes a sink raises when it does not want (or can no longer take)
// an event: not worth telling the operator about.
bool IsIgnoredSinkError(HRESULT hr, const EXCEPINFO& info) {
    if (hr != DISP_E_EXCEPTION) return false;
    const long code = info.wCode ? info.wCode : long(HRESULT_CODE(info.scode));
    return code == 10031 || code == 10202;
}

}  // namespace

void CEventTarget::SetErrorReporter(ErrorReporter reporter) { g_reporter = reporter ? reporter : &LogToHost; }

CEventTarget::CEventTarget() {
    m_container.owner = this;
    m_classInfo.owner = this;
}

CEventTarget::~CEventTarget() = default;

void CEventTarget::CreateConnectionPoint() {
    m_point =
        std::make_unique<plat::ConnectionPoint>(&m_container, m_eventInterfaceId ? *m_eventInterfaceId : GUID_NULL);
}

BOOL CEventTarget::GetDispatchIID(IID* pIID) {
    if (!m_classInfoId) return FALSE;
    *pIID = *m_classInfoId;
    return TRUE;
}

LPUNKNOWN CEventTarget::GetInterfaceHook(REFIID iid) {
    if (iid == IID_IConnectionPointContainer && m_point) return &m_container;
    if (iid == IID_IProvideClassInfo || iid == IID_IProvideClassInfo2) return &m_classInfo;
    return nullptr;
}

const EventTableEntry* CEventTarget::GetEventTable(size_t& count) const {
    count = 0;
    return nullptr;
}

void CEventTarget::FireEvent(DISPID dispid, const std::u16string& argument) {
    if (!m_point) return;
    IEnumConnections* list = nullptr;
    if (FAILED(m_point->EnumConnections(&list)) || !list) return;
    CONNECTDATA data{};
    ULONG fetched = 0;
    while (list->Next(1, &data, &fetched) == S_OK && fetched == 1) {
        IDispatch* sink = nullptr;
        if (data.pUnk && SUCCEEDED(data.pUnk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&sink)))) {
            VARIANT arg;
            VariantInit(&arg);
            arg.vt = VT_BSTR;
            arg.bstrVal = SysAllocString(argument.c_str());
            DISPPARAMS params{&arg, nullptr, 1, 0};
            EXCEPINFO info{};
            UINT argError = 0;
            const HRESULT hr = sink->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &info, &argError);
            VariantClear(&arg);
            if (FAILED(hr) && !IsIgnoredSinkError(hr, info)) {
                std::u16string text =
                    info.bstrDescription ? std::u16string(plat::BstrView(info.bstrDescription)) : std::u16string();
                if (text.empty()) text = u"No error message is available.";
                if (text.size() > 512) text.resize(512);
                g_reporter.load()(text);
            }
            SysFreeString(info.bstrDescription);
            SysFreeString(info.bstrSource);
            SysFreeString(info.bstrHelpFile);
            sink->Release();
        }
        if (data.pUnk) data.pUnk->Release();
        fetched = 0;
    }
    list->Release();
}

STDMETHODIMP CEventTarget::XContainer::QueryInterface(REFIID riid, void** ppv) {
    return owner->InternalQueryInterface(riid, ppv);
}
STDMETHODIMP_(ULONG) CEventTarget::XContainer::AddRef() { return owner->InternalAddRef(); }
STDMETHODIMP_(ULONG) CEventTarget::XContainer::Release() { return owner->InternalRelease(); }

STDMETHODIMP CEventTarget::XContainer::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
    plat::ConnectionPoint* points[] = {owner->m_point.get()};
    return plat::EnumConnectionPointsOf(points, owner->m_point ? 1 : 0, ppEnum);
}

STDMETHODIMP CEventTarget::XContainer::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
    plat::ConnectionPoint* points[] = {owner->m_point.get()};
    return plat::FindConnectionPointIn(points, owner->m_point ? 1 : 0, riid, ppCP);
}

STDMETHODIMP CEventTarget::XClassInfo::QueryInterface(REFIID riid, void** ppv) {
    return owner->InternalQueryInterface(riid, ppv);
}
STDMETHODIMP_(ULONG) CEventTarget::XClassInfo::AddRef() { return owner->InternalAddRef(); }
STDMETHODIMP_(ULONG) CEventTarget::XClassInfo::Release() { return owner->InternalRelease(); }

STDMETHODIMP CEventTarget::XClassInfo::GetClassInfo(ITypeInfo** ppTI) {
    if (!ppTI) return E_POINTER;
    // The class's type information comes from the driver's registered type
    // library, which this platform has none of.
    *ppTI = nullptr;
    return TYPE_E_LIBNOTREGISTERED;
}

STDMETHODIMP CEventTarget::XClassInfo::GetGUID(DWORD kind, GUID* pGUID) {
    if (!pGUID) return E_POINTER;
    if (kind == GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
        *pGUID = owner->m_eventInterfaceId ? *owner->m_eventInterfaceId : GUID_NULL;
        return S_OK;
    }
    *pGUID = GUID_NULL;
    return E_INVALIDARG;
}
