// Fuzz target: the ciphered file over arbitrary stored bytes, read in odd
// chunk sizes, with seeks and rewrites of single bytes.
#include "platform/platform.h"

#include "runtime/foundation/markuparchive/OXCryptFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "shmi_fuzz_crypt_" + std::to_string(getpid()) + ".bin";
    if (size < 2) return 0;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data + 2, 1, size - 2, f);
        std::fclose(f);
    }
    try {
        COXCryptFile file;
        if (!file.Open(CString(plat::FromUtf8(path)), CFile::modeReadWrite)) return 0;
        const UINT chunk = 1 + data[0] % 97;
        char buf[128];
        while (file.Read(buf, chunk) == chunk) {}
        file.Seek(data[1], CFile::begin);
        file.Write("#", 1);
        file.Seek(0, CFile::begin);
        while (file.Read(buf, sizeof buf) > 0) {}
        file.Close();
    } catch (CException* e) {
        e->Delete();
    }
    return 0;
}
