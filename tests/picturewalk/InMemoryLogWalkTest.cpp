// The sample's tank log kept in the in-memory database (UseRoDuvariDI="1"
// in the copy's Plant.hmidlrec), worked over two starts on the SDL2 display
// of a virtual X server of the test's own: the table file that the stops
// write ("TankLog.dat", UTF-16 text), Planning's grid box over the table,
// Main's trend filled again from it at the second start, and both reports
// of the File menu. The captures and reports are kept in "imdblog-shots".
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/picturewalk/PlantWalk.h"
#include "tests/picturewalk/PlanningLayout.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>

namespace {

using namespace e2e;
using namespace picturewalk::plant;
using picturewalk::Count;
using picturewalk::PdfText;
using picturewalk::WaitUntil;

struct DatRow {
    std::string time;  // "yyyy/mm/dd hh:mm:ss.l" as the file has it
    std::string level;
};

// The rows of a table file: UTF-16 after its byte order mark, a line per
// row, fields apart by tabs, the time first and the level last.
std::vector<DatRow> DatRows(const fs::path& file) {
    const std::string bytes = Read(file);
    std::string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const unsigned u = uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8;
        text.push_back(u < 128 ? char(u) : '?');
    }
    std::vector<DatRow> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const size_t tab = line.find('\t'), last = line.rfind('\t');
        if (tab == std::string::npos) continue;
        rows.push_back({line.substr(0, tab), line.substr(last + 1)});
    }
    return rows;
}

// "yyyy/mm/dd hh:mm:ss" of a file row, to the second.
std::string Second(const DatRow& r) { return r.time.substr(0, 19); }

// Main's trend: the part of its plot still waiting for samples, in the
// grid colour along a row below the middle line.
int TrendWaitingBand(const picturewalk::Picture& shot) {
    int band = 0;
    for (int x = 300; x < 790; ++x) band += shot.At(x, kTop + 351) == 0xE0E0E0u;
    return band;
}

class InMemoryLogWalk : public picturewalk::PlantWalk {
protected:
    InMemoryLogWalk() : PlantWalk("imdblog", 800, 480) {}
    void SetUp() override {
        PlantWalk::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const fs::path loggers = m_project / "Plant.hmidlrec";
        std::string text = Read(loggers);
        const std::string sqlite = "TableName=\"TankLog\" UseRoDuvariDI=\"0\"";
        const size_t at = text.find(sqlite);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, sqlite.size(), "TableName=\"TankLog\" UseRoDuvariDI=\"1\"");
        std::ofstream(loggers, std::ios::binary | std::ios::trunc) << text;
    }
    fs::path Dat() const { return m_project / "DLOGGERS" / "TankLog.dat"; }
    std::vector<fs::path> Saved(const std::string& prefix, const std::string& ext) const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(m_project / "DLOGGERS")) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0 && entry.path().extension() == ext) found.push_back(entry.path());
        }
        return found;
    }
    static fs::path Added(const std::vector<fs::path>& now, const std::vector<fs::path>& was) {
        for (const fs::path& file : now)
            if (std::find(was.begin(), was.end(), file) == was.end()) return file;
        return {};
    }
};

