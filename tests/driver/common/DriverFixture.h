// The fixture of the library tests: a fresh root folder, the test host's
// callbacks on the facade, the test PLC as the protocol, and a clean driver
// log; every test ends with the station threads stopped.
#pragma once

#include "platform/platform.h"

#include "driver/lib/DriverLibrary.h"
#include "driver/lib/DriverLog.h"
#include "driver/lib/PlugIn.h"
#include "driver/lib/SettingsModel.h"
#include "tests/driver/common/FakeHost.h"
#include "tests/driver/common/TestFolder.h"
#include "tests/driver/common/TestPlc.h"

#include <gtest/gtest.h>

namespace testdrv {

class DriverFixture : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetDataRoot(folder.Host());
        FakeHost::Instance().Reset();
        TestPlc::Instance().Reset();
        shmi_driver_lib::DriverLog::Instance().Reset();
        shmi_driver_lib::SetDriverFactory(&CreateTestConfigurator);
        lib().RecreateConfigurator();
        lib().SetLogCallback(&FakeHost::LogCallback);
        lib().SetCallbacks(FakeHost::kCookie, &FakeHost::GetValueCallback, &FakeHost::SetValueCallback,
                           &FakeHost::SetInUseCallback);
        lib().SetLongOperation(false);
    }
    void TearDown() override {
        lib().ShutDown();
        lib().ClearSettings();
        lib().SetLongOperation(false);
        shmi_driver_lib::DriverLog::Instance().Reset();
        shmi_driver_lib::SetDriverFactory(nullptr);
        lib().RecreateConfigurator();
        plat::SetDataRoot("");
    }

    static shmi_driver_lib::DriverLibrary& lib() { return shmi_driver_lib::DriverLibrary::Instance(); }
    static FakeHost& host() { return FakeHost::Instance(); }
    static TestPlc& plc() { return TestPlc::Instance(); }

    // Writes the settings file \Proj\Cfg\Kaldra.drvsettings and initialises.
    int InitWith(const std::string& xml) {
        folder.WriteFile("Proj/Cfg/Kaldra.drvsettings", xml);
        return lib().Init("\\Proj\\Cfg\\Kaldra.drvsettings", &FakeHost::VariableInfoCallback);
    }
    shmi_driver_lib::StationSettings* Station(const std::string& name) {
        return lib().Settings() ? lib().Settings()->FindStation(name) : nullptr;
    }

    TestFolder folder;
};

}  // namespace testdrv
