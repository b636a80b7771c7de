// Fakes of the services the foundation asks of the layers above it: a message
// box and exit actions that hand their calls to a test's functions, installed
// for one scope.
#pragma once

#include "runtime/foundation/RuntimeServices.h"

#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace testutil {

// An operator entry for a project without comment screens: the pads'
// fakes derive from it and answer only the entries they are about.
class PadEntry : public IOperatorEntry {
public:
    int TraceCommentEntry(double, double, const CString&, const CString&, CString&, const char16_t*, BYTE) override {
        return -1;
    }
    int AckCommentEntry(const CString&, const CString&, const CString&, const CString&, const CString&, BOOL&,
                        CString&) override {
        return -1;
    }
};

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
    bool Restart(const CString& commandLine) override {
        m_restart(commandLine);
        return restartStarts;
    }
    bool restartStarts = true;

private:
    std::function<void()> m_powerOff;
    std::function<void(const CString&)> m_restart;
};

// The project's acknowledge-comment screen as its callers meet it: each
// prompt takes the next answer and records what it was shown; without an
// answer left it answers noAnswer (-1: the project has no such screen).
// The other entries answer as a project without their screens.
class ScriptedCommentEntry : public IOperatorEntry {
public:
    struct Answer {
        int result;
        CString comment;
        bool forAll = false;
    };
    struct Shown {
        CString title, state, help, timeOn, timeOff;
    };
    BOOL AlphaNumericEntry(CString&, BOOL, BOOL, const char16_t*, UINT) override { return FALSE; }
    BOOL NumericEntry(double&, BOOL, const char16_t*, double*, double*, const char16_t*, BYTE) override {
        return FALSE;
    }
    int TraceCommentEntry(double, double, const CString&, const CString&, CString&, const char16_t*, BYTE) override {
        return -1;
    }
    int AckCommentEntry(const CString& title, const CString& state, const CString& help, const CString& timeOn,
                        const CString& timeOff, BOOL& useForAll, CString& comment) override {
        shown.push_back({title, state, help, timeOn, timeOff});
        if (answers.empty()) return noAnswer;
        const Answer a = answers.front();
        answers.pop_front();
        comment = a.comment;
        useForAll = a.forAll ? TRUE : FALSE;
        return a.result;
    }
    std::deque<Answer> answers;
    std::vector<Shown> shown;
    int noAnswer = -1;
};

}  // namespace testutil
