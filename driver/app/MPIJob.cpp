// The MPI job: its address in the settings and in dynamic-settings texts,
// merging of neighbouring addresses into one job, the address-offset
// variable, the conversion of the PLC's data on read and write, and the
// write queue that the protocol thread drains item by item.
#include "platform/platform.h"

#include "driver/app/MPIJob.h"
#include "driver/app/FrameworkHelpers.h"
#include "driver/app/MPIStation.h"
#include "driver/app/TarkonDriverApp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// A VARIANT has no destructor, so emptying the vector alone would leak the strings in it. Use it
// only on a list that still owns its values, not on one whose values were handed to another list.
void ClearValues(std::vector<VARIANT>& values) {
    for (VARIANT& v : values) VariantClear(&v);
    values.clear();
}

// Makes a deep copy that the receiver has to clear. VariantInit must come first because
// VariantCopy clears its target before it writes.
VARIANT CopyOf(const VARIANT& value) {
    VARIANT v;
    VariantInit(&v);
    VariantCopy(&v, &value);
    return v;
}

}  // namespace

// The three lists run parallel, index by index, to the base class's tag lists: RequestedValues to
// pendingWrites, PendingValues to writesInProgress, WrittenValues to written. A write moves
// through them in that order, and its value is owned by one list at a time.
CMPIJob::~CMPIJob() {
    ClearValues(RequestedValues);
    ClearValues(PendingValues);
    ClearValues(WrittenValues);
}

// Keeps the station a second time under its own type. The pointer is null for a station of another
// class, and reading or writing the device then answers false.
void CMPIJob::AttachToStation(CStation* newStation) {
    CJob::AttachToStation(newStation);
    MPIStation = dynamic_cast<CMPIStation*>(newStation);
}

void CMPIJob::DetachFromStation() {
    CJob::DetachFromStation();
    MPIStation = nullptr;
}

void CMPIJob::CopyFrom(const CJob& other) {
    CJob::CopyFrom(other);
    // The cast to a reference throws std::bad_cast when the other job is not an MPI job. The
    // working addresses are not copied; Initialize sets them.
    const auto& mpi = dynamic_cast<const CMPIJob&>(other);
    MPIStation = mpi.MPIStation;
    S7Address = mpi.S7Address;
    SiemAddress = mpi.SiemAddress;
}

// Takes the address out of the text, checks it, and lets the base class read the rest. On success
// the task type fits the area and dynamicKey is rebuilt. The job's addresses are overwritten along
// the way, so a false answer does not mean that the job is unchanged.
bool CMPIJob::ParseDynamicSettings(const std::u16string& text, int index, BYTE* typeOut) {
    // Must be cleared before Validate below, which answers 519 for as long as it is set.
    DynamicSettingsInvalid = 0;
    const std::u16string copy(plat::Trim(text, plat::kBlanksAndLineEnds));
    const size_t addr = copy.find(u"|Addr=");
    if (copy.empty() || addr == std::u16string::npos) {
        DynamicSettingsInvalid = 1;
        return false;
    }
    const size_t start = addr + 6;
    // The search starts one past the bar of "|Addr=" so as not to find that bar again. In
    // "X|Addr=MB10|Typ=2" the bar is at 1, the address starts at 7 and the next bar is at 11,
    // which leaves "MB10". Without a further bar the address runs to the end.
    const size_t end = copy.find(u'|', addr + 1);
    const std::u16string address = copy.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    const bool parsed = S7Address.SetAddress(address);
    // Two address classes read the same text, one for the protocol items and one for the direct
    // exchange; both have to accept it.
    if (!parsed || SiemAddress.SetAddress(address) != CSiemAddress::Decoded) {
        if (CTarkonDriverApp* app = GetDriverApp())
            app->LogMessage(u"ERROR>> Task addressing is not compatible with Station (addressing mismatch), "
                            u"Dynamic Settings \"" +
                            text + u"\"");
        return false;
    }
    if (Validate() != 0) return false;
    if (!CJob::ParseDynamicSettings(text, index, typeOut)) {
        DynamicSettingsInvalid = 1;
        return false;
    }
    // What the area allows: inputs are only read, output periphery only written.
    switch (S7Address.AreaKind) {
    case CStep7Address::Inputs:
    case CStep7Address::AnalogIn200:
    case CStep7Address::InputPeriphery: taskType = Input; break;
    case CStep7Address::OutputPeriphery:
        if (taskType != Output && taskType != BlockOutput) taskType = Output;
        break;
    default: break;
    }
    char key[64];
    // Built after the task type has been settled, because that is part of the key. The address has
    // at least five digits (10 gives S00010), so up to 99999 keys that differ only in the address
    // sort in address order.
    std::snprintf(key, sizeof key, "J%uA%uDB%uF%uS%.5u", unsigned(taskType), unsigned(S7Address.AreaKind),
                  unsigned(S7Address.DBNumber), unsigned(S7Address.SizeClass), unsigned(S7Address.Address));
    dynamicKey = stationName + plat::FromLatin1(key);
    return true;
}

