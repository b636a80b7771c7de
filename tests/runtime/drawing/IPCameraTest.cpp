// The IP camera picture against a camera stand-in on the loopback: single
// JPEG pictures, a multipart stream, slow and broken answers, credentials
// that stay with the configured camera, and the stored forms.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/controls/DrawIPCameraObj.h"
#include "runtime/drawing/core/DrawObjInput.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/RecordServices.h"
#include "tests/common/Canvas.h"
#include "tests/common/HttpStandIn.h"
#include "tests/common/WaitUntil.h"
#include "tests/runtime/drawing/FakeScreen.h"
#include "tests/common/StoredForms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace {

using testutil::HttpStandIn;
using testutil::WaitUntil;
using Cam = CDrawIPCameraObj;

alignas(8) char g_databaseTag[8];
CDBVariableDoc* Database() { return reinterpret_cast<CDBVariableDoc*>(g_databaseTag); }

std::string Picture(const char* name = "halves.jpg") {
    const char* d = std::getenv("SHMI_TEST_DATA");
    return HttpStandIn::ReadFile(std::string(d ? d : "tests/data") + "/pictures/" + name);
}

class CameraScreen : public FakeScreen {
public:
    CDBVariableObj* GetVariableReference(const CString& name, BYTE& bit) override {
        bit = 255;
        auto it = variables.find(name.Str());
        return it == variables.end() ? nullptr : it->second;
    }
    std::map<std::u16string, CDBVariableObj*> variables;
};

// The project's user "Operator" with its password.
class Users : public IDrawUserAccess {
public:
    bool IsPasswordManagementOn(CWdeDoc*) override { return false; }
    bool GetActiveUser(CWdeDoc*, CDrawUser&) override { return false; }
    bool CheckAccessLevel(CWdeDoc*, int) override { return true; }
    bool LogOnForLevel(CWdeDoc*, int) override { return false; }
    bool GetExecCmdOnLogin(CWdeDoc*) override { return false; }
    bool GetUserCredentials(CWdeDoc*, const CString& name, CString& user, CString& password) override {
        if (name != CString(u"Operator")) return false;
        user = u"Operator";
        password = u"s3cret";
        return true;
    }
};

class IPCamera : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterDrawObjectKinds();
        GetGlobalData().m_bRunning = true;
        rtdb::DatabaseServices db;
        db.QueueInUseChange = [](CDBVariableDoc*, CDBVariableObj*, BOOL) {};
        rtdb::SetDatabaseServices(db);
        SetDrawUserAccess(&users);
    }
    void TearDown() override {
        SetDrawUserAccess(nullptr);
        for (CDBVariableObj* v : owned) delete v;
        rtdb::SetDatabaseServices({});
        GetGlobalData().m_bRunning = false;
    }
    CDBVariableObj* MakeText(const char16_t* name, const std::string& text) {
        auto* v = new CDBVariableObj(Database(), enum_VAR_TYPE_STRING, enum_VAR_AREA_FLAG, 0, 0, nullptr);
        v->Name = name;
        v->Retentive = false;
        v->Defined = true;
        v->InitValue();
        owned.push_back(v);
        screen.variables[name] = v;
        SetText(v, text);
        return v;
    }
    static void SetText(CDBVariableObj* v, const std::string& text) {
        VARIANT x;
        VariantInit(&x);
        x.vt = VT_BSTR;
        x.bstrVal = SysAllocString(CString(text.c_str()).GetString());
        v->SetValue(&x, nullptr, TRUE);
        VariantClear(&x);
    }
    void Start(Cam& cam) {
        cam.SetScreen(&screen);
        cam.RecalcPosition(nullptr, TRUE);
        cam.StartRuntime(TRUE);
    }
    // The screen's timer: hands finished pictures to the object.
    static bool TickUntil(Cam& cam, const std::function<bool()>& done, DWORD ms) {
        return WaitUntil(
            [&] {
                cam.OnVariableValueChanged(reinterpret_cast<CDBVariableObj*>(-1));
                return done();
            },
            ms);
    }
    static SIZE Size(HBITMAP b) {
        BITMAP bm{};
        GetObject(b, sizeof bm, &bm);
        return SIZE{bm.bmWidth, bm.bmHeight};
    }
    Users users;
    CameraScreen screen;
    std::vector<CDBVariableObj*> owned;
};

