// The project document's answers to the historical-log window: its names
// and file, and a window reading the in-memory log through them.
#include "platform/platform.h"

#include "runtime/app/WdeDoc.h"
#include "runtime/drawing/viewers/DrawHisLogWnd.h"
#include "runtime/foundation/InMemoryDatabase.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "tests/runtime/app/AppTestSupport.h"
#include "tests/runtime/drawing/viewers/LogWndTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

namespace {

using apptest::Section;

// Gives the log window its document. The pointer is not owned, so the document has to outlive the
// screen.
class DocumentScreen : public logwndtest::ViewScreen {
public:
    CWdeDoc* GetProjectDocument() override { return document; }
    CWdeDoc* document = nullptr;
};

TEST(HistoryViewerLink, NamesFileAndTheInMemoryLog) {
    apptest::ProjectFolder folder;
    folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
    CWdeDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    IHistoryViewerProject* link = GetHistoryViewerProject();
    ASSERT_TRUE(link);

    // The document lists description before event text; the tables do not.
    doc.SubEventTypeCol = u"EventText";
    doc.DescriptionCol = u"Source";
    doc.AlarmTable = u"AlarmLog";
    // Names set in the document win, while empty ones fall back to the defaults, such as "TraID"
    // and "SysMsgs". The two names set above differ, so a mix-up of event text and description
    // would show.
    HisLogSqlNames names = GetHisLogSqlNames(&doc);
    EXPECT_EQ(names.Columns[HISLOG_COL_EVENTTEXT], u"EventText");
    EXPECT_EQ(names.Columns[HISLOG_COL_DESC], u"Source");
    EXPECT_EQ(names.Columns[HISLOG_COL_TRANSACTIONID], u"TraID");
    EXPECT_EQ(names.AlarmTable, u"AlarmLog");
    EXPECT_EQ(names.SysTable, u"SysMsgs");
    // Starts with a text in it, to show that the call overwrites the password and does not merely
    // leave it alone.
    CString password(u"stale");
    EXPECT_EQ(link->GetHisLogConnection(&doc, password), doc.GetLogPath() + doc.GetProjectName() + u"_HisLog.sdf");
    EXPECT_TRUE(password.IsEmpty());
    EXPECT_EQ(link->GetChildProject(&doc, u"Nobody"), nullptr);
    // Emptied again so that the default column names apply. The window's query has to match the
    // table created below, which uses those.
    doc.SubEventTypeCol.Empty();
    doc.DescriptionCol.Empty();

    // The in-memory log, read by a window through a connection of its own.
    Imdb::SetSharedMappingName(plat::FromUtf8("hislogviewer-" + std::to_string(getpid())).c_str());
    Imdb::RegisterSqlCompiler();
    // The in-memory database has to be open before the first connection. It is closed after the
    // inner block, when connection and window are gone.
    OpenIMDB();
    {
        doc.UseRoDuvariDI = true;
        std::unique_ptr<IInMemoryDatabase> c(link->CreateImdbConnection());
        ASSERT_TRUE(c);
        ASSERT_TRUE(
            c->ExecSql(u"CREATE TABLE SysMsgs (TimeCol DateTime,MSecCol Smallint,LocalCol DateTime,"
                       u"UserCol varchar(255),EventCol varchar(24),EvNumCol Smallint,EvDescCol varchar(255),"
                       u"DescCol varchar(255),CommCol varchar(255),DurCol Integer,UniID Integer,TraID Integer)"))
            << plat::ToUtf8(std::u16string_view(c->GetErrorText(c->GetLastError()).Str()));
        for (int minute = 0; minute < 3; ++minute) {
            // Minute 2, for example, gives 09:02 in TimeCol, 10:02 in LocalCol and the text
            // "Message 2".
            CString insert;
            insert.Format(u"INSERT INTO SysMsgs VALUES ('2010/01/01 09:%02d:00.0',0,'2010/01/01 10:%02d:00.0','op',"
                          u"'System',30006,'Message %d','','',0,0,0)",
                          minute, minute, minute);
            ASSERT_TRUE(c->ExecSql(insert.GetString()))
                << plat::ToUtf8(std::u16string_view(c->GetErrorText(c->GetLastError()).Str()));
        }
        DocumentScreen screen;
        screen.document = &doc;
        // The flag is global, so it is cleared again after the window has stopped.
        GetGlobalData().m_bRunning = true;
        CDrawHisLogWnd w(RECT{0, 0, 400, 300});
        w.SetScreen(&screen);
        w.RecalcPosition(nullptr, FALSE);
        // The filter applies to local time: of 10:00, 10:01 and 10:02 the last two pass, hence two
        // items below. Measured against TimeCol, which ends at 09:02, no row would pass.
        w.FilterFromDate = COleDateTime(2010, 1, 1, 10, 1, 0);
        ASSERT_TRUE(w.StartRuntime(TRUE));
        // The window loads in steps, driven by hand here. The limit of 100 makes a load that never
        // ends fail at the item count instead of hanging the test.
        for (int i = 0; w.IsLoading() && i < 100; ++i) w.LoadStep();
        CReportCtrl* control = w.GetControl();
        ASSERT_TRUE(control);
        ASSERT_EQ(control->GetItemCount(), 2) << logwndtest::U8(w.GetLoadQuery(&doc));
        // The newest row comes first, the reverse of the order of insertion.
        EXPECT_EQ(control->GetItemText(0, HISLOG_FIELD_TEXT), u"Message 2");
        EXPECT_EQ(control->GetItemText(1, HISLOG_FIELD_TEXT), u"Message 1");
        w.StopRuntime();
        GetGlobalData().m_bRunning = false;
        // The window has stopped reading by now, so the table can go and leaves nothing behind in
        // the shared database.
        ASSERT_TRUE(c->ExecSql(u"DROP TABLE SysMsgs"));
    }
    CloseIMDB();
}

}  // namespace
