// The screen's settings XML, aliases, the parameter file and the compiled
// file with its fall-back to the XML.
#include "platform/platform.h"

#include "tests/runtime/screens/ScreenTestSupport.h"

#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

using screentest::ScreenFiles;
using screentest::XmlFile;

namespace {

const char* kSettings = R"(<General ID="7" SizeX="0" SizeY="-5" CXBackImage="0" CYBackImage="40" WebClientQuality="80"/>
<BackGround GradientFill="4" GradientColor="255" BkColor="16711680" BackImageFile="back.png"/>
<Style FitInWindow="0" NonDestroyable="true" NumColors="1"/>
<Execution FastTimerFreq="20" SlowTimerFreq="300" MaxCounterFast="5" SeparateThread="1" TimeDeferClosingWnd="100" LayerVariable="Layer"/>
<AliasesList><item key="A" value="Tank1"/><item key="B" value="Tank2"/></AliasesList>)";

TEST(ScreenSettings, XmlSettingsAreReadWithTheirCorrections) {
    ScreenFiles files("scrset");
    files.Write("S.hmiscr", XmlFile(kSettings));
    CResourceSynoptic screen(nullptr, u"S", files.Windows("S.hmiscr"));
    screen.StatObjBack = true;
    ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
    EXPECT_EQ(screen.ID, 7);
    // Sizes below 1 become 1; a picture width of 0 is the picture's own (-1).
    EXPECT_EQ(screen.SizeX, 1);
    EXPECT_EQ(screen.SizeY, 1);
    EXPECT_EQ(screen.CXBackImage, -1);
    EXPECT_EQ(screen.CYBackImage, 40);
    EXPECT_EQ(screen.WebClientQuality, 80);
    EXPECT_EQ(screen.GradientFill, 4);
    EXPECT_EQ(screen.GradientColor, 255u);
    EXPECT_EQ(screen.BkColor, 16711680u);
    EXPECT_EQ(screen.BackImageFile, u"back.png");
    EXPECT_FALSE(screen.FitInWindow);
    EXPECT_TRUE(screen.NonDestroyable);
    EXPECT_EQ(screen.NumColors, 1);
    // A Style section without StatObjBack turns it off.
    EXPECT_FALSE(screen.StatObjBack);
    EXPECT_EQ(screen.FastTimerFreq, 20u);
    EXPECT_EQ(screen.SlowTimerFreq, 300u);
    EXPECT_EQ(screen.MaxCounterFast, 5u);
    EXPECT_EQ(screen.MaxCounterSlow, 10u);
    EXPECT_TRUE(screen.SeparateThread);
    EXPECT_EQ(screen.TimeDeferClosingWnd, 100u);
    EXPECT_EQ(screen.LayerVariable, u"Layer");
    CString value;
    EXPECT_TRUE(screen.GetAlias(u"B", value));
    EXPECT_EQ(value, u"Tank2");
    EXPECT_FALSE(screen.GetAlias(u"C", value));
    screen.ReleaseResource();
}

TEST(ScreenSettings, MissingSectionsKeepDefaultsAndEmptyAliasListLeavesNoTable) {
    ScreenFiles files("scrdef");
    files.Write("S.hmiscr", XmlFile("<General ID=\"3\"/><AliasesList></AliasesList>"));
    CResourceSynoptic screen(nullptr, u"S", files.Windows("S.hmiscr"));
    screen.StatObjBack = true;
    ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
    EXPECT_EQ(screen.SizeX, 800);
    EXPECT_TRUE(screen.FitInWindow);
    // Without a Style section the value before the load stays.
    EXPECT_TRUE(screen.StatObjBack);
    EXPECT_EQ(screen.FastTimerFreq, 50u);
    EXPECT_FALSE(screen.HasAliases());
    CString value;
    EXPECT_FALSE(screen.GetAlias(u"A", value));
    screen.ReleaseResource();
}

TEST(ScreenSettings, CopyKeepsItsOwnTimerSettings) {
    CResourceSynoptic source, copy;
    source.ID = 9;
    source.SizeX = 320;
    source.FastTimerFreq = 10;
    source.MaxCounterSlow = 1;
    source.SetAlias(u"X", u"Y");
    copy.CopyFrom(source);
    EXPECT_EQ(copy.ID, 9);
    EXPECT_EQ(copy.SizeX, 320);
    EXPECT_EQ(copy.FastTimerFreq, 50u);
    EXPECT_EQ(copy.MaxCounterSlow, 10u);
    CString value;
    EXPECT_TRUE(copy.GetAlias(u"X", value));
    EXPECT_EQ(value, u"Y");
}

// ---- Parameter files

struct ParameterCase {
    const char* name;
    std::u16string fileText;
    const char16_t* parameterFile;
    const char16_t* alias;
    const char16_t* expected;  // null: no value
};

class ScreenParameters : public ::testing::TestWithParam<ParameterCase> {};

