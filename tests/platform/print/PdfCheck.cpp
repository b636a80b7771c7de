// The tests' PDF reader: objects are found by their dictionaries, streams
// inflated with zlib; enough for cairo's output, not for PDF at large.
#include "tests/platform/print/PdfCheck.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace printtest {

// Colours come back as 0xRRGGBB, so 0xFFFFFFFF can stand for "no such pixel" without meeting a
// real colour. It is returned outside the image and also where the data ends too early, as after a
// stream that did not inflate completely.
uint32_t PdfImage::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFF;
    if (bits == 8) {
        // Samples are packed without padding: in an RGB image 200 wide, pixel (2, 1) starts at
        // (200 + 2) * 3 = 606.
        const size_t at = (static_cast<size_t>(y) * width + x) * components;
        if (at + components > data.size()) return 0xFFFFFFFF;
        // Multiplying by 0x010101 repeats the grey value in the three channels: 0x80 becomes
        // 0x808080.
        if (components == 1) return data[at] * 0x010101u;
        return (uint32_t(data[at]) << 16) | (uint32_t(data[at + 1]) << 8) | data[at + 2];
    }
    // One-bit rows are padded to whole bytes and the leftmost pixel is the highest bit. For x = 10
    // that is byte 1 of the row, shifted right by 7 - 2 = 5.
    const size_t row = (static_cast<size_t>(width) + 7) / 8;
    const size_t at = static_cast<size_t>(y) * row + x / 8;
    if (at >= data.size()) return 0xFFFFFFFF;
    return (data[at] >> (7 - x % 8)) & 1 ? 0xFFFFFF : 0;
}

namespace {

// Appends to out and reports true when the end of the zlib stream was reached. Cut or damaged data
// gives false, but what was inflated before stays in out. Bytes after the stream's end are
// ignored.
bool Inflate(const std::string& in, std::vector<uint8_t>* out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    uint8_t buf[65536];
    int r;
    do {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        r = inflate(&z, Z_NO_FLUSH);
        // Input that runs out before the end gives Z_BUF_ERROR here, which ends the loop instead
        // of repeating it forever.
        if (r != Z_OK && r != Z_STREAM_END) break;
        out->insert(out->end(), buf, buf + (sizeof buf - z.avail_out));
    } while (r != Z_STREAM_END);
    inflateEnd(&z);
    return r == Z_STREAM_END;
}

// The key becomes part of a regular expression, so it must hold no special characters. "/Width
// 200" gives 200; a missing key gives -1.
int IntAfter(const std::string& dict, const std::string& key) {
    std::smatch m;
    if (std::regex_search(dict, m, std::regex(key + R"(\s+(\d+))"))) return std::atoi(m[1].str().c_str());
    return -1;
}

}  // namespace

PdfFile ReadPdf(const std::string& hostPath) {
    PdfFile f;
    std::ifstream in(hostPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string s = ss.str();
    if (s.compare(0, 5, "%PDF-") != 0) {
        f.error = "no PDF header";
        return f;
    }
    // The end mark has five characters, so the limit of 8 leaves room for up to three more bytes,
    // such as a line end.
    if (s.find("startxref") == std::string::npos || s.rfind("%%EOF") == std::string::npos ||
        s.size() - s.rfind("%%EOF") > 8) {
        f.error = "no trailer";
        return f;
    }
    f.valid = true;
    // Each object: "N 0 obj" up to "endobj".
    size_t at = 0;
    while (true) {
        const size_t start = s.find(" 0 obj", at);
        if (start == std::string::npos) break;
        const size_t end = s.find("endobj", start);
        if (end == std::string::npos) break;
        const std::string obj = s.substr(start, end - start);
        at = end + 6;
        const size_t streamAt = obj.find("stream");
        // Searching the text before the stream keeps binary data from matching a key by chance.
        const std::string dict = obj.substr(0, streamAt == std::string::npos ? obj.size() : streamAt);
        std::smatch m;
        // The character after "/Page" must not be an s, which keeps the "/Pages" tree node out.
        // The size is the difference of the box corners.
        if (std::regex_search(dict, std::regex(R"(/Type\s*/Page[^s])")) &&
            std::regex_search(dict, m,
                              std::regex(R"(/MediaBox\s*\[\s*([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s*\])")))
            f.pageSizes.emplace_back(std::atof(m[3].str().c_str()) - std::atof(m[1].str().c_str()),
                                     std::atof(m[4].str().c_str()) - std::atof(m[2].str().c_str()));
        if (dict.find("/Subtype /Image") != std::string::npos && streamAt != std::string::npos) {
            PdfImage img;
            img.width = IntAfter(dict, "/Width");
            img.height = IntAfter(dict, "/Height");
            img.bits = IntAfter(dict, "/BitsPerComponent");
            img.components = dict.find("/DeviceRGB") != std::string::npos ? 3 : 1;
            // The data starts after the word "stream" (six characters) and its line end, CR LF or
            // LF. A line end left in would spoil the zlib header.
            size_t body = streamAt + 6;
            if (obj[body] == '\r') ++body;
            if (obj[body] == '\n') ++body;
            // The length may be an indirect object: read up to "endstream";
            // inflating stops at the end of the data anyway.
            const size_t stop = obj.find("endstream", body);
            std::string raw = obj.substr(body, stop == std::string::npos ? std::string::npos : stop - body);
            if (dict.find("/FlateDecode") != std::string::npos)
                Inflate(raw, &img.data);
            else
                img.data.assign(raw.begin(), raw.end());
            f.images.push_back(std::move(img));
        }
    }
    return f;
}

// The answer goes through a file beside the PDF, removed after reading. A pdfinfo that runs but
// reports failure gives false too, and in either case of false the caller's values are untouched.
bool PdfInfo(const std::string& hostPath, int* pages, std::vector<std::pair<double, double>>* sizes) {
    if (access("/usr/bin/pdfinfo", X_OK) != 0) return false;
    const std::string out = hostPath + ".info";
    // The page range makes pdfinfo print a size line for each page up to 100 instead of a single
    // size.
    const std::string cmd = "/usr/bin/pdfinfo -f 1 -l 100 '" + hostPath + "' > '" + out + "' 2>&1";
    if (std::system(cmd.c_str()) != 0) return false;
    std::ifstream in(out);
    std::string line;
    *pages = 0;
    sizes->clear();
    const std::regex size(R"(^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+))");
    while (std::getline(in, line)) {
        std::smatch m;
        if (line.rfind("Pages:", 0) == 0)
            *pages = std::atoi(line.c_str() + 6);
        else if (std::regex_search(line, m, size))
            sizes->emplace_back(std::atof(m[1].str().c_str()), std::atof(m[2].str().c_str()));
    }
    std::remove(out.c_str());
    return true;
}

}  // namespace printtest
