// Drives a modal dialog of the shell as a finger would: each step (a key
// pressed, a check) is posted after the previous one's messages, such as
// the characters the keys post, have been handled.
#pragma once

#include "platform/platform.h"

#include "platform/ui/ui.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace shelltest {

using Step = std::function<void(HWND dlg)>;

inline constexpr UINT kNextStep = WM_APP + 77;
// The result of a dialog whose steps ran out before it ended.
inline constexpr int kOutOfSteps = -7;

// A step that presses the key (button) with this control id.
inline Step Press(int id) {
    return [id](HWND dlg) {
        ::PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dlg, id)));
    };
}

inline std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::u16string TextOf(HWND h) {
    char16_t buf[256] = {};
    ::GetWindowTextW(h, buf, 256);
    return buf;
}

template <class Dialog>
class Driven : public Dialog {
public:
    template <class... A>
    explicit Driven(std::vector<Step> steps, A&&... args)
        : Dialog(std::forward<A>(args)...), m_steps(std::move(steps)) {}
    BOOL OnInitDialog() override {
        const BOOL r = Dialog::OnInitDialog();
        ::PostMessageW(this->m_hWnd, kNextStep, 0, 0);
        return r;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != kNextStep) return Dialog::WindowProc(message, wParam, lParam);
        if (wParam == 0) {
            // One more round, so that what the last step's messages posted
            // in turn (a key's character) is handled first.
            ::PostMessageW(this->m_hWnd, kNextStep, 1, 0);
            return 0;
        }
        if (m_next < m_steps.size()) {
            m_steps[m_next++](this->m_hWnd);
            ::PostMessageW(this->m_hWnd, kNextStep, 0, 0);
        } else {
            ::EndDialog(this->m_hWnd, kOutOfSteps);
        }
        return 0;
    }

private:
    std::vector<Step> m_steps;
    size_t m_next = 0;
};

}  // namespace shelltest
