// The remote view of a source: screen copies opened by a worker thread
// that owns their view window, images rebuilt by an independent decoder
// (python-snappy and a zlib PNG reader) into the screen's pixels, posted
// clicks reaching the copy's objects, input requests, client texts and the
// inactivity time-out.
#include "platform/platform.h"

#include "runtime/network/RemoteView.h"

#include "platform/ui/DC.h"
#include "platform/ui/ui.h"
#include "runtime/drawing/controls/DrawDisplay.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/screens/SynopticView.h"
#include "tests/common/Canvas.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/common/WaitUntil.h"

#include "tests/runtime/network/ClickObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using testutil::WaitUntil;

namespace {

// Exercises CRemoteView directly, without a server or network: the test thread plays the client,
// and a worker thread runs the jobs that the answers call for. A request that answers 5 with
// queueJob set gets its job queued by Repeat or by the test. The job reports through the flags in
// the fake source, and the repeated request then picks up the result. The worker that opens a
// screen owns its window, so it has to keep running for as long as the view exists, and each test
// destroys the view first. FetchImages and Differences rebuild the client's picture and compare it
// with the copy painted afresh.
class CFakeViewProject : public IRemoteViewProject {
public:
    // The pointers are borrowed, and the test that made the screens deletes them.
    std::map<std::u16string, CResourceSynoptic*> screens;
    CResourceSynoptic* navigation = nullptr;
    CString startup;
    DWORD projectTimeout = 0, userTimeout = 0;
    // Goes up by one for each thread added and down for each removed, so it reads 1 with one open
    // view and 0 once the view is gone.
    std::atomic<int> registered{0};
    CResourceSynoptic* FindScreen(CWdeDoc*, const CString& name) override {
        auto it = screens.find(std::u16string(name.GetString()));
        return it == screens.end() ? nullptr : it->second;
    }
    CResourceSynoptic* GetNavigationScreen(CWdeDoc*) override { return navigation; }
    CString GetStartupScreen(CWdeDoc*) override { return startup; }
    // Only hasUser decides between the two values. The account name is ignored here, so the
    // special case of the built-in account must be settled by the caller.
    DWORD GetAutoLogoffSeconds(CWdeDoc*, const CString&, bool hasUser) override {
        return hasUser ? userTimeout : projectTimeout;
    }
    void RegisterViewThread(CWdeDoc*, const CString&, DWORD, bool add) override { registered += add ? 1 : -1; }
};

// The client as the view sees it. Flags and sizes are atomic, and the posts have a lock, because
// the test thread's requests and the worker's jobs use them at the same time.
class CFakeSource : public IRemoteViewSource {
public:
    CString user = u"op";
    bool hasUser = true, mobile = false, secondForm = false;
    // Together with secondForm, a value other than 0 switches the images from PNG to the XOR and
    // snappy form, which FetchImages relies on.
    uint32_t fifth = 0;
    std::mutex lock;
    std::map<UINT, int> posts;
    CWdeDoc* GetViewProject() override { return nullptr; }
    // The name is filled in even when the result is false, so a caller has to look at the result
    // first.
    bool GetViewUser(CString& name) override {
        name = user;
        return hasUser;
    }
    bool IsMobileClient() override { return mobile; }
    void GetClientRecordForm(bool& second, uint32_t& f) override { second = secondForm, f = fifth; }
    void PostToClient(UINT code) override {
        std::lock_guard<std::mutex> g(lock);
        ++posts[code];
    }
    std::atomic<int32_t> width{0}, height{0};
    std::atomic<bool> sounding{false};
    bool reported = false;
    // One bit for each job kind: kind 6 is 0x40 and kind 7 is 0x80.
    std::atomic<uint32_t> requested{0}, done{0};
    std::atomic<bool> failed{false};
    void GetViewSize(int32_t& w, int32_t& h) override { w = width, h = height; }
    // Reports each change once. When sounding turns true, the first call returns true and
    // remembers it, and the next returns false until the state changes again.
    bool TakeSoundChange(bool& s) override {
        s = sounding;
        if (s == reported) return false;
        reported = s;
        return true;
    }
    bool IsJobRequested(int kind) override { return requested & (1u << kind); }
    bool IsJobDone(int kind) override { return done & (1u << kind); }
    void SetJobRequested(int kind, bool on) override {
        // Sets or clears a single bit in one atomic step, so two threads changing different kinds
        // do not undo each other's flags.
        on ? requested.fetch_or(1u << kind) : requested.fetch_and(~(1u << kind));
    }
    void SetJobDone(int kind, bool on) override { on ? done.fetch_or(1u << kind) : done.fetch_and(~(1u << kind)); }
    bool IsOpenFailed() override { return failed; }
    void SetOpenFailed(bool on) override { failed = on; }
    std::atomic<int32_t> utcOffset{0};
    std::atomic<bool> utcOffsetSent{false};
    // The offset is always written, and the result says whether the client sent one. An offset of
    // 0 is therefore not mistaken for a missing one.
    bool GetClientUtcOffset(LONG& minutes) override {
        minutes = utcOffset;
        return utcOffsetSent;
    }
    // As the job processor does after a job failed.
    void ResetJobs() {
        requested = 0;
        done = 0;
        failed = false;
    }
    int Posts(UINT code) {
        std::lock_guard<std::mutex> g(lock);
        // Looking up a code that was never posted adds it with a count of 0, so even this read
        // changes the map and needs the lock.
        return posts[code];
    }
};

// A server worker: runs the jobs it is given and serves the windows of its
// own thread between them.
class CWorker {
public:
    // The thread starts running here. It is the last member declared, so the flags, the lock and
    // the queue it uses already exist.
    CWorker() : m_thread([this] { Run(); }) {}
    // Lets the job in progress finish and then joins. Jobs still in the queue are dropped without
    // being run.
    ~CWorker() {
        m_stop = true;
        m_thread.join();
    }
    void Queue(std::function<void()> job) {
        std::lock_guard<std::mutex> g(m_lock);
        m_jobs.push_back(std::move(job));
    }
    // Is 0 until the new thread has reached the start of Run.
    DWORD ThreadId() const { return m_id; }

private:
    void Run() {
        m_id = GetCurrentThreadId();
        while (!m_stop) {
            MSG msg;
            // A null window handle takes messages for all windows of this thread. The limit of 100
            // a round keeps a busy window from holding up the jobs for good.
            for (int i = 0; i < 100 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            std::function<void()> job;
            {
                // Held only while a job is taken out. The job runs without the lock, so Queue
                // never has to wait for a long one.
                std::lock_guard<std::mutex> g(m_lock);
                if (!m_jobs.empty()) {
                    job = std::move(m_jobs.front());
                    m_jobs.pop_front();
                }
            }
            // The pause is taken only when there was no job, so queued jobs follow each other with
            // just the message round in between.
            if (job)
                job();
            else
                Sleep(1);
        }
    }
    std::atomic<bool> m_stop{false};
    std::atomic<DWORD> m_id{0};
    std::mutex m_lock;
    std::deque<std::function<void()>> m_jobs;
    std::thread m_thread;
};

// Empty when the variable is not set, which the image test takes as a reason to skip.
std::string TestData() {
    const char* d = std::getenv("SHMI_TEST_DATA");
    return d ? d : "";
}

// True only if the interpreter starts and can import snappy, as either failure gives an exit
// status other than 0.
bool HavePython() { return std::system("/usr/bin/python3 -c 'import snappy' >/dev/null 2>&1") == 0; }

std::string Narrow(const CString& s) { return s.ToUtf8(); }

// Builds a screen in memory that is shown at its own size. The caller owns it and has to delete it
// after every view of it is gone.
CResourceSynoptic* MakeScreen(const char16_t* name, int w, int h, COLORREF back) {
    auto* screen = new CResourceSynoptic(nullptr, name);
    screen->SetBuiltInMemory(true);
    // Loaded and kept by the project, as a shown screen is.
    screen->SetStayLoaded(true);
    screen->SizeX = w;
    screen->SizeY = h;
    screen->FitInWindow = false;
    screen->BkColor = back;
    return screen;
}

class RemoteView : public ::testing::Test {
protected:
    void SetUp() override {
        GetGlobalData().m_bRunning = true;
        main = MakeScreen(u"Main", 160, 120, 0x204060);
        // Red, as a COLORREF has red in its low byte. CopiedClick finds the counterpart in the
        // copy by this colour, so no other click object may use it.
        click = new CClickObj(RECT{10, 10, 60, 50}, 0x0000FF, u"12.5");
        main->AddDrawObject(click);
        main->AddDrawObject(new CClickObj(RECT{90, 60, 150, 110}, 0x00C000, u"12.5"));
        other = MakeScreen(u"Other", 100, 80, 0xFFFFFF);
        project.screens[u"Main"] = main;
        project.screens[u"Other"] = other;
        SetRemoteViewProject(&project);
    }
    // The view goes before the worker, because Windows lets only the thread that made a window
    // destroy it, and that thread has to be alive for this. The screens follow when nothing can
    // use them any more.
    void TearDown() override {
        view.reset();
        worker.reset();
        SetRemoteViewProject(nullptr);
        delete main;
        delete other;
        GetGlobalData().m_bRunning = false;
    }
    // Repeats a request as a client does while it answers 5, queueing the
    // job on the worker as the server would.
    RemoteViewAnswer Repeat(const std::function<RemoteViewAnswer()>& request, int job) {
        RemoteViewAnswer a;
        const bool finished = WaitUntil(
            [&] {
                a = request();
                // Not every pending answer asks for a job. Following the flag queues the job once
                // instead of on each poll.
                if (a.queueJob) {
                    CRemoteView* v = view.get();
                    // The job keeps a plain pointer, so the view has to outlive it. Kind 6 opens a
                    // screen, and any other kind makes an image.
                    worker->Queue([v, job] { job == 6 ? v->JobOpenScreen() : v->JobScreenImage(); });
                }
                return a.code != 5;
            },
            5000, 2);
        EXPECT_TRUE(finished) << "still pending";
        return a;
    }
    RemoteViewAnswer Open(const CString& text) {
        return Repeat([&] { return view->OpenScreen(text); }, 6);
    }
    RemoteViewAnswer Refresh(int32_t all = 0) {
        return Repeat([&] { return view->Refresh(all); }, 7);
    }
    CSize WindowSize() {
        RECT r{};
        ::GetClientRect(view->GetViewWindow(), &r);
        // With the origin at 0, the client area's right and bottom are its width and height.
        return CSize(r.right - r.left, r.bottom - r.top);
    }
    // Searches the client's copy, not the project's screen. It finds nothing once a test has
    // changed the object's colour, so the pointer has to be fetched before that.
    CClickObj* CopiedClick() {
        for (CDrawObj* o : view->GetScreenCopy()->GetObjects())
            if (auto* c = dynamic_cast<CClickObj*>(o); c && c->colour == 0x0000FF) return c;
        return nullptr;
    }
    // Refreshes until the view has no image left; the frames for the decoder.
    std::vector<std::string> FetchImages(const std::string& tag, int* images = nullptr, int32_t all = 0) {
        std::vector<std::string> frames;
        // Ends after three answers in a row without an image. One is not enough, because a refresh
        // may only have started the painting that a later one delivers.
        for (int idle = 0; idle < 3;) {
            RemoteViewAnswer a = Refresh(all);
            // The caller's value applies to the first refresh only. Repeating a request for
            // everything would never run out of images.
            all = 0;
            // Answers with other codes count as idle too, and their text is lost. A test that
            // wants a message or an input request must fetch its images beforehand.
            if (a.code != 1 || !a.raw) {
                ++idle;
                continue;
            }
            idle = 0;
            // The tag keeps the files of separate calls apart. Frames fetched earlier are decoded
            // again later, so they must not be overwritten.
            const std::string name = root.Path() + "/" + tag + std::to_string(frames.size());
            std::ofstream out(name, std::ios::binary);
            // In this form the whole answer goes to the decoder as it is. The PNG form has its
            // position cut off and passed on as an argument.
            if (source.secondForm && source.fifth) {
                out.write(reinterpret_cast<const char*>(a.bytes.data()), static_cast<std::streamsize>(a.bytes.size()));
                frames.push_back("xor:" + name);
            } else {
                // "<left>,<top>" TAB, then the PNG.
                const std::string bytes(a.bytes.begin(), a.bytes.end());
                const size_t tab = bytes.find('\t');
                EXPECT_NE(tab, std::string::npos);
                EXPECT_EQ(bytes.substr(tab + 1, 4), "\x89PNG");
                out << bytes.substr(tab + 1);
                frames.push_back("png:" + bytes.substr(0, tab) + "," + name);
            }
            // Adds to the caller's count without clearing it first.
            if (images) ++*images;
        }
        return frames;
    }
    // Pixels of the decoded client picture that differ from the screen's.
    int Differences(const std::vector<std::string>& frames, int w, int h) {
        const std::string out = root.Path() + "/picture.raw";
        std::string cmd = "/usr/bin/python3 " + TestData() + "/screens/decode_frames.py " + std::to_string(w) + " " +
                          std::to_string(h) + " " + out;
        for (const std::string& f : frames) cmd += " " + f;
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ifstream in(out, std::ios::binary);
        const std::vector<BYTE> picture((std::istreambuf_iterator<char>(in)), {});
        // Returns -1 for a picture of the wrong size, so a comparison with 0 fails and the loop
        // never reads past the end.
        if (picture.size() != size_t(w) * h * 3) return -1;
        testgdi::Canvas full(w, h);
        // The reference is the copy painted as it is now, so a change made to the copy by the test
        // is expected in the client's picture as well.
        view->GetScreenCopy()->PaintScreen(full.dc, RECT{0, 0, w, h});
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t p = full.Rgb(x, y);
                const BYTE* q = &picture[(size_t(y) * w + x) * 3];
                // The picture has blue first, and Rgb gives blue in the low byte, so the shifts 0,
                // 8 and 16 match bytes 0, 1 and 2.
                n += q[0] != (p & 0xFF) || q[1] != ((p >> 8) & 0xFF) || q[2] != ((p >> 16) & 0xFF);
            }
        return n;
    }
    // Begins a fresh client with a view and a worker of its own. The default size equals that of
    // "Main", so nothing is cut off. Flags from a previous round are cleared first, as the source
    // object is used again.
    void Start(int w = 160, int h = 120) {
        source.ResetJobs();
        source.reported = false;
        source.sounding = false;
        source.width = w;
        source.height = h;
        view = std::make_unique<CRemoteView>(&source);
        worker = std::make_unique<CWorker>();
    }

