// Writing and reading version records.
#include "platform/platform.h"

#include "runtime/network/VersionSerializer.h"

#include <sstream>

namespace {
// Numbers that are missing or no number leave the field, and those after
// it, at 0: a failed read stops the stream.
void ReadNumber(std::istream& in, uint32_t& field) {
    unsigned long long v = 0;
    if (in >> v) field = uint32_t(v);
}
}  // namespace

void VersionSerializer::Serialize(std::ostream& out) const {
    out << '\t' << kMarker << '\t' << kind << '\t' << version;
}

VersionSerializer* VersionSerializer::Deserialize(const std::string& text) {
    const size_t at = text.find(kMarker);
    if (at == std::string::npos) return nullptr;
    std::istringstream in(text.substr(at + std::char_traits<char>::length(kMarker)));
    // A negative or overlong number is no number.
    auto readHeader = [&in](uint32_t& v) {
        long long n = -1;
        if (!(in >> n) || n < 0 || n > 0xFFFFFFFFLL) return false;
        v = uint32_t(n);
        return true;
    };
    uint32_t kind = 0, version = 0;
    if (!readHeader(kind)) return nullptr;
    if (kind != 0 && kind != 1) return nullptr;
    if (!readHeader(version) || version != 1) return nullptr;
    if (kind == 0) return new VersionSerializerServer1(in);
    return new VersionSerializerClient1(in);
}

VersionSerializerServer1::VersionSerializerServer1(uint32_t n1, uint32_t n2, uint32_t n3, uint32_t n4, uint32_t n5)
    : VersionSerializerServer(1), number1(n1), number2(n2), number3(n3), number4(n4), number5(n5) {}

VersionSerializerServer1::VersionSerializerServer1(std::istream& in) : VersionSerializerServer(1) {
    for (uint32_t* f : {&number1, &number2, &number3, &number4, &number5}) ReadNumber(in, *f);
}

void VersionSerializerServer1::Serialize(std::ostream& out) const {
    VersionSerializer::Serialize(out);
    out << '\t' << number1 << '\t' << number2 << '\t' << number3 << '\t' << number4 << '\t' << number5;
}

VersionSerializerClient1::VersionSerializerClient1(std::istream& in) : VersionSerializerClient(1) {
    for (uint32_t* f : {&number1, &number2, &number3, &number4, &number5}) ReadNumber(in, *f);
    in >> text;
}

void VersionSerializerClient1::Serialize(std::ostream& out) const {
    VersionSerializer::Serialize(out);
    out << '\t' << number1 << '\t' << number2 << '\t' << number3 << '\t' << number4 << '\t' << number5 << '\t' << text;
}
