// The two engines of the expression manager: CEvaluatorObj computes an
// expression's value through a Basic function that calls Eval, and
// CParserVarUsedObj finds the variables an expression uses by evaluating it
// over recording variable objects. Both live on the manager's thread.
#pragma once

#include "runtime/logic/basic/BasicEngineWrapper.h"

class CDBVariableDoc;
class CPropertyBaseUpdater;
class CVariableCmdTarget;
class CSetGetVarInUseCmd;
class CWdeDoc;

class CEvaluatorObj : public CWW_BasicNoUIObj {
public:
    explicit CEvaluatorObj(CWdeDoc* document) : m_document(document) {}
    ~CEvaluatorObj() override;

    // Creates and sets up the engine: the Evaluate function, the database's
    // objects (owner: the changer their writes name) and its script names.
    void Setup(CDBVariableDoc* database, CPropertyBaseUpdater* owner);
    // The value of the text; engine errors are thrown.
    void EvaluateText(const CString& text, VARIANT* result);

    void Begin() override { m_errorReported = 0; }
    void DoEvents() override {}
    void ErrorAlert() override;

    BYTE m_errorReported = 0;
    COleDispatchDriver m_handler;
    CWdeDoc* m_document;

private:
    IDispatch* m_objects[2] = {nullptr, nullptr};
};

class CParserVarUsedObj : public CWW_BasicNoUIObj {
public:
    explicit CParserVarUsedObj(CDBVariableDoc* database) : m_database(database) {}
    ~CParserVarUsedObj() override;

    void Setup();
    // Fills m_usedNames with the names of the variables the text touches.
    void ParseUsedVariables(const CString& text);

    void DebugTrace(LPCTSTR text) override;
    void DoEvents() override {}
    SHORT ReadMacro(LPCTSTR name, CString& code) override;

    CStringList m_usedNames;
    CDBVariableDoc* m_database;

private:
    CVariableCmdTarget* m_recorder = nullptr;
    IDispatch* m_recorderDispatch = nullptr;
    CSetGetVarInUseCmd* m_inUseCmd = nullptr;
    IDispatch* m_inUseDispatch = nullptr;
};
