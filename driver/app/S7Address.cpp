// The S7 address texts: CSiemAddress's decoding into the numbers of an S7
// area, CStep7Address's parsers for both families and both mnemonic sets and
// its text form, the address items of read and write requests, and the
// conversions of the PLC's data (big-endian words and double words, BCD and
// S5 times) to the host's bytes and back.
#include "platform/platform.h"

#include "driver/app/S7Address.h"
#include "driver/app/FrameworkHelpers.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Address texts are ASCII; anything else becomes '?' and cannot match a
// mnemonic.
std::string UpperWithoutBlanks(const std::u16string& text) {
    std::string out;
    // toupper is defined for unsigned char values and EOF, hence the cast.
    for (char c : plat::ToAscii(text))
        if (c != ' ') out.push_back(char(std::toupper(static_cast<unsigned char>(c))));
    return out;
}

// Digits or blanks only, read as exactly one "%d" value.
bool ReadOneNumber(const std::string& text, int& value) {
    // Signs are refused, so a value read here is not negative. An empty text fails as well,
    // because sscanf finds no number.
    for (char c : text)
        if (c != ' ' && (c < '0' || c > '9')) return false;
    return std::sscanf(text.c_str(), "%d", &value) == 1;
}

// The attribute has its own declaration because GCC does not accept it behind the declarator of a
// definition. It lets the compiler check the arguments against the format.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    // Longer results are cut to 127 characters and still terminated.
    char buffer[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// The tail after a "%d%s" scan: everything behind the leading number.
bool NumberAndTail(const std::string& text, int& number, std::string& tail) {
    // "10:4,C" gives 10 and ":4,C". A text that might not fit is refused, not cut. "%d" accepts a
    // minus sign, so the callers test for negative numbers themselves.
    char rest[256] = {0};
    if (text.size() >= sizeof rest) return false;
    int n = std::sscanf(text.c_str(), "%d%255s", &number, rest);
    if (n < 1) return false;
    tail = n == 2 ? rest : "";
    return true;
}

// High byte first, as S7 requests need it; bits above the lower 16 are dropped.
void Put16(uint8_t* out, int value) {
    out[0] = uint8_t(value >> 8);
    out[1] = uint8_t(value);
}

// Used for bit addresses, so the highest byte address that fits is 0xFFFFFF / 8 = 2097151.
void Put24(uint8_t* out, int value) {
    out[0] = uint8_t(value >> 16);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value);
}

}  // namespace

// --- CSiemAddress -----------------------------------------------------------

CSiemAddress::CSiemAddress(const std::u16string& text) { SetAddress(text); }

// Family 0 is tried first, so a text valid in both, such as "MW10", ends up in family 0, while
// "VW100" falls through to family 1. When both fail, Family stays 1.
int CSiemAddress::SetAddress(const std::u16string& text) {
    Text = plat::FromLatin1(UpperWithoutBlanks(text));
    Family = 0;
    Status = Decode();
    if (Status != Decoded) {
        Family = 1;
        Status = Decode();
    }
    return Status;
}

// Decodes the kept text again under the other letter table; if it does not fit there, the numeric
// fields are left at -1.
int CSiemAddress::SetFamily(int family) {
    Family = family;
    Status = Decode();
    return Status;
}

void CSiemAddress::SerializeXml(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        ar.SetAttrib(u"DeviceAddress", Text.c_str());
        ar.SetAttrib(u"S7_200", int(Family));
        return;
    }
    Text = tarkon::ReadText(ar, u"DeviceAddress");
    int family = 0;
    // A missing or unreadable family keeps the present one. Decoding then uses that family alone,
    // without SetAddress's second try.
    if (std::sscanf(plat::ToAscii(tarkon::ReadText(ar, u"S7_200")).c_str(), "%d", &family) == 1) Family = family;
    Status = Decode();
}

