// Reading the plug-in's settings file with the XML archive.
#include "platform/platform.h"

#include "plugins/sms/ModuleDocument.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

namespace {

void SerializeXml(markup::CMarkupArchive& ar, CModuleDocument& d) {
    if (!ar.FindElem(u"GeneralSettings")) return;
    // Strings are taken as they stand (a missing one reads empty); numbers
    // keep their value when the attribute is missing or not a number.
    d.m_portSettings = ar.GetAttrib(u"PortSettings");
    ar.ReadIntAttrib(u"TimeOut", d.m_timeOut);
    ar.ReadIntAttrib(u"ConfirmTimeOut", d.m_confirmTimeOut);
    ar.ReadIntAttrib(u"Pause", d.m_pause);
    d.m_initializationString = ar.GetAttrib(u"InitializationString");
    ar.ReadLongAttrib(u"EnableServiceCenter", d.m_enableServiceCenter);
    d.m_serviceCenterNumber = ar.GetAttrib(u"ServiceCenterNumber");
    ar.ReadLongAttrib(u"EnablePIN", d.m_enablePin);
    d.m_pin = ar.GetAttrib(u"PIN");
    d.m_puk = ar.GetAttrib(u"PUK");
    d.m_pin2 = ar.GetAttrib(u"PIN2");
    ar.ReadLongAttrib(u"DTR", d.m_dtr);
    ar.ReadLongAttrib(u"RTS", d.m_rts);
    ar.ReadLongAttrib(u"PDUMode", d.m_pduMode);
}

}  // namespace

CModuleDocument::CModuleDocument()
    : m_portSettings(u"COM1:9600,n,8,1"), m_timeOut(1000), m_pause(0), m_enableServiceCenter(0), m_enablePin(0),
      m_dtr(0), m_rts(0), m_pduMode(0) {}

bool SettingsFileExists(const CString& path) {
    HANDLE h = CreateFileW(path.GetString(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

int CModuleDocument::LoadSettings() {
    if (m_settingsPath.IsEmpty() || !SettingsFileExists(m_settingsPath)) return 0;
    markup::CMarkupArchive ar(4);
    if (!ar.Open(m_settingsPath.GetString(), false)) return 0;
    if (ar.FindElem(u"SMSSettings")) {
        ar.IntoElem();
        SerializeXml(ar, *this);
    }
    ++m_generation;
    return ar.Close() ? 1 : 0;
}
