// libFuzzer target for the XML side of the in-memory database: the first
// byte chooses what the rest is. Even: an XML file, loaded into an XML
// table (from the file and as statement text). Odd: an XQuery statement
// (8-bit units, then UTF-16 pairs), compiled and run against a small
// document. Every run must end with success or an error code that has a
// text, and the tables stay readable.
#include "platform/platform.h"

#include "platform/win32/PathMap.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/imdb/xml/XmlOperations.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

CImdbConnection* Db() {
    static std::unique_ptr<CImdbHandle> handle;
    if (!handle) {
        std::string root = "/tmp/imdbxmlfuzz-" + std::to_string(getpid());
        std::filesystem::create_directories(root);
        plat::SetDataRoot(root);
        Imdb::SetSharedMappingName(plat::FromUtf8("ImdbXmlFuzz-" + std::to_string(getpid())).c_str());
        Imdb::RegisterSqlCompiler();
        ImdbXml::RegisterXmlOperations();
        handle = std::make_unique<CImdbHandle>();
        handle->Get()->m_sharedSize = 8 << 20;
        if (!handle->Get()->Open(nullptr)) std::abort();
        std::ofstream(root + "/doc.xml") << "<r a=\"1\"><b>x</b><b k=\"2\">12<c>y</c></b><d/></r>";
        handle->Get()->ExecSql(u"CREATE TABLE S (ID INT, V VARCHAR(10))");
        handle->Get()->ExecSql(u"INSERT INTO S VALUES (1, 'one')");
    }
    return handle->Get();
}

void Check(CImdbConnection* c, int32_t ok) {
    if (ok) {
        while (c->FetchNextRow())
            for (int32_t i = 1; i <= c->GetColumnCount(); ++i) c->GetColumnString(i);
        c->CloseCursor();
        return;
    }
    int32_t e = c->m_lastError;
    if (e <= 0 || std::u16string(Imdb::GetErrorText(e)) == u"Unknown Error code") std::abort();
}

void Fresh(CImdbConnection* c) {
    c->ExecXql(u"DROP TABLE X");
    if (!c->ExecXql(u"CREATE TABLE X")) std::abort();
    if (!c->ExecXql(u"LOAD 'doc.xml' INTO X")) std::abort();
}

void RunStatement(const std::u16string& text) {
    CImdbConnection* c = Db();
    Fresh(c);
    Check(c, c->ExecXql(text.c_str()));
    // What is left is still a table that exports and queries.
    Check(c, c->ExecXql(u"FOR $n IN X/* RETURN {name($n)}, $n/text()"));
    Check(c, c->ExecXql(u"SAVE X INTO 'out.xml'"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    CImdbConnection* c = Db();
    if ((data[0] & 1) == 0) {
        std::ofstream(plat::DataRoot() + "/in.xml", std::ios::binary)
            .write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
        Fresh(c);
        Check(c, c->ExecXql(u"LOAD 'in.xml' INTO X"));
        Check(c, c->ExecXql(u"LOAD 'in.xml//b' INTO X"));
        std::u16string text = u"INSERT '";
        for (size_t i = 1; i < size; ++i) text.push_back(data[i] == '\'' ? u'"' : char16_t(data[i]));
        text += u"' INTO X";
        Check(c, c->ExecXql(text.c_str()));
        Check(c, c->ExecXql(u"SAVE X INTO 'out.xml'"));
        return 0;
    }
    if (size > 4096) return 0;
    RunStatement(std::u16string(data + 1, data + size));
    std::u16string units;
    for (size_t i = 1; i + 1 < size; i += 2) units.push_back(char16_t(data[i] | (data[i + 1] << 8)));
    if (units.find(u'\0') == std::u16string::npos) RunStatement(units);
    return 0;
}
