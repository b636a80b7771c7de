// What the historical-log and trace window tests share: a screen with a view
// window, the project answers of the viewers, the DBMS page, and history
// tables written with the sqlite3 library in the writers' layout.
#pragma once

#include "platform/platform.h"

#include "platform/mfc/OleDateTime.h"
#include "platform/ui/WinUser.h"
#include "platform/win32/PathMap.h"
#include "runtime/drawing/viewers/DrawHisLogWndProject.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/runtime/drawing/FakeScreen.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace logwndtest {

inline CWdeDoc* Project() {
    alignas(8) static char tag[8];
    return reinterpret_cast<CWdeDoc*>(tag);
}
inline CWdeDoc* ChildProject() {
    alignas(8) static char tag[8];
    return reinterpret_cast<CWdeDoc*>(tag);
}

// A screen with a view window to parent the report control.
class ViewScreen : public FakeScreen {
public:
    ViewScreen() {
        EXPECT_TRUE(view.CreateEx(0, AfxRegisterWndClass(0), u"view", WS_POPUP | WS_VISIBLE, CRect(0, 0, 640, 480),
                                  nullptr, 0));
    }
    ~ViewScreen() override { view.DestroyWindow(); }
    CWnd* GetViewWindow() override { return &view; }
    CWdeDoc* GetProjectDocument() override { return Project(); }
    void RegisterTimedObject(CDrawObj* object, bool) override { timed.push_back(object); }
    void UnregisterTimedObject(CDrawObj* object) override { std::erase(timed, object); }
    bool IsTimed(CDrawObj* object) const { return std::find(timed.begin(), timed.end(), object) != timed.end(); }
    // Captured or printed: the objects are served without the view's timers.
    bool IsDrawnOffScreen() const override { return offScreen; }
    CWnd view;
    std::vector<CDrawObj*> timed;
    bool offScreen = false;
};

// The project as the viewers see it.
class FakeHistoryProject : public IHistoryViewerProject {
public:
    void GetHisLogNames(CWdeDoc*, HisLogSqlNames& out) override { out = names; }
    CString GetHisLogConnection(CWdeDoc*, CString& pw) override {
        pw = password;
        return file;
    }
    CWdeDoc* GetChildProject(CWdeDoc* project, const CString& name) override {
        return project && name == u"Child" ? ChildProject() : nullptr;
    }
    IInMemoryDatabase* CreateImdbConnection() override { return nullptr; }
    HisLogSqlNames names;
    CString file, password;
};

// The lines of one page of the output window (by default the DBMS page).
class DbmsPage : public IOutputWindow {
public:
    explicit DbmsPage(UINT wanted = IDS_PAGE_DBMS_LOG) : page(wanted) {
        previous = GetGlobalData().m_pOutputWnd.exchange(this);
    }
    ~DbmsPage() override { GetGlobalData().m_pOutputWnd.store(previous); }
    void AddPageLine(UINT to, const CString& text, int colour) override {
        if (to == page) lines.push_back({text.Str(), colour});
    }
    UINT page;
    struct Line {
        std::u16string text;
        int colour;
    };
    std::vector<Line> lines;
    IOutputWindow* previous = nullptr;
};

// The day number that SQL Server CE files keep for a local date.
inline double DayNumber(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return static_cast<DATE>(COleDateTime(y, mo, d, h, mi, s)) - 2.0;
}

// A SQLite file in the data root written with the sqlite3 library.
class SqliteFile {
public:
    SqliteFile(const testutil::ScopedDataRoot& root, const char* name) : path(root.Path() + "/" + name) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    }
    ~SqliteFile() { sqlite3_close(db); }
    void Exec(const std::string& sql) {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << sql << ": " << (error ? error : "");
        sqlite3_free(error);
    }
    long long Count(const std::string& table) {
        sqlite3_stmt* st = nullptr;
        long long n = -1;
        if (sqlite3_prepare_v2(db, ("SELECT count(*) FROM " + table).c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return n;
    }
    std::string path;
    sqlite3* db = nullptr;
};

inline std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

inline std::string Num(double d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", d);
    return buf;
}

// A time's day number with every digit, as the log writers store it: a
// row's time is read as the second it falls in, and six decimals may fall
// short of it.
inline std::string ExactNum(double d) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

inline std::string U8(const CString& text) { return plat::ToUtf8(std::u16string_view(text.Str())); }

}  // namespace logwndtest