    testutil::ScopedDataRoot root{"remoteview"};
    CFakeViewProject project;
    CFakeSource source;
    CResourceSynoptic* main = nullptr;
    CResourceSynoptic* other = nullptr;
    CClickObj* click = nullptr;
    std::unique_ptr<CWorker> worker;
    // Declared after worker and so destroyed before it, the same order that TearDown uses.
    std::unique_ptr<CRemoteView> view;
};

TEST_F(RemoteView, OpenScreenFromATable) {
    // Belongs to this test and is deleted at its end, when the last view of it is gone.
    CResourceSynoptic* navigation = MakeScreen(u"Nav", 50, 40, 0);
    struct Case {
        const char16_t* text;
        const char16_t* startup;
        bool navigationScreen;
        uint32_t answer;
        const char16_t* reply;
        const char16_t* current;
        // The part after the separator. "Main;3" gives "3", but a tab takes precedence, so
        // "Main\tvalues;x" keeps the semicolon and gives "values;x".
        const char16_t* parameter;
    } cases[] = {
        {u"Main;3", u"", false, 1, u"160|120", u"Main", u"3"},
        {u"Main\tvalues;x", u"", false, 1, u"160|120", u"Main", u"values;x"},
        {u"Other", u"", false, 1, u"100|80", u"Other", u""},
        {u"", u"Other", false, 1, u"100|80", u"Other", u""},
        {u"", u"", false, 3, u"", u"", u""},
        {u"Missing", u"", false, 3, u"", u"", u""},
        {u"* Screen Navigation *", u"", false, 3, u"", u"", u""},
        {u"* Screen Navigation *", u"", true, 1, u"50|40", u"* Screen Navigation *", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text) + " / " + Narrow(c.startup));
        project.startup = c.startup;
        project.navigation = c.navigationScreen ? navigation : nullptr;
        Start();
        // Called directly and not through Open, so that the first, pending answer can be checked
        // before a job has run.
        const RemoteViewAnswer first = view->OpenScreen(c.text);
        if (first.code == 5) {
            EXPECT_TRUE(first.queueJob);
            // The pending answer repeats the text as sent, parameter included, or names the
            // start-up screen if the text was empty.
            EXPECT_EQ(Narrow(first.text), Narrow(CString(c.text).IsEmpty() ? CString(c.startup) : CString(c.text)));
            EXPECT_TRUE(first.logLine.IsEmpty()) << "no line for a pending answer";
            // The request to queue came with the first answer, so the test has to act on it here.
            // The polling that follows only waits for the result.
            worker->Queue([v = view.get()] { v->JobOpenScreen(); });
        }
        const RemoteViewAnswer a = first.code == 5 ? Open(c.text) : first;
        EXPECT_EQ(a.code, c.answer);
        EXPECT_EQ(Narrow(a.text), Narrow(c.reply));
        EXPECT_EQ(Narrow(view->GetCurrentScreen()), Narrow(c.current));
        if (a.code == 1) {
            ASSERT_NE(view->GetScreenCopy(), nullptr);
            EXPECT_TRUE(view->GetScreenCopy()->IsClientCopy());
            EXPECT_EQ(Narrow(view->GetScreenCopy()->GetParameterFile()), Narrow(c.parameter));
            EXPECT_EQ(view->GetViewThreadId(), worker->ThreadId()) << "the window belongs to the worker";
            EXPECT_TRUE(::IsWindow(view->GetViewWindow()));
            // The window exists for painting and messages only and is never shown on the station.
            EXPECT_FALSE(::IsWindowVisible(view->GetViewWindow()));
            EXPECT_NE(a.logLine.Find(u"Result = 1"), -1);
            // The current screen again: answered at once, with its size.
            const RemoteViewAnswer again = view->OpenScreen(view->GetCurrentScreen());
            EXPECT_EQ(again.code, 1u);
            EXPECT_FALSE(again.queueJob);
            EXPECT_EQ(Narrow(again.text), Narrow(c.reply));
        } else if (CString(c.text).IsEmpty() && CString(c.startup).IsEmpty()) {
            EXPECT_TRUE(a.logLine.IsEmpty());
        } else {
            EXPECT_NE(a.logLine.Find(u"Result = 3"), -1);
            EXPECT_EQ(view->GetScreenCopy(), nullptr);
        }
        view.reset();
        worker.reset();
        // The worker has been joined by now, so the count can no longer change.
        EXPECT_EQ(project.registered, 0) << "the view thread's rights go with the view";
    }
    delete navigation;
}

