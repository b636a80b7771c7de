#include "platform/platform.h"

#include "runtime/logic/il/ILCodeHost.h"

#include "platform/mfc/Archive.h"
#include "runtime/logic/objects/CodeFile.h"
#include "runtime/drawing/core/CodeBlocks.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/logic/basic/ScriptCode.h"
#include "runtime/logic/il/ILCode.h"
#include "runtime/logic/il/ILOwner.h"
#include "runtime/rtdb/DBVariablePlusBit.h"

#include <memory>

namespace {

IObjectILThread* g_thread = nullptr;

// What a program of a screen or an object sees of its owner: the owner's
// name in messages, the owner's scope for its variables.
class CILOwnerBridge : public CPropertyBaseUpdater, public IILCodeOwner, public ICodeFileOwner {
public:
    CString GetCodeFileName() override { return GetCodeFileOf(owner); }
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override {
        if (owner) return owner->GetObjectInfo(name, typeText, noMarker);
        name.Empty();
        typeText.Empty();
        return 0;
    }
    int GetStateImage() override { return -1; }
    void Remove(BOOL, BOOL) override {}
    CWdeDoc* GetProjectDoc() override { return owner ? owner->GetProjectDoc() : nullptr; }
    // The owner's scope reaches the project's database itself.
    CDBVariableDoc* GetILDatabase() override { return nullptr; }
    // GetILProjectBuild keeps its default (unknown): a screen's or object's
    // program is compiled again from its text whenever it is bound.
    BOOL FindILLocalReference(const CString& name, rtdb::VariableReference& reference) override {
        if (!resolve) return FALSE;
        BYTE bit = 255;
        reference.variable = resolve(name, bit);
        reference.bit = bit;
        return reference.variable != nullptr;
    }

    CPropertyBaseUpdater* owner = nullptr;
    ILVariableResolver resolve;  // set while the program is being bound
};

// A program of a screen or an object, with its place on the logic thread.
class CHostedILCode final : public CILCode {
public:
    explicit CHostedILCode(CPropertyBaseUpdater* owner) {
        bridge.owner = owner;
        Owner = &bridge;
    }
    ~CHostedILCode() override { TakeOff(); }

    // Off the thread; false while the thread still executes it.
    bool TakeOff() {
        if (!onThread) return true;
        const bool off = !g_thread || g_thread->RemoveProgram(project, this);
        if (off) onThread = false;
        return off;
    }
    void PutOn() {
        if (!onThread && g_thread) onThread = g_thread->AddProgram(project, this);
    }

    CILOwnerBridge bridge;
    CWdeDoc* project = nullptr;
    bool started = false;
    bool onThread = false;
};

CHostedILCode* Hosted(CILCode& code) { return dynamic_cast<CHostedILCode*>(&code); }

class CCodeBlockHost : public ICodeBlockHost {
public:
    CScriptCode* SerializeScript(CPropertyBaseUpdater& owner, CScriptCode* code, CArchive& ar) override {
        if (ar.IsStoring()) {
            if (code) {
                code->Serialize(ar);
            } else {
                CScriptCode empty(&owner);
                empty.Serialize(ar);
            }
            return code;
        }
        std::unique_ptr<CScriptCode> made;
        if (!code) {
            made = std::make_unique<CScriptCode>(&owner);
            code = made.get();
        }
        code->Serialize(ar);  // a throw leaves a made code to the guard
        made.release();
        if (code->IsEmpty()) {
            delete code;
            return nullptr;
        }
        return code;
    }

    CILCode* SerializeIL(CPropertyBaseUpdater& owner, CILCode* code, CArchive& ar) override {
        if (ar.IsStoring()) {
            if (code) {
                code->Serialize(ar);
            } else {
                CHostedILCode empty(&owner);
                empty.Serialize(ar);
            }
            return code;
        }
        std::unique_ptr<CILCode> made;
        if (!code) {
            made = std::make_unique<CHostedILCode>(&owner);
            code = made.get();
        }
        code->Serialize(ar);
        made.release();
        return KeptWithText(code);
    }

    CILCode* ReadILXML(CPropertyBaseUpdater& owner, CILCode* code, markup::CMarkupArchive& ar) override {
        // Without its element the program's tables are not looked for: an
        // element of the same name may belong to someone else.
        ar.ResetMainPos();
        const bool present = ar.FindElem(u"ILCode");
        ar.ResetMainPos();
        if (!present) {
            DeleteIL(code);
            return nullptr;
        }
        if (!code) code = new CHostedILCode(&owner);
        code->SerializeXML(ar);
        ar.ResetMainPos();
        return KeptWithText(code);
    }

