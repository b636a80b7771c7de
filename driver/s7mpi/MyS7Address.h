// S7 block addresses: MyS7Address parsed from the "Addr=" text of a task's
// driver information, the address calculator that lays a task's tags out in
// one cluster, and the rule that keeps several bits out of one write item.
#pragma once

#include "driver/lib/Cluster.h"
#include "driver/lib/PlugIn.h"

#include <cstdint>
#include <string>

namespace s7mpi {

enum S7Area : int32_t {
    AREA_NONE = -1,
    AREA_INPUT = 0,
    AREA_OUTPUT = 1,
    AREA_PERIPHERAL_INPUT = 2,
    AREA_PERIPHERAL_OUTPUT = 3,
    AREA_PERIPHERAL = 4,
    AREA_FLAG = 5,
    AREA_DATA_BLOCK = 6,
    AREA_TIMER = 7,
    AREA_COUNTER = 8,
};
enum S7Size : int32_t { SIZE_NONE = -1, SIZE_BIT = 0, SIZE_BYTE = 1, SIZE_WORD = 2, SIZE_DWORD = 3 };
enum S7Format : int32_t {
    FORMAT_PLAIN = -1,
    FORMAT_S7_STRING = 0,
    FORMAT_CHARS = 1,
    FORMAT_BCD = 2,
    FORMAT_S5TIME_MS = 3,
    FORMAT_S5TIME_10MS = 4,
    FORMAT_S5TIME_100MS = 5,
    FORMAT_S5TIME_1S = 6,
    FORMAT_S5TIME_10S = 7,
};

// The largest byte offset whose bit address fits the 3-byte address field.
constexpr int32_t kMaxByteOffset = 0x1FFFFF;
// Bytes of PLC data in one cluster at most.
constexpr uint32_t kMaxClusterBytes = 212;

class MyS7Address final : public shmi_driver_lib::IBlockAddress {
public:
    int32_t area = AREA_NONE;
    int32_t number = 0;
    int32_t size = SIZE_NONE;
    int32_t byteOffset = 0;
    int32_t bit = 0;
    int32_t stringLength = 0;
    int32_t format = FORMAT_PLAIN;
    std::string text;

    MyS7Address* Clone() const override;
    int32_t Distance(const IBlockAddress& other) const override;
    bool IsLess(const IBlockAddress& other) const override;
    bool IsSameBlock(const IBlockAddress& other) const override;
    int MakeMemberAddress(std::string& out, int32_t type, uint32_t previousSize) const override;
    void Print(std::ostream& out, const std::string& prefix) const override;

    bool IsBit() const { return size == SIZE_BIT; }
    bool IsTimerOrCounter() const { return area == AREA_TIMER || area == AREA_COUNTER; }
    // The text upper-cased is stored; false on any error (a syntax error is
    // logged, left-over characters are not).
    bool Parse(const std::string& addressText);
    // The canonical text ("DB10.DBW4", "MW20,T0_1S").
    std::string Format() const;
};

// Bits of one element in the tag's value and in the PLC.
struct ElementWidth {
    uint32_t valueBits;
    uint32_t plcBits;
};
ElementWidth ElementBits(const MyS7Address& address);
uint32_t ElementCount(const MyS7Address& address, uint32_t sizeInBytes);
// The size code a tag data type asks for; SIZE_NONE when unsupported.
int32_t SizeForType(int32_t type, int32_t addressSize);
// The address text of a driver information string, "" (logged) when it
// has neither "Addr=" nor "DeviceTaskSettings.DeviceAddress=".
std::string ExtractAddressText(const std::string& driverInfo);

class S7AddressRule final : public shmi_driver_lib::ClusterRule {
public:
    bool Allows(const shmi_driver_lib::IBlockAddress& address, unsigned tagCount, int direction) const override;
};

class MyS7AddressCalculator final : public shmi_driver_lib::IAddressCalculator {
public:
    // Parses the group's address and sizes its string tags; null on failure.
    MyS7Address* MakeAddress(const shmi_driver_lib::TagGroup& group) override;
    // Throws ClusterBuildException.
    shmi_driver_lib::Cluster* MakeCluster(const shmi_driver_lib::TagGroup& group) override;
};

}  // namespace s7mpi