TEST_F(RemoteView, TheViewTakesTheClientsSizeCutToTheScreens) {
    const struct {
        // One missing side makes both fall back to 100, as 300 x 0 shows. Otherwise each side is
        // cut on its own, so 2000 x 50 becomes 160 x 50.
        int w, h, wantW, wantH;
    } rows[] = {{0, 0, 100, 100}, {300, 0, 100, 100}, {2000, 50, 160, 50}, {80, 60, 80, 60}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        Start(r.w, r.h);
        ASSERT_EQ(Open(u"Main").code, 1u);
        EXPECT_EQ(WindowSize(), CSize(r.wantW, r.wantH));
        view.reset();
        worker.reset();
    }
    // Request 1029 resizes through the view's own thread, capped the same way.
    Start(80, 60);
    ASSERT_EQ(Open(u"Main").code, 1u);
    source.width = 2000;
    source.height = 500;
    EXPECT_EQ(view->ViewSettings().code, 1u);
    // The answer comes before the window has changed, because the resize runs on the worker, so
    // the new size is awaited.
    EXPECT_TRUE(WaitUntil([&] { return WindowSize() == CSize(160, 120); }, 3000));
    EXPECT_FALSE(::IsWindowVisible(view->GetViewWindow()));
}

// A screen without a size of its own (a script set it to 0) takes the
// client's size within a bound: a client cannot make the station draw a
// view of its choosing, however large.
TEST_F(RemoteView, AScreenWithoutASizeBoundsTheClientsSize) {
    // Zero and a negative number both count as no size of its own.
    main->SizeX = 0;
    main->SizeY = -5;
    Start(INT32_MAX, 70000);
    ASSERT_EQ(Open(u"Main").code, 1u);
    const CSize opened = WindowSize();
    EXPECT_GT(opened.cx, 0);
    EXPECT_LE(opened.cx, 8192);
    EXPECT_GT(opened.cy, 0);
    EXPECT_LE(opened.cy, 8192);
    // So is a resize, which travels in 16 bits a side.
    source.width = 70000;
    // Cut to 16 bits, 65586 would turn into 50 and 70000 into 4464. The expected 8192 shows that
    // the limit is applied before the sides are packed.
    source.height = 65536 + 50;
    EXPECT_EQ(view->ViewSettings().code, 1u);
    EXPECT_TRUE(WaitUntil([&] { return WindowSize() == CSize(8192, 8192); }, 3000))
        << WindowSize().cx << "x" << WindowSize().cy;
}

