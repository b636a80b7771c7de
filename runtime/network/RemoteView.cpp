// The remote view of one source: requests 1022-1033, the open and image
// jobs, and the invisible view window of the source's screen copy.
#include "platform/platform.h"

#include "runtime/network/RemoteView.h"

#include "platform/ui/DC.h"
#include "platform/ui/ui.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/drawing/controls/DrawDisplay.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/screens/DisplayEdit.h"
#include "runtime/screens/ScreenProject.h"
#include "runtime/screens/SynopticView.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

IRemoteViewProject g_defaultProject;
IRemoteViewProject* g_project = nullptr;

constexpr const char16_t* kDefaultAccount = u"_DefaultAccount_";
constexpr UINT kMsgClientMessage = 1020, kMsgViewChanged = 1021, kMsgClientError = 1032;
constexpr UINT kMsgMouseMove = 1024, kMsgButtonDown = 1025, kMsgButtonUp = 1026;
constexpr UINT kMsgKeyDown = 1027, kMsgKeyUp = 1028;
// The largest side of a view: a screen without a size of its own takes the
// client's, which must not choose how much the station draws (and a resize
// travels in 16 bits a side).
constexpr int32_t kMaxViewSide = 8192;

CString Format(const char* format, long a, long b) {
    char text[64];
    snprintf(text, sizeof text, format, a, b);
    return CString(text);
}

// Pumps up to 100 messages of the calling thread; false at a quit message.
bool PumpOwnMessages() {
    MSG msg;
    for (int i = 0; i < 100 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

// The attributes of a focused pad command; false when it is no variable command.
bool ReadPadCommand(const CString& text, VariableCommandArgs& args) {
    if (text.IsEmpty()) return false;
    CCommandInterpreter command(text.GetString(), nullptr);
    if (command.GetType() != enum_ct_variable) return false;
    command.GetVariableCommand(args);
    return true;
}

CString FormatDefault(CDBVariableObj* variable, double value) {
    CString text;
    FormatFloatWithMask(value, variable->DefaultFormat, variable->Type, text, FALSE);
    return text;
}

// A limit attribute: the value of the variable it names, else its number.
double LimitValue(CResourceSynoptic& screen, const CString& attribute) {
    BYTE bit = 255;
    if (CDBVariableObj* v = attribute.IsEmpty() ? nullptr : screen.GetVariableReference(attribute, bit))
        return bit == 255 ? v->GetValueAsDouble() : v->GetBitAsDouble(bit);
    return std::strtod(attribute.ToUtf8().c_str(), nullptr);
}

// The pad's text for the client: the variable's value in its default
// format, with the limits the pad would show.
CString PadRequestText(CResourceSynoptic& screen, const VariableCommandArgs& args) {
    BYTE bit = 255;
    CDBVariableObj* v = args.variable.IsEmpty() ? nullptr : screen.GetVariableReference(args.variable, bit);
    if (!v) return args.value;
    const bool text = v->Type == enum_VAR_TYPE_STRING;
    CString result;
    if (text) {
        CComVariant value;
        if (v->GetValue(&value, FALSE) && SUCCEEDED(VariantChangeType(&value, &value, 0, VT_BSTR)) && value.bstrVal)
            result = CString(value.bstrVal);
    } else {
        result = FormatDefault(v, bit == 255 ? v->GetValueAsDouble() : v->GetBitAsDouble(bit));
    }
    CString min, max;
    if (v->EngineeringData) {
        if (text) {
            min.Format(u"%d", static_cast<int>(v->EUMin));
            max.Format(u"%d", static_cast<int>(v->EUMax));
        } else {
            min = FormatDefault(v, v->EUMin);
            max = FormatDefault(v, v->EUMax);
        }
    } else if (!text) {
        min = FormatDefault(v, LimitValue(screen, args.min));
        max = FormatDefault(v, LimitValue(screen, args.max));
    } else {
        return result;
    }
    return result + u"|" + min + u"|" + max;
}

}  // namespace

CResourceSynoptic* IRemoteViewProject::FindScreen(CWdeDoc* project, const CString& name) {
    IScreenProject* screens = GetScreenProject();
    return screens ? screens->FindScreen(project, name) : nullptr;
}

CString IRemoteViewProject::GetStartupScreen(CWdeDoc* project) {
    IScreenProject* screens = GetScreenProject();
    return screens && project ? screens->GetStartupScreenName(project) : CString();
}

IRemoteViewProject* GetRemoteViewProject() { return g_project ? g_project : &g_defaultProject; }
void SetRemoteViewProject(IRemoteViewProject* project) { g_project = project; }

// Keeps the viewed screen and the copy loaded while the source uses them.
struct CRemoteView::CopyLoader {
    CopyLoader(CResourceSynoptic* screen, CResourceSynoptic* copy) : screen(screen), copy(copy) {
        screenHeld = screen && !screen->IsStayLoaded() && screen->AcquireResource(nullptr, FALSE);
    }
    // The copy loads its own file (a copy made in memory has nothing to load).
    void HoldCopy() { copyHeld = copy && !copy->IsStayLoaded() && copy->AcquireResource(nullptr, TRUE); }
    ~CopyLoader() {
        if (copyHeld) copy->ReleaseResource();
        if (screenHeld) screen->ReleaseResource();
    }
    CResourceSynoptic* screen;
    CResourceSynoptic* copy;
    bool screenHeld = false, copyHeld = false;
};

CRemoteView::CRemoteView(IRemoteViewSource* source) : LastInput(GetTickCount()), m_pSource(source) {}

CRemoteView::~CRemoteView() { Shutdown(); }

void CRemoteView::Shutdown() {
    std::unique_lock<std::recursive_mutex> lock(m_lock);
    // A window that cannot be asked any more is not waited for: its thread
    // takes it when it ends.
    const DWORD start = GetTickCount();
    while (!CloseScreenView() && GetTickCount() - start < kCloseWaitMs) {
        if (m_dwViewThread == GetCurrentThreadId()) {
            if (!PumpOwnMessages()) break;
        } else {
            lock.unlock();
            Sleep(20);
            lock.lock();
        }
    }
    DestroyCopy();
    m_pStream.reset();
    m_pEncoder.reset();
}

void CRemoteView::DestroyCopy() {
    if (m_pCopy) m_pCopy->SetServingClient(nullptr);
    m_pLoader.reset();
    // A view still alive (its window refused to go) keeps the copy.
    if (m_pCopy && !m_hViewWnd) delete m_pCopy;
    m_pCopy = nullptr;
}

CString CRemoteView::GetCurrentScreen() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::lock_guard<std::mutex> record(m_navigation.lock);
    return m_navigation.currentScreen;
}

