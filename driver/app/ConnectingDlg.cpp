// The dial progress window and the driver's dialog templates.
#include "platform/platform.h"

#include "driver/app/ConnectingDlg.h"

#include "platform/ui/ui.h"

#include <atomic>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Builds the dial window's template in memory and shows the progress of a dial in it. A dial event
// enters through CWindowDialEvents, which posts its state number to the window under
// DialEventMessage; WindowProc, on the window's thread, turns the number into words with StateText
// and writes them to the status control. Text that is ready made takes the second way,
// WM_SHOW_STATUS. Cancelling does not end the dial or the window; Close does the latter, at the
// latest from the destructor.
constexpr UINT kFallbackDialEventMessage = 0xCCCD;

std::vector<WORD> ConnectingTemplate(const char16_t* caption) {
    const DWORD label = WS_CHILD | WS_VISIBLE | SS_LEFT;
    const std::vector<plat::DialogItemSpec> items = {
        {static_cast<DWORD>(WS_CHILD | WS_VISIBLE | SS_ICON), 7, 7, 20, 20, CConnectingDlg::IDC_ICON, u"Static", u""},
        {label, 34, 8, 60, 8, static_cast<WORD>(-1), u"Static", u"Connecting to :"},
        {label, 96, 8, 110, 8, CConnectingDlg::IDC_TARGET, u"Static", u"..."},
        {label, 34, 22, 60, 8, static_cast<WORD>(-1), u"Static", u"Status :"},
        {label, 96, 22, 110, 8, CConnectingDlg::IDC_STATUS, u"Static", u"..."},
        {static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON), 81, 40, 50, 14, IDCANCEL, u"Button",
         u"Cancel"},
    };
    // Sizes are in dialog units. The button is centred: it starts at 81 and is 50 wide, so its
    // middle is 106, half of 212.
    return plat::BuildDialogTemplate(WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 212, 61, caption, 8, u"MS Sans Serif",
                                     items);
}

}  // namespace

namespace tarkon {

LPCDLGTEMPLATE DriverDialogTemplate(UINT id) {
    if (id != 2007 && id != 2010) return nullptr;
    static std::mutex lock;
    static std::map<UINT, std::vector<WORD>> built;
    std::lock_guard<std::mutex> guard(lock);
    // The returned pointer is used after the lock is released. That works because a map does not
    // move its values when another number is added, and a template is neither changed nor erased
    // once built.
    std::vector<WORD>& words = built[id];
    if (words.empty()) words = ConnectingTemplate(u"Connecting...");
    return reinterpret_cast<LPCDLGTEMPLATE>(words.data());
}

}  // namespace tarkon

CConnectingDlg::CConnectingDlg(CWnd* parent) : CDialog(IDD, parent) {}

CConnectingDlg::~CConnectingDlg() { Close(); }

// OnInitDialog runs inside this call and copies Target into the window, so Target must be set
// before.
BOOL CConnectingDlg::Create(CWnd* parent) { return CDialog::Create(IDD, parent); }

void CConnectingDlg::Close() {
    if (!m_hWnd) return;
    // Detach clears the handle when it no longer names a window or DestroyWindow fails, so a later
    // Close, such as the destructor's, returns at once.
    if (!::IsWindow(m_hWnd) || !DestroyWindow()) Detach();
}

UINT CConnectingDlg::DialEventMessage() {
    // The static is set once even if threads race to the first call, so the posting and the
    // receiving side compare the same number.
    static const UINT message = [] {
        const UINT registered = ::RegisterWindowMessageW(u"RasDialEvent");
        return registered ? registered : kFallbackDialEventMessage;
    }();
    return message;
}

std::u16string CConnectingDlg::StateText(DWORD state) {
    // The position in the table is the state number, so the order must not change: state 5 gives
    // "Starting Authentication".
    static const char16_t* const kFirst[] = {u"Opening Port",
                                             u"Port Opened",
                                             u"Connecting Device",
                                             u"Device Connected",
                                             u"All Devices Connected",
                                             u"Starting Authentication",
                                             u"Authentication Notify",
                                             u"Authentication Retry",
                                             u"Callback Requested",
                                             u"Change Password Requested",
                                             u"Projection Phase Started",
                                             u"Link Speed Calculation",
                                             u"Authentication Acknowledged",
                                             u"Reauthenticatation Started",
                                             u"Authenticated",
                                             u"Preparation For Callback",
                                             u"Waiting For Modem Reset",
                                             u"Waiting For Callback"};
    static const char16_t* const kPaused[] = {u"Interactive", u"Retry Authentication", u"Callback Set By Caller",
                                              u"Password Expired"};
    if (state < std::size(kFirst)) return kFirst[state];
    // The second table starts at 0x1000: state 0x1002 gives entry 2, "Callback Set By Caller".
    if (state >= 0x1000 && state < 0x1000 + std::size(kPaused)) return kPaused[state - 0x1000];
    if (state == plat::net::DIAL_STATE_CONNECTED) return u"Connected";
    if (state == plat::net::DIAL_STATE_DISCONNECTED) return u"Disconnected";
    return u"Undefine Error Code";
}

namespace {
// Holds the window handle and not the dialog, so the dial service may keep this object after the
// dialog is gone.
class CWindowDialEvents : public plat::net::IDialEvents {
public:
    explicit CWindowDialEvents(HWND window) : m_window(window) {}
    void OnDialState(DWORD state) override {
        if (::IsWindow(m_window)) ::PostMessageW(m_window, CConnectingDlg::DialEventMessage(), state, 0);
    }

private:
    const HWND m_window;
};
}  // namespace

std::shared_ptr<plat::net::IDialEvents> CConnectingDlg::EventReceiver() const {
    // The handle is taken at this moment: a receiver made before Create holds null and drops its
    // events.
    return std::make_shared<CWindowDialEvents>(m_hWnd);
}

BOOL CConnectingDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CenterWindow(m_pParentWnd);
    // The platform has no icon resources: the icon control stays empty.
    SetDlgItemText(IDC_TARGET, Target.c_str());
    DialEventMessage();
    return TRUE;
}

// Enter leaves the window as it is.
void CConnectingDlg::OnOK() {}

// The dial goes on: only the button greys; the station closes the window.
void CConnectingDlg::OnCancel() {
    if (HWND cancel = ::GetDlgItem(m_hWnd, IDCANCEL)) ::EnableWindow(cancel, FALSE);
}

LRESULT CConnectingDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == DialEventMessage()) {
        SetDlgItemText(IDC_STATUS, StateText(static_cast<DWORD>(wParam)).c_str());
        return 0;
    }
    if (message == WM_SHOW_STATUS) {
        // The second parameter is a pointer, so the sender's text must stay alive until this
        // message is handled. UpdateWindow paints at once, without waiting for the thread to
        // return to its message loop.
        HWND status = ::GetDlgItem(m_hWnd, IDC_STATUS);
        if (status) {
            ::SetWindowTextW(status, reinterpret_cast<LPCWSTR>(lParam));
            ::InvalidateRect(status, nullptr, TRUE);
            ::UpdateWindow(status);
        }
        return 0;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}
