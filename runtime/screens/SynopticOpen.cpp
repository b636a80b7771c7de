// Opening and closing screens: the main window, a modal frame, a window of
// its own, print, close with the history, synapse execution and capture.
#include "platform/platform.h"

#include "runtime/screens/ResourceSynoptic.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/View.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/screens/ScreenProject.h"
#include "runtime/screens/SynopticView.h"
#include "runtime/shell/drawing/DIBSectionCE.h"

#include <algorithm>
#include <atomic>

namespace {
constexpr DWORD kNoMaximizeBox = 0x10000;

// Keeps the screen loaded for the scope.
class CScreenLoader {
public:
    // A null screen or a refused acquire leaves the loader empty, and the destructor then releases
    // nothing.
    CScreenLoader(CResourceSynoptic* screen) : m_screen(screen) {
        m_loaded = screen && screen->AcquireResource(nullptr, FALSE);
    }
    ~CScreenLoader() {
        if (m_loaded) m_screen->ReleaseResource();
    }
    // A copy would release the same hold a second time.
    CScreenLoader(const CScreenLoader&) = delete;
    CScreenLoader& operator=(const CScreenLoader&) = delete;
    bool Loaded() const { return m_loaded; }

private:
    CResourceSynoptic* m_screen;
    bool m_loaded = false;
};

// Equal edges mean that the size was not given, and the screen's own size fills it in: left and
// right both 40 with SizeX 800 give right 840. Each direction is judged by itself.
void CompleteRect(RECT& r, const CResourceSynoptic& s) {
    if (r.left == r.right) r.right = r.left + s.SizeX;
    if (r.top == r.bottom) r.bottom = r.top + s.SizeY;
}

HWND MainWindow() { return static_cast<HWND>(GetGlobalData().m_pMainWnd); }

// Posted and not sent: the call returns before the window handles the close, so the caller can
// still finish its work with the frame. A missing window is ignored.
void PostClose(CWnd* wnd) {
    if (wnd && wnd->GetSafeHwnd()) ::PostMessageW(wnd->GetSafeHwnd(), WM_CLOSE, 0, 0);
}

// The frame's initial update, not made visible: its views (also one on a
// screen thread of its own) get theirs, which starts the screen's run time.
void InitialUpdate(CDocTemplate& tmpl, CFrameWnd* frame, CResourceSynoptic* screen) {
    tmpl.InitialUpdateFrame(frame, screen, FALSE);
    frame->SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE, TRUE);
}

CView* FirstView(CResourceSynoptic* screen) { return screen && screen->GetViewCount() ? screen->GetView(0) : nullptr; }

// The view of a screen on its own thread is its copy's, found by file.
CView* ShownView(CResourceSynoptic* screen) {
    // Falls back to the screen's own first view when no copy is registered for the file or the
    // copy has no view yet.
    CView* view = nullptr;
    if (screen->SeparateThread)
        if (CResourceSynoptic* copy = CResourceSynoptic::FindOpenScreen(screen->GetFilePath())) view = FirstView(copy);
    return view ? view : FirstView(screen);
}

std::atomic<CResourceSynoptic::PrintWindowStarter> g_printStarter{nullptr};

void StartPrintWindow(const CString& commandLine, DWORD timeout) {
    // Read once into a local, so the pointer tested is the one called even if another thread
    // replaces it meanwhile.
    if (CResourceSynoptic::PrintWindowStarter starter = g_printStarter.load()) return starter(commandLine, timeout);
    DWORD error = 0;
    // Start failures are logged by the helper; the program's result is its own.
    ExecuteProgramAndWait(commandLine, error, timeout, true);
}

CString ProgramFolder() {
    char16_t module[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
    CString path(std::u16string(module, n));
    const int slash = std::max(path.ReverseFind(u'\\'), path.ReverseFind(u'/'));
    // The slash is kept, so a program name can be appended directly. The result is empty when the
    // module path could not be read.
    return slash >= 0 ? path.Left(slash + 1) : CString();
}

// One argument of the command line, quoted so that the program reads back
// exactly the text: blanks, quotes and backslashes of a title or a path
// cannot split it or start another option.
CString QuotedArgument(const CString& text) {
    std::u16string out = u"\"";
    // Backslashes are held back until the next character is known, because they only need doubling
    // in front of a quote.
    size_t backslashes = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char16_t c = text[i];
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote the run is doubled and one more escapes the quote itself, so one
        // backslash and a quote become three backslashes and a quote. Before any other character
        // the run is written unchanged.
        out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
        backslashes = 0;
        out += c;
    }
    // A trailing run is doubled as well; otherwise a folder ending in a backslash would escape the
    // closing quote and swallow the next argument.
    out.append(backslashes * 2, u'\\');
    out += u'"';
    return CString(out);
}

