#include "platform/platform.h"

#include "runtime/app/SystemExitActions.h"

#include "platform/win32/HostProcess.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"

#include <cstdio>

CSystemExitActions::CSystemExitActions(std::string powerOffProgram, std::u16string powerOffArguments)
    : m_program(std::move(powerOffProgram)), m_arguments(std::move(powerOffArguments)) {}

void CSystemExitActions::PowerOff() {
    m_started = false;
    if (!GetGlobalData().m_bAllowShutDownOS) {
        std::fprintf(stderr,
                     "The machine stays on: the settings do not allow shutting it down (General, AllowShutDownOS)\n");
        return;
    }
    std::u16string arguments = m_arguments;
    PROCESS_INFORMATION pi{};
    if (!plat::CreateHostProcess(m_program, arguments.data(), &pi)) {
        std::fprintf(stderr, "The machine cannot be shut down: %s does not start (error %lu)\n", m_program.c_str(),
                     static_cast<unsigned long>(GetLastError()));
        return;
    }
    m_started = true;
    std::fprintf(stderr, "Shutting the machine down (%s)\n", m_program.c_str());
    // The program is not waited for: the shutdown ends this process anyway.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

bool CSystemExitActions::Restart(const CString& commandLine) {
    DWORD error = 0;
    return ExecuteProgram(commandLine, error);
}

void InstallSystemExitActions() {
    // Kept to the very end: the settings object, destroyed last, calls it.
    static auto* actions = new CSystemExitActions;
    InstallExitActions(actions);
}
