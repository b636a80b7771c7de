// CDBVariableDoc: dynamic variables: references that name a data source
// ("[DRV]" driver address, "[ARV]" array element, "[OPC]" item, "[NET]"
// remote variable) get a variable made at run time, named after their kind
// and connected to the source; and the reference scope through which the
// shared reference grammar reads this database.
#include "platform/platform.h"

#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/ExpressionRegistrar.h"
#include "runtime/rtdb/DBVarObjCmdTarget.h"
#include "runtime/rtdb/ProjectDriver.h"
#include "runtime/rtdb/RecordServices.h"
#include "runtime/rtdb/InUseNotifier.h"
#include "runtime/rtdb/OPCClientLink.h"
#include "runtime/rtdb/StructObj.h"
#include "runtime/rtdb/VariableReference.h"
#include "runtime/foundation/GlobalData.h"

namespace {

// The type of a new tag from its source's VARIANT type (the array flag aside).
BYTE TypeOfVariant(VARTYPE vt) {
    // The flag is masked out, so VT_ARRAY | VT_R4 gives the float type just as VT_R4 does. Types
    // without a case, such as VT_UI2, become a word.
    switch (vt & ~VT_ARRAY) {
    case VT_BOOL: return enum_VAR_TYPE_BIT;
    case VT_I1: return enum_VAR_TYPE_SIGNBYTE;
    case VT_UI1: return enum_VAR_TYPE_BYTE;
    case VT_I2: return enum_VAR_TYPE_SIGNWORD;
    case VT_I4: return enum_VAR_TYPE_SIGNDWORD;
    case VT_UI4: return enum_VAR_TYPE_DWORD;
    case VT_R4: return enum_VAR_TYPE_FLOAT;
    case VT_R8: return enum_VAR_TYPE_DOUBLE;
    case VT_BSTR: return enum_VAR_TYPE_STRING;
    default: return enum_VAR_TYPE_WORD;
    }
}

// Ignores case, so "[drv]" counts as "[DRV]". A text shorter than the prefix is no match.
bool HasPrefix(const CString& text, const char16_t* prefix) {
    const int n = CString(prefix).GetLength();
    return text.GetLength() >= n && text.Left(n).CompareNoCase(prefix) == 0;
}

void LogSystem(UINT id, const CString& a, const CString& b = CString(), const CString& c = CString()) {
    GetGlobalData().LogSystemText(FormatResourceString(id, a, b, c), LOG_COLOUR_NORMAL);
}

}  // namespace

// The database as the reference grammar sees it.
class CDBVariableDoc::CScope : public rtdb::CReferenceScope {
public:
    // The scope borrows the database and is owned by it through m_scope.
    explicit CScope(CDBVariableDoc& db) : m_db(db) {}
    CDBVariableObj* LookupVariable(const CString& name) override { return m_db.FindVariable(name); }
    BOOL LookupRenamed(const CString& oldName, CString& newName) override {
        return m_db.EnableRenamingMng && m_db.RenamedVariables.Lookup(oldName, newName);
    }
    // The lock covers the search alone. The tag stays valid afterwards, because even discarded
    // tags are kept until DestroyDynamicTags.
    CDBVariableObj* LookupDynamicName(const CString& name) override {
        EnterCriticalSection(&m_db.DynamicTagsLock);
        CDBVariableObj* found = FindVariableIn(m_db.DynamicTagsByName, name);
        LeaveCriticalSection(&m_db.DynamicTagsLock);
        return found;
    }
    // The grammar's create flag arrives in GetDynamicVariable as its allowExpression argument. An
    // empty server name is passed as null.
    CDBVariableObj* GetDynamicVariable(const CString& text, BYTE type, BOOL create, const CString& server) override {
        return m_db.GetDynamicVariable(text, type, create, server.IsEmpty() ? nullptr : server.GetString());
    }
    // With neither parent nor child scopes, a reference is resolved within this one database.
    CReferenceScope* ParentScope() override { return nullptr; }
    CReferenceScope* ChildScope(const CString& childName) override { return nullptr; }
    BOOL IsProjectRunning() override { return m_db.DatabaseRunning != 0; }
    BOOL IsDatabaseRunning() override { return m_db.DatabaseRunning != 0; }
    CString ChildNetworkServer() override { return CString(); }
    BOOL CheckAreaAddress(CDBVariableObj* variable) override { return m_db.CheckAreaAddress(variable); }
    BOOL CreateStructMembers(CDBVariableObj* structure) override { return m_db.CreateStructMembers(structure); }
    // Gives null while the structure has no StructCopy, so its members have to be created before
    // the search.
    CDBVariableObj* FindMember(CDBVariableObj* structure, const CString& member) override {
        return structure->StructCopy ? structure->StructCopy->FindMember(member) : nullptr;
    }
    CDBVariableObj* RegisterExpression(const CString& text, CDBVariableObj* context) override {
        IExpressionRegistrar* registrar = GetExpressionRegistrar(&m_db);
        return registrar ? registrar->RegisterExpression(text, context) : nullptr;
    }

private:
    CDBVariableDoc& m_db;
};