TEST_F(IPCamera, SnapshotsWithoutSchemeAndWithRefreshTimeZeroOnlyOnce) {
    const std::string jpeg = Picture();
    ASSERT_FALSE(jpeg.empty());
    HttpStandIn camera([&](int s, const std::string&, const std::string&) {
        HttpStandIn::Send(s, HttpStandIn::Answer(200, "image/jpeg", jpeg));
    });
    Cam cam(RECT{0, 0, 160, 120});
    cam.URL = CString(("127.0.0.1:" + std::to_string(camera.Port()) + "/snap.jpg").c_str());
    cam.RefreshTime = 0;
    Start(cam);
    ASSERT_TRUE(TickUntil(
        cam, [&] { return cam.GetPicture() != nullptr; }, 5000));
    EXPECT_EQ(cam.GetStatus(), 0u);
    EXPECT_GT(Size(cam.GetPicture()).cx, 0);
    const auto requests = camera.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].first, "/snap.jpg");
    EXPECT_NE(requests[0].second.find("User-Agent: SolvaneHMI CE/4.0.1152.16"), std::string::npos);
    EXPECT_EQ(requests[0].second.find("Authorization"), std::string::npos);
    EXPECT_FALSE(WaitUntil([&] { return camera.Requests().size() > 1; }, 300)) << "refresh time 0: one picture";
    cam.StopRuntime();
    EXPECT_FALSE(cam.IsDownloading());

    // Polled every 50 ms the pictures keep coming.
    cam.RefreshTime = 50;
    Start(cam);
    EXPECT_TRUE(TickUntil(
        cam, [&] { return cam.GetPictureCount() >= 3; }, 5000));
    cam.StopRuntime();
}

TEST_F(IPCamera, AMultipartStreamOnOneConnection) {
    const std::string jpeg = Picture();
    HttpStandIn camera([&](int s, const std::string&, const std::string&) {
        HttpStandIn::Send(s, "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n");
        // The first part has no length: it is read over until a part that has one.
        HttpStandIn::Send(s, "--frame\r\nContent-Type: image/jpeg\r\n\r\nnot a picture\r\n");
        for (int i = 0; i < 50 && HttpStandIn::Send(s, "--frame\r\nContent-Type: image/jpeg\r\ncontent-length: " +
                                                           std::to_string(jpeg.size()) + "\r\n\r\n" + jpeg + "\r\n");
             ++i)
            Sleep(20);
    });
    Cam cam(RECT{0, 0, 160, 120});
    cam.URL = CString(camera.Url("/stream").c_str());
    cam.DownloadType = 1;
    Start(cam);
    ASSERT_TRUE(TickUntil(
        cam, [&] { return cam.GetPictureCount() >= 3; }, 5000));
    EXPECT_EQ(camera.Requests().size(), 1u) << "the stream stays open for every picture";
    cam.StopRuntime();
}