int CSiemAddress::Decode() {
    // The fields are filled in at the very end, after the last check, so a text refused on the way
    // leaves -1 in them and no part of an earlier address.
    Area = DBNumber = Address = Bit = Type = Size = NumberStart = NumberEnd = -1;
    UnknownSuffix = 0;
    size_t colon = Text.find(u':');
    // Cuts the element count, and whatever follows it, out of Text itself: "MB10:4" is kept as
    // "MB10".
    if (colon != std::u16string::npos && colon >= 1) Text.erase(colon);
    const std::string t = plat::ToAscii(Text);
    if (t.size() < 2) return Invalid;

    static const char* const kGerman[2] = {"PEAMDTZ", "EAMVTZSH"};
    static const char* const kEnglish[2] = {"PIQFDTC", "IQFVTCSH"};
    static const int kCodes[2][8] = {{0x80, 0x81, 0x82, 0x83, 0x84, 0x1D, 0x1C, 0},
                                     {0x81, 0x82, 0x83, 0x84, 0x1F, 0x1E, 0x05, 0x20}};
    const int family = Family == 1 ? 1 : 0;
    const char* hit = std::strchr(kGerman[family], t[0]);
    const char* letters = kGerman[family];
    // strchr also finds the terminating zero, so a zero character has to be excluded separately.
    if (!hit || !t[0]) {
        hit = std::strchr(kEnglish[family], t[0]);
        letters = kEnglish[family];
    }
    if (!hit || !t[0]) return Invalid;
    int area = kCodes[family][hit - letters];
    // In family 1 a second letter turns the outputs into analog areas: "AI4" gives 0x06 and "AQ4"
    // gives 0x07, while "AB4" stays 0x82.
    if (family == 1 && area == 0x82) {
        if (t[1] == 'I')
            area = 0x06;
        else if (t[1] == 'Q')
            area = 0x07;
    }

    int dbNumber = 0;
    int type = -1;
    int size = -1;
    size_t numberStart = 0;
    size_t p = 0;
    bool widthLetter = false;
    bool familyZeroBlock = false;
    switch (area) {
    case 0x80:
        // A second area letter moves the width letter one place on: in "PEW256" p is 1, the width
        // is at index 2 and the number at 3; in "PW256" p stays 0.
        if (std::strchr("EIAQ", t[1])) p = 1;
        widthLetter = true;
        break;
    case 0x81:
    case 0x82:
    case 0x83:
    case 0x05:  // the S7-200 S area reads like the flags
        widthLetter = true;
        break;
    case 0x84:
        if (family == 0) {
            if (t[1] != 'B') return Invalid;
            // For "DB10.DBW4" the dot is at 4, "10" is the block and p becomes 6, the B before the
            // width letter. The length test demands a character after the width letter too.
            size_t dot = t.find('.');
            if (dot == std::string::npos || dot < 2) return Invalid;
            if (!ReadOneNumber(t.substr(2, dot - 2), dbNumber)) return Invalid;
            if (t.size() < dot + 5 || t[dot + 1] != 'D' || t[dot + 2] != 'B') return Invalid;
            p = dot + 2;
            familyZeroBlock = true;
        } else {
            // The V area of family 1 is addressed as data block 1.
            dbNumber = 1;
        }
        widthLetter = true;
        break;
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F: type = 2, size = 2, numberStart = 1; break;
    case 0x06:
    case 0x07: type = 2, size = 2, numberStart = 2; break;
    case 0x20: type = 3, size = 4, numberStart = 1; break;
    default: return Invalid;
    }
    if (widthLetter) {
        if (p + 1 >= t.size()) return Invalid;
        switch (t[p + 1]) {
        case 'B': type = 1, size = 1, numberStart = p + 2; break;
        case 'W': type = 2, size = 2, numberStart = p + 2; break;
        case 'D': type = 3, size = 4, numberStart = p + 2; break;
        // X is a width letter in a data block alone. Elsewhere the number is taken to start at the
        // X itself and fails, so "MX4.1" is invalid while "DB1.DBX4.1" is not.
        case 'X': type = 0, size = 1, numberStart = familyZeroBlock ? p + 2 : p + 1; break;
        default: type = 0, size = 1, numberStart = p + 1; break;
        }
    }
    if (numberStart >= t.size()) return Invalid;
    size_t numberEnd = t.size();
    if (type == 0) {
        // A bit address needs its dot, so "M4" is refused. A word may end in a comma and a coding,
        // which is cut off before the number is read.
        numberEnd = t.find('.', numberStart);
        if (numberEnd == std::string::npos) return Invalid;
    } else if (type == 2) {
        numberEnd = t.find(',', numberStart);
        if (numberEnd == std::string::npos) numberEnd = t.size();
    }
    int address = 0;
    if (!ReadOneNumber(t.substr(numberStart, numberEnd - numberStart), address)) return Invalid;
    int bit = -1;
    if (type == 0) {
        if (!ReadOneNumber(t.substr(numberEnd + 1), bit) || bit < 0 || bit > 7) return Invalid;
    }
    if (type == 2 && numberEnd < t.size()) {
        // A known suffix replaces the plain word type 2. An unknown one does not make the address
        // invalid: the type stays 2 and UnknownSuffix tells the caller.
        static const struct {
            const char* suffix;
            int type;
        } kCodings[] = {{"T0_01S", 4}, {"T0_1S", 5}, {"T1S", 6}, {"T10S", 7}, {"T", 8}, {"C", 9}};
        const std::string suffix = t.substr(numberEnd + 1);
        bool found = false;
        for (const auto& c : kCodings)
            if (suffix == c.suffix) {
                type = c.type;
                found = true;
            }
        if (!found) UnknownSuffix = 1;
    }
    Area = area;
    DBNumber = dbNumber;
    Address = address;
    Bit = bit;
    Type = type;
    Size = size;
    NumberStart = int32_t(numberStart);
    NumberEnd = int32_t(numberEnd);
    return Decoded;
}