// Must run before the first reference is looked up: FindReference, GetVariableReference and the
// others use m_scope without a test.
void CDBVariableDoc::CreateScope() { m_scope = new CScope(*this); }

void CDBVariableDoc::DestroyScope() {
    delete m_scope;
    m_scope = nullptr;
}

CDBVariableObj* CDBVariableDoc::FindReference(const CString& text, BOOL allowExpression, BOOL allowDynamicNames,
                                              BOOL allowChildRedirect) {
    return rtdb::FindVariable(*m_scope, text, allowExpression, allowDynamicNames, allowChildRedirect);
}

rtdb::VariableReference CDBVariableDoc::GetVariableReference(const CString& text, BOOL allowExpression) {
    return rtdb::GetVariableReference(*m_scope, text, allowExpression);
}

void CDBVariableDoc::GetRenamedVariableName(CString& text) { rtdb::GetRenamedVariableName(*m_scope, text); }

// ---- Parsing ----------------------------------------------------------------

int CDBVariableDoc::ParseOPCReference(const CString& reference, CString& node, CString& server, CString& item,
                                      BOOL logErrors) {
    // Like the other three parsers this returns 0 for another kind of reference, -1 for a
    // malformed one and 1 when the parts are filled in, so callers can try one after another. The
    // parts are an optional node, set off by the double separator in front, then the server and
    // the item, parted by single separators.
    CString text = CString(plat::Trim(reference.Str(), plat::kBlanksAndLineEnds));
    if (!HasPrefix(text, u"[OPC]")) return 0;
    text = text.Mid(5);
    const CString single(SinglePathSeparator);
    int last = -1;
    // The item begins after the last separator, so an item name cannot contain one, while the text
    // before it may.
    for (int i = text.Find(single); i >= 0; i = text.Find(single, i + 1)) last = i;
    // Refuses a text without a separator, one with nothing before it, and one that ends with it
    // and so names no item.
    if (last <= 0 || last == text.GetLength() - 1) {
        if (logErrors) LogSystem(1054, reference);
        return -1;
    }
    item = text.Mid(last + 1);
    CString head = text.Left(last);
    // An empty node tells the caller that the reference named none.
    node.Empty();
    if (head.Find(DoublePathSeparator) == 0) {
        head = head.Mid(DoublePathSeparator.GetLength());
        int sep = head.Find(single);
        // After the double separator both node and server are required. A head without a further
        // separator names just one of them and is refused.
        if (sep < 0) {
            if (logErrors) LogSystem(1054, reference);
            return -1;
        }
        node = head.Left(sep);
        head = head.Mid(sep + 1);
    }
    server = head;
    if (server.IsEmpty()) {
        if (logErrors) LogSystem(1054, reference);
        return -1;
    }
    return 1;
}

// The first dot ends the driver's name, so the settings may hold dots: "[DRV]Abc.S=1.A=2" gives
// the driver "Abc" and the settings "S=1.A=2". Either part being empty gives -1.
int CDBVariableDoc::ParseDriverReference(const CString& reference, CString& driver, CString& settings) {
    CString text = CString(plat::Trim(reference.Str(), plat::kBlanksAndLineEnds));
    if (!HasPrefix(text, u"[DRV]")) return 0;
    text = text.Mid(5);
    int dot = text.Find(u'.');
    if (dot <= 0 || dot == text.GetLength() - 1) return -1;
    driver = text.Left(dot);
    settings = text.Mid(dot + 1);
    return 1;
}

// "[NET]\\Srv\Var1" leaves "\\Srv\Var1", whose last backslash is at 5: the variable is "Var1" and
// the server the 3 characters from 2, "Srv". Without two leading backslashes, or with nothing
// between them and the variable, the server stays empty and the answer is still 1.
int CDBVariableDoc::ParseNetworkReference(const CString& reference, CString& server, CString& variable) {
    CString text = CString(plat::Trim(reference.Str(), plat::kBlanksAndLineEnds));
    if (!HasPrefix(text, u"[NET]")) return 0;
    text = text.Mid(5);
    int last = text.ReverseFind(u'\\');
    if (last < 0 || last == text.GetLength() - 1) return -1;
    variable = text.Mid(last + 1);
    server.Empty();
    if (text.Left(2) == u"\\\\" && last > 1) server = text.Mid(2, last - 2);
    return 1;
}