CString CRemoteView::GetScreenFilePath() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_strFilePath;
}

void CRemoteView::ReportScreenChange(const CString& name, const CString& parameter) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_strChangeName = name;
    m_strChangeParameter = parameter;
}

CString CRemoteView::GetPreviousScreen() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::lock_guard<std::mutex> record(m_navigation.lock);
    return m_navigation.previousScreen;
}

CString CRemoteView::GetPreviousParameter() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::lock_guard<std::mutex> record(m_navigation.lock);
    return m_navigation.previousParameterFile;
}

// The copy's screen command wrote its request on the view's thread; the
// client learns of it with its next refresh.
void CRemoteView::Navigation::ScreenRequested() {
    {
        std::lock_guard<std::mutex> record(lock);
        requestPending = true;
    }
    view.NotifyClientScreenChanged();
}

// The screen lock is not taken here: the request side holds it while it
// takes the copy's own lock, so taking it under the copy's lock could
// deadlock with a refresh.
void CRemoteView::ReturnToPreviousScreen() {
    m_goBack = true;
    NotifyClientScreenChanged();
}

// The client's record turns back as for a close by the script: once the
// client has opened the previous screen, current and previous have changed
// places.
void CRemoteView::RotateScreensBack() { ReturnToPreviousScreen(); }

bool CRemoteView::GetClientUtcOffset(LONG& minutes) { return m_pSource && m_pSource->GetClientUtcOffset(minutes); }

bool CRemoteView::GetClientLocale(CString& locale) { return m_pSource && m_pSource->GetClientLocale(locale); }

bool CRemoteView::GetClientType(int32_t& type) { return m_pSource && m_pSource->GetClientType(type); }

