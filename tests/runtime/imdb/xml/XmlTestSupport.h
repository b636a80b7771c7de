// The fixture of the XML-table tests: a database of its own under a data
// root of its own, statements run through the compiler and the XML
// library, and the rows of an XML table as text.
#pragma once

#include "platform/platform.h"

#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/Catalog.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/Interpreter.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/imdb/core/Table.h"
#include "runtime/imdb/xml/XmlOperations.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/common/SqlRows.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace xmltest {

inline std::u16string U(const std::string& s) { return plat::FromUtf8(s); }
inline std::string A(const std::u16string& s) { return plat::ToUtf8(s); }

class XmlDb : public ::testing::Test {
protected:
    void SetUp() override {
        Imdb::RegisterSqlCompiler();
        ImdbXml::RegisterXmlOperations();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string tag = std::string("ImdbXml-") + std::to_string(getpid()) + "-" + info->name();
        Imdb::SetSharedMappingName(plat::FromUtf8(tag).c_str());
        m_root = std::make_unique<testutil::ScopedDataRoot>("imdbxml");
        m_db = std::make_unique<CImdbHandle>();
        Db()->m_sharedSize = 8 << 20;
        ASSERT_EQ(Db()->Open(nullptr), 1);
    }
    void TearDown() override {
        Db()->Close();
        m_db.reset();
        m_root.reset();
    }
    CImdbConnection* Db() { return m_db->Get(); }
    const std::string& Root() { return m_root->Path(); }

    // Runs an XQuery statement; the engine's error code (0 on success).
    int32_t Xql(const std::string& statement) {
        Db()->m_lastError = 0;
        return Db()->ExecXql(U(statement).c_str()) ? 0 : (Db()->m_lastError ? Db()->m_lastError : -1);
    }
    int32_t Sql(const std::string& statement) {
        Db()->m_lastError = 0;
        return Db()->ExecSql(U(statement).c_str()) ? 0 : (Db()->m_lastError ? Db()->m_lastError : -1);
    }
    // The result rows of a query, or one line "error N" when it fails.
    testutil::Rows Query(const std::string& statement) {
        int32_t e = Xql(statement);
        if (e) return {"error " + std::to_string(e)};
        testutil::Rows rows = testutil::ImdbRows(Db());
        Db()->CloseCursor();
        return rows;
    }

    void WriteFile(const std::string& name, const std::string& bytes) {
        std::ofstream f(Root() + "/" + name, std::ios::binary);
        f << bytes;
    }
    std::string ReadFile(const std::string& name) {
        std::ifstream f(Root() + "/" + name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }

    // Node rows as "LEVEL TOKEN POSITION PATH VALUE ATTRIB NODEID"; token
    // rows as "token N name".
    std::vector<std::string> Rows(const std::string& table) {
        std::vector<std::string> out;
        ImdbTable* t = Imdb::FindTable(Db(), U(table).c_str(), 0);
        if (!t) return {"no table"};
        for (void* r = Imdb::FirstRow(t); r; r = Imdb::NextRow(t, r)) {
            int64_t level = ImdbXml::Level(r);
            int32_t n = 0;
            const char16_t* v = ImdbXml::ValueOf(t, r, &n);
            std::string value = v ? A(std::u16string(v, size_t(n))) : "NULL";
            if (level == 0) {
                out.push_back("token " + std::to_string(ImdbXml::Token(r)) + " " + value);
                continue;
            }
            int32_t pl = 0;
            const char16_t* p = ImdbXml::PathOf(t, r, &pl);
            out.push_back(std::to_string(level) + " " + std::to_string(ImdbXml::Token(r)) + " " +
                          std::to_string(ImdbXml::Position(r)) + " " + A(std::u16string(p, size_t(pl))) + " " + value +
                          (ImdbXml::IsAttribute(r) ? " @" : "") + " #" + std::to_string(ImdbXml::NodeId(r)));
        }
        return out;
    }
    // The table as compact XML text (the text export).
    std::string Xml(const std::string& table) {
        ImdbTable* t = Imdb::FindTable(Db(), U(table).c_str(), 0);
        if (!t) return "no table";
        ImdbCell operand{};
        operand.type = kCellColumn;
        operand.table = t;
        ImdbWord program[] = {0,
                              Imdb::OpcodeWord(kOpPushOperand),
                              reinterpret_cast<ImdbWord>(&operand),
                              Imdb::OpcodeWord(229),
                              Imdb::OpcodeWord(kOpStop),
                              0};
        ImdbTable* tables[] = {t, nullptr};
        if (!Db()->ExecProgram(program, tables, false)) return "error " + std::to_string(Db()->m_lastError);
        int32_t n = 0;
        const char16_t* text = ImdbXml::TextResult(*Db()->m_interpreter, &n);
        return text ? A(std::u16string(text, size_t(n))) : "";
    }
    // The node rows only.
    std::vector<std::string> Nodes(const std::string& table) {
        std::vector<std::string> all = Rows(table), out;
        for (auto& r : all)
            if (r.rfind("token ", 0) != 0) out.push_back(r);
        return out;
    }

private:
    std::unique_ptr<testutil::ScopedDataRoot> m_root;
    std::unique_ptr<CImdbHandle> m_db;
};

}  // namespace xmltest