// Moves the type behind the address: "S|Typ=4|X" becomes "S|X", then gets the address and "|Typ=4"
// appended. A type that is negative or not a number stays where the base class put it.
std::u16string CMPIJob::FormatDynamicSettings() {
    std::u16string t = CJob::FormatDynamicSettings();
    bool typeTaken = false;
    int n = 0;
    const size_t typ = t.find(u"|Typ=");
    if (typ != std::u16string::npos) {
        const std::string after = plat::ToLatin1LowByte(t.substr(typ + 5));
        if (std::sscanf(after.c_str(), "%d", &n) == 1 && n >= 0) {
            const size_t next = t.find(u'|', typ + 1);
            t = t.substr(0, typ) + (next == std::u16string::npos ? std::u16string() : t.substr(next));
            typeTaken = true;
        }
    }
    t += u"|Addr=" + S7Address.Format();
    if (typeTaken) t += u"|Typ=" + plat::FromLatin1(std::to_string(n));
    return t;
}

// Uses the job itself as scratch space: its address is replaced by the parsed one and then stepped
// on. An empty string means that the text does not parse or that there is no next address.
std::u16string CMPIJob::GetNextDynamicSettings(const std::u16string& text, BYTE variableType) {
    if (!ParseDynamicSettings(text, -1, nullptr)) return std::u16string();
    if (!S7Address.StepToNext(variableType, elementCount != 0)) return std::u16string();
    return FormatDynamicSettings();
}

BYTE CMPIJob::GetNativeDataType() {
    switch (S7Address.SizeClass) {
    case CStep7Address::BitClass: return 0;
    // A single byte has type 2. A longer run of bytes has type 9, whose length is not fixed, so
    // GetElementSize asks the address for it.
    case CStep7Address::ByteClass: return S7Address.GetDataSize() <= 1 ? 2 : 9;
    case CStep7Address::WordClass:
        // Times kept in a word answer 6, the same as a double word: the host's value is wider than
        // the two bytes on the PLC.
        return S7Address.Conversion == CStep7Address::S5Time || S7Address.AreaKind == CStep7Address::Timers300 ? 6 : 4;
    case CStep7Address::DWordClass: return 6;
    default: return 4;
    }
}

DWORD CMPIJob::GetElementSize(BYTE type) {
    if (type == 9) return DWORD(S7Address.GetDataSize());
    return CJob::GetElementSize(type);
}

// Answers 0 or the number of the first message that applies. It looks the station up through
// GetOrCreateStation, so checking a job can also bring its station into being.
int CMPIJob::Validate() {
    CTarkonDriverApp* app = GetDriverApp();
    CStation* own = app ? app->GetOrCreateStation(stationName) : nullptr;
    if (!dynamic_cast<CMPIStation*>(own)) return 603;  // "The Station field of the task is not valid"
    if (DynamicSettingsInvalid) return 519;  // "The Dynamic Settings String is invalid"
    if (!S7Address.Valid) return 523;  // "The Address you entered is invalid"
    DWORD size = totalSize;
    // Before the layout is computed the total is 0, so the tag sizes are summed instead: three
    // tags of 4 bytes count as 12.
    if (size == 0) {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (const auto& [n, tag] : tags) size += tag->size;
    }
    if (size > GetMaxByteSize()) return 25;  // "Task size exceeds the maximun allowed size for this protocol"
    return 0;
}

// Extends the base initialisation by fitting both addresses to the station's family and checking
// size and tag type. The working addresses are copied last, when family and count are final.
bool CMPIJob::Initialize(bool computeLayout) {
    if (!CJob::Initialize(computeLayout)) return false;
    auto fail = [this] {
        // The base class has already succeeded at this point, so each later failure must take the
        // flag back; otherwise IsInitialised would still answer true.
        state &= BYTE(~Initialised);
        return false;
    };
    CTarkonDriverApp* app = GetDriverApp();
    CStation* own = nullptr;
    if (app && app->FindStation(stationName, own)) {
        if (auto* mpi = dynamic_cast<CMPIStation*>(own)) {
            const int family = int(mpi->S7_200);
            if (S7Address.SetFamily(family) != 0 || SiemAddress.SetFamily(family) != CSiemAddress::Decoded)
                return fail();
        }
    }
    if (totalSize > MaxJobSize || Validate() != 0) return fail();
    S7Address.SetCountFromBytes(int(totalSize));
    SHORT type = 2;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (structureTags > 0) {
            SingleBlock = true;
        } else {
            // The first tag in name order stands for all of them. Without tags, or with structure
            // tags, the type stays 2.
            if (!tags.empty()) type = tags.begin()->second->type;
            SingleBlock = type == 9 || type == 10;
        }
        // A bit address takes tags of type 0 or 11 only. A job with structure tags is refused here
        // too, because its type is still 2.
        if (S7Address.SizeClass == CStep7Address::BitClass && !tags.empty() && type != 0 && type != 11) return fail();
    }
    const int element = S7Address.GetElementSize();
    // The block must hold whole elements: 10 bytes of 4-byte elements leave 2 over and fail. The
    // test for zero comes first to keep the remainder from dividing by zero.
    if (element == 0 || totalSize % DWORD(element) != 0) return fail();
    WorkingSiemAddress = SiemAddress;
    WorkingS7Address = S7Address;
    return true;
}

