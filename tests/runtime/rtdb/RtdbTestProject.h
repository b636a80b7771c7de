// The hand-written project of the variable database's tests: its section
// files copied into a folder of its own below the data root, and the loading
// steps the project document performs.
#pragma once

#include "platform/platform.h"

#include "runtime/app/WdeDoc.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/RecordServices.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace rtdbtest {

namespace fs = std::filesystem;

// A folder "<data root>/rtdb_<pid>_<test><tag>" with the project "Plant" in
// it; the tag tells apart the folders of one test.
class ProjectFolder {
public:
    explicit ProjectFolder(const char* tag = "") {
        const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_name = "rtdb_" + std::to_string(getpid()) + "_" + test + tag;
        m_host = fs::path(plat::DataRoot()) / m_name;
        fs::remove_all(m_host);
        fs::create_directories(m_host / "DATA");
        const char* data = std::getenv("SHMI_TEST_DATA");
        m_fixtures = fs::path(data ? data : "tests/data") / "rtdb" / "project";
        for (const char* f : {"Plant.RealTimeDB.xml", "Plant.MembersListDB.xml"})
            fs::copy_file(m_fixtures / f, m_host / f, fs::copy_options::overwrite_existing);
    }
    ~ProjectFolder() { fs::remove_all(m_host); }
    ProjectFolder(const ProjectFolder&) = delete;
    ProjectFolder& operator=(const ProjectFolder&) = delete;

    // Windows paths as the project uses them.
    CString Path(const char* name) const { return CString(("\\" + m_name + "\\" + name).c_str()); }
    CString ProjectPath() const { return Path("Plant.shmiprj"); }
    CString DataPath() const { return Path("DATA\\"); }
    fs::path Host(const char* name) const { return m_host / name; }

private:
    std::string m_name;
    fs::path m_host;
    fs::path m_fixtures;
};

// The project document as far as the variables ask it: the DATA folder and
// the project name that retentive value files are named after. The services
// it installs are put back as they were when it goes.
class CTestProject : public CWdeDoc {
public:
    explicit CTestProject(const ProjectFolder& folder) : dataPath(folder.DataPath()) {
        m_saved = rtdb::GetProjectServices();
        rtdb::ProjectServices ps = m_saved;
        ps.GetDataPath = [](CWdeDoc* p) { return static_cast<CTestProject*>(p)->dataPath; };
        ps.GetProjectName = [](CWdeDoc* p) { return static_cast<CTestProject*>(p)->name; };
        rtdb::SetProjectServices(ps);
    }
    ~CTestProject() override { rtdb::SetProjectServices(m_saved); }
    CString dataPath;
    CString name = u"Plant";

private:
    rtdb::ProjectServices m_saved;
};

// Reads the two section files the way the project document does: the
// "RealTimeDB" root with the settings and the structures, then the
// "MembersListDB" root with the member settings.
inline bool LoadSections(CDBVariableDoc& db, const CString& realTimeDB, const CString& membersListDB) {
    markup::CMarkupArchive ar(0);
    if (!ar.Open(realTimeDB) || !ar.FindElem(u"RealTimeDB")) return false;
    ar.IntoElem();
    db.SerializeXML(ar);
    db.SerializeStructures(ar);
    ar.Close();
    markup::CMarkupArchive members(0);
    if (!members.Open(membersListDB) || !members.FindElem(u"MembersListDB")) return false;
    members.IntoElem();
    db.SerializeMemberList(members);
    return true;
}

inline bool LoadPlant(CDBVariableDoc& db, const ProjectFolder& folder) {
    db.SetProjectLocation(folder.ProjectPath(), folder.DataPath());
    return LoadSections(db, folder.Path("Plant.RealTimeDB.xml"), folder.Path("Plant.MembersListDB.xml"));
}

}  // namespace rtdbtest
