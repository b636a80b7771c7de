// The code that screens and drawing objects carry: the Basic code's binary
// block and the IL program. Both code objects belong to the logic layer,
// above screens and drawing objects; it implements ICodeBlockHost and
// installs it at start. Without a host objects keep no IL program, and their
// binary forms hold empty code blocks.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"

#include <functional>

class CArchive;
class CDBVariableObj;
class CILCode;
class CPropertyBaseUpdater;
class CScriptCode;
namespace markup {
class CMarkupArchive;
}

// Resolves a variable name of a program in its owner's scope: the variable
// (null when none) and its bit (255 for the whole value).
using ILVariableResolver = std::function<CDBVariableObj*(const CString& name, BYTE& bit)>;

class ICodeBlockHost {
public:
    virtual ~ICodeBlockHost() = default;

    // ---- binary blocks (compiled screen files)
    // Storing writes the block of code, an empty block when it is null.
    // Loading reads the block into code (made for owner when null) and
    // answers it, or null when it came out empty (code is deleted then).
    virtual CScriptCode* SerializeScript(CPropertyBaseUpdater& owner, CScriptCode* code, CArchive& ar) = 0;
    virtual CILCode* SerializeIL(CPropertyBaseUpdater& owner, CILCode* code, CArchive& ar) = 0;

    // ---- the IL program, opaque here
    // Reads the "ILCode" element of the archive's level into code (made for
    // owner when null); null, and code deleted, when there is no text.
    virtual CILCode* ReadILXML(CPropertyBaseUpdater& owner, CILCode* code, markup::CMarkupArchive& ar) = 0;
    // Writes the program's elements, compiled first when compile is set.
    virtual void WriteILXML(CPropertyBaseUpdater& owner, CILCode& code, markup::CMarkupArchive& ar, bool compile) = 0;
    // A copy of source for owner into target (made when null); null and
    // target deleted when source is null or has no text.
    virtual CILCode* CopyIL(CPropertyBaseUpdater& owner, CILCode* target, const CILCode* source) = 0;
    // target (made when null) holding text and selection; null when empty.
    virtual CILCode* SetILText(CPropertyBaseUpdater& owner, CILCode* target, const CString& text, int first,
                               int second) = 0;
    virtual void DeleteIL(CILCode* code) = 0;
    virtual const CString& GetILText(const CILCode& code, int* first, int* second) = 0;
    // The variables the program names, each added once (compiled first).
    virtual void GetILVariables(CPropertyBaseUpdater& owner, CILCode& code, CStringList& names) = 0;

    // ---- run time
    // Compiles, binds the variables in owner's scope and hands the program to
    // the project's logic thread of screens and objects; false when it does
    // not run (errors are logged).
    virtual bool StartIL(CPropertyBaseUpdater& owner, CILCode& code, const ILVariableResolver& resolve) = 0;
    // Off the logic thread, its variable links released.
    virtual void StopIL(CILCode& code) = 0;
    // Suspends or resumes the program's links and its place on the thread.
    virtual void SuspendIL(CILCode& code, bool suspend) = 0;
};

void SetCodeBlockHost(ICodeBlockHost* host);
ICodeBlockHost* GetCodeBlockHost();

// The two blocks through the host; without one an empty block is stored and
// only an empty block loads (anything else is a stream this build cannot
// read: the archive's bad-schema error).
CScriptCode* SerializeScriptBlock(CPropertyBaseUpdater& owner, CScriptCode* code, CArchive& ar);
CILCode* SerializeILBlock(CPropertyBaseUpdater& owner, CILCode* code, CArchive& ar);
