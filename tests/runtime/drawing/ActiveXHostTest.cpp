// The ActiveX host: its stored forms kept byte for byte through saving and
// loading, and a control registered in-process by its class id created
// from the saved state, placed, shown, hidden and drawn.
#include "platform/platform.h"

#include "platform/com/ClassRegistry.h"
#include "platform/com/HostedControl.h"
#include "platform/gdi/gdi.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/WinUser.h"
#include "platform/win32/PathMap.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/controls/DrawOcxObj.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/shapes/DrawGroup.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "tests/common/Canvas.h"
#include "tests/runtime/drawing/FakeScreen.h"
#include "tests/common/StoredForms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

DEFINE_GUID(CLSID_Lamp, 0x1b2c3d4e, 0x5f60, 0x4172, 0x83, 0x94, 0xa5, 0xb6, 0xc7, 0xd8, 0xe9, 0xfa);
const char16_t kLampText[] = u"{1B2C3D4E-5F60-4172-8394-A5B6C7D8E9FA}";

// A control that paints itself in the colour its saved state names.
class Lamp : public IHostedControl {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IHostedControl)) {
            *ppv = static_cast<IHostedControl*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG n = --refs;
        if (n == 0) delete this;
        return n;
    }
    STDMETHODIMP LoadFromStorageFile(LPCOLESTR path) override {
        std::ifstream in(HostPath(path), std::ios::binary);
        loaded.assign(std::istreambuf_iterator<char>(in), {});
        lastLoaded = loaded;
        lastPath = CString(path);
        return loaded.size() >= 3 ? S_OK : E_FAIL;
    }
    STDMETHODIMP Draw(HDC dc, const RECT* bounds) override {
        const COLORREF colour =
            loaded.size() >= 3 ? RGB(BYTE(loaded[0]), BYTE(loaded[1]), BYTE(loaded[2])) : RGB(128, 128, 128);
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(dc, bounds, brush);
        DeleteObject(brush);
        return S_OK;
    }
    static std::string HostPath(LPCOLESTR path);
    static std::string lastLoaded;
    static CString lastPath;
    static int live;
    Lamp() { ++live; }
    virtual ~Lamp() { --live; }
    std::string loaded;
    ULONG refs = 1;
};
std::string Lamp::lastLoaded;
CString Lamp::lastPath;
int Lamp::live = 0;

std::string Lamp::HostPath(LPCOLESTR path) {
    // The Windows path of the temporary file, on the host.
    return plat::MapPath(CString(path).Str());
}

// A screen whose view window is a real window of the test.
class HostScreen : public FakeScreen {
public:
    CWnd* GetViewWindow() override { return view; }
    bool GetScrollPosition(POINT& p) const override {
        p = scroll;
        return true;
    }
    CWnd* view = nullptr;
    POINT scroll{0, 0};
};

const char* kXml =
    "<child><object>ActiveX</object><ActiveX x=\"20\" y=\"30\" width=\"100\" height=\"60\" ExtentX=\"2646\" "
    "ExtentY=\"1587\" Border=\"2\" UseVerbs=\"0\" ReflectColor=\"1\"/>"
    "<CLSID>{1B2C3D4E-5F60-4172-8394-A5B6C7D8E9FA}</CLSID><ActiveXData>3C\nBy/w==</ActiveXData>"
    "<Name>Lamp1</Name></child>";

CString Save(CDrawOcxObj& object) {
    markup::CMarkupArchive out(markup::CMarkupArchive::ArchiveWrite);
    out.AddElem(u"child");
    out.IntoElem();
    object.SerializeXML(out);
    out.OutOfElem();
    return out.GetDoc();
}

void Load(CDrawOcxObj& object, const CString& xml) {
    markup::CMarkupArchive in(0);
    ASSERT_TRUE(in.SetDoc(xml.GetString()));
    in.FindElem(u"child");
    in.IntoElem();
    object.SerializeXML(in);
}