// The leading blank separates the argument from the one before, so calls can simply be appended to
// the line.
CString Quoted(const CString& text) { return u" " + QuotedArgument(text); }

template <class... A>
CString Formatted(const char16_t* format, const A&... args) {
    CString text;
    text.Format(format, args...);
    return text;
}

// The screen becomes the project's current one; the one shown before goes
// into the history.
void BecomeCurrentScreen(IScreenProject* host, CWdeDoc* project, const CString& path, const CString& parameters) {
    if (!host || !project) return;
    CString shownPath, shownParameters;
    CWdeDoc* owner = nullptr;
    // The shown screen has to be read before SetCurrentScreen replaces it.
    host->GetCurrentScreen(project, shownPath, shownParameters, owner);
    // An entry without an owner is filed under the project itself, so CloseSynoptic can find the
    // document to return to.
    host->AddScreenToHistory(project, shownPath, shownParameters, owner ? owner : project);
    host->SetCurrentScreen(project, path, parameters, project);
}

}  // namespace

// Passing null brings back the built-in start through ExecuteProgramAndWait.
void CResourceSynoptic::SetPrintWindowStarter(PrintWindowStarter starter) { g_printStarter = starter; }

// True asks the project for the template of a separate window, false for the one inside the main
// window. Null without a project host.
CDocTemplate* CResourceSynoptic::GetFrameTemplate(bool ownWindow) {
    IScreenProject* host = GetScreenProject();
    return host ? host->GetScreenTemplate(ownWindow) : nullptr;
}

// Shows the screen in a child frame of the main window and makes it the project's current screen.
// A child frame that already exists is only reactivated, without loading again. While
// m_bOpeningForSynapse is set, the new frame is neither shown nor made the active one, but its
// initial update still starts the run time.
BOOL CResourceSynoptic::OpenInMainFrame() {
    IScreenProject* host = GetScreenProject();
    CDocTemplate* tmpl = GetFrameTemplate(false);
    if (!tmpl) return FALSE;
    if (m_pFrame) {
        if (auto* child = dynamic_cast<CChildFrame*>(m_pFrame)) {
            child->ReactivateScreen();
            SetActiveScreenFrame(child);
            return TRUE;
        }
    }
    // Holds the screen only until this method returns. The frame's own hold is taken before that,
    // so the screen is not unloaded between the two.
    CScreenLoader loader(this);
    if (!loader.Loaded()) return FALSE;
    SetTitle(GetScreenTitle().GetString());
    CWnd* main = CWnd::FromHandle(MainWindow());
    CFrameWnd* frame = tmpl->CreateNewFrame(this, dynamic_cast<CFrameWnd*>(main));
    if (!frame) return FALSE;
    m_pFrame = frame;
    InitialUpdate(*tmpl, frame, this);
    if (!m_bOpeningForSynapse) {
        if (auto* child = dynamic_cast<CChildFrame*>(frame)) SetActiveScreenFrame(child);
        frame->ShowWindow(SW_SHOW);
        // The initial update made the view the frame's active one without
        // telling it; shown, it hears it (its events, menu and keys follow).
        if (CView* view = frame->GetActiveView()) view->OnActivateView(TRUE, view, nullptr);
    }
    // The frame keeps the screen loaded while it shows it.
    if (!m_bFrameHold) m_bFrameHold = AcquireResource(nullptr, FALSE) != FALSE;
    BecomeCurrentScreen(host, m_pProject, GetFilePath(), m_strParameterFile);
    return TRUE;
}

