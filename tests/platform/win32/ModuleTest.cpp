// Tests of LoadLibrary, GetProcAddress and FreeLibrary with modules built for
// the tests (see modules/).
#include "platform/platform.h"

#include <gtest/gtest.h>

namespace {

typedef int (*IntFn)();

// The detour through void (*)() is the function pointer type that compilers accept as a neutral
// step between unrelated signatures. A name that is not found stays null through both casts, so
// callers compare the result with nullptr before calling it.
IntFn Entry(HMODULE h, const char* name) {
    return reinterpret_cast<IntFn>(reinterpret_cast<void (*)()>(GetProcAddress(h, name)));
}

class ModuleTest : public ::testing::Test {
protected:
    // The data root belongs to the process, not to the fixture, so a root left set by one test
    // would change how the next one finds its modules.
    void TearDown() override { plat::SetDataRoot(""); }
    // The folder of the running test program. ShmiTestModule lies directly in it and SubModule one
    // level down in win32-test-modules.
    std::string m_bin = plat::ProgramFolder();
};

// The first two rows name a root that does not exist, so a hit there cannot have come from the
// data root.
TEST_F(ModuleTest, NameRulesFindTheModule) {
    struct Case {
        std::string root;
        std::string cwd;  // empty: unchanged
        const char16_t* name;
        // What ShmiModuleId returns: 1 from ShmiTestModule and 2 from SubModule, so loading the
        // wrong file is noticed as well as loading none.
        int id;
    } cases[] = {
        {"/nonexistent-root", "", u"ShmiTestModule.dll", 1},  // program folder first
        {"/nonexistent-root", "", u"ShmiTestModule", 1},  // extension added
        {m_bin, "", u"\\win32-test-modules\\SUBMODULE.DLL", 2},  // path mapping, any case
        {"/nonexistent-root", m_bin, u"win32-test-modules/SubModule.dll", 2},  // relative to the current folder
        {m_bin + "/win32-test-modules", "", u"SubModule.dll", 2},  // then the data root
    };
    for (const Case& c : cases) {
        plat::SetDataRoot(c.root);
        char old[4096];
        ASSERT_TRUE(getcwd(old, sizeof old));
        if (!c.cwd.empty()) {
            ASSERT_EQ(chdir(c.cwd.c_str()), 0);
        }
        HMODULE h = LoadLibraryW(c.name);
        // Goes back before the handle is checked: a failed ASSERT leaves the test at once and
        // would strand the later tests in the other folder.
        ASSERT_EQ(chdir(old), 0);
        ASSERT_NE(h, nullptr) << plat::ToUtf8(c.name) << ": " << plat::LastModuleErrorText();
        auto id = Entry(h, "ShmiModuleId");
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(id(), c.id) << plat::ToUtf8(c.name);
        // Gives back this row's reference, so that none is carried over into the next row.
        EXPECT_TRUE(FreeLibrary(h));
    }
}

TEST_F(ModuleTest, ReferenceCountKeepsTheModuleLoaded) {
    HMODULE a = LoadLibraryW(u"ShmiTestModule.dll");
    ASSERT_NE(a, nullptr) << plat::LastModuleErrorText();
    HMODULE b = LoadLibraryW(u"ShmiTestModule.dll");
    EXPECT_EQ(a, b);
    auto calls = Entry(a, "ShmiModuleCalls");
    ASSERT_NE(calls, nullptr);
    // The counter's starting value is not assumed; the test relies on the next call giving one
    // more.
    int first = calls();
    // Two loads gave one handle, so this takes the count from 2 to 1 and the function pointer must
    // stay callable.
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_EQ(GetModuleHandleW(u"ShmiTestModule.dll"), b);
    EXPECT_EQ(calls(), first + 1);  // still the same loaded image
    WCHAR path[MAX_PATH];
    // With the program folder as data root, the module's path shortens to a backslash and the file
    // name. The name asked for ended in .dll, the one reported is the real file's .so.
    plat::SetDataRoot(m_bin);
    DWORD len = GetModuleFileNameW(b, path, MAX_PATH);
    EXPECT_EQ(std::u16string(path, len), u"\\ShmiTestModule.so");
    EXPECT_TRUE(FreeLibrary(b));
    // A third free has no load to match and must be refused.
    EXPECT_FALSE(FreeLibrary(b));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetModuleHandleW(u"ShmiTestModule.dll"), nullptr);
}