// Under the screen lock: the requested screen becomes the previous one, the
// requested and previous parameters change places (the requested one being
// the shown screen's), the previous name takes the shown one, and the client
// is told to open the requested screen.
void CRemoteView::TakeGoBack() {
    if (!m_goBack.exchange(false)) return;
    Navigation& n = m_navigation;
    std::lock_guard<std::mutex> record(n.lock);
    if (n.previousScreen.IsEmpty()) return;
    m_strRequestedName = n.previousScreen;
    m_strRequestedParameter = n.previousParameterFile;
    ChildProject = n.previousDocument;
    n.previousParameterFile = n.currentParameterFile;
    n.previousScreen = n.currentScreen;
    n.previousDocument = n.currentDocument;
    m_strChangeName = m_strRequestedName;
    m_strChangeParameter = m_strRequestedParameter;
}

// Under the screen lock: the screen a command of the copy asked for becomes
// the change the client is told, opened from the project the command named.
void CRemoteView::TakeScreenRequest() {
    Navigation& n = m_navigation;
    std::lock_guard<std::mutex> record(n.lock);
    if (!n.requestPending) return;
    n.requestPending = false;
    if (n.requestedScreen.IsEmpty()) return;
    m_strChangeName = n.requestedScreen;
    m_strChangeParameter = n.requestedParameterFile;
    ChildProject = n.requestedDocument;
}

void CRemoteView::NotifyClient(UINT notification) {
    if (m_pSource && (notification == kMsgClientMessage || notification == kMsgClientError))
        m_pSource->PostToClient(notification);
}

void CRemoteView::NotifyClientScreenChanged() {
    if (m_pSource) m_pSource->PostToClient(kMsgViewChanged);
}

// ---- The view

BOOL CRemoteView::CreateScreenView() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_pCopy) return FALSE;
    int32_t w = 0, h = 0;
    if (m_pSource) m_pSource->GetViewSize(w, h);
    if (w <= 0 || h <= 0) w = h = 100;
    if (m_pCopy->SizeX > 0) w = std::min<int>(w, m_pCopy->SizeX);
    if (m_pCopy->SizeY > 0) h = std::min<int>(h, m_pCopy->SizeY);
    w = std::min(w, kMaxViewSide);
    h = std::min(h, kMaxViewSide);
    auto* view = new CSynopticView;
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(CSynopticView);
    context.m_pCurrentDoc = m_pCopy;
    // A window without a parent cannot be a child here: a disabled popup.
    // A failed creation has already ended the view (its window's end
    // deletes it), so it is only forgotten.
    if (!view->CreateEx(0, nullptr, nullptr, WS_POPUP | WS_DISABLED, CRect(0, 0, w, h), nullptr, 0, &context))
        return FALSE;
    m_pView = view;
    m_dwViewThread = GetCurrentThreadId();
    CString user;
    const bool hasUser = m_pSource && m_pSource->GetViewUser(user);
    GetRemoteViewProject()->RegisterViewThread(m_pCopy->GetProject(), hasUser ? user : CString(), m_dwViewThread, true);
    m_hViewWnd = view->GetSafeHwnd();
    ::SendMessageW(m_hViewWnd, WM_INITIALUPDATE, 0, 0);
    ::ShowWindow(m_hViewWnd, SW_HIDE);
    ::SetWindowTextW(m_hViewWnd, m_pCopy->GetName().GetString());
    return TRUE;
}

BOOL CRemoteView::CloseScreenView() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_hViewWnd || !::IsWindow(m_hViewWnd)) {
        m_hViewWnd = nullptr;
        m_pView = nullptr;
        m_dwViewThread = 0;
        return TRUE;
    }
    if (m_pView) {
        DWORD_PTR answer = 0;
        if (!::SendMessageTimeoutW(m_hViewWnd, WM_QUERYENDSESSION, TRUE, 0, SMTO_NORMAL, 500, &answer) || answer == 0)
            return FALSE;
        m_pView = nullptr;
        ::PostMessageW(m_hViewWnd, WM_CLOSE, 0, 0);
        CString user;
        const bool hasUser = m_pSource && m_pSource->GetViewUser(user);
        GetRemoteViewProject()->RegisterViewThread(m_pCopy ? m_pCopy->GetProject() : nullptr,
                                                   hasUser ? user : CString(), m_dwViewThread, false);
    }
    return FALSE;
}

