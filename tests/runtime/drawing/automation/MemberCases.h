// Members of an automation object driven by name from a table, as a script
// engine calls them: an optional write, its result (a refused value is the
// dispatch error 87 "Invalid Parameter"), then the value read back.
#pragma once

#include "platform/platform.h"

#include "tests/common/DispatchCall.h"
#include "tests/common/VariantBuilders.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace membercases {

constexpr int kNoIndex = -1000;
// The read is refused too (an index out of range).
constexpr double kRefused = std::numeric_limits<double>::quiet_NaN();

struct Member {
    const char16_t* name;
    VARIANT value;  // written first unless empty
    HRESULT written;  // the write's result
    double read;  // then read back as a number ...
    const char16_t* text = nullptr;  // ... or as a text when given
    int index = kNoIndex;  // the I2 index of an indexed property
};

inline HRESULT Call(IDispatch* d, const char16_t* name, WORD how, int index, const VARIANT* value, testutil::Call& c) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    c.hr = d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
    if (FAILED(c.hr)) return c.hr;
    std::vector<VARIANT> args;  // last argument first
    if (value) args.push_back(*value);
    if (index != kNoIndex) args.push_back(testutil::VI2(static_cast<SHORT>(index)));
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    if (how & DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &put;
        params.cNamedArgs = 1;
    }
    UINT argError = 0;
    c.hr = d->Invoke(id, GUID_NULL, 0, how, &params, &c.result, &c.error, &argError);
    return c.hr;
}

inline void Members(IDispatch* d, std::initializer_list<Member> members) {
    for (const Member& m : members) {
        SCOPED_TRACE(CString(m.name).ToUtf8() + (m.index != kNoIndex ? "(" + std::to_string(m.index) + ")" : ""));
        if (m.value.vt != VT_EMPTY) {
            testutil::Call put;
            EXPECT_EQ(Call(d, m.name, DISPATCH_PROPERTYPUT, m.index, &m.value, put), m.written);
            if (put.hr == DISP_E_EXCEPTION) {
                EXPECT_EQ(put.error.wCode, 87);
                EXPECT_EQ(CString(put.error.bstrDescription), u"Invalid Parameter");
            }
            VARIANT copy = m.value;
            VariantClear(&copy);
        }
        testutil::Call get;
        const HRESULT read = Call(d, m.name, DISPATCH_PROPERTYGET, m.index, nullptr, get);
        if (!m.text && std::isnan(m.read)) {
            EXPECT_EQ(read, DISP_E_EXCEPTION);
            continue;
        }
        EXPECT_EQ(read, S_OK);
        if (m.text)
            EXPECT_EQ(get.Text(), CString(m.text));
        else
            EXPECT_DOUBLE_EQ(get.Number(), m.read);
    }
}

// A method's result as a number, or -1000 when the call failed.
inline double Method(IDispatch* d, const char16_t* name, std::initializer_list<VARIANT> args = {}) {
    testutil::Call c;
    testutil::Invoke(c, d, name, DISPATCH_METHOD, args);
    return c.hr == S_OK ? c.Number() : -1000.0;
}

// The kind's own interface as the object's script gets it, by its named item.
template <class Object>
IDispatch* NamedItem(Object& object, const char16_t* item) {
    CPtrArray dispatches;
    CStringArray names, events;
    object.GetAutomationInfo(dispatches, names, events);
    for (INT_PTR i = 0; i < names.GetSize(); ++i)
        if (names[i] == item) return static_cast<IDispatch*>(dispatches[i]);
    return nullptr;
}

}  // namespace membercases
