// The real-time DBMS link against a SQL Server CE file (SQLite): variables
// mirrored into the table, input variables read back after an outside
// sqlite3 UPDATE, the table check, batches, names that hold quotes, and the
// failures reported once per variable.
#include "platform/platform.h"

#include "platform/win32/PathMap.h"
#include "runtime/foundation/Ado31Connection.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarStat.h"
#include "runtime/rtdb/RealTimeODBCThread.h"
#include "tests/runtime/rtdb/RecordTestSupport.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace rtdbtest {
namespace {

class RealTimeODBC : public RecordTest {
protected:
    void SetUp() override {
        RecordTest::SetUp();
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        m_root =
            std::filesystem::temp_directory_path() / ("rtodbc-" + std::to_string(getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        plat::SetDataRoot(m_root.string());
        ASSERT_TRUE(CreateSQLCEDatabase(u"\\rt.sdf", u""));
        m_link = new CRealTimeODBCThread;
        m_link->m_bAutoDelete = FALSE;
        m_link->DataSource = u"\\rt.sdf";
    }
    void TearDown() override {
        m_link->ReleaseVariables();
        delete m_link;
        RecordTest::TearDown();
        plat::SetDataRoot("");
        std::filesystem::remove_all(m_root);
        CoUninitialize();
    }
    CDBVariableObj* Var(const char16_t* name, BYTE type, BYTE mode) {
        CDBVariableObj* v = MakeVariable(type);
        v->Name = name;
        v->EnableMapRealTimeToDB = true;
        v->RTDBMode = mode;
        v->RTDBRefreshTime = 0;
        if (mode != 1)
            m_link->ReadVariables.AddTail(v);
        else
            m_link->WriteVariables.AddTail(v);
        return v;
    }
    static void Set(CDBVariableObj* v, VARIANT value, CPropertyBaseUpdater* changer) {
        ASSERT_TRUE(v->SetValue(&value, changer, FALSE));
        VariantClear(&value);
    }
    std::string Cli(const std::string& sql) const {
        std::string cmd = "sqlite3 -cmd '.timeout 10000' '" + (m_root / "rt.sdf").string() + "' \"" + sql + "\" 2>&1",
                    out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[512];
            while (fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        return out;
    }
    void Drain() {
        for (int i = 0; i < 20 && m_link->PendingChanges() > 0; ++i) m_link->WriteBatch();
    }

    std::filesystem::path m_root;
    CRealTimeODBCThread* m_link = nullptr;
    CListener m_operator{u"Operator"};
};

TEST_F(RealTimeODBC, MirrorsVariablesAndReadsInputsBack) {
    CDBVariableObj* out = Var(u"Out1", enum_VAR_TYPE_DWORD, 1);
    CDBVariableObj* io = Var(u"Io1", enum_VAR_TYPE_DOUBLE, 2);
    CDBVariableObj* in = Var(u"In1", enum_VAR_TYPE_DWORD, 0);
    ASSERT_TRUE(m_link->Initialise());
    EXPECT_EQ(Cli("select count(*) from pragma_table_info('RTVar')"), "27\n");
    EXPECT_EQ(Cli("select group_concat(name, ',') from pragma_table_info('RTVar') where name like 'MinVal%'"),
              "MinVal,MinValDay,MinValWeek,MinValMonth,MinValYear\n");
    EXPECT_EQ(in->Quality, 64);  // no row yet

    Set(out, MakeI4(42), &m_operator);
    Set(io, MakeR8(1.5), &m_operator);
    Set(in, MakeI4(3), &m_operator);  // an input variable is never written
    Set(out, MakeI4(43), &m_operator);  // twice before the link looks: one row, the last value
    EXPECT_EQ(m_link->PendingChanges(), 2u);
    Drain();
    EXPECT_EQ(Cli("select Name, Val from RTVar order by Name"), "Io1|1.500000\nOut1|43\n");
    Set(out, MakeI4(44), &m_operator);
    Drain();
    EXPECT_EQ(Cli("select Name, Val from RTVar order by Name"), "Io1|1.500000\nOut1|44\n");

    // An outside program sets the input values through the table.
    Cli("insert into RTVar (Name, Val) values ('In1', '17')");
    Cli("update RTVar set Val='7.25' where Name='Io1'");
    m_link->PollOne();
    m_link->PollOne();
    VARIANT v;
    VariantInit(&v);
    ASSERT_TRUE(io->GetValue(&v, FALSE));
    EXPECT_DOUBLE_EQ(v.dblVal, 7.25);
    VariantClear(&v);
    ASSERT_TRUE(in->GetValue(&v, FALSE));
    EXPECT_EQ(v.vt == VT_I4 ? v.lVal : LONG(v.ulVal), 17);
    VariantClear(&v);
    EXPECT_EQ(in->Quality, 192);
    // The read of an input-output variable goes back to the table too.
    EXPECT_EQ(m_link->PendingChanges(), 1u);
    Drain();
    EXPECT_EQ(Cli("select Val from RTVar where Name='Io1'"), "7.250000\n");
}

TEST_F(RealTimeODBC, AMissingColumnIsAddedAndRowsStay) {
    Cli("CREATE TABLE RTVar (Name nvarchar(255) NOT NULL, MinVal Float); insert into RTVar (Name) values ('Kept')");
    CDBVariableObj* out = Var(u"Out1", enum_VAR_TYPE_DWORD, 1);
    ASSERT_TRUE(m_link->Initialise());
    EXPECT_EQ(Cli("select Name from RTVar"), "Kept\n");
    EXPECT_EQ(Cli("select count(*) from pragma_table_info('RTVar')"), "27\n");
    Set(out, MakeI4(5), &m_operator);
    Drain();
    EXPECT_EQ(Cli("select Name, Val from RTVar order by Name"), "Kept|\nOut1|5\n");

    // A complete table is left alone on the next start.
    CRealTimeODBCThread again;
    again.DataSource = u"\\rt.sdf";
    again.Initialise();
    again.ReleaseVariables();
    EXPECT_EQ(Cli("select count(*) from RTVar"), "2\n");
}

TEST_F(RealTimeODBC, NamesWithQuotesStayValues) {
    m_link->TableName = u"RT Table";
    CDBVariableObj* odd = Var(u"it's", enum_VAR_TYPE_DWORD, 1);
    CDBVariableObj* plain = Var(u"s", enum_VAR_TYPE_DWORD, 1);
    ASSERT_TRUE(m_link->Initialise());
    for (LONG i = 1; i <= 3; ++i) {
        Set(odd, MakeI4(i), &m_operator);
        Set(plain, MakeI4(10 * i), &m_operator);
        Drain();
    }
    EXPECT_EQ(Cli("select Name, Val from 'RT Table' order by Name"), "it's|3\ns|30\n");
    EXPECT_FALSE(odd->RTDBErrorReported);
}

// Names and values go into the statements as parameters: a text holding
// quotes or SQL words is stored as it stands, a variable named like the
// NULL word gets its row, and the read finds it by that name.
TEST_F(RealTimeODBC, TextsAreStoredAsTheyStand) {
    CDBVariableObj* text = Var(u"Label", enum_VAR_TYPE_STRING, 1);
    CDBVariableObj* null = Var(u"NULL", enum_VAR_TYPE_DWORD, 2);
    ASSERT_TRUE(m_link->Initialise());
    Set(text, MakeText(u"it's'); drop table RTVar; --"), &m_operator);
    Set(null, MakeI4(8), &m_operator);
    Drain();
    EXPECT_EQ(Cli("select Name, Val, typeof(Val) from RTVar order by Name"),
              "Label|it's'); drop table RTVar; --|text\nNULL|8|text\n");
    for (const char16_t* value : {u"NULL", u"now()", u"{d '2024-01-02'}"}) {
        Set(text, MakeText(value), &m_operator);
        Drain();
        EXPECT_EQ(Cli("select Val, typeof(Val) from RTVar where Name = 'Label'"), plat::ToUtf8(value) + "|text\n");
    }
    Cli("update RTVar set Val = '12' where Name = 'NULL'");
    m_link->PollOne();
    m_link->PollOne();
    VARIANT v;
    VariantInit(&v);
    ASSERT_TRUE(null->GetValue(&v, FALSE));
    EXPECT_EQ(v.vt == VT_I4 ? v.lVal : LONG(v.ulVal), 12);
    VariantClear(&v);
    EXPECT_FALSE(text->RTDBErrorReported);
    EXPECT_FALSE(null->RTDBErrorReported);
}

TEST_F(RealTimeODBC, BatchesOfMaxNumberTrans) {
    m_link->MaxNumberTrans = 3;
    std::vector<CDBVariableObj*> vars;
    const char16_t* names[] = {u"V0", u"V1", u"V2", u"V3", u"V4", u"V5", u"V6", u"V7", u"V8", u"V9"};
    for (const char16_t* n : names) vars.push_back(Var(n, enum_VAR_TYPE_DWORD, 1));
    ASSERT_TRUE(m_link->Initialise());
    for (auto* v : vars) Set(v, MakeI4(1), &m_operator);
    const char* counts[] = {"3\n", "6\n", "9\n", "10\n"};
    for (const char* c : counts) {
        m_link->WriteBatch();
        EXPECT_EQ(Cli("select count(*) from RTVar"), c);
    }
}

// Each batch leaves the connection committing its own statements again: a
// batch without a transaction of its own (after a failed commit) writes its
// rows and reports nothing.
TEST_F(RealTimeODBC, EveryBatchEndsInAutoCommit) {
    CDBVariableObj* v = Var(u"A1", enum_VAR_TYPE_DWORD, 1);
    ASSERT_TRUE(m_link->Initialise());
    Set(v, MakeI4(1), &m_operator);
    Drain();
    EXPECT_EQ(m_link->Database.AutoCommit, 1);
    m_link->UseTransactions = 0;
    Set(v, MakeI4(2), &m_operator);
    Drain();
    EXPECT_EQ(m_link->Database.AutoCommit, 1);
    EXPECT_FALSE(v->RTDBErrorReported);
    EXPECT_EQ(Cli("select Val from RTVar"), "2\n");
}

TEST_F(RealTimeODBC, NotANumberAndFailures) {
    CDBVariableObj* f = Var(u"F1", enum_VAR_TYPE_DOUBLE, 1);
    ASSERT_TRUE(m_link->Initialise());
    Set(f, MakeR8(std::nan("")), &m_operator);
    Drain();
    EXPECT_EQ(Cli("select Name, '[' || Val || ']' from RTVar"), "F1|[]\n");
    Set(f, MakeR8(2.5), &m_operator);
    Drain();
    Set(f, MakeR8(std::nan("")), &m_operator);
    Drain();
    EXPECT_EQ(Cli("select Val from RTVar"), "2.500000\n");  // the row keeps its value

    // The table goes away under the link: the failure is reported once, the
    // variable's quality drops to 0.
    Cli("drop table RTVar");
    Set(f, MakeR8(3.5), &m_operator);
    Drain();
    EXPECT_TRUE(f->RTDBErrorReported);
    EXPECT_EQ(f->Quality, 0);
}

TEST_F(RealTimeODBC, StatisticsColumns) {
    CDBVariableObj* v = Var(u"S1", enum_VAR_TYPE_DOUBLE, 1);
    ASSERT_TRUE(m_link->Initialise());
    Set(v, MakeR8(4.0), &m_operator);
    auto* total = new CStatisticDataValue(v);
    total->MinValue = MakeR8(1.5);
    total->MaxValue = MakeR8(9.5);
    total->AveValue = MakeR8(4.25);
    total->TotTimeOn = COleDateTimeSpan(0, 0, 1, 1);
    total->LastTimeOn = COleDateTime(2024, 1, 2, 12, 0, 0);
    v->Statistics[STAT_TOTAL] = total;
    // The numbers keep "." whatever the display separator is.
    CGlobalData& gd = GetGlobalData();
    const char16_t separator = gd.m_chDecimalSep.load();
    gd.m_chDecimalSep = u',';
    Drain();
    gd.m_chDecimalSep = separator;
    EXPECT_EQ(Cli("select Val, MinVal, MaxVal, AveVal, TotTime, LastTime, MinValDay is null from RTVar"),
              "4.000000|1.5|9.5|4.25|61.0|45291.5|1\n");
}

TEST_F(RealTimeODBC, MissingFileIsReportedPerVariable) {
    m_link->DataSource = u"\\gone.sdf";
    CDBVariableObj* a = Var(u"A", enum_VAR_TYPE_DWORD, 1);
    CDBVariableObj* b = Var(u"B", enum_VAR_TYPE_DWORD, 1);
    ASSERT_TRUE(m_link->Initialise());
    Set(a, MakeI4(1), &m_operator);
    Set(b, MakeI4(1), &m_operator);
    m_link->WriteBatch();
    EXPECT_TRUE(m_link->OpenFailed);
    EXPECT_TRUE(a->RTDBErrorReported);
    EXPECT_EQ(a->Quality, 0);
    // B stays queued for the next pass (A is queued again by its quality change).
    EXPECT_FALSE(b->RTDBErrorReported);
    EXPECT_EQ(m_link->WorkList.GetCount(), 1);
    EXPECT_FALSE(std::filesystem::exists(m_root / "gone.sdf"));
}

}  // namespace
}  // namespace rtdbtest

namespace rtdbtest {
namespace {

// The link as the project runs it: its own thread, woken by a change.
TEST_F(RealTimeODBC, RunsOnItsThread) {
    CDBVariableObj* out = Var(u"Out1", enum_VAR_TYPE_DWORD, 1);
    ASSERT_TRUE(m_link->Database.OpenSQLCE(m_link->DataSource, u""));
    ASSERT_TRUE(m_link->CreateThread(CREATE_SUSPENDED));
    m_link->ResumeThread();
    // The link hears changes once its initialisation has marked the variable
    // in use; until a row shows up, every pass makes a new change. Before the
    // link has made its table the tool answers with an error text, which is
    // no row.
    std::string rows;
    LONG pass = 0;
    auto isRow = [](const std::string& text) {
        return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0]));
    };
    testutil::WaitUntil(
        [&] {
            Set(out, MakeI4(++pass), &m_operator);
            rows = Cli("select Val from RTVar where Name='Out1'");
            return isRow(rows);
        },
        120000, 10);
    ASSERT_TRUE(isRow(rows)) << rows;
    Set(out, MakeI4(9999), &m_operator);
    testutil::WaitUntil(
        [&] {
            rows = Cli("select Val from RTVar where Name='Out1'");
            return rows == "9999\n";
        },
        120000, 10);
    EXPECT_EQ(rows, "9999\n");
    EXPECT_TRUE(m_link->WaitForExit(30000, 50));
}

}  // namespace
}  // namespace rtdbtest