// "[ARV]Arr\3" gives the array "Arr" and the index 3; anything after a further backslash is
// ignored. The index is not range-checked here, as the array is not known yet, and it is left
// untouched when the answer is -1.
int CDBVariableDoc::ParseArrayReference(const CString& reference, CString& array, int& index) {
    CString text = CString(plat::Trim(reference.Str(), plat::kBlanksAndLineEnds));
    if (!HasPrefix(text, u"[ARV]")) return 0;
    text = text.Mid(5);
    int sep = text.Find(u'\\');
    if (sep <= 0) return -1;
    array = text.Left(sep);
    CString rest = text.Mid(sep + 1);
    int end = rest.Find(u'\\');
    if (end >= 0) rest = rest.Left(end);
    // Digits alone rule out a sign, and nine of them make at most 999999999, which fits an int, so
    // std::stol cannot fail.
    if (rest.IsEmpty() || rest.GetLength() > 9 || rest.SpanIncluding(u"0123456789").GetLength() != rest.GetLength())
        return -1;
    index = static_cast<int>(std::stol(rest.ToUtf8()));
    return 1;
}

// ---- Creation ---------------------------------------------------------------

void CDBVariableDoc::MakeUniqueDynamicName(CString& name) {
    // The name comes in as the kind and is tried as it is first: "DRV", then "DRV1", "DRV2" and so
    // on, past project variables, former names of renamed ones and dynamic tags. The counter runs
    // on from one search to the next. Nothing is reserved here, which is why CreateDynamicVariable
    // tests the name again when it registers the tag.
    const CString kind = name;
    UINT n = 0;
    auto next = [&] { name.Format(u"%s%u", kind.GetString(), ++n); };
    CString renamed;
    while (FindVariable(name) || (EnableRenamingMng && RenamedVariables.Lookup(name, renamed))) next();
    EnterCriticalSection(&DynamicTagsLock);
    void* v = nullptr;
    while (DynamicTagsByName.Lookup(name, v)) next();
    LeaveCriticalSection(&DynamicTagsLock);
    // A name of 260 characters or more is replaced by a generated one.
    if (name.GetLength() >= 260) name = GetNewVariableName();
}

CDBVariableObj* CDBVariableDoc::CreateDynamicVariable(const CString& reference, const char16_t* kind, BYTE type,
                                                      BOOL skipInit, WORD count, bool* created) {
    // Cleared first, so a null result and a tag made by another thread both report false. Just the
    // caller that sees true connects the tag to its source, which keeps one tag from being
    // connected twice.
    if (created) *created = false;
    CString name = kind;
    MakeUniqueDynamicName(name);
    CDBVariableObj* tag;
    // The count decides the shape: above 0 it makes an array, or a structure for the structure
    // type, and 0 makes a single variable. Element types 1 to 8 are kept and others become bytes,
    // so type 9 with a count of 10 makes an array of 10 bytes.
    if (count > 0 && type != enum_VAR_TYPE_STRUCT) {
        tag = new CDBVariableObj(this, enum_VAR_TYPE_ARRAY, enum_VAR_TYPE_OUTPUT, 0, count, nullptr);
        tag->ElementType = type >= 1 && type <= 8 ? type : BYTE(enum_VAR_TYPE_BYTE);
    } else if (count > 0) {
        tag = new CDBVariableObj(this, enum_VAR_TYPE_STRUCT, enum_VAR_TYPE_OUTPUT, 0, count, nullptr);
    } else {
        tag = new CDBVariableObj(this, type, enum_VAR_TYPE_OUTPUT, 0, 0, nullptr);
    }
    tag->DynamicTag = true;
    tag->Retentive = false;
    tag->Shared = UseSharedDynTag != 0;
    tag->Name = name;
    tag->DynamicSettings = reference;
    // A shared tag needs a place in the output area and is refused without one. A tag that is not
    // shared skips this and becomes Defined through InitValue.
    if (tag->Shared) {
        // Room after the retentive part of the output area.
        EnterCriticalSection(&DynamicTagsLock);
        AssignFreeAddress(tag, RetOutputTo);
        tag->Defined = CheckAreaAddress(tag) != FALSE;
        LeaveCriticalSection(&DynamicTagsLock);
        // The second attempt depends on the purge having made room. PurgeDynamicTags answers
        // FALSE, so a full area leads straight to the refusal below.
        if (!tag->Defined && PurgeDynamicTags()) {
            AssignFreeAddress(tag, RetOutputTo);
            tag->Defined = CheckAreaAddress(tag) != FALSE;
        }
        if (!tag->Defined) {
            GetGlobalData().LogSystemText(u"No room in the output area for the dynamic variable '" + reference + u"'",
                                          LOG_COLOUR_NORMAL);
            // The tag is in no map yet, so no other thread can have found it and a plain delete is
            // enough.
            delete tag;
            return nullptr;
        }
    }
    // Array elements come with skipInit, because their parent and address are not set yet;
    // GetDynamicVariable initialises them after InitArrayElement.
    if (!skipInit && tag->InitValue()) tag->Defined = true;
    // Two threads may make a tag for the same new reference at once: the
    // first to register wins and the other gets the winner's tag, so a
    // reference always has one tag.
    EnterCriticalSection(&DynamicTagsLock);
    void* existing = nullptr;
    // Variables made by scripts have no reference: each is its own, kept
    // under its name.
    if (reference.IsEmpty()) {
        // The name serves as the key in both maps. DestroyDynamicTags gathers the tags from the
        // map by reference, so a tag missing there would not be deleted.
        for (UINT n = 1; DynamicTagsByName.Lookup(tag->Name, existing); ++n) tag->Name.Format(u"%s%u", kind, n);
        DynamicTagsByReference.SetAt(tag->Name, tag);
        DynamicTagsByName.SetAt(tag->Name, tag);
        LeaveCriticalSection(&DynamicTagsLock);
        if (created) *created = true;
        return tag;
    }
    // The losing thread deletes its own tag, which no one else has seen, and leaves created false,
    // so the winner alone connects the source.
    if (DynamicTagsByReference.Lookup(reference, existing)) {
        LeaveCriticalSection(&DynamicTagsLock);
        delete tag;
        return static_cast<CDBVariableObj*>(existing);
    }
    // Another reference may have taken the name since it was chosen.
    for (UINT n = 1; DynamicTagsByName.Lookup(tag->Name, existing); ++n) tag->Name.Format(u"%s%u", kind, n);
    // Both maps are filled in one hold of the lock, so no thread finds the tag by reference but
    // not by name.
    DynamicTagsByReference.SetAt(reference, tag);
    DynamicTagsByName.SetAt(tag->Name, tag);
    LeaveCriticalSection(&DynamicTagsLock);
    if (created) *created = true;
    return tag;
}