TEST_F(RemoteView, ImagesRebuildTheScreenForBothEncoders) {
    if (!HavePython() || TestData().empty()) GTEST_SKIP() << "python3-snappy or SHMI_TEST_DATA missing";
    // The second round takes the other image form with a new view, and the expected picture is the
    // same.
    for (const bool difference : {false, true}) {
        SCOPED_TRACE(difference ? "XOR + snappy" : "PNG");
        source.secondForm = difference;
        source.fifth = difference ? 1 : 0;
        Start();
        EXPECT_EQ(view->Refresh(0).code, 3u) << "no view yet";
        ASSERT_EQ(Open(u"Main").code, 1u);
        int images = 0;
        // Passes 1 so that the series starts with the whole screen and the decoder can build the
        // picture from nothing.
        std::vector<std::string> frames = FetchImages(difference ? "xor" : "png", &images, 1);
        ASSERT_GT(images, 0);
        EXPECT_EQ(Differences(frames, 160, 120), 0);
        EXPECT_GT(source.Posts(1021), 0) << "the client heard of the changes";

        // One object changes: the next images bring only it, and the
        // picture follows.
        CClickObj* copied = CopiedClick();
        ASSERT_NE(copied, nullptr);
        // Only the copy's object changes. The second picture can be right only if the images come
        // from the copy and not from the project's screen.
        copied->colour = 0xFF00FF;
        view->GetView()->InvalidateObject(copied);
        const std::vector<std::string> more = FetchImages(difference ? "xor2" : "png2");
        ASSERT_FALSE(more.empty());
        // The decoder is a new process each time and knows no earlier picture, so it gets all the
        // frames again with the new ones at the end.
        frames.insert(frames.end(), more.begin(), more.end());
        EXPECT_EQ(Differences(frames, 160, 120), 0);
        view.reset();
        worker.reset();
    }
}