TEST(ActiveXHost, StoredFormsKeepTheClassAndTheStateByteForByte) {
    RegisterDrawObjectKinds();
    CDrawOcxObj object;
    Load(object, CString(kXml));
    EXPECT_TRUE(IsEqualGUID(object.ClassId, CLSID_Lamp));
    // "3C\nBy/w==": the line break is no Base64 character.
    EXPECT_EQ(object.State, (std::vector<BYTE>{0xDC, 0x20, 0x72, 0xFF}));
    EXPECT_EQ(object.ExtentX, 2646);
    EXPECT_EQ(object.Border, 2);
    EXPECT_FALSE(object.UseVerbs);
    EXPECT_TRUE(object.ReflectColor);

    const CString saved = Save(object);
    EXPECT_GE(saved.Find(CString(u"<CLSID>") + kLampText + u"</CLSID>"), 0) << saved.ToUtf8();
    EXPECT_GE(saved.Find(u"<ActiveXData>3CBy/w==</ActiveXData>"), 0) << saved.ToUtf8();
    CDrawOcxObj again;
    Load(again, saved);
    EXPECT_EQ(Save(again), saved) << "saved, loaded and saved again: the same text";
    EXPECT_EQ(again.State, object.State);

    const std::vector<BYTE> bytes = testutil::SaveBinary(object);
    CMemFile file(const_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    CDrawOcxObj compiled;
    {
        CArchive ar(&file, CArchive::load);
        compiled.Serialize(ar);
    }
    EXPECT_TRUE(IsEqualGUID(compiled.ClassId, CLSID_Lamp));
    EXPECT_EQ(compiled.State, object.State);
    EXPECT_EQ(testutil::SaveBinary(compiled), bytes);

    // Defaults: Border 4 and UseVerbs are not written; no data, an empty state.
    CDrawOcxObj plain(RECT{0, 0, 10, 10});
    const CString text = Save(plain);
    EXPECT_LT(text.Find(u"Border="), 0);
    EXPECT_LT(text.Find(u"UseVerbs="), 0);
    CDrawOcxObj empty;
    Load(empty, CString(u"<child><ActiveX x=\"1\" y=\"2\" width=\"3\" height=\"4\"/><CLSID>nonsense</CLSID></child>"));
    EXPECT_TRUE(IsEqualGUID(empty.ClassId, GUID{}));
    EXPECT_TRUE(empty.State.empty());

    // A length beyond the stream is refused, not allocated.
    std::vector<BYTE> cut = testutil::SaveBinary(object);
    const size_t lengthAt = 16 + 8 + 3 + 16;
    cut[lengthAt + 3] = 0x7F;
    CMemFile bad(cut.data(), static_cast<UINT>(cut.size()));
    CDrawOcxObj broken;
    bool refused = false;
    try {
        CArchive ar(&bad, CArchive::load);
        broken.Serialize(ar);
    } catch (CArchiveException* e) {
        refused = true;
        e->Delete();
    }
    EXPECT_TRUE(refused);
}

TEST(ActiveXHost, ARegisteredControlIsCreatedPlacedAndDrawn) {
    RegisterDrawObjectKinds();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    plat::RegisterComClass(CLSID_Lamp, u"Test.Lamp.1", [](REFIID riid, void** ppv) {
        auto* lamp = new Lamp;
        const HRESULT hr = lamp->QueryInterface(riid, ppv);
        lamp->Release();
        return hr;
    });
    GetGlobalData().m_bRunning = true;
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"View", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 200), nullptr, 0));
    HostScreen screen;
    screen.view = &parent;
    {
        CDrawOcxObj object;
        Load(object, CString(kXml));
        object.SetScreen(&screen);
        object.RecalcPosition(nullptr, TRUE);
        object.StartRuntime(TRUE);
        ASSERT_NE(object.GetHostWindow(), nullptr);
        EXPECT_EQ(Lamp::lastLoaded, std::string("\xDC\x20\x72\xFF")) << "exactly the decoded bytes";
        EXPECT_FALSE(std::filesystem::exists(Lamp::HostPath(Lamp::lastPath.GetString()))) << "the file is gone";
        HWND host = object.GetHostWindow()->GetSafeHwnd();
        RECT r{};
        GetWindowRect(host, &r);
        EXPECT_EQ(r.right - r.left, 100);
        EXPECT_EQ(r.bottom - r.top, 60);
        EXPECT_TRUE(IsWindowVisible(host));

        testgdi::Canvas canvas(100, 60);
        object.GetHostWindow()->DrawControl(canvas.dc, RECT{0, 0, 100, 60});
        EXPECT_EQ(canvas.Rgb(50, 30), 0xDC2072u) << "the control paints from its saved state";

        // Moving and scrolling move the window; hiding hides it.
        screen.scroll = POINT{5, 10};
        object.SetPosition(RECT{40, 50, 120, 90});
        RECT moved{};
        GetWindowRect(host, &moved);
        POINT origin{0, 0};
        ClientToScreen(parent.GetSafeHwnd(), &origin);
        EXPECT_EQ(moved.left - origin.x, 35);
        EXPECT_EQ(moved.top - origin.y, 40);
        EXPECT_EQ(moved.right - moved.left, 80);
        object.SetVisible(FALSE);
        EXPECT_FALSE(IsWindowVisible(host));
        object.SetVisible(TRUE);
        EXPECT_TRUE(IsWindowVisible(host));

        object.StopRuntime();
        EXPECT_EQ(object.GetHostWindow(), nullptr);
        EXPECT_EQ(Lamp::live, 0) << "the control is released with its window";

        // A class nobody registered: no window, only the decorations.
        object.ClassId = GUID{0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
        object.StartRuntime(TRUE);
        EXPECT_EQ(object.GetHostWindow(), nullptr);
        EXPECT_EQ(object.GetControlDispatch(), nullptr);
        testgdi::Canvas page(300, 200);
        page.Fill(0x00FFFFFF);
        object.Draw(page.dc);
        EXPECT_EQ(page.Rgb(80, 70), 0xFFFFFFu) << "no face: the place stays as it was";
        EXPECT_TRUE(page.Rgb(40, 70) != 0xFFFFFFu || page.Rgb(41, 70) != 0xFFFFFFu) << "the border";
        object.StopRuntime();
    }
    parent.DestroyWindow();
    plat::UnregisterComClass(CLSID_Lamp);
    GetGlobalData().m_bRunning = false;
    CoUninitialize();
}

