// Joins: the join list with its estimate, and the equality joins on one or
// several column pairs and on a general condition, between tables, row
// lists and partial join results, with the outer-join rules.
//
// Equality joins hash the right side when the pairs to test are many (always
// for several columns), else look a table side up in its index or test
// every pair; condition joins test every pair.
#include "platform/platform.h"

#include "runtime/imdb/core/Interpreter.h"

#include "runtime/imdb/core/Access.h"
#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/RowSet.h"
#include "runtime/imdb/core/Table.h"

#include <cstring>
#include <unordered_set>
#include <vector>

using namespace Imdb;

namespace {

// Set by JoinSideSize in a side cell's joinFlags to tell where its rows come from.
// EstimateJoinTerm clears all three before each estimate, since a side that was a table can be
// part of a partial result after an earlier join.
constexpr uint32_t kSidePartial = 1, kSideListed = 2, kSideTable = 4;
// Kept in the term's flags, which RunJoinTerm reads to pick the kind of join.
constexpr uint32_t kTermCondition = 4, kTermMulti = 8;

// The slots of the joined rows reach past the FROM list's bound tables when a
// table is joined again under an alias: every pass over a tuple's slots
// (filters, computed items, groups) must see them all.
void CoverSlots(ImdbRowSet* set) {
    // Scans down from the highest slot, so the first bound one found settles the count. With
    // slotCount 2 and a table bound in slot 3 the count becomes 4. It is only ever raised.
    for (int s = kImdbSlots - 1; s >= set->slotCount; --s)
        if (set->slotTables[s]) {
            set->slotCount = s + 1;
            break;
        }
}

// Used for the cost and for the choice to hash. It never limits which rows a join visits.
uint32_t RowsOf(ImdbTable* t) {
    uint32_t n = RowCount(t);
    n += t->shared ? t->pending.count : uint32_t(LocalHead(t)->lists[1].count);
    return n;
}

const ImdbTable* TableOf(const ImdbCell* c) { return static_cast<const ImdbTable*>(c->table); }

}  // namespace

bool Imdb::JoinKeysEqual(const void* a, const void* b, uint32_t ca, uint32_t cb, int32_t oa, int32_t ob, int32_t kind,
                         int32_t kindB) {
    // A join on one column never matches these kinds. JoinOnColumns handles both itself before it
    // would call this.
    if (kind == kKindBinary || kind == kKindNone) return false;
    return TestColumnAgainstColumn(a, b, ca, cb, oa, ob, kind, kCmpEqual, kindB) != 0;
}

// Gives the index of the partial result that already binds this slot, or -1. RunJoin drops the
// right partial result once it is merged, so that a slot is not found in two of them.
int CImdbInterpreter::PartialOf(int slot) {
    for (int i = 0; i < kImdbPartialJoins; ++i)
        if (m_partialJoins[i] && m_partialJoins[i]->slotTables[slot]) return i;
    return -1;
}

void CImdbInterpreter::FindJoinColumns(ImdbJoinTerm* term) {
    // An empty range leaves both cells as the caller set them. OpJoinOnColumn relies on this,
    // because it takes its cells from the stack and has no segment to scan.
    if (term->start == term->end) return;
    m_joinLeft = m_joinRight = nullptr;
    const ImdbWord push = OpcodeWord(kOpPushOperand);
    // Takes the first column operand as the left side and the first later column of another slot
    // as the right. Operands a.x, a.y, b.z give a.x and b.z. If all columns share one slot, the
    // right side stays null.
    for (ImdbWord* w = term->start; w < term->end; ++w) {
        if (*w != push) continue;
        auto* c = reinterpret_cast<ImdbCell*>(w[1]);
        // Steps over the operand, so that its value is not read as an opcode.
        ++w;
        if (!c || c->type != kCellColumn || c->slot < 0 || c->slot >= kImdbSlots) continue;
        if (!m_joinLeft)
            m_joinLeft = c;
        else if (c->slot != m_joinLeft->slot) {
            m_joinRight = c;
            break;
        }
    }
}

// Looks for a partial result first, then a row list, then the whole table. The order matters: once
// a slot has been joined, its partial result holds the rows that are still in play, and the list
// or table no longer does.
uint32_t CImdbInterpreter::JoinSideSize(ImdbCell* side) {
    int p = PartialOf(side->slot);
    if (p >= 0) {
        side->joinFlags |= kSidePartial;
        return m_partialJoins[p]->tuples.count;
    }
    ImdbSlotRowList& list = m_slotLists[side->slot];
    // A list counts only while its owner is the table this cell names. Otherwise the slot's list
    // says nothing about this side.
    if (list.owner && list.owner == side->table) {
        side->joinFlags |= kSideListed;
        return list.count;
    }
    side->joinFlags |= kSideTable;
    return side->table ? RowsOf(static_cast<ImdbTable*>(side->table)) : 0;
}