std::unique_ptr<RCImage::BitmapEncoder> CRemoteView::CreateImageEncoder() {
    bool second = false;
    uint32_t fifth = 0;
    if (m_pSource) m_pSource->GetClientRecordForm(second, fifth);
    return RCImage::CreateBitmapEncoder(second, fifth);
}

// ---- Jobs

void CRemoteView::JobOpenScreen() {
    std::unique_lock<std::recursive_mutex> lock(m_lock);
    auto fail = [&] {
        m_pSource->SetOpenFailed(true);
        m_pSource->SetJobDone(kRemoteOpenJob, true);
    };
    if (!m_pStream) m_pStream = std::make_unique<RCImage::MemoryFrameStream>();
    CWdeDoc* project = nullptr;
    if (ChildProject) {
        project = ChildProject;
        ChildProject = nullptr;
    } else if (m_pCopy) {
        project = m_pCopy->GetProject();
    } else if (m_pSource) {
        project = m_pSource->GetViewProject();
    }
    // The project the name was found in: the shown screen's name is the
    // client's, valid in that project.
    m_pOpenedProject = project;
    IRemoteViewProject* host = GetRemoteViewProject();
    bool navigation = false;
    CResourceSynoptic* found = host->FindScreen(project, m_strRequestedName);
    if (!found && m_strRequestedName == kScreenNavigationName) {
        found = host->GetNavigationScreen(project);
        navigation = found != nullptr;
    }
    if (!found) return fail();

    // The old view goes first: its own worker pumps until the window is
    // gone, another one gives the owner time. Bounded: a window that never
    // agrees to close leaves the current screen as it is.
    const DWORD start = GetTickCount();
    while (!CloseScreenView()) {
        if (GetTickCount() - start > kCloseWaitMs) return fail();
        if (m_dwViewThread == GetCurrentThreadId()) {
            if (!PumpOwnMessages()) return fail();
        } else {
            lock.unlock();
            Sleep(100);
            lock.lock();
        }
    }
    DestroyCopy();

    const CString name = found->GetName();
    auto* copy = new CResourceSynoptic(found->GetProject(), name, found->GetFilePath());
    // The project's own screen stays the one registered for the path.
    copy->SetExcludedFromLoadedList(true);
    m_pLoader = std::make_unique<CopyLoader>(found, copy);
    const bool fromMemory = navigation || found->IsBuiltInMemory() || found->GetFilePath().IsEmpty();
    if (fromMemory) {
        copy->CopyFrom(*found);
        copy->SetBuiltInMemory(true);
    }
    copy->SetClientCopy(true);
    copy->SetParameterFile(m_strRequestedParameter);
    m_strOpenedParameter = m_strRequestedParameter;
    m_strRequestedParameter.Empty();
    copy->LoadParameterFile();
    m_pLoader->HoldCopy();
    // One client's copy: it never stays in memory when the client leaves it.
    copy->NonDestroyable = false;
    copy->SetServingClient(this);
    {
        // The copy's alarm commands act for the client's user.
        CString user;
        const bool hasUser = m_pSource && m_pSource->GetViewUser(user);
        std::lock_guard<std::mutex> record(m_navigation.lock);
        m_navigation.userName = hasUser ? user : CString();
    }
    copy->SetName(name);
    copy->SetFilePath(found->GetFilePath());
    m_strFilePath = found->GetFilePath();
    m_pCopy = copy;
    if (CreateScreenView()) {
        // Drawn once, which makes the view's memory bitmap; the hidden
        // window's own context has nothing to clip to, so a bitmap of its size.
        RECT client{};
        ::GetClientRect(m_hViewWnd, &client);
        HDC window = ::GetDC(m_hViewWnd);
        HDC dc = window ? ::CreateCompatibleDC(window) : nullptr;
        HBITMAP bitmap =
            dc ? ::CreateCompatibleBitmap(window, std::max<LONG>(client.right, 1), std::max<LONG>(client.bottom, 1))
               : nullptr;
        if (bitmap) {
            HGDIOBJ old = ::SelectObject(dc, bitmap);
            m_pView->OnDraw(CDC::FromHandle(dc));
            ::SelectObject(dc, old);
            ::DeleteObject(bitmap);
        }
        if (dc) ::DeleteDC(dc);
        if (window) ::ReleaseDC(m_hViewWnd, window);
    }
    m_pSource->SetJobDone(kRemoteOpenJob, true);
}