TEST_F(IPCamera, BrokenAnswersShowTheirStatusAndKeepTheLastPicture) {
    const std::string jpeg = Picture();
    const std::string gradient = Picture("gradient.jpg");
    ASSERT_GT(gradient.size(), 2000u);
    HttpStandIn camera([&](int s, const std::string& path, const std::string&) {
        if (path == "/good")
            HttpStandIn::Send(s, HttpStandIn::Answer(200, "image/jpeg", jpeg));
        else if (path == "/missing")
            HttpStandIn::Send(s, HttpStandIn::Answer(404, "text/plain", "no"));
        else if (path == "/locked")
            HttpStandIn::Send(s, HttpStandIn::Answer(401, "text/plain", "who?"));
        else if (path == "/garbage")
            HttpStandIn::Send(s, HttpStandIn::Answer(200, "image/jpeg", "\xFF\xD8garbage"));
        else if (path == "/cut")
            HttpStandIn::Send(s, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + jpeg.substr(0, 100));
        else if (path == "/halfrows")  // whole as HTTP, the JPEG cut inside its rows
            HttpStandIn::Send(s, HttpStandIn::Answer(200, "image/jpeg", gradient.substr(0, gradient.size() * 2 / 3)));
        else if (path == "/noline") {
            HttpStandIn::Send(s, "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace\r\n\r\n");
            HttpStandIn::Send(s, std::string(3000, 'x'));
            WaitUntil([&] { return camera.Stopping(); }, 2000);
        }
    });
    Cam cam(RECT{0, 0, 160, 120});
    cam.Brush.lbColor = RGB(32, 32, 32);
    cam.URL = CString(camera.Url("/good").c_str());
    cam.RefreshTime = 0;
    Start(cam);
    ASSERT_TRUE(TickUntil(
        cam, [&] { return cam.GetPicture() != nullptr; }, 5000));
    HBITMAP good = cam.GetPicture();
    // The hatch's share of the picture area as drawn.
    auto hatched = [&] {
        testgdi::Canvas canvas(160, 120);
        canvas.Fill(0xFFFFFF);
        // The fake screen has no project, so the read-access rule hides it.
        cam.Visible = 1;
        cam.Draw(canvas.dc);
        const RECT& r = cam.GetPictureRect();
        const COLORREF g = GetSysColor(COLOR_GRAYTEXT);
        const uint32_t grey = uint32_t(GetRValue(g)) << 16 | uint32_t(GetGValue(g)) << 8 | GetBValue(g);
        int n = 0, all = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x, ++all)
                if (canvas.Rgb(x, y) == grey) ++n;
        return all ? double(n) / all : 0.0;
    };
    EXPECT_FALSE(cam.IsPictureStale());
    const double live = hatched();
    cam.StopRuntime();
    const struct {
        const char* path;
        BYTE type;
        UINT status;
    } cases[] = {
        {"/missing", 0, Cam::StatusBadHttpStatus},
        {"/locked", 0, Cam::StatusBadCredentials},
        {"/garbage", 0, Cam::StatusDownloadFailed},
        {"/cut", 0, Cam::StatusDownloadFailed},
        {"/halfrows", 0, Cam::StatusDownloadFailed},
        {"/noline", 1, Cam::StatusDownloadFailed},
        {"https://127.0.0.1:PORT/good", 0, Cam::StatusConnectFailed},
        {"   ", 0, Cam::StatusBadUrl},
    };
    for (const auto& c : cases) {
        std::string url = c.path[0] == '/' ? camera.Url(c.path) : c.path;
        if (const size_t at = url.find("PORT"); at != std::string::npos)
            url.replace(at, 4, std::to_string(camera.Port()));
        cam.URL = CString(url.c_str());
        cam.DownloadType = c.type;
        cam.RefreshTime = 0;
        Start(cam);
        EXPECT_TRUE(TickUntil(
            cam, [&] { return cam.GetStatus() == c.status; }, 5000))
            << c.path << ": " << cam.GetStatus();
        cam.OnVariableValueChanged(reinterpret_cast<CDBVariableObj*>(-1));
        EXPECT_EQ(cam.GetPicture(), good) << c.path << ": the last picture stays";
        EXPECT_TRUE(cam.IsPictureStale()) << c.path;
        EXPECT_GT(hatched(), live + 0.05) << c.path << ": the stale picture is hatched";
        // The state lies on a band of the fill across the picture's middle.
        testgdi::Canvas canvas(160, 120);
        cam.Draw(canvas.dc);
        const RECT& r = cam.GetPictureRect();
        EXPECT_EQ(canvas.Rgb(r.left + 1, (r.top + r.bottom) / 2 - 8), 0x202020u) << c.path << ": above the text";
        cam.StopRuntime();
    }
}

// The state over a dark picture's place reads: white, bold and at least a
// line of 13 pixels high.
TEST_F(IPCamera, TheStateTextReadsOnADarkFill) {
    Cam cam(RECT{0, 0, 160, 120});
    cam.Brush.lbColor = RGB(32, 32, 32);
    cam.Pen.lopnColor = RGB(0, 0, 0);
    cam.URL = u"   ";
    cam.RefreshTime = 0;
    Start(cam);
    ASSERT_TRUE(TickUntil(
        cam, [&] { return cam.GetStatus() == Cam::StatusBadUrl; }, 5000));
    testgdi::Canvas canvas(160, 120);
    canvas.Fill(0xFFFFFF);
    cam.Visible = 1;
    cam.Draw(canvas.dc);
    const RECT& r = cam.GetPictureRect();
    int rows = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        bool white = false;
        for (int x = r.left + 1; x < r.right - 1 && !white; ++x) {
            const uint32_t c = canvas.Rgb(x, y);
            white = (c >> 16 & 0xFF) > 0xC0 && (c >> 8 & 0xFF) > 0xC0 && (c & 0xFF) > 0xC0;
        }
        rows += white;
    }
    EXPECT_GE(rows, 9) << "rows of the state's white text in " << r.left << "," << r.top << "-" << r.right << ","
                       << r.bottom;
    cam.StopRuntime();
}