TEST_P(ScreenParameters, LinesGiveAliasAndValue) {
    const ParameterCase& c = GetParam();
    ScreenFiles files("scrpar");
    files.Write("Par.hmipar", screentest::Utf16File(c.fileText));
    CResourceSynoptic screen(nullptr, u"S", files.Windows("S.hmiscr"));
    screen.SetParameterFile(c.parameterFile);
    screen.LoadParameterFile();
    CString value;
    if (c.expected) {
        ASSERT_TRUE(screen.GetParameter(c.alias, value)) << c.name;
        EXPECT_EQ(value, c.expected) << c.name;
    } else {
        EXPECT_FALSE(screen.GetParameter(c.alias, value)) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, ScreenParameters,
                         ::testing::Values(ParameterCase{"comma", u"Tank,Tank1\r\n", u"Par", u"Tank", u"Tank1"},
                                           ParameterCase{"tab and CR only", u"A\tB\rC\tD\r", u"Par", u"C", u"D"},
                                           ParameterCase{"three tokens", u"A,B,C\r\n", u"Par", u"A", u"B"},
                                           ParameterCase{"one token ignored", u"Lonely\r\n", u"Par", u"Lonely",
                                                         nullptr},
                                           ParameterCase{"separators in a row", u"A,,\t,B\r\n", u"Par", u"A", u"B"},
                                           ParameterCase{"later line wins", u"A,1\r\nA,2\r\n", u"Par", u"A", u"2"},
                                           ParameterCase{"name with extension", u"A,1\r\n", u"Par.hmipar", u"A", u"1"}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(ScreenParameters, FilesOutsideTheProjectAreNotRead) {
    ScreenFiles files("scrout");
    std::filesystem::create_directories(files.Root() + "/Other");
    std::ofstream(files.Root() + "/Other/Secret.hmipar", std::ios::binary) << screentest::Utf16File(u"A,stolen\r\n");
    for (const char16_t* name : {u"..\\..\\Other\\Secret", u"\\Other\\Secret.hmipar"}) {
        CResourceSynoptic screen(nullptr, u"S", files.Windows("S.hmiscr"));
        screen.SetParameterFile(name);
        screen.LoadParameterFile();
        CString value;
        EXPECT_FALSE(screen.GetParameter(u"A", value)) << CString(name).ToUtf8();
        EXPECT_TRUE(screen.HasParameterMap());
    }
}

TEST(ScreenParameters, AliasedNamesAndExpressionsUseWholeNames) {
    ScreenFiles files("screxp");
    files.Write("Par.hmipar", screentest::Utf16File(u"Level,Tank1Level\r\nMax,Tank1Max\r\n"));
    CResourceSynoptic screen(nullptr, u"S", files.Windows("S.hmiscr"));
    screen.SetParameterFile(u"Par");
    screen.LoadParameterFile();
    CString name = u"Level";
    screen.ResolveAliasedName(name);
    EXPECT_EQ(name, u"Tank1Level");
    name = u"Level+Max*2";
    screen.ResolveAliasedName(name);
    EXPECT_EQ(name, u"Tank1Level+Tank1Max*2");
    // Only whole names: "LevelHigh" is no parameter.
    name = u"LevelHigh+1";
    screen.ResolveAliasedName(name);
    EXPECT_EQ(name, u"LevelHigh+1");
    name = u"Other";
    screen.ResolveAliasedName(name);
    EXPECT_EQ(name, u"Other");
}

// ---- The compiled file

const char* kCompiledBody = R"(<General ID="12" SizeX="640" SizeY="480"/>
<BackGround BkColor="255" GradientFill="1" GradientColor="65280"/>
<Execution FastTimerFreq="25"/>
<AliasesList><item key="K" value="V"/></AliasesList>)";

TEST(ScreenCompiledFile, WrittenAfterTheXmlLoadAndReadBackTheSame) {
    screentest::Running running;
    ScreenFiles files("scrcmp");
    files.Write("C.hmiscr", XmlFile(kCompiledBody));
    {
        CResourceSynoptic screen(nullptr, u"C", files.Windows("C.hmiscr"));
        ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
        screen.ReleaseResource();
    }
    ASSERT_TRUE(files.Exists("C.hmiscr_c"));
    // The XML is now unreadable: the compiled file alone must carry it all.
    files.Write("C.hmiscr", XmlFile("<General ID=\"99\"/>"));
    files.Shift("C.hmiscr", -100);
    CResourceSynoptic screen(nullptr, u"C", files.Windows("C.hmiscr"));
    ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
    EXPECT_EQ(screen.ID, 12);
    EXPECT_EQ(screen.SizeX, 640);
    EXPECT_EQ(screen.BkColor, 255u);
    EXPECT_EQ(screen.GradientFill, 1);
    EXPECT_EQ(screen.FastTimerFreq, 25u);
    CString value;
    EXPECT_TRUE(screen.GetAlias(u"K", value));
    screen.ReleaseResource();
}

struct DamageCase {
    const char* name;
    std::function<void(ScreenFiles&)> damage;
};

class ScreenCompiledDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(ScreenCompiledDamage, FallsBackToTheXmlAndRewritesTheFile) {
    screentest::Running running;
    ScreenFiles files("scrdmg");
    files.Write("D.hmiscr", XmlFile(kCompiledBody));
    {
        CResourceSynoptic screen(nullptr, u"D", files.Windows("D.hmiscr"));
        ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
        screen.ReleaseResource();
    }
    const std::string good = files.Read("D.hmiscr_c");
    GetParam().damage(files);
    CResourceSynoptic screen(nullptr, u"D", files.Windows("D.hmiscr"));
    ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
    EXPECT_EQ(screen.ID, 12);
    EXPECT_EQ(screen.SizeX, 640);
    screen.ReleaseResource();
    EXPECT_EQ(files.Read("D.hmiscr_c"), good);
}

std::string Truncated(const std::string& bytes, size_t keep) { return bytes.substr(0, keep); }

INSTANTIATE_TEST_SUITE_P(Damage, ScreenCompiledDamage,
                         ::testing::Values(DamageCase{"short",
                                                      [](ScreenFiles& f) {
                                                          f.Write("D.hmiscr_c", Truncated(f.Read("D.hmiscr_c"), 60));
                                                          f.Shift("D.hmiscr", -100);
                                                      }},
                                           DamageCase{"empty",
                                                      [](ScreenFiles& f) {
                                                          f.Write("D.hmiscr_c", "");
                                                          f.Shift("D.hmiscr", -100);
                                                      }},
                                           DamageCase{"foreign build",
                                                      [](ScreenFiles& f) {
                                                          std::string b = f.Read("D.hmiscr_c");
                                                          const size_t at = b.find("4\0.\0", 0, 4);
                                                          if (at != std::string::npos) b[at] = '5';
                                                          f.Write("D.hmiscr_c", b);
                                                          f.Shift("D.hmiscr", -100);
                                                      }},
                                           DamageCase{"older than the XML",
                                                      [](ScreenFiles& f) {
                                                          // A stale file that still holds other content.
                                                          std::string b = f.Read("D.hmiscr_c");
                                                          f.Write("D.hmiscr_c", b);
                                                          f.Shift("D.hmiscr_c", -10);
                                                      }}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// The compiled form keeps no code: a screen whose XML holds code (its own
// or an object's) is read from the XML at every start, and a compiled file
// left by a build that wrote one is removed.
TEST(ScreenCompiledFile, NoneForAScreenWithCode) {
    screentest::Running running;
    ScreenFiles files("scrcode");
    files.Write("K.hmiscr", XmlFile(kCompiledBody));
    {
        CResourceSynoptic screen(nullptr, u"K", files.Windows("K.hmiscr"));
        ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
        screen.ReleaseResource();
    }
    ASSERT_TRUE(files.Exists("K.hmiscr_c"));
    files.Write("K.hmiscr", XmlFile(R"(<General ID="13" SizeX="640" SizeY="480"/>
<ListSynopticDraw><child><object>Rect</object><type x="1" y="1" width="9" height="9">normal</type>
<ScriptCode>Sub OnTimer()
End Sub</ScriptCode></child></ListSynopticDraw>)"));
    files.Shift("K.hmiscr", -100);  // the compiled file looks fresh
    for (int start = 0; start < 2; ++start) {
        CResourceSynoptic screen(nullptr, u"K", files.Windows("K.hmiscr"));
        ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
        EXPECT_EQ(screen.ID, 13) << "start " << start;
        screen.ReleaseResource();
        EXPECT_FALSE(files.Exists("K.hmiscr_c")) << "start " << start;
    }
}

TEST(ScreenCompiledFile, NoneBeforeTheRuntimeRuns) {
    ScreenFiles files("scrnorun");
    files.Write("N.hmiscr", XmlFile("<General ID=\"4\"/>"));
    CResourceSynoptic screen(nullptr, u"N", files.Windows("N.hmiscr"));
    ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
    EXPECT_EQ(screen.ID, 4);
    screen.ReleaseResource();
    EXPECT_FALSE(files.Exists("N.hmiscr_c"));
}

TEST(ScreenCompiledFile, FreshnessAllowsTwoSeconds) {
    ScreenFiles files("scrfresh");
    files.Write("F.hmiscr", XmlFile("<General/>"));
    files.Write("F.hmiscr_c", "x");
    files.Shift("F.hmiscr_c", -100);
    files.Shift("F.hmiscr", -99);
    EXPECT_TRUE(CResourceSynoptic::IsCompiledFileFresh(files.Windows("F.hmiscr"), files.Windows("F.hmiscr_c")));
    files.Shift("F.hmiscr", 2);
    EXPECT_FALSE(CResourceSynoptic::IsCompiledFileFresh(files.Windows("F.hmiscr"), files.Windows("F.hmiscr_c")));
    EXPECT_FALSE(CResourceSynoptic::IsCompiledFileFresh(files.Windows("F.hmiscr"), files.Windows("none_c")));
}

}  // namespace
