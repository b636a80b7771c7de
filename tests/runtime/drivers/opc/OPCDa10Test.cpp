// The connection to servers of the 1.0 interfaces: data streams through an
// IDataObject advise connection, asynchronous writes through IOPCAsyncIO,
// and streams a server gets wrong.
#include "platform/platform.h"

#include "platform/com/SafeArray.h"
#include "runtime/drivers/opc/OPCClientDoc.h"
#include "runtime/drivers/opc/OPCEditorDoc.h"
#include "runtime/drivers/opc/OPCThreadMng.h"
#include "runtime/foundation/GlobalData.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/VariableWatcher.h"
#include "tests/common/WaitUntil.h"
#include "tools/opcserver/OpcStandIn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using testutil::CTestDatabase;
using testutil::WaitUntil;

namespace {

// The names here tie three places together: the Variable attribute in a test's item markup, the
// db[...] lookups and this list. Renaming one means changing all of them.
const char16_t kVariables[] = u"<Variable><Name Type=\"5\" AreaType=\"1\">VInt4</Name></Variable>"
                              u"<Variable><Name Type=\"9\" AreaType=\"1\">VText</Name></Variable>"
                              u"<Variable><Name Type=\"8\" AreaType=\"1\">VWrite</Name></Variable>";

// Pastes the item markup unescaped into the single group G1, so the caller passes complete,
// well-formed Item elements. The result is the XML that Start feeds to the document.
CString Settings(const char16_t* items) {
    CString text;
    text.Format(u"<OPCClientEditor><OPCDAClientData StartupWaitTimeout=\"20000\"/>"
                u"<OPCDAList><DAServer><Node Server=\"%s\" ClassID=\"{D99511B5-E344-4843-9768-1DFE35D95D6D}\" "
                u"ReconnectTime=\"200\" WatchdogTime=\"0\"></Node><GroupList><Group><Name UpdateRate=\"100\">G1</Name>"
                u"<ItemList>%s</ItemList></Group></GroupList></DAServer></OPCDAList></OPCClientEditor>",
                opcstandin::kProgId, items);
    return text;
}

// Counts pending lines that contain the text anywhere, and gives 0 when the window or the page
// does not exist. Lines from earlier steps still count, so most checks take the number before an
// action and compare it afterwards.
int OpcLines(const char16_t* text) {
    int n = 0;
    if (CTabViewBar* bar = GetOutputWindow())
        if (CDynHistoryCtrl* page = bar->FindPage(u"OPC Client"))
            for (const auto& line : page->GetPendingLines())
                if (line.text.Find(text) >= 0) ++n;
    return n;
}

// The result holds a plain number and owns no memory, so callers need no VariantClear.
VARIANT R8(double v) {
    VARIANT out;
    VariantInit(&out);
    out.vt = VT_R8;
    out.dblVal = v;
    return out;
}

// Reads the variable as a double whatever type it holds. A value that does not convert, such as
// the text "Pump on", gives -1e300, which no test expects, so a wait on a real number keeps
// polling. Quality and stamp are filled from the same GetValue call when asked for.
double ValueOf(CDBVariableObj* v, WORD* quality = nullptr, COleDateTime* stamp = nullptr) {
    VARIANT value;
    VariantInit(&value);
    v->GetValue(&value, TRUE, quality, stamp);
    VARIANT d;
    VariantInit(&d);
    const double out = SUCCEEDED(VariantChangeType(&d, &value, 0, VT_R8)) ? d.dblVal : -1e300;
    VariantClear(&value);
    return out;
}

class OPCDa10Test : public ::testing::Test {
protected:
    void SetUp() override {
        opcstandin::Register();
        opcstandin::Reset();
        opcstandin::SetDa10Mode(true);
    }
    void TearDown() override {
        if (doc) Stop();
        doc.reset();
        opcstandin::Reset();
    }
    void Start(const CString& settings) {
        doc = std::make_unique<COPCEditorDoc>(nullptr, db.db.get());
        markup::CMarkupArchive ar(0);
        ar.SetDoc(settings.GetString());
        // The archive has to stand inside the root element before SerializeXML reads the settings
        // from it.
        ASSERT_TRUE(ar.FindElem(u"OPCClientEditor"));
        ar.IntoElem();
        doc->SerializeXML(ar, FALSE);
        ASSERT_TRUE(doc->StartThreads(nullptr, nullptr));
        doc->ResumeThreads();
    }
    void Stop() {
        doc->RequestStop();
        // RequestStop only asks the threads to end, so their stop is polled for. A failed
        // assertion leaves just this function, and TearDown still goes on to release the document.
        ASSERT_TRUE(WaitUntil([&] { return doc->WaitStopped() != FALSE; }, 20000, 10));
    }

