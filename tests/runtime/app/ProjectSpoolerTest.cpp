// The project's line-printer spooler: its settings come with the project
// settings, it is the first of the managers, and the project's events reach
// the printer (a pseudo-terminal mapped to "COM7:").
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/reports/Spooling.h"
#include "tests/common/PseudoTerminal.h"

#include <gtest/gtest.h>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

TEST(ProjectSpoolerTest, EventsOfTheProjectArePrinted) {
    apptest::OutputWindow output;
    ProjectFolder folder;
    testutil::PseudoTerminal printer;
    printer.MapPort(u"COM7:");

    folder.Write("Plant.hmiprj", Section("ProjectSettings", "<Spooling><Port LinesPerPage=\"0\">COM7</Port>"
                                                            "<EnableSystem Escape=\"0\">1</EnableSystem></Spooling>"));
    {
        CWdeDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
        ASSERT_NE(doc.GetSpooler(), nullptr);
        EXPECT_EQ(doc.GetSpooler()->Port, CString(u"COM7"));
        ASSERT_TRUE(doc.RunProject(nullptr));
        ASSERT_FALSE(doc.GetManagerList().empty());
        EXPECT_EQ(doc.GetManagerList().front(), static_cast<CThreadInterface*>(doc.GetSpooler()));
        doc.AddSysLogMessage(u"Pump started", LOG_TARGET_PRINTER);
        EXPECT_NE(printer.ReadUntil("System Pump started\n\r").find("System Pump started\n\r"), std::string::npos);
        doc.PrepareStopProject();
        EXPECT_TRUE(doc.StopProject(nullptr));
        EXPECT_FALSE(doc.GetSpooler()->IsActive());
    }
    // The port's mapping goes again with the test.
    testutil::MapSerialPort(u"COM7:", "");
}

}  // namespace
