// The fixture of the recipe window tests: the recipe "Batch" (index Code,
// values Speed, Temp, Label and Flag) in a SQL Server CE file or the
// in-memory database, its variables, a screen that resolves them and has a
// view for the report control, the window's recipe lookup and the DBMS page.
#pragma once

#include "platform/platform.h"

#include "runtime/drawing/datawnd/DrawRecipeWnd.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "tests/common/SqlRows.h"
#include "tests/runtime/drawing/trend/TrendHistorySupport.h"
#include "tests/runtime/drawing/viewers/LogWndTestSupport.h"
#include "tests/runtime/drawing/viewers/ScriptedStation.h"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace recipewndtest {

// Borrowed from the fixture, which owns the database. SetUp sets it and TearDown clears it before
// the database is destroyed, so RecipeScreen gets null rather than a dangling pointer outside a
// test.
inline testutil::CTestDatabase* g_db = nullptr;

// A screen with a view that resolves the test database's variables.
class RecipeScreen : public logwndtest::ViewScreen {
public:
    CDBVariableObj* GetVariableReference(const CString& name, BYTE& bit) override {
        // Set before the early return so that the caller's bit is defined even when there is no
        // database. Otherwise the resolved reference overwrites it.
        bit = 255;
        if (!g_db) return nullptr;
        const rtdb::VariableReference ref = g_db->db->GetVariableReference(name);
        bit = ref.bit;
        return ref.variable;
    }
    void QueueClientMessage(const CString& text) override { clientMessages.push_back(text.ToUtf8()); }
    std::vector<std::string> clientMessages;
};

// The adjacent literals join into one string. RecipeName, Speed, Temp, Label and Flag are bound to
// columns by name in MakeRecipe, so a rename has to be made in both places.
inline const char16_t kVariables[] =
    u"<Variable><Name Type=\"9\" AreaType=\"1\">RecipeName</Name></Variable>"
    u"<Variable><Name Type=\"6\" AreaType=\"1\" EUMax=\"4294967295\">Speed</Name></Variable>"
    u"<Variable><Name Type=\"8\" AreaType=\"1\" EUMin=\"-1000\" EUMax=\"1000\">Temp</Name></Variable>"
    u"<Variable><Name Type=\"9\" AreaType=\"1\" EUMax=\"12\">Label</Name></Variable>"
    u"<Variable><Name Type=\"0\" AreaType=\"1\">Flag</Name></Variable>"
    u"<Variable><Name Type=\"4\" AreaType=\"1\">Cmd</Name></Variable>"
    u"<Variable><Name Type=\"4\" AreaType=\"1\">Status</Name></Variable>"
    u"<Variable><Name Type=\"9\" AreaType=\"1\">Selected</Name></Variable>"
    u"<Variable><Name Type=\"9\" AreaType=\"1\">QueryText</Name></Variable>"
    u"<Variable><Name Type=\"9\" AreaType=\"1\">FilterText</Name></Variable>"
    u"<Variable><Name Type=\"9\" AreaType=\"1\">PathText</Name></Variable>";

