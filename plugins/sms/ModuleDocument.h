// The plug-in's settings: the attributes of "SMSSettings/GeneralSettings"
// in the file the dispatcher names. The SIM codes live only here and in
// the commands that carry them; nothing of them is written anywhere.
#pragma once

#include "platform/platform.h"

class CModuleDocument {
public:
    CModuleDocument();

    // 1 when the file was read, 0 when it is missing, unreadable or not XML
    // (every setting then keeps its value).
    int LoadSettings();

    CString m_portSettings;
    UINT m_timeOut;
    // How long a message's confirmation may take to start: a modem answers
    // AT+CMGS once the network took the message, in seconds rather than the
    // time-out of a command ("ConfirmTimeOut", milliseconds; never less
    // than the time-out, at most ten minutes).
    UINT m_confirmTimeOut = 60000;
    UINT m_pause;
    CString m_initializationString;
    CString m_serviceCenterNumber;
    CString m_pin;
    CString m_puk;
    CString m_pin2;
    LONG m_enableServiceCenter;
    LONG m_enablePin;
    CString m_settingsPath;
    LONG m_dtr;
    LONG m_rts;
    LONG m_pduMode;
    // Raised by every successful load: a SIM code refused once is not sent
    // again until the settings have been read anew.
    unsigned m_generation = 0;
};

// True when the file can be opened for reading.
bool SettingsFileExists(const CString& path);
