// The fixture of the data-logger window tests: the data logger "Line" of
// the trend history tests (a SQL Server CE file or the in-memory database,
// rows in the writer's form), a screen with a view window for the report
// control, the window's logger lookup and the DBMS page.
#pragma once

#include "platform/platform.h"

#include "runtime/drawing/datawnd/DrawDLRwnd.h"
#include "tests/common/SqlRows.h"
#include "tests/runtime/drawing/trend/TrendHistorySupport.h"
#include "tests/runtime/drawing/viewers/LogWndTestSupport.h"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace dlrwndtest {

class DLRWndFixture : public trendtest::HistoryFixture {
protected:
    void SetUp() override {
        HistoryFixture::SetUp();
        s_self = this;
        CDrawDLRWnd::SetDataLoggerLookup([](CWdeDoc* project, const CString& name) -> CReport* {
            if (project != logwndtest::Project()) return nullptr;
            for (auto& r : s_self->m_reports)
                if (r->GetName() == name) return r.get();
            return nullptr;
        });
        view = std::make_unique<logwndtest::ViewScreen>();
        dbmsPage = std::make_unique<logwndtest::DbmsPage>();
    }
    void TearDown() override {
        windows.clear();
        view.reset();
        dbmsPage.reset();
        CDrawDLRWnd::SetDataLoggerLookup(nullptr);
        s_self = nullptr;
        HistoryFixture::TearDown();
    }
    // A window on the screen with a view, listing the logger of that name.
    CDrawDLRWnd& MakeWindow(const char16_t* logger = u"Line") {
        auto w = std::make_unique<CDrawDLRWnd>(RECT{0, 0, 500, 300});
        w->SetScreen(view.get());
        w->DLR = logger;
        w->RecalcPosition(nullptr, FALSE);
        windows.push_back(std::move(w));
        return *windows.back();
    }
    // Serves the window's read until it ends; the number of rows listed.
    static int Serve(CDrawDLRWnd& w) {
        for (int steps = 0; w.IsLoading() && steps < 10000; ++steps) w.LoadStep();
        CReportCtrl* c = w.GetControl();
        return c ? c->GetItemCount() : -1;
    }
    // The listed rows, cells joined by '|' up to the last sub-item.
    static std::vector<std::string> Listed(CDrawDLRWnd& w) {
        std::vector<std::string> rows;
        CReportCtrl* c = w.GetControl();
        if (!c) return rows;
        for (int i = 0; i < c->GetItemCount(); ++i) {
            std::string row;
            for (int s = 0; s < c->GetSubItemCount(); ++s) row += (s ? "|" : "") + c->GetItemText(i, s).ToUtf8();
            rows.push_back(row);
        }
        return rows;
    }
    // sqlite3's answer on the logger's file.
    std::vector<std::string> SqliteRows(const CString& statement) {
        sqlite3* db = nullptr;
        std::vector<std::string> rows;
        const std::string file = (m_root / "Plant_Line.sdf").string();
        EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        std::string error;
        rows = testutil::SqliteRows(db, statement.ToUtf8(), &error);
        EXPECT_EQ(error, "") << statement.ToUtf8();
        sqlite3_close(db);
        return rows;
    }
    std::vector<std::string> DbmsLines() const {
        std::vector<std::string> out;
        for (const auto& l : dbmsPage->lines) out.push_back(plat::ToUtf8(std::u16string_view(l.text)));
        return out;
    }

    std::unique_ptr<logwndtest::ViewScreen> view;
    std::unique_ptr<logwndtest::DbmsPage> dbmsPage;
    std::vector<std::unique_ptr<CDrawDLRWnd>> windows;
    static inline DLRWndFixture* s_self = nullptr;
};

}  // namespace dlrwndtest