// --- CStep7Address: text ----------------------------------------------------

void CStep7Address::Reset(int family) {
    GermanMnemonics = false;
    Valid = false;
    AreaKind = SizeClass = Conversion = Address = DBNumber = Bit = 0;
    Count = 1;
    Family = family;
}

// Texts that both families accept become S7-300 addresses. If both parsers fail, the object is
// left invalid with Family 1.
bool CStep7Address::SetAddress(const std::u16string& text) {
    if (Parse300(text)) return true;
    return Parse200(text);
}

// Converts by writing the address in the target family's spelling and parsing that text. What the
// target cannot spell is lost or fails: "DB5.DBW4" is written as "VW4" and comes back with block
// number 1, while an S7-200 analog input gives an empty text and Invalid.
int CStep7Address::SetFamily(int family) {
    const std::string text = family == 1 ? Format200() : Format300();
    const bool ok = family == 1 ? Parse200(plat::FromLatin1(text)) : Parse300(plat::FromLatin1(text));
    Family = family;
    return ok ? 0 : CSiemAddress::Invalid;
}

std::u16string CStep7Address::Format() { return plat::FromLatin1(Family == 1 ? Format200() : Format300()); }

void CStep7Address::SerializeXml(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        ar.SetAttrib(u"DeviceAddress", Format().c_str());
        ar.SetAttrib(u"S7_200", int(Family));
        return;
    }
    const std::u16string text = tarkon::ReadText(ar, u"DeviceAddress");
    int family = Family;
    // Without a readable family the present one is kept. The parser of that family alone is used,
    // unlike in SetAddress.
    if (std::sscanf(plat::ToAscii(tarkon::ReadText(ar, u"S7_200")).c_str(), "%d", &family) != 1) family = Family;
    if (family == 1)
        Parse200(text);
    else
        Parse300(text);
}

// k is the index just behind the area letters. "MW10" goes on to ParseSized with 'W' and "10";
// "M10.3" has no width letter there and is read as a bit.
bool CStep7Address::WidthPart(const std::string& s, size_t k) {
    if (k >= s.size()) return false;
    const char c = s[k];
    if (c == 'B' || c == 'D' || c == 'W') {
        if (k + 1 >= s.size()) return false;
        return ParseSized(c, s.substr(k + 1));
    }
    return ParseBitRange(s.substr(k));
}

bool CStep7Address::Parse300(const std::u16string& text) {
    const std::string s = UpperWithoutBlanks(text);
    // Resetting first and setting Valid last means that a refused text leaves an invalid object,
    // though some fields may already be filled.
    Reset(0);
    if (s.size() < 2) return false;
    bool ok = false;
    switch (s[0]) {
    // The mnemonic set is remembered so that the formatters write the address back with the
    // letters it came with.
    case 'E': GermanMnemonics = true; [[fallthrough]];
    case 'I':
        AreaKind = Inputs;
        ok = WidthPart(s, 1);
        break;
    case 'A': GermanMnemonics = true; [[fallthrough]];
    case 'Q':
        AreaKind = Outputs;
        ok = WidthPart(s, 1);
        break;
    case 'M':
        AreaKind = Flags;
        ok = WidthPart(s, 1);
        break;
    case 'P':
        if (s[1] == 'I' || s[1] == 'E' || s[1] == 'Q' || s[1] == 'A') {
            AreaKind = (s[1] == 'I' || s[1] == 'E') ? InputPeriphery : OutputPeriphery;
            GermanMnemonics = s[1] == 'E' || s[1] == 'A';
            ok = s.size() >= 3 && WidthPart(s, 2);
        } else {
            AreaKind = Periphery;
            ok = WidthPart(s, 1);
        }
        break;
    case 'D':
        AreaKind = DataBlock;
        ok = ParseDataBlock(s);
        break;
    case 'T':
        AreaKind = Timers300;
        ok = ParseNumberRange(s.substr(1));
        // Set after the parse because ParseNumberRange stores the number and count alone; a timer
        // has no width letter to give its size.
        SizeClass = WordClass, Conversion = S5Time;
        break;
    case 'Z': GermanMnemonics = true; [[fallthrough]];
    case 'C':
        AreaKind = Counters300;
        ok = ParseNumberRange(s.substr(1));
        SizeClass = WordClass, Conversion = Bcd;
        break;
    default: break;
    }
    Valid = ok;
    return ok;
}