    // Members are destroyed in reverse order. The document holds a raw pointer to the database, so
    // doc must stay declared after db, and db after root.
    testutil::ScopedDataRoot root{"opcda10"};
    CTestDatabase db{kVariables};
    std::unique_ptr<COPCEditorDoc> doc;
};

// A stream as a 1.0 server writes it: one item header per value, each value
// a VARIANT followed by its string.
struct Stream {
    std::vector<BYTE> bytes;
    // Offsets count from the start of the stream, and fields may be written in any order.
    void U32(size_t at, DWORD v) { Put(at, &v, 4); }
    void U16(size_t at, WORD v) { Put(at, &v, 2); }
    void Put(size_t at, const void* what, size_t n) {
        // Growth fills with zeros, so a field that is skipped reads as 0. Writing past the end is
        // also how a test appends a new value.
        if (bytes.size() < at + n) bytes.resize(at + n);
        std::memcpy(&bytes[at], what, n);
    }
};

// Handle 1 an I4, handle 2 the string "abc".
Stream TwoValues(LONG number) {
    Stream s;
    // The group header takes 20 bytes and the item headers start 24 bytes apart, at 20 and 44. The
    // first value therefore starts at 68 and the second, after a 16-byte VARIANT, at 84.
    const size_t v1 = 20 + 2 * 24, v2 = v1 + 16;
    s.U32(4, 2);
    // Within an item header, the handle is at 0, the value offset at 4, the quality at 8 and the
    // two halves of the time stamp at 12 and 16. The second item's stamp stays zero.
    s.U32(20, 1), s.U32(24, DWORD(v1)), s.U16(28, OPC_QUALITY_GOOD), s.U32(32, 7), s.U32(36, 0x01D00000);
    s.U32(44, 2), s.U32(48, DWORD(v2)), s.U16(52, OPC_QUALITY_UNCERTAIN);
    // The data of a VARIANT starts 8 bytes in, after the type and the reserved words.
    s.U16(v1, VT_I4), s.U32(v1 + 8, DWORD(number));
    // The string follows its VARIANT at 100: a length of 6 bytes for three characters, then 8
    // bytes of text because the terminator is stored but not counted.
    s.U16(v2, VT_BSTR), s.U32(v2 + 16, 6);
    s.Put(v2 + 20, u"abc", 8);
    // The total size, 112 here, is known only after the last value is in place, so this field is
    // written last.
    s.U32(0, DWORD(s.bytes.size()));
    return s;
}

}  // namespace

TEST_F(OPCDa10Test, VariablesFollowTheDataStreamWithQualityAndStamp) {
    Start(Settings(u"<Item><ItemID Variable=\"VInt4\">Int4</ItemID></Item>"
                   u"<Item><ItemID Variable=\"VText\">Text</ItemID></Item>"));
    // The connection is made on the document's threads. Waiting for both advises ensures that the
    // changes below find a sink to notify.
    ASSERT_TRUE(WaitUntil([] { return opcstandin::AdviseCount() == 2; }, 5000))
        << "one advise for the data stream, one for write completion";
    EXPECT_EQ(OpcLines(u"IDataObject not supported"), 0);

    CDBVariableObj* number = db[u"VInt4"];
    VARIANT v = R8(42);
    VariantChangeType(&v, &v, 0, VT_I4);
    opcstandin::SetItem(u"Int4", v, OPC_QUALITY_GOOD);
    ASSERT_TRUE(WaitUntil([&] { return ValueOf(number) == 42; }, 5000));
    WORD quality = 0;
    COleDateTime stamp;
    ValueOf(number, &quality, &stamp);
    EXPECT_EQ(quality, OPC_QUALITY_GOOD);
    // m_dt counts days, so the factor 86400 turns the difference into seconds. A time-zone slip of
    // one hour would show as 3600 and fail the limit of 5.
    const double skew = (COleDateTime::GetCurrentTime().m_dt - stamp.m_dt) * 86400.0;
    EXPECT_LT(std::abs(skew), 5.0) << "the stamp in the stream reaches the variable";

    // Changes the quality alone; the variable must take it and still hold 42.
    opcstandin::SetQuality(u"Int4", OPC_QUALITY_UNCERTAIN);
    EXPECT_TRUE(WaitUntil([&] { return number->GetQuality() == OPC_QUALITY_UNCERTAIN; }, 5000));
    EXPECT_EQ(ValueOf(number), 42);

    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"Pump on");
    opcstandin::SetItem(u"Text", text);
    VariantClear(&text);
    EXPECT_TRUE(WaitUntil([&] { return testutil::Text(db[u"VText"]) == u"Pump on"; }, 5000));

    // The document is released here and not left to TearDown, because the advise count can be
    // checked only after the disconnect.
    Stop();
    doc.reset();
    EXPECT_EQ(opcstandin::AdviseCount(), 0) << "both advise connections are dropped on disconnect";
}

