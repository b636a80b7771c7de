// Tests of the registry: values of every type, sizes and buffer rules,
// enumeration order, persistence across a reload and a damaged file.
#include "platform/platform.h"

#include "tests/common/ScopedDataRoot.h"

#include <optional>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

// Drives the registry calls against a data root of its own for each test, then checks both the
// answers in memory and what comes back from registry.xml. One table of sample values is written,
// read back, and read again after ReloadRegistry, so the same expectations cover both states. The
// file is read on the first registry call after a reload, not by the reload itself. Tests that
// plant their own file therefore reload first, write the file next and only then open a key.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dataRoot.emplace("registry");
        m_root = m_dataRoot->Path();
    }
    void TearDown() override { m_dataRoot.reset(); }
    // A failed create is recorded without ending the test, and the handle then stays null. The
    // caller owns the handle and closes it; disposition may be left out when new or existing does
    // not matter.
    HKEY Create(HKEY parent, const char16_t* path, DWORD* disposition = nullptr) {
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, disposition),
                  ERROR_SUCCESS);
        return k;
    }
    // Optional so that the root is built in SetUp and dropped in TearDown, not with the fixture
    // object.
    std::optional<testutil::ScopedDataRoot> m_dataRoot;
    std::string m_root;
};

struct TypedValue {
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> data;
};

std::vector<BYTE> Wide(std::u16string_view s) {
    std::vector<BYTE> out;
    for (char16_t c : s) {
        out.push_back(BYTE(c & 0xFF));
        out.push_back(BYTE(c >> 8));
    }
    return out;
}

const std::vector<TypedValue>& SampleValues() {
    // Order matters: the persistence test expects "Folder" at index 1, right after the value with
    // the empty name. The list value passes its length of 9 units because the string constructor
    // would otherwise stop at the first NUL, after "one".
    static const std::vector<TypedValue> values = {
        {u"", REG_SZ, Wide(std::u16string(u"default") + u'\0')},
        {u"Folder", REG_SZ, Wide(std::u16string(u"\\Storage Card\\Web <&\"\u00e9\u4e2d>") + u'\0')},
        {u"Path", REG_EXPAND_SZ, Wide(std::u16string(u"%TEMP%\\x") + u'\0')},
        {u"List", REG_MULTI_SZ, Wide(std::u16string(u"one\0two\0\0", 9))},
        {u"Port", REG_DWORD, {0x50, 0x00, 0x01, 0x80}},
        {u"Blob", REG_BINARY, {0x00, 0xFF, 0x10}},
        {u"Empty", REG_BINARY, {}},
        {u"Odd", REG_SZ, {'a', 0, 'b'}},  // not a terminated string: kept byte for byte
        {u"Line\nBreak", REG_SZ, Wide(std::u16string(u"a\r\nb\tc") + u'\0')},
    };
    return values;
}