// Finds the two sides, records their state and size, and sets the flags and cost by which
// RunJoinList orders the terms. It also leaves m_joinLeft and m_joinRight set for the join that
// follows, so it must be the last estimate made before that join runs.
void CImdbInterpreter::EstimateJoinTerm(ImdbJoinTerm* term) {
    term->flags = 0;
    FindJoinColumns(term);
    if (!m_joinLeft || !m_joinRight) {
        // Still above the starting bound in RunJoinList, so such a term gets its turn, and RunJoin
        // then fails it with 18.
        term->cost = -1.0;
        return;
    }
    // The side state is planned anew for every estimate.
    m_joinLeft->joinFlags &= ~(kSidePartial | kSideListed | kSideTable);
    m_joinRight->joinFlags &= ~(kSidePartial | kSideListed | kSideTable);
    uint32_t a = JoinSideSize(m_joinLeft), b = JoinSideSize(m_joinRight);
    // The larger side serves as the expected number of result tuples: sides of 40 and 300 rows
    // give 300.
    term->size = a > b ? a : b;
    uint32_t hints = m_joinRight->joinHints, flags = m_joinRight->joinFlags;
    if (hints & kJoinHintCondition) term->flags |= kTermCondition;
    term->cost = (flags & (kJoinKeepLeft | kJoinPlanOnly | kJoinKeepRight)) ? 0.0 : -1.0;
    if (hints & kJoinHintMultiColumn) {
        term->flags |= kTermMulti;
        auto* lt = TableOf(m_joinLeft);
        uint32_t n = lt ? lt->columnCount : 0;
        int bits = 0;
        for (uint32_t i = 0; i < n && i < 64; ++i) bits += int((uint64_t(m_joinLeft->integer) >> i) & 1);
        term->cost = bits;
    }
    // Copies the outer-join marks from the right cell into the term, where RunJoin reads them.
    // Each adds 10000, which puts outer joins ahead of inner ones: a keep-left join on one column
    // costs 0 + 10000, a plain one -1.
    for (uint32_t f : {kJoinPlanOnly, kJoinKeepLeft, kJoinKeepRight})
        if (flags & f) {
            term->flags |= f;
            term->cost += 10000.0;
        }
    bool outer = term->flags & (kJoinKeepLeft | kJoinPlanOnly | kJoinKeepRight);
    // Puts the partial result on the left, where RunJoin extends it in place instead of opening a
    // new one. Only inner equality joins may swap, since keep-left and keep-right depend on which
    // side is which.
    if ((term->flags == 0 || ((term->flags & kTermMulti) && !outer)) && !(m_joinLeft->joinFlags & kSidePartial) &&
        (m_joinRight->joinFlags & kSidePartial))
        std::swap(m_joinLeft, m_joinRight);
}

