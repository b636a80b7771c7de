// A small automation class for the dispatch tests: typed methods, a by-ref
// parameter, an optional VARIANT, plain, get/set, indexed, read-only and
// notifying properties, an explicit id and members that throw.
#pragma once

#include "platform/platform.h"

#include <vector>

// {5B0C1E2A-7F33-4C51-9A0D-3E5F6A7B8C9D}
DEFINE_GUID(IID_ISampleAuto, 0x5B0C1E2A, 0x7F33, 0x4C51, 0x9A, 0x0D, 0x3E, 0x5F, 0x6A, 0x7B, 0x8C, 0x9D);
// {5B0C1E2B-7F33-4C51-9A0D-3E5F6A7B8C9D}
DEFINE_GUID(IID_ISampleEvents, 0x5B0C1E2B, 0x7F33, 0x4C51, 0x9A, 0x0D, 0x3E, 0x5F, 0x6A, 0x7B, 0x8C, 0x9D);

class CSampleAuto : public CCmdTarget {
    DECLARE_DYNAMIC(CSampleAuto)
public:
    explicit CSampleAuto(bool* destroyed = nullptr) : m_destroyed(destroyed) { EnableAutomation(); }
    ~CSampleAuto() override {
        if (m_destroyed) *m_destroyed = true;
    }

    LONG RefCount() const { return m_dwRef.load(); }

    bool m_allow = true;
    int m_calls = 0;
    int m_levelNotified = 0;
    int m_finalReleases = 0;
    LONG m_count = 0;
    BOOL m_enabled = FALSE;
    DOUBLE m_level = 0;
    CString m_label;
    DOUBLE m_items[4] = {0.5, 1.5, 2.5, 3.5};

    BOOL IsInvokeAllowed(DISPID) override { return m_allow ? TRUE : FALSE; }
    BOOL GetDispatchIID(IID* pIID) override {
        *pIID = IID_ISampleAuto;
        return TRUE;
    }
    LPUNKNOWN GetInterfaceHook(REFIID iid) override { return iid == IID_ISampleEvents ? GetIDispatch(FALSE) : nullptr; }
    void OnFinalRelease() override {
        ++m_finalReleases;
        CCmdTarget::OnFinalRelease();
    }

    LONG Add(LONG a, LONG b) {
        ++m_calls;
        return a + b;
    }
    BSTR Concat(LPCTSTR text, const VARIANT& opt) {
        ++m_calls;
        std::u16string s = text;
        if (opt.vt == VT_ERROR && opt.scode == DISP_E_PARAMNOTFOUND)
            s += u"<none>";
        else
            s += plat::VariantToText(opt);
        return plat::AllocBstr(s);
    }
    void Twice(LONG* value) { *value *= 2; }
    void Append(BSTR* text) { SysReAllocString(text, (std::u16string(plat::BstrView(*text)) + u"!").c_str()); }
    CString GetLabel() { return m_label; }
    void SetLabel(LPCTSTR text) { m_label = text; }
    DOUBLE GetItem(SHORT index) {
        if (index < 0 || index >= 4) AfxThrowOleDispatchException(87, u"Invalid Parameter");
        return m_items[index];
    }
    void SetItem(SHORT index, DOUBLE value) {
        if (index < 0 || index >= 4) AfxThrowOleDispatchException(87, u"Invalid Parameter");
        m_items[index] = value;
    }
    LONG GetVersion() { return 3; }
    void Fail() { AfxThrowOleDispatchException(87, u"Invalid Parameter"); }
    BOOL IsReady() { return TRUE; }
    void OnLevelChanged() { ++m_levelNotified; }
    void Boom() { throw std::runtime_error("boom"); }
    void NoMemory() { AfxThrowMemoryException(); }
    // Drops the creator's reference while being called.
    void Drop() { ExternalRelease(); }
    VARIANT Echo(const VARIANT& v) {
        VARIANT out;
        VariantInit(&out);
        VariantCopy(&out, &v);
        return out;
    }

    DECLARE_DISPATCH_MAP()

private:
    bool* m_destroyed;
};

// Derived maps number their own entries after the base's.
class CSampleDerived : public CSampleAuto {
    DECLARE_DYNAMIC(CSampleDerived)
public:
    using CSampleAuto::CSampleAuto;
    LONG Extra() { return 77; }
    DECLARE_DISPATCH_MAP()
};

// Dispatch ids of CSampleAuto's map, by position.
enum SampleDispid : DISPID {
    kAdd = 1,
    kConcat,
    kTwice,
    kAppend,
    kCount,
    kLabel,
    kItem,
    kVersion,
    kFail,
    kExplicit = 100,
    kLevel = 11,
    kBoom,
    kNoMemory,
    kEcho,
    kDefault,  // DISP_DEFVALUE takes a position too
    kDrop,
    kEnabled,
    kExtra,  // first entry of CSampleDerived
};

// Invokes by name as a script does: GetIDsOfNames, then Invoke with the
// arguments reversed. A put names its value DISPID_PROPERTYPUT.
HRESULT CallByName(IDispatch* disp, const char16_t* name, WORD flags, std::vector<VARIANT> args, VARIANT* result,
                   UINT* argErr = nullptr, EXCEPINFO* info = nullptr);
HRESULT CallById(IDispatch* disp, DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result,
                 UINT* argErr = nullptr, EXCEPINFO* info = nullptr);
VARIANT I4(LONG v);
VARIANT I2(SHORT v);
VARIANT R8(double v);
VARIANT Str(const char16_t* s);  // caller clears
VARIANT Missing();
