// The system log's lines as objects and scripts write them through the
// project link, and a project token for objects that must answer one.
#pragma once

#include "runtime/foundation/ProjectLink.h"

#include <string>
#include <vector>

namespace testutil {

class SysLogLines : public IProjectLink {
public:
    void AddSysLogMessage(CWdeDoc*, const CString& text, UINT to) override {
        lines.push_back(text);
        targets.push_back(to);
    }
    CString GetFolder(CWdeDoc*, ProjectFolder) override { return CString(); }
    IEventLog* GetEventLog(CWdeDoc*) override { return nullptr; }
    UINT GetNumActiveUsers(CWdeDoc*) override { return 0; }

    size_t Count(const char16_t* text) const {
        size_t n = 0;
        for (const CString& l : lines) n += l == text;
        return n;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const CString& l : lines) out.push_back(l.ToUtf8());
        return out;
    }
    void Clear() {
        lines.clear();
        targets.clear();
    }

    std::vector<CString> lines;
    std::vector<UINT> targets;  // the log targets of each line
};

// Only compared, never read through.
inline CWdeDoc* FakeProject() {
    static int token;
    return reinterpret_cast<CWdeDoc*>(&token);
}

}  // namespace testutil
