// The base of IDispatch fakes: IUnknown and IDispatch answered, a reference
// count that never deletes (fakes live in the test's scope), no type
// information and no names. A fake overrides Invoke and, when it has names,
// GetIDsOfNames.
#pragma once

#include "platform/platform.h"

namespace testutil {

class FakeDispatch : public IDispatch {
public:
    virtual ~FakeDispatch() = default;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }

    ULONG refs = 1;
};

}  // namespace testutil
