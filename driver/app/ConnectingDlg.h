// CConnectingDlg: the modeless progress window of a dial-up station's dial
// (template 2007, "Connecting..."): the station it connects to, the status
// text of each dial event, a Cancel button that only greys itself. The
// station makes it when a dial starts and destroys it when the connection is
// up, fails or is hung up.
#pragma once

#include "platform/net/DialUp.h"
#include "platform/ui/Dialog.h"

#include <memory>
#include <string>

class CConnectingDlg : public CDialog {
public:
    enum { IDD = 2007 };
    enum : WORD { IDC_TARGET = 2007, IDC_STATUS = 2008, IDC_ICON = 2009 };
    // The message base of the driver's own window messages (WM_APP + 100):
    // the status control shows the text of the second parameter.
    static constexpr UINT WM_SHOW_STATUS = 0x8064;

    explicit CConnectingDlg(CWnd* parent = nullptr);
    ~CConnectingDlg() override;

    // Opens the modeless window, hidden until the station shows it.
    BOOL Create(CWnd* parent = nullptr);
    // Destroys the window on its own thread; a window that went with its
    // thread is only forgotten.
    void Close();

    // The message number of "RasDialEvent" (0xCCCD when the platform gives
    // none), registered once per process.
    static UINT DialEventMessage();
    // The text of a dial event's connection state.
    static std::u16string StateText(DWORD state);
    // The receiver of a dial's events for the dial-up service: each is
    // posted to the window, whose thread shows it; one that comes after the
    // window went is dropped.
    std::shared_ptr<plat::net::IDialEvents> EventReceiver() const;

    // Shown after "Connecting to :" (the station's name).
    std::u16string Target;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

namespace tarkon {
// The driver's dialog templates by number (2007, and 2010 of the same
// layout); none for any other number. Installed as the window system's
// resolver when the driver starts.
LPCDLGTEMPLATE DriverDialogTemplate(UINT id);
}  // namespace tarkon
