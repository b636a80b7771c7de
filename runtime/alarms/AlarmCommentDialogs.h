// The operator's comment dialogs of alarms: CCommentOnAck asks the comment
// an acknowledge of a threshold with CommentOnAck needs (with "Use for all"
// for the other alarms of the same acknowledge); CLastComment edits a
// threshold's last comment. Both change no alarm data themselves: the
// caller uses the comment after IDOK.
#pragma once

#include "platform/ui/Dialog.h"

#include <vector>

class IAlarmProject;

class CCommentOnAck : public CDialog {
public:
    enum { IDD = 133 };
    // keypadSize: the project's keypad size setting (1 small, 2 large).
    CCommentOnAck(IAlarmProject* project, int keypadSize);

    // IDOK, IDCANCEL, or -1 when the template cannot be built.
    INT_PTR DoModal() override;

    CString m_strComment;
    CString m_strAlarmName, m_strState, m_strTimeOn, m_strTimeOff, m_strHelp;
    int m_bUseForAll = FALSE;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void UpdateOk();
    IAlarmProject* m_project;
    int m_nKeypadSize;
    std::vector<WORD> m_template;
};

class CLastComment : public CDialog {
public:
    enum { IDD = 1343 };
    CLastComment();

    INT_PTR DoModal() override;

    CString m_strComment, m_strAlarmName;
    IAlarmProject* m_pProject = nullptr;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    std::vector<WORD> m_template;
};