// Puts an address on a number line so that ranges can be compared: start is its position and
// unitBytes the buffer bytes per position. An area that is not listed answers false and is
// therefore never merged.
bool CMPIJob::Units(const CStep7Address& a, long& start, int& unitBytes) const {
    using A = CStep7Address;
    if (a.SizeClass == A::BitClass) {
        // Bits are numbered through, so byte 10 bit 3 is 83. Each bit takes a whole byte in the
        // buffer.
        start = long(a.Address) * 8 + a.Bit;
        unitBytes = 1;
        return true;
    }
    start = a.Address;
    switch (a.AreaKind) {
    case A::Timers300:
    case A::Area200H: unitBytes = 4; return true;
    case A::Counters300:
    case A::Timers200:
    case A::Counters200: unitBytes = 2; return true;
    case A::Periphery:
    case A::Inputs:
    case A::Outputs:
    case A::Flags:
    case A::DataBlock:
    case A::AnalogIn200:
    case A::AnalogOut200:
    case A::Area200S:
    case A::InputPeriphery:
    case A::OutputPeriphery: unitBytes = a.SizeClass == A::WordClass && a.Conversion == A::S5Time ? 2 : 1; return true;
    default: return false;
    }
}

// Decides whether the other job's tag can join this block, and where. Both ranges are laid on the
// line from Units: the tag must fill a hole, or lie close enough to an end, without making the
// block too large. growth receives the additional bytes needed; a refusal past the base class's
// checks and the condition comparison leaves it at the maximum size.
int CMPIJob::CanMergeWith(CJob& other, CTag& tag, DWORD& growth) {
    if (CJob::CanMergeWith(other, tag, growth) == MergeNo) return MergeNo;
    auto* job = dynamic_cast<CMPIJob*>(&other);
    if (!job || conditionalVariable != other.conditionalVariable) return MergeNo;
    growth = GetMaxByteSize();
    // A tag without size would give a range that ends before it starts.
    if (tag.size == 0 || !S7Address.Valid) return MergeNo;
    const CStep7Address& a = S7Address;
    const CStep7Address& b = job->S7Address;
    if (taskType != other.taskType || a.AreaKind != b.AreaKind || a.SizeClass != b.SizeClass ||
        a.Conversion != b.Conversion || (a.AreaKind == CStep7Address::DataBlock && a.DBNumber != b.DBNumber))
        return MergeNo;
    long s = 0, o = 0;
    int unit = 1, otherUnit = 1;
    if (!Units(a, s, unit) || !Units(b, o, otherUnit)) return MergeNo;
    const bool timerOrCounter = a.AreaKind == CStep7Address::Timers300 || a.AreaKind == CStep7Address::Counters300;
    if (!timerOrCounter) {
        const long distance = s > o ? s - o : o - s;
        // Words must lie an even distance apart and double words a multiple of four, or the
        // block's elements would not line up: words at 10 and 13 are refused. Timers and counters
        // of the 300 family are numbered by element, so the test does not apply to them.
        if ((a.SizeClass == CStep7Address::WordClass && distance % 2) ||
            (a.SizeClass == CStep7Address::DWordClass && distance % 4))
            return MergeNo;
    }
    // The last positions are inclusive: a block at 10 with 4 bytes ends at 13.
    const long sl = s + long(totalSize) / unit - 1;
    const long ol = o + long(tag.size) / unit - 1;
    auto inside = [&](long p) { return p >= s && p <= sl; };
    if (!inside(o) && !inside(ol)) {
        // A tag that encloses the whole block is refused; the block grows at one end at a time.
        if (o < s && ol > sl) return MergeNo;
        long threshold = 5;
        if (CTarkonDriverApp* app = GetDriverApp()) threshold = long(app->MinimumJobThreshold);
        if (a.SizeClass == CStep7Address::BitClass) threshold *= 8;
        // Neighbours that touch have a gap of 1, hence the threshold plus one. A block ending at
        // 13 and a tag at 16 give 3, which is two unused bytes. For bits the threshold is still
        // meant in bytes and is multiplied by 8.
        const long gap = ol < s ? s - ol : o - sl;
        if (gap > threshold + 1) return MergeNo;
    } else {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (const auto& [n, own] : tags) {
            const long ts = s + long(own->offset) / unit;
            const long te = ts + long(own->size) / unit - 1;
            // Even a partial overlap with an existing tag is refused. With tags at 10 to 11 and 14
            // to 15, a new one at 12 to 13 fits and one at 11 to 12 does not.
            if (ts <= ol && te >= o) return MergeNo;
        }
    }
    if (o >= s && ol <= sl) {
        growth = 0;
        return MergeInside;
    }
    const long first = std::min(s, o);
    const long last = std::max(sl, ol);
    const long bytes = (last - first + 1) * unit;
    if (bytes > long(GetMaxByteSize())) return MergeNo;
    // Includes the gap: a block at 10 to 13 joined by a tag at 16 to 17 spans 8 bytes and grows by
    // 4.
    growth = DWORD(bytes - long(totalSize));
    return ol > sl ? MergeAtEnd : MergeAtStart;
}