// The core of every join: left rows or tuples against right candidates, by
// the test, with the outer rules.
int32_t CImdbInterpreter::RunJoin(ImdbJoinTerm* term, const JoinTest& test, const JoinKeyHash* hash) {
    ImdbCell* L = m_joinLeft;
    ImdbCell* R = m_joinRight;
    // The two sides must be different slots with tables, because the slots index the rows of every
    // tuple below.
    if (!L || !R || !L->table || !R->table) return Fail(18);
    int ls = L->slot, rs = R->slot;
    if (ls < 0 || ls >= kImdbSlots || rs < 0 || rs >= kImdbSlots || ls == rs) return Fail(18);
    auto* lTable = static_cast<ImdbTable*>(L->table);
    auto* rTable = static_cast<ImdbTable*>(R->table);
    bool keepLeft = term->flags & kJoinKeepLeft, keepRight = term->flags & kJoinKeepRight;
    uint32_t expected = term->size ? term->size : 1;
    int lp = PartialOf(ls), rp = PartialOf(rs);
    ImdbRowSet* q = rp >= 0 ? m_partialJoins[rp] : nullptr;

    // The right side's rows when it is a table or a list.
    std::vector<void*> rightRows;
    // With a partial result on the right, rightRows stays empty and the candidates come from the
    // tuples of q.
    if (rp < 0) {
        ImdbSlotRowList& list = m_slotLists[rs];
        if (list.owner == rTable)
            rightRows.assign(list.rows, list.rows + list.count);
        else
            for (void* r = FirstRow(rTable); r; r = NextRow(rTable, r)) rightRows.push_back(r);
    }
    // A hash table over the right side (its rows, or the tuples of its
    // partial result by their right-slot row), 7 buckets per entry.
    bool hashed = false;
    std::vector<std::vector<void*>> buckets;
    // Condition joins pass no hash and so never build buckets. JoinOnColumns sets always and skips
    // the size check.
    if (hash && (hash->always || ProductAsksForHash(lp >= 0, rp >= 0, ls, rs, lTable, rTable, q))) {
        size_t entries = q ? q->tuples.count : rightRows.size();
        // At least one bucket is made even for an empty side, since the lookups take the hash
        // modulo the bucket count. 1000 rows give 7000 buckets.
        buckets.resize(entries ? entries * 7 : 1);
        if (q) {
            for (ImdbTuple* u = FirstTuple(q); u; u = NextTuple(u))
                buckets[hash->right(TupleRows(u)[rs]) % buckets.size()].push_back(u);
        } else {
            for (void* r : rightRows) buckets[hash->right(r) % buckets.size()].push_back(r);
        }
        hashed = true;
    }
    // A bucket can also hold rows with other keys, so candidates from it still go through the
    // test.
    auto rightCandidates = [&](void* lrow) -> std::vector<void*> {
        if (hashed) return buckets[hash->left(lrow) % buckets.size()];
        return CandidatesFor(R, L, lrow, rightRows);
    };
    auto qCandidates = [&](void* lrow) -> std::vector<ImdbTuple*> {
        std::vector<ImdbTuple*> out;
        if (hashed) {
            for (void* u : buckets[hash->left(lrow) % buckets.size()]) out.push_back(static_cast<ImdbTuple*>(u));
        } else {
            for (ImdbTuple* u = FirstTuple(q); u; u = NextTuple(u)) out.push_back(u);
        }
        return out;
    };
    void* rNull = NullRow(rTable);
    // Writes only the slots that q binds and leaves the tuple's other slots as they are. A null
    // source fills them for a left row without a match.
    auto setQSlots = [&](ImdbTuple* to, ImdbTuple* from) {
        for (int s = 0; s < kImdbSlots; ++s)
            if (q->slotTables[s]) TupleRows(to)[s] = from ? TupleRows(from)[s] : rNull;
    };
    // Sets the current row of every slot the set binds, so that a test which evaluates an
    // expression can read columns from any table joined so far.
    auto makeCurrent = [&](ImdbTuple* t, const ImdbRowSet* set) {
        for (int s = 0; s < kImdbSlots; ++s)
            if (set->slotTables[s]) SetCurrentRow(s, TupleRows(t)[s]);
    };

    ImdbRowSet* result = nullptr;
    if (lp >= 0) {
        ImdbRowSet* p = m_partialJoins[lp];
        result = p;
        // Example with keep-left: left row A has three tuples and only the second matches, so the
        // first and third go. Left row B has two and none matches, so the first goes and the last
        // stays with a null right row. This needs the tuples of one left row to be adjacent.
        if (rp == lp) {
            // Both sides in one partial result: filter its tuples, keeping
            // with keep-left the last tuple of a run of one left row that
            // matched nowhere.
            bool runMatched = false;
            for (ImdbTuple* t = FirstTuple(p); t;) {
                // Read before the tuple may be freed below.
                ImdbTuple* next = NextTuple(t);
                makeCurrent(t, p);
                bool m = test(TupleRows(t)[ls], TupleRows(t)[rs]);
                if (m_error) return 0;
                // Compares left rows by address. It must be known before the tuple is dropped,
                // because it decides whether this was the left row's last chance to match.
                bool runEnds = !next || TupleRows(next)[ls] != TupleRows(t)[ls];
                if (m) runMatched = true;
                if (!m) {
                    if (keepLeft && runEnds && !runMatched)
                        TupleRows(t)[rs] = rNull;
                    else {
                        ListRemove(p->tuples, &t->link);
                        FreeTuple(p, t);
                    }
                }
                if (runEnds) runMatched = false;
                t = next;
            }
        } else {
            // The left partial result takes over the right side's tables before any tuple is
            // extended, so its slot count covers the new slots.
            if (q) {
                for (int s = 0; s < kImdbSlots; ++s)
                    if (q->slotTables[s]) p->slotTables[s] = q->slotTables[s];
            } else {
                p->slotTables[rs] = rTable;
            }
            CoverSlots(p);
            // Walks from the last tuple to the first, with the previous link saved up front
            // because the tuple may be freed in this round.
            for (auto* t = reinterpret_cast<ImdbTuple*>(p->tuples.last); t;) {
                auto* previous = reinterpret_cast<ImdbTuple*>(t->link.previous);
                makeCurrent(t, p);
                void* lrow = TupleRows(t)[ls];
                std::vector<ImdbTuple*> qm;
                std::vector<void*> rm;
                if (q) {
                    // Matches are collected first and written afterwards, so the tuple keeps its
                    // old slots while candidates are being tested.
                    for (ImdbTuple* u : qCandidates(lrow)) {
                        SetCurrentRow(rs, TupleRows(u)[rs]);
                        if (test(lrow, TupleRows(u)[rs])) qm.push_back(u);
                        // A failed test also reads as no match, so the error is checked after each
                        // one, before the result is used to drop or fill tuples.
                        if (m_error) return 0;
                    }
                } else {
                    for (void* r : rightCandidates(lrow)) {
                        SetCurrentRow(rs, r);
                        if (test(lrow, r)) rm.push_back(r);
                        if (m_error) return 0;
                    }
                }
                size_t matches = q ? qm.size() : rm.size();
                // A left tuple without a match goes, unless keep-left holds it with a null right
                // side.
                if (matches == 0) {
                    if (keepLeft) {
                        if (q)
                            setQSlots(t, nullptr);
                        else
                            TupleRows(t)[rs] = rNull;
                    } else {
                        ListRemove(p->tuples, &t->link);
                        FreeTuple(p, t);
                    }
                } else {
                    // One tuple becomes as many as there are matches. Three matches make copies
                    // for matches 2 and 1, and the tuple itself takes match 0; a single match
                    // makes no copy.
                    for (size_t i = matches; i-- > 1;) {
                        ImdbTuple* copy = InsertTupleCopy(p, t, expected);
                        if (!copy) return Fail(kErrOutOfLocalMemory);
                        if (q)
                            setQSlots(copy, qm[i]);
                        else
                            TupleRows(copy)[rs] = rm[i];
                    }
                    if (q)
                        setQSlots(t, qm[0]);
                    else
                        TupleRows(t)[rs] = rm[0];
                }
                t = previous;
            }
            // The rows of q are now in the tuples of p, so its entry is cleared and PartialOf
            // finds those slots in p.
            if (q) {
                FreeRowList(this, q);
                m_partialJoins[rp] = nullptr;
            }
        }
    } else {
        // A left side outside any partial result starts a new one. The free entry is needed even
        // when q is about to be released, since q is read while the new result is filled.
        int slotIndex = -1;
        for (int i = 0; i < kImdbPartialJoins; ++i)
            if (!m_partialJoins[i]) {
                slotIndex = i;
                break;
            }
        if (slotIndex < 0) return Fail(16);
        ImdbRowSet* n = NewRowSet();
        if (!n) return Fail(kErrOutOfLocalMemory);
        // Stored before it is filled, so the interpreter still holds the result if a later step
        // fails.
        m_partialJoins[slotIndex] = n;
        result = n;
        n->slotCount = m_slotCount;
        n->slotTables[ls] = lTable;
        if (q) {
            for (int s = 0; s < kImdbSlots; ++s)
                if (q->slotTables[s]) n->slotTables[s] = q->slotTables[s];
        } else {
            n->slotTables[rs] = rTable;
        }
        CoverSlots(n);
        // The left rows are gathered before the first test runs, from the slot's list when it
        // belongs to this table and otherwise by a full scan.
        std::vector<void*> leftRows;
        ImdbSlotRowList& list = m_slotLists[ls];
        if (list.owner == lTable)
            leftRows.assign(list.rows, list.rows + list.count);
        else
            for (void* r = FirstRow(lTable); r; r = NextRow(lTable, r)) leftRows.push_back(r);
        for (void* lrow : leftRows) {
            SetCurrentRow(ls, lrow);
            bool any = false;
            if (q) {
                for (ImdbTuple* u : qCandidates(lrow)) {
                    makeCurrent(u, q);
                    bool m = test(lrow, TupleRows(u)[rs]);
                    if (m_error) return 0;
                    if (!m) continue;
                    ImdbTuple* t = AppendTuple(this, n, expected);
                    if (!t) return Fail(kErrOutOfLocalMemory);
                    // Each matching pair becomes its own tuple, so a left row with three matches
                    // appears three times, in the order of the left rows.
                    TupleRows(t)[ls] = lrow;
                    setQSlots(t, u);
                    any = true;
                }
            } else {
                for (void* r : rightCandidates(lrow)) {
                    SetCurrentRow(rs, r);
                    bool m = test(lrow, r);
                    if (m_error) return 0;
                    if (!m) continue;
                    ImdbTuple* t = AppendTuple(this, n, expected);
                    if (!t) return Fail(kErrOutOfLocalMemory);
                    TupleRows(t)[ls] = lrow;
                    TupleRows(t)[rs] = r;
                    any = true;
                }
            }
            // Keep-left adds exactly one tuple for a left row that matched nothing.
            if (!any && keepLeft) {
                ImdbTuple* t = AppendTuple(this, n, expected);
                if (!t) return Fail(kErrOutOfLocalMemory);
                TupleRows(t)[ls] = lrow;
                if (q)
                    setQSlots(t, nullptr);
                else
                    TupleRows(t)[rs] = rNull;
            }
        }
        if (q) {
            FreeRowList(this, q);
            m_partialJoins[rp] = nullptr;
        }
    }
    // Adds the right rows that no tuple holds. With r1, r2 and r3 in the table and only r2 in the
    // result, r1 and r3 are appended. The preserved bit stops a second keep-right join on the same
    // slot from doing this again.
    if (keepRight && !((result->preservedSlots >> rs) & 1)) {
        std::unordered_set<void*> held;
        for (ImdbTuple* t = FirstTuple(result); t; t = NextTuple(t)) held.insert(TupleRows(t)[rs]);
        void* lNull = NullRow(lTable);
        for (void* r = FirstRow(rTable); r; r = NextRow(rTable, r)) {
            if (held.count(r)) continue;
            ImdbTuple* t = AppendTuple(this, result, expected);
            if (!t) return Fail(kErrOutOfLocalMemory);
            // Every other slot of the result reads as null for this row.
            for (int s = 0; s < kImdbSlots; ++s)
                TupleRows(t)[s] = result->slotTables[s] ? NullRow(result->slotTables[s]) : nullptr;
            TupleRows(t)[ls] = lNull;
            TupleRows(t)[rs] = r;
        }
    }
    // Marked only after the step above, which would otherwise see its own bit and add nothing.
    if (keepLeft) result->preservedSlots |= uint64_t(1) << ls;
    if (keepRight) result->preservedSlots |= uint64_t(1) << rs;
    return m_error ? 0 : 1;
}

