// The two dialogs of a log-on: CGetPasswordDlg asks for a user name and a
// password (and, while the project runs, whether the password is to be
// changed after the log-on); CPasswordExpired asks for a new password twice
// and refuses a mismatch or one that is too short. They only collect and
// check texts: their callers test the credentials and set the password.
#pragma once

#include "platform/ui/Dialog.h"

#include <vector>

class CGetPasswordDlg : public CDialog {
public:
    enum { IDD = 155 };
    explicit CGetPasswordDlg(CWnd* parent);
    ~CGetPasswordDlg() override;

    // 1 OK, 2 Cancel, -1 when the dialog could not be built.
    INT_PTR DoModal() override;
    // Set while a log-on dialog is open: the application's message filter
    // leaves system commands alone then.
    static bool IsOpen();

    BOOL m_bSipWasShown = FALSE;
    CString m_strUserName;
    CString m_strPassword;
    SHORT m_nLevel = -1;
    int m_bChangePassword = 0;
    // The caller gave the user name; it may not be edited.
    BOOL m_bPreset = FALSE;
    // Names what is asked for, after the caption.
    CString m_strLevelText;
    // Why the dialog shows again: in the banner line, in red.
    CString m_strFailure;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    std::vector<WORD> m_template;
    WORD m_fontSize = 8;
    bool m_opened = false;
};

class CPasswordExpired : public CDialog {
public:
    enum { IDD = 28982 };
    explicit CPasswordExpired(CWnd* parent);
    ~CPasswordExpired() override;

    INT_PTR DoModal() override;
    static bool IsOpen();

    int m_nMinimumLength = 0;
    BOOL m_bSipWasShown = FALSE;
    CString m_strNewPassword;
    CString m_strReenteredPassword;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void Refuse(const CString& message);
    std::vector<WORD> m_template;
    WORD m_fontSize = 8;
    bool m_opened = false;
};

// Control ids of the two dialogs.
enum : WORD {
    IDC_LOGON_USER_LABEL = 110,
    IDC_LOGON_USER = 317,
    IDC_LOGON_PASSWORD_LABEL = 495,
    IDC_LOGON_PASSWORD = 318,
    IDC_LOGON_USER_PAD = 3,
    IDC_LOGON_PASSWORD_PAD = 4,
    IDC_LOGON_BANNER_TEXT = 406,
    IDC_LOGON_CHANGE_PASSWORD = 1408,
};