// Carries out what CanMergeWith allowed, with mode as its answer; the ranges are worked out again
// but the checks are not. Images, tag offsets, variable list, size and address change together
// under the lock.
bool CMPIJob::MergeTag(CJob& other, CTag* tag, int mode) {
    auto* job = dynamic_cast<CMPIJob*>(&other);
    if (!job || !tag || mode == MergeNo) return false;
    long s = 0, o = 0;
    int unit = 1, otherUnit = 1;
    if (!Units(S7Address, s, unit) || !Units(job->S7Address, o, otherUnit)) return false;
    std::lock_guard<std::recursive_mutex> guard(lock);
    const DWORD oldSize = totalSize;
    const long sl = s + long(oldSize) / unit - 1;
    const long ol = o + long(tag->size) / unit - 1;
    const long first = std::min(s, o);
    const long last = std::max(sl, ol);
    const DWORD newSize = DWORD((last - first + 1) * unit);
    // Nonzero when the block grows at its start. A block at 10 to 13 joined by a tag at 8 to 9
    // gets a shift of 2 and a size of 6: the old tags move up by 2 and the new one has offset 0.
    const DWORD shift = DWORD((s - first) * unit);
    if (newSize != oldSize) {
        // The images are rounded up to an even length, so a block of 7 bytes has images of 8. The
        // old bytes move up by the shift and the new places are zero.
        const size_t bytes = (newSize + 1) & ~size_t(1);
        for (std::vector<BYTE>* image : {&previousImage, &outputImage, &workBuffer, &pendingBlock}) {
            std::vector<BYTE> grown(bytes, 0);
            const size_t keep = std::min(image->size(), bytes > shift ? bytes - shift : 0);
            std::copy_n(image->begin(), keep, grown.begin() + shift);
            image->swap(grown);
        }
    }
    if (shift > 0)
        for (auto& [n, own] : tags) own->offset += shift;
    // The tag map owns its tags, so it gets a copy and the caller keeps its own. A tag of the same
    // name is deleted before it is replaced.
    auto* copy = new CTag(*tag);
    copy->offset = DWORD((o - first) * unit);
    auto old = tags.find(copy->name);
    if (old != tags.end()) delete old->second;
    tags[copy->name] = copy;
    if (std::find(variableList.begin(), variableList.end(), copy->name) == variableList.end())
        variableList.push_back(copy->name);
    totalSize = newSize;
    // The block now begins where the other job began, so the address has to become that job's. The
    // count is set afterwards, since the address just taken over carries its own.
    if (mode == MergeAtStart) {
        S7Address = job->S7Address;
        SiemAddress = job->SiemAddress;
        WorkingSiemAddress = job->WorkingSiemAddress;
    }
    if (newSize != oldSize) S7Address.SetCountFromBytes(int(newSize));
    WorkingS7Address = S7Address;
    // Makes the next read go through the tags even when the image looks unchanged. Otherwise a new
    // tag whose bytes are all zero would equal the zero-filled image and could stay without its
    // first value.
    state |= NotifyAll;
    return true;
}

// Only S7Address is stored; on loading, both address classes read the same element. If the element
// is missing, both keep what they had.
void CMPIJob::SerializeXML(markup::CMarkupArchive& ar) {
    CJob::SerializeXML(ar);
    if (ar.IsStoring()) {
        ar.AddElem(u"DeviceTaskSettings");
        S7Address.SerializeXml(ar);
        return;
    }
    if (!ar.FindElem(u"DeviceTaskSettings")) return;
    SiemAddress.SerializeXml(ar);
    S7Address.SerializeXml(ar);
}

// For type 0 the offset counts bits, otherwise whole address steps.
void CMPIJob::ApplyAddressOffset(CSiemAddress& address, int n) {
    if (address.Type != 0) {
        address.Address += n;
        return;
    }
    const int p = address.Bit + n;
    // Rounds down for negative offsets too, where plain division would round towards zero. 10.3
    // plus 7 gives 10 bits, so 11.2; 10.3 minus 5 gives -2 bits, so one byte back and bit 6: 9.6.
    const int bytes = p >= 0 ? p / 8 : -((-p + 7) / 8);
    address.Address += bytes;
    address.Bit = p - 8 * bytes;
}

// Rescales a time value between bases 0 to 3, whose steps grow tenfold. 25 from base 1 to base 0
// becomes 250. Answers 0 when done, 1 for an unknown base and 2 for a result over 9990; in both
// failures the value is set to 0.
int CMPIJob::ConvertTimeBase(int from, int to, int& value) {
    static const int kFactor[4] = {1, 10, 100, 1000};
    if (from < 0 || from > 3 || to < 0 || to > 3) {
        value = 0;
        return 1;
    }
    const long t = long(value) * kFactor[from];
    const long divisor = kFactor[to];
    long r = t / divisor;
    // An exact half is rounded down: from base 0 to base 1, 25 becomes 2 and 26 becomes 3.
    if (divisor > 1 && t % divisor > divisor / 2) ++r;
    if (r > 9990) {
        value = 0;
        return 2;
    }
    value = int(uint16_t(r));
    return 0;
}

// Sends the text with the job's address to the station's report. A number not in the table, or a
// job without a station, reports nothing.
void CMPIJob::Warn(int number) {
    static const struct {
        int number;
        const char16_t* text;
    } kWarnings[] = {
        {542, u"Warning! The read time base is invalid for address "},
        {543, u"Warning! The selected time base is not suitable for the read time value, address: "},
        {544, u"Warning! The read counter value is invalid, address: "},
        {545, u"Warning! The time value is beyond the upper limit (999), address: "},
        {546, u"Warning! The counter value is beyond the upper limit (999), address: "},
    };
    for (const auto& w : kWarnings)
        if (w.number == number && station) station->ReportResult(true, number, w.text + SiemAddress.Text, false, 0);
}

void CMPIJob::SwapTag(BYTE* bytes, const CTag& tag) {
    switch (tag.type) {
    case 3:
    case 4: SwapBytes(bytes, tag.size); break;
    case 5:
    case 6:
    case 7:
        // Both swaps together reverse a four-byte value: 01 02 03 04 becomes 02 01 04 03 and then
        // 04 03 02 01. SwapBytes takes a length in bytes and SwapWords a number of words.
        SwapBytes(bytes, tag.size);
        SwapWords(bytes, tag.size / 2);
        break;
    default: break;  // structures: their members' layout is the host's
    }
}

