// General helpers: rounding and angles, HLS colours against the platform's
// reference tables, serial-port texts, arrays as bytes, file helpers, the
// pumping wait and the thread-interface defaults.
#include "platform/platform.h"

#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/ThreadInterface.h"
#include "tests/platform/com/RefTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

namespace {

TEST(GeneralHelpers, RoundingAndAngles) {
    EXPECT_EQ(static_cast<int>(RoundHalfAway(-2.5)), -3);
    EXPECT_EQ(static_cast<int>(RoundHalfAway(2.5)), 3);
    EXPECT_EQ(static_cast<int>(RoundHalfAway(2.4)), 2);
    struct Case {
        double x, y, degrees;
    } cases[] = {
        {-1, -1, 225}, {1, -1, 315}, {0, 0, 0},  {0, 2, 90},  {0, -2, 270},
        {-3, 0, 180},  {3, 0, 0},    {1, 1, 45}, {-1, 1, 135},
    };
    for (const Case& c : cases) EXPECT_NEAR(AngleOfVector(c.x, c.y), c.degrees, 1e-9) << c.x << "," << c.y;
}

TEST(GeneralHelpers, RgbToHlsFollowsReferenceTable) {
    const auto rows = reftable::Load("g1_colorrgbtohls.tsv");
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.at("id"));
        WORD h = 0, l = 0, s = 0;
        RGBToHLS(static_cast<BYTE>(std::stoi(row.at("r"))), static_cast<BYTE>(std::stoi(row.at("g"))),
                 static_cast<BYTE>(std::stoi(row.at("b"))), h, l, s);
        EXPECT_EQ(h, std::stoi(row.at("h")));
        EXPECT_EQ(l, std::stoi(row.at("l")));
        EXPECT_EQ(s, std::stoi(row.at("s")));
        COLORREF back = HLSToRGB(h, l, s);
        EXPECT_EQ(static_cast<int>(back & 0xFF), std::stoi(row.at("back_r")));
        EXPECT_EQ(static_cast<int>((back >> 8) & 0xFF), std::stoi(row.at("back_g")));
        EXPECT_EQ(static_cast<int>((back >> 16) & 0xFF), std::stoi(row.at("back_b")));
    }
}

TEST(GeneralHelpers, HlsToRgbFollowsReferenceTable) {
    const auto rows = reftable::Load("g2_colorhlstorgb.tsv");
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.at("id"));
        COLORREF c = HLSToRGB(static_cast<WORD>(std::stoi(row.at("h"))), static_cast<WORD>(std::stoi(row.at("l"))),
                              static_cast<WORD>(std::stoi(row.at("s"))));
        EXPECT_EQ(static_cast<int>(c & 0xFF), std::stoi(row.at("r")));
        EXPECT_EQ(static_cast<int>((c >> 8) & 0xFF), std::stoi(row.at("g")));
        EXPECT_EQ(static_cast<int>((c >> 16) & 0xFF), std::stoi(row.at("b")));
    }
}

