// The project's screens by ID for the screens (embedded screens switched by a
// number), the picture cache sized by the root project at its run, and the
// screen history a new run starts without; the not-destroyable screens a run
// opens first.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/StartupProject.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/screens/ScreenProject.h"
#include "runtime/drawing/rcimage/RCImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using apptest::Section;

std::string Screen(int id) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<KivResource>\r\n<General ID=\"" + std::to_string(id) +
           "\" SizeX=\"100\" SizeY=\"100\"/>\r\n</KivResource>\r\n";
}

}  // namespace

TEST(ProjectScreenId, NamesByIdAndCacheSizesOfTheRootProject) {
    apptest::OutputWindow output;
    apptest::ProjectFolder folder;
    folder.Write("Plant.hmiprj",
                 Section("ProjectSettings", "<ProjectExecution DiskCacheSize=\"0\" MemoryCacheSize=\"777777\"/>"));
    folder.Write("RESOURCES/Plant/Main.hmiscr", Screen(3));
    folder.Write("RESOURCES/Plant/Pumps.hmiscr", Screen(7));
    folder.Write("RESOURCES/Plant/Loose.hmiscr", Screen(0));
    RCImage::ImageCache& cache = RCImage::GetImageCache();
    const uint64_t savedLimit = cache.GetMemoryLimit();
    {
        CWdeDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        ASSERT_TRUE(doc.RunProject(nullptr));
        IScreenProject* screens = GetScreenProject();
        ASSERT_NE(screens, nullptr);
        EXPECT_EQ(screens->GetScreenNameById(&doc, 7), u"Pumps");
        EXPECT_EQ(screens->GetScreenNameById(&doc, 3), u"Main");
        EXPECT_EQ(screens->GetScreenNameById(&doc, 0), u"");  // screens without an ID are not indexed
        EXPECT_EQ(screens->GetScreenNameById(&doc, 99), u"");
        EXPECT_EQ(cache.GetMemoryLimit(), 777777u);
        EXPECT_NE(cache.GetDiskCache(), nullptr);
        doc.StopProject(nullptr);
    }
    cache.SetMemoryLimit(savedLimit);
}

// A new run starts without the screens of the last one: no history, no last
// screen to go back to.
TEST(ProjectScreenId, ARunStartsWithoutTheLastRunsScreenHistory) {
    apptest::OutputWindow output;
    apptest::ProjectFolder folder;
    folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    ASSERT_TRUE(doc.RunProject(nullptr));
    doc.AddScreenToHistory(u"Main", u"");
    doc.AddScreenToHistory(u"Pumps", u"Pumps.hmipar");
    ASSERT_EQ(doc.GetScreenHistory().size(), 2u);
    ASSERT_EQ(doc.GetLastHistoryScreenName(), CString(u"Pumps"));
    doc.PrepareStopProject();
    ASSERT_TRUE(doc.StopProject(nullptr));

    ASSERT_TRUE(doc.RunProject(nullptr));
    EXPECT_TRUE(doc.GetScreenHistory().empty());
    EXPECT_EQ(doc.GetLastHistoryScreenName(), CString());
    EXPECT_EQ(doc.GetLastHistoryDocument(), nullptr);
    doc.PrepareStopProject();
    EXPECT_TRUE(doc.StopProject(nullptr));
}

// With the scan on, a run opens the screens marked not destroyable (and no
// other), as its start-up dialog tells.
TEST(ProjectScreenId, ARunOpensTheNotDestroyableScreensWhenAsked) {
    auto screen = [](bool keep) {
        return std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<KivResource>\r\n"
                           "<General SizeX=\"100\" SizeY=\"100\"/><Style NonDestroyable=\"") +
               (keep ? "1" : "0") + "\"/>\r\n</KivResource>\r\n";
    };
    for (bool scan : {false, true}) {
        SCOPED_TRACE(scan ? "scan" : "no scan");
        apptest::OutputWindow output;
        apptest::ProjectFolder folder;
        folder.Write("Plant.hmiprj",
                     Section("ProjectSettings", std::string("<ProjectExecution ScanAndLoadNotDestroyableScreens=\"") +
                                                    (scan ? "1" : "0") + "\"/>"));
        folder.Write("RESOURCES/Plant/Alpha.hmiscr", screen(false));
        folder.Write("RESOURCES/Plant/Keep.hmiscr", screen(true));
        folder.Write("RESOURCES/Plant/Zulu.hmiscr", screen(false));
        CWdeDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        CStartupProject dialog(&doc);
        ASSERT_TRUE(doc.RunProject(&dialog));
        const std::vector<CString> log = dialog.GetLog();
        auto logged = [&](const char16_t* text) { return std::count(log.begin(), log.end(), CString(text)); };
        EXPECT_EQ(logged(u"Scan for 'Not Destroyable' screens..."), scan ? 1 : 0);
        EXPECT_EQ(logged(u"Loading 'Not Destroyable' screen 'Keep'..."), scan ? 1 : 0);
        EXPECT_EQ(logged(u"Loading 'Not Destroyable' screen 'Alpha'..."), 0);
        EXPECT_EQ(logged(u"Loading 'Not Destroyable' screen 'Zulu'..."), 0);
        doc.PrepareStopProject();
        EXPECT_TRUE(doc.StopProject(nullptr));
    }
}