void ExpectValues(HKEY key) {
    // Each value is read twice, first for type and size only, then for the data. An ASSERT that
    // fails here leaves this helper, but the calling test goes on.
    for (const TypedValue& v : SampleValues()) {
        DWORD type = 99, size = 0;
        ASSERT_EQ(RegQueryValueExW(key, v.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS) << plat::ToUtf8(v.name);
        EXPECT_EQ(type, v.type);
        EXPECT_EQ(size, v.data.size());
        // Four bytes more than needed, so the second call must lower cb to the real size. It also
        // keeps the buffer non-empty for the value without data.
        std::vector<BYTE> buf(size + 4, 0xCC);
        DWORD cb = static_cast<DWORD>(buf.size());
        ASSERT_EQ(RegQueryValueExW(key, v.name, nullptr, &type, buf.data(), &cb), ERROR_SUCCESS);
        EXPECT_EQ(cb, v.data.size());
        buf.resize(cb);
        EXPECT_EQ(buf, v.data) << plat::ToUtf8(v.name);
    }
}

TEST_F(RegistryTest, EveryTypeRoundTripsAndPersists) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Comm\\HTTPD\\VROOTS\\/webserver");
    for (const TypedValue& v : SampleValues())
        ASSERT_EQ(RegSetValueExW(key, v.name, 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size())),
                  ERROR_SUCCESS);
    ExpectValues(key);
    RegCloseKey(key);

    // Drops what is held in memory, so the checks below can pass only on what reached the file.
    // The path is reopened in other letter case, since key lookup ignores case.
    plat::ReloadRegistry();
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"comm\\httpd\\vroots\\/WEBSERVER", 0, KEY_READ, &key), ERROR_SUCCESS);
    ExpectValues(key);
    // The value order survives the file too.
    WCHAR name[64];
    DWORD cch = 64;
    ASSERT_EQ(RegEnumValueW(key, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // On return cch counts characters without the NUL, here 6.
    EXPECT_EQ(std::u16string(name, cch), u"Folder");
    RegCloseKey(key);
}

TEST_F(RegistryTest, QueryBufferRules) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Test");
    const std::u16string text = u"abcdef";
    std::u16string withNul = text;
    withNul.push_back(u'\0');
    std::vector<BYTE> data = Wide(withNul);
    ASSERT_EQ(RegSetValueExW(key, u"Name", 0, REG_SZ, data.data(), DWORD(data.size())), ERROR_SUCCESS);
    BYTE small[4];
    DWORD cb = sizeof small, type = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"name", nullptr, &type, small, &cb), ERROR_MORE_DATA);
    // Six letters and the NUL make 7 units of 2 bytes. The call reports the full size even though
    // only 4 bytes were offered.
    EXPECT_EQ(cb, 14u);  // bytes, with the NUL
    EXPECT_EQ(type, REG_SZ);
    // A buffer without a size is refused, while leaving out both, as in the next call, just asks
    // whether the value exists.
    EXPECT_EQ(RegQueryValueExW(key, u"Name", nullptr, nullptr, small, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExW(key, u"Name", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, nullptr, nullptr, &cb), ERROR_FILE_NOT_FOUND);

    DWORD d = 42;
    ASSERT_EQ(RegSetValueExW(key, u"Count", 0, REG_DWORD, reinterpret_cast<BYTE*>(&d), 4), ERROR_SUCCESS);
    // Setting a value does not check that the length suits the type: 2 bytes are accepted as a
    // REG_DWORD, and below 2 bytes as a string without its NUL. The typed getters are the ones
    // that reject them.
    ASSERT_EQ(RegSetValueExW(key, u"Short", 0, REG_DWORD, reinterpret_cast<BYTE*>(&d), 2), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, u"Raw", 0, REG_SZ, reinterpret_cast<const BYTE*>("ab"), 2), ERROR_SUCCESS);
    // Expected results of RegGetDword and RegGetString for the same value. Type is judged before
    // content: "Short" is a mismatch when read as a string, but invalid data when read as a
    // number.
    struct Case {
        const char16_t* name;
        LONG dword, string;
    } cases[] = {
        {u"Count", ERROR_SUCCESS, ERROR_DATATYPE_MISMATCH},       {u"Name", ERROR_DATATYPE_MISMATCH, ERROR_SUCCESS},
        {u"Short", ERROR_INVALID_DATA, ERROR_DATATYPE_MISMATCH},  {u"Raw", ERROR_DATATYPE_MISMATCH, ERROR_INVALID_DATA},
        {u"Missing", ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        DWORD got = 0;
        std::u16string s;
        EXPECT_EQ(plat::RegGetDword(HKEY_CURRENT_USER, u"Software\\Test", c.name, &got), c.dword)
            << plat::ToUtf8(c.name);
        EXPECT_EQ(plat::RegGetString(HKEY_CURRENT_USER, u"Software\\Test", c.name, &s), c.string)
            << plat::ToUtf8(c.name);
        if (c.dword == ERROR_SUCCESS) {
            EXPECT_EQ(got, 42u);
        }
        if (c.string == ERROR_SUCCESS) {
            // The getter strips the stored NUL; text has none.
            EXPECT_EQ(s, text);
        }
    }
    EXPECT_EQ(RegDeleteValueW(key, u"COUNT"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, u"Count"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryTest, KeysEnumerationAndDeletion) {
    DWORD disp = 0;
    HKEY app = Create(HKEY_CLASSES_ROOT, u".hmiprj", &disp);
    EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
    RegCloseKey(Create(HKEY_CLASSES_ROOT, u".HMIPRJ", &disp));
    EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
    // Created out of order on purpose. The third path makes three levels in one call, of which
    // only "beta" is a direct child of app.
    for (const char16_t* n : {u"zeta", u"Alpha", u"beta\\deep\\deeper", u"Gamma"}) RegCloseKey(Create(app, n));
    std::vector<std::u16string> names;
    WCHAR name[16];
    for (DWORD i = 0;; ++i) {
        // Reset on each round, because the call replaces the capacity with the length of the name
        // it returned.
        DWORD cch = 16;
        LONG rc = RegEnumKeyExW(app, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        names.emplace_back(name, cch);
    }
    // Sorted without regard to case; a plain comparison of character codes would put "Gamma"
    // before "beta".
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"beta", u"Gamma", u"zeta"}));
    // "Alpha" needs 5 characters and a NUL, so 4 is too short.
    DWORD cch = 4;
    EXPECT_EQ(RegEnumKeyExW(app, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    DWORD subKeys = 0, maxSub = 0, values = 9;
    ASSERT_EQ(RegQueryInfoKeyW(app, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 4u);
    // The longest direct child name in characters, without NUL: "Alpha" or "Gamma".
    EXPECT_EQ(maxSub, 5u);
    EXPECT_EQ(values, 0u);

    HKEY deep;
    ASSERT_EQ(RegOpenKeyExW(app, u"BETA\\Deep", 0, KEY_READ, &deep), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(app, u"beta"), ERROR_SUCCESS);  // with its sub-keys
    // A handle opened before the deletion stays valid as a handle and still has to be closed, but
    // writing through it reports the deleted key.
    EXPECT_EQ(RegSetValueExW(deep, u"x", 0, REG_BINARY, nullptr, 0), ERROR_KEY_DELETED);
    RegCloseKey(deep);
    HKEY k;
    EXPECT_EQ(RegOpenKeyExW(app, u"beta\\deep", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(app, u"beta"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(app, u"\\Alpha", 0, KEY_READ, &k), ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegFlushKey(app), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(app), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(app), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExW(app, u"", nullptr, nullptr, nullptr, &cch), ERROR_INVALID_HANDLE);
    // Closing a predefined root succeeds, unlike the second close of app above.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(RegistryTest, DamagedFileIsSetAsideAndTheRegistryStartsEmpty) {
    for (const char* damaged :
         {"<registry><key name=\"HKEY_LOCAL_MACHINE\"><key",  // truncated
          "<registry><key name=\"HKEY_NOWHERE\"/></registry>",
          "<registry><key name=\"HKEY_USERS\"><value name=\"v\" type=\"3\" hex=\"0g\"/></key></registry>",
          "\x01\x02 not xml"}) {
        // Must come before the write, so that the next open reads the damaged file. It also
        // forgets the "Comm" key made in the previous round, which would otherwise be found.
        plat::ReloadRegistry();
        std::ofstream(m_root + "/registry.xml") << damaged;
        HKEY k;
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Comm", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND) << damaged;
        std::ifstream bad(m_root + "/registry.xml.bad");
        // The extra parentheses keep this from being parsed as a function declaration. Matching
        // this round's text also shows that an older .bad file is replaced.
        std::string kept((std::istreambuf_iterator<char>(bad)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kept, damaged);
        // The registry works on: a change writes a good file again.
        HKEY c = Create(HKEY_LOCAL_MACHINE, u"Comm");
        RegCloseKey(c);
        plat::ReloadRegistry();
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Comm", 0, KEY_READ, &k), ERROR_SUCCESS);
        RegCloseKey(k);
        unlink((m_root + "/registry.xml").c_str());
    }
}

// Something that is not a settings file in the registry's place is refused
// without waiting on it or reading without end, and the next change puts a
// file there; what a link pointed at is not touched.
TEST_F(RegistryTest, ARegistryThatIsNotAFileIsRefusedAndReplacedOnSave) {
    std::ofstream(m_root + "/outside.xml") << "<registry/>";
    // 17 MiB of blanks, so the oversized file is well-formed XML and its size is the only thing
    // against it.
    const std::string big(17u << 20, ' ');
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"a FIFO", [](const std::string& f) { ASSERT_EQ(mkfifo(f.c_str(), 0666), 0); }},
        {"a link to an endless device", [](const std::string& f) { ASSERT_EQ(symlink("/dev/zero", f.c_str()), 0); }},
        {"a folder", [](const std::string& f) { ASSERT_EQ(mkdir(f.c_str(), 0777), 0); }},
        {"far too large", [&](const std::string& f) { std::ofstream(f) << "<registry>" << big << "</registry>"; }},
        {"a link to another file",
         [&](const std::string& f) { ASSERT_EQ(symlink((m_root + "/outside.xml").c_str(), f.c_str()), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = m_root + "/registry.xml";
        plat::ReloadRegistry();
        c.make(file);
        HKEY k;
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Comm", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
        HKEY created = nullptr;
        LONG rc =
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Comm", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr);
        // The result is not asserted, because a folder in the file's place is also exempt from the
        // replacement check below.
        if (rc == ERROR_SUCCESS) RegCloseKey(created);
        struct stat st {};
        if (std::string(c.what) != "a folder") {
            // lstat looks at the entry itself. With stat, a link left in place to outside.xml
            // would pass as a regular file.
            ASSERT_EQ(lstat(file.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode)) << "a new file took the place";
        }
        std::ifstream outside(m_root + "/outside.xml");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(outside), {}), "<registry/>");
        // Clears a folder as well as a file, and removes a link without following it. Without this
        // the next mkfifo, symlink or mkdir would fail on an existing name.
        std::filesystem::remove_all(file);
    }
}

TEST_F(RegistryTest, ConcurrentWritersKeepEveryValue) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Concurrent");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([key, t] {
            // Four threads share one handle and write 20 names each, such as "v2-13", with no
            // overlap. Results are not checked here; a lost write shows up in the final count.
            for (DWORD i = 0; i < 20; ++i) {
                std::u16string name = plat::FromUtf8("v" + std::to_string(t) + "-" + std::to_string(i));
                RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4);
            }
        });
    // All writers must be done before the handle they use is closed.
    for (auto& th : threads) th.join();
    RegCloseKey(key);
    plat::ReloadRegistry();
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Concurrent", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    // 4 threads times 20 values, counted after the reload and so from the file.
    EXPECT_EQ(values, 80u);
    RegCloseKey(key);
}

}  // namespace