    void WriteILXML(CPropertyBaseUpdater& owner, CILCode& code, markup::CMarkupArchive& ar, bool compile) override {
        // A running program keeps the records the thread executes.
        CHostedILCode* hosted = Hosted(code);
        if (compile && !(hosted && hosted->started)) {
            code.FreeCompiledCode();
            code.Compile(OwnerOf(code, owner), FALSE);
        }
        code.SerializeXML(ar);
    }

    CILCode* CopyIL(CPropertyBaseUpdater& owner, CILCode* target, const CILCode* source) override {
        if (!source || source->ILCode.IsEmpty()) {
            DeleteIL(target);
            return nullptr;
        }
        if (!target) target = new CHostedILCode(&owner);
        StopIL(*target);  // the thread must not run a program being replaced
        target->CopyFrom(*source);
        return target;
    }

    CILCode* SetILText(CPropertyBaseUpdater& owner, CILCode* target, const CString& text, int first,
                       int second) override {
        if (text.IsEmpty()) {
            DeleteIL(target);
            return nullptr;
        }
        if (!target) target = new CHostedILCode(&owner);
        if (target->ILCode != text) {
            StopIL(*target);
            target->FreeCompiledCode();
        }
        target->ILCode = text;
        target->StartSel = first;
        target->SelLength = second;
        return target;
    }

    void DeleteIL(CILCode* code) override {
        if (!code) return;
        CHostedILCode* hosted = Hosted(*code);
        // Still executing after the wait: deleting it would pull the
        // program from under the thread; it is left to the process end.
        if (hosted && !hosted->TakeOff()) return;
        delete code;
    }

    const CString& GetILText(const CILCode& code, int* first, int* second) override {
        if (first) *first = int(code.StartSel);
        if (second) *second = int(code.SelLength);
        return code.ILCode;
    }

    void GetILVariables(CPropertyBaseUpdater& owner, CILCode& code, CStringList& names) override {
        CHostedILCode* hosted = Hosted(code);
        // A running program keeps the records it was bound with.
        if (!(hosted && hosted->started)) code.Compile(OwnerOf(code, owner), FALSE);
        for (const auto& [number, name] : code.Variables)
            if (!name.IsEmpty() && !names.Find(name)) names.AddTail(name);
    }

    bool StartIL(CPropertyBaseUpdater& owner, CILCode& code, const ILVariableResolver& resolve) override {
        CHostedILCode* hosted = Hosted(code);
        if (!hosted) return false;
        StopIL(code);
        hosted->bridge.owner = &owner;
        hosted->bridge.resolve = resolve;
        const BOOL prepared = code.PrepareRun(&hosted->bridge);
        hosted->bridge.resolve = nullptr;
        if (!prepared) return false;
        hosted->started = true;
        hosted->project = owner.GetProjectDoc();
        hosted->PutOn();
        return true;
    }

    void StopIL(CILCode& code) override {
        CHostedILCode* hosted = Hosted(code);
        if (!hosted || !hosted->started) return;
        // A program the thread still executes keeps its links; they go with
        // the program.
        if (!hosted->TakeOff()) return;
        hosted->started = false;
        code.ClearVariableLinks();
    }

    void SuspendIL(CILCode& code, bool suspend) override {
        CHostedILCode* hosted = Hosted(code);
        if (!hosted || !hosted->started) return;
        for (auto& [number, link] : code.Links)
            if (link) link->SetInUseCounted(suspend ? TRUE : FALSE);
        if (suspend)
            hosted->TakeOff();
        else
            hosted->PutOn();
    }

private:
    static CILCode* KeptWithText(CILCode* code) {
        if (code->ILCode.IsEmpty()) {
            delete code;
            return nullptr;
        }
        return code;
    }
    static CPropertyBaseUpdater* OwnerOf(CILCode& code, CPropertyBaseUpdater& owner) {
        CHostedILCode* hosted = Hosted(code);
        return hosted ? static_cast<CPropertyBaseUpdater*>(&hosted->bridge) : &owner;
    }
};

CCodeBlockHost g_host;

}  // namespace

void InstallCodeBlockHost(IObjectILThread* thread) {
    g_thread = thread;
    SetCodeBlockHost(&g_host);
}

void UninstallCodeBlockHost() {
    if (GetCodeBlockHost() == &g_host) SetCodeBlockHost(nullptr);
    g_thread = nullptr;
}