TEST_F(OPCDa10Test, AsynchronousWritesGoThroughTheOldInterface) {
    // SyncWrite="0" selects the asynchronous path for this item. WriteCount below shows that the
    // value arrived, and Da10Writes that it came through the 1.0 interface.
    Start(Settings(u"<Item><ItemID Variable=\"VWrite\" SyncWrite=\"0\">Real8</ItemID></Item>"));
    ASSERT_TRUE(WaitUntil([] { return opcstandin::AdviseCount() == 2; }, 5000));
    const int failures = OpcLines(u"ASync Write");
    VARIANT v = R8(3.5);
    ASSERT_TRUE(db[u"VWrite"]->SetValue(&v, nullptr, FALSE));
    ASSERT_TRUE(WaitUntil([] { return opcstandin::WriteCount(u"Real8") == 1; }, 5000));
    EXPECT_EQ(opcstandin::GetItem(u"Real8").dblVal, 3.5);
    EXPECT_EQ(opcstandin::Da10Writes(), 1);
    EXPECT_EQ(OpcLines(u"ASync Write"), failures) << "a good write completion reports nothing";
}

// The connection on this thread: the stand-in calls the sink here, so each
// stream is applied before SendRawStream returns.
TEST_F(OPCDa10Test, StreamsFromTheServerAreCheckedBeforeTheyAreRead) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        // The inner block destroys the connection, and the COM pointers it holds, before
        // CoUninitialize runs.
        OPCClientDoc connection;
        connection.Connect(u"", opcstandin::kProgId, opcstandin::CLSID_OpcStandIn);
        ASSERT_TRUE(connection.IsConnected());
        VARTYPE t1 = VT_EMPTY, t2 = VT_EMPTY;
        // The order matters: the streams address their values by handle, 1 for the first item
        // added and 2 for the second.
        Item* a = connection.AddItem(u"Int4", u"", t1);
        Item* b = connection.AddItem(u"Text", u"", t2);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(opcstandin::AdviseCount(), 2);

        opcstandin::SendRawStream(TwoValues(1234).bytes, true);
        // The type is asserted before the union is read; with another type, lVal or bstrVal would
        // be meaningless.
        ASSERT_EQ(a->Value.vt, VT_I4);
        EXPECT_EQ(a->Value.lVal, 1234);
        EXPECT_EQ(a->TimeStamp.dwLowDateTime, 7u);
        EXPECT_EQ(a->TimeStamp.dwHighDateTime, 0x01D00000u);
        ASSERT_EQ(b->Value.vt, VT_BSTR);
        EXPECT_EQ(CString(b->Value.bstrVal), u"abc");
        EXPECT_EQ(b->Quality, OPC_QUALITY_UNCERTAIN);

        // Damage to the headers refuses the whole stream.
        struct Case {
            const char* what;
            void (*damage)(Stream&);
        };
        // The intact stream has 112 bytes. Four headers would need 20 + 4 * 24 = 116, just too
        // many. The count 0x0AAAAAAB times 24 is 2^32 + 8, which wraps to 8 in 32 bits and would
        // pass a check that multiplies without care.
        const Case refused[] = {
            {"empty", [](Stream& s) { s.bytes.clear(); }},
            {"short header", [](Stream& s) { s.bytes.resize(10); }},
            {"count too large", [](Stream& s) { s.U32(4, 4); }},
            {"count overflows", [](Stream& s) { s.U32(4, 0x0AAAAAAB); }},
        };
        for (const Case& c : refused) {
            // 99 differs from the 1234 applied earlier, so any value leaking from a refused stream
            // shows in the check after the loop.
            Stream s = TwoValues(99);
            c.damage(s);
            const int before = OpcLines(u"OPC data stream refused");
            opcstandin::SendRawStream(s.bytes, true);
            EXPECT_EQ(OpcLines(u"OPC data stream refused"), before + 1) << c.what;
        }
        EXPECT_EQ(a->Value.lVal, 1234) << "nothing of a refused stream reaches an item";
        EXPECT_EQ(CString(b->Value.bstrVal), u"abc");

        // A value that cannot be read marks its own item only; the other
        // item takes its value from the same stream.
        struct ValueCase {
            const char* what;
            void (*damage)(Stream&);
            bool first;  // the damaged value is the first item's
            HRESULT mark;
        };
        // Each case leaves the headers countable and spoils one value. Offset 112 is the end of
        // the stream, with no room for a VARIANT; 0xFFFFFFFC plus 16 wraps to 12; byte 100 holds
        // the string length and byte 68 the type of the first value.
        const ValueCase marked[] = {
            {"value offset past the end", [](Stream& s) { s.U32(24, DWORD(s.bytes.size())); }, true, E_INVALIDARG},
            {"value offset wraps", [](Stream& s) { s.U32(48, 0xFFFFFFFC); }, false, E_INVALIDARG},
            {"string longer than the stream", [](Stream& s) { s.U32(20 + 48 + 32, 0x7FFFFFFE); }, false, E_INVALIDARG},
            {"array count too large",
             [](Stream& s) {
                 // Appends a new VARIANT at 112 and points the first item to it. Its SAFEARRAY
                 // header follows at 128: one dimension, 4 bytes per element, then the element
                 // count and the lower bound. 0x40000000 elements of 4 bytes make 2^32, which
                 // wraps to 0 in 32 bits.
                 const size_t v = s.bytes.size();
                 s.U32(24, DWORD(v));
                 s.U16(v, VT_ARRAY | VT_I4);
                 s.U16(v + 16, 1), s.U32(v + 20, 4), s.U32(v + 32, 0x40000000), s.U32(v + 36, 0);
             },
             true, E_INVALIDARG},
            {"unknown value type", [](Stream& s) { s.U16(20 + 48, 0x0FFF); }, true, DISP_E_BADVARTYPE},
        };
        LONG number = 500;
        for (const ValueCase& c : marked) {
            SCOPED_TRACE(c.what);
            // A fresh number per case, from 501 to 505, proves that an undamaged first item was
            // filled by this very stream and not by an earlier one.
            Stream s = TwoValues(++number);
            c.damage(s);
            const int refusedBefore = OpcLines(u"OPC data stream refused");
            const int before = OpcLines(u"is unreadable");
            opcstandin::SendRawStream(s.bytes, true);
            // The stream as a whole must be accepted, with exactly one complaint about the damaged
            // value.
            EXPECT_EQ(OpcLines(u"OPC data stream refused"), refusedBefore);
            EXPECT_EQ(OpcLines(u"is unreadable"), before + 1);
            Item* bad = c.first ? a : b;
            Item* good = c.first ? b : a;
            ASSERT_EQ(bad->Value.vt, VT_ERROR);
            EXPECT_EQ(bad->Value.scode, c.mark);
            EXPECT_EQ(bad->Quality, OPC_QUALITY_BAD);
            if (c.first) {
                ASSERT_EQ(good->Value.vt, VT_BSTR);
                EXPECT_EQ(CString(good->Value.bstrVal), u"abc");
                EXPECT_EQ(good->Quality, OPC_QUALITY_UNCERTAIN);
            } else {
                ASSERT_EQ(good->Value.vt, VT_I4);
                EXPECT_EQ(good->Value.lVal, number);
                EXPECT_EQ(good->Quality, OPC_QUALITY_GOOD);
            }
        }
        opcstandin::SendRawStream(TwoValues(1234).bytes, true);
        EXPECT_EQ(a->Value.lVal, 1234) << "a marked item takes the next good value";

        // Write completion: one failed record, then a count past the end.
        Stream done;
        // A completion stream has a 16-byte header with the item count at 0 and the overall status
        // at 12. Records of 8 bytes follow, each a handle and its error, so this one is 24 bytes
        // long.
        done.U32(0, 1), done.U32(4, 1), done.U32(8, 5), done.U32(12, S_OK), done.U32(16, 1),
            done.U32(20, DWORD(OPC_E_BADTYPE));
        int before = OpcLines(u"ASync Write: ");
        opcstandin::SendRawStream(done.bytes, false);
        EXPECT_EQ(OpcLines(u"ASync Write: "), before + 1);
        // A failed status is one report, not one per record.
        done.U32(12, DWORD(E_FAIL));
        before = OpcLines(u"ASync Write: ");
        opcstandin::SendRawStream(done.bytes, false);
        EXPECT_EQ(OpcLines(u"ASync Write: "), before + 1);
        // 1000 records would need 16 + 1000 * 8 = 8016 bytes, but the stream still has 24.
        done.U32(0, 1000);
        before = OpcLines(u"OPC data stream refused");
        opcstandin::SendRawStream(done.bytes, false);
        EXPECT_EQ(OpcLines(u"OPC data stream refused"), before + 1);

        // Refresh and an asynchronous write use the advise connections.
        const int refreshes = opcstandin::RefreshCount();
        connection.Refresh();
        EXPECT_EQ(opcstandin::RefreshCount(), refreshes + 1);
        EXPECT_EQ(a->Value.lVal, 0) << "the refresh stream carries the server's value";
        connection.CurrentItem = a;
        VARIANT v = R8(77);
        EXPECT_TRUE(connection.Write(&v, TRUE));
        EXPECT_EQ(opcstandin::Da10Writes(), 1);
        EXPECT_EQ(opcstandin::GetItem(u"Int4").lVal, 77);

        // An array follows as its one-dimensional SAFEARRAY after the VARIANT.
        VARTYPE t3 = VT_EMPTY;
        Item* array = connection.AddItem(u"Int4Array", u"", t3);
        ASSERT_TRUE(array);
        VARIANT values;
        VariantInit(&values);
        values.vt = VT_ARRAY | VT_I4;
        values.parray = SafeArrayCreateVector(VT_I4, 0, 3);
        for (LONG i = 0; i < 3; ++i) {
            LONG element = 10 * (i + 1);
            SafeArrayPutElement(values.parray, &i, &element);
        }
        opcstandin::SetItem(u"Int4Array", values);
        VariantClear(&values);
        // No wait is needed, since the sink runs on this thread inside SetItem. The test's own
        // array is already freed, so the item must hold its own copy of 10, 20, 30; index 2 gives
        // 30.
        ASSERT_EQ(array->Value.vt, VT_ARRAY | VT_I4);
        ASSERT_EQ(array->Value.parray->rgsabound[0].cElements, 3u);
        LONG last = 0, index = 2;
        SafeArrayGetElement(array->Value.parray, &index, &last);
        EXPECT_EQ(last, 30);

        // An explicit disconnect must drop both advises while the connection object still exists.
        connection.Disconnect();
        EXPECT_EQ(opcstandin::AdviseCount(), 0);
    }
    CoUninitialize();
}