// Types outside 2 to 9 are left as they are. Type 3 needs the word swap as well, being four bytes
// wide; the others are words.
void CMPIJob::SwapByAddressType(BYTE* buffer, DWORD length) {
    if (SiemAddress.Type < 2 || SiemAddress.Type > 9) return;
    if (SiemAddress.Type == 3) SwapWords(buffer, length / 2);
    SwapBytes(buffer, length);
}

namespace {

uint16_t Word(const BYTE* p) {
    uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
}

void PutWord(BYTE* p, uint16_t w) { std::memcpy(p, &w, 2); }

}  // namespace

// Turns device bytes into host values in place. Structure jobs swap tag by tag; others are swapped
// as a whole, and timers and counters are then decoded from BCD. A word that cannot be decoded
// ends the work with false and a warning, with the words before it already converted.
bool CMPIJob::ConvertReadData(BYTE* buffer, DWORD length) {
    if (structureTags > 0) {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (const auto& [n, tag] : tags)
            if (tag->offset + tag->size <= length) SwapTag(buffer + tag->offset, *tag);
        return true;
    }
    SwapByAddressType(buffer, length);
    const int type = SiemAddress.Type;
    if (type < 4 || type > 9) return true;
    for (DWORD i = 0; i + 1 < length; i += 2) {
        const uint16_t w = Word(buffer + i);
        // The low 12 bits hold three decimal digits and the top four bits the time base. The swap
        // above must have run, or digits and base would sit in the wrong byte.
        int v = CStep7Address::BcdToInt(w & 0x0FFF);
        if (type <= 7) {
            const int base = type - 4;
            if ((w >> 12) != base) {
                // The PLC chose another base than the address asks for. 0x2123 read as type 5 is
                // 123 in base 2, which becomes 1230 in base 1.
                const int r = ConvertTimeBase(w >> 12, base, v);
                if (r != 0) {
                    Warn(r == 1 ? 542 : 543);
                    return false;
                }
            }
            PutWord(buffer + i, uint16_t(v));
        } else if (type == 8) {
            if (w > 0x3FFF) {
                Warn(542);
                return false;
            }
            // A generic timer keeps its base in the bits above the value: 0x2123 becomes 123 + 2 *
            // 4096 = 8315.
            PutWord(buffer + i, uint16_t(v + (w >> 12) * 4096));
        } else {
            if (w > 4095) {
                Warn(544);
                return false;
            }
            PutWord(buffer + i, uint16_t(v));
        }
    }
    return true;
}

// The reverse of ConvertReadData. position is where the buffer starts within the job's block, and
// a structure tag is swapped only if it lies wholly inside the buffer. On false some words may
// already be converted, so the caller has to restore them.
bool CMPIJob::ConvertWriteData(BYTE* buffer, DWORD length, DWORD position) {
    if (structureTags > 0) {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (const auto& [n, tag] : tags)
            if (tag->offset >= position && tag->offset + tag->size <= position + length)
                SwapTag(buffer + (tag->offset - position), *tag);
        return true;
    }
    const int type = SiemAddress.Type;
    if (type >= 4 && type <= 9) {
        for (DWORD i = 0; i + 1 < length; i += 2) {
            const uint16_t v = Word(buffer + i);
            uint16_t w = v;
            if (type <= 7) {
                if (v > 999) {
                    Warn(545);
                    return false;
                }
                // Three BCD digits hold at most 999, hence the limit above. 250 for type 5 becomes
                // 0x0250 with base 1 on top: 0x1250.
                w = uint16_t(CStep7Address::IntToBcd(v) | ((type - 4) << 12));
            } else if (type == 8) {
                if (v > 0x3FFF) {
                    Warn(542);
                    return false;
                }
                if ((v & 0x0FFF) > 999) {
                    Warn(545);
                    return false;
                }
                // Takes value and base apart again: 8315 is 123 with base 2 and becomes 0x2123.
                w = uint16_t(CStep7Address::IntToBcd(v & 0x0FFF) + (v >> 12) * 4096);
            } else {
                if (v > 999) {
                    Warn(546);
                    return false;
                }
                w = CStep7Address::IntToBcd(v);
            }
            PutWord(buffer + i, w);
        }
    }
    // Comes after the BCD step, which works on words in the host's byte order.
    SwapByAddressType(buffer, length);
    return true;
}

// The data goes into workBuffer only; OnReadCompleted compares and publishes it. If the buffer is
// too small for the address, the data is dropped.
void CMPIJob::StoreReadData(const BYTE* itemData) {
    if (workBuffer.size() >= size_t(WorkingS7Address.GetDataSize()))
        WorkingS7Address.DecodeData(workBuffer.data(), itemData);
}

