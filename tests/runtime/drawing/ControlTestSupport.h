// What the control tests share: a screen whose names resolve to real
// variables, the variable database's services with a logged-on user, a
// command action that records what ran, and a pump for timer messages.
#pragma once

#include "platform/platform.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win32/MessageQueue.h"
#include "platform/ui/WinUser.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/RecordServices.h"
#include "tests/common/WaitUntil.h"
#include "tests/runtime/drawing/FakeScreen.h"
#include "tests/common/StoredForms.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace controltest {

using testutil::LoadBinary;
using testutil::SaveBinary;
using testutil::SaveXML;

// An object's own XML inside <obj kind="...">, as a screen file holds it.
inline std::unique_ptr<CDrawObj> LoadXML(const CString& doc, IDrawScreen* screen = nullptr) {
    // The lookup by kind name further down needs the kinds to be registered first.
    RegisterDrawObjectKinds();
    markup::CMarkupArchive ar(0);
    EXPECT_TRUE(ar.SetDoc(doc.GetString()));
    EXPECT_TRUE(ar.FindElem(u"obj"));
    std::unique_ptr<CDrawObj> object(CreateDrawObjectByName(ar.GetAttrib(u"kind"), 0));
    EXPECT_TRUE(object) << "kind " << plat::ToUtf8(std::u16string_view(ar.GetAttrib(u"kind").Str()));
    if (!object) return nullptr;
    // The screen is attached before the settings are read, so that the object already has it while
    // it loads. The default is no screen.
    object->SetScreen(screen);
    ar.IntoElem();
    object->SerializeXML(ar);
    return object;
}

// State shared between a test and the callbacks that SetUp installs. A test changes the first two
// fields to alter what the services answer and reads the third to see what ran.
struct World {
    // All 32 bits are set by default, so the logged-on user shares a bit with every mask that is
    // not zero.
    DWORD userMask = 0xFFFFFFFF;
    bool passwords = false;
    std::vector<std::u16string> ran;  // the "synoptic" attribute of every command run
};

// The static inside an inline function is one object for the whole program, so callbacks without
// captures reach the same state as the test.
inline World& TheWorld() {
    static World world;
    return world;
}

// Gives a distinct, stable address that serves only as a handle. There is no document behind it,
// so code under test may pass it on to the services below but must not look inside.
inline CDBVariableDoc* Database() {
    alignas(8) static char tag[8];
    return reinterpret_cast<CDBVariableDoc*>(tag);
}
inline CWdeDoc* Project() {
    alignas(8) static char tag[8];
    return reinterpret_cast<CWdeDoc*>(tag);
}

// A screen whose variable names resolve to the fixture's variables.
class VariableScreen : public FakeScreen {
public:
    // A bit of 255 stands for the whole variable. "Level.3" looks up "Level" and sets bit to 3.
    // The text after the dot must be a number, because std::stoi throws otherwise, and an unknown
    // name gives null.
    CDBVariableObj* GetVariableReference(const CString& name, BYTE& bit) override {
        bit = 255;
        std::u16string n = name.Str();
        const size_t dot = n.find(u'.');
        if (dot != std::u16string::npos) {
            bit = static_cast<BYTE>(std::stoi(std::string(n.begin() + dot + 1, n.end())));
            n = n.substr(0, dot);
        }
        auto it = variables.find(n);
        return it == variables.end() ? nullptr : it->second;
    }
    CWdeDoc* GetProjectDocument() override { return Project(); }
    // Holds plain pointers that the map does not free; the fixture's TearDown deletes them.
    std::map<std::u16string, CDBVariableObj*> variables;
};

// A command the fixture's action records: "<CommandType synoptic=..."
inline CString Command(const char16_t* tag) {
    // The tag is inserted as it is, without escaping, so it must not contain quotes or markup
    // characters.
    return CString(u"<CommandType synoptic=\"") + tag + u"\" action=\"0\">Synoptic</CommandType>";
}

class ControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The state outlives each test, so it is put back to its defaults before anything can read
        // it.
        TheWorld() = World();
        rtdb::DatabaseServices db;
        db.GetProjectDoc = [](CDBVariableDoc*) { return Project(); };
        rtdb::SetDatabaseServices(db);
        rtdb::ProjectServices ps;
        ps.GetActiveUserMask = [](CWdeDoc*, DWORD& mask) -> BOOL {
            mask = TheWorld().userMask;
            return TRUE;
        };
        ps.IsPasswordMngEnabled = [](CWdeDoc*) -> BOOL { return TheWorld().passwords; };
        rtdb::SetProjectServices(ps);
        // The action table outlives the test, so the earlier entry is kept here and put back by
        // TearDown.
        m_previousAction = GetCommandAction(enum_ct_synoptic);
        SetCommandAction(enum_ct_synoptic, [](CCommandInterpreter& c, CWdeDoc*, CPropertyBaseUpdater*) -> BOOL {
            TheWorld().ran.push_back(c.GetAttribute(u"synoptic").Str());
            return TRUE;
        });
        GetGlobalData().m_bRunning = true;
    }
    void TearDown() override {
        GetGlobalData().m_bRunning = false;
        SetCommandAction(enum_ct_synoptic, m_previousAction);
        // The variables go while the services are still installed, so a destructor that asks for
        // the project still gets an answer.
        for (auto& [name, v] : screen.variables) delete v;
        screen.variables.clear();
        rtdb::SetDatabaseServices({});
        rtdb::SetProjectServices({});
    }

    // Creates a variable that the screen can resolve by name. The screen's map keeps the pointer
    // for TearDown to delete, so each name may be added only once per test.
    CDBVariableObj* AddVariable(const char16_t* name, BYTE type) {
        auto* v = new CDBVariableObj(Database(), type, enum_VAR_AREA_FLAG, 0, 0, nullptr);
        v->Name = name;
        v->Shared = false;
        v->Retentive = false;
        v->Defined = true;
        EXPECT_TRUE(v->InitValue());
        screen.variables[name] = v;
        return v;
    }
    static double Read(CDBVariableObj* v) {
        VARIANT out;
        VariantInit(&out);
        v->GetValue(&out, FALSE);
        // Booleans are handled before the conversion because VARIANT_TRUE is -1 and would come out
        // as -1.0 instead of 1.0.
        if (out.vt == VT_BOOL) return out.boolVal ? 1.0 : 0.0;
        VariantChangeType(&out, &out, 0, VT_R8);
        const double x = out.dblVal;
        VariantClear(&out);
        return x;
    }
    static CString ReadText(CDBVariableObj* v) {
        VARIANT out;
        VariantInit(&out);
        v->GetValue(&out, FALSE);
        VariantChangeType(&out, &out, 0, VT_BSTR);
        // The text is copied before VariantClear frees the BSTR, and a null BSTR counts as empty
        // text.
        CString s = out.bstrVal ? CString(std::u16string(out.bstrVal)) : CString();
        VariantClear(&out);
        return s;
    }
    static void Write(CDBVariableObj* v, double x) { v->SetValueDouble(x, nullptr); }
    static void WriteText(CDBVariableObj* v, const char16_t* text) {
        VARIANT in;
        VariantInit(&in);
        in.vt = VT_BSTR;
        in.bstrVal = SysAllocString(text);
        v->SetValue(&in, nullptr, FALSE);
        // Frees the string allocated above, which still belongs to this function after the call.
        VariantClear(&in);
    }
    // Runs the screen's change processing for every queued object.
    void Tick() {
        // The queue holds plain pointers, so a queued object must still exist when this runs.
        for (CDrawObj* object : screen.TakeQueue()) object->ProcessPendingChanges();
    }
    // Pumps this thread's messages (timers) until the condition holds.
    static bool PumpUntil(const std::function<bool()>& done, DWORD ms) {
        // Timer messages reach their handlers only when this thread dispatches them, so a plain
        // sleep would never let the condition come true. Each poll empties the message queue first
        // and then tests the condition.
        return testutil::WaitUntil(
            [&] {
                MSG msg;
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
                return done();
            },
            ms, 2);
    }

    VariableScreen screen;
    CommandAction m_previousAction = nullptr;
};

}  // namespace controltest