// Takes a tag whose source refused it out of both maps, so the next lookup of the reference tries
// again from the start. The tag is set aside instead of deleted, since another thread may have got
// its pointer while it was registered; DestroyDynamicTags frees it.
void CDBVariableDoc::DiscardDynamic(const CString& reference, CDBVariableObj* tag) {
    EnterCriticalSection(&DynamicTagsLock);
    DynamicTagsByReference.RemoveKey(reference);
    DynamicTagsByName.RemoveKey(tag->Name);
    tag->Defined = false;
    m_discardedDynamic.AddTail(tag);
    LeaveCriticalSection(&DynamicTagsLock);
}

void CDBVariableDoc::DestroyDynamicTags() {
    // The tags are gathered and the maps emptied in one hold of the lock, then deleted outside it.
    // They come from the map by reference and the discarded list, not from ConnectedDynamicTags:
    // that map also holds project variables with dynamic settings, which must not be deleted here.
    EnterCriticalSection(&DynamicTagsLock);
    CVariablePtrList tags;
    ForEachVariable(DynamicTagsByReference, [&](const CString&, CDBVariableObj* tag) { tags.AddTail(tag); });
    for (POSITION pos = m_discardedDynamic.GetHeadPosition(); pos;) tags.AddTail(m_discardedDynamic.GetNext(pos));
    m_discardedDynamic.RemoveAll();
    DynamicTagsByReference.RemoveAll();
    DynamicTagsByName.RemoveAll();
    ConnectedDynamicTags.RemoveAll();
    RefusedDynamicTags.RemoveAll();
    LeaveCriticalSection(&DynamicTagsLock);
    for (POSITION pos = tags.GetHeadPosition(); pos;) {
        CDBVariableObj* tag = tags.GetNext(pos);
        // An element leaves its array's list of linked variables first.
        if (CDBVariableObj* array = tag->ArrayParent) {
            EnterCriticalSection(&array->InUseLock);
            if (array->Elements) {
                if (POSITION e = array->Elements->Find(tag)) array->Elements->RemoveAt(e);
            }
            LeaveCriticalSection(&array->InUseLock);
        }
        // Has to come before the delete, while the tag still exists.
        CDBVarObjCmdTarget::OrphanObjectsOf(tag);
        delete tag;
    }
}

// Looks among the connected variables first, so a project variable already connected with the same
// settings is used instead of a new tag. The second map finds tags that exist but are not
// connected yet. Each hit renews the tick count in DynamicLink.
CDBVariableObj* CDBVariableDoc::RegisteredDynamic(const CString& reference) {
    EnterCriticalSection(&DynamicTagsLock);
    CDBVariableObj* tag = FindVariableIn(ConnectedDynamicTags, reference);
    if (!tag) tag = FindVariableIn(DynamicTagsByReference, reference);
    if (tag) tag->DynamicLink = GetTickCount();
    LeaveCriticalSection(&DynamicTagsLock);
    return tag;
}