bool CStep7Address::Parse200(const std::u16string& text) {
    const std::string s = UpperWithoutBlanks(text);
    Reset(1);
    if (s.size() < 2) return false;
    bool ok = false;
    switch (s[0]) {
    case 'A':
        // "AI4" and "AQ4" are analog words with the number directly behind the two letters.
        // Another second letter makes A the German output letter, as in "AW4".
        if (s[1] == 'I' || s[1] == 'Q') {
            AreaKind = s[1] == 'I' ? AnalogIn200 : AnalogOut200;
            ok = s.size() >= 3 && ParseSized('W', s.substr(2));
        } else {
            AreaKind = Outputs;
            GermanMnemonics = true;
            ok = WidthPart(s, 1);
        }
        break;
    case 'E': GermanMnemonics = true; [[fallthrough]];
    case 'I':
        AreaKind = Inputs;
        ok = WidthPart(s, 1);
        break;
    case 'Q':
        AreaKind = Outputs;
        ok = WidthPart(s, 1);
        break;
    case 'M':
        AreaKind = Flags;
        ok = WidthPart(s, 1);
        break;
    case 'S':
        AreaKind = Area200S;
        ok = WidthPart(s, 1);
        break;
    case 'V':
        AreaKind = DataBlock;
        // V has no block number in its text; the request items carry block 1 for it.
        DBNumber = 1;
        ok = WidthPart(s, 1);
        break;
    case 'H':
        AreaKind = Area200H;
        ok = ParseSized('D', s.substr(1));
        break;
    case 'T':
        AreaKind = Timers200;
        ok = ParseNumberRange(s.substr(1));
        SizeClass = WordClass, Conversion = S5Time;
        break;
    case 'Z': GermanMnemonics = true; [[fallthrough]];
    case 'C':
        AreaKind = Counters200;
        ok = ParseNumberRange(s.substr(1));
        SizeClass = WordClass, Conversion = Bcd;
        break;
    default: break;
    }
    Valid = ok;
    return ok;
}

bool CStep7Address::ParseDataBlock(const std::string& text) {
    int db = 0;
    char rest[256] = {0};
    // "DB10.DBX4.1" gives block 10 and the rest "X4.1", parsed as a bit; "DB10.DBW4:2" gives
    // "W4:2", whose first letter is the width.
    if (text.size() >= sizeof rest || std::sscanf(text.c_str(), "DB%d.DB%255s", &db, rest) != 2) return false;
    DBNumber = db;
    if (rest[0] == 'X') return ParseBitRange(rest + 1);
    return ParseSized(rest[0], rest + 1);
}

bool CStep7Address::ParseBitRange(const std::string& text) {
    int address = 0, bit = 0, count = 0;
    const int n = std::sscanf(text.c_str(), "%d.%d:%d", &address, &bit, &count);
    // A negative byte or bit would address outside the area.
    if (n < 2 || address < 0 || bit < 0) return false;
    // A single bit must lie in 0 to 7. With a count the bit may be larger and is kept as written:
    // "M10.9:4" has Bit 9, and the size and decoding count on from there into the next byte.
    if (n == 2) {
        if (bit > 7) return false;
        count = 1;
    } else if (count <= 0) {
        return false;
    }
    SizeClass = BitClass;
    Address = address;
    Bit = bit;
    Count = count;
    return true;
}

bool CStep7Address::ParseNumberRange(const std::string& text) {
    int number = 0;
    std::string tail;
    if (!NumberAndTail(text, number, tail) || number < 0) return false;
    Address = number;
    Count = 1;
    if (tail.empty()) return true;
    int count = 0;
    char rest[256] = {0};
    // "5:3" is three elements from number 5. Anything behind the count makes sscanf return 2, and
    // the text is refused.
    if (tail.size() >= sizeof rest || std::sscanf(tail.c_str(), ":%d%255s", &count, rest) != 1 || count < 0)
        return false;
    Count = count;
    return true;
}

bool CStep7Address::ParseSized(char letter, const std::string& text) {
    switch (letter) {
    case 'B': SizeClass = ByteClass; break;
    case 'D': SizeClass = DWordClass; break;
    case 'W':
        SizeClass = WordClass;
        Conversion = NoConversion;
        break;
    default: return false;
    }
    int number = 0;
    std::string tail;
    if (!NumberAndTail(text, number, tail) || number < 0) return false;
    Address = number;
    Count = 1;
    Shape = SingleValue;
    if (tail.empty()) return true;
    int count = 0;
    char rest[256] = {0};
    if (tail.size() >= sizeof rest) return false;
    const int n = std::sscanf(tail.c_str(), ":%d%255s", &count, rest);
    // Bytes and double words take a plain count. For bytes ":20,S" marks a string of 20 bytes, and
    // such a count must be at least 3.
    if (SizeClass != WordClass) {
        if (n == 1 && count >= 1) {
            Count = count;
            Shape = ArrayShape;
            return true;
        }
        // Only bytes hold a string (the formatters write no other).
        if (n == 2 && SizeClass == ByteClass && std::strcmp(rest, ",S") == 0 && count >= 3) {
            Count = count;
            Shape = StringShape;
            return true;
        }
        return false;
    }
    // Words take a count, a conversion or both: ":4" is four plain words, ":4,T" four S5 times,
    // and ",T" one S5 time, which is the case left when no count can be read.
    if (n == 1) {
        if (count < 0) return false;
        Count = count;
        return true;
    }
    if (n == 2) {
        if (rest[0] != ',' || count < 0) return false;
        Count = count;
        return ParseConversion(rest + 1);
    }
    char suffix[256] = {0};
    if (std::sscanf(tail.c_str(), ",%255s", suffix) != 1) return false;
    Count = 1;
    return ParseConversion(suffix);
}

