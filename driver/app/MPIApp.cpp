// The MPI driver application's own answers: key text, class identifier,
// its general settings and the (not yet present) protocol jobs.
#include "platform/platform.h"

#include "driver/app/MPIApp.h"

#include "platform/win32/Registry.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

// Fixed texts that identify this driver; any fixed values serve as long as
// they are the same wherever they are used.
const char16_t CMPIApp::kDriverKey[] = u"6B0F3C2E-94A1-4D57-8E2B-3F71C0A9D514";

namespace {
// {2E8D4B61-7A3C-4F09-B5E2-91C6D0F47A38}
const GUID kDriverClassId = {0x2E8D4B61, 0x7A3C, 0x4F09, {0xB5, 0xE2, 0x91, 0xC6, 0xD0, 0xF4, 0x7A, 0x38}};
} // namespace

std::u16string CMPIApp::DriverKey() const
{
    std::u16string subkey = u"Software\\Vontra Automation\\Drivers\\" + GetDriverName();
    HKEY key = nullptr;
    std::u16string value;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        char16_t buffer[128] = {};
        DWORD type = 0;
        DWORD bytes = sizeof buffer - sizeof(char16_t);
        if (RegQueryValueExW(key, u"DriverKey", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) ==
                ERROR_SUCCESS &&
            type == REG_SZ)
            value = buffer;
        RegCloseKey(key);
    }
    return value.empty() ? std::u16string(kDriverKey) : value;
}

INT CMPIApp::CheckDriverKey(const std::u16string& text)
{
    return text == DriverKey() ? 0 : 1;
}

CJob* CMPIApp::CreateJob()
{
    // The S7 job class comes with the protocol; until then no dynamic
    // address can be parsed.
    return nullptr;
}

void CMPIApp::SerializeGeneral(markup::CMarkupArchive& ar)
{
    CTCPIPRASDriver::SerializeGeneral(ar);
    if (ar.IsStoring()) {
        ar.AddElem(u"MPIDriverSettings");
        ar.SetAttrib(u"LocalDeviceID", unsigned(LocalDeviceID));
        ar.SetAttrib(u"HighestMPIAddress", unsigned(HighestMPIAddress));
        return;
    }
    if (!ar.FindElem(u"MPIDriverSettings"))
        return;
    ar.ReadByteAttrib(u"LocalDeviceID", LocalDeviceID);
    ar.ReadByteAttrib(u"HighestMPIAddress", HighestMPIAddress);
}

void CMPIApp::GetDriverClassId(GUID& out) const
{
    out = kDriverClassId;
}
