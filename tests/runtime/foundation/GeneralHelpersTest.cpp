// General helpers: rounding and angles, HLS colours against the platform's
// reference tables, serial-port texts, arrays as bytes, file helpers, the
// pumping wait, the clipboard text, object names and the thread-interface
// defaults.
#include "platform/platform.h"

#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/ThreadInterface.h"
#include "platform/ui/Controls.h"
#include "platform/win32/LocalMemory.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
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
        {-1, -1, 225}, {1, -1, 315}, {0, 0, 0},  {0, 2, 90},   {0, -2, 270},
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
            EXPECT_EQ(s.baudRate, 1u);  // left as it was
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
    EXPECT_TRUE(TruncateFileToEmpty(name));  // already empty
    ForceRemoveFile(name);
    EXPECT_EQ(GetFileAttributesW(name.GetString()), INVALID_FILE_ATTRIBUTES);
    ForceRemoveFile(name);  // missing: quietly nothing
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
    const char16_t* names[] = {u"Project.hmiprj",
                               u"Project.hmiprj_c",
                               u"logo_c.jpg",
                               u"a.scc",
                               u"b.zip",
                               u"c.dynsettings",
                               u"Screens\\Main.hmiscr",
                               u"Screens\\Main.hmiscr_st",
                               u"Screens\\thumb_st.bmp"};
    for (const char16_t* n : names) WriteFile(CString(root.Str() + n), "x");

    CStringList all;
    CollectProjectFiles(root, all, TRUE, TRUE, CString(), FALSE, FALSE);
    std::set<std::u16string> got;
    for (POSITION pos = all.GetHeadPosition(); pos;) got.insert(all.GetNext(pos).Str());
    EXPECT_EQ(got,
              (std::set<std::u16string>{u"project.hmiprj", u"logo_c.jpg", u"c.dynsettings", u"screens\\main.hmiscr"}));

    CStringList top;
    CollectProjectFiles(root, top, FALSE, TRUE, CString(), TRUE, TRUE);
    EXPECT_EQ(top.GetCount(), 1);  // project.hmiprj only

    for (const char16_t* n : names) DeleteFileW((root.Str() + n).c_str());
    RemoveDirectoryW(sub.GetString());
    RemoveDirectoryW(root.GetString());
}

TEST(GeneralHelpers, ClipboardText) {
    EXPECT_FALSE(SetClipboardText(CString()));
    ASSERT_TRUE(SetClipboardText(CString(u"Pump 1 \u00e9")));
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE wide = GetClipboardData(CF_UNICODETEXT);
    CString text(u"unchanged");
    EXPECT_TRUE(GetClipboardText(text, wide, nullptr));
    EXPECT_EQ(text, CString(u"Pump 1 \u00e9"));
    CloseClipboard();

    // A narrow block is in the system code page; no block, or an empty one,
    // leaves the text.
    const char narrowText[] = "Valve \xc3\xa9";
    HLOCAL narrow = LocalAlloc(LHND, sizeof narrowText);
    memcpy(LocalLock(narrow), narrowText, sizeof narrowText);
    LocalUnlock(narrow);
    EXPECT_TRUE(GetClipboardText(text, nullptr, narrow));
    EXPECT_EQ(text, CString(u"Valve \u00e9"));
    LocalFree(narrow);
    EXPECT_TRUE(GetClipboardText(text, nullptr, nullptr));
    HLOCAL empty = LocalAlloc(LHND, 0);
    EXPECT_TRUE(GetClipboardText(text, empty, nullptr));
    EXPECT_EQ(text, CString(u"Valve \u00e9"));
    LocalFree(empty);
}

TEST(GeneralHelpers, ObjectNames) {
    struct Alarm : CObject, CObjectNameHolder {};
    struct Screen : CObject {};
    Alarm alarm;
    alarm.m_strName = u"HighLevel";
    Screen other;
    EXPECT_EQ(GetObjectName(&alarm), CString(u"HighLevel"));
    EXPECT_EQ(GetObjectName(&other), CString());
    EXPECT_EQ(GetObjectName(nullptr), CString());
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

}  // namespace