// An unknown suffix refuses the whole address, where CSiemAddress would merely flag it. ",Z" means
// the same as ",C" but also records the German mnemonics, so that it is written back as ",Z".
bool CStep7Address::ParseConversion(const std::string& suffix) {
    if (suffix == "C")
        Conversion = Bcd;
    else if (suffix == "Z")
        Conversion = Bcd, GermanMnemonics = true;
    else if (suffix == "T")
        Conversion = S5Time;
    else if (suffix == "T0_01S")
        Conversion = Time001;
    else if (suffix == "T0_1S")
        Conversion = Time01;
    else if (suffix == "T1S")
        Conversion = Time1;
    else if (suffix == "T10S")
        Conversion = Time10;
    else
        return false;
    return true;
}

// Appends width letter, number, count and suffix to the area prefix in the spelling the parsers
// read. A new conversion needs its suffix both here and in ParseConversion.
std::string CStep7Address::FormatRest(const std::string& prefix) {
    const char* pre = prefix.c_str();
    switch (SizeClass) {
    case BitClass:
        return Count == 1 ? Printf("%s%d.%d", pre, Address, Bit) : Printf("%s%d.%d:%d", pre, Address, Bit, Count);
    case ByteClass:
        if (Family == 1) return Count == 1 ? Printf("%sB%d", pre, Address) : Printf("%sB%d:%d", pre, Address, Count);
        if (Count == 1 && Shape == SingleValue) return Printf("%sB%d", pre, Address);
        if (Shape == StringShape) {
            if (Count < 2) Count = 2;
            return Printf("%sB%d:%d,S", pre, Address, Count);
        }
        return Printf("%sB%d:%d", pre, Address, Count);
    case WordClass: {
        std::string suffix;
        switch (Conversion) {
        case Bcd: suffix = GermanMnemonics ? ",Z" : ",C"; break;
        case S5Time: suffix = ",T"; break;
        case Time001: suffix = ",T0_01S"; break;
        case Time01: suffix = ",T0_1S"; break;
        case Time1: suffix = ",T1S"; break;
        case Time10: suffix = ",T10S"; break;
        default: break;
        }
        return Count == 1 ? Printf("%sW%d%s", pre, Address, suffix.c_str())
                          : Printf("%sW%d:%d%s", pre, Address, Count, suffix.c_str());
    }
    case DWordClass: return Count == 1 ? Printf("%sD%d", pre, Address) : Printf("%sD%d:%d", pre, Address, Count);
    default: return std::string();
    }
}

// Areas that exist only in the other family give an empty text, as does an invalid address;
// SetFamily relies on this to fail.
std::string CStep7Address::Format300() {
    if (!Valid) return std::string();
    const char in = GermanMnemonics ? 'E' : 'I';
    const char out = GermanMnemonics ? 'A' : 'Q';
    const char counter = GermanMnemonics ? 'Z' : 'C';
    switch (AreaKind) {
    case Periphery: return FormatRest("P");
    case Inputs: return FormatRest(std::string(1, in));
    case Outputs: return FormatRest(std::string(1, out));
    case Flags: return FormatRest("M");
    // Bits need the X in the prefix because FormatRest writes no letter for them: "DB5.DBX4.1",
    // but "DB5.DBW4".
    case DataBlock: return FormatRest(Printf(SizeClass == BitClass ? "DB%d.DBX" : "DB%d.DB", DBNumber));
    case InputPeriphery: return FormatRest(Printf("P%c", in));
    case OutputPeriphery: return FormatRest(Printf("P%c", out));
    case Timers300: return Count == 1 ? Printf("T%d", Address) : Printf("T%d:%d", Address, Count);
    case Counters300: return Count == 1 ? Printf("%c%d", counter, Address) : Printf("%c%d:%d", counter, Address, Count);
    default: return std::string();
    }
}

