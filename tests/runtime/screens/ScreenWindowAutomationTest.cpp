// The screen's automation members for its frame window and the station's
// time zone, by name as scripts call them; on a copy served to a network
// client, closing and the time zone go to the client's connection.
#include "platform/platform.h"

#include "tests/runtime/screens/ScreenTestSupport.h"

#include "platform/ui/WinUser.h"
#include "platform/ui/ui.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/SynopticView.h"
#include "tests/common/DispatchCall.h"
#include "tests/common/VariantBuilders.h"

#include <ctime>

namespace {

using testutil::Call;
using testutil::Invoke;
using testutil::VI2;

using screentest::ViewFrame;

VARIANT ByRef(VARIANT& inner) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | VT_VARIANT;
    v.pvarVal = &inner;
    return v;
}

// A client connection: what the copy's scripts asked of it.
struct ClientRecord : IScreenClientLink {
    void NotifyClient(UINT) override {}
    void ReturnToPreviousScreen() override { ++returned; }
    void RotateScreensBack() override { ++rotated; }
    bool GetClientUtcOffset(LONG& minutes) override {
        minutes = offset;
        return hasOffset;
    }
    int returned = 0, rotated = 0;
    bool hasOffset = true;
    LONG offset = 0;
};

SHORT StationOffset() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<SHORT>(local.tm_gmtoff / 60);
}

VARIANT Missing() {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

}  // namespace

TEST(ScreenWindowAutomation, SetAndGetTheFramePosition) {
    screentest::Running running;
    CResourceSynoptic screen;
    IDispatch* d = screen.GetIDispatch(FALSE);

    // No view yet: reading succeeds and writes nothing, moving fails.
    VARIANT x, y, w, h, show;
    for (VARIANT* v : {&x, &y, &w, &h, &show}) VariantInit(v);
    Call none;
    Invoke(none, d, u"GetWindowPos", DISPATCH_METHOD, {ByRef(x), ByRef(y), ByRef(w), ByRef(h), ByRef(show)});
    EXPECT_EQ(none.Number(), -1);
    EXPECT_EQ(x.vt, VT_EMPTY);
    Call noMove;
    Invoke(noMove, d, u"SetWindowPos", DISPATCH_METHOD, {VI2(1), VI2(2), VI2(3), VI2(4), VI2(SW_SHOW)});
    EXPECT_EQ(noMove.Number(), 0);

    ViewFrame vf(screen);
    const struct {
        SHORT show;
        double result;
        RECT expected;
    } moves[] = {
        {SW_HIDE, 0, {0, 0, 200, 100}},  // hiding and minimising are refused
        {SW_MINIMIZE, 0, {0, 0, 200, 100}},
        {SW_SHOW, -1, {30, 40, 150, 90}},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.show);
        Call move;
        Invoke(move, d, u"SetWindowPos", DISPATCH_METHOD, {VI2(30), VI2(40), VI2(120), VI2(50), VI2(m.show)});
        EXPECT_EQ(move.Number(), m.result);
        RECT r{};
        vf.frame->GetWindowRect(&r);
        EXPECT_EQ(r.left, m.expected.left);
        EXPECT_EQ(r.top, m.expected.top);
        EXPECT_EQ(r.right, m.expected.right);
        EXPECT_EQ(r.bottom, m.expected.bottom);
    }

    Call get;
    Invoke(get, d, u"GetWindowPos", DISPATCH_METHOD, {ByRef(x), ByRef(y), ByRef(w), ByRef(h), ByRef(show)});
    EXPECT_EQ(get.Number(), -1);
    ASSERT_EQ(x.vt, VT_I4);
    EXPECT_EQ(x.lVal, 30);
    EXPECT_EQ(y.lVal, 40);
    EXPECT_EQ(w.lVal, 120);
    EXPECT_EQ(h.lVal, 50);
    EXPECT_EQ(show.lVal, SW_SHOW);

    // Arguments the script leaves out are not written.
    VARIANT onlyWidth;
    VariantInit(&onlyWidth);
    Call partial;
    Invoke(partial, d, u"GetWindowPos", DISPATCH_METHOD,
           {Missing(), Missing(), ByRef(onlyWidth), Missing(), Missing()});
    EXPECT_EQ(partial.Number(), -1);
    EXPECT_EQ(onlyWidth.vt, VT_I4);
    EXPECT_EQ(onlyWidth.lVal, 120);
}

