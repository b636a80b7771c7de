// CFieldChoose: the small "Field Choice" window that lists the fields of a
// report control that are defined but not shown; the operator takes a
// column away by dragging it out of the header onto the list. Closing only
// hides it; the next Show shows the same window again.
#pragma once

#include "platform/ui/Dialog.h"

#include <vector>

// The window object that opened the chooser (a window drawing object),
// told when the operator closes it.
class IFieldChooseOwner {
public:
    virtual void OnFieldChooseClosed() = 0;

protected:
    ~IFieldChooseOwner() = default;
};

class CFieldChoose : public CDialog {
public:
    enum { IDD = 29009, IDC_LIST = 1002 };
    CFieldChoose();
    ~CFieldChoose() override;

    // Creates the window the first time (parent: the report control's
    // window), else shows it again. 0 when it cannot be created.
    BOOL Show(IFieldChooseOwner* owner, CWnd* parent);
    IFieldChooseOwner* m_pOwner = nullptr;

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Close();
    std::vector<WORD> m_template;
};
