// The view's in-place editor: the control opened over an object's text,
// and the text taken back into the object when the control ends.
#include "platform/platform.h"

#include "runtime/screens/SynopticView.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/Controls.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/screens/DisplayEdit.h"
#include "runtime/screens/ResourceSynoptic.h"

namespace {
// "Internal Error in file '%s' at the line %d. ..."
constexpr UINT kInternalErrorMessageId = 133;
}  // namespace

void CSynopticView::StartInPlaceEdit(char16_t character, CDrawObj* object) {
    CResourceSynoptic* screen = GetSynoptic();
    const bool clientCopy = screen && screen->IsClientCopy();
    if (m_pEdit && m_pEdit->GetSafeHwnd() && !clientCopy) {
        m_pEdit->SetFocus();
        return;
    }
    if (!object) {
        if (m_listSelected.empty()) {
            MessageBeep(MB_ICONASTERISK);
            return;
        }
        object = m_listSelected.front();
    }
    // The object's script may refuse the edit.
    if (GetGlobalData().m_bRunning && !object->FireTextChanging()) return;
    m_pEditObject = object;
    object->Editing = 1;
    SetFocusObject(object);
    // A client copy's edit is carried to the remote client by the server.
    if (clientCopy) {
        screen->RequestClientInput(object, character == kEditAtPointer || character == kEditSelectAll);
        return;
    }
    if (object->UsesOwnEntry()) {
        object->BeginEdit(TRUE);
        return;
    }

    DWORD style = WS_CHILD | WS_BORDER | ES_AUTOHSCROLL;
    int align = object->GetTextAlign();
    if (object->IsPasswordText()) {
        style |= ES_PASSWORD;
        align = 0;
    }
    switch (align) {
    case 3: style |= ES_MULTILINE | ES_AUTOVSCROLL; break;
    case 4: style |= ES_MULTILINE | ES_AUTOVSCROLL | ES_RIGHT; break;
    case 5: break;
    case 6: style |= ES_RIGHT; break;
    default: style |= ES_CENTER; break;
    }
    RECT r = object->GetInsideRect();
    if (IsRectEmpty(&r)) {
        object->Editing = 0;
        m_pEditObject = nullptr;
        return;
    }
    auto edit = std::make_unique<CDisplayEdit>();
    const bool replace = character != kEditAtPointer && character != kEditSelectAll;
    CString text;
    if (replace) {
        text = CString(std::u16string(1, character));
    } else {
        text = object->GetText();
        edit->m_strText = text;
    }
    object->GetScaledLogFont(edit->m_logFont);
    // A single line sits on the text's middle, or at its top or bottom.
    HFONT font = CreateFontIndirectW(&edit->m_logFont);
    HDC dc = ::GetDC(GetSafeHwnd());
    HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    SIZE w{};
    GetTextExtentPoint32W(dc, u"W", 1, &w);
    SelectObject(dc, old);
    ::ReleaseDC(GetSafeHwnd(), dc);
    if (font) DeleteObject(font);
    const int h = w.cy / 2;
    const int middle = (r.top + r.bottom) / 2;
    if (align == 1)
        r.bottom = r.top + 2 * h;
    else if (align == 2)
        r.top = r.bottom - 2 * h;
    else if (align == 0 || align == 5 || align == 6)
        r.top = middle - h, r.bottom = middle + h;
    edit->m_crBack = object->ResolveColor(object->GetBrushColor()) & 0x00FFFFFF;
    if (object->IsFilled() == FALSE && screen) edit->m_crBack = screen->BkColor & 0x00FFFFFF;
    edit->m_crText = object->ResolveColor(object->GetPenColor()) & 0x00FFFFFF;
    InflateRect(&r, 1, 4);
    if (!edit->Create(style, r, this, kDisplayEditId)) {
        object->Editing = 0;
        m_pEditObject = nullptr;
        MessageBoxFormat(kInternalErrorMessageId, 0, MB_ICONSTOP, CString(u"synopticview"), 17491);
        return;
    }
    edit->OnCreated();
    if (!(style & ES_MULTILINE)) text = CDisplayEdit::ToControlText(text);
    edit->SetWindowText(text);
    edit->ShowWindow(SW_SHOW);
    edit->SetFocus();
    const int length = text.GetLength();
    if (character == kEditSelectAll)
        edit->SetSel(0, length);
    else
        edit->SetSel(length, length);  // after the typed character, or at the end
    edit->SendMessage(EM_SCROLLCARET);
    m_pEdit = std::move(edit);
}

void CSynopticView::SetClientInputAnswer(const CString& text) {
    std::lock_guard<std::mutex> lock(m_csInputAnswer);
    m_strInputAnswer = text;
    m_bInputAnswerGiven = true;
}

void CSynopticView::OnEndInPlaceEdit(WPARAM event, LPARAM child) {
    CResourceSynoptic* copy = GetSynoptic();
    if (event == kClientInputAnswered && copy && copy->IsClientCopy()) {
        CString text;
        {
            std::lock_guard<std::mutex> lock(m_csInputAnswer);
            if (!m_bInputAnswerGiven) return;
            m_bInputAnswerGiven = false;
            text = m_strInputAnswer;
        }
        // As if entered on the pad: the waiting pad command writes its variable.
        CString padCommand;
        CDrawObj* requester = nullptr;
        if (copy->TakeClientPad(padCommand, requester)) {
            if (requester) {
                CCommandInterpreter command(padCommand.GetString(), copy->GetCommandOwner());
                command.BindVariables(requester->GetProjectDoc(), requester);
                command.ApplyRemoteEntry(text, requester);
            }
            return;
        }
        // As if entered on the panel: the object that asked takes the text.
        CDrawObj* object = copy->GetClientInputObject();
        if (!object) return;
        object->SetText(text);  // still editing: an object editing a part of it keeps its caption
        object->Editing = 0;
        object->FireTextChanged(text);
        object->Invalidate();
        if (m_pEditObject == object) m_pEditObject = nullptr;
        return;
    }
    if (LOWORD(event) != WM_DESTROY || !m_pEdit || reinterpret_cast<HWND>(child) != m_pEdit->GetSafeHwnd()) return;
    CResourceSynoptic* screen = GetSynoptic();
    if (screen && screen->IsClientCopy()) return;
    // The keys go on to the view, and through it to its focus object, as
    // before the entry: a focus left with the closed editor would take none.
    if (::GetFocus() == m_pEdit->GetSafeHwnd()) ::SetFocus(GetSafeHwnd());
    if (CDrawObj* object = m_pEditObject) {
        const bool accept = m_pEdit->m_bAccept;
        m_pEdit->m_bAccept = FALSE;
        // Set while still editing: an object that edits a part of it (a
        // grid's cell) takes the entry as that part, not as its caption.
        if (accept) object->SetText(m_pEdit->m_strText);
        object->Editing = 0;
        object->Invalidate();
        if (accept) object->FireTextChanged(m_pEdit->m_strText);
    }
}

void CSynopticView::ForgetInputObject(CDrawObj* object) {
    if (!object) return;
    ForgetObject(object);
    if (m_pFocusObject == object) m_pFocusObject = nullptr;
    if (m_pLastFocusObject == object) m_pLastFocusObject = nullptr;
    if (m_pHoverObject == object) m_pHoverObject = nullptr;
    if (m_pEditObject == object) m_pEditObject = nullptr;
}
