// End-to-end test of the sample's users over the script road: Main's loading
// script logs users on through the users automation object. On one data root
// started three times: wrong, empty and very long entries and an unknown name
// are refused and the engineer logs on and saves a run-time user, who logs on
// at the next start; neither the users file nor the logs hold that password
// in the clear; a damaged users file is told, and the project's own users
// still log on.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "tests/common/ProjectPorts.h"
#include "tests/e2e/RuntimeProcess.h"

#include <csignal>
#include <fstream>

namespace {

using namespace e2e;

std::string XmlText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// Main as the sample has it, with a loading script of the given body.
void SetMainScript(const fs::path& project, const std::string& body) {
    const fs::path main = project / "RESOURCES" / "Plant" / "Main.hmiscr";
    std::string text = Read(fs::path(SHMI_SAMPLES) / "Plant" / "RESOURCES" / "Plant" / "Main.hmiscr");
    const size_t list = text.find("<ListSynopticDraw>");
    ASSERT_NE(list, std::string::npos);
    text.insert(list, "<ScriptCode>" + XmlText("Sub SynopticLoading()\n" + body + "End Sub") + "</ScriptCode>\n  ");
    std::ofstream(main, std::ios::binary) << text;
    fs::remove(project / "RESOURCES" / "Plant" / "Main.hmiscr_c");
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

const char* const kPrologue = "  Dim ug As Object\n"
                              "  Set ug = ProjectInterface.GetUserAndGroup\n";

TEST(SampleUsersE2ETest, ARuntimeUserOutlivesARestartAndADamagedFileLeavesTheProjectsUsers) {
    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    const std::string folder = "e2e_users_" + std::to_string(getpid());
    const fs::path project = CopyPlant(bin, folder);
    {
        const fs::path settings = project / "Plant.hmiprj";
        std::string text = Read(settings);
        const size_t at = text.find("<UserAndGroupsSettings ");
        ASSERT_NE(at, std::string::npos);
        text.insert(at + 23, "EnableRuntimeUsers=\"1\" ");
        std::ofstream(settings, std::ios::binary) << text;
    }
    const auto start = [&](const std::string& body) {
        SetMainScript(project, std::string(kPrologue) + body + "  Debug.Print \"Users done\"\n");
        auto runtime = std::make_unique<RuntimeProcess>(
            bin, std::vector<std::string>{SHMI_RUNTIME_EXE, "\\" + folder + "\\Plant\\Plant.hmiprj"},
            std::vector<std::string>{"SHMI_INSTANCE_MUTEX=Shmi_e2e_users_" + std::to_string(getpid())});
        EXPECT_TRUE(runtime->WaitFor("Project running: Plant.hmiprj", 120s)) << runtime->Explain();
        EXPECT_TRUE(runtime->WaitFor("Users done", 60s)) << runtime->Output();
        return runtime;
    };
    const auto stop = [](RuntimeProcess& runtime) {
        runtime.Signal(SIGTERM);
        EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
        const std::string out = runtime.Output();
        EXPECT_EQ(out.find("ERROR: AddressSanitizer"), std::string::npos) << out;
        return out;
    };

    // First start: refusals, the engineer, and a run-time user saved.
    {
        auto runtime = start(
            "  Debug.Print \"U wrong=\" & ug.LogonUser(\"operator\", \"bad\")\n"
            "  Debug.Print \"U empty=\" & ug.LogonUser(\"operator\", \"\")\n"
            "  Debug.Print \"U unknown=\" & ug.LogonUser(\"nobody\", \"x\")\n"
            "  Debug.Print \"U long=\" & ug.LogonUser(String(3000, \"a\"), String(3000, \"b\"))\n"
            "  Debug.Print \"U saveAsNobody=\" & ug.SaveRuntimeUsersXML(\"<UserAndGroupSettings/>\", True)\n"
            "  Debug.Print \"U engineer=\" & ug.LogonUser(\"engineer\", \"eng\")\n"
            "  Dim x As String\n"
            "  x = \"<UserAndGroupSettings><UserGroupsList><UserGroup><Name DefLevel=\"\"3\"\" "
            "DefAccLevel=\"\"1\"\">Shift</Name><UsersList><User><Name Password=\"\"Zq7secret\"\" "
            "Level=\"\"3\"\">shiftb</Name></User></UsersList></UserGroup></UserGroupsList></UserAndGroupSettings>\"\n"
            "  Debug.Print \"U save=\" & ug.SaveRuntimeUsersXML(x, True, \"engineer\", \"eng\")\n");
        const std::string out = stop(*runtime);
        for (const char* line : {"U wrong=False", "U empty=False", "U unknown=False", "U long=False",
                                 "U saveAsNobody=False", "U engineer=True", "U save=True"})
            EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
        EXPECT_NE(out.find("User 'Engineers\\engineer' has logged in"), std::string::npos) << out;
        EXPECT_NE(out.find("Login failed. User 'nobody'"), std::string::npos) << out;
    }
    const fs::path usersFile = project / "plant.rtUsers";
    ASSERT_TRUE(fs::exists(usersFile));
    EXPECT_EQ(Read(usersFile).find("Zq7secret"), std::string::npos) << "the password in the clear in the file";

    // Second start: the run-time user logs on, with its password only.
    {
        auto runtime = start("  Debug.Print \"U groups=\" & ug.GetNumRuntimeGroups\n"
                             "  Debug.Print \"U shiftWrong=\" & ug.LogonUser(\"shiftb\", \"Zq7secreT\")\n"
                             "  Debug.Print \"U shift=\" & ug.LogonUser(\"shiftb\", \"Zq7secret\")\n"
                             "  Debug.Print \"U active=\" & ug.GetActiveUserObject.Name\n");
        const std::string out = stop(*runtime);
        for (const char* line : {"U groups=1", "U shiftWrong=False", "U shift=True", "U active=shiftb"})
            EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
        EXPECT_NE(out.find("User 'Shift\\shiftb' has logged in"), std::string::npos) << out;
    }
    // What the logs hold: names, never a typed or stored password.
    for (const auto& e : fs::recursive_directory_iterator(project)) {
        // The screens hold the test's own script.
        if (!e.is_regular_file() || e.path().string().find("RESOURCES") != std::string::npos) continue;
        EXPECT_EQ(Read(e.path()).find("Zq7secre"), std::string::npos) << e.path();
    }

    // Third start on a damaged users file: told, and the project's own users
    // log on; the run-time user is gone.
    {
        const std::string whole = Read(usersFile);
        std::ofstream(usersFile, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
    }
    {
        auto runtime = start("  Debug.Print \"U shift=\" & ug.LogonUser(\"shiftb\", \"Zq7secret\")\n"
                             "  Debug.Print \"U operator=\" & ug.LogonUser(\"operator\", \"op\")\n");
        const std::string out = stop(*runtime);
        EXPECT_NE(out.find("U shift=False"), std::string::npos) << out;
        EXPECT_NE(out.find("U operator=True"), std::string::npos) << out;
        EXPECT_EQ(Count(out, "plant.rtUsers' is damaged: only the project's own users can log on"), 1u) << out;
    }
    if (!::testing::Test::HasFailure()) fs::remove_all(bin / folder);
}

}  // namespace
