// The program's exit actions: a power-off asked for (the System command's
// "shut down the OS", StrobeExitApp) shuts the machine down only where the
// settings allow it (General "AllowShutDownOS"); otherwise the program ends
// and says that the machine stays on. A restart starts the program again.
#pragma once

#include "runtime/foundation/RuntimeServices.h"

#include <string>

class CSystemExitActions : public IExitActions {
public:
    // The host program that powers the machine off, with its arguments.
    explicit CSystemExitActions(std::string powerOffProgram = "/usr/bin/systemctl",
                                std::u16string powerOffArguments = u"poweroff");
    // Runs at the program's very end (the settings object's destruction):
    // it reports on the console, the output window being gone.
    void PowerOff() override;
    bool Restart(const CString& commandLine) override;

    // Whether the last PowerOff started the power-off program.
    bool PowerOffStarted() const { return m_started; }

private:
    std::string m_program;
    std::u16string m_arguments;
    bool m_started = false;
};

// The program's entry installs one with the machine's power-off.
void InstallSystemExitActions();