// Entry point for every way of showing, printing, capturing or closing a screen. A screen that
// already has a frame is brought to the front first; otherwise it is loaded for the length of the
// call and the mode decides. Printing and capturing call this method again to get a hidden window
// when there is none. A given rect may be changed: the separate-window mode writes the completed
// and centred values back into it.
BOOL CResourceSynoptic::OpenSynoptic(int mode, const char16_t* parameterFile, RECT* rect, int monitor, DWORD style,
                                     const SynopticPrintOptions* print, LONG) {
    IScreenProject* host = GetScreenProject();
    // Already shown: brought back where it is, whatever the mode.
    if ((mode == enum_ops_opennormal || mode == enum_ops_openmodal || mode == enum_ops_openframe) && m_pFrame) {
        if (auto* child = dynamic_cast<CChildFrame*>(m_pFrame)) {
            CChildFrame* active = GetActiveScreenFrame();
            // The frame shown so far is hidden and deactivated before the other one comes up, so
            // two screens do not run as the active one.
            if (active && active != child) {
                active->ShowWindow(SW_HIDE);
                active->DeactivateScreen();
            }
            child->ReactivateScreen();
            SetActiveScreenFrame(child);
            if (child->GetSafeHwnd()) ::SetFocus(child->GetSafeHwnd());
            BecomeCurrentScreen(host, m_pProject, GetFilePath(), m_strParameterFile);
            return TRUE;
        }
        // A separate window does not replace the main window's screen, so neither the history nor
        // the current screen changes.
        if (auto* own = dynamic_cast<CChildNotMDIFrame*>(m_pFrame)) {
            own->ReactivateScreen();
            if (own->GetSafeHwnd()) ::SetFocus(own->GetSafeHwnd());
            return TRUE;
        }
    }
    if (mode == enum_ops_opennormal && !m_bOpeningForSynapse) {
        if (CChildFrame* active = GetActiveScreenFrame(); active && active->GetSafeHwnd()) {
            active->ShowWindow(SW_HIDE);
            active->DeactivateScreen();
        }
    }
    // Covers the whole call; modes that leave a window open take a hold of their own before it
    // ends. Closing goes on even if the load fails.
    CScreenLoader loader(this);
    // A screen that cannot be read has said why; each way of showing it
    // would only read it again and say it once more.
    if (!loader.Loaded() && mode != enum_ops_close) return FALSE;
    // Null keeps the parameter file of the earlier opening.
    if (parameterFile) m_strParameterFile = parameterFile;
    style &= ~kNoMaximizeBox;

    switch (mode) {
    case enum_ops_opennormal: return OpenInMainFrame();

    case enum_ops_openmodal: {
        // The modal window works on a second screen object for the same file, so this screen and
        // its frame are left alone. m_bNotRegistered keeps the copy out of the project's list of
        // loaded screens when it loads and unloads.
        auto* copy =
            new CResourceSynoptic(m_pProject, m_strTitleText.IsEmpty() ? GetName() : m_strTitleText, m_strFilePath);
        copy->SetTitle(GetScreenTitle().GetString());
        copy->m_bModalCopy = true;
        copy->m_strParameterFile = m_strParameterFile;
        copy->m_bNotRegistered = true;
        BOOL result = FALSE;
        {
            // Lives in an inner block so that the hold is released before the copy is deleted; at
            // the end of the case its destructor would reach a deleted screen.
            CScreenLoader copyLoader(copy);
            CCreateContext context;
            context.m_pNewViewClass = RUNTIME_CLASS(CSynopticView);
            context.m_pCurrentDoc = copy;
            RECT r{};
            const RECT* pr = nullptr;
            if (rect) {
                // Completed in a local copy, so the caller's rectangle stays as it was.
                r = *rect;
                CompleteRect(r, *this);
                pr = &r;
            }
            // The window active at this moment owns the modal one; the main window stands in when
            // this thread has none active.
            CWnd* owner = CWnd::FromHandle(::GetActiveWindow() ? ::GetActiveWindow() : MainWindow());
            result = CModalFrameLock::RunModal(RUNTIME_CLASS(CChildModalFrame), 15103, pr, style, owner, &context,
                                               rect == nullptr, FALSE);
        }
        delete copy;
        return result;
    }

    case enum_ops_openframe: {
        CDocTemplate* tmpl = GetFrameTemplate(true);
        if (!tmpl) return FALSE;
        SetTitle(GetScreenTitle().GetString());
        CFrameWnd* frame = tmpl->CreateNewFrame(this, dynamic_cast<CFrameWnd*>(CWnd::FromHandle(MainWindow())));
        if (!frame) return FALSE;
        m_pFrame = frame;
        InitialUpdate(*tmpl, frame, this);
        if (HWND h = frame->GetSafeHwnd()) {
            // Without this bit in the style the window also gets the tool window look.
            if (!(style & 0x20000))
                ::SetWindowLongW(h, GWL_EXSTYLE, ::GetWindowLongW(h, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
            ::SetWindowLongW(h, GWL_STYLE, (::GetWindowLongW(h, GWL_STYLE) & ~0xCF0000) | static_cast<LONG>(style));
            ::SetWindowTextW(h, GetScreenTitle().GetString());
            if (rect) {
                CompleteRect(*rect, *this);
                // Width and height are fixed after missing edges are filled in and before centring
                // moves the rectangle.
                const LONG w = rect->right - rect->left, hgt = rect->bottom - rect->top;
                RECT client{};
                if (HWND active = ::GetActiveWindow()) ::GetClientRect(active, &client);
                // A left or top of -1 asks for centring in that direction, measured by the active
                // window's client area. With a client width of 1000 and a window width of 400,
                // left becomes 500 - 200 = 300 and right 700.
                if (rect->left == -1) {
                    rect->left = ((client.right - client.left) >> 1) - (w >> 1);
                    rect->right = rect->left + w;
                }
                if (rect->top == -1) {
                    rect->top = ((client.bottom - client.top) >> 1) - (hgt >> 1);
                    rect->bottom = rect->top + hgt;
                }
                ::MoveWindow(h, rect->left, rect->top, w, hgt, TRUE);
            }
        }
        frame->ShowWindow(SW_SHOWNORMAL);
        // Taken before the loader above lets go. The flag keeps it to one hold per frame, which
        // SetScreenFrame gives back when the frame goes.
        if (!m_bFrameHold) m_bFrameHold = AcquireResource(nullptr, FALSE) != FALSE;
        return TRUE;
    }

    case enum_ops_print: {
        m_bKeepPrintProportions = print && print->keepProportions != 0;
        // A modal copy already has its window, so the command is posted to that frame and the call
        // returns before it is carried out.
        if (m_bModalCopy) {
            CView* view = FirstView(this);
            if (!view) return FALSE;
            if (CWnd* parent = view->GetParentFrame()) ::PostMessageW(parent->GetSafeHwnd(), WM_COMMAND, 0xE108, 0);
            return TRUE;
        }
        bool opened = false;
        if (!m_pFrame) {
            // Printing goes through a frame. A screen without one gets a separate window, hidden
            // at once.
            OpenSynoptic(enum_ops_openframe, parameterFile, rect, monitor, style, nullptr, 0);
            if (m_pFrame) m_pFrame->ShowWindow(SW_HIDE);
            opened = m_pFrame != nullptr;
        }
        if (!m_pFrame) return FALSE;
        ::SendMessageW(m_pFrame->GetSafeHwnd(), WM_COMMAND, 0xE108, 0);
        // The command was sent, not posted, so it has been handled by now. A frame that was there
        // before the call stays open.
        if (opened) PostClose(m_pFrame);
        return TRUE;
    }

    case enum_ops_close: return CloseSynoptic();

    case enum_ops_executesynapse:
        // Only a screen without a window needs opening here. The hidden frame is left open
        // afterwards, and the answer is TRUE even when nothing was opened.
        if (!m_pFrame && !m_bModalCopy) {
            m_bOpeningForSynapse = true;
            OpenInMainFrame();
            if (m_pFrame) m_pFrame->ShowWindow(SW_HIDE);
            m_bOpeningForSynapse = false;
        }
        return TRUE;

    case enum_ops_capturesave:
    case enum_ops_captureprint: {
        // The screen needs a view to be captured: one not shown is opened
        // hidden in a window of its own, and that window closed afterwards.
        CView* view = FirstView(this);
        // Remembers only a window opened by this call, so that a frame the user already had is not
        // closed at the end.
        CFrameWnd* openedHere = nullptr;
        if (!view && !m_bModalCopy) {
            if (!m_pFrame) {
                OpenSynoptic(enum_ops_openframe, parameterFile, rect, monitor, style, nullptr, 0);
                if (m_pFrame) {
                    m_pFrame->ShowWindow(SW_HIDE);
                    openedHere = m_pFrame;
                }
            }
            // A screen on its own thread is shown by its copy, so the view may have to come from
            // there.
            if (m_pFrame) view = ShownView(this);
        }
        BOOL result = TRUE;
        if (mode == enum_ops_capturesave) {
            if (view) {
                const CString path =
                    (host && m_pProject ? host->GetDataLoggerPath(m_pProject) : CString()) + GetScreenTitle() + u".bmp";
                // Clears an earlier capture with the same title before the new one is written.
                ForceRemoveFile(path);
                result = CaptureToFile(path) ? TRUE : FALSE;
            } else {
                result = FALSE;
            }
        } else {
            // A visible window of its own, or the active view, is taken by
            // the program itself; otherwise it gets a picture of the screen.
            const bool ownVisible = dynamic_cast<CChildNotMDIFrame*>(m_pFrame) && m_pFrame->IsWindowVisible();
            // Null when there is no view or it is of another class; a picture is then made unless
            // a separate window is visible.
            const auto* synopticView = dynamic_cast<CSynopticView*>(view);
            CString picture;
            if (!ownVisible && !(synopticView && synopticView->IsActiveScreen())) {
                const CString folder = host && m_pProject ? host->GetDataPath(m_pProject) : CString();
                char16_t name[MAX_PATH + 1] = {};
                // With 0 as its number the call also creates the file, so a failed capture has to
                // remove it again. Without a folder or a temporary name, picture stays empty and
                // the program is started without -f.
                if (!folder.IsEmpty() && GetTempFileNameW(folder.GetString(), u"TFR", 0, name)) {
                    picture = name;
                    if (!CaptureToFile(picture)) {
                        ForceRemoveFile(picture);
                        picture.Empty();
                    }
                }
            }
            // Written below in hexadecimal without a prefix, so 0x1A2B is passed as -h1a2b.
            // Without a view it is 0.
            const HWND handle = view ? view->GetSafeHwnd() : nullptr;
            CString line = QuotedArgument(ProgramFolder() + kPrintWindowProgram);
            line += Quoted(u"-t" + (m_strTitleText.IsEmpty() ? GetName() : m_strTitleText));
            line += Quoted(u"-h" + Formatted(u"%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle))));
            line += Quoted(u"-s");
            if (print) {
                if (print->keepProportions) line += Quoted(u"-k");
                // -1 marks a margin that was not given. One given margin is enough to send all
                // four: left 10 alone becomes -m10;-1;-1;-1.
                if (print->left != -1 || print->right != -1 || print->top != -1 || print->bottom != -1)
                    line +=
                        Quoted(u"-m" + Formatted(u"%d;%d;%d;%d", print->left, print->right, print->top, print->bottom));
                if (print->pageWidth != -1 || print->pageHeight != -1)
                    line += Quoted(u"-p" + Formatted(u"%d;%d", print->pageWidth, print->pageHeight));
            }
            if (!picture.IsEmpty()) line += Quoted(u"-f" + picture);
            StartPrintWindow(line, 5000);
            // Deleted only after the starter has returned, since the program reads the picture
            // from this file.
            if (!picture.IsEmpty()) ForceRemoveFile(picture);
        }
        if (openedHere) PostClose(openedHere);
        // Only saving can turn this to FALSE; for printing, the outcome of the program is not
        // reported back.
        return result;
    }

    case enum_ops_opensafe:
    case enum_ops_opennext:
    case enum_ops_openprev:
    default: return FALSE;
    }
}

void CResourceSynoptic::SetScreenFrame(CFrameWnd* frame) {
    m_pFrame = frame;
    if (!frame && m_bFrameHold) {
        // Cleared before the release, which may unload the screen, so that a nested call with null
        // does not release a second time.
        m_bFrameHold = false;
        ReleaseResource();
    }
}

// Closing a screen in the main window means going back: the screen before it is opened in its
// place, and its frame is closed only if nothing else could be opened. Separate windows are just
// closed. Without a frame of its own the screen is closed through its view, and FALSE means there
// was none.
BOOL CResourceSynoptic::CloseSynoptic() {
    IScreenProject* host = GetScreenProject();
    if (m_pFrame) {
        // Outside a normal run there is no screen to go back to, so the main window itself is
        // asked to close.
        if (host && m_pProject && !host->IsNormalRun(m_pProject)) {
            if (HWND main = MainWindow()) ::PostMessageW(main, WM_CLOSE, 0, 0);
            return TRUE;
        }
        if (dynamic_cast<CChildNotMDIFrame*>(m_pFrame)) {
            PostClose(m_pFrame);
            return TRUE;
        }
        // Kept in a local, so PostClose gets the frame shown at the start whatever opening another
        // screen does to m_pFrame.
        CFrameWnd* frame = m_pFrame;
        if (!host || !m_pProject) {
            PostClose(frame);
            return TRUE;
        }
        // Going back: nothing of the way back enters the history.
        const bool saved = host->SetHistoryNavigation(m_pProject, true);
        CWdeDoc* owner = nullptr;
        CString name, parameters;
        if (host->PopHistory(m_pProject, owner, name, parameters)) {
            if (owner) {
                // The entry may belong to another document with a navigation flag of its own. It
                // is put back to its former value, not simply cleared, so nested calls keep their
                // state.
                const bool ownerSaved = host->SetHistoryNavigation(owner, true);
                if (!host->OpenScreen(owner, name, enum_ops_opennormal, parameters) && !host->OpenStartupScreen(owner))
                    PostClose(frame);
                host->SetHistoryNavigation(owner, ownerSaved);
            } else if (!host->OpenStartupScreen(m_pProject)) {
                PostClose(frame);
            }
        } else if (CWdeDoc* previous = host->GetPreviousScreenDocument(m_pProject)) {
            // With an empty history the previous document's startup screen is opened, followed by
            // this project's own when the two documents differ.
            if (!host->OpenStartupScreen(previous))
                PostClose(frame);
            else if (previous != m_pProject && !host->OpenStartupScreen(m_pProject))
                PostClose(frame);
        } else if (!host->OpenStartupScreen(m_pProject)) {
            PostClose(frame);
        }
        // Reached from every branch above; left set, the flag would keep later openings out of the
        // history.
        host->SetHistoryNavigation(m_pProject, saved);
        return TRUE;
    }
    // On a thread other than the user interface's, the screen to go back to is only looked up
    // here; the main window opens it when it receives the message. The startup screen stands in
    // when there is no previous name.
    if (!m_bModalCopy && host && m_pProject && GetCurrentThreadId() != GetGlobalData().m_dwUIThreadId) {
        CString name = host->GetPreviousScreenName(m_pProject);
        if (name.IsEmpty()) name = host->GetStartupScreenName(m_pProject);
        if (CResourceSynoptic* back = name.IsEmpty() ? nullptr : host->FindScreen(m_pProject, name))
            if (HWND main = MainWindow())
                ::PostMessageW(main, WM_MAINFRAME_OPEN_SYNOPTIC, 0, reinterpret_cast<LPARAM>(back));
    }
    CView* view = nullptr;
    if (SeparateThread) {
        if (CResourceSynoptic* copy = FindOpenScreen(GetFilePath())) view = FirstView(copy);
    }
    if (!view) view = FirstView(this);
    if (!view) return FALSE;
    // The frame around the view is closed, or its direct parent when there is no frame.
    CWnd* target = view->GetParentFrame();
    if (!target) target = view->GetParent();
    PostClose(target);
    return TRUE;
}

// Paints the whole screen at its design size into a bitmap in memory and saves that, so parts
// scrolled away or covered by other windows are included.
bool CResourceSynoptic::CaptureToFile(const CString& path) {
    HDC screenDc = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screenDc);
    // Made compatible with the display and not with the new memory context, which starts with a
    // monochrome bitmap and would give a picture without colours.
    HBITMAP bmp = CreateCompatibleBitmap(screenDc, SizeX, SizeY);
    ReleaseDC(nullptr, screenDc);
    if (!dc || !bmp) {
        if (dc) DeleteDC(dc);
        if (bmp) DeleteObject(bmp);
        return false;
    }
    HGDIOBJ old = SelectObject(dc, bmp);
    PaintScreen(dc, RECT{0, 0, SizeX, SizeY});
    // The bitmap has to leave the context before its bits are read and before it can be deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    CDIBSectionCE dib;
    // Nothing is written when the bitmap could not be taken over.
    bool ok = dib.SetBitmap(bmp) && dib.Save(path.GetString());
    DeleteObject(bmp);
    return ok;
}