// Ends a read. A failure gives every tag quality 0; a success publishes the tags that changed or
// still await their first value, with quality 192, and then keeps the image for the next
// comparison.
void CMPIJob::OnReadCompleted() {
    CTarkonDriverApp* app = GetDriverApp();
    if (ReadFailed) {
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (app)
            for (const auto& [n, tag] : tags) app->SetQuality(n.c_str(), 0);
        if ((state & HasCondition) && StayQueued && !IsConditionTrue()) StayQueued = 0;
        return;
    }
    if (workBuffer.size() < totalSize || previousImage.size() < totalSize) return;  // not initialised
    SwapSlice(workBuffer.data(), totalSize);
    std::lock_guard<std::recursive_mutex> guard(lock);
    // NotifyAll lifts just this shortcut. The test inside the loop still skips a tag that neither
    // changed nor has RefreshPending set.
    if (!(state & NotifyAll) && workBuffer == previousImage) return;
    const DATE now = tarkon::GetCurrentDate();
    for (auto& [n, tag] : tags) {
        if (tag->offset + tag->size > workBuffer.size()) continue;
        const BYTE* bytes = workBuffer.data() + tag->offset;
        const bool changed = std::memcmp(bytes, previousImage.data() + tag->offset, tag->size) != 0;
        if (!(tag->flags & CTag::RefreshPending) && !changed) continue;
        tag->flags &= BYTE(~CTag::RefreshPending);
        VARIANT v;
        VariantInit(&v);
        if (BytesToVariant(*tag, bytes, v)) {
            tag->timeStamp = now;
            if (app) app->SetValue(n.c_str(), &v, now, 192);
        }
        VariantClear(&v);
    }
    state &= BYTE(~NotifyAll);
    // Must follow the loop, which compares each tag with the old image.
    previousImage = workBuffer;
    if (app) app->OnNewData(this);
}

// A BlockOutput job has work at any time and an Input job never has. The others have it while a
// block write, a pending output or a tag in one of the two queues is waiting.
bool CMPIJob::HasWriteWork() {
    if (taskType == BlockOutput) return true;
    if (taskType != InputOutput && taskType != Output) return false;
    std::lock_guard<std::recursive_mutex> guard(lock);
    return blockWriteRequested || outputPending || !pendingWrites.empty() || !writesInProgress.empty();
}

bool CMPIJob::HasDirectWriteWork() {
    CTarkonDriverApp* app = GetDriverApp();
    return app && app->IsDirectWriteIO() && HasWriteWork();
}

// What one queued write counts towards the limit: the list entries plus a string's own bytes, so
// "abc" adds 6. Admission and return both have to use this sum, or the count would drift.
size_t CMPIJob::WriteBytes(const VARIANT& value) {
    return sizeof(CTag*) + sizeof(VARIANT) +
           (value.vt == VT_BSTR && value.bstrVal ? SysStringByteLen(value.bstrVal) : 0);
}

namespace {
std::u16string WritesOf(const CMPIJob& job) { return u"the writes to '" + job.stationName + u"'"; }
}  // namespace

// Queues one value for a tag of this job and wakes the station. Several writes to the same tag are
// all kept, in order. An unknown name is ignored, and a value over the limit is dropped with a log
// entry for the first drop. Logging and waking happen after the lock is released.
void CMPIJob::QueueWriteValue(const std::u16string& variableName, const VARIANT& value) {
    if (!station || taskType == Input) return;
    bool queued = false, first = false;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        auto it = tags.find(variableName);
        // Counts the base class may have emptied the list without.
        if (pendingWrites.empty()) WriteLimit.Cleared();
        if (it == tags.end()) {
        } else if (!WriteLimit.Admit(WriteBytes(value))) {
            first = WriteLimit.TakeFirstDrop();
        } else {
            pendingWrites.push_back(it->second);
            RequestedValues.push_back(CopyOf(value));
            queued = true;
        }
    }
    if (first)
        if (CTarkonDriverApp* app = GetDriverApp()) app->LogMessage(WriteLimit.FullText(WritesOf(*this)));
    if (queued) {
        writeRequested = 1;
        station->WakeForJob(this);
    }
}

// Queues each tag with the host's current value. A tag already in progress is skipped, so a value
// that was explicitly requested is not replaced. PendingValues takes over the fetched value, and
// the caller holds the lock.
void CMPIJob::TakeAllTagsAsPending() {
    CTarkonDriverApp* app = GetDriverApp();
    for (auto& [n, tag] : tags) {
        if (std::find(writesInProgress.begin(), writesInProgress.end(), tag) != writesInProgress.end()) continue;
        VARIANT v;
        VariantInit(&v);
        if (app) app->GetValue(n.c_str(), &v);
        writesInProgress.push_back(tag);
        PendingValues.push_back(v);
    }
}

// Moves the requested writes to the in-progress lists from which AppendWriteItem draws. A block
// write takes its bytes from outputImage instead and leaves the queues alone.
void CMPIJob::PrepareWrite() {
    if (taskType != InputOutput && taskType != Output && taskType != BlockOutput) return;
    if (blockWriteRequested) {
        const size_t n = std::min<size_t>({workBuffer.size(), outputImage.size(), totalSize});
        std::copy_n(outputImage.begin(), n, workBuffer.begin());
        SwapSlice(workBuffer.data(), DWORD(n));
        return;
    }
    uint64_t dropped = 0;
    CTarkonDriverApp* app = GetDriverApp();
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        // New requests wait until the previous batch has been drained, which keeps the order of
        // the writes.
        if (writesInProgress.empty()) {
            // A tag queued without a value (RequestWrite) is written with the
            // host's current one.
            for (size_t i = 0; i < pendingWrites.size(); ++i) {
                writesInProgress.push_back(pendingWrites[i]);
                if (i < RequestedValues.size()) {
                    // A plain struct copy: any string now belongs to PendingValues. That is why
                    // RequestedValues is emptied below without clearing its values, apart from
                    // surplus ones that have no tag.
                    PendingValues.push_back(RequestedValues[i]);
                } else {
                    VARIANT v;
                    VariantInit(&v);
                    if (app) app->GetValue(pendingWrites[i]->name.c_str(), &v);
                    PendingValues.push_back(v);
                }
            }
            for (size_t i = pendingWrites.size(); i < RequestedValues.size(); ++i) VariantClear(&RequestedValues[i]);
            pendingWrites.clear();
            RequestedValues.clear();
            WriteLimit.Cleared();
            dropped = WriteLimit.TakeDrained();
        }
        // A conditional block output sends all its tags, even next to writes in progress. The next
        // test fills the list only when nothing is in progress.
        if (taskType == BlockOutput && (state & HasCondition) && !tags.empty()) TakeAllTagsAsPending();
        if ((outputPending || taskType == BlockOutput) && writesInProgress.empty() && !tags.empty())
            TakeAllTagsAsPending();
    }
    // Outside the job's lock: the log is the host's.
    if (dropped && app) app->LogMessage(plat::QueueBound::DrainedText(WritesOf(*this), dropped));
}

