// The script serial-port object over a pseudo-terminal pair: the port
// "COM7:" is mapped to the slave, the test reads and writes the master.
#include "platform/platform.h"

#include "platform/com/OleException.h"
#include "platform/com/SafeArray.h"
#include "platform/win32/Unicode.h"
#include "runtime/logic/objects/IOPortInterface.h"
#include "tests/common/PseudoTerminal.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <termios.h>
#include <unistd.h>

#include <string>

namespace {

// Each test gets its own port object and pseudo-terminal. The port side goes through the names
// mapped in SetUp, while the test plays the device at the other end through the master. Input and
// output are asynchronous, so the helpers poll with a 5 second limit instead of expecting bytes at
// once.
class IOPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_pty.MapPort(u"COM7:");
        // COM8: leads to a path under the scoped root that the fixture never creates, so an open
        // of it has to fail.
        testutil::MapSerialPort(u"COM8:", m_root.Path() + "/none");
    }
    void TearDown() override { m_port.ExternalRelease(); }

    // Sends bytes to the port and waits until they are queued there.
    void Feed(LONG id, const std::string& bytes) {
        // The count is taken before the write because bytes may be left from an earlier call: with
        // "abc" still queued, feeding "def" waits for 6, not 3.
        const SHORT before = m_port.GetIOInBufferCount(id);
        ASSERT_EQ(write(m_master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ASSERT_TRUE(
            testutil::WaitUntil([&] { return m_port.GetIOInBufferCount(id) == SHORT(before + bytes.size()); }, 5000));
    }
    // What the port sent, as far as it has arrived after the wait.
    std::string Received(size_t count) {
        // A read that yields nothing is simply tried again. The result can be shorter than count
        // after the timeout, or longer because up to 64 bytes are appended per read, so callers
        // compare the whole string.
        std::string out;
        testutil::WaitUntil(
            [&] {
                char buf[64];
                const ssize_t n = read(m_master, buf, sizeof buf);
                if (n > 0) out.append(buf, size_t(n));
                return out.size() >= count;
            },
            5000);
        return out;
    }
    // The default settings are 9600 baud, no parity and 8 data bits; the final 0 means one stop
    // bit, which the first test checks as a clear CSTOPB.
    LONG Open(const char16_t* text = u"COM7:9600,n,8,0") { return m_port.IOPortOpen(text); }

    testutil::ScopedDataRoot m_root{"ioport"};
    testutil::PseudoTerminal m_pty;
    // Both descriptors come from m_pty, so they must stay declared after it: members are
    // initialised in declaration order.
    const int m_master = m_pty.Master(), m_slave = m_pty.Slave();
    // Created on the heap and ended by ExternalRelease in TearDown, so nothing may delete it
    // directly.
    CIOPortInterface& m_port = *new CIOPortInterface();
};

TEST_F(IOPortTest, OpenParsesTheSettingsAndRefusesOthers) {
    const LONG id = Open();
    ASSERT_GE(id, 0);
    termios t{};
    // Line settings belong to the terminal device and not to one descriptor, so the slave
    // descriptor held here shows what the port set through its own.
    ASSERT_EQ(tcgetattr(m_slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), tcflag_t(0));
    EXPECT_EQ(m_port.IOClosePort(id), 0);
    EXPECT_EQ(m_port.IOClosePort(id), -1);

    // A bad parity letter closes the port again: it opens once more.
    EXPECT_EQ(Open(u"COM7:9600,x,8,0"), CIOPortInterface::SETTINGS_INVALID);
    // A name without settings is accepted as well.
    const LONG plain = Open(u"COM7:");
    EXPECT_GE(plain, 0);
    EXPECT_EQ(Open(u"COM8:9600,n,8,0"), CIOPortInterface::OPEN_FAILED);
    // Only serial ports: no file, folder or other device by name.
    for (const char16_t* text : {u"\\Windows\\win.ini", u"/etc/passwd", u"COM7", u"PRN1:", u"COMX:", u"../COM7:"})
        EXPECT_EQ(Open(text), CIOPortInterface::OPEN_FAILED) << plat::ToUtf8(text);
    // The check ignores case and takes port numbers of more than one digit.
    EXPECT_TRUE(CIOPortInterface::IsSerialPortName(u"com12:"));
}

TEST_F(IOPortTest, InputHonoursTheFixedLengthAndBothModes) {
    const LONG id = Open();
    ASSERT_GE(id, 0);
    m_port.SetIOInputLen(id, 4);
    EXPECT_EQ(m_port.GetIOInputLen(id), 4);
    Feed(id, "abc");
    // Three bytes are fewer than the fixed length of 4, so the call returns VT_EMPTY and leaves
    // them queued; the "abcd" read later depends on that.
    VARIANT none = m_port.IOInput(id, TRUE);
    EXPECT_EQ(none.vt, VT_EMPTY);
    Feed(id, "def");
    VARIANT four = m_port.IOInput(id, TRUE);
    ASSERT_EQ(four.vt, VT_ARRAY | VT_UI1);
    LONG lower = -1, upper = -1;
    SafeArrayGetLBound(four.parray, 1, &lower);
    SafeArrayGetUBound(four.parray, 1, &upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 3);
    void* data = nullptr;
    SafeArrayAccessData(four.parray, &data);
    EXPECT_EQ(std::string(static_cast<const char*>(data), 4), "abcd");
    SafeArrayUnaccessData(four.parray);
    VariantClear(&four);
    // Six bytes were fed and four taken, so "ef" remains.
    EXPECT_EQ(m_port.GetIOInBufferCount(id), 2);
    EXPECT_EQ(m_port.IOGetLastError(id), 0);

    m_port.SetIOInBufferCount(id, 0);  // purges the input
    // Length 0 lifts the fixed length, and the next read takes what is there.
    m_port.SetIOInputLen(id, 0);
    // The explicit length keeps the zero byte in the string. The CString below is built from a
    // plain pointer and ends at that zero, hence the comparison with "A" alone.
    Feed(id, std::string("A\0B", 3));
    VARIANT text = m_port.IOInput(id, FALSE);
    ASSERT_EQ(text.vt, VT_BSTR);
    EXPECT_EQ(CString(text.bstrVal), u"A");
    VariantClear(&text);

    bool refused = false;
    try {
        // 87 is the Win32 code ERROR_INVALID_PARAMETER.
        m_port.SetIOInputLen(id, 256);
    } catch (COleDispatchException* e) {
        refused = e->m_wCode == 87;
        e->Delete();
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(m_port.IOInput(-1, TRUE).vt, VT_EMPTY);
}

TEST_F(IOPortTest, OutputWritesTextsAndArrays) {
    const LONG id = Open();
    ASSERT_GE(id, 0);
    CComVariant text(u"Hi\u00e9");
    EXPECT_EQ(m_port.IOOutput(id, text), 0);
    // The character U+00E9 goes out as the single byte E9, so three characters make three bytes.
    EXPECT_EQ(Received(3), "Hi\xe9");

    // An array of VARIANTs by reference: a 16-bit 258 and the text "AB".
    SAFEARRAY* items = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    LONG index = 0;
    VARIANT item;
    item.vt = VT_I2;
    // 258 is 0x0102 and is sent low byte first, as 02 01.
    item.iVal = 258;
    SafeArrayPutElement(items, &index, &item);
    index = 1;
    CComVariant ab(u"AB");
    SafeArrayPutElement(items, &index, &ab);
    VARIANT byRef;
    byRef.vt = VT_ARRAY | VT_VARIANT | VT_BYREF;
    byRef.pparray = &items;
    EXPECT_EQ(m_port.IOOutput(id, byRef), 0);
    // The literal is split because a hex escape takes every hex digit that follows: "\x01AB" would
    // be read as one escape.
    EXPECT_EQ(Received(4), std::string("\x02\x01"
                                       "AB",
                                       4));

    // Plain numbers go as their memory.
    SAFEARRAY* words = SafeArrayCreateVector(VT_UI2, 0, 2);
    USHORT* w = nullptr;
    SafeArrayAccessData(words, reinterpret_cast<void**>(&w));
    w[0] = 0x0102;
    w[1] = 0x0304;
    SafeArrayUnaccessData(words);
    VARIANT byValue;
    byValue.vt = VT_ARRAY | VT_UI2;
    byValue.parray = words;
    EXPECT_EQ(m_port.IOOutput(id, byValue), 0);
    EXPECT_EQ(Received(4), std::string("\x02\x01\x04\x03", 4));

    // A member of no supported type fails the call.
    index = 0;
    VARIANT date;
    date.vt = VT_DATE;
    date.date = 1.0;
    // This replaces the 258 at index 0. byRef points to the items variable, so it sees the changed
    // array without being set up again.
    SafeArrayPutElement(items, &index, &date);
    bool refused = false;
    try {
        m_port.IOOutput(id, byRef);
    } catch (COleDispatchException* e) {
        refused = e->m_wCode == 1002 && e->m_strDescription == u"unsupported array member type";
        e->Delete();
    }
    EXPECT_TRUE(refused);
    SafeArrayDestroy(items);
    SafeArrayDestroy(words);

    // A single number outside an array is refused too, with the same code as an unsupported
    // member.
    VARIANT number;
    number.vt = VT_I4;
    number.lVal = 5;
    refused = false;
    try {
        m_port.IOOutput(id, number);
    } catch (COleDispatchException* e) {
        refused = e->m_wCode == 1002;
        e->Delete();
    }
    EXPECT_TRUE(refused);
}

TEST_F(IOPortTest, BreakLinesAndPortsOfOthers) {
    const LONG id = Open();
    ASSERT_GE(id, 0);
    m_port.SetIOBreak(id, TRUE);
    CComVariant text(u"X");
    // Output during a break is reported by return value and not by an exception; the lone "X"
    // received further down shows that only the second call sent anything.
    EXPECT_EQ(m_port.IOOutput(id, text), CIOPortInterface::OUTPUT_BREAK_ON);
    m_port.SetIOBreak(id, FALSE);
    EXPECT_EQ(m_port.IOOutput(id, text), 0);
    EXPECT_EQ(Received(1), "X");

    // Setting RTS and DTR raises nothing here, whereas reading RTS back throws.
    m_port.SetIORTSEnable(id, TRUE);
    m_port.SetIODTREnable(id, FALSE);
    bool refused = false;
    try {
        m_port.GetIORTSEnable(id);
    } catch (COleDispatchException* e) {
        refused = true;
        e->Delete();
    }
    EXPECT_TRUE(refused);
    // A pseudo-terminal has no modem lines.
    EXPECT_EQ(m_port.GetIOCTSHolding(id), FALSE);
    EXPECT_EQ(m_port.GetIOCDHolding(-1), FALSE);
    EXPECT_EQ(m_port.GetIOOutBufferCount(-1), -1);

    // The id -1 is quietly accepted with 0, while another id that is not open gives
    // OUTPUT_NOT_OPEN.
    EXPECT_EQ(m_port.IOOutput(-1, text), 0);
    EXPECT_EQ(m_port.IOOutput(id + 100, text), CIOPortInterface::OUTPUT_NOT_OPEN);
    EXPECT_EQ(m_port.IOGetLastError(id + 100), -1);
}

}  // namespace
