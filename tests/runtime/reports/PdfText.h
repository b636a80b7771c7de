// Reading printed PDF files back with poppler: the words of a page with
// their boxes (pdftotext -bbox), the page count (pdfinfo) and the fonts
// (pdffonts).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pdftext {

inline std::string Run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

inline int PageCount(const std::string& pdf) {
    const std::string out = Run("pdfinfo '" + pdf + "'");
    const size_t at = out.find("Pages:");
    return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 6);
}

// A word of a page, its box in points from the page's top left.
struct Word {
    std::string text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

inline double Attribute(const std::string& line, const std::string& name) {
    const size_t at = line.find(name + "=\"");
    return at == std::string::npos ? 0 : std::atof(line.c_str() + at + name.size() + 2);
}

inline std::string Unescape(std::string s) {
    const std::pair<const char*, const char*> entities[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
    for (const auto& [from, to] : entities)
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
            s.replace(at, std::string(from).size(), to);
    return s;
}

// The words of page (1-based), in reading order.
inline std::vector<Word> Words(const std::string& pdf, int page) {
    const std::string html = pdf + "." + std::to_string(page) + ".html";
    Run("pdftotext -bbox -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf + "' '" + html + "'");
    std::ifstream in(html);
    std::vector<Word> words;
    std::string line;
    while (std::getline(in, line)) {
        const size_t open = line.find("<word ");
        if (open == std::string::npos) continue;
        const size_t start = line.find('>', open), end = line.find("</word>");
        if (start == std::string::npos || end == std::string::npos) continue;
        Word w;
        w.text = Unescape(line.substr(start + 1, end - start - 1));
        w.xMin = Attribute(line, "xMin");
        w.yMin = Attribute(line, "yMin");
        w.xMax = Attribute(line, "xMax");
        w.yMax = Attribute(line, "yMax");
        words.push_back(w);
    }
    std::remove(html.c_str());
    return words;
}

// The words of a page joined by single blanks.
inline std::string Text(const std::vector<Word>& words) {
    std::string out;
    for (const Word& w : words) out += (out.empty() ? "" : " ") + w.text;
    return out;
}

inline const Word* Find(const std::vector<Word>& words, const std::string& text) {
    for (const Word& w : words)
        if (w.text == text) return &w;
    return nullptr;
}

inline std::string Fonts(const std::string& pdf) { return Run("pdffonts '" + pdf + "'"); }

}  // namespace pdftext