// The right rows worth testing for a left row: one index lookup on a table
// side with an index, else every row.
std::vector<void*> CImdbInterpreter::CandidatesFor(ImdbCell* right, ImdbCell* left, void* leftRow,
                                                   const std::vector<void*>& all) {
    auto* rTable = static_cast<ImdbTable*>(right->table);
    // A listed side is not looked up in the index, because the index covers the table and could
    // return rows that the list leaves out.
    bool table = m_slotLists[right->slot].owner != rTable;
    int32_t access = right->indexAccess;
    if (!table || (access != kIndexAccessUnique && access != kIndexAccessMulti) || !(right->joinHints == 0) || !leftRow)
        return all;
    auto* lTable = TableOf(left);
    uint32_t lc = uint32_t(left->column), rc = uint32_t(right->column);
    if (lc >= lTable->columnCount || rc >= rTable->columnCount) return all;
    std::vector<void*> out;
    // A null key equals nothing, so there are no candidates and the caller treats the left row as
    // unmatched.
    if (IsColumnNull(leftRow, lc)) return out;
    ImdbCell key{};
    int32_t kind = lTable->kinds[lc];
    const char* slot = static_cast<const char*>(leftRow) + lTable->slotOffset[lc];
    if (kind == kKindInteger || kind == kKindCounter) {
        std::memcpy(&key.integer, slot, 8);
        key.type = kCellInteger;
    } else if (kind == kKindDouble) {
        std::memcpy(&key.real, slot, 8);
        key.type = kCellDouble;
    } else if (kind == kKindText) {
        key.type = kCellText;
        // The key points at the text inside the left row without copying it, so it is good only
        // for the lookup below.
        key.text = const_cast<char16_t*>(static_cast<const char16_t*>(RowData(lTable, leftRow, lc)));
        key.length = int32_t(RowDataLength(lTable, leftRow, lc));
    } else {
        // For other kinds no key is built, and every right row is tested instead.
        return all;
    }
    if (access == kIndexAccessUnique) {
        if (void* r = FindUnique(rTable, rc, &key)) out.push_back(r);
    } else {
        uint32_t n = 0;
        void** rows = FindIndexRows(m_connection, rTable, rc, &key, &n);
        out.assign(rows, rows + n);
        // The array of found rows is released here, once its pointers have been copied.
        LocalFree(ProcessLocalPool(), rows);
    }
    return out;
}