// Adds one write item and its data to a request with space bytes left. It takes the first waiting
// tag not yet in usedTags and the tags that follow on from it, or the whole block. NoRoom leaves
// the queue untouched, so the same tag can go into the next request.
int CMPIJob::AppendWriteItem(std::vector<CTag*>& usedTags, int& itemLength, int& dataLength, BYTE* dataOut,
                             BYTE* itemOut, int space, bool wholeBlock) {
    itemLength = 12;
    const bool timerWords =
        S7Address.AreaKind == CStep7Address::Timers300 || S7Address.Conversion == CStep7Address::S5Time;
    const bool timerOrCounter =
        S7Address.AreaKind == CStep7Address::Timers300 || S7Address.AreaKind == CStep7Address::Counters300;
    auto used = [&](CTag* t) { return std::find(usedTags.begin(), usedTags.end(), t) != usedTags.end(); };
    auto countOf = [&](const CTag& t) {
        return timerOrCounter ? 1 : S7Address.Conversion == CStep7Address::S5Time ? int(t.size / 2) : int(t.size);
    };
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Takes the pending tag at i out of the pending lists, into the written ones.
    auto takePending = [&](size_t i, std::vector<BYTE>& local) {
        CTag* tag = writesInProgress[i];
        VARIANT value = PendingValues[i];
        // Tag and value leave their lists at the same index, and the value passes to WrittenValues
        // without being cleared. The lock must be held.
        writesInProgress.erase(writesInProgress.begin() + long(i));
        PendingValues.erase(PendingValues.begin() + long(i));
        usedTags.push_back(tag);
        const size_t start = local.size();
        local.resize(start + tag->size, 0);
        VariantToBytes(*tag, value, local.data() + start);
        if (tag->offset + tag->size <= workBuffer.size())
            std::copy_n(local.begin() + long(start), tag->size, workBuffer.begin() + tag->offset);
        SwapSlice(local.data() + start, tag->size);
        written.push_back(tag);
        WrittenValues.push_back(value);
        return tag;
    };

    std::vector<BYTE> local;
    int d = 0;
    int count = 0;
    if (!wholeBlock) {
        size_t index = 0;
        while (index < writesInProgress.size() && used(writesInProgress[index])) ++index;
        if (index >= writesInProgress.size() || index >= PendingValues.size()) return NothingToPlace;
        CTag* tag = writesInProgress[index];
        // Four bytes of head plus the data: 6 for a two-byte tag, and 6 for a timer too, whose
        // four host bytes travel as one word. The room is checked before the tag leaves the queue.
        d = timerWords ? 6 : int(tag->size) + 4;
        if (space < itemLength + d) return NoRoom;
        int e = int(tag->offset);
        if (timerOrCounter && tag->size)
            e /= int(tag->size);
        else if (S7Address.Conversion == CStep7Address::S5Time)
            e /= 2;
        takePending(index, local);
        count = countOf(*tag);
        WorkingS7Address.BuildWriteItem(itemOut, e);
        CTag* last = tag;
        while (S7Address.SizeClass != CStep7Address::BitClass) {
            size_t next = 0;
            // Looks for the tag that starts exactly where the last one ended, wherever it stands
            // in the queue. Tags of 2 bytes at offsets 0 and 2 thus share one item; bits are never
            // joined.
            while (next < writesInProgress.size() &&
                   (used(writesInProgress[next]) || writesInProgress[next]->offset != last->offset + last->size))
                ++next;
            if (next >= writesInProgress.size() || next >= PendingValues.size()) break;
            CTag* candidate = writesInProgress[next];
            const int grown = d + (timerWords ? 2 : int(candidate->size));
            if (space <= itemLength + grown) break;
            takePending(next, local);
            count += countOf(*candidate);
            d = grown;
            last = candidate;
        }
    } else {
        d = timerWords ? 6 : int(totalSize) + 4;
        if (space < itemLength + d) return NoRoom;
        local.assign(outputImage.begin(), outputImage.begin() + long(std::min<size_t>(totalSize, outputImage.size())));
        std::copy_n(local.begin(), std::min(local.size(), workBuffer.size()), workBuffer.begin());
        SwapSlice(local.data(), DWORD(local.size()));
        WorkingS7Address.BuildWriteItem(itemOut, 0);
        count = timerOrCounter                                  ? 1
                : S7Address.Conversion == CStep7Address::S5Time ? int(totalSize / 2)
                                                                : int(totalSize);
    }
    // Must follow BuildWriteItem, since it sets the count in that item, high byte first: 300
    // becomes 01 2C hex.
    itemOut[2] = BYTE(count >> 8);
    itemOut[3] = BYTE(count);
    dataLength = d;
    S7Address.EncodeData(dataOut + 4, local.data(), int(local.size()));
    S7Address.BuildWriteDataHead(dataOut, dataLength - 4);
    return Placed;
}