TEST_F(InMemoryLogWalk, TwoStartsKeepTheLogForTheGridTheTrendAndTheReports) {
    std::vector<DatRow> firstRun;
    int firstRunBand = 0;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "second start");
        const std::string tag = run == 0 ? "first-" : "second-";
        std::optional<RuntimeProcess> mpi, runtime;
        ASSERT_NO_FATAL_FAILURE(StartPlant(mpi, runtime, tag));
        if (run == 1) {
            // The trend shows the first run's levels before the PLC's first
            // new value has had time to fill it.
            const picturewalk::Picture main = Shot("second-main-at-start");
            EXPECT_LE(TrendWaitingBand(main), firstRunBand + 2)
                << "the trend at the second start (" << (m_shots / "second-main-at-start.png") << ")";
        }
        // Twelve more rows in the table file (saved some seconds after each
        // change): three pages of the text report.
        const size_t before = run == 0 ? 0 : firstRun.size();
        ASSERT_TRUE(WaitUntil([&] { return DatRows(Dat()).size() >= before + 12; }, 90s)) << runtime->Output();
        if (run == 0) firstRunBand = TrendWaitingBand(Shot("first-main-logged"));
        const std::vector<DatRow> logged = DatRows(Dat());
        if (run == 1) {
            // The first run's rows come first, each once and as they were.
            ASSERT_GE(logged.size(), firstRun.size());
            for (size_t i = 0; i < firstRun.size(); ++i) {
                EXPECT_EQ(logged[i].time, firstRun[i].time) << "row " << i;
                EXPECT_EQ(logged[i].level, firstRun[i].level) << "row " << i;
            }
        }

        // The reports of the File menu.
        const std::vector<fs::path> pdfsBefore = Saved("", ".pdf"), txtsBefore = Saved("TankReport", ".txt");
        m_operator->Chord(XK_Alt_L, XK_f);
        m_operator->Key(XK_Return);
        fs::path pdf, txt;
        ASSERT_TRUE(WaitUntil([&] { return !(pdf = Added(Saved("", ".pdf"), pdfsBefore)).empty(); }, 60s))
            << runtime->Output();
        m_operator->Chord(XK_Alt_L, XK_f);
        m_operator->Key(XK_Down);
        m_operator->Key(XK_Return);
        ASSERT_TRUE(WaitUntil([&] { return !(txt = Added(Saved("TankReport", ".txt"), txtsBefore)).empty(); }, 60s))
            << runtime->Output();
        ASSERT_TRUE(WaitUntil([&] { return Read(pdf).find("%%EOF") != std::string::npos; }, 30s));
        ASSERT_TRUE(WaitUntil([&] { return Read(txt).find("End of page") != std::string::npos; }, 30s));
        fs::copy_file(pdf, m_shots / (tag + "ShiftReport.pdf"), fs::copy_options::overwrite_existing);
        fs::copy_file(txt, m_shots / (tag + "TankReport.txt"), fs::copy_options::overwrite_existing);

        // The text report: the rows of the table, newest first, five a page,
        // the same lines as from the SQLite file; every row the table file
        // held is in it, with its level.
        const std::string text = Read(txt);
        static const std::regex textRow(R"(^\s*(-?\d+\.\d)  (\d\d)/(\d\d)/(\d{4}) (\d\d:\d\d:\d\d)\s*$)");
        std::vector<std::pair<std::string, std::string>> rows;  // yyyy/mm/dd hh:mm:ss, level
        {
            std::istringstream in(text);
            std::smatch m;
            for (std::string line; std::getline(in, line);)
                if (std::regex_match(line, m, textRow))
                    rows.emplace_back(m[4].str() + "/" + m[3].str() + "/" + m[2].str() + " " + m[5].str(), m[1]);
        }
        ASSERT_GE(rows.size(), logged.size()) << text;
        EXPECT_EQ(Count(text, "Tank level report (TankLog), page "), (rows.size() + 4) / 5) << text;
        for (size_t i = 1; i < rows.size(); ++i) EXPECT_GT(rows[i - 1].first, rows[i].first) << text;
        std::map<std::string, std::string> reported(rows.begin(), rows.end());
        for (const DatRow& r : logged) {
            const auto it = reported.find(Second(r));
            if (it == reported.end()) {
                ADD_FAILURE() << Second(r) << " is not in the text report\n" << text;
                continue;
            }
            EXPECT_EQ(std::stod(it->second), std::stod(r.level)) << Second(r);
        }

        // The shift report: the same rows, numbered pages.
        const std::string shift = PdfText(pdf);
        EXPECT_NE(shift.find("Shift report: tank level (TankLog)"), std::string::npos) << shift;
        static const std::regex pdfRow(R"((\d{4})-(\d\d)-(\d\d) (\d\d:\d\d:\d\d)\s+(\d+)\s*\n)");
        std::map<std::string, std::string> charted;
        std::vector<std::string> order;
        for (std::sregex_iterator m(shift.begin(), shift.end(), pdfRow), end; m != end; ++m) {
            const std::string when = (*m)[1].str() + "/" + (*m)[2].str() + "/" + (*m)[3].str() + " " + (*m)[4].str();
            charted[when] = (*m)[5];
            order.push_back(when);
        }
        for (size_t i = 1; i < order.size(); ++i) EXPECT_GT(order[i - 1], order[i]) << shift;
        for (const DatRow& r : logged) {
            const auto it = charted.find(Second(r));
            if (it == charted.end())
                ADD_FAILURE() << Second(r) << " is not in the shift report\n" << shift;
            else
                EXPECT_EQ(std::stod(it->second), std::stod(r.level)) << Second(r);
        }
        static const std::regex number(R"(Page (\d+) of (\d+))");
        size_t pages = 0;
        for (std::sregex_iterator m(shift.begin(), shift.end(), number), end; m != end; ++m) ++pages;
        EXPECT_GT(pages, 0u) << shift;

        // Planning's grid box lists the table's rows, newest first (a row a
        // tick at first, the rest at once); once it has them, its Refresh lists
        // them again, with the rows logged since at the top.
        const auto boxRect =
            picturewalk::ObjectRect(m_project / "RESOURCES" / "Plant" / "Planning.hmiscr", "TankLogGrid", kTop);
        ASSERT_TRUE(boxRect);
        const picturewalk::Rect gridBox = *boxRect;
        const auto rowsListed = [&](const picturewalk::Picture& p) {
            return picturewalk::FindGridBoxGrid(p, gridBox).Rows();
        };
        m_operator->Click(BarX(3, 5), kBarY);
        EXPECT_TRUE(WaitUntil([&] { return rowsListed(Shot(tag + "planning")) >= 12; }, 60s)) << runtime->Output();
        // The first row's time, clear of the Time column's edge, which moves
        // with the hour's digits.
        const auto newest = [&](const picturewalk::Picture& p) {
            std::vector<uint32_t> cell;
            const picturewalk::GridBoxGrid g = picturewalk::FindGridBoxGrid(p, gridBox);
            if (g.Rows() < 1) return cell;
            for (int y = g.RowY(1) - 6; y < g.RowY(1) + 6; ++y)
                for (int x = gridBox.left + 28; x < gridBox.left + 128; ++x) cell.push_back(p.At(x, y));
            return cell;
        };
        // Done loading: the list holds still for a second (a press of
        // Refresh while it loads is not taken).
        const auto box = [&](const picturewalk::Picture& p) {
            std::vector<uint32_t> pixels;
            for (int y = gridBox.top + 2; y < gridBox.bottom - 40; ++y)
                for (int x = gridBox.left + 2; x < gridBox.right - 2; ++x) pixels.push_back(p.At(x, y));
            return pixels;
        };
        const auto waitStill = [&](const std::string& name) {
            std::vector<uint32_t> still;
            auto since = std::chrono::steady_clock::now();
            return WaitUntil(
                [&] {
                    const std::vector<uint32_t> now = box(Shot(name));
                    if (now != still) {
                        still = now;
                        since = std::chrono::steady_clock::now();
                    }
                    return std::chrono::steady_clock::now() - since > 1s;
                },
                30s);
        };
        EXPECT_TRUE(waitStill(tag + "planning"));
        const std::vector<uint32_t> listed = newest(Shot(tag + "planning"));
        // "Refresh (F5)", the first of the four buttons along the box's foot.
        m_operator->Click(gridBox.left + gridBox.Width() / 8, gridBox.bottom - 12);
        EXPECT_TRUE(WaitUntil(
            [&] {
                const picturewalk::Picture p = Shot(tag + "planning-reloaded");
                return rowsListed(p) >= 3 && newest(p) != listed;
            },
            30s))
            << runtime->Output();

        if (run == 1) {
            // A level typed into the second row of the reloaded list and
            // stored with Ctrl+S goes into the table, and with the stop into
            // its file.
            EXPECT_TRUE(waitStill("second-planning-reloaded"));
            picturewalk::GridBoxGrid grid;
            ASSERT_TRUE(WaitUntil(
                [&] {
                    grid = picturewalk::FindGridBoxGrid(Shot("second-columns"), gridBox);
                    return grid.Columns() >= 3 && grid.Rows() >= 2;
                },
                10s));
            m_operator->Click(grid.ColumnX(1), grid.RowY(2));
            for (const KeySym k : {XK_4, XK_2, XK_4, XK_2}) m_operator->Key(k);
            m_operator->Key(XK_Return);
            m_operator->Chord(XK_Control_L, XK_s);
            Shot("second-grid-saved");
        }

        runtime->Signal(SIGTERM);
        EXPECT_EQ(runtime->WaitExit(120s), 0) << runtime->Output();
        const std::string out = runtime->Output();
        EXPECT_EQ(out.find("ERROR: AddressSanitizer"), std::string::npos) << out;
        EXPECT_EQ(out.find("IMDB cannot load"), std::string::npos) << out;
        EXPECT_EQ(out.find("IMDB has reported"), std::string::npos) << out;
        EXPECT_FALSE(fs::exists(m_project / "DLOGGERS" / "Plant_TankLog.sdf"));

        // The stop saved every row: on the one-second grid, none twice.
        const std::vector<DatRow> kept = DatRows(Dat());
        EXPECT_GE(kept.size(), logged.size());
        std::set<std::string> seconds;
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_TRUE(seconds.insert(Second(kept[i])).second) << kept[i].time << " twice";
            if (i) {
                EXPECT_GT(Second(kept[i]), Second(kept[i - 1])) << "row " << i;
            }
        }
        if (run == 1) {
            EXPECT_EQ(std::count_if(kept.begin(), kept.end(), [](const DatRow& r) { return r.level == "4242"; }), 1)
                << "the level stored in the grid box";
        }
        firstRun = kept;
    }
}

}  // namespace
