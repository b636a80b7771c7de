// CSolvaneHmiDriverApp: the application class template that replaces the
// framework's life cycle by the driver library: every life-cycle entry
// operation goes to the library facade, the other services stay with the
// framework application it derives from.
#pragma once

#include "driver/app/Job.h"
#include "driver/app/TarkonDriverApp.h"
#include "driver/lib/DriverLibrary.h"

#include <memory>
#include <string>

// UTF-16 to 8 bits, one code unit to its low byte; no code page.
std::string NarrowLowBytes(const char16_t* text);

template <class Base>
class CSolvaneHmiDriverApp : public Base {
public:
    INT SetLogMessageCallback(DriverLogMessageCallback callback) override {
        shmi_driver_lib::DriverLibrary::Instance().SetLogCallback(callback);
        return 0;
    }
    INT RW() override { return shmi_driver_lib::DriverLibrary::Instance().GetRunStatus(); }
    INT Init(LPBYTE, LPBYTE, DWORD, DWORD, INT_PTR, INT_PTR, LPCWSTR settingsFolder, INT_PTR,
             DriverVariableInfoCallback variableInfo) override {
        this->variableInfoCallback = variableInfo;
        std::u16string folder = settingsFolder ? std::u16string(settingsFolder) : std::u16string();
        std::u16string path = this->BuildPath(folder, u".drvsettings");
        // The library reads the stations and jobs; the application's own
        // general settings (among them whether the automation object is
        // handed out) come from the same file.
        this->LoadGeneralSettings(path);
        return shmi_driver_lib::DriverLibrary::Instance().Init(NarrowLowBytes(path.c_str()), variableInfo);
    }
    INT Startup() override {
        shmi_driver_lib::DriverLibrary& lib = shmi_driver_lib::DriverLibrary::Instance();
        lib.LogDriverVersion(NarrowLowBytes(this->GetDriverName().c_str()));
        lib.Start();
        return 0;
    }
    INT LongOperation(INT flag) override {
        shmi_driver_lib::DriverLibrary::Instance().SetLongOperation(flag != 0);
        return 0;
    }
    INT ShutDown() override {
        shmi_driver_lib::DriverLibrary::Instance().ShutDown();
        return 0;
    }
    INT IsStarted() override { return shmi_driver_lib::DriverLibrary::Instance().IsStarted() ? 1 : 0; }
    INT VariableInUse(LPCWSTR name, INT inUse) override {
        if (name) shmi_driver_lib::DriverLibrary::Instance().VariableInUse(NarrowLowBytes(name), inUse != 0);
        return 0;
    }
    INT DynamicVariable(LPCWSTR path) override {
        if (!path) return 0;
        return shmi_driver_lib::DriverLibrary::Instance().DynamicVariable(NarrowLowBytes(path));
    }
    INT DeviceRead(INT) override { return 0; }
    INT VariableChanged(LPCWSTR name) override {
        if (!name) return 0;
        return shmi_driver_lib::DriverLibrary::Instance().VariableChanged(NarrowLowBytes(name));
    }
    INT SetNewCallbacks(DWORD cookie, DriverGetValueCallback getValue, DriverSetValueCallback setValue,
                        DriverSetInUseCallback setInUse) override {
        Base::SetNewCallbacks(cookie, getValue, setValue, setInUse);
        return shmi_driver_lib::DriverLibrary::Instance().SetCallbacks(cookie, getValue, setValue, setInUse);
    }

    // Not virtual: the entry point calls it directly. Without a scratch job
    // of the protocol nothing can be described: 0, the buffer untouched. A
    // text the job cannot parse is handed back as it is.
    DWORD GetDynamicShortDesc(LPCWSTR settings, LPWSTR buffer, DWORD capacity) {
        if (!buffer || capacity == 0) return 0;
        std::unique_ptr<CJob> job(this->CreateJob());
        if (!job) return 0;
        const std::u16string given = settings ? std::u16string(settings) : std::u16string();
        std::u16string text;
        if (job->ParseDynamicSettings(given, -1, nullptr)) text = this->DescribeDynamicAddress(*job);
        if (text.empty()) text = given;
        DWORD n = DWORD(text.size()) + 1;
        DWORD result = n;
        if (n > capacity) {
            text.resize(capacity - 1);
            result = capacity - 1;
        }
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = 0;
        return result;
    }
};
