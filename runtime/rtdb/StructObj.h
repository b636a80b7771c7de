// CStructObj: a structure prototype: the ordered member variables of a
// STRUCT type. Each structure variable owns a copy whose members are the
// variable's members at run time.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Collections.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

class CDBVariableDoc;
class CDBVariableObj;
namespace markup {
class CMarkupArchive;
}

// Structures of this size or more are refused (size 0).
constexpr UINT STRUCT_MAX_SIZE = 32767;

class CStructObj : public CPropertyBaseUpdater, public CObject {
    DECLARE_DYNCREATE(CStructObj)
public:
    CStructObj() : CStructObj(nullptr) {}
    explicit CStructObj(CDBVariableDoc* database);
    ~CStructObj() override;

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 13; }
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;
    CPropertyBaseUpdater* Clone(BOOL notIntoOwnProject, CWdeDoc* targetProject) override;

    // Reads the prototype from a "Structure" element; writes nothing.
    virtual void SerializeXML(markup::CMarkupArchive& archive);
    void CopyFrom(const CStructObj& source);
    // Iteration in member order; FALSE when the name has no member.
    BOOL GetNextMember(POSITION& position, CString& name, CDBVariableObj*& member) const;
    void RemoveAllMembers();
    CDBVariableObj* FindMember(const CString& name) const;
    // Size in bytes; 0 (with message 1317) when it reaches STRUCT_MAX_SIZE.
    WORD GetSize(CDBVariableDoc* database);

    CDBVariableDoc* Database = nullptr;
    CMapStringToPtr Members;  // name -> owned CDBVariableObj*
    CStringList MemberOrder;
    CString Name;
    int CachedSize = -1;
    CString Description;
};
