// CSelectLanguage: the dialog in which the operator picks the project
// language from the project's language names.
#pragma once

#include "platform/mfc/Collections.h"
#include "platform/ui/Dialog.h"

#include <vector>

class CSelectLanguage : public CDialog {
public:
    enum { IDD = 29030 };
    // languages: the project's names in their order; active: the project's
    // active language, preselected when language is empty.
    CSelectLanguage(const CStringArray& languages, const CString& active, CWnd* owner);

    INT_PTR DoModal() override;

    CString m_strLanguage;  // in: to preselect; out: the chosen one

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CStringArray m_languages;
    CString m_strActive;
    CListBox m_list;
    std::vector<WORD> m_template;
};