TEST_F(RemoteView, ThePngHeaderCarriesTheRectanglesCorner) {
    Start();
    ASSERT_EQ(Open(u"Main").code, 1u);
    // Takes the images of the opening first, so the next one can only come from the rectangle
    // below.
    FetchImages("first");
    CClickObj* copied = CopiedClick();
    ASSERT_NE(copied, nullptr);
    view->GetView()->InvalidateScreenRect(RECT{40, 8, 60, 20});
    // The first refresh has the view paint the rectangle, a later one sends it.
    RemoteViewAnswer a;
    for (int i = 0; i < 20 && !(a = Refresh()).raw;) ++i;
    ASSERT_EQ(a.code, 1u);
    ASSERT_TRUE(a.raw);
    // The corner is the rectangle's left and top, 40 and 8, followed by the tab. Its size is not
    // part of this text.
    EXPECT_EQ(std::string(a.bytes.begin(), a.bytes.begin() + 5), "40,8\t");
}

TEST_F(RemoteView, PostedClicksReachTheCopysObjectsAndItsInputRequestIsAnswered) {
    Start();
    // Before a screen is open there is nothing to receive mouse, key or input answers, and each of
    // them gives 3.
    EXPECT_EQ(view->Mouse(1025, MAKELONG(30, 30)).code, 3u) << "no view window";
    EXPECT_EQ(view->Key(1027, VK_RETURN).code, 3u);
    EXPECT_EQ(view->AnswerInput(u"1").code, 3u);
    ASSERT_EQ(Open(u"Main").code, 1u);
    FetchImages("clicks");
    CClickObj* copied = CopiedClick();
    ASSERT_NE(copied, nullptr);
    const DWORD before = view->LastInput;
    // Longer than one step of the tick counter, so a time taken afterwards differs from the one
    // stored before.
    Sleep(20);
    EXPECT_EQ(view->Mouse(1024, MAKELONG(30, 30)).code, 1u);
    EXPECT_EQ(view->LastInput, before) << "a move is no input for the time-out";
    EXPECT_EQ(view->Mouse(1025, MAKELONG(30, 30)).code, 1u);
    EXPECT_EQ(view->Mouse(1026, MAKELONG(30, 30)).code, 1u);
    EXPECT_NE(view->LastInput, before);
    ASSERT_TRUE(WaitUntil([&] { return copied->presses == 1; }, 3000)) << "the press reached the copy's object";
    EXPECT_EQ(click->presses, 0) << "not the project's screen";
    // The release asked for input: the next refresh reports it with the
    // object's text.
    ASSERT_TRUE(WaitUntil([&] { return view->GetScreenCopy()->IsClientInputRequested(); }, 3000));
    RemoteViewAnswer a;
    // Images and empty answers come first with code 1. The loop stops at the first other code, or
    // after 50 tries.
    for (int i = 0; i < 50 && (a = Refresh()).code == 1;) ++i;
    EXPECT_EQ(a.code, kViewAnswerInputRequest);
    EXPECT_EQ(Narrow(a.text), "12.5");
    EXPECT_EQ(view->AnswerInput(u"42").code, 1u);
    EXPECT_TRUE(WaitUntil([&] { return copied->GetText() == CString(u"42"); }, 3000)) << "entered as on the panel";
}

