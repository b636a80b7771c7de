// A top-level window that keeps the parameters of every message of one kind
// it receives. A test that waits for a message posted to a main window looks
// here instead of peeking the queue: the fixtures' own waits pump the
// thread's messages and would take it first.
#pragma once

#include "platform/platform.h"

#include "platform/ui/WinUser.h"

#include <utility>
#include <vector>

namespace testutil {

class RecordingWindow {
public:
    explicit RecordingWindow(UINT message) : m_message(message) {
        static const bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = &Proc;
            wc.lpszClassName = u"TestRecordingWindow";
            return RegisterClassW(&wc) != 0;
        }();
        if (!registered) return;
        m_hwnd = CreateWindowExW(0, u"TestRecordingWindow", u"main", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                 nullptr, nullptr, nullptr);
        if (m_hwnd) SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~RecordingWindow() {
        if (m_hwnd) DestroyWindow(m_hwnd);
    }
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;

    HWND Handle() const { return m_hwnd; }
    // wParam and lParam of each message received, in order.
    const std::vector<std::pair<WPARAM, LPARAM>>& Received() const { return m_received; }

private:
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        auto* self = reinterpret_cast<RecordingWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
        if (self && m == self->m_message) {
            self->m_received.emplace_back(w, l);
            return 0;
        }
        return DefWindowProcW(h, m, w, l);
    }

    UINT m_message;
    HWND m_hwnd = nullptr;
    std::vector<std::pair<WPARAM, LPARAM>> m_received;
};

}  // namespace testutil
