// Fixtures shared by the variable-record tests: a listener that records what
// it hears, a byte area, a fake project with a logged-on user and a database
// whose in-use queue is a list.
#pragma once

#include "platform/platform.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/DBVarStat.h"
#include "runtime/rtdb/RecordServices.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace rtdbtest {

// A property owner that keeps every change it is told of.
class CListener : public CPropertyBaseUpdater {
public:
    explicit CListener(const char16_t* name = u"Listener") : m_name(name) {}
    int GetObjectInfo(CString& name, CString& typeText, BOOL) override {
        name = m_name;
        typeText = u"Test";
        return 7;
    }
    int GetStateImage() override { return 0; }
    void Remove(BOOL, BOOL) override {}
    CWdeDoc* GetProjectDoc() override { return nullptr; }
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override {
        heard.emplace_back(variable, changer);
    }

    CString m_name;
    std::vector<std::pair<CDBVariableObj*, CPropertyBaseUpdater*>> heard;
};

// What the fake project and database answer, and what they were told.
struct FakeWorld {
    bool userLoggedOn = false;
    DWORD userMask = 0;
    bool passwordMng = false;
    bool timeStampNotifying = false;
    std::vector<std::pair<CDBVariableObj*, BOOL>> queued;
    std::vector<rtdb::TraceEntry> traces;
};

FakeWorld& World();
CDBVariableDoc* FakeDatabase();

// Installs the fake services and a 100-byte flag area; each test gets a fresh
// world.
class RecordTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A defined, initialised variable of the type; shared ones live in the
    // flag area at the address.
    CDBVariableObj* MakeVariable(BYTE type, bool shared = false, DWORD address = 0, WORD bit = 0);

    BYTE m_area[100] = {};
    std::vector<CDBVariableObj*> m_variables;
};

VARIANT MakeR8(double x);
VARIANT MakeI4(LONG x);
VARIANT MakeText(const char16_t* text);

}  // namespace rtdbtest
