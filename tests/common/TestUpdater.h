// The least property owner a test needs: a name and a type for the messages
// that name it, and no project. Tests derive from it for what they listen to.
#pragma once

#include "runtime/rtdb/PropertyBaseUpdater.h"

namespace testutil {

class CTestUpdater : public CPropertyBaseUpdater {
public:
    explicit CTestUpdater(const char16_t* name = u"Test", const char16_t* type = u"Test")
        : m_name(name), m_type(type) {}
    int GetObjectInfo(CString& name, CString& type, BOOL) override {
        name = m_name;
        type = m_type;
        return 0;
    }
    int GetStateImage() override { return 0; }
    void Remove(BOOL, BOOL) override {}
    CWdeDoc* GetProjectDoc() override { return nullptr; }

private:
    const char16_t* m_name;
    const char16_t* m_type;
};

}  // namespace testutil
