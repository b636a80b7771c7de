// Dial-up links (the platform's remote access service). This computer has no
// modem or other dial-up device: the service answers every dial with
// ERROR_DEVICE_DOES_NOT_EXIST. A test or an installation with a real device
// installs its own service.
#pragma once

#include "platform/win32/Types.h"

#include <memory>
#include <string>
#include <vector>

#ifndef ERROR_DEVICE_DOES_NOT_EXIST
#define ERROR_DEVICE_DOES_NOT_EXIST 608L
#endif

namespace plat::net {

struct DialUpEntry {
    std::u16string PhoneBookEntry, PhoneNumber, UserName, Password;
};

// The connection states a dial passes, as the remote access service numbers
// them (0 opening the port ... 17 waiting for the callback, 0x1000.. paused
// for the caller, 0x2000 connected, 0x2001 disconnected).
enum : DWORD { DIAL_STATE_CONNECTED = 0x2000, DIAL_STATE_DISCONNECTED = 0x2001 };

// Receives the states of one dial, on any thread.
class IDialEvents {
public:
    virtual ~IDialEvents() = default;
    virtual void OnDialState(DWORD state) = 0;
};

class IDialUpService {
public:
    virtual ~IDialUpService() = default;
    // Establishes the link of the entry; 0 when it is up, else the error
    // number with its text in errorText.
    virtual DWORD Dial(const DialUpEntry& entry, std::u16string& errorText) = 0;
    // The same, telling events of the states the dial passes; the service
    // keeps the receiver as long as it reports. A service that knows nothing
    // of its dial's steps (the one without devices) tells its end alone.
    virtual DWORD DialWithEvents(const DialUpEntry& entry, std::u16string& errorText,
                                 std::shared_ptr<IDialEvents> events) {
        const DWORD error = Dial(entry, errorText);
        if (events) events->OnDialState(error == 0 ? DIAL_STATE_CONNECTED : DIAL_STATE_DISCONNECTED);
        return error;
    }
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