TEST_F(RemoteView, APasswordEntryIsMarkedInTheInputRequest) {
    auto* edit = new CDrawEditObj(RECT{0, 0, 40, 20});
    edit->EditingPassword = true;
    edit->SetText(u"secret");
    main->AddDrawObject(edit);
    Start();
    ASSERT_EQ(Open(u"Main").code, 1u);
    CDrawEditObj* copied = nullptr;
    // The screen holds a single edit object, so the last match is the right one.
    for (CDrawObj* o : view->GetScreenCopy()->GetObjects())
        if (auto* e = dynamic_cast<CDrawEditObj*>(o)) copied = e;
    ASSERT_NE(copied, nullptr);
    // Asks for the input directly instead of through a click, since only the form of the request
    // matters here.
    view->GetScreenCopy()->RequestClientInput(copied, true);
    RemoteViewAnswer a;
    for (int i = 0; i < 50 && (a = Refresh()).code == 1;) ++i;
    EXPECT_EQ(a.code, kViewAnswerInputRequest);
    // The marker stands in front of the object's text, with a bar between them.
    EXPECT_EQ(Narrow(a.text), "***psw***|secret");
}

TEST_F(RemoteView, ClientTextsAndTheSoundStateFollowTheImages) {
    for (const bool mobile : {false, true}) {
        SCOPED_TRACE(mobile ? "mobile" : "station");
        source.mobile = mobile;
        Start();
        ASSERT_EQ(Open(u"Main").code, 1u);
        // Waiting images would be answered in between, so they are taken before the texts are
        // queued.
        FetchImages(mobile ? "m" : "s");
        CResourceSynoptic* copy = view->GetScreenCopy();
        copy->QueueClientMessage(u"hello");
        copy->QueueClientErrorMessage(u"bad");
        // Each queued text tells the client at once: 1020 for a message and 1032 for an error.
        EXPECT_EQ(source.Posts(1020), 1);
        EXPECT_EQ(source.Posts(1032), 1);
        // Each refresh delivers one item, and messages come before errors.
        RemoteViewAnswer a = Refresh();
        EXPECT_EQ(a.code, kViewAnswerClientMessage);
        EXPECT_EQ(Narrow(a.text), "hello");
        a = Refresh();
        if (!mobile) {
            EXPECT_EQ(a.code, kViewAnswerClientError);
            EXPECT_EQ(Narrow(a.text), "bad");
        } else {
            EXPECT_EQ(a.code, 1u) << "a mobile client's errors are not offered";
            // A mobile client's error is held back but not lost, and a request for errors still
            // returns it.
            EXPECT_EQ(Narrow(view->NextClientMessage(true).text), "bad");
        }
        source.sounding = true;
        a = Refresh();
        EXPECT_EQ(a.code, kViewAnswerSoundState);
        EXPECT_EQ(Narrow(a.text), "1");
        a = Refresh();
        EXPECT_EQ(a.code, 1u);
        EXPECT_FALSE(a.hasText || a.raw) << "nothing left: done without data";
        EXPECT_EQ(view->NextClientMessage(false).code, 1u);
        view.reset();
        worker.reset();
        // The counts above expect exactly one post, so the second round has to start from nothing.
        // No lock is needed once the worker has been joined.
        source.posts.clear();
    }
    // Without a screen copy the message requests still answer 1.
    Start();
    EXPECT_EQ(view->NextClientMessage(false).code, 1u);
    EXPECT_EQ(view->NextClientMessage(true).code, 1u);
}