TEST_F(ModuleTest, Failures) {
    EXPECT_EQ(LoadLibraryW(u"NoSuchModule.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_NE(plat::LastModuleErrorText().find("NoSuchModule.so"), std::string::npos);
    EXPECT_EQ(LoadLibraryW(u""), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    HMODULE h = LoadLibraryW(u"ShmiTestModule.dll");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetProcAddress(h, "NoSuchEntry"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_FALSE(plat::LastModuleErrorText().empty());
    // A pointer value this small is an ordinal by the Windows convention, not a string, so it must
    // be refused without being read as text.
    EXPECT_EQ(GetProcAddress(h, reinterpret_cast<LPCSTR>(uintptr_t{1})), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    FreeLibrary(h);
    // An invented handle has to be recognised as unknown instead of being followed as a pointer.
    EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(uintptr_t{0x1234}), "x"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ModuleTest, ModuleOfAnAddress) {
    HMODULE h = LoadLibraryW(u"ShmiTestModule.dll");
    ASSERT_NE(h, nullptr);
    const std::u16string path = plat::ModulePathOfAddress(reinterpret_cast<const void*>(Entry(h, "ShmiModuleId")));
    // Compares the last component alone, as the folder depends on the data root. Without a
    // backslash, rfind gives npos, npos + 1 wraps to 0 and the whole text is compared.
    EXPECT_EQ(plat::ToUtf8(path).substr(plat::ToUtf8(path).rfind('\\') + 1), "ShmiTestModule.so");
    WCHAR viaHandle[1024];
    ASSERT_GT(GetModuleFileNameW(h, viaHandle, 1024), 0u);
    EXPECT_EQ(path, std::u16string(viaHandle));
    FreeLibrary(h);
    // A static variable lies in the program's own image, which a local on the stack would not.
    static int inProgram = 0;
    WCHAR self[1024];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, 1024), 0u);
    EXPECT_EQ(plat::ModulePathOfAddress(&inProgram), std::u16string(self));
    EXPECT_TRUE(plat::ModulePathOfAddress(nullptr).empty());
}

TEST_F(ModuleTest, TheProgramItself) {
    HMODULE self = GetModuleHandleW(nullptr);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self, GetModuleHandleW(nullptr));
    EXPECT_NE(GetProcAddress(self, "getpid"), nullptr);  // the global scope
}

int SystemAnswer() { return 42; }

TEST_F(ModuleTest, SystemLibrariesOfThePlatformAreProvidedByTheProcess) {
    // Registered once before the loop; the three spellings of the name must all reach this one
    // export.
    plat::RegisterSystemExport(u"coredll.dll", "TestAnswer",
                               reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&SystemAnswer)));
    for (const char16_t* name : {u"coredll.dll", u"Coredll.dll", u"COREDLL"}) {
        HMODULE h = LoadLibraryW(name);
        ASSERT_NE(h, nullptr) << plat::ToUtf8(name);
        IntFn fn = Entry(h, "TestAnswer");
        ASSERT_NE(fn, nullptr);
        EXPECT_EQ(fn(), 42);
        EXPECT_EQ(Entry(h, "NoSuchExport"), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
        EXPECT_EQ(GetModuleHandleW(name), h);
        WCHAR path[64];
        EXPECT_GT(GetModuleFileNameW(h, path, 64), 0u);
        // The reported path is the same whichever spelling was loaded.
        EXPECT_EQ(plat::ToUtf8(path), "\\Windows\\coredll.dll");
        EXPECT_TRUE(FreeLibrary(h));
        // Never unloaded: the handle stays good after its last free.
        EXPECT_NE(Entry(h, "TestAnswer"), nullptr);
    }
    // A path names a file, never the built-in library.
    EXPECT_EQ(LoadLibraryW(u"\\NoFolder\\coredll.dll"), nullptr);
}

}  // namespace