// Hash when the pairs to test reach 5000 and the sides are a partial
// result and a list, two lists, or a table and a partial result.
bool CImdbInterpreter::ProductAsksForHash(bool leftPartial, bool rightPartial, int ls, int rs, ImdbTable* lTable,
                                          ImdbTable* rTable, ImdbRowSet* q) {
    auto listed = [this](int slot, ImdbTable* t) { return m_slotLists[slot].owner == t; };
    auto size = [&](bool partial, int slot, ImdbTable* t) -> uint32_t {
        if (partial) {
            int p = PartialOf(slot);
            return p >= 0 ? m_partialJoins[p]->tuples.count : 0;
        }
        return listed(slot, t) ? m_slotLists[slot].count : RowsOf(t);
    };
    bool lListed = !leftPartial && listed(ls, lTable), rListed = !rightPartial && listed(rs, rTable);
    // Two plain tables, or two partial results, are never hashed by this rule; the join then uses
    // the index or tests every pair.
    bool applies = (leftPartial && rListed) || (lListed && rListed) || (!leftPartial && !lListed && rightPartial);
    if (!applies) return false;
    uint32_t product = size(leftPartial, ls, lTable) * (q ? q->tuples.count : size(rightPartial, rs, rTable));
    // 50 left tuples against 100 listed rows make 5000 pairs and are hashed; 49 against 100 make
    // 4900 and are not.
    return product >= 5000;
}

