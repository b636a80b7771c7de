// CDriverInterface: the driver's automation object. Scripts start and stop
// the driver through it, reach its tasks and stations, and receive the job
// events. The first object that is called becomes the driver's one client.
#pragma once

#include "driver/app/EventTarget.h"
#include "driver/app/TarkonDriverApp.h"

// {3DD6A28F-813C-48C5-B60E-6F47169A3C78}
DEFINE_GUID(CLSID_KaldraDriver, 0x3DD6A28F, 0x813C, 0x48C5, 0xB6, 0x0E, 0x6F, 0x47, 0x16, 0x9A, 0x3C, 0x78);
// {39FD4AB6-8C3E-4068-9009-16D90D9BD0D8}
DEFINE_GUID(IID_IDriverInterface, 0x39FD4AB6, 0x8C3E, 0x4068, 0x90, 0x09, 0x16, 0xD9, 0x0D, 0x9B, 0xD0, 0xD8);
// {208F145A-C39D-4E34-A357-101695AF438E}
DEFINE_GUID(CLSID_DriverInterfaceCoClass, 0x208F145A, 0xC39D, 0x4E34, 0xA3, 0x57, 0x10, 0x16, 0x95, 0xAF, 0x43, 0x8E);
// {78214FA4-14C4-4E40-879E-9FD2E948BF00}
DEFINE_GUID(DIID_IDriverInterfaceEvents, 0x78214FA4, 0x14C4, 0x4E40, 0x87, 0x9E, 0x9F, 0xD2, 0xE9, 0x48, 0xBF, 0x00);
// {106BB437-73A6-446E-AC67-76A2082DC6DD}
DEFINE_GUID(LIBID_KaldraDriver, 0x106BB437, 0x73A6, 0x446E, 0xAC, 0x67, 0x76, 0xA2, 0x08, 0x2D, 0xC6, 0xDD);

inline constexpr char16_t kDriverProgId[] = u"TarkonDriver.Kaldra.1";

class CDriverInterface : public CEventTarget, public IDriverEventTarget {
public:
    CDriverInterface();
    ~CDriverInterface() override;

    void OnFinalRelease() override;
    BOOL IsInvokeAllowed(DISPID dispid) override;
    BOOL GetDispatchIID(IID* pIID) override;
    void SetEventIdentifiers() override;
    const EventTableEntry* GetEventTable(size_t& count) const override;
    void FireJobEvent(int kind, const std::u16string& jobName) override;

    bool IsRegistered() const { return m_registered; }
    LONG RefCount() const { return m_dwRef.load(); }

    LPDISPATCH AddDriverTask(LPCTSTR name, LPCTSTR settings);
    BOOL RemoveDriverTask(LPCTSTR name);
    LPDISPATCH GetDriverTask(LPCTSTR name);
    BOOL InitDriver(LPCTSTR key, LPCTSTR settingsFolder);
    BOOL GetTerminateDriver();
    LPDISPATCH GetDriverStation(LPCTSTR name);
    BOOL SetDriver(LPCTSTR text);
    LONG GetDelayEvents();
    void SetDelayEvents(LONG ms);

    DECLARE_DISPATCH_MAP()

private:
    bool m_registered = false;
};

// The MPI driver's object, made by the class factory; it behaves as the base.
class CMPIDriverInterface : public CDriverInterface {
public:
    CMPIDriverInterface() = default;
};

// Makes the driver's class known under its class and program identifiers.
void RegisterDriverInterfaceClass();
