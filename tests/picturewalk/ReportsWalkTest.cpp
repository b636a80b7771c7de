// The reports of the sample's File menu as an operator makes them, on the
// SDL2 display of a virtual X server of the test's own: "Shift report"
// saves a PDF and "Tank log report" a text file in Plant/DLOGGERS, each
// from the data logger's rows. The files are kept beside the captures
// ("reports-shots") for a look.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/picturewalk/PlantWalk.h"

#include <algorithm>
#include <cstdio>
#include <regex>

namespace {

using namespace e2e;
using picturewalk::Count;
using picturewalk::PdfText;
using picturewalk::WaitUntil;

class ReportsWalk : public picturewalk::PlantWalk {
protected:
    ReportsWalk() : PlantWalk("reports", 800, 480) {}
    // The files of DLOGGERS whose names start with prefix and end with ext.
    std::vector<fs::path> Saved(const std::string& prefix, const std::string& ext) const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(m_project / "DLOGGERS")) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0 && entry.path().extension() == ext) found.push_back(entry.path());
        }
        return found;
    }
};

// The text's level and time pairs, in the file's order.
std::vector<std::pair<double, std::string>> TextRows(const std::string& text) {
    static const std::regex row(R"(^\s*(-?\d+\.\d)  (\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)\s*$)");
    std::vector<std::pair<double, std::string>> rows;
    std::istringstream in(text);
    std::smatch m;
    for (std::string line; std::getline(in, line);)
        if (std::regex_match(line, m, row)) rows.emplace_back(std::stod(m[1]), m[2]);
    return rows;
}

// The rows of the logger's table, read by the sqlite3 program; -1 when it
// cannot be read yet.
int Rows(const fs::path& file) {
    std::string out;
    if (FILE* p = popen(
            ("sqlite3 -readonly '" + file.string() + "' 'select count(*) from TankLog' 2>/dev/null").c_str(), "r")) {
        char buffer[64];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        pclose(p);
    }
    return out.empty() || !isdigit(static_cast<unsigned char>(out[0])) ? -1 : std::stoi(out);
}

// Two starts on one copy: the second start's reports list the first run's
// rows too, below its own.
TEST_F(ReportsWalk, TheFileMenuSavesBothReportsFromTheLoggersRows) {
    const fs::path log = m_project / "DLOGGERS" / "Plant_TankLog.sdf";
    std::string firstNewest;  // the newest time of the first start's text report
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "second start");
        const std::string tag = run == 0 ? "first-" : "second-";
        std::optional<RuntimeProcess> mpi, runtime;
        ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, runtime, tag));
        // Twelve levels more logged: the text report needs three pages of five.
        const int before = std::max(0, Rows(log));
        ASSERT_TRUE(WaitUntil([&] { return Rows(log) >= before + 12; }, 90s)) << runtime->Output();
        const std::vector<fs::path> pdfsBefore = Saved("", ".pdf"), txtsBefore = Saved("TankReport", ".txt");
        const auto added = [](const std::vector<fs::path>& now, const std::vector<fs::path>& was) {
            for (const fs::path& file : now)
                if (std::find(was.begin(), was.end(), file) == was.end()) return file;
            return fs::path();
        };

        m_operator->Chord(XK_Alt_L, XK_f);
        m_operator->Key(XK_Return);
        fs::path pdf, txt;
        ASSERT_TRUE(WaitUntil([&] { return !(pdf = added(Saved("", ".pdf"), pdfsBefore)).empty(); }, 60s))
            << runtime->Output();
        Shot(tag + "after-shift-report");
        m_operator->Chord(XK_Alt_L, XK_f);
        m_operator->Key(XK_Down);
        m_operator->Key(XK_Return);
        ASSERT_TRUE(WaitUntil([&] { return !(txt = added(Saved("TankReport", ".txt"), txtsBefore)).empty(); }, 60s))
            << runtime->Output();
        Shot(tag + "after-tank-report");

        // Both written whole before they are read: the PDF's end mark, the
        // text's last page.
        ASSERT_TRUE(WaitUntil([&] { return Read(pdf).find("%%EOF") != std::string::npos; }, 30s));
        fs::copy_file(pdf, m_shots / (tag + "ShiftReport.pdf"), fs::copy_options::overwrite_existing);
        ASSERT_TRUE(WaitUntil([&] { return Read(txt).find("End of page") != std::string::npos; }, 30s));
        fs::copy_file(txt, m_shots / (tag + "TankReport.txt"), fs::copy_options::overwrite_existing);

        const std::string text = Read(txt);
        const auto rows = TextRows(text);
        ASSERT_GE(rows.size(), size_t(before + 10)) << text;
        EXPECT_EQ(Count(text, "Tank level report (TankLog), page "), (rows.size() + 4) / 5) << text;
        EXPECT_EQ(text.find("[&pageinfo&]"), std::string::npos) << text;
        EXPECT_EQ(text.find("[$"), std::string::npos) << text;
        // Newest first (dd/mm/yyyy hh:mm:ss compared as yyyymmdd hh:mm:ss).
        const auto sortable = [](const std::string& t) {
            return t.substr(6, 4) + t.substr(3, 2) + t.substr(0, 2) + t.substr(10);
        };
        for (size_t i = 1; i < rows.size(); ++i)
            EXPECT_GE(sortable(rows[i - 1].second), sortable(rows[i].second)) << text;
        if (run == 0)
            firstNewest = rows.front().second;
        else
            EXPECT_NE(text.find(firstNewest), std::string::npos) << text;

        const std::string shift = PdfText(pdf);
        EXPECT_NE(shift.find("Shift report: tank level (TankLog)"), std::string::npos) << shift;
        // Every page numbered, out of the pages the file holds (pdftotext ends
        // each with a form feed).
        static const std::regex number(R"(Page (\d+) of (\d+))");
        std::vector<std::string> numbers;
        for (std::sregex_iterator m(shift.begin(), shift.end(), number), end; m != end; ++m)
            numbers.push_back((*m)[1].str() + "/" + (*m)[2].str());
        ASSERT_FALSE(numbers.empty()) << shift;
        for (size_t i = 0; i < numbers.size(); ++i)
            EXPECT_EQ(numbers[i], std::to_string(i + 1) + "/" + std::to_string(numbers.size())) << shift;
        EXPECT_EQ(Count(shift, "\f"), numbers.size()) << shift;
        static const std::regex pdfRow(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\s+(\d+)\s*\n)");
        std::vector<std::string> times;
        for (std::sregex_iterator m(shift.begin(), shift.end(), pdfRow), end; m != end; ++m)
            times.push_back((*m)[1].str());
        ASSERT_GE(times.size(), size_t(before + 12)) << shift;
        for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i - 1], times[i]) << shift;

        runtime->Signal(SIGTERM);
        EXPECT_EQ(runtime->WaitExit(120s), 0) << runtime->Output();
        EXPECT_EQ(runtime->Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime->Output();
    }
}

}  // namespace