namespace {

bool IsNumberKind(int32_t k) { return k == kKindInteger || k == kKindCounter || k == kKindDouble; }

// The hash of the key columns of one row, by its own side's kinds. Where an
// integer column meets a double column, both sides hash numbers by their
// value as a double, so that 2 and 2.0 meet in one bucket.
uint32_t HashColumns(const void* row, const uint32_t* columns, const int32_t* offsets, const int32_t* kinds, int n,
                     bool numbersAsDouble) {
    // Equal keys must give equal hashes on both sides, or matches are lost without an error.
    // Unequal keys may collide, as the join still tests each candidate.
    uint32_t h = 0;
    if (!row) return 0;
    const char* r = static_cast<const char*>(row);
    for (int i = 0; i < n; ++i) {
        // A null column adds nothing to the hash. The row still lands in a bucket, and the test
        // turns it down there.
        if (IsColumnNull(row, columns[i]) || kinds[i] == kKindNone) continue;
        if (kinds[i] == kKindText) {
            int64_t off;
            std::memcpy(&off, r + offsets[i], 8);
            uint32_t len;
            const char16_t* t = RowTextAt(r, off, &len);
            // Works on UTF-16 units and wraps at 32 bits. "ab" gives 97 * 31 + 98 = 3105.
            for (uint32_t u = 0; u < len; ++u) h = h * 31u + t[u];
        } else if (kinds[i] == kKindBoolean) {
            h = h * 31u + (RowBoolean(row, columns[i]) ? 1u : 0u);
        } else if (numbersAsDouble && IsNumberKind(kinds[i])) {
            double d;
            if (kinds[i] == kKindDouble) {
                std::memcpy(&d, r + offsets[i], 8);
            } else {
                int64_t v;
                std::memcpy(&v, r + offsets[i], 8);
                // Large integers can round to the same double, such as 2^53 and 2^53 + 1. They
                // then share a bucket, and the test decides.
                d = double(v);
            }
            auto* b = static_cast<const signed char*>(HashableValue(&d, true));
            // Bytes are sign-extended before they are added, so a byte of 0xFF counts as -1. Both
            // branches must fold bytes in the same way on the two sides.
            for (int k = 0; k < 8; ++k) h = h * 31u + uint32_t(int32_t(b[k]));
        } else {
            auto* b = static_cast<const signed char*>(HashableValue(r + offsets[i], kinds[i] == kKindDouble));
            for (int k = 0; k < 8; ++k) h = h * 31u + uint32_t(int32_t(b[k]));
        }
    }
    return h;
}

}  // namespace

int32_t CImdbInterpreter::JoinOnColumn(ImdbJoinTerm* term) {
    ImdbCell* L = m_joinLeft;
    ImdbCell* R = m_joinRight;
    if (!L || !R || !L->table || !R->table) return Fail(18);
    auto* lt = TableOf(L);
    auto* rt = TableOf(R);
    uint32_t lc = uint32_t(L->column), rc = uint32_t(R->column);
    if (lc >= lt->columnCount || rc >= rt->columnCount) return Fail(18);
    int32_t kind = lt->kinds[lc], lo = int32_t(lt->slotOffset[lc]), ro = int32_t(rt->slotOffset[rc]);
    int32_t rkind = rt->kinds[rc];
    // True for two different number kinds, a counter against an integer included. In every other
    // case both sides are hashed and compared by the left column's kind.
    const bool mixed = kind != rkind && IsNumberKind(kind) && IsNumberKind(rkind);
    if (!mixed) rkind = kind;
    // The lambdas hold copies of the column data. The final false leaves the choice to hash to
    // ProductAsksForHash.
    JoinKeyHash hash{[=](void* row) { return HashColumns(row, &lc, &lo, &kind, 1, mixed); },
                     [=](void* row) { return HashColumns(row, &rc, &ro, &rkind, 1, mixed); }, false};
    return RunJoin(
        term, [=](void* a, void* b) { return JoinKeysEqual(a, b, lc, rc, lo, ro, kind, rkind); }, &hash);
}