TEST_F(RemoteView, AScreenChangeIsReportedBeforeTheImage) {
    Start();
    ASSERT_EQ(Open(u"Main").code, 1u);
    // Reported while the images of the opening are still waiting, so this also shows which of the
    // two comes first.
    view->ReportScreenChange(u"Other", u"p1");
    const RemoteViewAnswer a = Refresh();
    EXPECT_EQ(a.code, kViewAnswerScreenChanged);
    EXPECT_EQ(Narrow(a.text), "Other\tp1");
}

// A close by the copy's script or by one of its objects sends the client
// back to the screen shown before, with its parameter; a second close goes
// back again.
TEST_F(RemoteView, ClosingTheCopyTurnsTheClientBack) {
    Start();
    ASSERT_EQ(Open(u"Main").code, 1u);
    // The first screen has none before it, so the close must not produce a screen change.
    view->GetScreenCopy()->GetServingClient()->ReturnToPreviousScreen();
    EXPECT_NE(Refresh().code, kViewAnswerScreenChanged) << "nothing shown before";
    ASSERT_EQ(Open(u"Other;p2").code, 1u);
    // Two more opens make "Other" with p2 the screen to go back to.
    ASSERT_EQ(Open(u"Main\tp1").code, 1u);
    EXPECT_EQ(Narrow(view->GetPreviousScreen()), "Other");
    EXPECT_EQ(Narrow(view->GetPreviousParameter()), "p2");

    const int posts = source.Posts(1021);
    view->GetScreenCopy()->GetServingClient()->ReturnToPreviousScreen();
    EXPECT_GT(source.Posts(1021), posts) << "the client is told to refresh";
    RemoteViewAnswer a = Refresh();
    EXPECT_EQ(a.code, kViewAnswerScreenChanged);
    EXPECT_EQ(Narrow(a.text), "Other\tp2");
    // Going back swaps the record: the screen just left, with its parameter p1, becomes the
    // previous one.
    EXPECT_EQ(Narrow(view->GetPreviousScreen()), "Main");
    EXPECT_EQ(Narrow(view->GetPreviousParameter()), "p1");
    // The reported text has the form that OpenScreen accepts, name, tab and parameter, so the
    // client can send it back unchanged.
    ASSERT_EQ(Open(a.text).code, 1u);
    EXPECT_EQ(Narrow(view->GetCurrentScreen()), "Other");

    // An object's close turns the record back the same way.
    view->GetScreenCopy()->CloseFromObject();
    a = Refresh();
    EXPECT_EQ(a.code, kViewAnswerScreenChanged);
    EXPECT_EQ(Narrow(a.text), "Main\tp1");
    ASSERT_EQ(Open(a.text).code, 1u);
    EXPECT_EQ(Narrow(view->GetCurrentScreen()), "Main");
    EXPECT_EQ(Narrow(view->GetPreviousScreen()), "Other");
}

TEST_F(RemoteView, TheCopysTimeZoneIsTheClients) {
    Start();
    ASSERT_EQ(Open(u"Main").code, 1u);
    IScreenClientLink* client = view->GetScreenCopy()->GetServingClient();
    // The link that the copy's objects use is the view itself, so it must not be used after the
    // view is gone.
    ASSERT_EQ(client, view.get());
    LONG minutes = 7;
    EXPECT_FALSE(client->GetClientUtcOffset(minutes)) << "no offset sent";
    // Set after the screen was opened, so the view has to ask the source at each call and cannot
    // rely on a value from the opening.
    source.utcOffset = -300;
    source.utcOffsetSent = true;
    EXPECT_TRUE(client->GetClientUtcOffset(minutes));
    EXPECT_EQ(minutes, -300);
}