// Registers a connected tag: without in-use management nothing would ever
// end the connection, so it holds one count for good.
CDBVariableObj* CDBVariableDoc::FinishDynamic(const CString& reference, CDBVariableObj* tag) {
    EnterCriticalSection(&DynamicTagsLock);
    if (!EnableInUseVarMng || !InUseNotifier) ++tag->InUseAux;
    // From here on RegisteredDynamic finds the tag as connected, and ConnectDynamicVariable sees
    // that its source need not be set up again.
    ConnectedDynamicTags.SetAt(reference, tag);
    tag->DynamicLink = GetTickCount();
    LeaveCriticalSection(&DynamicTagsLock);
    return tag;
}

CDBVariableObj* CDBVariableDoc::GetDynamicVariable(const CString& given, BYTE type, BOOL allowExpression,
                                                   const char16_t*) {
    // While the database is stopped the reference goes to the shared grammar, and none of the
    // source branches below is reached.
    if (!DatabaseRunning) return FindReference(given, allowExpression, TRUE, TRUE);
    const CString text = CString(plat::Trim(given.Str(), plat::kBlanksAndLineEnds));
    if (text.IsEmpty()) return nullptr;
    // The four kinds exclude each other, as each needs its own five characters at the start of the
    // trimmed text.
    const bool drv = HasPrefix(text, u"[DRV]"), arv = HasPrefix(text, u"[ARV]"), opc = HasPrefix(text, u"[OPC]"),
               net = HasPrefix(text, u"[NET]");
    if (!drv && !arv && !opc && !net) {
        // "[OPX]" and plain names are variables of the project.
        return rtdb::FindVariable(*m_scope, text, allowExpression, TRUE, TRUE);
    }
    if (CDBVariableObj* tag = RegisteredDynamic(text)) return tag;

    CDBVariableObj* result = nullptr;
    if (drv) {
        CString driverName, settings;
        // Each failure in this branch is logged and leaves the result null, so the caller just has
        // to test for null.
        if (ParseDriverReference(text, driverName, settings) != 1) {
            LogSystem(1053, text);
        } else if (IProjectDriver* driver = FindRunningDriver(driverName); !driver) {
            LogSystem(1056, driverName, text, settings);
        } else {
            BYTE tagType = type;
            bool typed = true;
            // 255 means the caller named no type, and the driver is asked. The word type is set
            // beforehand for a driver that agrees without giving one. A refusal, or a type above
            // the string type, means no tag is made.
            if (tagType == 255) {
                tagType = enum_VAR_TYPE_WORD;
                typed = driver->ProbeDynamicVar(settings, tagType) && tagType <= enum_VAR_TYPE_STRING;
                if (!typed) LogSystem(1837, driverName, settings);
            }
            bool created = false;
            CDBVariableObj* tag = typed ? CreateDynamicVariable(text, u"DRV", tagType, FALSE, 0, &created) : nullptr;
            // Another thread registered the reference first and connects the tag itself, so it is
            // returned as it stands.
            if (tag && !created) {
                result = tag;
            } else if (tag) {
                // The tag has to exist before the driver is called, because the driver is given
                // its full name and settings through the list.
                CVariablePtrList one;
                one.AddTail(tag);
                // A tag the driver refuses is discarded, unlike an OPC item that could not be
                // added, which keeps its tag with quality 4.
                if (!driver->SetDynamicVariables(&one, 1, 0)) {
                    DiscardDynamic(text, tag);
                    LogSystem(1838, driverName, text);
                } else {
                    result = FinishDynamic(text, tag);
                }
            }
        }
    } else if (arv) {
        CString arrayName;
        int index = -1;
        CDBVariableObj* array = nullptr;
        if (ParseArrayReference(text, arrayName, index) != 1 || index < 0) {
            // The array may itself be found by a dynamic name, but not through an expression.
            LogSystem(1420, text);
        } else if ((array = rtdb::FindVariable(*m_scope, arrayName, FALSE, TRUE, TRUE)) != nullptr) {
            // Checked before the tag exists: a refused element is never seen.
            if (array->Type != enum_VAR_TYPE_ARRAY || index >= int(array->Bit)) {
                // For an array Bit holds the number of elements: with 10 of them the indexes 0 to
                // 9 are accepted and 10 is logged and refused.
                LogSystem(1839, array->GetFullName(), text);
            } else {
                bool created = false;
                CDBVariableObj* tag = CreateDynamicVariable(text, u"ARV", array->ElementType, TRUE, 0, &created);
                if (tag && !created) {
                    result = tag;
                } else if (tag) {
                    // Must come before InitValue, since it gives the element its parent, address
                    // and sharing.
                    InitArrayElement(tag, array, index);
                    if (tag->InitValue()) tag->Defined = true;
                    result = FinishDynamic(text, tag);
                    // The new element starts with the quality the array has now.
                    tag->SetQuality(array->Quality, this, nullptr, array);
                }
            }
        }
    } else if (opc) {
        CString node, server, item;
        if (ParseOPCReference(text, node, server, item, TRUE) == 1) {
            COPCClientLinkPin client(this);
            if (!client) {
                GetGlobalData().LogSystemText(u"No OPC client for the dynamic variable '" + text + u"'",
                                              LOG_COLOUR_NORMAL);
            } else {
                CLSID classId{};
                // Preset because the probe's answer is not tested here: an item whose type the
                // probe leaves alone becomes a single signed word, as the count is 0.
                // ConnectDynamicVariable, by contrast, gives up when the probe fails.
                VARTYPE itemType = VT_I2;
                WORD count = 0;
                client->ProbeDynamicItem(node, server, item, classId, itemType, count);
                bool created = false;
                CDBVariableObj* tag =
                    CreateDynamicVariable(text, u"OPC", TypeOfVariant(itemType), FALSE, count, &created);
                if (tag && !created) {
                    result = tag;
                } else if (tag) {
                    const BOOL added = client->AddDynamicItem(node, server, u"DynTag", classId, item, tag->Name);
                    result = FinishDynamic(text, tag);
                    // The tag is kept and registered even if the client did not add the item;
                    // quality 4 shows the reader that no source stands behind the value.
                    if (!added) tag->SetQuality(4, this, nullptr, nullptr);
                }
            }
        }
    } else if (net) {
        // No tag is made for a network reference. The result stays null, and the log tells a
        // malformed text from one that could not be served.
        CString server, variable;
        if (ParseNetworkReference(text, server, variable) != 1)
            LogSystem(1055, text);
        else
            GetGlobalData().LogSystemText(u"No network client for the dynamic variable '" + text + u"'",
                                          LOG_COLOUR_NORMAL);
    }
    return result;
}

