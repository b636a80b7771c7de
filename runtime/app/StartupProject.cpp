// The progress window of a top-level run or stop: its status text with the
// log of texts, and the progress bar.
#include "platform/platform.h"

#include "runtime/app/StartupProject.h"
#include "runtime/app/WdeDoc.h"

#include <algorithm>

CStartupProject::CStartupProject(CWdeDoc* document) {
    if (document) m_title = document->GetProjectTitle();
}

CStartupProject::~CStartupProject() = default;

void CStartupProject::SetStatusText(const CString& text) {
    std::lock_guard guard(m_lock);
    // The hook on the status field logs a text only when it changes.
    if (text == m_status) return;
    m_status = text;
    m_log.push_back(text);
}

CString CStartupProject::GetStatusText() const {
    std::lock_guard guard(m_lock);
    return m_status;
}

std::vector<CString> CStartupProject::GetLog() const {
    std::lock_guard guard(m_lock);
    return m_log;
}

void CStartupProject::SetRange(int low, int high) {
    std::lock_guard guard(m_lock);
    m_low = low;
    m_high = std::max(low, high);
    m_pos = std::clamp(m_pos, m_low, m_high);
}

void CStartupProject::SetPos(int pos) {
    std::lock_guard guard(m_lock);
    m_pos = std::clamp(pos, m_low, m_high);
}

void CStartupProject::StepIt() {
    std::lock_guard guard(m_lock);
    // The platform's bar wraps to the start when a step passes the end.
    m_pos = m_pos + 1 > m_high ? m_low : m_pos + 1;
}

int CStartupProject::GetPos() const {
    std::lock_guard guard(m_lock);
    return m_pos;
}
