// Fixtures of the IL tests: an owner that resolves names in a running test
// database (with optional local variables of its own), and helpers that
// compile a text and run whole scans of a program on the test's thread.
#pragma once

#include "platform/platform.h"

#include "runtime/logic/il/ILCode.h"
#include "runtime/logic/il/ILCompiler.h"
#include "runtime/logic/il/ILInterpreter.h"
#include "runtime/logic/il/ILOwner.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/TestUpdater.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace iltest {

// BIT X Y Z Q S1 B C, SIGNDWORD N M, DOUBLE F G, STRING Text, an array of
// four SIGNDWORDs and a BIT local to the owner.
inline const char16_t kVariables[] =
    u"<Variable><Name Type=\"0\" AreaType=\"1\" Address=\"0\">X</Name></Variable>"
    u"<Variable><Name Type=\"0\" AreaType=\"1\" Address=\"1\">Y</Name></Variable>"
    u"<Variable><Name Type=\"0\" AreaType=\"1\" Address=\"2\">Z</Name></Variable>"
    u"<Variable><Name Type=\"0\" AreaType=\"1\" Address=\"3\">Q</Name></Variable>"
    u"<Variable><Name Type=\"0\" AreaType=\"1\" Address=\"4\">S1</Name></Variable>"
    u"<Variable><Name Type=\"0\" AreaType=\"1\" Address=\"5\">B</Name></Variable>"
    u"<Variable><Name Type=\"0\" AreaType=\"1\" Address=\"6\">C</Name></Variable>"
    u"<Variable><Name Type=\"5\" AreaType=\"1\" Address=\"8\">N</Name></Variable>"
    u"<Variable><Name Type=\"5\" AreaType=\"1\" Address=\"12\">M</Name></Variable>"
    u"<Variable><Name Type=\"8\" AreaType=\"1\" Address=\"16\">F</Name></Variable>"
    u"<Variable><Name Type=\"8\" AreaType=\"1\" Address=\"24\">G</Name></Variable>"
    u"<Variable><Name Type=\"9\" AreaType=\"1\" Address=\"32\" Bit=\"8\">Text</Name></Variable>"
    u"<Variable><Name Type=\"10\" ElementType=\"5\" AreaType=\"1\" Address=\"48\" Bit=\"4\">Arr</Name></Variable>"
    u"<Variable><Name Type=\"0\" AreaType=\"1\" Address=\"80\">Local</Name></Variable>";

class CTestILOwner : public testutil::CTestUpdater, public IILCodeOwner {
public:
    explicit CTestILOwner(CDBVariableDoc* database)
        : testutil::CTestUpdater(u"Panel", u"Screen"), m_database(database) {}
    CDBVariableDoc* GetILDatabase() override { return m_database; }
    LONG GetILProjectBuild() override { return Build; }
    BOOL FindILLocalReference(const CString& name, rtdb::VariableReference& reference) override {
        auto it = Locals.find(name.Str());
        if (it == Locals.end()) return FALSE;
        reference.variable = it->second;
        reference.bit = 255;
        return TRUE;
    }
    LONG Build = -1;
    std::map<std::u16string, CDBVariableObj*> Locals;

private:
    CDBVariableDoc* m_database;
};

class ILFixture : public ::testing::Test {
protected:
    ILFixture() : db(kVariables), owner(db.db.get()) {}

    ILCompileOutput Compile(const char16_t* text, BOOL strict = TRUE) {
        ILNameTable variables, labels;
        ILCompileOutput out;
        CompileILText(text, out, &owner, variables, labels, strict);
        return out;
    }
    // Runs slices until the given number of scans has completed (or the
    // program stopped); the number of slices it took.
    int RunScans(CILCode& program, int scans) {
        int slices = 0;
        for (int done = 0; done < scans && !program.IsStopped() && slices < 100000;) {
            RunILSlice(program);
            ++slices;
            if (program.Machine.index == 0) ++done;
        }
        return slices;
    }
    void Set(const char16_t* name, double value) { db[name]->SetValueDouble(value, nullptr); }
    double Get(const char16_t* name) { return db[name]->GetValueAsDouble(); }

    testutil::CTestDatabase db;
    CTestILOwner owner;
};

}  // namespace iltest