std::string CStep7Address::Format200() {
    if (!Valid) return std::string();
    const char in = GermanMnemonics ? 'E' : 'I';
    const char out = GermanMnemonics ? 'A' : 'Q';
    const char counter = GermanMnemonics ? 'Z' : 'C';
    switch (AreaKind) {
    case Inputs: return FormatRest(std::string(1, in));
    case Outputs: return FormatRest(std::string(1, out));
    case Flags: return FormatRest("M");
    case DataBlock: return FormatRest("V");
    case Area200S: return FormatRest("S");
    // Written as it is read: the double word is implied.
    case Area200H: return Count == 1 ? Printf("H%d", Address) : Printf("H%d:%d", Address, Count);
    // The analog areas are written without their count.
    case AnalogIn200: return Printf("AI%d", Address);
    case AnalogOut200: return Printf("AQ%d", Address);
    case Timers200: return Count == 1 ? Printf("T%d", Address) : Printf("T%d:%d", Address, Count);
    case Counters200: return Count == 1 ? Printf("%c%d", counter, Address) : Printf("%c%d:%d", counter, Address, Count);
    default: return std::string();
    }
}

// --- CStep7Address: items and data ------------------------------------------

int CStep7Address::GetDataSize() const {
    if (!Valid) return 0;
    switch (SizeClass) {
    // Counts the bytes that the bits touch from Address on: four bits from bit 6 take (6 + 4 + 7)
    // / 8 = 2 bytes. The size is that of the PLC's data; an S5 time takes 2 bytes there but 4 on
    // the host.
    case BitClass: return (Bit + Count + 7) / 8;
    case ByteClass: return Count;
    case WordClass: return 2 * Count;
    case DWordClass: return 4 * Count;
    default: return 0;
    }
}

int CStep7Address::GetElementSize() const {
    if (!Valid) return 0;
    switch (SizeClass) {
    case WordClass: return 2;
    case DWordClass: return 4;
    default: return 1;
    }
}

int CStep7Address::AreaCode() const {
    switch (AreaKind) {
    case Periphery:
    case InputPeriphery:
    case OutputPeriphery: return 0x80;
    case Inputs: return 0x81;
    case Outputs: return 0x82;
    case Flags: return 0x83;
    case DataBlock: return 0x84;
    case Timers300: return 0x1D;
    case Counters300: return 0x1C;
    case AnalogIn200: return 0x06;
    case AnalogOut200: return 0x07;
    case Timers200: return 0x1F;
    case Counters200: return 0x1E;
    case Area200S: return 0x05;
    case Area200H: return 0x20;
    default: return 0;
    }
}

// Fills the variable part of an S7 request item: type, count, block number, area and a 24-bit bit
// address. "DB5.DBW10:2" becomes 10 02 00 04 00 05 84 00 00 50, with 4 bytes from bit 80. Bits are
// read as the whole bytes around them, and DecodeData picks them out.
void CStep7Address::BuildReadItem(uint8_t out[10]) const {
    std::memset(out, 0, 10);
    out[0] = 0x10;
    if (!Valid) return;
    const bool timerOrCounter300 =
        Family == 0 && SizeClass == WordClass && (AreaKind == Timers300 || AreaKind == Counters300);
    if (timerOrCounter300) {
        // S7-300 timers and counters are addressed by element: the area code is also the type, the
        // count is in elements and the number is not multiplied by 8.
        out[1] = out[6] = uint8_t(AreaCode());
        Put16(out + 2, Count);
        Put16(out + 8, Address);
        return;
    }
    out[1] = 2;
    if (Family == 1 && SizeClass == WordClass && (AreaKind == Timers200 || AreaKind == Counters200))
        out[1] = uint8_t(AreaCode());
    Put16(out + 2, GetDataSize());
    if (AreaKind == DataBlock) Put16(out + 4, DBNumber);
    out[6] = uint8_t(AreaCode());
    Put24(out + 7, Address * 8);
}

// Takes the read item and replaces type, count and address. The unit of offset depends on the
// kind: elements for S7-300 timers and counters, bits for S7-300 bits and bytes for the rest. The
// caller must fill in the count at bytes 2 and 3.
void CStep7Address::BuildWriteItem(uint8_t out[10], int offset) const {
    BuildReadItem(out);
    if (!Valid) return;
    Put16(out + 2, 0);  // the caller's element count
    if (Family == 0) {
        if (SizeClass == WordClass && (AreaKind == Timers300 || AreaKind == Counters300)) {
            out[7] = 0;
            Put16(out + 8, Address + offset);
        } else if (SizeClass == BitClass) {
            // The offset may carry into a later byte: from byte 10, bit 6, an offset of 3 gives p
            // = 9 and the bit address 11 * 8 + 1 = 89.
            const int p = Bit + offset;
            out[1] = 1;
            Put24(out + 7, (Address + p / 8) * 8 + p % 8);
        } else {
            out[1] = 2;
            Put24(out + 7, (Address + offset) * 8);
        }
        return;
    }
    if (SizeClass == BitClass && Count == 1) {
        out[1] = 1;
        Put24(out + 7, (Address + offset) * 8 + Bit);
    } else {
        Put24(out + 7, (Address + offset) * 8);
    }
}

