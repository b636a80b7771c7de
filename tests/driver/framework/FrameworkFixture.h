// A framework application over the test host, made the module's
// application for one test, with a job class whose device address implies
// a word.
#pragma once

#include "platform/platform.h"

#include "driver/app/FrameworkHelpers.h"
#include "driver/app/Job.h"
#include "driver/app/MPIApp.h"
#include "driver/app/Station.h"
#include "tests/driver/common/FakeHost.h"
#include "tests/driver/common/TestFolder.h"

#include <gtest/gtest.h>

namespace testdrv {

class WordJob : public CJob {
public:
    BYTE GetNativeDataType() override { return 4; }
};

class FrameworkApp : public CMPIApp {
public:
    CJob* CreateJob() override { return new WordJob; }
};

class FrameworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetDataRoot(folder.Host());
        plat::ReloadRegistry();  // this test's own registry
        FakeHost::Instance().Reset();
        app.InitInstance(u"\\Windows\\Drivers\\Kaldra.dll");
        SetDriverApp(&app);
        app.SetNewCallbacks(FakeHost::kCookie, &FakeHost::GetValueCallback, &FakeHost::SetValueCallback,
                            &FakeHost::SetInUseCallback);
        app.variableInfoCallback = &FakeHost::VariableInfoCallback;
        app.logCallback = &FakeHost::LogCallback;
    }
    void TearDown() override {
        SetDriverApp(nullptr);
        plat::SetDataRoot("");
        plat::ReloadRegistry();
    }
    static FakeHost& host() { return FakeHost::Instance(); }
    CStation* AddStation(const std::u16string& name) { return app.GetOrCreateStation(name); }

    TestFolder folder;
    FrameworkApp app;
};

}  // namespace testdrv