namespace {

using markup::CMarkupArchive;

std::u16string ListText(const CStringList& list) {
    std::u16string out;
    for (POSITION pos = list.GetHeadPosition(); pos;) out += list.GetNext(pos).Str() + u"|";
    return out;
}

TEST(XmlHelpers, StringListRoundTripAndOlderNames) {
    CStringList written;
    for (const char16_t* s : {u"alpha", u"b <&> \"c\"", u"", u"after gap"}) written.AddTail(CString(s));
    CMarkupArchive out(CMarkupArchive::ArchiveWrite);
    out.AddElem(u"Root");
    out.IntoElem();
    out.AddElem(u"Before");
    WriteStringList(out, u"Vars", written);
    out.OutOfElem();

    CMarkupArchive in(0);
    ASSERT_TRUE(in.SetDoc(out.GetDoc().GetString()));
    ASSERT_TRUE(in.FindElem(u"Root"));
    in.IntoElem();
    CStringList read;
    read.AddTail(CString(u"stale"));
    ReadStringList(in, u"Vars", read);
    // An empty string ends the list on reading, as in files of the editor.
    EXPECT_EQ(u"alpha|b <&> \"c\"|", ListText(read));

    // A gap in the numbering ends the list as well.
    CMarkupArchive gap(0);
    ASSERT_TRUE(gap.SetDoc(u"<Vars n0=\"x\" n1=\"y\" n3=\"after gap\"/>"));
    ReadStringList(gap, u"Vars", read);
    EXPECT_EQ(u"x|y|", ListText(read));

    // Older files number the attributes bare; both namings may mix.
    CMarkupArchive older(0);
    ASSERT_TRUE(older.SetDoc(u"<Vars 0=\"x\" n1=\"y\" 2=\"z\"/>"));
    ReadStringList(older, u"Vars", read);
    EXPECT_EQ(u"x|y|z|", ListText(read));

    CMarkupArchive other(0);
    ASSERT_TRUE(other.SetDoc(u"<Other n0=\"x\"/>"));
    ReadStringList(other, u"Vars", read);
    EXPECT_EQ(u"", ListText(read)) << "a missing element empties the list";
}

TEST(XmlHelpers, ColumnList) {
    CStringArray columns;
    columns.Add(CString(u"Name"));
    columns.Add(CString(u"Value"));
    CMarkupArchive out(CMarkupArchive::ArchiveWrite);
    WriteColumnList(out, columns);
    EXPECT_NE(std::u16string::npos, out.GetDoc().Str().find(u"<ColumnList n0=\"Name\" n1=\"Value\""));

    CMarkupArchive in(0);
    ASSERT_TRUE(in.SetDoc(out.GetDoc().GetString()));
    CStringArray read;
    read.Add(CString(u"stale"));
    ReadColumnList(in, read);
    ASSERT_EQ(2, read.GetSize());
    EXPECT_EQ(u"Name", read[0].Str());
    EXPECT_EQ(u"Value", read[1].Str());
}

TEST(XmlHelpers, StringMapRoundTripAndOuterItems) {
    CMapStringToString written;
    written.SetAt(u"k1", u"v1");
    written.SetAt(u"k 2", u"<v2>");
    CMarkupArchive out(CMarkupArchive::ArchiveWrite);
    out.AddElem(u"Root");
    out.IntoElem();
    WriteStringMap(out, u"Map", written);
    out.AddElem(u"After");
    out.OutOfElem();

    struct Case {
        const char* name;
        std::u16string doc;
        std::vector<std::pair<std::u16string, std::u16string>> expected;
    } cases[] = {
        {"written by us", out.GetDoc().Str(), {{u"k1", u"v1"}, {u"k 2", u"<v2>"}}},
        {"items at the outer level",
         u"<Root><item key=\"a\" value=\"1\"/><item key=\"b\" value=\"2\"/></Root>",
         {{u"a", u"1"}, {u"b", u"2"}}},
        {"empty key ends the reading",
         u"<Root><Map><item key=\"a\" value=\"1\"/><item value=\"x\"/><item key=\"c\" value=\"3\"/></Map></Root>",
         {{u"a", u"1"}}},
    };
    for (const Case& c : cases) {
        CMarkupArchive in(0);
        ASSERT_TRUE(in.SetDoc(c.doc.c_str())) << c.name;
        ASSERT_TRUE(in.FindElem(u"Root"));
        in.IntoElem();
        CMapStringToString read;
        read.SetAt(u"stale", u"x");
        ReadStringMap(in, u"Map", read);
        EXPECT_EQ(INT_PTR(c.expected.size()), read.GetCount()) << c.name;
        for (const auto& [key, value] : c.expected) {
            CString got;
            EXPECT_TRUE(read.Lookup(key.c_str(), got)) << c.name;
            EXPECT_EQ(value, got.Str()) << c.name;
        }
    }
}

TEST(XmlHelpers, PointsAttribute) {
    const POINT points[] = {{1, 2}, {-30, 40}, {0, 0}};
    CMarkupArchive out(CMarkupArchive::ArchiveWrite);
    out.AddElem(u"Poly");
    WritePointsAttrib(out, points, 3);
    EXPECT_EQ(u"1,2 -30,40 0,0", out.GetAttrib(u"points").Str());

    struct Case {
        const char* name;
        const char16_t* text;
        int capacity;
        int count, parsed;
        std::vector<std::pair<LONG, LONG>> expected;
    } cases[] = {
        {"ours", u"1,2 -30,40 0,0", 8, 3, 3, {{1, 2}, {-30, 40}, {0, 0}}},
        {"capacity limits the parse", u"1,2 3,4 5,6", 2, 3, 2, {{1, 2}, {3, 4}}},
        {"unparsable pair is skipped", u"1,2 x,y 5,6", 8, 3, 2, {{1, 2}, {5, 6}}},
        {"no attribute", nullptr, 8, 0, 0, {}},
    };
    for (const Case& c : cases) {
        CMarkupArchive in(CMarkupArchive::ArchiveWrite);
        in.AddElem(u"Poly");
        if (c.text) in.SetAttrib(u"points", c.text);
        EXPECT_EQ(c.count, ReadPointsAttrib(in, nullptr, 0)) << c.name;
        POINT read[8] = {};
        ASSERT_EQ(c.parsed, ReadPointsAttrib(in, read, c.capacity)) << c.name;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(c.expected[i].first, read[i].x) << c.name << " " << i;
            EXPECT_EQ(c.expected[i].second, read[i].y) << c.name << " " << i;
        }
    }
}

}  // namespace

