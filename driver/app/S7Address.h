// The S7 addresses of the MPI job: CSiemAddress decodes an address text into
// the numbers of the S7 area (area code, data block, byte, bit, width);
// CStep7Address parses the same texts into its own model, writes them back as
// text, builds the address items of S7 requests and converts the PLC's data.
// Family 0 is the S7-300/400, family 1 the S7-200; German and English
// mnemonics are both read.
#pragma once

#include "platform/mfc/Object.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <cstdint>
#include <string>

class CSiemAddress : public CObject {
public:
    enum { Decoded = 0, Invalid = 523 };

    CSiemAddress() = default;
    explicit CSiemAddress(const std::u16string& text);
    CSiemAddress(const CSiemAddress&) = default;
    CSiemAddress& operator=(const CSiemAddress&) = default;

    // Upper case without blanks; S7-300/400 first, then S7-200.
    int SetAddress(const std::u16string& text);
    int SetFamily(int family);
    virtual void SerializeXml(markup::CMarkupArchive& ar);
    int Decode();

    std::u16string Text;
    int32_t Area = -1;
    int32_t DBNumber = -1;
    int32_t Address = -1;
    int32_t Bit = -1;
    int32_t Type = -1;  // 0 bit, 1 byte, 2 word, 3 double word, 4-9 word codings
    int32_t Size = -1;
    int32_t Status = Invalid;
    int32_t NumberStart = -1;
    int32_t NumberEnd = -1;
    int32_t UnknownSuffix = 0;
    int32_t Family = 0;
};

class CStep7Address : public CObject {
public:
    enum Kind {
        Periphery = 0,
        Inputs,
        Outputs,
        Flags,
        DataBlock,
        Timers300,
        Counters300,
        AnalogIn200,
        AnalogOut200,
        Timers200,
        Counters200,
        Area200S,
        Area200H,
        InputPeriphery,
        OutputPeriphery
    };
    enum SizeClassCode { BitClass = 0, ByteClass, WordClass, DWordClass };
    enum ConversionCode { NoConversion = 0, Bcd, S5Time, Time001, Time01, Time1, Time10 };
    enum ShapeCode { ArrayShape = 0, StringShape = 1, SingleValue = 2 };

    CStep7Address() = default;
    CStep7Address(const CStep7Address&) = default;
    CStep7Address& operator=(const CStep7Address&) = default;

    bool SetAddress(const std::u16string& text);
    int SetFamily(int family);
    std::u16string Format();
    virtual void SerializeXml(markup::CMarkupArchive& ar);
    bool Parse300(const std::u16string& text);
    bool Parse200(const std::u16string& text);

    // Request items, answers and data.
    int GetDataSize() const;
    int GetElementSize() const;
    int GetRequestItemLength() const { return 12; }
    int GetResponseItemLength() const { return 4 + GetDataSize(); }
    void BuildReadItem(uint8_t out[10]) const;
    void BuildWriteItem(uint8_t out[10], int offset) const;
    bool CheckResponseItem(const uint8_t head[4], int available, int& dataLength) const;
    int BuildWriteDataHead(uint8_t out[4], int length) const;
    void DecodeData(uint8_t* host, const uint8_t* plc) const;
    void EncodeData(uint8_t* plc, const uint8_t* host, int hostLength) const;
    void Advance(int n);
    bool StepToNext(int variableType, bool keepSizeClass);
    void SetCountFromBytes(int hostBytes);
    static int BcdToInt(uint16_t word);
    static uint16_t IntToBcd(int value);

    int32_t AreaKind = Periphery;
    int32_t SizeClass = BitClass;
    int32_t Conversion = NoConversion;
    int32_t Address = 0;
    int32_t Count = 1;
    int32_t DBNumber = 0;
    int32_t Bit = 0;
    int32_t Shape = SingleValue;
    bool Valid = false;
    bool GermanMnemonics = false;
    int32_t Family = 0;

private:
    void Reset(int family);
    bool WidthPart(const std::string& s, size_t k);
    bool ParseDataBlock(const std::string& text);
    bool ParseSized(char letter, const std::string& text);
    bool ParseBitRange(const std::string& text);
    bool ParseNumberRange(const std::string& text);
    bool ParseConversion(const std::string& suffix);
    std::string Format300();
    std::string Format200();
    std::string FormatRest(const std::string& prefix);
    int AreaCode() const;
};
