// Helpers of the screen tests: screen files in a data root of their own.
#pragma once

#include "platform/platform.h"

#include "platform/win32/PathMap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/ScreenProject.h"
#include "runtime/screens/SynopticView.h"
#include "tests/common/ScopedDataRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace screentest {

// Objects carry their binary form, and screens their compiled files, only
// while the runtime runs.
struct Running {
    Running() { GetGlobalData().m_bRunning = true; }
    ~Running() { GetGlobalData().m_bRunning = false; }
};

// A screen's view in a frame of its own, shown at the top left.
struct ViewFrame {
    explicit ViewFrame(CResourceSynoptic& screen, int w = 200, int h = 100) {
        CCreateContext ctx;
        ctx.m_pNewViewClass = RUNTIME_CLASS(CSynopticView);
        ctx.m_pCurrentDoc = &screen;
        frame = new CFrameWnd;
        EXPECT_TRUE(frame->Create(nullptr, u"S", WS_POPUP | WS_VISIBLE, CRect(0, 0, w, h), nullptr, nullptr, 0, &ctx));
        view = dynamic_cast<CSynopticView*>(frame->GetActiveView());
        EXPECT_NE(view, nullptr);
        frame->InitialUpdateFrame(&screen, TRUE);
    }
    ~ViewFrame() {
        if (frame) frame->DestroyWindow();
    }
    void Close() {
        frame->DestroyWindow();
        frame = nullptr;
        view = nullptr;
    }
    CFrameWnd* frame = nullptr;
    CSynopticView* view = nullptr;
};

inline std::string XmlFile(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<KivResource>\r\n" + body + "\r\n</KivResource>\r\n";
}

class ScreenFiles {
public:
    explicit ScreenFiles(const std::string& tag) : m_root(tag) {
        std::filesystem::create_directories(m_root.Path() + "/Proj/RESOURCES");
    }
    // "\Proj\RESOURCES\<name>" on the host.
    std::string Host(const std::string& name) const { return m_root.Path() + "/Proj/RESOURCES/" + name; }
    CString Windows(const std::string& name) const { return CString(u"\\Proj\\RESOURCES\\") + CString(name.c_str()); }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(Host(name), std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(Host(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Host(name)); }
    // Moves the file's last-write time by the seconds given.
    void Shift(const std::string& name, int seconds) const {
        auto t = std::filesystem::last_write_time(Host(name));
        std::filesystem::last_write_time(Host(name), t + std::chrono::seconds(seconds));
    }
    const std::string& Root() const { return m_root.Path(); }

private:
    testutil::ScopedDataRoot m_root;
};

// A UTF-16 little-endian text file with its byte-order mark.
inline std::string Utf16File(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// The project side of a screen with neutral answers; tests set what they look
// at. Paths are empty unless a root is given ("\\Proj\\" for ScreenFiles).
class StubScreenProject : public IScreenProject {
public:
    explicit StubScreenProject(CDBVariableDoc* db = nullptr, CString root = {}) : m_db(db), m_root(std::move(root)) {}
    ScreenDefaults GetScreenDefaults(CWdeDoc*) override { return {}; }
    CString GetResourcesPath(CWdeDoc*) override { return Under(u"RESOURCES\\"); }
    CString GetProjectFolder(CWdeDoc*) override { return m_root; }
    CString GetDataLoggerPath(CWdeDoc*) override { return Under(u"DLOGGERS\\"); }
    CString GetDataPath(CWdeDoc*) override { return Under(u"DATA\\"); }
    bool StoresResourcesCiphered(CWdeDoc*) override { return false; }
    CDBVariableDoc* GetDatabase(CWdeDoc*) override { return m_db; }
    bool IsNormalRun(CWdeDoc*) override { return true; }
    CDocTemplate* GetScreenTemplate(bool) override { return nullptr; }
    void GetCurrentScreen(CWdeDoc*, CString& path, CString& parameters, CWdeDoc*& owner) override {
        path.Empty();
        parameters.Empty();
        owner = nullptr;
    }
    void SetCurrentScreen(CWdeDoc*, const CString&, const CString&, CWdeDoc*) override {}
    void AddScreenToHistory(CWdeDoc*, const CString&, const CString&, CWdeDoc*) override {}
    bool PopHistory(CWdeDoc*, CWdeDoc*&, CString&, CString&) override { return false; }
    CWdeDoc* GetPreviousScreenDocument(CWdeDoc*) override { return nullptr; }
    CString GetPreviousScreenName(CWdeDoc*) override { return {}; }
    CString GetStartupScreenName(CWdeDoc*) override { return {}; }
    bool SetHistoryNavigation(CWdeDoc*, bool) override { return false; }
    // Records the name; answers openAnswer.
    BOOL OpenScreen(CWdeDoc*, const CString& name, int, const CString&) override {
        opened.push_back(name.ToUtf8());
        return openAnswer;
    }
    BOOL OpenStartupScreen(CWdeDoc*) override { return FALSE; }
    CResourceSynoptic* FindScreen(CWdeDoc*, const CString& name) override {
        auto it = screens.find(name.ToUtf8());
        return it == screens.end() ? nullptr : it->second.get();
    }
    void AddLoadedResource(CWdeDoc*, CResourceSynoptic*) override {}
    void RemoveLoadedResource(CWdeDoc*, CResourceSynoptic*) override {}
    CString GetScreenNameById(CWdeDoc*, int id) override {
        for (auto& [name, screen] : screens)
            if (screen->ID > 0 && screen->ID == id) return CString(name.c_str());
        return {};
    }

    std::map<std::string, std::unique_ptr<CResourceSynoptic>> screens;
    std::vector<std::string> opened;
    BOOL openAnswer = TRUE;

private:
    CString Under(const char16_t* folder) const { return m_root.IsEmpty() ? m_root : m_root + folder; }
    CDBVariableDoc* m_db;
    CString m_root;
};

}  // namespace screentest
