// The choice pop-up: a check list of named on/off choices that opens just
// below an object's rectangle. CChoiceWindowBtn is the invisible carrier
// that owns the choices, runs the modal loop and holds the outcome;
// CChoiceWindow is the pop-up with its check-box list.
#pragma once

#include "platform/ui/Wnd.h"

#include <memory>
#include <vector>

class CChoiceWindowBtn;

struct ChoiceItem {
    BOOL isTicked = FALSE;
    CString text;
};

class CChoiceWindow : public CWnd {
public:
    // Fills the list from the owner's choices and places the pop-up below
    // the owner, kept on the virtual screen.
    void Layout();
    // Copies the ticks back, hides the pop-up and ends the owner's loop.
    void Close(BOOL accepted);

    CWnd m_list;
    CChoiceWindowBtn* m_pOwner = nullptr;

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override {}

private:
    void FocusLost(HWND gaining);
};

class CChoiceWindowBtn : public CButton {
public:
    static constexpr UINT kShowMessage = 0xBD11;
    CChoiceWindowBtn();
    ~CChoiceWindowBtn() override;

    void AddChoice(const CString& text, BOOL isTicked);
    void ShowChoices();
    // Runs until the pop-up closes; returns the code it ended with (2).
    int RunModalLoop();
    void EndModalLoop(int code);

    int GetChoiceCount() const { return static_cast<int>(m_choices.size()); }
    ChoiceItem& GetChoice(int i) { return *m_choices[static_cast<size_t>(i)]; }
    CChoiceWindow& Popup() { return *m_popup; }

    std::vector<std::unique_ptr<ChoiceItem>> m_choices;
    BOOL m_bEnableWithChoices = TRUE;
    BOOL m_bAccepted = FALSE;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override {}

private:
    void ApplyEnableRule();
    std::unique_ptr<CChoiceWindow> m_popup;
    bool m_loopDone = false;
    int m_loopCode = 0;
};