bool CStep7Address::CheckResponseItem(const uint8_t head[4], int available, int& dataLength) const {
    // 0xFF is the S7 return code for success; another code gives length 0 and false.
    if (head[0] != 0xFF) {
        dataLength = 0;
        return false;
    }
    const int length = (head[2] << 8) | head[3];
    switch (head[1]) {
    case 3:
        dataLength = 1;
        if (!(SizeClass == BitClass && Count == 1 && available >= 1)) return false;
        break;
    case 4:
    // The second byte tells the unit of the length. Codes 4 and 5 count bits, so FF 04 00 20
    // announces 32 bits or 4 bytes, which fits two words; codes 7 and 9 count bytes. The item
    // passes if this equals the size that was asked for.
    case 5: dataLength = length / 8; break;
    case 7:
    case 9: dataLength = length; break;
    default: break;
    }
    return GetDataSize() == dataLength;
}

// Returns the number of data bytes that must follow the head, or -1 for an invalid address. n
// counts bits for a bit address and bytes otherwise.
int CStep7Address::BuildWriteDataHead(uint8_t out[4], int n) const {
    if (!Valid) return -1;
    out[0] = 0xFF;
    if (SizeClass == BitClass) {
        if (n == 1) {
            out[1] = 3;
            Put16(out + 2, 1);
            return 1;
        }
        // Several bits go out as whole bytes: 10 bits need 2 bytes and a length field of 16.
        const int m = (n + 7) / 8;
        out[1] = 4;
        Put16(out + 2, m * 8);
        return m;
    }
    if (SizeClass == WordClass && (AreaKind == Timers300 || AreaKind == Counters300)) {
        out[1] = 9;
        Put16(out + 2, n);
        return n;
    }
    // The length is in bits here, so 4 bytes write 32, and n has to stay below 8192 to fit the
    // 16-bit field.
    out[1] = 4;
    Put16(out + 2, n * 8);
    return n;
}

// 0x0259 gives 259. A digit above 9 is not BCD and gives 0, which the caller cannot tell from a
// real zero.
int CStep7Address::BcdToInt(uint16_t w) {
    const int h = (w >> 8) & 0xF, t = (w >> 4) & 0xF, u = w & 0xF;
    if (h > 9 || t > 9 || u > 9) return 0;
    return h * 100 + t * 10 + u;
}

uint16_t CStep7Address::IntToBcd(int v) {
    // Keeps the last three digits and drops the sign: 1234 becomes 0x0234. Taking the remainder
    // before negating avoids the overflow of the smallest int.
    v %= 1000;
    if (v < 0) v = -v;
    return uint16_t(((v / 100) << 8) | (((v / 10) % 10) << 4) | (v % 10));
}

// plc must hold GetDataSize bytes. The host side needs room for one byte per bit, two per plain or
// BCD word and four per S5 time or double word.
void CStep7Address::DecodeData(uint8_t* host, const uint8_t* plc) const {
    if (!Valid) return;
    switch (SizeClass) {
    case BitClass:
        for (int i = 0; i < Count; ++i) {
            // Counted from bit 0 of the first byte: with Bit at 6 the fourth bit has k = 9, which
            // is bit 1 of plc[1].
            const int k = Bit + i;
            host[i] = (plc[k / 8] >> (k % 8)) & 1;
        }
        break;
    case ByteClass: std::memcpy(host, plc, size_t(Count)); break;
    case WordClass:
        for (int i = 0; i < Count; ++i) {
            const uint16_t w = uint16_t((plc[2 * i] << 8) | plc[2 * i + 1]);
            if (Conversion == NoConversion || Conversion == Bcd) {
                const uint16_t v = Conversion == Bcd ? uint16_t(BcdToInt(w & 0x0FFF)) : w;
                std::memcpy(host, &v, 2);
                host += 2;
            } else if (Conversion == S5Time) {
                static const uint32_t kBase[4] = {10, 100, 1000, 10000};
                // Bits 12 and 13 select the time base, the lower three digits the value: 0x2127 is
                // 127 * 1000 = 127000 ms.
                const uint32_t ms = uint32_t(BcdToInt(w & 0x0FFF)) * kBase[(w >> 12) & 3];
                std::memcpy(host, &ms, 4);
                host += 4;
            }
            // Fixed time bases: nothing is stored.
        }
        break;
    case DWordClass:
        // The PLC sends the highest byte first; reversing the four gives the order of a
        // little-endian host.
        for (int i = 0; i < Count; ++i)
            for (int b = 0; b < 4; ++b) host[4 * i + b] = plc[4 * i + 3 - b];
        break;
    default: break;
    }
}

