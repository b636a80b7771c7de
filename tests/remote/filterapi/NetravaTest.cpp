// Netrava against the stand-in filter device: the wrapped requests, the
// redirect-table edits, and the failures the driver can answer.
#include "platform/platform.h"

#include "remote/filterapi/FilterDriverAccess.h"
#include "tests/common/DeliverableModule.h"
#include "tools/filterdevice/FilterDeviceStandIn.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using kfdstandin::Entry;
using kfdstandin::FilterDevice;

const std::array<BYTE, 6> kMac = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E};
const BYTE kRedirect[6] = {0x02, 0x00, 0x5E, 0x10, 0x20, 0x30};
const BYTE kOther[6] = {0x02, 0x00, 0x5E, 0x99, 0x99, 0x99};

DWORD Word(const Entry& e, size_t at) {
    DWORD v;
    std::memcpy(&v, e.data() + at, 4);
    return v;
}

Entry RedirectEntry(DWORD adapter, const BYTE* mac) {
    Entry e{};
    const DWORD values[][2] = {{0, adapter}, {8, 3}, {12, 3}, {16, 1}, {56, 1}, {60, 2}};
    for (const auto& v : values) std::memcpy(e.data() + v[0], &v[1], 4);
    std::memcpy(e.data() + 70, mac, 6);
    return e;
}

Entry OtherRule(BYTE tag) {
    Entry e{};
    e[100] = tag;
    return e;
}

class NetravaTest : public ::testing::Test {
protected:
    void SetUp() override {
        FilterDevice::Instance().Reset();
        ASSERT_TRUE(FilterDevice::Instance().Install());
        m_handle = FilterDevice::Instance().AddAdapter(u"PCI\\E1000", kMac);
    }
    void TearDown() override {
        ClosePktDriver();
        FilterDevice::Instance().Uninstall();
    }
    DWORD Open() {
        EXPECT_TRUE(OpenPktDriver());
        return OpenAdapter(u"PCI\\E1000");
    }
    static FilterDevice& device() { return FilterDevice::Instance(); }
    DWORD m_handle = 0;
};

TEST_F(NetravaTest, DriverOpensOnceAndAdaptersByName) {
    EXPECT_TRUE(OpenPktDriver());
    EXPECT_TRUE(OpenPktDriver());
    const DWORD a = OpenAdapter(u"PCI\\E1000");
    EXPECT_EQ(a, m_handle);
    EXPECT_TRUE(device().IsAdapterOpen(a));
    EXPECT_EQ(OpenAdapter(u"NoSuchAdapter"), netrava::kInvalidAdapter);
    EXPECT_EQ(OpenAdapter(nullptr), 0u);
    CloseAdapter(a);
    EXPECT_FALSE(device().IsAdapterOpen(a));
    EXPECT_TRUE(ClosePktDriver());
    EXPECT_FALSE(ClosePktDriver());  // not open: a failure, not a success
    EXPECT_EQ(netrava::LastError(), -1);
}

TEST_F(NetravaTest, CallsOnAClosedDriverFailWithoutARequest) {
    BYTE mac[6] = {1, 1, 1, 1, 1, 1};
    BYTE record[netrava::kPacketRecordSize] = {};
    char16_t name[64];
    EXPECT_EQ(OpenAdapter(u"PCI\\E1000"), netrava::kInvalidAdapter);
    EXPECT_FALSE(SetHwFilter(m_handle, 1));
    EXPECT_FALSE(GetPacketEventName(m_handle, name));
    EXPECT_FALSE(ReadPacket(record));
    EXPECT_FALSE(SendPacketToAdapter(record));
    EXPECT_FALSE(AddRedirectMACAddressFilter(m_handle, kRedirect));
    EXPECT_FALSE(GetMacAddress(m_handle, mac));
    EXPECT_EQ(netrava::LastError(), -1);
    EXPECT_EQ(device().TableWrites(), 0);
}

TEST_F(NetravaTest, AdapterParametersAndPackets) {
    const DWORD a = Open();
    EXPECT_TRUE(SetHwFilter(a, 0x0000000B));
    EXPECT_EQ(device().PacketFilter(a), 0x0Bu);
    BYTE mac[6] = {};
    EXPECT_TRUE(GetMacAddress(a, mac));
    EXPECT_EQ(std::memcmp(mac, kMac.data(), 6), 0);
    device().FailNext(KFD_QUERY_ADAPTER_OID, ERROR_GEN_FAILURE);
    BYTE failed[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(GetMacAddress(a, failed));
    EXPECT_EQ(std::memcmp(failed, "\0\0\0\0\0\0", 6), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_GEN_FAILURE));

    char16_t name[64] = {};
    EXPECT_TRUE(GetPacketEventName(a, name));
    EXPECT_EQ(std::u16string(name), u"KFDPacketEvent" + plat::FromUtf8(std::to_string(a)));
    EXPECT_FALSE(GetPacketEventName(a, nullptr));
    EXPECT_FALSE(SetHwFilter(netrava::kInvalidAdapter, 1));

    device().QueuePacket(kfdstandin::Packet(60, 0xAB));
    std::vector<BYTE> record(netrava::kPacketRecordSize, 0);
    ASSERT_TRUE(ReadPacket(record.data()));
    DWORD length;
    std::memcpy(&length, &record[netrava::kPacketLengthOffset], 4);
    EXPECT_EQ(length, 60u);
    EXPECT_EQ(record[59], 0xAB);
    EXPECT_FALSE(ReadPacket(record.data()));  // nothing queued
    EXPECT_FALSE(ReadPacket(nullptr));
    EXPECT_TRUE(SendPacketToAdapter(record.data()));
    EXPECT_TRUE(SendPacketToMstcp(record.data()));
    EXPECT_EQ(device().SentToAdapter().size(), 1u);
    EXPECT_EQ(device().SentToStack().size(), 1u);
}

