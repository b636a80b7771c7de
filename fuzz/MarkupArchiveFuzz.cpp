// Fuzz target: stored XML files of every form (8-bit, UTF-16, ciphered,
// gzip) through the archive's loader and its typed readers.
#include "platform/platform.h"

#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        markup::CMarkupArchive::SetMessageSink([](const CString&) {});
        return true;
    }();
    (void)quiet;
    markup::CMarkupArchive ar(0x04);
    if (!ar.LoadFromBytes(std::string(reinterpret_cast<const char*>(data), size))) return 0;
    // Walk every element and read it every typed way.
    int budget = 10000;
    ar.ResetPos();
    while (budget-- > 0 && ar.FindElem(nullptr)) {
        UINT u = 0;
        double d = 0;
        bool b = false;
        DATE t = 0;
        ar.ReadIntAttrib(u"n", u);
        ar.ReadDoubleAttrib(u"d", d);
        ar.ReadBoolAttrib(u"b", b);
        ar.ReadTimeAttrib(u"t", t);
        ar.ReadDateTime(t);
        ar.ReadDoubleData(d);
        const CString tag = ar.GetTagName();
        if (ar.IntoElem()) {
            VARIANT v;
            VariantInit(&v);
            while (budget-- > 0 && ar.ReadVariant(nullptr, v)) VariantClear(&v);
            VariantClear(&v);
            ar.OutOfElem();
        }
    }
    return 0;
}