// The reverse of DecodeData for n host bytes. For bits n counts bits, and the host data must
// already be packed eight to a byte, unlike the one byte per bit that DecodeData delivers.
void CStep7Address::EncodeData(uint8_t* plc, const uint8_t* host, int n) const {
    if (!Valid || n <= 0) return;
    switch (SizeClass) {
    case BitClass: std::memcpy(plc, host, size_t((n + 7) / 8)); break;
    case ByteClass: std::memcpy(plc, host, size_t(n)); break;
    case WordClass: {
        const int elements = Conversion == S5Time ? n / 4 : n / 2;
        for (int i = 0; i < elements; ++i) {
            uint16_t w = 0;
            if (Conversion == NoConversion || Conversion == Bcd) {
                uint16_t v = 0;
                std::memcpy(&v, host, 2);
                host += 2;
                // Limited to 999 first, since IntToBcd would otherwise keep just the last three
                // digits and turn 1234 into 234.
                w = Conversion == Bcd ? IntToBcd(v > 999 ? 999 : v) : v;
            } else if (Conversion == S5Time) {
                uint32_t t = 0;
                std::memcpy(&t, host, 4);
                host += 4;
                uint32_t value = 0, base = 0;
                // Takes the finest base whose value fits three digits and cuts off the rest: 12345
                // ms become 123 with base 1, the word 0x1123, which reads back as 12300 ms. Times
                // from 9990000 ms up all give 0x3999.
                if (t <= 9999)
                    value = t / 10, base = 0;
                else if (t <= 99999)
                    value = t / 100, base = 1;
                else if (t <= 999999)
                    value = t / 1000, base = 2;
                else
                    value = t / 10000 > 999 ? 999 : t / 10000, base = 3;
                w = uint16_t(base * 4096 + IntToBcd(int(value)));
            } else {
                continue;  // fixed time bases: the PLC word stays
            }
            plc[2 * i] = uint8_t(w >> 8);
            plc[2 * i + 1] = uint8_t(w);
        }
        break;
    }
    case DWordClass:
        for (int i = 0; i < n / 4; ++i)
            for (int b = 0; b < 4; ++b) plc[4 * i + b] = host[4 * i + 3 - b];
        break;
    default: break;
    }
}

// n is a host size, or a number of bits for a bit address. An S5 time takes 4 host bytes, so 12
// bytes are 3 elements, and fewer than 4 still count as one. For a plain word a single byte gives
// 0 elements and makes the address invalid.
void CStep7Address::SetCountFromBytes(int n) {
    if (!Valid) return;
    switch (SizeClass) {
    case BitClass:
    case ByteClass: Count = n; break;
    case WordClass:
        if (Conversion == S5Time || AreaKind == Timers300)
            Count = n / 4 < 1 ? 1 : n / 4;
        else
            Count = n / 2;
        break;
    case DWordClass: Count = n / 4; break;
    default: break;
    }
    if (Count <= 0) Valid = false;
}

// n counts bits for a bit address and bytes for the others.
void CStep7Address::Advance(int n) {
    if (SizeClass != BitClass) {
        Address += n;
        return;
    }
    int p = Bit + n;
    // Rounds down for negative positions so that Bit ends up in 0 to 7: from bit 2 back by 5 gives
    // p = -3, one byte back and bit 5.
    int bytes = p >= 0 ? p / 8 : -((-p + 7) / 8);
    Address += bytes;
    Bit = p - bytes * 8;
}

// Moves the address to the place behind the present data, for a variable of the given type. Types
// 0 to 7 map to a size class; another type returns false before a field has changed.
bool CStep7Address::StepToNext(int variableType, bool keepSizeClass) {
    int target;
    if (variableType == 0)
        target = BitClass;
    else if (variableType <= 2 && variableType >= 1)
        target = ByteClass;
    else if (variableType <= 4 && variableType >= 3)
        target = WordClass;
    else if (variableType <= 7 && variableType >= 5)
        target = DWordClass;
    else
        return false;

    int next = 0;
    bool carryBit = false;
    switch (SizeClass) {
    case BitClass:
        if (target == BitClass) {
            carryBit = true;
        } else {
            next = Address + 1;
        }
        break;
    case ByteClass: next = Address + Count; break;
    case WordClass: next = Address + 2 * Count; break;
    case DWordClass: next = Address + 4 * Count; break;
    default: return false;
    }
    if (carryBit) {
        // The next bit of the same block, carried into the next byte.
        const int p = Bit + Count;
        // From bit 6 with a count of 3 the position is 9, which gives the next byte and bit 1.
        Address += p / 8;
        Bit = p % 8;
        Count = 1;
        return true;
    }
    // Words and double words start on even bytes: after three bytes from 10 the next address is
    // 13, raised to 14.
    if ((target == WordClass || target == DWordClass) && (next & 1)) ++next;
    Address = next;
    Count = 1;
    Bit = 0;
    // With keepSizeClass the old class stays, although the address was aligned for the new type.
    if (!(keepSizeClass && SizeClass != target)) SizeClass = target;
    return true;
}