TEST_F(NetravaTest, RedirectEntriesAreAddedOnceAndRemovedAll) {
    const DWORD a = Open();
    device().SetTable(a, {OtherRule(1), OtherRule(2)}, 0x77);
    EXPECT_TRUE(AddRedirectMACAddressFilter(a, kRedirect));
    EXPECT_FALSE(AddRedirectMACAddressFilter(a, kRedirect));
    auto table = device().Table(a);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[2], RedirectEntry(a, kRedirect));
    EXPECT_EQ(table[0][100], 1);
    EXPECT_EQ(device().TableHeaderWord(a), 0x77u);

    // Two matching entries (bytes 8-11 are not part of the match) among others.
    Entry variant = RedirectEntry(a, kRedirect);
    variant[8] = 9;
    device().SetTable(a, {RedirectEntry(a, kRedirect), OtherRule(1), variant, RedirectEntry(a, kOther), OtherRule(2)});
    EXPECT_TRUE(RemoveRedirectMACAddressFilter(a, kRedirect));
    table = device().Table(a);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0][100], 1);
    EXPECT_EQ(table[1], RedirectEntry(a, kOther));
    EXPECT_EQ(table[2][100], 2);
    EXPECT_EQ(Word(table[1], 60), 2u);
}

TEST_F(NetravaTest, AFailedTableReadOrWriteChangesNothingAndIsReported) {
    const DWORD a = Open();
    device().SetTable(a, {OtherRule(1), OtherRule(2)});
    const struct {
        DWORD code;
        bool add;
    } cases[] = {{KFD_FILTER_TABLE_COUNT, true},  {KFD_READ_FILTER_TABLE, true},  {KFD_WRITE_FILTER_TABLE, true},
                 {KFD_FILTER_TABLE_COUNT, false}, {KFD_READ_FILTER_TABLE, false}, {KFD_WRITE_FILTER_TABLE, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        device().FailNext(c.code, ERROR_NOT_READY);
        const BOOL ok = c.add ? AddRedirectMACAddressFilter(a, kRedirect) : RemoveRedirectMACAddressFilter(a, kOther);
        EXPECT_FALSE(ok);
        EXPECT_EQ(netrava::LastError(), LONG(ERROR_NOT_READY));
        EXPECT_EQ(device().Table(a).size(), 2u);  // never a table of the new entry alone
    }
}

TEST_F(NetravaTest, ConcurrentAddsLoseNoEntry) {
    const DWORD a = Open();
    std::vector<HANDLE> threads;
    static DWORD adapter;
    adapter = a;
    for (int t = 0; t < 4; ++t)
        threads.push_back(CreateThread(
            nullptr, 0,
            [](LPVOID p) -> DWORD {
                const BYTE base = BYTE(reinterpret_cast<uintptr_t>(p));
                for (BYTE i = 0; i < 10; ++i) {
                    const BYTE mac[6] = {0x02, 0, 0, 0, base, i};
                    AddRedirectMACAddressFilter(adapter, mac);
                }
                return 0;
            },
            reinterpret_cast<LPVOID>(uintptr_t(t)), 0, nullptr));
    for (HANDLE h : threads) {
        EXPECT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
        CloseHandle(h);
    }
    EXPECT_EQ(device().Table(a).size(), 40u);
}

// The deliverable reaches the same device through its own platform layer.
TEST_F(NetravaTest, LibraryModuleFindsTheDeviceOfItsHost) {
    HMODULE m = testutil::LoadDeliverable(SHMI_BIN_DIR, u"Netrava.dll");
    ASSERT_NE(m, nullptr) << plat::LastModuleErrorText();
    auto open = testutil::BindEntry<BOOL (*)()>(m, "OpenPktDriver");
    auto add = testutil::BindEntry<BOOL (*)(DWORD, const BYTE*)>(m, "AddRedirectMACAddressFilter");
    auto close = testutil::BindEntry<BOOL (*)()>(m, "ClosePktDriver");
    ASSERT_TRUE(open && add && close);
    ASSERT_TRUE(open());
    EXPECT_TRUE(add(m_handle, kRedirect));
    EXPECT_EQ(device().Table(m_handle).size(), 1u);
    EXPECT_TRUE(close());
}

}  // namespace
