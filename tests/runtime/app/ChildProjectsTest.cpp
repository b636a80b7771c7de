// Child projects: loaded on the first request by name, each with its own
// sections and variables, registered even when they fail to open.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/rtdb/Dbvardoc.h"

#include <gtest/gtest.h>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

std::string Variables(const std::string& name) {
    return Section("RealTimeDB", "<VariableList><Variable><Name Type=\"4\" AreaType=\"1\" Address=\"0\" Shared=\"0\">" +
                                     name + "</Name></Variable></VariableList>");
}

class ChildProjectsTest : public ::testing::Test {
protected:
    apptest::OutputWindow output;
    ProjectFolder folder;

    // Plant with the children Boiler (file name only), Pump (absolute path,
    // own name), a second "Pump" and a missing one.
    void WriteProjects() {
        const std::string pumpPath = plat::ToUtf8(folder.Path("Units\\Pump.hmiprj").Str());
        const std::string pump2Path = plat::ToUtf8(folder.Path("Units\\Pump2.hmiprj").Str());
        folder.Write("Plant.hmiprj",
                     Section("ProjectSettings",
                             "<ChildProjectsList>"
                             "<ChildProject>Boiler.hmiprj</ChildProject>"
                             "<ChildProject ChildProjectName=\"Pump\" ChildProjectStartable=\"1\" "
                             "ChildProjectNetworkServer=\"Panel2\">" + pumpPath + "</ChildProject>"
                             "<ChildProject ChildProjectName=\"Pump\">" + pump2Path + "</ChildProject>"
                             "<ChildProject>Missing.hmiprj</ChildProject>"
                             "</ChildProjectsList>"));
        folder.Write("plant.hmirealtimedb", Variables("Flow"));
        folder.Write("Boiler.hmiprj", Section("ProjectSettings", ""));
        folder.Write("boiler.hmirealtimedb", Variables("Temp"));
        folder.Write("Units/Pump.hmiprj", Section("ProjectSettings", ""));
        folder.Write("Units/pump.hmirealtimedb", Variables("Speed"));
        folder.Write("Units/Pump2.hmiprj", Section("ProjectSettings", ""));
        folder.Write("Units/pump2.hmirealtimedb", Variables("Other"));
    }
};

TEST_F(ChildProjectsTest, ChildIsLoadedOnDemandWithItsOwnVariables) {
    WriteProjects();
    CWdeDoc plant;
    ASSERT_TRUE(plant.OnOpenDocument(folder.Path("Plant.hmiprj")));
    EXPECT_TRUE(plant.GetLoadedChildren().empty());

    CWdeDoc* boiler = plant.GetChildProject(u"Boiler");
    ASSERT_NE(boiler, nullptr);
    EXPECT_EQ(plant.GetLoadedChildren().size(), 1u);
    EXPECT_EQ(boiler->GetParentDocument(), &plant);
    EXPECT_EQ(boiler->GetRootDocument(), &plant);
    EXPECT_NE(boiler->GetDatabase()->FindVariable(u"Temp"), nullptr);
    EXPECT_EQ(boiler->GetDatabase()->FindVariable(u"Flow"), nullptr);
    EXPECT_EQ(plant.GetDatabase()->FindVariable(u"Temp"), nullptr);
    EXPECT_EQ(plant.LookupChildProjectName(boiler), CString(u"Boiler"));
    EXPECT_EQ(plant.FindChildProjectName(boiler), CString(u"Boiler.hmiprj"));
    CChildProjectInfo info;
    EXPECT_TRUE(boiler->GetChildProjectInfo(info));
    EXPECT_FALSE(plant.GetChildProjectInfo(info));

    // The second request finds the loaded one; names compare exactly.
    EXPECT_EQ(plant.GetChildProject(u"Boiler"), boiler);
    EXPECT_EQ(plant.GetChildProject(u"boiler"), nullptr);
    EXPECT_EQ(plant.GetChildProject(u"Nothing"), nullptr);
    EXPECT_EQ(plant.GetLoadedChildren().size(), 1u);

    // Of two entries with one name the first in file order answers.
    CWdeDoc* pump = plant.GetChildProject(u"Pump");
    ASSERT_NE(pump, nullptr);
    EXPECT_NE(pump->GetDatabase()->FindVariable(u"Speed"), nullptr);
    EXPECT_TRUE(pump->GetChildProjectInfo(info));
    EXPECT_EQ(info.Flags, CChildProjectInfo::CHILD_STARTABLE);
    EXPECT_EQ(info.ChildProjectNetworkServer, CString(u"Panel2"));
}

TEST_F(ChildProjectsTest, LoadAllRegistersFailedChildrenAndLoadsEachOnce) {
    WriteProjects();
    CWdeDoc plant;
    ASSERT_TRUE(plant.OnOpenDocument(folder.Path("Plant.hmiprj")));

    EXPECT_FALSE(plant.LoadAllChildProjects());
    const auto children = plant.GetLoadedChildren();
    ASSERT_EQ(children.size(), 4u);
    CWdeDoc* missing = children[3].second;
    EXPECT_EQ(missing->GetPathName(), CString(u"Missing.hmiprj"));
    EXPECT_EQ(plant.LookupChildProjectName(missing), CString(u"Missing"));
    EXPECT_EQ(plant.GetChildProject(u"Missing"), missing);
    bool logged = false;
    const std::u16string expected =
        u"Failed to open the child project '" + folder.Path("Missing.hmiprj").Str() + u"'";
    for (const auto& line : apptest::SystemTexts()) logged = logged || line == expected;
    EXPECT_TRUE(logged);

    // Already loaded: nothing is loaded again.
    EXPECT_TRUE(plant.LoadAllChildProjects());
    EXPECT_EQ(plant.GetLoadedChildren(), children);

    plant.CloseChildProjects();
    EXPECT_TRUE(plant.GetLoadedChildren().empty());
    EXPECT_EQ(plant.LookupChildProjectName(missing), CString());
}

} // namespace