// The control's window inside a group in a group follows the groups: hidden
// with either, back when both show.
TEST(ActiveXHost, TheWindowFollowsTheGroupsAroundTheObject) {
    RegisterDrawObjectKinds();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    plat::RegisterComClass(CLSID_Lamp, u"Test.Lamp.1", [](REFIID riid, void** ppv) {
        auto* lamp = new Lamp;
        const HRESULT hr = lamp->QueryInterface(riid, ppv);
        lamp->Release();
        return hr;
    });
    GetGlobalData().m_bRunning = true;
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"View", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 200), nullptr, 0));
    HostScreen screen;
    screen.view = &parent;
    {
        CDrawGroup outer(RECT{0, 0, 300, 200});
        outer.SetScreen(&screen);
        auto* inner = new CDrawGroup(RECT{0, 0, 300, 200});
        outer.AddChild(inner);
        auto* object = new CDrawOcxObj;
        Load(*object, CString(kXml));
        inner->AddChild(object);
        outer.RecalcPosition(nullptr, TRUE);
        outer.StartRuntime(TRUE);
        ASSERT_NE(object->GetHostWindow(), nullptr);
        HWND host = object->GetHostWindow()->GetSafeHwnd();
        ASSERT_TRUE(IsWindowVisible(host));
        for (CDrawGroup* group : {&outer, inner}) {
            group->SetVisible(FALSE);
            EXPECT_FALSE(IsWindowVisible(host));
            group->SetVisible(TRUE);
            EXPECT_TRUE(IsWindowVisible(host));
        }
        inner->SetVisible(FALSE);
        outer.SetVisible(FALSE);
        outer.SetVisible(TRUE);
        EXPECT_FALSE(IsWindowVisible(host)) << "the inner group still hides it";
        outer.StopRuntime();
    }
    parent.DestroyWindow();
    plat::UnregisterComClass(CLSID_Lamp);
    GetGlobalData().m_bRunning = false;
    CoUninitialize();
}

}  // namespace