int32_t CImdbInterpreter::JoinOnColumns(ImdbJoinTerm* term) {
    ImdbCell* L = m_joinLeft;
    ImdbCell* R = m_joinRight;
    if (!L || !R || !L->table || !R->table) return Fail(18);
    auto* lt = TableOf(L);
    auto* rt = TableOf(R);
    struct Pair {
        uint32_t lc, rc;
        int32_t kind, lo, ro, rkind;
    };
    std::vector<Pair> pairs;
    // Each cell packs up to eight column numbers into its integer, one per byte from the lowest,
    // stored plus one so that zero ends the list. 0x0301 gives column 0, then column 2. Byte k on
    // the left pairs with byte k on the right.
    for (int k = 0; k < 8; ++k) {
        uint32_t lb = uint32_t(uint64_t(L->integer) >> (8 * k)) & 0xFF;
        uint32_t rb = uint32_t(uint64_t(R->integer) >> (8 * k)) & 0xFF;
        if (!lb || !rb) break;
        uint32_t lc = lb - 1, rc = rb - 1;
        if (lc >= lt->columnCount || rc >= rt->columnCount) return Fail(18);
        int32_t kind = lt->kinds[lc], rkind = rt->kinds[rc];
        if (!(kind != rkind && IsNumberKind(kind) && IsNumberKind(rkind))) rkind = kind;
        pairs.push_back({lc, rc, kind, int32_t(lt->slotOffset[lc]), int32_t(rt->slotOffset[rc]), rkind});
    }
    std::vector<uint32_t> lcs, rcs;
    std::vector<int32_t> los, ros, kinds, rkinds;
    // One mixed pair switches every number column to hashing as a double, on both sides alike, so
    // the two hashes stay comparable.
    bool mixed = false;
    for (const Pair& p : pairs) {
        lcs.push_back(p.lc);
        rcs.push_back(p.rc);
        los.push_back(p.lo);
        ros.push_back(p.ro);
        kinds.push_back(p.kind);
        rkinds.push_back(p.rkind);
        mixed = mixed || p.rkind != p.kind;
    }
    int n = int(pairs.size());
    JoinKeyHash hash{[=](void* row) { return HashColumns(row, lcs.data(), los.data(), kinds.data(), n, mixed); },
                     [=](void* row) { return HashColumns(row, rcs.data(), ros.data(), rkinds.data(), n, mixed); },
                     true};
    // The multi-column form compares binary keys by their value slots too.
    return RunJoin(
        term,
        [pairs](void* a, void* b) {
            for (const Pair& p : pairs) {
                // A null in any key column rules the pair out, even when all the other columns
                // agree.
                if (!a || !b || IsColumnNull(a, p.lc) || IsColumnNull(b, p.rc)) return false;
                if (p.kind == kKindBinary) {
                    if (std::memcmp(static_cast<char*>(a) + p.lo, static_cast<char*>(b) + p.ro, 8) != 0) return false;
                } else if (p.kind != kKindNone && !JoinKeysEqual(a, b, p.lc, p.rc, p.lo, p.ro, p.kind, p.rkind)) {
                    return false;
                }
            }
            return true;
        },
        &hash);
}

int32_t CImdbInterpreter::JoinOnCondition(ImdbJoinTerm* term) {
    ImdbWord* segment = term->start;
    // Read after the estimate, which may have swapped the sides, so that a and b go to the right
    // slots.
    int ls = m_joinLeft ? m_joinLeft->slot : 0, rs = m_joinRight ? m_joinRight->slot : 0;
    // The rows to test are current when the test runs (the join makes them
    // so); the segment decides.
    int32_t ok = RunJoin(term, [this, segment, ls, rs](void* a, void* b) {
        SetCurrentRow(ls, a);
        SetCurrentRow(rs, b);
        // Every pair starts from the same temporary cell, so a long join
        // never runs out of cells (and a pattern holder stays in its cell).
        int depth = StackDepth();
        int32_t cells = m_cellIndex;
        bool ran = RunSegment(segment);
        // A segment that fails or leaves no cell counts as no match. The depth check keeps the pop
        // from taking a cell that was on the stack before.
        ImdbCell* r = ran && StackDepth() > depth ? PopCell() : nullptr;
        bool match = r && r->integer != 0;
        m_stackTop = depth;
        m_cellIndex = cells;
        return match;
    });
    m_joinProbeState = 0;
    return ok;
}

