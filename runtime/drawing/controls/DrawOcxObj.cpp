// ActiveX host: settings, stored forms, the control window and decorations.
#include "platform/platform.h"

#include "runtime/drawing/controls/DrawOcxObj.h"

#include "platform/com/ClassRegistry.h"
#include "platform/com/HostedControl.h"
#include "platform/gdi/gdi.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/WinUser.h"
#include "runtime/drawing/core/DrawArchive.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/KindSupport.h"
#include "runtime/foundation/GlobalData.h"

#include <atomic>
#include <cstdlib>

using namespace drawxml;
using namespace drawarchive;

IMPLEMENT_SERIAL(CDrawOcxObj, CDrawObj, 0)

namespace {
CFixedHeapClass& ObjectHeap() {
    static CFixedHeapClass heap(u"DrawOcx", false, 16535);
    return heap;
}
}  // namespace

DRAWKIND_POOLED(CDrawOcxObj, ObjectHeap, m_nDrawOcxObjhHeap)

namespace {
const char16_t kTypeText[] = u"OCX/ActiveX";
const char16_t kDiskFull[] = u"Cannot save data on disk ! File '%s' not valid or disk full";
// Control ids of the host windows, one after the other.
std::atomic<UINT> g_nextControlId{0xA000};
}  // namespace

// ---- The control site --------------------------------------------------------------------------

bool COcxHostWnd::CreateControl(const GUID& clsid, const CString& name, const RECT& rect, CWnd* parent, UINT id,
                                const CString& path) {
    IUnknown* unknown = nullptr;
    if (FAILED(
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&unknown))) ||
        !unknown)
        return false;
    Unknown = unknown;
    IHostedControl* control = nullptr;
    if (SUCCEEDED(unknown->QueryInterface(IID_IHostedControl, reinterpret_cast<void**>(&control)))) Control = control;
    if (Control && !path.IsEmpty() && FAILED(Control->LoadFromStorageFile(path.GetString()))) {
        Release();
        return false;
    }
    if (!Create(nullptr, name.GetString(), WS_CHILD | WS_VISIBLE, rect, parent, id)) {
        Release();
        return false;
    }
    return true;
}

void COcxHostWnd::DrawControl(HDC dc, const RECT& bounds) {
    if (Control) Control->Draw(dc, &bounds);
}

LRESULT COcxHostWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps{};
        HDC dc = ::BeginPaint(m_hWnd, &ps);
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        DrawControl(dc, client);
        ::EndPaint(m_hWnd, &ps);
        return 0;
    }
    if (message == WM_ERASEBKGND && Control) return 1;
    return CWnd::WindowProc(message, wParam, lParam);
}

void COcxHostWnd::Release() {
    if (Control) Control->Release();
    if (Unknown) Unknown->Release();
    Control = nullptr;
    Unknown = nullptr;
}

// ---- Base64 of the saved state -----------------------------------------------------------------

namespace ocxdata {

CString Encode(const std::vector<BYTE>& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::u16string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t b0 = bytes[i], b1 = i + 1 < bytes.size() ? bytes[i + 1] : 0,
                       b2 = i + 2 < bytes.size() ? bytes[i + 2] : 0;
        const uint32_t v = (b0 << 16) | (b1 << 8) | b2;
        out.push_back(static_cast<char16_t>(alphabet[(v >> 18) & 63]));
        out.push_back(static_cast<char16_t>(alphabet[(v >> 12) & 63]));
        out.push_back(i + 1 < bytes.size() ? static_cast<char16_t>(alphabet[(v >> 6) & 63]) : u'=');
        out.push_back(i + 2 < bytes.size() ? static_cast<char16_t>(alphabet[v & 63]) : u'=');
    }
    return CString(out.c_str());
}