bool CRemoteView::CaptureImage() {
    if (!m_pStream) m_pStream = std::make_unique<RCImage::MemoryFrameStream>();
    if (!m_pView->RenderClientFrame(m_pEncoder.get(), m_pStream.get())) return false;
    if (!m_pEncoder->IsPng()) {
        const BYTE* data = m_pEncoder->GetData();
        m_newImage.assign(data, data + m_pEncoder->GetSize());
        return true;
    }
    const RECT& area = m_pView->GetLastUpdate();
    m_imageLeft = static_cast<uint32_t>(area.left);
    m_imageTop = static_cast<uint32_t>(area.top);
    m_newImage.clear();
    if (!m_pStream->Bytes.empty()) {
        char header[32];
        const int n = snprintf(header, sizeof header, "%u,%u\t", m_imageLeft, m_imageTop);
        m_newImage.assign(header, header + n);
        m_newImage.insert(m_newImage.end(), m_pStream->Bytes.begin(), m_pStream->Bytes.end());
    }
    // A fresh stream for the next image: one never holds two.
    m_pStream = std::make_unique<RCImage::MemoryFrameStream>();
    return true;
}

void CRemoteView::JobScreenImage() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_pView || !m_pCopy) return;
    CString user;
    bool hasUser = m_pSource && m_pSource->GetViewUser(user);
    if (hasUser && user == kDefaultAccount) hasUser = false;
    const DWORD timeout =
        GetRemoteViewProject()->GetAutoLogoffSeconds(m_pCopy->GetProject(), hasUser ? user : CString(), hasUser);
    if (timeout != 0 && GetTickCount() - LastInput.load() > static_cast<DWORD>(timeout) * 1000u) {
        Expired = true;
        return;
    }
    if (!m_pEncoder) m_pEncoder = CreateImageEncoder();
    CDrawObj* asking = nullptr;
    bool offerText = false;
    if (m_pCopy->TakeClientInputRequest(asking, offerText)) {
        m_strInputText = offerText && asking ? asking->GetText() : CString();
        InputPending = true;
        auto* edit = dynamic_cast<CDrawEditObj*>(asking);
        // A text pad asked for a password is masked on the client as well.
        VariableCommandArgs pad;
        const bool hiddenPad =
            ReadPadCommand(m_pCopy->GetFocusedCommand(), pad) && pad.action == enum_svm_alphanumeric && pad.pwd != 0;
        PasswordEntry = (edit && edit->EditingPassword) || hiddenPad;
    } else if (!CaptureImage()) {
        m_pCopy->DequeueClientMessage(m_strClientText);
        if (!m_pSource->IsMobileClient() && m_strClientText.IsEmpty())
            m_pCopy->DequeueClientErrorMessage(m_strClientError);
    }
    m_pSource->SetJobDone(kRemoteImageJob, true);
}

// ---- Requests