// Allocates the array once and clears it on every call, so terms from an earlier call do not
// survive a new one.
ImdbJoinTerm* CImdbInterpreter::JoinTerms() {
    if (!m_joinTerms) {
        m_joinTerms = static_cast<ImdbJoinTerm*>(LocalAlloc(ProcessLocalPool(), kImdbJoinTerms * sizeof(ImdbJoinTerm)));
        if (!m_joinTerms) return nullptr;
    }
    std::memset(m_joinTerms, 0, kImdbJoinTerms * sizeof(ImdbJoinTerm));
    return m_joinTerms;
}

// The condition flag wins when both are set.
int32_t CImdbInterpreter::RunJoinTerm(ImdbJoinTerm* term) {
    if (term->flags & kTermCondition) return JoinOnCondition(term);
    if (term->flags & kTermMulti) return JoinOnColumns(term);
    return JoinOnColumn(term);
}

int32_t CImdbInterpreter::RunJoinList() {
    ImdbJoinTerm* terms = JoinTerms();
    if (!terms) return Fail(kErrOutOfLocalMemory);
    const ImdbWord stop = OpcodeWord(kOpStop), push = OpcodeWord(kOpPushOperand);
    int count = 0;
    // stop, segment, stop, stop, segment, stop, ... and a word that is not a
    // stop ends the list.
    ImdbWord* w = m_pc;
    while (*w == stop) {
        ImdbWord* start = w + 1;
        // A stop followed by a zero word also ends the list, and execution then resumes at the
        // zero word.
        if (*start == 0) {
            w = start;
            break;
        }
        // The scan steps over a push together with its operand, so an operand that happens to
        // equal the stop word does not cut the segment short.
        ImdbWord* end = start;
        while (*end && *end != stop) end += *end == push ? 2 : 1;
        if (count < kImdbJoinTerms) terms[count++] = {start, end, 0, 0, 0.0, 0, 0};
        w = *end ? end + 1 : end;
    }
    ImdbWord* after = w;
    // Each round estimates all remaining terms again, because every join changes which sides are
    // partial results and how large they are. The highest cost runs first, and the earlier term
    // wins a tie.
    for (;;) {
        int best = -1;
        double bestCost = -1e257;
        for (int i = 0; i < count; ++i) {
            if (!terms[i].start) continue;
            EstimateJoinTerm(&terms[i]);
            if (terms[i].cost > bestCost) {
                bestCost = terms[i].cost;
                best = i;
            }
        }
        if (best < 0) break;
        // The loop leaves the join cells of the last term it estimated. This brings back those of
        // the chosen one, swapped if need be.
        EstimateJoinTerm(&terms[best]);
        RunJoinTerm(&terms[best]);
        // A null start marks the term as done, and the loop ends when no other is left.
        terms[best].start = nullptr;
    }
    if (m_error) return 0;
    m_pc = after;
    return 1;
}

int32_t CImdbInterpreter::OpJoinOnColumn() {
    // The right side was pushed last, so it comes off first.
    ImdbCell* right = PopCell();
    ImdbCell* left = PopCell();
    ImdbJoinTerm* terms = JoinTerms();
    if (!terms) return Fail(kErrOutOfLocalMemory);
    m_joinLeft = left;
    m_joinRight = right;
    ImdbJoinTerm* t = &terms[0];
    t->start = t->end = nullptr;
    EstimateJoinTerm(t);
    return JoinOnColumn(t);
}

int32_t CImdbInterpreter::OpJoinOnCondition() {
    ImdbJoinTerm* terms = JoinTerms();
    if (!terms) return Fail(kErrOutOfLocalMemory);
    ImdbJoinTerm* t = &terms[0];
    // The condition's code follows in the instruction stream, and the join runs it once for each
    // pair it tests.
    t->start = m_pc;
    const ImdbWord stop = OpcodeWord(kOpStop), push = OpcodeWord(kOpPushOperand);
    ImdbWord* end = m_pc;
    while (*end && *end != stop) end += *end == push ? 2 : 1;
    t->end = end;
    EstimateJoinTerm(t);
    t->flags |= kTermCondition;
    int32_t ok = JoinOnCondition(t);
    // Moves past the segment and its stop, as its code has already served as the test. A zero word
    // is not skipped.
    m_pc = *end ? end + 1 : end;
    return ok;
}
