// Fuzz target: the network server's request decoding after log-on. The first
// byte picks a request code from the protocol's table (or any code), the next
// eight give the first parameter and the incoming result field, the rest is
// the request text;
// the request goes to its family as a logged-on native source's would, with a
// variable database of two published variables and the project's services
// absent (every family must answer without them).
#include "platform/platform.h"

#include "platform/ui/ui.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/network/MessageText.h"
#include "runtime/network/NetworkServer.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/shell/TabViewBar.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

const uint32_t kCodes[] = {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1009, 1011, 1012, 1013, 1014, 1015,
                           1016, 1017, 1018, 1019, 1029, 1030, 1033, 1034, 1035, 1036, 1037, 1038, 1039,
                           1040, 1041, 1044, 1045, 1046, 1047, 6001, 6002, 6003, 6004, 6005, 6006};

class Project : public INetworkProject {
public:
    CDBVariableDoc* database = nullptr;
    CString GetProjectFileName() override { return u"fuzz.hmiprj"; }
    bool CheckUserLogon(const CString& user, const CString& password, bool, CNetUser& found) override {
        if (user != u"op" || password != u"pw") return false;
        found.Name = user;
        found.Level = 1023;
        return true;
    }
    bool FindUser(const CString&, CNetUser&) override { return false; }
    // The one account holds for good: the sessions the input opens serve it.
    bool CurrentUser(const CNetUser& session, CNetUser& now) override {
        now = session;
        return session.Name == u"op";
    }
    bool PasswordManagement() override { return true; }
    bool IsChildProject() override { return false; }
    CDBVariableDoc* GetVariableDatabase() override { return database; }
};

struct Fixture {
    Project project;
    std::unique_ptr<CDBVariableDoc> database;
    CNetworkServer server{nullptr, &project};
    CNetSourceMonitor* source = nullptr;
    Fixture() {
        CreateHeadlessOutputWindow();
        database = std::make_unique<CDBVariableDoc>(nullptr);
        markup::CMarkupArchive ar(0);
        ar.SetDoc(u"<RealTimeDB><AreaData NumInput=\"64\" NumOutput=\"64\" NumFlag=\"256\" UseSharedMemory=\"0\"/>"
                  u"<VariableList><Variable><Name Type=\"7\" AreaType=\"1\">Level</Name>"
                  u"</Variable>"
                  u"<Variable><Name Type=\"9\" AreaType=\"1\">Text</Name></Variable></VariableList></RealTimeDB>");
        ar.FindElem(u"RealTimeDB");
        ar.IntoElem();
        database->SerializeXML(ar);
        database->StartRuntime();
        project.database = database.get();
        MsgConnect::MCMessage logOn;
        logOn.MsgCode = 1001;
        logOn.Param1 = 7780;
        SetMessageText(logOn, u"op\tpw");
        source = server.AddSource(u"SOCKET:10.0.0.1:5000", server.TCPSources, 7);
        server.CheckSourceRequest(source, &logOn);
        source->Flags |= CNetSourceMonitor::Authenticated;
        free(logOn.Data);
    }
};

uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture* f = new Fixture;
    if (size < 9) return 0;
    const size_t pick = data[0];
    MsgConnect::MCMessage m;
    m.MsgCode = pick < sizeof kCodes / sizeof kCodes[0] ? kCodes[pick] : 1000 + uint32_t(pick);
    m.Param1 = U32(data + 1);
    m.Param2 = uint32_t(f->source->Number);
    m.Result = U32(data + 5);
    m.ReplyData = 1;
    if (size > 9) {
        m.Data = MsgConnect::AllocBuffer(int64_t(size - 9));
        memcpy(m.Data, data + 9, size - 9);
        m.DataSize = uint32_t(size - 9);
    }
    // A log-off or a connect would take the fixture's source away.
    if (m.MsgCode == 1007 || m.MsgCode == 1001) m.MsgCode = 1005;
    bool handled = false;
    f->server.ServeAdmitted(f->source, &m, handled);
    free(m.Data);
    // The jobs it queued run here, as a worker would run them.
    while (CNetSourceMonitor* s = f->server.TakeReadySource()) {
        try {
            s->ProcessJob();
        } catch (...) {
            s->ResetJobsAfterFailure();
        }
        f->server.ReleaseSource(s);
    }
    return 0;
}