RemoteViewAnswer CRemoteView::OpenScreen(const CString& requestText) {
    RemoteViewAnswer a;
    CString text = requestText;
    if (text.IsEmpty() && m_pSource) text = GetRemoteViewProject()->GetStartupScreen(m_pSource->GetViewProject());
    if (text.IsEmpty()) {
        a.code = 3;
        return a;
    }
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    bool log = true;
    if (text == GetCurrentScreen()) {
        a.code = 1;
    } else if (!m_pSource->IsJobRequested(kRemoteOpenJob)) {
        int split = text.Find(u'\t');
        if (split < 0) split = text.Find(u';');
        m_strRequestedName = split < 0 ? text : text.Left(split);
        m_strRequestedParameter = split < 0 ? CString() : text.Mid(split + 1);
        m_pSource->SetOpenFailed(false);
        m_pSource->SetJobDone(kRemoteOpenJob, false);
        m_pSource->SetJobRequested(kRemoteOpenJob, true);
        a.queueJob = true;
        a.Text(text);
        a.code = 5;
        log = false;
    } else if (!m_pSource->IsJobDone(kRemoteOpenJob)) {
        a.code = 5;
        a.wakeJobs = true;
        log = false;
    } else {
        m_pSource->SetJobRequested(kRemoteOpenJob, false);
        m_pSource->SetJobDone(kRemoteOpenJob, false);
        if (m_pSource->IsOpenFailed()) {
            a.code = 3;
        } else {
            Navigation& n = m_navigation;
            std::lock_guard<std::mutex> record(n.lock);
            if (m_strRequestedName != n.currentScreen) {
                n.previousScreen = n.currentScreen;
                n.previousParameterFile = n.currentParameterFile;
                n.previousDocument = n.currentDocument;
            }
            n.currentScreen = m_strRequestedName;
            n.currentParameterFile = m_strOpenedParameter;
            n.currentDocument = m_pOpenedProject;
            // What the new copy's commands record as the screen they leave.
            n.requestedDocument = n.currentDocument;
            n.requestedParameterFile = n.requestedParameterFileCopy = n.currentParameterFile;
            a.code = 1;
        }
    }
    if (a.code == 1 && m_pCopy) a.Text(Format("%ld|%ld", m_pCopy->SizeX, m_pCopy->SizeY));
    if (log) {
        CString line;
        line.Format(u"Requested Open Screen (%s), Result = %d", text.GetString(), static_cast<int>(a.code));
        a.logLine = line;
    }
    return a;
}

CString CRemoteView::CompleteInputText(const CString& text) {
    CString result = text;
    VariableCommandArgs pad;
    if (m_pCopy && ReadPadCommand(m_pCopy->GetFocusedCommand(), pad)) return PadRequestText(*m_pCopy, pad);
    CDrawObj* object = m_pCopy ? m_pCopy->GetClientInputObject() : nullptr;
    auto* edit = dynamic_cast<CDrawEditObj*>(object);
    if (!edit || !edit->ValueLink.Variable) return result;
    CString min, max;
    if (edit->ValueLink.Variable->Type == enum_VAR_TYPE_STRING) {
        min.Format(u"%d", static_cast<int>(edit->EffectiveMin));
        max.Format(u"%d", static_cast<int>(edit->EffectiveMax));
    } else {
        min = edit->FormatValue(edit->EffectiveMin);
        max = edit->FormatValue(edit->EffectiveMax);
    }
    result += u"|" + min + u"|" + max;
    return result;
}

RemoteViewAnswer CRemoteView::Refresh(int32_t invalidateAll) {
    RemoteViewAnswer a;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_hViewWnd || !m_pView) {
        a.code = 3;
        return a;
    }
    if (Expired) {
        m_pSource->SetJobDone(kRemoteImageJob, true);
        a.removeSource = true;
        a.code = kViewAnswerExpired;
        return a;
    }
    if (!m_pSource->IsJobRequested(kRemoteImageJob)) {
        if (invalidateAll) m_pView->InvalidateScreenRect(m_pView->GetDrawingRect());
        m_pSource->SetJobDone(kRemoteImageJob, false);
        m_pSource->SetJobRequested(kRemoteImageJob, true);
        a.queueJob = true;
        a.code = 5;
        return a;
    }
    if (!m_pSource->IsJobDone(kRemoteImageJob)) {
        a.code = 5;
        a.wakeJobs = true;
        return a;
    }
    m_pSource->SetJobRequested(kRemoteImageJob, false);
    m_pSource->SetJobDone(kRemoteImageJob, false);
    TakeGoBack();
    TakeScreenRequest();
    if (!m_strChangeName.IsEmpty()) {
        CString reply = m_strChangeName;
        if (!m_strChangeParameter.IsEmpty()) reply += u"\t" + m_strChangeParameter;
        m_strChangeName.Empty();
        m_strChangeParameter.Empty();
        a.Text(reply);
        a.code = kViewAnswerScreenChanged;
        return a;
    }
    if (InputPending) {
        InputPending = false;
        CString reply = CompleteInputText(m_strInputText);
        if (PasswordEntry) reply = CString(kPasswordReplyPrefix) + u"|" + reply;
        a.Text(reply);
        a.code = kViewAnswerInputRequest;
        return a;
    }
    if (m_pCopy && m_pCopy->WebClientQuality < 100 && m_newImage == m_lastImage) m_newImage.clear();
    if (!m_newImage.empty()) {
        m_lastImage = m_newImage;
        a.bytes = std::move(m_newImage);
        m_newImage.clear();
        a.raw = true;
        a.code = 1;
        return a;
    }
    if (!m_strClientText.IsEmpty()) {
        a.Text(m_strClientText);
        m_strClientText.Empty();
        a.code = kViewAnswerClientMessage;
        return a;
    }
    if (!m_strClientError.IsEmpty()) {
        a.Text(m_strClientError);
        m_strClientError.Empty();
        a.code = kViewAnswerClientError;
        return a;
    }
    bool sounding = false;
    if (m_pSource->TakeSoundChange(sounding)) {
        a.Text(sounding ? u"1" : u"0");
        a.code = kViewAnswerSoundState;
        return a;
    }
    a.code = 1;
    return a;
}