// Makes the element a part of its array: same type, area and sharing, an address inside it and a
// place in its list of elements. The array may be null. A mismatch in type or an index outside the
// array returns FALSE before anything is changed, so callers may pass the result of a failed
// search.
BOOL CDBVariableDoc::InitArrayElement(CDBVariableObj* element, CDBVariableObj* array, int index) {
    if (!array || array->Type != enum_VAR_TYPE_ARRAY || array->ElementType != element->Type || index < 0 ||
        index >= int(array->Bit))
        return FALSE;
    element->ArrayParent = array;
    element->ArrayIndex = WORD(index);
    // For elements of 4 bytes the index 3 gives the offset 12. In a shared array at address 100
    // that makes 112; without sharing the offset stands alone.
    element->Address = GetVariableSize(element) * DWORD(index) + (array->Shared ? array->Address : 0);
    element->Shared = array->Shared;
    element->AreaType = array->AreaType;
    // Index 3 of an array described as "Level" is described as "Level (3)"; an array without a
    // description leaves the element's empty.
    if (array->Description.IsEmpty())
        element->Description.Empty();
    else
        element->Description.Format(u"%s (%lu)", array->Description.GetString(), ULONG(index));
    // These are copies taken now. A later change to the array's limits, colours or access levels
    // does not reach the element through this code.
    element->DefaultFormat = array->DefaultFormat;
    element->EU = array->EU;
    element->BGC = array->BGC;
    element->FGC = array->FGC;
    element->CloseStr = array->CloseStr;
    element->OpenStr = array->OpenStr;
    element->EngineeringData = array->EngineeringData;
    element->EUMin = array->EUMin;
    element->EUMax = array->EUMax;
    element->AccessLevelRead = array->AccessLevelRead;
    element->AccessLevelWrite = array->AccessLevelWrite;
    element->Visible = array->Visible;
    EnterCriticalSection(&array->InUseLock);
    // The list is made with the first element. The search before adding keeps an element that is
    // connected again from being listed twice, since the removals take out one entry.
    if (!array->Elements) array->Elements = new CVariablePtrList(10);
    if (!array->Elements->Find(element)) array->Elements->AddTail(element);
    LeaveCriticalSection(&array->InUseLock);
    return TRUE;
}

// Without an IsRootDatabase service each database counts as the root and may connect its
// variables.
bool CDBVariableDoc::IsRootDatabase() {
    const rtdb::DatabaseServices& services = rtdb::GetDatabaseServices();
    return !services.IsRootDatabase || services.IsRootDatabase(this);
}

