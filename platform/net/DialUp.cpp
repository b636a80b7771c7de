// The installed dial-up service; without one, a service that has no device.
#include "platform/net/DialUp.h"

#include <atomic>

namespace plat::net {
namespace {
class NoDeviceService : public IDialUpService {
public:
    DWORD Dial(const DialUpEntry&, std::u16string& errorText) override {
        errorText = u"No dial-up device is installed on this computer";
        return DWORD(ERROR_DEVICE_DOES_NOT_EXIST);
    }
    void HangUp(const DialUpEntry&) override {}
};
NoDeviceService g_noDevice;
std::atomic<IDialUpService*> g_service{nullptr};
}  // namespace

IDialUpService& GetDialUpService() {
    IDialUpService* s = g_service.load();
    return s ? *s : g_noDevice;
}

void SetDialUpService(IDialUpService* service) { g_service = service; }

}  // namespace plat::net
