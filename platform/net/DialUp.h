// Dial-up links (the platform's remote access service). This computer has no
// modem or other dial-up device: the service answers every dial with
// ERROR_DEVICE_DOES_NOT_EXIST. A test or an installation with a real device
// installs its own service.
#pragma once

#include "platform/win32/Types.h"

#include <string>
#include <vector>

#ifndef ERROR_DEVICE_DOES_NOT_EXIST
#define ERROR_DEVICE_DOES_NOT_EXIST 608L
#endif

namespace plat::net {

struct DialUpEntry {
    std::u16string PhoneBookEntry, PhoneNumber, UserName, Password;
};

class IDialUpService {
public:
    virtual ~IDialUpService() = default;
    // Establishes the link of the entry; 0 when it is up, else the error
    // number with its text in errorText.
    virtual DWORD Dial(const DialUpEntry& entry, std::u16string& errorText) = 0;
    // Drops the link of the entry when one is up.
    virtual void HangUp(const DialUpEntry& entry) = 0;

    enum class LinkState { Connected, Disconnected, Dialling, Invalid };
    // The state of the link that Dial brought up for the entry; a service
    // that knows no more reports it up until it is hung up.
    virtual LinkState GetLinkState(const DialUpEntry& entry) {
        (void)entry;
        return LinkState::Connected;
    }
    // The phone-book entries whose links are up now, also those that another
    // program dialled.
    virtual std::vector<std::u16string> ConnectedEntries() { return {}; }
};

// The process's service: the installed one, else the one without devices.
IDialUpService& GetDialUpService();
// Null installs the one without devices again.
void SetDialUpService(IDialUpService* service);

}  // namespace plat::net