TEST_F(RemoteView, InactivityEndsTheScreenUseFromATable) {
    const struct {
        const char* what;
        const char16_t* user;
        bool hasUser;
        // A time-out of 0 means none. The last row stays open after 31 s because the built-in
        // account is measured by the project's 0 and not by the user's 30.
        DWORD projectSecs, userSecs, idleMs;
        bool expires;
    } rows[] = {
        {"user's 30 s, idle 31 s", u"op", true, 0, 30, 31000, true},
        {"user's 30 s, idle 5 s", u"op", true, 0, 30, 5000, false},
        {"no time-out", u"op", true, 0, 0, 900000, false},
        {"no user: the project's", u"", false, 30, 0, 31000, true},
        {"the built-in account takes the project's", u"_DefaultAccount_", true, 0, 30, 31000, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        source.user = r.user;
        source.hasUser = r.hasUser;
        project.projectTimeout = r.projectSecs;
        project.userTimeout = r.userSecs;
        Start();
        ASSERT_EQ(Open(u"Main").code, 1u);
        // Moves the last input into the past instead of waiting. Unsigned tick arithmetic keeps
        // the difference right even when the counter wraps.
        view->LastInput = GetTickCount() - r.idleMs;
        // The image job does the time check, so the first answer is still the ordinary pending
        // one.
        EXPECT_EQ(view->Refresh(0).code, 5u);
        worker->Queue([v = view.get()] { v->JobScreenImage(); });
        if (r.expires) {
            ASSERT_TRUE(WaitUntil([&] { return view->Expired.load(); }, 3000));
            // An expired view leaves its job without a done flag, so the end has to be read from
            // Expired.
            EXPECT_FALSE(source.IsJobDone(kRemoteImageJob)) << "no done flag";
            const RemoteViewAnswer a = view->Refresh(0);
            EXPECT_EQ(a.code, kViewAnswerExpired);
            // Tells the caller to drop the whole source and not just the screen.
            EXPECT_TRUE(a.removeSource);
        } else {
            ASSERT_TRUE(WaitUntil([&] { return source.IsJobDone(kRemoteImageJob); }, 3000));
            EXPECT_NE(view->Refresh(0).code, kViewAnswerExpired);
        }
        view.reset();
        worker.reset();
    }
}

TEST_F(RemoteView, ASecondScreenOnTheSameWorkerReplacesTheFirstWithoutWaiting) {
    // The project keeps its screen in memory; the client's copy is its own.
    main->NonDestroyable = true;
    Start();
    ASSERT_EQ(Open(u"Main").code, 1u);
    const HWND first = view->GetViewWindow();
    const DWORD start = GetTickCount();
    // The job runs on the thread that owns the first window. Waiting idly for that window to close
    // would block the only thread able to close it.
    ASSERT_EQ(Open(u"Other").code, 1u);
    EXPECT_LT(GetTickCount() - start, 2000u) << "the owning worker pumped its own messages";
    EXPECT_FALSE(::IsWindow(first));
    EXPECT_TRUE(::IsWindow(view->GetViewWindow()));
    EXPECT_EQ(Narrow(view->GetCurrentScreen()), "Other");
    // One registration is left, so the first view's was taken back when the second was added.
    EXPECT_EQ(project.registered, 1);
}

TEST_F(RemoteView, JobsResetAfterAFailureAnswerAgain) {
    Start();
    // The wish to queue is ignored on purpose, which leaves the job marked as requested although
    // it never runs.
    EXPECT_EQ(view->OpenScreen(u"Main").code, 5u);
    // The job never ran (its worker failed): the flags are reset and the
    // next request queues it afresh.
    source.ResetJobs();
    const RemoteViewAnswer again = view->OpenScreen(u"Main");
    EXPECT_EQ(again.code, 5u);
    // Asked for again only because the flags were cleared. While a request is still marked, a
    // repeat just waits.
    EXPECT_TRUE(again.queueJob);
    worker->Queue([v = view.get()] { v->JobOpenScreen(); });
    EXPECT_EQ(Open(u"Main").code, 1u);
}

}  // namespace

namespace {

TEST_F(RemoteView, BelowFullQualityAnImageEqualToTheLastSentIsDropped) {
    main->WebClientQuality = 50;
    for (const int quality : {50, 100}) {
        SCOPED_TRACE(quality);
        // Set before the screen is opened, because the copy is made from the project's screen at
        // that point.
        main->WebClientQuality = static_cast<BYTE>(quality);
        Start();
        ASSERT_EQ(Open(u"Main").code, 1u);
        FetchImages("q" + std::to_string(quality));
        int first = 0, second = 0;
        view->GetView()->InvalidateScreenRect(RECT{100, 10, 110, 20});
        FetchImages("a" + std::to_string(quality), &first);
        // The small rectangle is a different image from the ones sent for the opening, so it goes
        // out at both qualities.
        EXPECT_EQ(first, 1);
        // Nothing changed under the same rectangle: the same image again.
        view->GetView()->InvalidateScreenRect(RECT{100, 10, 110, 20});
        FetchImages("b" + std::to_string(quality), &second);
        // At 50 the repeated image is dropped, while at 100 it is sent again although no pixel has
        // changed.
        EXPECT_EQ(second, quality < 100 ? 0 : 1);
        view.reset();
        worker.reset();
    }
}

}  // namespace