std::vector<BYTE> Decode(const CString& text) {
    std::vector<BYTE> out;
    uint32_t bits = 0;
    int count = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char16_t c = text[i];
        int v;
        if (c >= u'A' && c <= u'Z')
            v = c - u'A';
        else if (c >= u'a' && c <= u'z')
            v = c - u'a' + 26;
        else if (c >= u'0' && c <= u'9')
            v = c - u'0' + 52;
        else if (c == u'+')
            v = 62;
        else if (c == u'/')
            v = 63;
        else if (c == u'=')
            break;
        else
            continue;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        if (++count == 4) {
            out.push_back(static_cast<BYTE>(bits >> 16));
            out.push_back(static_cast<BYTE>(bits >> 8));
            out.push_back(static_cast<BYTE>(bits));
            bits = 0;
            count = 0;
        }
    }
    if (count == 2) out.push_back(static_cast<BYTE>(bits >> 4));
    if (count == 3) {
        out.push_back(static_cast<BYTE>(bits >> 10));
        out.push_back(static_cast<BYTE>(bits >> 2));
    }
    return out;
}

}  // namespace ocxdata

// ---- The object ------------------------------------------------------------------------------

CDrawOcxObj::CDrawOcxObj() = default;
CDrawOcxObj::CDrawOcxObj(const RECT& rect) : CDrawObj(rect) {}
CDrawOcxObj::~CDrawOcxObj() { DestroyControl(); }

int CDrawOcxObj::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    GetName(name);
    typeText = kTypeText;
    return 81;
}

void CDrawOcxObj::GetName(CString& name) { drawkind::NameOrNumbered(*this, name, kTypeText); }

void CDrawOcxObj::CopyFrom(const CPropertyBaseUpdater& source) {
    drawkind::CopyFromLike(*this, dynamic_cast<const CDrawOcxObj*>(&source));
}

void CDrawOcxObj::GetAutomationInfo(CPtrArray& dispatches, CStringArray& interfaceNames,
                                    CStringArray& eventInterfaceNames) {
    CDrawObj::GetAutomationInfo(dispatches, interfaceNames, eventInterfaceNames);
    if (!ControlDispatch) return;
    dispatches.Add(ControlDispatch);
    interfaceNames.Add(CString(u"ActiveXInterface."));
    eventInterfaceNames.Add(CString(u"_ActiveX"));
}

void CDrawOcxObj::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        ar.AddElem(u"ActiveX");
        WriteRect(ar, LogicalRect);
        ar.SetAttrib(u"ExtentX", D(ExtentX));
        ar.SetAttrib(u"ExtentY", D(ExtentY));
        if (Border != 4 || SaveAll) ar.SetAttrib(u"Border", U(Border));
        if (!UseVerbs || SaveAll) ar.SetAttrib(u"UseVerbs", UseVerbs ? u"1" : u"0");
        if (ReflectColor || SaveAll) ar.SetAttrib(u"ReflectColor", ReflectColor ? u"1" : u"0");
        // The class id and the state are kept, so that a saved screen still
        // creates its control.
        char16_t guid[40] = {};
        StringFromGUID2(ClassId, guid, 40);
        ar.AddElem(u"CLSID", guid);
        ar.AddElem(u"ActiveXData", ocxdata::Encode(State).GetString());
        CDrawObj::SerializeXML(ar);
        return;
    }
    if (ar.FindElem(u"ActiveX")) {
        ReadRect(ar, LogicalRect);
        auto number = [&](const char16_t* key, int& value) {
            const CString text = ar.GetAttrib(key);
            if (!text.IsEmpty()) value = static_cast<int>(std::strtol(text.ToUtf8().c_str(), nullptr, 10));
        };
        number(u"ExtentX", ExtentX);
        number(u"ExtentY", ExtentY);
        Border = static_cast<BYTE>(ParseUnsigned(ar.GetAttrib(u"Border"), Border));
        ReadBool(ar, u"UseVerbs", UseVerbs);
        ReadBool(ar, u"ReflectColor", ReflectColor);
    }
    ClassId = GUID{};
    if (ar.FindElem(u"CLSID")) {
        GUID id{};
        const CString text = ar.GetData();
        // A malformed id leaves the object without a control class.
        if (text.Find(u'{') == 0 && SUCCEEDED(CLSIDFromString(text.GetString(), &id))) ClassId = id;
    }
    if (ar.FindElem(u"ActiveXData")) State = ocxdata::Decode(ar.GetData());
    CDrawObj::SerializeXML(ar);
}