TEST(GeneralHelpers, SerialPortSettings) {
    struct Case {
        const char16_t* text;
        BOOL ok;
        DWORD baud;
        BYTE parity, data, stop;
    } cases[] = {
        {u"COM1:9600,E,8,0", TRUE, 9600, SERIAL_EVENPARITY, 8, SERIAL_ONESTOPBIT},
        {u"COM3:19200,o,7,2", TRUE, 19200, SERIAL_ODDPARITY, 7, SERIAL_TWOSTOPBITS},
        {u"COM2:115200,s,8,1", TRUE, 115200, SERIAL_SPACEPARITY, 8, SERIAL_ONE5STOPBITS},
        {u"COM1:9600,M,8,0", TRUE, 9600, SERIAL_MARKPARITY, 8, SERIAL_ONESTOPBIT},
        {u"COM1:9600,X,8,0", FALSE, 0, 0, 0, 0},
        {u"COM1:9600,N,8,3", FALSE, 0, 0, 0, 0},
        {u"COM1:9600,N,8", FALSE, 0, 0, 0, 0},
        {u"COM1:9600,", FALSE, 0, 0, 0, 0},
        {u"", FALSE, 0, 0, 0, 0},
        {u"COM1:99999999999,N,8,0", FALSE, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SerialPortSettings s;
        s.baudRate = 1;
        EXPECT_EQ(ParseSerialPortSettings(c.text, s), c.ok) << plat::ToUtf8(std::u16string_view(c.text));
        if (!c.ok) {
            EXPECT_EQ(s.baudRate, 1u); // left as it was
            continue;
        }
        EXPECT_EQ(s.baudRate, c.baud);
        EXPECT_EQ(s.parity, c.parity);
        EXPECT_EQ(s.dataBits, c.data);
        EXPECT_EQ(s.stopBits, c.stop);
    }
}

TEST(GeneralHelpers, VariantArrayToBytes) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_I2;
    v.parray = SafeArrayCreateVector(VT_I2, 1, 2);
    static_cast<SHORT*>(v.parray->pvData)[0] = 0x0201;
    static_cast<SHORT*>(v.parray->pvData)[1] = 0x0403;
    CByteArray bytes;
    VariantArrayToBytes(v, bytes);
    ASSERT_EQ(bytes.GetSize(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bytes[i], i + 1);
    VariantClear(&v);

    SAFEARRAYBOUND two[2] = {{2, 0}, {2, 0}};
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = SafeArrayCreate(VT_UI1, 2, two);
    VariantArrayToBytes(v, bytes);
    EXPECT_EQ(bytes.GetSize(), 0);
    VariantClear(&v);
    VARIANT scalar;
    VariantInit(&scalar);
    scalar.vt = VT_I4;
    bytes.SetSize(3);
    VariantArrayToBytes(scalar, bytes);
    EXPECT_EQ(bytes.GetSize(), 0);
}

CString TempName(const char* tag) {
    return CString(("shmi_helpers_" + std::string(tag) + "_" + std::to_string(GetCurrentProcessId()) + ".txt").c_str());
}

void WriteFile(const CString& path, const char* text) {
    CFile f(path, CFile::modeCreate | CFile::modeWrite);
    f.Write(text, static_cast<UINT>(std::strlen(text)));
}

TEST(GeneralHelpers, FileHelpers) {
    CString name = TempName("ro");
    WriteFile(name, "abc");
    SetFileAttributesW(name.GetString(), FILE_ATTRIBUTE_READONLY);
    ClearReadOnlyAttribute(name);
    EXPECT_EQ(GetFileAttributesW(name.GetString()) & FILE_ATTRIBUTE_READONLY, 0u);

    SetFileAttributesW(name.GetString(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(TruncateFileToEmpty(name));
    EXPECT_EQ(CFile(name, CFile::modeRead).GetLength(), 0u);
    EXPECT_TRUE(TruncateFileToEmpty(name)); // already empty
    ForceRemoveFile(name);
    EXPECT_EQ(GetFileAttributesW(name.GetString()), INVALID_FILE_ATTRIBUTES);
    ForceRemoveFile(name); // missing: quietly nothing
    EXPECT_FALSE(TruncateFileToEmpty(name));

    CString p(u"<CSIDL_PERSONAL>\\Data\\x.txt");
    ExpandPersonalFolderToken(p);
    EXPECT_EQ(p, CString(u"\\Data\\x.txt"));
    CString plain(u"\\Data\\x.txt");
    ExpandPersonalFolderToken(plain);
    EXPECT_EQ(plain, CString(u"\\Data\\x.txt"));
}

TEST(GeneralHelpers, WaitForObjectPumpingMessages) {
    HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(WaitForObjectPumpingMessages(ev, 0));
    // Messages arriving while waiting do not end the wait.
    PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0);
    std::thread setter([ev] { SetEvent(ev); });
    EXPECT_TRUE(WaitForObjectPumpingMessages(ev, INFINITE));
    setter.join();
    CloseHandle(ev);
}

TEST(GeneralHelpers, CollectProjectFilesSkipsGeneratedFiles) {
    std::u16string base = plat::FromUtf8("shmi_collect_" + std::to_string(GetCurrentProcessId()));
    CString root(base + u"\\");
    CString sub(base + u"\\Screens\\");
    ASSERT_TRUE(CreateDirectoryW(root.GetString(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(sub.GetString(), nullptr));
    const char16_t* names[] = {u"Project.hmiprj", u"Project.hmiprj_c", u"logo_c.jpg", u"a.scc", u"b.zip",
                               u"c.dynsettings", u"Screens\\Main.hmiscr", u"Screens\\Main.hmiscr_st",
                               u"Screens\\thumb_st.bmp"};
    for (const char16_t* n : names) WriteFile(CString(root.Str() + n), "x");

    CStringList all;
    CollectProjectFiles(root, all, TRUE, TRUE, CString(), FALSE, FALSE);
    std::set<std::u16string> got;
    for (POSITION pos = all.GetHeadPosition(); pos;) got.insert(all.GetNext(pos).Str());
    EXPECT_EQ(got, (std::set<std::u16string>{u"project.hmiprj", u"logo_c.jpg", u"c.dynsettings",
                                             u"screens\\main.hmiscr"}));

    CStringList top;
    CollectProjectFiles(root, top, FALSE, TRUE, CString(), TRUE, TRUE);
    EXPECT_EQ(top.GetCount(), 1); // project.hmiprj only

    for (const char16_t* n : names) DeleteFileW((root.Str() + n).c_str());
    RemoveDirectoryW(sub.GetString());
    RemoveDirectoryW(root.GetString());
}

TEST(GeneralHelpers, SoftInputPanelMissingOnThisHost) {
    EXPECT_FALSE(DynSipShowIM(1));
    EXPECT_FALSE(DynSipGetInfo(nullptr));
}

TEST(ThreadInterface, Defaults) {
    CThreadInterface t;
    EXPECT_EQ(t.RunningWord(), 0);
    EXPECT_TRUE(t.StartThreads(nullptr, nullptr));
    EXPECT_EQ(t.RunningWord(), 1);
    t.ResumeThreads();
    t.RequestStop();
    EXPECT_EQ(t.RunningWord(), 0);
    EXPECT_TRUE(t.WaitStopped());
    EXPECT_TRUE(t.PreStopNotice(TRUE));
}

} // namespace
