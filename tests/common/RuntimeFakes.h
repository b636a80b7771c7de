// Fakes of the services the foundation asks of the layers above it: a message
// box and exit actions that hand their calls to a test's functions, installed
// for one scope.
#pragma once

#include "runtime/foundation/RuntimeServices.h"

#include <functional>
#include <utility>

namespace testutil {

class ScopedMessageBox : public IMessageBox {
public:
    using Answer = std::function<int(const CString& text, UINT type, UINT helpId)>;
    explicit ScopedMessageBox(Answer answer) : m_answer(std::move(answer)) { InstallMessageBox(this); }
    ~ScopedMessageBox() override { InstallMessageBox(nullptr); }
    ScopedMessageBox(const ScopedMessageBox&) = delete;
    ScopedMessageBox& operator=(const ScopedMessageBox&) = delete;
    int Show(const CString& text, UINT type, UINT helpId) override { return m_answer(text, type, helpId); }

private:
    Answer m_answer;
};

class ScopedExitActions : public IExitActions {
public:
    ScopedExitActions(std::function<void()> powerOff, std::function<void(const CString&)> restart)
        : m_powerOff(std::move(powerOff)), m_restart(std::move(restart)) {
        InstallExitActions(this);
    }
    ~ScopedExitActions() override { InstallExitActions(nullptr); }
    ScopedExitActions(const ScopedExitActions&) = delete;
    ScopedExitActions& operator=(const ScopedExitActions&) = delete;
    void PowerOff() override { m_powerOff(); }
    void Restart(const CString& commandLine) override { m_restart(commandLine); }

private:
    std::function<void()> m_powerOff;
    std::function<void(const CString&)> m_restart;
};

} // namespace testutil