TEST_F(IPCamera, ASlowBodyIsDroppedAndStoppingNeverHangs) {
    const std::string jpeg = Picture();
    HttpStandIn camera([&](int s, const std::string&, const std::string&) {
        HttpStandIn::Send(s, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n");
        // A byte now and then, never the whole picture within ten seconds.
        for (size_t i = 0; i < jpeg.size() && !camera.Stopping(); ++i) {
            if (!HttpStandIn::Send(s, jpeg.substr(i, 1))) break;
            Sleep(500);
        }
    });
    Cam cam(RECT{0, 0, 160, 120});
    cam.URL = CString(camera.Url("/slow").c_str());
    cam.RefreshTime = 0;
    Start(cam);
    EXPECT_TRUE(TickUntil(
        cam, [&] { return cam.GetStatus() == Cam::StatusAborted; }, 15000));
    EXPECT_EQ(cam.GetPicture(), nullptr);
    cam.StopRuntime();

    // A screen that closes while a read is under way does not wait for it.
    cam.RefreshTime = 1000;
    Start(cam);
    ASSERT_TRUE(WaitUntil([&] { return camera.Requests().size() >= 2; }, 5000));
    const DWORD before = GetTickCount();
    cam.StopRuntime();
    EXPECT_LT(GetTickCount() - before, 1000u);
    EXPECT_FALSE(cam.IsDownloading());
}

// A camera that fails, hangs in its retry or is slow to send the next
// picture never leaves its last picture looking live, and a failure goes
// to the log once, however often the retries meet it.
TEST_F(IPCamera, ARetryThatHangsKeepsThePictureOldAndAFailureIsSaidOnce) {
    struct Log : IOutputWindow {
        std::mutex lock;
        std::vector<std::string> lines;
        void AddPageLine(UINT, const CString& text, int) override {
            std::lock_guard<std::mutex> g(lock);
            lines.push_back(text.ToUtf8());
        }
        size_t Count(const std::string& what) {
            std::lock_guard<std::mutex> g(lock);
            return std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.find(what) != std::string::npos; });
        }
    } log;
    GetGlobalData().m_pOutputWnd = &log;
    const std::string jpeg = Picture();
    enum Mode { Good, Missing, Stall };
    std::atomic<int> mode{Good};
    HttpStandIn camera([&](int s, const std::string&, const std::string&) {
        const int m = mode;
        if (m == Good) {
            HttpStandIn::Send(s, HttpStandIn::Answer(200, "image/jpeg", jpeg));
        } else if (m == Missing) {
            HttpStandIn::Send(s, HttpStandIn::Answer(404, "text/plain", "no"));
        } else {
            // Half the picture, then nothing until told otherwise.
            HttpStandIn::Send(s, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n" +
                                     jpeg.substr(0, jpeg.size() / 2));
            WaitUntil([&] { return mode != Stall || camera.Stopping(); }, 20000);
        }
    });
    Cam cam(RECT{0, 0, 160, 120});
    cam.Name = u"Yard";
    cam.URL = CString(camera.Url("/snap").c_str());
    cam.RefreshTime = 100;
    Start(cam);
    ASSERT_TRUE(TickUntil(
        cam, [&] { return cam.GetPicture() != nullptr && cam.GetStatus() == 0; }, 5000));
    EXPECT_FALSE(cam.IsPictureStale());

    // Retries of a missing picture: one line in the log.
    mode = Missing;
    ASSERT_TRUE(TickUntil(
        cam, [&] { return cam.GetStatus() == Cam::StatusBadHttpStatus; }, 5000));
    size_t asked = camera.Requests().size();
    ASSERT_TRUE(TickUntil(
        cam, [&] { return camera.Requests().size() >= asked + 5; }, 5000));
    EXPECT_EQ(log.Count("'Yard'"), 1u);
    EXPECT_EQ(log.Count("Failed to receive a valid HTTP response from the server"), 1u);
    EXPECT_EQ(log.Count("HTTP status 404"), 1u);

    // A retry that hangs: the failure stays shown while it hangs.
    mode = Stall;
    asked = camera.Requests().size();
    ASSERT_TRUE(TickUntil(
        cam, [&] { return camera.Requests().size() > asked; }, 5000));
    EXPECT_FALSE(TickUntil(
        cam, [&] { return cam.GetStatus() != Cam::StatusBadHttpStatus; }, 500))
        << "the status went to " << cam.GetStatus() << " while the retry hangs";
    EXPECT_TRUE(cam.IsPictureStale());

    // Pictures again: said once, the status gone.
    mode = Good;
    ASSERT_TRUE(TickUntil(
        cam, [&] { return cam.GetStatus() == 0; }, 15000))
        << cam.GetStatus();
    EXPECT_FALSE(cam.IsPictureStale());
    EXPECT_TRUE(TickUntil(
        cam, [&] { return log.Count("pictures again from " + camera.Url("/snap")) == 1; }, 2000));

    // A live camera whose next picture hangs: the shown one turns old once
    // the picture is late (three seconds at the least), with no failure
    // said yet.
    const size_t lines = log.Count("'Yard'");
    mode = Stall;
    EXPECT_TRUE(TickUntil(
        cam, [&] { return cam.GetStatus() == Cam::StatusDownloading; }, 8000))
        << cam.GetStatus();
    EXPECT_TRUE(cam.IsPictureStale());
    EXPECT_EQ(log.Count("'Yard'"), lines);
    mode = Good;
    EXPECT_TRUE(TickUntil(
        cam, [&] { return cam.GetStatus() == 0; }, 15000))
        << cam.GetStatus();
    cam.StopRuntime();
    GetGlobalData().m_pOutputWnd = nullptr;
}

