// The library's entry in the engine: the entry point of every XML and
// XQuery code, and the per-run state hooks.
#include "platform/platform.h"

#include "runtime/imdb/xml/XmlOperations.h"

#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/XmlSeam.h"

namespace ImdbXml {

namespace {

// Operations take no argument, so the wrappers below fetch the interpreter here and pass it on by
// reference. The pointer is dereferenced at once, so an operation may run only while an
// interpreter is current.
CImdbInterpreter& Cur() { return *CImdbInterpreter::Current(); }

// The operator code is fixed at compile time: one handler serves several slots, while each slot
// still holds a plain function without arguments.
template <int32_t Op>
int32_t ECompareOperands() {
    return CompareOperands(Cur(), Op);
}
// ValueFirst separates slots 138 to 143 (false) from 179 to 184 (true), which otherwise repeat the
// same six operator codes.
template <int32_t Op, bool ValueFirst>
int32_t ETestNode() {
    return TestNode(Cur(), Op, ValueFirst);
}
template <int32_t Op>
int32_t EFilterNodes() {
    return FilterNodes(Cur(), Op);
}
// Which is the slot number itself, 166 to 170 here and 187 to 190 in ETupleAggregate. An operation
// moved to another slot needs its argument changed too, or the handler is given the old number.
template <int32_t Which>
int32_t ENodeSetAggregate() {
    return NodeSetAggregate(Cur(), Which);
}
template <int32_t Which>
int32_t ETupleAggregate() {
    return TupleAggregate(Cur(), Which);
}
template <int32_t (*F)(CImdbInterpreter&)>
int32_t E() {
    return F(Cur());
}
// B picks between two forms of one handler. MakeLibrary puts the false form in one slot and the
// true form in the next.
template <int32_t (*F)(CImdbInterpreter&, bool), bool B>
int32_t EB() {
    return F(Cur(), B);
}

// Clears what an earlier run left in the state. An interpreter without XML state has nothing to
// clear.
void StartRun(CImdbInterpreter& in) {
    auto* s = static_cast<ImdbXmlState*>(in.m_xml);
    if (!s) return;
    s->openCount = 0;
    s->predicateContext = s->predicateCandidate = s->scopeRow = s->scopeEnd = nullptr;
    s->nesting[0] = s->nesting[1] = 0;
    // Only the count goes back to zero; the changes array keeps its memory until Release.
    s->changeCount = 0;
    s->changesLost = false;
    // The text result outlives EndRun, so it can still be read after the run. It is freed here,
    // when the next run starts, or in Release, and nulling the pointer keeps it from being freed
    // twice.
    Imdb::LocalFree(Imdb::ProcessLocalPool(), s->textResult);
    s->textResult = nullptr;
    s->textResultLength = 0;
}

void EndRun(CImdbInterpreter& in) {
    auto* s = static_cast<ImdbXmlState*>(in.m_xml);
    if (!s) return;
    // A run that failed takes its changes back; one that ended well keeps them.
    if (in.m_error != 0)
        Undo(in);
    else
        Commit(in);
}

// Ends the XML state of an interpreter. Changes still noted are settled as kept before the array
// that holds them is freed.
void Release(CImdbInterpreter& in) {
    auto* s = static_cast<ImdbXmlState*>(in.m_xml);
    if (!s) return;
    Commit(in);
    Imdb::LocalFree(Imdb::ProcessLocalPool(), s->changes);
    Imdb::LocalFree(Imdb::ProcessLocalPool(), s->textResult);
    Imdb::LocalFree(Imdb::ProcessLocalPool(), s->text);
    // The state's memory belongs to the local pool, so the destructor is called by hand and the
    // block then goes back to the pool; a plain delete would not match.
    s->~ImdbXmlState();
    Imdb::LocalFree(Imdb::ProcessLocalPool(), s);
    // With the pointer null, a later StartRun, EndRun or Release returns at once.
    in.m_xml = nullptr;
}

ImdbXmlLibrary MakeLibrary() {
    // Value-initialised, so slots not assigned below, such as 133, 134 and 162, stay null.
    ImdbXmlLibrary l{};
    ImdbOperation* o = l.operations;
    o[119] = E<LoadXmlFiles>;
    o[120] = E<ExportXmlTable>;
    // The six operator codes come in the same order here, at 138, at 156 and at 179. A change to
    // one group most likely concerns the others.
    o[121] = EFilterNodes<-1>;
    o[122] = EFilterNodes<-2>;
    o[123] = EFilterNodes<-3>;
    o[124] = EFilterNodes<-5>;
    o[125] = EFilterNodes<-40>;
    o[126] = EFilterNodes<-4>;
    o[127] = EB<FilterNodesInList, false>;
    o[128] = EB<FilterNodesInList, true>;
    o[129] = EB<FilterNodesLike, false>;
    o[130] = EB<FilterNodesLike, true>;
    o[131] = EB<FilterNodesBetween, false>;
    o[132] = EB<FilterNodesBetween, true>;
    o[135] = E<ScanNodesByPath>;
    o[136] = E<BindNodeSet>;
    o[137] = E<FilterNodesByPredicate>;
    o[138] = ETestNode<-1, false>;
    o[139] = ETestNode<-2, false>;
    o[140] = ETestNode<-3, false>;
    o[141] = ETestNode<-5, false>;
    o[142] = ETestNode<-40, false>;
    o[143] = ETestNode<-4, false>;
    o[144] = EB<TestNodeInList, false>;
    o[145] = EB<TestNodeInList, true>;
    o[146] = EB<TestNodeLike, false>;
    o[147] = EB<TestNodeLike, true>;
    o[148] = EB<TestNodeBetween, false>;
    o[149] = EB<TestNodeBetween, true>;
    o[150] = E<PathCount>;
    o[151] = E<PathSum>;
    o[152] = E<PathAvg>;
    o[153] = E<PathMax>;
    o[154] = E<PathMin>;
    o[155] = E<PathTypedValue>;
    o[156] = ECompareOperands<-1>;
    o[157] = ECompareOperands<-2>;
    o[158] = ECompareOperands<-3>;
    o[159] = ECompareOperands<-5>;
    o[160] = ECompareOperands<-40>;
    o[161] = ECompareOperands<-4>;
    o[163] = E<ExpandTuples>;
    o[164] = E<CollectPathNodes>;
    o[165] = E<DistinctNodeSet>;
    o[166] = ENodeSetAggregate<166>;
    o[167] = ENodeSetAggregate<167>;
    o[168] = ENodeSetAggregate<168>;
    o[169] = ENodeSetAggregate<169>;
    o[170] = ENodeSetAggregate<170>;
    o[171] = E<StoreNodeSetRun>;
    o[172] = EB<ValueInList, false>;
    o[173] = EB<ValueInList, true>;
    o[174] = EB<ValueBetween, false>;
    o[175] = EB<ValueBetween, true>;
    o[176] = E<LetAggregateValue>;
    o[178] = E<CollectPathNodesFromList>;
    o[179] = ETestNode<-1, true>;
    o[180] = ETestNode<-2, true>;
    o[181] = ETestNode<-3, true>;
    o[182] = ETestNode<-5, true>;
    o[183] = ETestNode<-40, true>;
    o[184] = ETestNode<-4, true>;
    o[186] = E<TupleDistinct>;
    o[187] = ETupleAggregate<187>;
    o[188] = ETupleAggregate<188>;
    o[189] = ETupleAggregate<189>;
    o[190] = ETupleAggregate<190>;
    o[191] = E<ConcatText>;
    o[192] = E<PathText>;
    o[193] = E<PathXml>;
    o[194] = E<PathName>;
    o[195] = E<ListXml>;
    o[196] = E<SubselectValue>;
    o[197] = E<EvaluateTuples>;
    o[201] = E<BindXmlSubselect>;
    o[202] = E<BindSqlRowsAsNodes>;
    o[203] = E<BindSqlColumnsAsNodes>;
    o[204] = E<CopySqlTablesToXml>;
    o[205] = E<BindContextNodes>;
    o[208] = E<PushLastPosition>;
    o[210] = E<InsertXmlText>;
    o[211] = E<InsertXmlSubselect>;
    o[212] = E<InsertSqlRows>;
    o[213] = E<DeleteNodes>;
    o[214] = E<RenameNodes>;
    o[215] = E<ReplaceValues>;
    o[216] = E<ReplaceAttributes>;
    o[217] = E<ReplaceWithXmlText>;
    o[218] = E<ReplaceWithSqlRows>;
    o[219] = E<ReplaceWithXmlSubselect>;
    o[220] = E<ReplaceWithRangeNodes>;
    o[221] = E<ReplaceWithListNodes>;
    o[222] = E<InsertAttributes>;
    o[223] = E<InsertListNodes>;
    o[224] = E<InsertRangeNodes>;
    o[225] = E<InsertXmlTextNodes>;
    o[226] = E<InsertSqlRowNodes>;
    o[227] = E<InsertXmlSubselectNodes>;
    o[228] = E<LoadXmlText>;
    o[229] = E<ExportXmlTableToText>;
    l.startRun = [](CImdbInterpreter* in) { StartRun(*in); };
    l.endRun = [](CImdbInterpreter* in) { EndRun(*in); };
    l.release = [](CImdbInterpreter* in) { Release(*in); };
    return l;
}

// Built during static initialisation and never changed after. The engine is given its address, not
// a copy, so RegisterXmlOperations must not run before this file's statics are set up.
const ImdbXmlLibrary kLibrary = MakeLibrary();

}  // namespace

void RegisterXmlOperations() { Imdb::RegisterXmlLibrary(&kLibrary); }

}  // namespace ImdbXml