RemoteViewAnswer CRemoteView::Mouse(uint32_t code, int32_t position) {
    RemoteViewAnswer a;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_hViewWnd) {
        a.code = 3;
        return a;
    }
    const uint32_t p = static_cast<uint32_t>(position);
    if (m_pView) m_pView->SetReferencePoint(POINT{static_cast<LONG>(p & 0xFFFF), static_cast<LONG>(p >> 16)});
    const UINT message = code == kMsgButtonDown ? WM_LBUTTONDOWN : code == kMsgButtonUp ? WM_LBUTTONUP : WM_MOUSEMOVE;
    ::PostMessageW(m_hViewWnd, message, 0, static_cast<LPARAM>(p));
    if (code != kMsgMouseMove) LastInput = GetTickCount();
    // The view's worker serves the input when it wakes.
    a.wakeJobs = true;
    a.code = 1;
    return a;
}

RemoteViewAnswer CRemoteView::Key(uint32_t code, int32_t key) {
    RemoteViewAnswer a;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_hViewWnd) {
        a.code = 3;
        return a;
    }
    ::PostMessageW(m_hViewWnd, code == kMsgKeyUp ? WM_KEYUP : WM_KEYDOWN, static_cast<WPARAM>(key), 1);
    LastInput = GetTickCount();
    a.wakeJobs = true;
    a.code = 1;
    return a;
}

RemoteViewAnswer CRemoteView::ViewSettings() {
    RemoteViewAnswer a;
    int32_t w = 0, h = 0;
    m_pSource->GetViewSize(w, h);
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_hViewWnd && w > 0 && h > 0) {
        if (m_pCopy && m_pCopy->SizeX > 0) w = std::min<int32_t>(w, m_pCopy->SizeX);
        if (m_pCopy && m_pCopy->SizeY > 0) h = std::min<int32_t>(h, m_pCopy->SizeY);
        w = std::min(w, kMaxViewSide);
        h = std::min(h, kMaxViewSide);
        // Sized by the view's own thread: a send to a worker that waits for
        // its next job would hold the server's main thread.
        ::PostMessageW(m_hViewWnd, WM_SYNOPTIC_CLIENT_SIZE, 0, MAKELPARAM(w, h));
        a.wakeJobs = true;
    }
    a.code = 1;
    return a;
}

RemoteViewAnswer CRemoteView::NextClientMessage(bool errors) {
    RemoteViewAnswer a;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_pCopy) {
        CString line;
        if (errors)
            m_pCopy->DequeueClientErrorMessage(line);
        else
            m_pCopy->DequeueClientMessage(line);
        a.Text(line);
    }
    a.code = 1;
    return a;
}

RemoteViewAnswer CRemoteView::AnswerInput(const CString& text) {
    RemoteViewAnswer a;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_hViewWnd || !m_pView) {
        a.code = 3;
        return a;
    }
    m_pView->SetClientInputAnswer(text);
    ::PostMessageW(m_hViewWnd, WM_SYNOPTIC_END_EDIT, CSynopticView::kClientInputAnswered, 0);
    a.wakeJobs = true;
    a.code = 1;
    return a;
}