TEST_F(OPCDa10Test, ServerThatCannotNotifyStaysConnectedForSynchronousCalls) {
    opcstandin::SetDa10Mode(true, false);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        const int before = OpcLines(u"IDataObject not supported by this server");
        OPCClientDoc connection;
        connection.Connect(u"", opcstandin::kProgId, opcstandin::CLSID_OpcStandIn);
        ASSERT_TRUE(connection.IsConnected());
        EXPECT_EQ(OpcLines(u"IDataObject not supported by this server"), before + 1);
        VARTYPE type = VT_EMPTY;
        connection.CurrentItem = connection.AddItem(u"Real8", u"", type);
        ASSERT_TRUE(connection.CurrentItem);
        VARIANT v = R8(6.5);
        EXPECT_TRUE(connection.Write(&v, FALSE));
        EXPECT_EQ(opcstandin::GetItem(u"Real8").dblVal, 6.5);
        EXPECT_FALSE(connection.Write(&v, TRUE)) << "no asynchronous write without a write connection";
        EXPECT_TRUE(connection.SyncReadDevice());
        // No stream can deliver a value here, so the 6.5 must come from SyncReadDevice, reading
        // back what the synchronous write stored.
        EXPECT_EQ(connection.CurrentItem->Value.dblVal, 6.5);
        connection.Disconnect();
    }
    CoUninitialize();
}
