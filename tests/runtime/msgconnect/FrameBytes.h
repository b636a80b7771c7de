// Station frames and envelopes laid out by hand, byte by byte, for tests
// that play a raw peer.
#pragma once

#include "platform/platform.h"

#include "runtime/msgconnect/MCMessage.h"

#include <cstring>
#include <string>
#include <vector>

namespace mctest {

using namespace MsgConnect;

typedef std::vector<uint8_t> Bytes;

inline void U32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

inline uint32_t At(const Bytes& b, size_t i) { return GetU32(&b[i]); }

// The 128-byte envelope header of a request, field by field.
inline Bytes EnvelopeBytes(uint32_t state, uint32_t replyExpected, uint32_t code, uint32_t param1,
                           const std::string& data) {
    Bytes b(128, 0);
    const double created = 46000.25;
    memcpy(&b[0], &created, 8);
    PutU32(&b[8], 0xCAFE0001);  // reference id
    PutU32(&b[12], 0xCAFE0002);
    PutU32(&b[16], replyExpected);
    memcpy(&b[20], "MSQ", 3);
    PutU32(&b[88], state);
    PutU32(&b[104], code);
    PutU32(&b[112], param1);
    PutU32(&b[120], 1);  // reply data
    PutU32(&b[124], uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A frame with a full header (route, 0, flag, three strings) or, when
// shortHeader is set, with the route alone.
inline Bytes Frame(const std::string& route, const Bytes& body, bool shortHeader = false) {
    Bytes header(route.begin(), route.end());
    if (!shortHeader) {
        header.push_back(0);
        header.push_back(0x5A);  // flag byte
        U32(header, 0);  // source
        U32(header, 0);  // destination
        U32(header, 3);  // queue
        header.insert(header.end(), {'M', 'S', 'Q'});
    }
    Bytes f = {'E', 'I', 'D', 'P'};
    U32(f, uint32_t(24 + header.size() + body.size()));
    U32(f, 0);
    U32(f, 0);
    U32(f, 0);
    U32(f, uint32_t(header.size()));
    f.insert(f.end(), header.begin(), header.end());
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

}  // namespace mctest
