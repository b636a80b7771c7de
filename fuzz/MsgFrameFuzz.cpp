// Fuzz target: any bytes as a received station frame, processed by a socket
// transport's job with zlib, AES and CRC transformers set: the header and
// its strings, the route, the incoming chain, the envelope and its data,
// replies and polls matched against a pending request.
#include "platform/platform.h"

#include "runtime/msgconnect/MCSocketTransport.h"

#include <cstdint>
#include <cstring>

using namespace MsgConnect;

namespace {

struct Fixture {
    MCZLibCompression zlib;
    MCAESEncryption aes;
    MCCRC32Sealing crc;
    MCSocketTransport transport;
    Fixture() {
        const uint8_t key[16] = {7};
        aes.SetKey(key, sizeof key);
        transport.SetCompression(&zlib);
        transport.SetEncryption(&aes);
        transport.SetSealing(&crc);
        transport.m_allowForwarding = true;
        transport.m_maxMessageSize = 1 << 20;
        zlib.m_maxOutputSize = 1 << 20;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture* f = new Fixture;
    auto* entry = f->transport.CreateConnectionEntry();
    MCInetTransportJob* job = f->transport.CreateJob();
    try {
        job->Attach(&f->transport, new MCStdSocket, entry);
        // A request waiting for its reply, so that replies find a match.
        auto* request = new MCMessageEnvelope;
        request->ReferenceId = {1, 2};
        request->State = esSent;
        request->SavedState = esQueued;
        request->Transmitted = 1;
        request->ReplyExpected = 1;
        request->Message.ReplyData = 1;
        job->m_pending.Add(request);
        auto* in = new MCMemStream;
        in->Write(data, int64_t(size));
        entry->m_input = in;
        entry->m_expected = int64_t(size);
        job->ProcessFrame();
    } catch (const EMCError&) {}
    delete job;
    delete entry;
    return 0;
}