// A conditional job loses its place in the queue once its condition is false; this never puts a
// job back.
void CMPIJob::ApplyStayQueuedRule() {
    if ((state & HasCondition) && StayQueued && !IsConditionTrue()) StayQueued = 0;
}

// Ends a write. Success stamps the written tags with time and good quality and frees their values;
// failure puts tags and values back among the requests. A block write touches no tag list: its
// request flag is dropped either way, while outputPending is cleared on success only.
void CMPIJob::OnWriteCompleted(bool succeeded) {
    if (taskType != InputOutput && taskType != Output && taskType != BlockOutput) return;
    CTarkonDriverApp* app = GetDriverApp();
    if (blockWriteRequested) {
        blockWriteRequested = 0;
        if (succeeded)
            outputPending = 0;
        else
            ApplyStayQueuedRule();
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!succeeded) {
        // Written again with the next request.
        ApplyStayQueuedRule();
        pendingWrites.insert(pendingWrites.end(), written.begin(), written.end());
        // The values change owner again, so WrittenValues is emptied without clearing them, and
        // the limit is told about each one that came back.
        RequestedValues.insert(RequestedValues.end(), WrittenValues.begin(), WrittenValues.end());
        for (const VARIANT& v : WrittenValues) WriteLimit.Returned(WriteBytes(v));
        written.clear();
        WrittenValues.clear();
        return;
    }
    outputPending = 0;
    if (!previousImage.empty() && previousImage.size() == workBuffer.size()) {
        SwapSlice(workBuffer.data(), totalSize);
        previousImage = workBuffer;
    }
    // An Output job is not read, so its tags lose RefreshPending and get their good quality here.
    if ((state & NotifyAll) || taskType == Output) {
        const bool all = (state & NotifyAll) != 0;
        state &= BYTE(~NotifyAll);
        if (all) {
            SetQualityAll(192, false);
        } else if (app) {
            for (CTag* tag : written) {
                tag->flags &= BYTE(~CTag::RefreshPending);
                app->SetQuality(tag->name.c_str(), 192);
            }
        }
    }
    const DATE now = tarkon::GetCurrentDate();
    for (CTag* tag : written) {
        tag->timeStamp = now;
        if (app) app->SetQualityAndTime(tag->name.c_str(), now, 192);
    }
    written.clear();
    ClearValues(WrittenValues);
    if (app) app->OnDataSent(this);
}

// Shifts the working address by the host variable's value, starting from the configured address
// each time: an offset of 4 followed by 6 gives 6, not 10. A variable that cannot be read or
// converted counts as 0, and an unchanged value does nothing.
void CMPIJob::ApplyOffsetVariable() {
    if (addressOffsetVariable.empty()) return;
    CTarkonDriverApp* app = GetDriverApp();
    VARIANT v, n;
    VariantInit(&v);
    VariantInit(&n);
    LONG value = 0;
    if (app && app->GetValue(addressOffsetVariable.c_str(), &v) && SUCCEEDED(VariantChangeType(&n, &v, 0, VT_I4)))
        value = n.lVal;
    VariantClear(&v);
    VariantClear(&n);
    if (value == appliedOffset) return;
    WorkingSiemAddress = SiemAddress;
    ApplyAddressOffset(WorkingSiemAddress, int(value));
    appliedOffset = value;
}

bool CMPIJob::ReadFromDevice(BYTE* data, DWORD count) {
    CTarkonDriverApp* app = GetDriverApp();
    if ((app && app->IsShuttingDown()) || !MPIStation) return false;
    ApplyOffsetVariable();
    if (!MPIStation->ReadWrite(WorkingSiemAddress, 0, data, int(count), 0)) return false;
    // A read that reached the device still counts as failed if the data cannot be converted.
    return ConvertReadData(data, count);
}

bool CMPIJob::WriteToDevice(BYTE* data, DWORD count, DWORD offset) {
    CTarkonDriverApp* app = GetDriverApp();
    if ((app && app->IsShuttingDown()) || !MPIStation) return false;
    // The conversion works in place, so the caller's bytes are kept and put back on success and on
    // failure alike.
    std::vector<BYTE> saved(data, data + count);
    if (!ConvertWriteData(data, count, offset)) {
        std::copy(saved.begin(), saved.end(), data);
        return false;
    }
    // A bit write sends one item per bit: at most 12 in one request.
    const DWORD most = SiemAddress.Type == 0 ? 12 : count;
    ApplyOffsetVariable();
    bool ok = true;
    // 30 bits go out as 12, 12 and 6; other types go in one piece. The first failure stops the
    // loop, and the pieces sent before it stay written.
    for (DWORD done = 0; done < count;) {
        const DWORD chunk = std::min(most, count - done);
        ok = MPIStation->ReadWrite(WorkingSiemAddress, 1, data + done, int(chunk), int(offset + done));
        if (!ok) break;
        done += chunk;
    }
    std::copy(saved.begin(), saved.end(), data);
    return ok;
}

// Reads one flag byte and drops its value; only whether the exchange succeeds matters. It does not
// use the job's own address.
bool CMPIJob::TestConnection() {
    if (!MPIStation) return false;
    CSiemAddress flagByte(u"MB0");
    BYTE b = 0;
    return MPIStation->ReadWrite(flagByte, 0, &b, 1, 0);
}