// Counts connections in InUseAux: the first one sets up the source and the last one to end takes
// it down. TRUE means that this call has just connected the source. FALSE is not always a failure:
// it is also the answer to each disconnect and to a connect that merely counted.
BOOL CDBVariableDoc::ConnectDynamicVariable(CDBVariableObj* variable, BOOL connect) {
    if (!variable) return FALSE;
    const CString settings = variable->DynamicSettings;
    if (!connect) {
        if (variable->EnableNetworkClient || variable->Database != this) return FALSE;
        EnterCriticalSection(&DynamicTagsLock);
        bool end = false;
        // With a count of 2 the first disconnect makes it 1 and stops there; the second makes it 0
        // and ends the connection. A count already at 0 is left alone, so one disconnect too many
        // does not make it negative.
        if (variable->InUseAux > 0 && --variable->InUseAux == 0) {
            ConnectedDynamicTags.RemoveKey(settings);
            end = true;
        }
        // The lock is left before a driver or OPC client is called, so a slow source does not hold
        // up other threads that need the tags.
        LeaveCriticalSection(&DynamicTagsLock);
        if (!end) return FALSE;
        CString driverName, driverSettings, arrayName;
        int index = 0;
        if (ParseDriverReference(settings, driverName, driverSettings) == 1) {
            IProjectDriver* driver = FindRunningDriver(driverName);
            if (!driver) {
                LogSystem(1056, driverName, variable->GetFullName(), settings);
            } else {
                CVariablePtrList one;
                one.AddTail(variable);
                driver->SetDynamicVariables(&one, 0, 0);
            }
        } else if (CString node, server, item; ParseOPCReference(settings, node, server, item, FALSE) == 1) {
            if (COPCClientLinkPin client(this); client) client->RemoveDynamicItem(variable->GetFullName());
        } else if (ParseArrayReference(settings, arrayName, index) == 1 && variable->ArrayParent) {
            CDBVariableObj* array = variable->ArrayParent;
            EnterCriticalSection(&array->InUseLock);
            if (array->Elements) {
                if (POSITION pos = array->Elements->Find(variable)) array->Elements->RemoveAt(pos);
            }
            LeaveCriticalSection(&array->InUseLock);
        }
        return FALSE;
    }

    if (variable->EnableNetworkClient || settings.IsEmpty() || variable->Database != this) return FALSE;
    if (!IsRootDatabase()) {
        // A project the program does not run has no drivers, OPC client
        // or station link of its own to serve it: the variable stays
        // unconnected, its value marked bad, and that is said once.
        const CString name = variable->GetFullName();
        EnterCriticalSection(&DynamicTagsLock);
        void* told = nullptr;
        const bool first = !RefusedDynamicTags.Lookup(name, told);
        if (first) RefusedDynamicTags.SetAt(name, variable);
        LeaveCriticalSection(&DynamicTagsLock);
        if (first)
            GetGlobalData().LogSystemText(u"The variable '" + name + u"' is not connected to its dynamic settings '" +
                                              settings + u"': its project is not part of the running project",
                                          LOG_COLOUR_NORMAL);
        variable->SetQuality(4, this, nullptr, nullptr);
        return FALSE;
    }
    EnterCriticalSection(&DynamicTagsLock);
    // The count goes up before the outcome is known and stays up after a failure. Later connects
    // then just count, and the source is tried again once the count has gone back to 0 or
    // SetDynamicSettings has reset it.
    const LONG count = ++variable->InUseAux;
    void* mapped = nullptr;
    // A tag connected by GetDynamicVariable is in the map already, though its count may still be
    // 0. Its first use is counted here without asking the source a second time.
    const bool already = ConnectedDynamicTags.Lookup(settings, mapped) && mapped == variable;
    LeaveCriticalSection(&DynamicTagsLock);
    if (count != 1 || already) return FALSE;
    bool ok = false;
    CString driverName, driverSettings, arrayName;
    int index = 0;
    if (ParseDriverReference(settings, driverName, driverSettings) == 1) {
        if (IProjectDriver* driver = FindRunningDriver(driverName)) {
            CVariablePtrList one;
            one.AddTail(variable);
            ok = driver->SetDynamicVariables(&one, 1, 0) != 0;
        } else {
            LogSystem(1056, driverName, variable->GetFullName(), settings);
        }
    } else if (CString node, server, item; ParseOPCReference(settings, node, server, item, FALSE) == 1) {
        if (COPCClientLinkPin client(this); client) {
            CLSID classId{};
            VARTYPE itemType = VT_EMPTY;
            WORD count = 0;
            // The variable's own OPC group comes first, then its general group, then "DynTag", the
            // group GetDynamicVariable uses too.
            CString group = !variable->OPCGroup.IsEmpty() ? variable->OPCGroup
                            : !variable->Group.IsEmpty()  ? variable->Group
                                                          : CString(u"DynTag");
            // The probe has to come first, since it supplies the class id for adding the item; if
            // it fails, nothing is added.
            ok = client->ProbeDynamicItem(node, server, item, classId, itemType, count) &&
                 client->AddDynamicItem(node, server, group, classId, item, variable->GetFullName());
        }
    } else if (ParseArrayReference(settings, arrayName, index) == 1) {
        // An array that is not found arrives as null, which InitArrayElement answers with FALSE.
        ok = InitArrayElement(variable, rtdb::FindVariable(*m_scope, arrayName, FALSE, TRUE, TRUE), index) != FALSE;
    }
    if (ok) {
        EnterCriticalSection(&DynamicTagsLock);
        // Entered after success alone, so RegisteredDynamic does not offer an unconnected variable
        // for these settings.
        ConnectedDynamicTags.SetAt(settings, variable);
        LeaveCriticalSection(&DynamicTagsLock);
        return TRUE;
    }
    // Reached when the source refused or is not there, and also for settings of a kind that none
    // of the branches handles, such as "[NET]".
    variable->SetQuality(4, this, nullptr, nullptr);
    return FALSE;
}