void CDrawOcxObj::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        StoreRect(ar, LogicalRect);
        ar << static_cast<int32_t>(ExtentX) << static_cast<int32_t>(ExtentY) << Border;
        StoreBool(ar, UseVerbs);
        StoreBool(ar, ReflectColor);
        ar.Write(&ClassId, sizeof ClassId);
        ar << static_cast<int32_t>(State.size());
        if (!State.empty()) ar.Write(State.data(), static_cast<UINT>(State.size()));
        SerializeArrow(ar);
        SerializeExtFill(ar);
        CDrawObj::Serialize(ar);
        return;
    }
    LoadRect(ar, LogicalRect);
    int32_t ex = 0, ey = 0, length = 0;
    ar >> ex >> ey >> Border;
    ExtentX = ex;
    ExtentY = ey;
    UseVerbs = LoadBool(ar);
    ReflectColor = LoadBool(ar);
    if (ar.Read(&ClassId, sizeof ClassId) != sizeof ClassId)
        AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName.GetString());
    ar >> length;
    State.clear();
    if (length > 0) {
        if (static_cast<uint64_t>(length) > ar.GetRemainingBytes())
            AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName.GetString());
        State.resize(static_cast<size_t>(length));
        if (ar.Read(State.data(), static_cast<UINT>(length)) != static_cast<UINT>(length))
            AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName.GetString());
    }
    SerializeArrow(ar);
    SerializeExtFill(ar);
    CDrawObj::Serialize(ar);
}

CDrawObj* CDrawOcxObj::Clone(IDrawScreen* screen) { return CloneAs<CDrawOcxObj>(screen); }

void CDrawOcxObj::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawObj::CopyFrom(source, screen);
    const auto* s = dynamic_cast<const CDrawOcxObj*>(&source);
    if (!s || s == this) return;
    Border = s->Border;
    UseVerbs = s->UseVerbs;
    ReflectColor = s->ReflectColor;
    ExtentX = s->ExtentX;
    ExtentY = s->ExtentY;
    ClassId = s->ClassId;
    State = s->State;
}

// ---- The control window --------------------------------------------------------------------

RECT CDrawOcxObj::ClientRect() {
    RECT r = DrawRect;
    POINT scroll{};
    if (Screen && !Screen->IsClientCopy() && Screen->GetScrollPosition(scroll)) OffsetRect(&r, -scroll.x, -scroll.y);
    return r;
}

