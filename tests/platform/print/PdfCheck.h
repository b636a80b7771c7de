// A small reader of the PDF files the printers write, for the tests: the
// pages with their media boxes and the page images decoded to pixels. When
// poppler's pdfinfo is installed the page count and sizes are also asked of
// it, an outside reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace printtest {

struct PdfImage {
    int width = 0, height = 0;
    int components = 0;  // 3 RGB, 1 grey
    int bits = 0;  // 8 or 1
    std::vector<uint8_t> data;
    // 0xRRGGBB of a pixel.
    uint32_t Pixel(int x, int y) const;
};

struct PdfFile {
    bool valid = false;  // header, trailer and cross-reference found
    std::string error;
    std::vector<std::pair<double, double>> pageSizes;  // points, in file order
    std::vector<PdfImage> images;  // in file order
};

PdfFile ReadPdf(const std::string& hostPath);

// pdfinfo's answer: pages and the size of each, or false when pdfinfo is
// not installed.
bool PdfInfo(const std::string& hostPath, int* pages, std::vector<std::pair<double, double>>* sizes);

}  // namespace printtest