// Moves a variable to another source while its users stay. With a count of 3 the count is set to
// 1, so that one disconnect really ends the old source; connecting the new one makes it 1 again,
// and then the 3 is put back.
void CDBVariableDoc::SetDynamicSettings(CDBVariableObj* variable, const CString& text) {
    EnterCriticalSection(&DynamicTagsLock);
    const LONG remembered = variable->InUseAux;
    const bool disconnect = (!variable->DynamicSettings.IsEmpty() && remembered > 0) || variable->EnableNetworkClient;
    if (disconnect) variable->InUseAux = 1;
    LeaveCriticalSection(&DynamicTagsLock);
    // Must come before the new text is stored, because ConnectDynamicVariable finds the source to
    // end from DynamicSettings.
    if (disconnect) ConnectDynamicVariable(variable, FALSE);
    variable->DynamicSettings = text;
    // The in-use count is read under the root's InUseLock, not DynamicTagsLock, and the two are
    // not held together here.
    EnterCriticalSection(&variable->GetRoot()->InUseLock);
    const bool inUse = variable->InUseCount != 0;
    LeaveCriticalSection(&variable->GetRoot()->InUseLock);
    // With in-use management on, a variable nobody uses stays unconnected; ConnectDynamicForInUse
    // connects it when its use begins.
    if (!EnableInUseVarMng || !InUseNotifier || inUse) {
        if (!text.IsEmpty() || variable->EnableNetworkClient) ConnectDynamicVariable(variable, TRUE);
        EnterCriticalSection(&DynamicTagsLock);
        // Restored so that each earlier user can still disconnect once; with the count left at 1
        // the first of them would end the source for the others.
        if (remembered != 0 && variable->InUseAux > 0) variable->InUseAux = remembered;
        LeaveCriticalSection(&DynamicTagsLock);
    }
}

// A reference without a tag is shown as its own text. The name is copied within the lock.
CString CDBVariableDoc::GetReferenceDisplayName(const CString& reference) {
    EnterCriticalSection(&DynamicTagsLock);
    const CDBVariableObj* tag = FindVariableIn(DynamicTagsByReference, reference);
    CString name = tag ? tag->Name : reference;
    LeaveCriticalSection(&DynamicTagsLock);
    return name;
}

// No purge worker runs: dynamic tags stay until the database stops.
BOOL CDBVariableDoc::PurgeDynamicTags() { return FALSE; }

// The in-use notifier's part: a variable's own source follows its use.
// Driver connections are never ended here: the driver keeps serving.
void CDBVariableDoc::ConnectDynamicForInUse(CDBVariableObj* variable, BOOL inUse) {
    if (variable->DynamicSettings.IsEmpty()) {
        if (variable->EnableNetworkClient) ConnectDynamicVariable(variable, inUse);
        return;
    }
    CString driver, settings;
    if (ParseDriverReference(variable->DynamicSettings, driver, settings) == 1) {
        // The end of use is not passed on, so the count does not fall here. The first use connects
        // the driver, and later ones just raise the count.
        if (inUse) ConnectDynamicVariable(variable, TRUE);
        return;
    }
    CString node, server, item;
    // With m_bDontRemoveOPCItems set, the end of use is not passed on for OPC items, so they stay
    // with the client. The parse is told not to log, because the settings may well be of another
    // kind.
    if (!inUse && GetGlobalData().m_bDontRemoveOPCItems &&
        ParseOPCReference(variable->DynamicSettings, node, server, item, FALSE) == 1)
        return;
    ConnectDynamicVariable(variable, inUse);
}