void CDrawOcxObj::MoveHost() {
    if (!Host || !Host->GetSafeHwnd()) return;
    const RECT r = ClientRect();
    Host->SetWindowPos(nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                       SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void CDrawOcxObj::CreateControl() {
    DestroyControl();
    CWnd* parent = Screen ? Screen->GetViewWindow() : nullptr;
    if (!parent) return;
    CString name;
    GetName(name);
    // The saved state goes to the control through a temporary file.
    CString path;
    char16_t folder[MAX_PATH] = {}, file[MAX_PATH] = {};
    if (!State.empty() && GetTempPathW(MAX_PATH, folder) && GetTempFileNameW(folder, u"OCX", 0, file)) {
        path = file;
        bool written = false;
        try {
            CFile out;
            if (out.Open(path.GetString(), CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive)) {
                out.Write(State.data(), static_cast<UINT>(State.size()));
                out.Close();
                written = true;
            }
        } catch (CException* e) {
            e->Delete();
        }
        if (!written) {
            const CString line = CString(plat::Format(kDiskFull, path.GetString()));
            if (Screen->IsClientCopy())
                Screen->QueueClientMessage(line);
            else
                GetGlobalData().LogSystemText(line);
            try {
                CFile::Remove(path.GetString());
            } catch (CException* e) {
                e->Delete();
            }
            path.Empty();
        }
    }
    auto* host = new COcxHostWnd;
    const bool created = host->CreateControl(ClassId, name, ClientRect(), parent, g_nextControlId++, path);
    if (!path.IsEmpty()) {
        try {
            CFile::Remove(path.GetString());
        } catch (CException* e) {
            e->Delete();
        }
    }
    if (!created) {
        delete host;
        return;
    }
    Host = host;
    IDispatch* dispatch = nullptr;
    if (SUCCEEDED(host->GetUnknown()->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
        ControlDispatch = dispatch;
    if (!IsVisibleInChain()) Host->ShowWindow(SW_HIDE);
    Invalidate();
}

void CDrawOcxObj::DestroyControl() {
    if (ControlDispatch) ControlDispatch->Release();
    ControlDispatch = nullptr;
    if (Host) {
        if (Host->GetSafeHwnd()) Host->DestroyWindow();
        delete Host;
        Host = nullptr;
    }
}

void CDrawOcxObj::RecalcPosition(CDrawObj* container, BOOL notify) {
    CDrawObj::RecalcPosition(container, notify);
    MoveHost();
}

void CDrawOcxObj::SetVisible(BOOL show) {
    CDrawObj::SetVisible(show);
    SyncChildWindow(TRUE);
}

BOOL CDrawOcxObj::SyncChildWindow(BOOL value) {
    if (Host && Host->GetSafeHwnd()) Host->ShowWindow(IsVisibleInChain() ? SW_SHOWNA : SW_HIDE);
    return value;
}

void CDrawOcxObj::SetPosition(const RECT& rect) {
    const bool changed = !EqualRect(&rect, &LogicalRect);
    CDrawObj::SetPosition(rect);
    if (changed) MoveHost();
}

void CDrawOcxObj::SetLogicalRect(const RECT& rect) {
    if (EqualRect(&rect, &LogicalRect)) return;
    CDrawObj::SetLogicalRect(rect);
    MoveHost();
}

BOOL CDrawOcxObj::StartRuntime(BOOL firstStart) {
    CreateControl();
    return CDrawObj::StartRuntime(firstStart);
}

void CDrawOcxObj::StopRuntime() {
    Invalidate();
    DestroyControl();
    CDrawObj::StopRuntime();
}

void CDrawOcxObj::DeleteFromScreen(BOOL detach) {
    DestroyControl();
    CDrawObj::DeleteFromScreen(detach);
}

// ---- Decorations -------------------------------------------------------------------------

void CDrawOcxObj::DrawShadow(HDC dc) {
    if (!Shadow) return;
    HBRUSH brush = CreateSolidBrush(ResolveColor(ShadowColor) & 0x00FFFFFF);
    FillRect(dc, &DrawRect, brush);
    DeleteObject(brush);
}

void CDrawOcxObj::Draw(HDC dc) {
    RECT bounds = GetBoundingRect();
    InflateRect(&bounds, 1, 1);
    if (!IsVisible() || !RectVisible(dc, &bounds)) return;
    const int saved = SaveDC(dc);
    if (!FirePrePaint(dc)) {
        RestoreDC(dc, saved);
        return;
    }
    drawkind::ApplyClip(*this, dc);
    if (RelativeDepth == 0) DrawShadow(dc);
    DrawExtFillImage(dc);
    if (InvCol) InvertRect(dc, &DrawRect);
    DrawBorderEdge(dc, Border);
    FirePostPaint(dc);
    DrawFocusRect(dc);
    RestoreDC(dc, saved);
}