TEST(ScreenWindowAutomation, TimeZoneIsTheStationsOffset) {
    CResourceSynoptic screen;
    IDispatch* d = screen.GetIDispatch(FALSE);
    Call zone;
    Invoke(zone, d, u"GetTimeZone", DISPATCH_METHOD, {});
    EXPECT_EQ(zone.hr, S_OK);
    EXPECT_EQ(zone.Number(), StationOffset());
}

TEST(ScreenWindowAutomation, ClientCopyClosesThroughItsConnection) {
    screentest::Running running;
    RegisterDrawObjectKinds();
    CResourceSynoptic copy;
    copy.SetClientCopy(true);
    ClientRecord client;
    copy.SetServingClient(&client);
    ViewFrame vf(copy);
    CDrawObj* box = CreateDrawObjectByName(u"base", 0);
    box->SetLogicalRect(RECT{0, 0, 10, 10});
    copy.AddDrawObject(box);
    IDispatch* d = copy.GetIDispatch(FALSE);

    // The screen's close sends the client back; its frame stays.
    Call close;
    Invoke(close, d, u"CloseSynoptic", DISPATCH_METHOD, {});
    EXPECT_EQ(close.hr, S_OK);
    // An object's close turns the client's record of screens back, and answers FALSE.
    Call closeThis;
    Invoke(closeThis, box->GetIDispatch(FALSE), u"CloseThisSynoptic", DISPATCH_METHOD, {});
    EXPECT_EQ(closeThis.hr, S_OK);
    EXPECT_EQ(closeThis.Number(), 0);
    EXPECT_EQ(client.returned, 1);
    EXPECT_EQ(client.rotated, 1);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_TRUE(::IsWindow(vf.frame->GetSafeHwnd())) << "a served copy is closed by its client only";

    // A copy whose connection has gone closes nothing and does not fail.
    copy.SetServingClient(nullptr);
    Call orphan;
    Invoke(orphan, d, u"CloseSynoptic", DISPATCH_METHOD, {});
    EXPECT_EQ(orphan.hr, S_OK);
    Invoke(orphan, box->GetIDispatch(FALSE), u"CloseThisSynoptic", DISPATCH_METHOD, {});
    EXPECT_EQ(orphan.hr, S_OK);
    EXPECT_EQ(client.returned + client.rotated, 2);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_TRUE(::IsWindow(vf.frame->GetSafeHwnd()));
}

TEST(ScreenWindowAutomation, ClientCopyTellsItsClientsTimeZone) {
    CResourceSynoptic copy;
    copy.SetClientCopy(true);
    IDispatch* d = copy.GetIDispatch(FALSE);
    ClientRecord client;
    const struct {
        bool served, hasOffset;
        LONG offset;
        SHORT expected;
    } cases[] = {
        {true, true, -300, -300},
        {true, true, 0, 0},
        {true, true, 70000, static_cast<SHORT>(70000)},  // cut to 16 bits
        {true, false, 120, StationOffset()},  // the connection was told none
        {false, true, 120, StationOffset()},  // no connection any more
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        client.hasOffset = c.hasOffset;
        client.offset = c.offset;
        copy.SetServingClient(c.served ? &client : nullptr);
        Call zone;
        Invoke(zone, d, u"GetTimeZone", DISPATCH_METHOD, {});
        EXPECT_EQ(zone.hr, S_OK);
        EXPECT_EQ(zone.Number(), c.expected);
    }
    copy.SetServingClient(nullptr);
}