TEST_F(IPCamera, CredentialsGoOnlyToTheConfiguredCamera) {
    const std::string jpeg = Picture();
    // Another host that would take any credentials it is given.
    HttpStandIn other([&](int s, const std::string&, const std::string& headers) {
        if (headers.find("Authorization:") == std::string::npos)
            HttpStandIn::Send(s, HttpStandIn::Answer(401, "text/plain", "", "WWW-Authenticate: Basic realm=\"x\"\r\n"));
        else
            HttpStandIn::Send(s, HttpStandIn::Answer(200, "image/jpeg", jpeg));
    });
    HttpStandIn camera([&](int s, const std::string& path, const std::string& headers) {
        if (headers.find("Authorization:") == std::string::npos)
            HttpStandIn::Send(s,
                              HttpStandIn::Answer(401, "text/plain", "", "WWW-Authenticate: Basic realm=\"cam\"\r\n"));
        else if (path == "/moved")
            HttpStandIn::Send(
                s, HttpStandIn::Answer(302, "text/plain", "",
                                       "Location: http://localhost:" + std::to_string(other.Port()) + "/pic\r\n"));
        else
            HttpStandIn::Send(s, HttpStandIn::Answer(200, "image/jpeg", jpeg));
    });
    Cam cam(RECT{0, 0, 160, 120});
    cam.URL = CString(camera.Url("/moved").c_str());
    cam.User = u"Operator";
    cam.RefreshTime = 0;
    Start(cam);
    ASSERT_TRUE(TickUntil(
        cam, [&] { return cam.GetStatus() == Cam::StatusBadCredentials; }, 5000));
    EXPECT_EQ(cam.GetPicture(), nullptr);
    cam.StopRuntime();
    // Asked for them, the camera gets the credentials "Operator:s3cret".
    ASSERT_EQ(camera.Requests().size(), 2u);
    EXPECT_NE(camera.Requests()[1].second.find("Authorization: Basic T3BlcmF0b3I6czNjcmV0"), std::string::npos);
    ASSERT_EQ(other.Requests().size(), 1u);
    EXPECT_EQ(other.Requests()[0].second.find("Authorization"), std::string::npos) << "redirected to another host";

    // A URL variable that names another host gets no credentials either.
    cam.URL = CString(camera.Url("/pic").c_str());
    cam.URLVariable = u"CameraUrl";
    MakeText(u"CameraUrl", "http://localhost:" + std::to_string(other.Port()) + "/var");
    Start(cam);
    ASSERT_TRUE(TickUntil(
        cam, [&] { return cam.GetStatus() == Cam::StatusBadCredentials; }, 5000));
    cam.StopRuntime();
    ASSERT_EQ(other.Requests().size(), 2u);
    EXPECT_EQ(other.Requests()[1].first, "/var");
    EXPECT_EQ(other.Requests()[1].second.find("Authorization"), std::string::npos);
}