class RecipeWndFixture : public trendtest::HistoryFixture {
protected:
    void SetUp() override {
        HistoryFixture::SetUp();
        db = std::make_unique<testutil::CTestDatabase>(kVariables);
        g_db = db.get();
        m_project.Db = db->db.get();
        // The callbacks installed below capture nothing and reach the fixture through this
        // pointer, so it has to be set before one of them runs.
        s_self = this;
        CDrawDLRWnd::SetDataLoggerLookup([](CWdeDoc* project, const CString& name) -> CReport* {
            if (project != logwndtest::Project()) return nullptr;
            for (auto& r : s_self->m_reports)
                if (r->GetName() == name) return r.get();
            return nullptr;
        });
        view = std::make_unique<RecipeScreen>();
        dbmsPage = std::make_unique<logwndtest::DbmsPage>();
        // Stands in for the message box: the text is recorded in `questions` and the reply is
        // whatever `answer` holds at that moment, so a test sets `answer` before triggering the
        // question.
        CDrawRecipeWnd::SetQuestionBox([](const CString& text, UINT) {
            s_self->questions.push_back(text.ToUtf8());
            return s_self->answer;
        });
    }
    void TearDown() override {
        // Windows go first because they were given a raw pointer to the view. The callbacks are
        // removed while s_self is still valid, and the reports go before the project loses its
        // database.
        windows.clear();
        view.reset();
        dbmsPage.reset();
        CDrawRecipeWnd::SetQuestionBox(nullptr);
        // SetUp installs no file chooser; this drops one that a test may have set, so it cannot
        // leak into the next test.
        CDrawRecipeWnd::SetFileChooser(nullptr);
        CDrawDLRWnd::SetDataLoggerLookup(nullptr);
        m_reports.clear();
        m_project.Db = nullptr;
        g_db = nullptr;
        db.reset();
        s_self = nullptr;
        HistoryFixture::TearDown();
    }
    // Builds the report from XML, with inMemory choosing the "1" or "0" of the DSN attribute. The
    // result belongs to m_reports and stays valid until TearDown, even when more recipes are
    // added, because the vector holds pointers.
    CReport* MakeRecipe(bool inMemory) {
        auto report = std::make_unique<CReport>(&m_project);
        const CString xml = CString(u"<DLRecipe><Name IsRecipe=\"1\" RecordOnTime=\"0\">Batch</Name>"
                                    u"<DSN UseRoDuvariDI=\"") +
                            (inMemory ? u"1" : u"0") +
                            u"\"></DSN><ColumnList>"
                            u"<Column><Name Variable=\"RecipeName\" RecipeIndex=\"1\">Code</Name></Column>"
                            u"<Column><Name Variable=\"Speed\">Speed</Name></Column>"
                            u"<Column><Name Variable=\"Temp\">Temp</Name></Column>"
                            u"<Column><Name Variable=\"Label\">Label</Name></Column>"
                            u"<Column><Name Variable=\"Flag\">Flag</Name></Column>"
                            u"</ColumnList></DLRecipe>";
        markup::CMarkupArchive ar(0);
        ar.SetDoc(xml.GetString());
        ar.FindElem(u"DLRecipe");
        ar.IntoElem();
        report->SerializeXML(ar);
        // A failure here marks the test as failed but does not stop it, so the caller still
        // receives a report.
        EXPECT_TRUE(report->CreateTable());
        if (inMemory) report->Database.ImdbHandle = GetProcessIMDB();
        m_reports.push_back(std::move(report));
        return m_reports.back().get();
    }
    // A stored recipe row written as the window writes one.
    void AddRecipe(CReport& r, const char16_t* code, const char16_t* speed, const char16_t* temp, const char16_t* label,
                   const char16_t* flag = u"'0'") {
        // The in-memory table takes the time as quoted text, the file as a day count: 40179.0 is 1
        // January 2010 at midnight in OLE dates.
        const CString time = r.InMemory() ? u"'2010/01/01 10:00:00'" : u"40179.0";
        // Arguments are spliced into the statement unchanged, so callers supply SQL literals:
        // u"'A'" for a text, u"5" for a number, u"NULL" for no value.
        Exec(r, u"INSERT INTO Batch (TimeCol, MSecCol, LocalCol, UserCol, Code, Speed, Temp, Label, Flag) VALUES (" +
                    time + u", 0, " + time + u", 'Op', " + CString(code) + u", " + speed + u", " + temp + u", " +
                    label + u", " + flag + u")");
    }
    CDrawRecipeWnd& MakeWindow() {
        auto w = std::make_unique<CDrawRecipeWnd>(RECT{0, 0, 500, 300});
        w->SetScreen(view.get());
        // The lookup from SetUp finds the report by this name, so MakeRecipe has to run before the
        // window asks for it.
        w->DLR = u"Batch";
        w->Pad = false;
        w->RecalcPosition(nullptr, FALSE);
        windows.push_back(std::move(w));
        return *windows.back();
    }
    // The rows of the list, the cells joined by '|'.
    static std::vector<std::string> Rows(CDrawRecipeWnd& w) {
        std::vector<std::string> rows;
        for (int i = 0; i < w.RowCount(); ++i) {
            std::string row;
            // An empty cell keeps its separator, so columns stay aligned: "A", "" and "5" in
            // sequence give "A||5".
            for (int k = 0; k < RECIPE_FIELD_COUNT; ++k) row += (k ? "|" : "") + w.Cell(i, k).ToUtf8();
            rows.push_back(row);
        }
        return rows;
    }
    // sqlite3's answer on the recipe's file.
    std::vector<std::string> SqliteRows(const std::string& statement) {
        // Reads the file through a separate read-only connection, independent of the report's own.
        // Without the create flag a missing file fails the open instead of leaving an empty
        // database behind.
        sqlite3* handle = nullptr;
        const std::string file = (m_root / "Plant_Batch.sdf").string();
        EXPECT_EQ(sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        std::string error;
        std::vector<std::string> rows = testutil::SqliteRows(handle, statement, &error);
        EXPECT_EQ(error, "") << statement;
        // Needed after a failed open too, since sqlite3 may still have allocated a handle; closing
        // a null one does nothing.
        sqlite3_close(handle);
        return rows;
    }
    // The rows the recipe's own connection reads (either engine).
    std::vector<std::string> TableRows(CReport& r, const CString& statement) {
        std::vector<std::string> rows;
        // A connection of its own: the read lock of its result goes with it.
        CSQLDatabase database;
        std::unique_ptr<CImdbHandle> imdb;
        if (r.InMemory()) {
            imdb = std::make_unique<CImdbHandle>();
            imdb->Get()->m_dateOrder = 2;
            database.ImdbHandle = imdb.get();
        }
        try {
            ImdbStatementGuard guard;
            // Only the in-memory engine uses the private connection; a file recipe is read through
            // the report's Database.
            CSQLRecordset rs(r.InMemory() ? &database : &r.Database);
            rs.Open(statement);
            while (rs.MoveNext()) {
                std::string row;
                // Recordset fields count from 1, so the separator is skipped for field 1.
                for (int i = 1; i <= rs.GetFieldCount(); ++i)
                    row += (i > 1 ? "|" : "") + RecordsetValueText(rs, i).ToUtf8();
                rows.push_back(row);
            }
        } catch (CSQLException* e) {
            // The exception arrives as a pointer and has to be released with Delete. Rows read
            // before it are still returned, alongside the recorded failure.
            ADD_FAILURE() << e->Message.ToUtf8();
            CSQLException::Delete(e);
        }
        // Locals are destroyed in reverse order, so imdb goes before database; detaching the
        // handle keeps database from pointing at a freed one.
        database.ImdbHandle = nullptr;
        return rows;
    }
    CDBVariableObj* Var(const char16_t* name) { return (*db)[name]; }
    void SetText(const char16_t* name, const CString& text) {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = SysAllocString(text.GetString());
        EXPECT_TRUE(Var(name)->SetValue(&v, nullptr, FALSE));
        // Frees the string allocated above, which v owns until after SetValue has returned.
        VariantClear(&v);
    }

    std::unique_ptr<testutil::CTestDatabase> db;
    std::unique_ptr<RecipeScreen> view;
    std::unique_ptr<logwndtest::DbmsPage> dbmsPage;
    std::vector<std::unique_ptr<CDrawRecipeWnd>> windows;
    std::vector<std::string> questions;
    int answer = IDYES;
    // Static because captureless callbacks need it, which allows one live fixture at a time.
    static inline RecipeWndFixture* s_self = nullptr;
};

// A server's recipe table as the fakes answer it: the names "A" and "B",
// one row of four values; every other request goes to `rest`.
inline scriptedstation::Outcome
ServersRecipesOr(const scriptedstation::Sent& r,
                 const std::function<scriptedstation::Outcome(const scriptedstation::Sent&)>& rest) {
    using scriptedstation::Reply;
    // Requests with another code get a plain Reply(1) here; `rest` sees only recipe requests whose
    // param1 is neither names nor values.
    if (r.code != VIEWERNET_RECIPE) return Reply(1);
    switch (r.param1) {
    case RECIPE_NAMES:
        // \x01 ends a field and \x02 a record. The literals are split because a hex escape takes
        // every hex digit that follows: "\x02B" in one piece would be the single character 0x2B.
        return Reply(1, u"1\x02"
                        u"A\x01\x02"
                        u"B\x01\x02");
    case RECIPE_VALUES:
        // After the leading record come Speed 5, Temp 1.5, Label x and Flag 0, in the column order
        // of MakeRecipe without the index Code.
        return Reply(1, u"2\x02"
                        u"5\x01"
                        u"1.5\x01"
                        u"x\x01"
                        u"0\x01\x02");
    default: return rest(r);
    }
}

}  // namespace recipewndtest
