// The version record a connecting station may put into its connect text, and
// the server's own record at the end of the connect reply: tab-separated
// decimal numbers behind a marker.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

class VersionSerializer {
public:
    static constexpr const char* kMarker = "SHMIVERSIONBEGIN";

    virtual ~VersionSerializer() = default;
    // Appends the record's text to the stream.
    virtual void Serialize(std::ostream& out) const;
    // The first record behind the marker anywhere in the text, or null. The
    // caller owns the result.
    static VersionSerializer* Deserialize(const std::string& text);

    uint32_t kind = 0;
    uint32_t version = 0;

protected:
    VersionSerializer(uint32_t k, uint32_t v) : kind(k), version(v) {}
};

class VersionSerializerServer : public VersionSerializer {
protected:
    explicit VersionSerializerServer(uint32_t v) : VersionSerializer(0, v) {}
};

class VersionSerializerClient : public VersionSerializer {
protected:
    explicit VersionSerializerClient(uint32_t v) : VersionSerializer(1, v) {}
};

class VersionSerializerServer1 : public VersionSerializerServer {
public:
    VersionSerializerServer1() : VersionSerializerServer(1) {}
    VersionSerializerServer1(uint32_t n1, uint32_t n2, uint32_t n3, uint32_t n4, uint32_t n5);
    explicit VersionSerializerServer1(std::istream& in);
    void Serialize(std::ostream& out) const override;

    uint32_t number1 = 0, number2 = 0, number3 = 0, number4 = 0, number5 = 0;
};

class VersionSerializerClient1 : public VersionSerializerClient {
public:
    VersionSerializerClient1() : VersionSerializerClient(1) {}
    explicit VersionSerializerClient1(std::istream& in);
    void Serialize(std::ostream& out) const override;
    bool AllNumbersZero() const { return !number1 && !number2 && !number3 && !number4 && !number5; }

    uint32_t number1 = 0, number2 = 0, number3 = 0, number4 = 0, number5 = 0;
    std::string text;
};

// The runtime's build number, also carried by the connect reply.
constexpr uint32_t kRuntimeBuildNumber = 1152;
