// Helpers of the window-system tests: a window class that records the
// messages it gets, and pumping the calling thread's queue until a
// condition holds (with a generous limit instead of sleeps).
#pragma once

#include "platform/platform.h"
#include "platform/ui/ui.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace uitest {

struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Every message a "Recorder" window gets, from any thread, in order.
class Log {
public:
    void Add(const Seen& s) {
        std::lock_guard<std::mutex> g(m_lock);
        m_seen.push_back(s);
    }
    std::vector<Seen> Take() {
        std::lock_guard<std::mutex> g(m_lock);
        return std::exchange(m_seen, {});
    }
    std::vector<Seen> Copy() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_seen;
    }
    // The messages of interest only, in order.
    std::vector<UINT> Messages(std::initializer_list<UINT> wanted) {
        std::vector<UINT> out;
        for (const Seen& s : Copy())
            for (UINT w : wanted)
                if (s.message == w) out.push_back(s.message);
        return out;
    }

private:
    std::mutex m_lock;
    std::vector<Seen> m_seen;
};

Log& TheLog();
// Handler for one message of a recorder window: returns true with *result
// set when it handled the message.
using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;
void SetHandler(Handler h);  // for every recorder window, until reset
LPCWSTR RecorderClass();  // registered on first use

HWND MakeWindow(DWORD style, int x, int y, int w, int h, HWND parent = nullptr, int id = 0, DWORD exStyle = 0);

// Dispatches the calling thread's messages until done() or the limit.
bool PumpUntil(const std::function<bool()>& done, DWORD limitMs = 10000);
void Drain();
std::u16string TextOf(HWND h);

}  // namespace uitest
