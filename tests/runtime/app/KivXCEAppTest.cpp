// Tests of the application's profile readers: settings file, registry profile
// fallback, defaults, and the "%u" parsing of integers.
#include "platform/platform.h"

#include "tests/common/ScopedDataRoot.h"

#include "runtime/app/KivXCEApp.h"

#include "platform/win32/PathMap.h"
#include "platform/win32/Registry.h"

#include <optional>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dataRoot.emplace("profile");
        m_root = m_dataRoot->Path();
        m_app.SetSettingsFilePath(u"\\solvanehmice.ini");
    }
    void TearDown() override { m_dataRoot.reset(); }
    void WriteSettings(const std::string& body) {
        std::ofstream(m_root + "/solvanehmice.ini", std::ios::binary)
            << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<Settings>" << body << "</Settings>";
        m_app.SetSettingsFilePath(u"\\solvanehmice.ini");
    }
    void PutRegistryDword(const char16_t* key, DWORD v) {
        HKEY h = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Vendor\\SolvaneHMICE\\General", 0,
                                                 nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr));
        RegSetValueExW(h, key, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
        RegCloseKey(h);
    }
    std::optional<testutil::ScopedDataRoot> m_dataRoot;
    std::string m_root;
    CKivXCEApp m_app;
};

TEST_F(ProfileTest, IntegerTextIsParsedLikeScanfU) {
    struct Case {
        const char* text;
        UINT expected;
    } cases[] = {
        {"200", 200}, {"  42", 42}, {"+7", 7},           {"12abc", 12},
        {"abc", 77},  {"", 77},     {"-1", 0xFFFFFFFFu}, {"4294967297", 1},
    };
    for (const Case& c : cases) {
        WriteSettings(std::string("<General><Key>") + c.text + "</Key></General>");
        EXPECT_EQ(c.expected, m_app.GetProfileInt(u"General", u"Key", 77)) << c.text;
    }
}

TEST_F(ProfileTest, MissingPiecesFallBackToRegistryThenDefault) {
    m_app.SetRegistryKey(u"Vendor");
    PutRegistryDword(u"Key", 5);
    // No file at all.
    EXPECT_EQ(5u, m_app.GetProfileInt(u"General", u"Key", 9));
    EXPECT_EQ(9u, m_app.GetProfileInt(u"General", u"Other", 9));
    // Missing key, missing section, wrong root, malformed document.
    const char* bodies[] = {"<General><Else>1</Else></General>", "<Help><Key>1</Key></Help>"};
    for (const char* body : bodies) {
        WriteSettings(body);
        EXPECT_EQ(5u, m_app.GetProfileInt(u"General", u"Key", 9)) << body;
    }
    std::ofstream(m_root + "/solvanehmice.ini") << "<Other><General><Key>1</Key></General></Other>";
    m_app.SetSettingsFilePath(u"\\solvanehmice.ini");
    EXPECT_EQ(5u, m_app.GetProfileInt(u"General", u"Key", 9));
    std::ofstream(m_root + "/solvanehmice.ini") << "<Settings><General><Key>1</Key>";
    m_app.SetSettingsFilePath(u"\\solvanehmice.ini");
    EXPECT_EQ(5u, m_app.GetProfileInt(u"General", u"Key", 9));
}

TEST_F(ProfileTest, NonNumericFileValueDoesNotConsultRegistry) {
    m_app.SetRegistryKey(u"Vendor");
    PutRegistryDword(u"Key", 5);
    WriteSettings("<General><Key>letters</Key></General>");
    EXPECT_EQ(9u, m_app.GetProfileInt(u"General", u"Key", 9));
}

TEST_F(ProfileTest, StringsTakeEmptyElementsAndFallBack) {
    WriteSettings("<General><Empty></Empty><Name>Caf\xE9</Name></General>");
    EXPECT_EQ(CString(u""), m_app.GetProfileString(u"General", u"Empty", u"dflt"));
    EXPECT_EQ(CString(u"Caf\u00E9"), m_app.GetProfileString(u"General", u"Name", u"dflt"));
    EXPECT_EQ(CString(u"dflt"), m_app.GetProfileString(u"General", u"Missing", u"dflt"));
}

TEST_F(ProfileTest, Utf16FileWithByteOrderMarkIsRead) {
    const std::u16string doc = u"<?xml version=\"1.0\" encoding=\"UTF-16\" ?>\r\n<Settings><General><Key>31"
                               u"</Key></General></Settings>";
    std::string bytes = "\xFF\xFE";
    for (char16_t c : doc) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    std::ofstream(m_root + "/solvanehmice.ini", std::ios::binary) << bytes;
    m_app.SetSettingsFilePath(u"\\solvanehmice.ini");
    EXPECT_EQ(31u, m_app.GetProfileInt(u"General", u"Key", 9));
}

TEST_F(ProfileTest, DefaultPathIsModulePathWithIni) {
    CKivXCEApp app;
    const std::u16string path = app.GetSettingsFilePath();
    ASSERT_GE(path.size(), 4u);
    EXPECT_EQ(u".ini", path.substr(path.size() - 4));
    for (char16_t c : path) EXPECT_FALSE(c >= u'A' && c <= u'Z');
}

}  // namespace