namespace {

class ExecuteProgramTest : public ::testing::Test {
protected:
    void SetUp() override { plat::SetDataRoot("/"); }
    void TearDown() override { plat::SetDataRoot(""); }
};

TEST_F(ExecuteProgramTest, StartsAndWaits) {
    struct Case {
        const char* name;
        const char16_t* line;
        DWORD timeout;
        bool pump, result;
    } cases[] = {
        // "sh.exe" stands for /bin/sh; the rest after the blank are arguments.
        {"ends in time", u"\\bin\\sh.exe -c \"exit 2\"", 60000, false, true},
        {"ends in time, pumping", u"\\BIN\\SH.EXE -c \"exit 0\"", 60000, true, true},
        {"times out", u"\\bin\\sh.exe -c \"sleep 1\"", 10, false, false},
    };
    for (const Case& c : cases) {
        DWORD error = 99;
        EXPECT_EQ(c.result, ExecuteProgramAndWait(CString(c.line), error, c.timeout, c.pump)) << c.name;
        EXPECT_EQ(0u, error) << c.name;
    }
    DWORD error = 99;
    EXPECT_TRUE(ExecuteProgram(CString(u"\\bin\\sh.exe -c \"exit 0\""), error));
    EXPECT_EQ(0u, error);
}

TEST_F(ExecuteProgramTest, StartFailureReportsTheError) {
    DWORD error = 0;
    EXPECT_FALSE(ExecuteProgram(CString(u"\\no\\such\\app.exe -x"), error));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), error);
    error = 0;
    EXPECT_FALSE(ExecuteProgramAndWait(CString(u"\\no\\such\\app.exe"), error, 1000, false));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), error);
}

}  // namespace