TEST_F(IPCamera, TheFirstDownloadTakesTheUrlVariable) {
    // The variables are read before the download thread starts: its first
    // download never goes to the configured URL when a variable names another.
    const std::string jpeg = Picture();
    HttpStandIn configured([&](int s, const std::string&, const std::string&) {
        HttpStandIn::Send(s, HttpStandIn::Answer(200, "image/jpeg", jpeg));
    });
    HttpStandIn named([&](int s, const std::string&, const std::string&) {
        HttpStandIn::Send(s, HttpStandIn::Answer(200, "image/jpeg", jpeg));
    });
    Cam cam(RECT{0, 0, 160, 120});
    cam.URL = CString(configured.Url("/configured").c_str());
    cam.URLVariable = u"CameraUrl";
    cam.RefreshTime = 0;
    MakeText(u"CameraUrl", named.Url("/named"));
    // The thread and the screen's start race each time: many starts.
    for (size_t i = 1; i <= 30; ++i) {
        Start(cam);
        ASSERT_TRUE(WaitUntil([&] { return named.Requests().size() + configured.Requests().size() >= i; }, 5000));
        cam.StopRuntime();
    }
    EXPECT_EQ(configured.Requests().size(), 0u);
}

TEST_F(IPCamera, StoredForms) {
    Cam cam(RECT{4, 5, 164, 125});
    cam.Border = 3;
    cam.URL = u"http://cam/snap.jpg";
    cam.User = u"Operator";
    cam.URLVariable = u"U";
    cam.RefreshTime = 250;
    cam.RefreshTimeVariable = u"R";
    cam.DownloadType = 1;
    cam.DownloadTypeVariable = u"T";
    markup::CMarkupArchive out(markup::CMarkupArchive::ArchiveWrite);
    out.AddElem(u"child");
    out.IntoElem();
    cam.SerializeXML(out);
    const CString xml = out.GetDoc();
    EXPECT_GE(xml.Find(u"Border=\"3\" URL=\"http://cam/snap.jpg\" User=\"Operator\" URLVariable=\"U\" "
                       u"RefreshTime=\"250\" RefreshTimeVariable=\"R\" DownloadType=\"1\" DownloadTypeVariable=\"T\""),
              0)
        << xml.ToUtf8();
    markup::CMarkupArchive in(0);
    ASSERT_TRUE(in.SetDoc(xml.GetString()));
    in.FindElem(u"child");
    in.IntoElem();
    Cam back;
    back.SerializeXML(in);
    EXPECT_EQ(back.URL, cam.URL);
    EXPECT_EQ(back.RefreshTime, 250u);
    EXPECT_EQ(back.DownloadType, 1);
    EXPECT_EQ(back.DownloadTypeVariable, CString(u"T"));

    Cam defaults(RECT{0, 0, 10, 10});
    markup::CMarkupArchive plain(markup::CMarkupArchive::ArchiveWrite);
    plain.AddElem(u"child");
    plain.IntoElem();
    defaults.SerializeXML(plain);
    EXPECT_LT(plain.GetDoc().Find(u"RefreshTime"), 0) << "defaults are not written";

    const std::vector<BYTE> bytes = testutil::SaveBinary(cam);
    Cam loaded;
    testutil::LoadBinary(loaded, bytes);
    EXPECT_EQ(loaded.User, cam.User);
    EXPECT_EQ(testutil::SaveBinary(loaded), bytes);
}

}  // namespace
