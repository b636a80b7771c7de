// Helpers of the application tests: a project folder of its own below the
// data root, written file by file, and the lines of the output window.
#pragma once

#include "platform/platform.h"

#include "platform/win32/PathMap.h"
#include "runtime/shell/DynHistoryCtrl.h"
#include "runtime/shell/TabViewBar.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace apptest {

namespace fs = std::filesystem;

// "<data root>/app_<pid>_<test>", removed again at the end.
class ProjectFolder {
public:
    ProjectFolder() {
        const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_name = "app_" + std::to_string(getpid()) + "_" + test;
        m_host = fs::path(plat::DataRoot()) / m_name;
        fs::remove_all(m_host);
        fs::create_directories(m_host);
    }
    ~ProjectFolder() { fs::remove_all(m_host); }
    ProjectFolder(const ProjectFolder&) = delete;
    ProjectFolder& operator=(const ProjectFolder&) = delete;

    // The Windows path of a file in the folder.
    CString Path(const std::string& name) const { return CString(plat::FromUtf8("\\" + m_name + "\\" + name)); }
    fs::path Host(const std::string& name) const { return m_host / name; }
    void Write(const std::string& name, const std::string& text) const {
        fs::create_directories(Host(name).parent_path());
        std::ofstream(Host(name), std::ios::binary) << text;
    }
    bool Exists(const std::string& name) const { return fs::exists(Host(name)); }
    std::string Read(const std::string& name) const {
        std::ifstream in(Host(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string m_name;
    fs::path m_host;
};

inline std::string Section(const std::string& root, const std::string& body, const std::string& clsid = "") {
    std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<" + root + ">\n" + body;
    if (!clsid.empty()) text += "<CLSID>" + clsid + "</CLSID>\n";
    return text + "</" + root + ">\n";
}

// The texts of the "System" page's lines after their time stamps: the shown
// lines and those still waiting, since the page's flush timer may have moved
// some while a test pumped its messages.
inline std::vector<std::u16string> SystemTexts() {
    std::vector<std::u16string> texts;
    CTabViewBar* bar = GetOutputWindow();
    if (!bar || !bar->FindPage(u"System")) return texts;
    CDynHistoryCtrl* page = bar->FindPage(u"System");
    auto lines = page->GetVisibleLines();
    const auto pending = page->GetPendingLines();
    lines.insert(lines.end(), pending.begin(), pending.end());
    for (const auto& line : lines) {
        std::u16string t = line.text.GetString();
        // "M/D/YYYY H:MM:SS AM text"
        size_t at = 0;
        for (int blanks = 0; blanks < 3 && at != std::u16string::npos; ++blanks) {
            at = t.find(u' ', at);
            if (at != std::u16string::npos) ++at;
        }
        texts.push_back(at == std::u16string::npos ? t : t.substr(at));
    }
    return texts;
}

inline bool HasText(const std::vector<std::u16string>& texts, const std::u16string& part) {
    for (const auto& t : texts)
        if (t.find(part) != std::u16string::npos) return true;
    return false;
}

inline size_t CountText(const std::vector<std::u16string>& texts, const std::u16string& part) {
    size_t n = 0;
    for (const auto& t : texts)
        if (t.find(part) != std::u16string::npos) ++n;
    return n;
}

// The output window for one test, with room for every line a test writes.
class OutputWindow {
public:
    OutputWindow() {
        m_saved = GetGlobalData().m_nMaxProcessingLogLine;
        GetGlobalData().m_nMaxProcessingLogLine = 10000;
        CreateHeadlessOutputWindow();
    }
    ~OutputWindow() {
        DestroyOutputWindow();
        GetGlobalData().m_nMaxProcessingLogLine = m_saved;
    }

private:
    UINT m_saved;
};

// A SafeCommand file as the first process writes it (UTF-16); "type" is left
// out when kind is null.
inline CString WriteSafeCommandFile(const CString& path, const char16_t* kind, const CString& project,
                                    bool withPid = true) {
    markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite | markup::CMarkupArchive::ArchiveUnicode);
    EXPECT_TRUE(ar.Open(path.GetString(), true));
    ar.AddElem(u"SafeCommand");
    ar.IntoElem();
    if (kind) {
        ar.AddElem(u"type", kind);
        ar.SetAttrib(u"project", project.GetString());
        ar.SetAttrib(u"resource", u"Pumps");
        if (withPid) ar.SetAttrib(u"PID", 4242u);
        ar.SetAttrib(u"par", u"1,2");
    }
    ar.OutOfElem();
    EXPECT_TRUE(ar.Close());
    return path;
}

}  // namespace apptest
