// The output window's lines, every page, caught while the object lives (the
// one installed before is put back after).
#pragma once

#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"

#include <algorithm>
#include <string>
#include <vector>

namespace testutil {

class OutputLines : public IOutputWindow {
public:
    OutputLines() : m_previous(GetGlobalData().m_pOutputWnd.exchange(this)) {}
    ~OutputLines() override { GetGlobalData().m_pOutputWnd.exchange(m_previous); }
    void AddPageLine(UINT, const CString& text, int) override { lines.push_back(text.ToUtf8()); }
    size_t Count(const std::string& text) const { return size_t(std::count(lines.begin(), lines.end(), text)); }
    std::vector<std::string> lines;

private:
    IOutputWindow* m_previous;
};

}  // namespace testutil
