// The query planner of the code builder: operand ranges are classified
// (restriction, scan, join, mixed, constant), scored and ordered, and the
// code that binds the tables, narrows their rows and joins them is emitted.
// The typing of the ranges is in ExpressionCheck.cpp.
#include "platform/platform.h"

#include "runtime/imdb/core/ThreadScratch.h"
#include "runtime/imdb/compiler/CodeBuilder.h"
#include "runtime/imdb/core/Text.h"

#include <cstring>

namespace {

using namespace ImdbKind;
using namespace ImdbBuild;
namespace PK = ImdbPredicateKind;

}  // namespace

namespace Imdb {

// Without a table the answer is 1, the value PredicateScore treats as giving no index access.
int32_t ColumnIndexKind(CImdbCodeBuilder* b, int32_t column, void* table) {
    return table ? b->catalog->ColumnIndexKind(table, column) : 1;
}

// Rates a comparison; PopBest takes higher scores first. Two columns get 862, 861 or 860 for none,
// one or two computed sides. Otherwise the score depends on the opcode and on the column's index
// kind: code 48 gives 899 with kind 2, but 877 without an index, or 878 against a string.
int32_t PredicateScore(CImdbCodeBuilder* b, int32_t code, ImdbToken* column, ImdbToken* other) {
    if (other && IsColumn(other) && IsColumn(column)) {
        int computed = IsComputed(column) + IsComputed(other);
        return computed == 2 ? 860 : computed == 1 ? 861 : 862;
    }
    int32_t k = ColumnIndexKind(b, column->column, column->table);
    // Recording the access on the column is a side effect that some callers want for itself: the
    // join branch of ClassifyPredicate calls this function and drops the score.
    if (k != 1) column->indexAccess = k;
    bool text = other && other->type == kString;
    int32_t score = 0;
    auto pick = [k](int32_t none, int32_t k2, int32_t k3, int32_t k4, int32_t k5) {
        switch (k) {
        case 2: return k2;
        case 3: return k3;
        case 4: return k4;
        case 5: return k5;
        default: return none;
        }
    };
    switch (code) {
    case 48: score = pick(text ? 878 : 877, 899, 898, 897, 896); break;
    case 70: score = pick(867, 895, 894, 893, 892); break;
    case 46:
    case 47:
    case 49:
    case 50: score = pick(text ? 876 : 875, 891, 890, 889, 887); break;
    case 77: score = pick(text ? 874 : 873, 886, 885, 884, 883); break;
    case 72: score = pick(866, 882, 881, 880, 879); break;
    case 51: score = text ? 872 : 871; break;
    case 80: score = text ? 870 : 869; break;
    case 71: score = 864; break;
    case 73: score = 863; break;
    case 74: score = k == 1 ? 0 : 999; break;
    default: score = 0; break;
    }
    // These two tests override the score chosen above, whatever the index. The second has the last
    // word, so a computed column ends at 858 even if it carries the equality mark.
    if (column->joinHints & (kImdbEqualityMark | 0x400)) score = 859;
    if (column->word8 <= 0 || (column->joinHints & 0x800) || IsComputed(column)) score = 858;
    return score;
}

int ClassifyPredicate(CImdbCodeBuilder* b, ImdbPredicate& range) {
    b->sp = 0;
    b->tempCount = 0;
    // A range that arrives as mixed stays mixed; the later tests do not lower it.
    int32_t kind = range.kind == PK::kMixed ? PK::kMixed : 0;
    bool logic = false;
    bool join = false;
    range.complex = 0;
    // 9999 stands for no usable join slots. PlanWhere reads it to leave such a join out of the
    // merging into hash joins.
    range.joinSlotA = range.joinSlotB = 9999;
    range.joinColumnsA = range.joinColumnsB = 0;
    // Records a comparison of a column with a value. Score, table and slot are overwritten each
    // time, so with several comparisons in one range the last one counts.
    auto restrict = [&](ImdbToken* column, int32_t code, ImdbToken* other) {
        if (kind != PK::kMixed) kind = PK::kRestriction;
        range.score = PredicateScore(b, code, column, other);
        range.table = column->table;
        range.slot = column->slot;
    };
    // Registers a subselect operand under its slot. A correlated one makes the range mixed, since
    // its value changes with the outer row.
    auto enter = [&](ImdbToken* t) {
        if (IsSubselect(t)) {
            if (t->slot >= 1 && t->slot <= kImdbMaxSubselects) b->subselects[t->slot] = t;
            if (t->type == kCorrelatedSubselect) kind = PK::kMixed;
        }
    };
    for (int32_t i = range.first; i <= range.last && i < b->inCount; ++i) {
        int32_t code = static_cast<int32_t>(b->in[i]);
        // Operand codes take two words, the code and the operand, hence the extra step of i.
        if (code == 92 || code == 499) {
            if (!PushBuildOperand(b, OperandAt(b, i), i)) return 0;
            ++i;
            continue;
        }
        if (code == 70 || code == 71) {
            ImdbToken* value = nullptr;
            ImdbToken* column = nullptr;
            // Pops until the column turns up, with or without a value on top of it. An empty stack
            // ends the loop with a failure.
            while (!column) {
                ImdbToken* t = PopBuildOperand(b);
                if (!t) return 0;
                if (IsColumn(t))
                    column = t;
                else
                    value = t;
            }
            // A negative slot is a reference to an outer query, which cannot be the tested column
            // here.
            if (column->slot < 0) return b->Fail(526);
            if (value) enter(value);
            if (IsComputed(column)) range.complex = 1;
            restrict(column, code, nullptr);
            ImdbToken* t = NewTemp(b, column, 0);
            if (!t || !PushBuildOperand(b, t)) return 0;
            continue;
        }
        if (code == 75 || code == 76) {
            ImdbToken* s = PopBuildOperand(b);
            if (!s) return 0;
            enter(s);
            kind = PK::kMixed;
            ImdbToken* t = NewTemp(b, nullptr, kBoolean);
            if (!t || !PushBuildOperand(b, t)) return 0;
            continue;
        }
        // Takes three operands. The column was pushed first and is popped last; the topmost value
        // plays no part in the score.
        if (code == 77 || code == 80) {
            PopBuildOperand(b);
            ImdbToken* lower = PopBuildOperand(b);
            ImdbToken* column = PopBuildOperand(b);
            if (!lower || !column) return 0;
            if (column->slot < 0) return b->Fail(525);
            restrict(column, code, lower);
            if (IsComputed(column)) range.complex = 1;
            ImdbToken* t = NewTemp(b, column, 0);
            if (!t || !PushBuildOperand(b, t)) return 0;
            continue;
        }
        // Comparisons with two operands. Which sides are columns, and whether their slots differ,
        // decides between restriction, constant and join.
        if ((code >= 46 && code <= 69) || (code >= 72 && code <= 74) || code == 78 || code == 79) {
            int32_t rw = -1, lw = -1;
            ImdbToken* r = PopBuildOperand(b, &rw);
            ImdbToken* l = PopBuildOperand(b, &lw);
            if (!r || !l) return 0;
            enter(l);
            enter(r);
            bool lc = IsColumn(l);
            bool rc = IsColumn(r);
            ImdbToken* pushed = nullptr;
            if (lc != rc) {
                ImdbToken* column = lc ? l : r;
                restrict(column, code, lc ? r : l);
                if (IsComputed(l) || IsComputed(r)) range.complex = 1;
                pushed = NewTemp(b, column, 0);
            } else if (!lc) {
                // A subselect has no value at build time: the comparison is
                // decided per row like a correlated one.
                if (IsSubselect(l) || IsSubselect(r)) {
                    kind = PK::kMixed;
                } else if (kind != PK::kMixed) {
                    kind = PK::kConstant;
                    range.score = 1000;
                }
                pushed = NewTemp(b, nullptr, kBoolean);
            } else if (l->slot == r->slot || l->slot < 0 || r->slot < 0) {
                // A column of an outer query is fixed while this query's rows are tested, so it
                // counts as a value and the other side is the restricted column. Two outer columns
                // leave nothing to restrict.
                if (l->slot < 0 && r->slot < 0) return b->Fail(524);
                ImdbToken* column = l->slot >= 0 ? l : r;
                if (kind != PK::kMixed) kind = PK::kRestriction;
                range.score = PredicateScore(b, code, l, r);
                range.table = column->table;
                range.slot = column->slot;
                // Comparing two columns of the same table has no single-column form, so the range
                // is marked to run as code.
                if (IsComputed(l) || IsComputed(r) || l->slot == r->slot) range.complex = 1;
                pushed = NewTemp(b, column, 0);
            } else {
                if (kind != PK::kMixed) kind = PK::kJoin;
                range.slot = l->slot < r->slot ? l->slot : r->slot;
                if (IsComputed(l) || IsComputed(r)) range.complex = 1;
                // Turns the forms 52 to 57 into 58 to 63 by swapping the two operand words in the
                // code and mirroring the comparison: 52 becomes 62, and the equality 54 becomes
                // 60. It needs the word positions of both operands, so it is left out when one of
                // them is unknown.
                if (!range.complex && code >= 52 && code <= 57 && lw >= 0 && rw >= 0) {
                    static const int32_t mirrored[6] = {62, 61, 60, 59, 58, 63};
                    intptr_t* words = b->in;
                    intptr_t tmp = words[lw + 1];
                    words[lw + 1] = words[rw + 1];
                    words[rw + 1] = tmp;
                    code = mirrored[code - 52];
                    words[i] = code;
                    std::swap(l, r);
                }
                // Only an uncomplicated equality can be looked up by key. Columns are stored plus
                // one, so that column 0 leaves a nonzero byte in the key list.
                if (!range.complex && (code == 48 || code == 60 || code == 66)) {
                    range.joinSlotA = l->slot;
                    range.joinSlotB = r->slot;
                    range.joinColumnsA = static_cast<uint64_t>(l->column + 1);
                    range.joinColumnsB = static_cast<uint64_t>(r->column + 1);
                }
                // Called only to note each column's index access; the scores are dropped, as
                // PlanWhere gives joins a fixed one.
                PredicateScore(b, code, l, nullptr);
                PredicateScore(b, code, r, nullptr);
                pushed = NewTemp(b, l, 0);
                join = true;
            }
            if (!pushed || !PushBuildOperand(b, pushed)) return 0;
            continue;
        }
        if (code >= 38 && code <= 42) {
            ImdbToken* r = PopBuildOperand(b);
            ImdbToken* l = PopBuildOperand(b);
            if (!r || !l) return 0;
            range.complex = 1;
            // A subselect operand is run per row; its program is found
            // through its own token, not through the computed value's.
            enter(l);
            enter(r);
            // Arithmetic over columns of two tables, as in "A.x + B.y", needs a row of each, so it
            // can be neither a restriction nor a plain join.
            if (IsColumn(l) && IsColumn(r) && l->slot != r->slot && l->slot >= 0 && r->slot >= 0) kind = PK::kMixed;
            ImdbToken* from = IsColumn(l) ? l : IsColumn(r) ? r : l;
            ImdbToken* t = ComputedColumn(b, from);
            // The result is a number and must no longer look like a subselect, or a later
            // comparison would register it as one.
            if (t && IsSubselect(t)) t->type = kFloat;
            if (!t || !PushBuildOperand(b, t)) return 0;
            continue;
        }
        if (code >= 1 && code <= 14) {
            const ImdbOpcodeEntry& e = ImdbOpcodeTable[code];
            ImdbToken* firstArg = nullptr;
            // The arguments come off in reverse, so after the loop firstArg is the first one
            // written, and the result takes after it.
            for (int32_t n = 0; n < e.argumentCount; ++n) {
                firstArg = PopBuildOperand(b);
                if (!firstArg) return 0;
            }
            range.complex = 1;
            ImdbToken* t = ComputedColumn(b, firstArg);
            if (!t || !PushBuildOperand(b, t)) return 0;
            continue;
        }
        if ((code >= 31 && code <= 33) || (code >= 81 && code <= 86)) {
            // A code such as the 82 of a list's DISTINCT comes before any operand and has nothing
            // to pop.
            if (code >= 81 && b->sp == 0) continue;
            if (code <= 33) {
                // A quantified comparison runs as code: a restriction opcode
                // would drop the quantifier.
                range.complex = 1;
                continue;
            }
            ImdbToken* a = PopBuildOperand(b);
            if (!a) return 0;
            ImdbToken* t = ComputedColumn(b, a);
            if (!t || !PushBuildOperand(b, t)) return 0;
            continue;
        }
        if (code == 43 || code == 44 || code == 45) {
            // A folded sub-expression, or a negated one.
            ImdbToken* r = PopBuildOperand(b);
            // 45 negates a single operand, while 43 and 44 take two.
            ImdbToken* l = code == 45 ? r : PopBuildOperand(b);
            if (!r || !l) return 0;
            logic = true;
            ImdbToken* t = nullptr;
            // AND or OR over columns of two different tables can be decided only on a combined
            // row.
            if (code != 45 && IsColumn(l) && IsColumn(r) && l->slot != r->slot && l->slot >= 0 && r->slot >= 0) {
                kind = PK::kMixed;
                t = NewTemp(b, nullptr, kBoolean);
            } else if (IsColumn(l) || IsColumn(r)) {
                t = NewTemp(b, IsColumn(l) ? l : r, 0);
            } else {
                t = NewTemp(b, l, 0);
            }
            if (!t || !PushBuildOperand(b, t)) return 0;
            continue;
        }
        if (code == 191) {
            ImdbToken* r = PopBuildOperand(b);
            ImdbToken* l = PopBuildOperand(b);
            if (!r || !l) return 0;
            enter(l);
            enter(r);
            ImdbToken* t = NewTemp(b, IsColumn(l) ? l : r, 0);
            if (!t || !PushBuildOperand(b, t)) return 0;
            continue;
        }
        if (code == 87 || code == 197) {
            ImdbToken* t = PopBuildOperand(b);
            if (!t) return 0;
            // A bare literal is computed; a bare column or "*" is not.
            if (code == 87 && (IsComputed(t) || (!IsColumn(t) && t->type != kAllColumns))) range.complex = 1;
            continue;
        }
        return b->Fail(503);
    }
    // A range with AND, OR or NOT inside cannot be run as one comparison. With a join in it, it
    // becomes mixed; otherwise it is a scan with 857, just below the restrictions scored 858 and
    // more.
    if (logic && kind != PK::kMixed) {
        if (join) {
            kind = PK::kMixed;
        } else {
            kind = PK::kScan;
            range.score = 857;
        }
    } else if (logic && join) {
        kind = PK::kMixed;
    }
    // A range in which no column was compared counts as constant.
    range.kind = kind == 0 ? PK::kConstant : kind;
    b->sp = 0;
    return 1;
}

}  // namespace Imdb

namespace {

// Finds the block's tables after a condition: its FROM list, or the DELETE
// target.
void CollectBlockTables(CImdbCodeBuilder* b, int32_t from, ImdbTableList& tables) {
    // The walk ends at the block's closing 93, so the tables of a later block are not picked up.
    for (int32_t i = from; i < b->inCount && b->in[i] != 93; ++i) {
        intptr_t w = b->in[i];
        // The word after 92 is an operand and must not be compared with opcodes.
        if (w == 92) {
            ++i;
            continue;
        }
        if (w == 502) {
            for (int32_t j = i + 1; j < b->inCount && b->in[j] != 503; ++j) {
                if (b->in[j] != 92) continue;
                ImdbToken* t = OperandAt(b, j);
                // A table joined again under an alias is bound once more:
                // its slot has an alias of its own, through which a
                // correlated subselect reads that reference's row.
                bool known = false;
                for (int32_t n = 0; n < tables.count; ++n)
                    known = known || (tables.tables[n] == t->table && tables.slots[n] == t->slot);
                if (!known && tables.count < kImdbTableList) {
                    tables.tables[tables.count] = t->table;
                    tables.slots[tables.count++] = t->slot;
                    // Keeps the list closed by a null entry after each addition.
                    tables.tables[tables.count] = nullptr;
                }
                ++j;
            }
            return;
        }
        if (w == 512 || w == 514) {
            if (i + 2 < b->inCount && b->in[i + 1] == 92) {
                ImdbToken* t = OperandAt(b, i + 1);
                if (tables.count < kImdbTableList) {
                    tables.tables[tables.count] = t->table;
                    // The DELETE target is bound with slot -1, since it comes from no FROM list.
                    tables.slots[tables.count++] = -1;
                    tables.tables[tables.count] = nullptr;
                }
            }
            return;
        }
    }
}

// Pushes table and slot in pairs and closes with 107, the same sequence that BindFromTables
// writes.
int EmitBinding(CImdbCodeBuilder* b, const ImdbTableList& tables) {
    for (int32_t n = 0; n < tables.count; ++n)
        if (!b->EmitPush(tables.tables[n]) || !b->EmitPushNumber(tables.slots[n])) return 0;
    return b->EmitOp(107);
}

// Maps a comparison to its single-column form: 46 to 51 become 94 to 99, and 70 to 73 become 100
// to 103. 0 means there is none, which EmitWhere turns into failure 17.
int32_t RestrictionCode(int32_t code) {
    switch (code) {
    case 46: return 94;
    case 47: return 95;
    case 48: return 96;
    case 49: return 97;
    case 50: return 98;
    case 51: return 99;
    case 70: return 100;
    case 71: return 101;
    case 72: return 102;
    case 73: return 103;
    case 74: return 242;
    case 77: return 104;
    case 80: return 105;
    default: return 0;
    }
}

// The comparison codes come in groups of six from 46 on: plain, then the three starred groups. 80
// includes the bit 16 of the second group.
uint32_t OuterFlags(int32_t code) {
    if (code >= 52 && code <= 57) return 32;
    if (code >= 58 && code <= 63) return 16;
    if (code >= 64 && code <= 69) return 80;
    return 0;
}

// The third code of every group of six is its equality.
bool IsEquality(int32_t code) { return code == 48 || code == 54 || code == 60 || code == 66; }

// The code of a join range: every comparison marks the operand pushed last
// with its outer-join flags (and computed, when no equality); a hash join
// gives its two first columns the key lists.
int EmitJoinCode(CImdbCodeBuilder* b, const ImdbPredicate& p) {
    ImdbToken* last = nullptr;
    int columns = 0;
    for (int32_t i = p.first; i <= p.last && i < b->inCount; ++i) {
        intptr_t w = b->in[i];
        if (w == 92) {
            last = OperandAt(b, i);
            if (p.complex) last->joinHints |= kImdbComputedMark;
            // Only the first two column operands receive a key list, A for the first and B for the
            // second, even if the range holds more.
            if (p.kind == ImdbPredicateKind::kHashJoin && last->type == kName && columns < 2) {
                last->integer = static_cast<int64_t>(columns == 0 ? p.joinColumnsA : p.joinColumnsB);
                last->joinHints |= kImdbHashJoinMark;
                ++columns;
            }
            if (!b->EmitPush(last)) return 0;
            ++i;
            continue;
        }
        int32_t code = static_cast<int32_t>(w);
        if (last && code >= 46 && code <= 69) {
            // The comparison follows its operands in postfix order, so last is its right-hand side
            // here.
            if (!IsEquality(code)) last->joinHints |= kImdbComputedMark;
            last->joinFlags |= OuterFlags(code);
        }
        if (!b->EmitOp(code)) return 0;
    }
    return 1;
}

// Binds the tables, then writes the ranges. Modes 1 and 2 write the whole chain as one program,
// for one table or for several, with AND and OR in their places. Mode 0 writes each range by
// itself in the given order, which is correct only for a chain joined by AND alone.
int EmitWhere(CImdbCodeBuilder* b, ImdbPredicate** ranges, int32_t count, int mode, const ImdbTableList& tables) {
    namespace PK = ImdbPredicateKind;
    if (!EmitBinding(b, tables)) return 0;
    if (mode == 1 || mode == 2) {
        if (!b->EmitOp(mode == 2 ? 235 : 106)) return 0;
        for (int32_t n = 0; n < count; ++n) {
            ImdbPredicate* p = ranges[n];
            int ok = p->kind == PK::kAnd  ? b->EmitOp(43)
                     : p->kind == PK::kOr ? b->EmitOp(44)
                                          : Imdb::EmitSegmentCode(b, *p);
            if (!ok) return 0;
        }
        return b->EmitOp(93);
    }
    // Mode 0 without ranges is how PlanWhere asks for a condition that lets no row through.
    if (count == 0) return b->EmitOp(109);
    bool opened = false;
    for (int32_t n = 0; n < count; ++n) {
        ImdbPredicate* p = ranges[n];
        // A simple restriction needs no program of its own: its operands are pushed and the
        // comparison is replaced by its single-column code.
        if (p->kind == PK::kRestriction && !p->complex) {
            int32_t restriction = 0;
            for (int32_t i = p->first; i <= p->last; ++i) {
                if (b->in[i] == 92) {
                    if (!b->EmitPush(OperandAt(b, i))) return 0;
                    ++i;
                } else if (RestrictionCode(static_cast<int32_t>(b->in[i])) != 0) {
                    restriction = RestrictionCode(static_cast<int32_t>(b->in[i]));
                }
            }
            // Every simple restriction must have yielded a code by now.
            if (restriction == 0 || !b->EmitOp(restriction)) return b->Fail(17);
        } else if (p->kind == PK::kRestriction || p->kind == PK::kScan) {
            if (!b->EmitOp(106) || !Imdb::EmitSegmentCode(b, *p) || !b->EmitOp(93)) return 0;
        } else if (p->kind == PK::kJoin || p->kind == PK::kHashJoin) {
            // 108 is written once, before the first join. Joins score 601 and mixed ranges 600, so
            // joins come first, and the 110 below is written only if there was no join.
            if (!opened && !b->EmitOp(108)) return 0;
            opened = true;
            if (!b->EmitOp(93) || !EmitJoinCode(b, *p) || !b->EmitOp(93)) return 0;
        } else if (p->kind == PK::kMixed && b->joinsFollow) {
            if (b->deferredCount + 2 > kImdbMaxRanges) return b->Fail(502);
            const bool first = b->deferredCount == 0;
            // Copied by value, because the ranges live in a scratch array.
            b->deferred[b->deferredCount++] = *p;
            if (!first) {
                ImdbPredicate chain{};
                // Builds the postfix chain: the first range stands alone, and each later one is
                // followed by an AND, giving P1, P2, AND, P3, AND. That is why two free entries
                // are asked for.
                chain.kind = PK::kAnd;
                b->deferred[b->deferredCount++] = chain;
            }
        } else if (p->kind == PK::kMixed) {
            if (!opened && !b->EmitOp(110)) return 0;
            opened = true;
            if (!b->EmitOp(111) || !Imdb::EmitSegmentCode(b, *p) || !b->EmitOp(93)) return 0;
        }
    }
    return 1;
}

// Restores a max-heap that starts at index 1, so the children of i are 2i and 2i + 1. Entry i is
// held in moving while larger children shift up, and is stored once at its final place.
void SiftDown(CImdbCodeBuilder* b, int32_t i) {
    ImdbPredicate* moving = b->heap[i];
    for (;;) {
        int32_t child = 2 * i;
        if (child > b->heapCount) break;
        if (child + 1 <= b->heapCount && b->heap[child + 1]->score > b->heap[child]->score) ++child;
        if (b->heap[child]->score <= moving->score) break;
        b->heap[i] = b->heap[child];
        i = child;
    }
    b->heap[i] = moving;
}

// Takes the root and moves the last entry to the top. With one entry or none left there is nothing
// to sift. Ranges of equal score need not come out in their written order.
ImdbPredicate* PopBest(CImdbCodeBuilder* b) {
    if (b->heapCount == 0) return nullptr;
    ImdbPredicate* best = b->heap[1];
    b->heap[1] = b->heap[b->heapCount--];
    if (b->heapCount > 1) SiftDown(b, 1);
    return best;
}

// Evaluates a comparison of two literals at build time. The expected layout is 92, operand, 92,
// operand, code, so last is first + 4. Both operands must have the same type; a mismatch fails
// instead of being converted.
int FoldConstant(CImdbCodeBuilder* b, const ImdbPredicate& p, bool& result) {
    // Exactly two operands and one comparison of 46-51.
    if (p.last - p.first != 4 || b->in[p.first] != 92 || b->in[p.first + 2] != 92) return b->Fail(533);
    int32_t code = static_cast<int32_t>(b->in[p.last]);
    if (code < 46 || code > 51) return b->Fail(533);
    const ImdbToken* l = OperandAt(b, p.first);
    const ImdbToken* r = OperandAt(b, p.first + 2);
    if (l->type != r->type) return b->Fail(533);
    int c = 0;
    switch (l->type) {
    case kBoolean:
        // Booleans know only equal (48) and not equal (51); an ordering comparison on them gives
        // false.
        result = code == 48 ? l->integer == r->integer : code == 51 ? l->integer != r->integer : false;
        return 1;
    case kInteger: c = l->integer < r->integer ? -1 : l->integer > r->integer ? 1 : 0; break;
    case kFloat: c = l->real < r->real ? -1 : l->real > r->real ? 1 : 0; break;
    case kString: {
        // Texts are not terminated in the statement copy past their length.
        int32_t n = l->length < r->length ? l->length : r->length;
        c = 0;
        for (int32_t k = 0; k < n && c == 0; ++k) c = l->text[k] < r->text[k] ? -1 : l->text[k] > r->text[k] ? 1 : 0;
        // If one text is the beginning of the other, the shorter one is smaller: "ab" comes before
        // "abc".
        if (c == 0) c = l->length < r->length ? -1 : l->length > r->length ? 1 : 0;
        break;
    }
    // For operands of other types the comparison is false, including not equal.
    default: result = false; return 1;
    }
    switch (code) {
    case 46: result = c < 0; break;
    case 47: result = c <= 0; break;
    case 48: result = c == 0; break;
    case 49: result = c >= 0; break;
    case 50: result = c > 0; break;
    default: result = c != 0; break;
    }
    return 1;
}

// Cuts a condition into ranges: a range runs from an operand entry to the
// first comparison-class code; AND, OR and NOT at the top level get their
// own records. Any other top-level word is refused rather than dropped.
int CutCondition(CImdbCodeBuilder* b, int32_t from, int32_t close, ImdbPredicate* records, int32_t& count) {
    namespace PK = ImdbPredicateKind;
    count = 0;
    int32_t i = from;
    while (i < b->inCount && b->in[i] != close) {
        // Stops one short of the array's size and fails, rather than writing past the end.
        if (count == kImdbMaxRanges - 1) return b->Fail(502);
        ImdbPredicate& p = records[count];
        std::memset(&p, 0, sizeof p);
        intptr_t w = b->in[i];
        if (w == 92 || w == 499) {
            int32_t j = i;
            while (j < b->inCount && b->in[j] != close) {
                if (b->in[j] == 92 || b->in[j] == 499) {
                    j += 2;
                    continue;
                }
                // The first code from 46 to 80 closes the range. "a > 1 AND b = 2" is stored as 92
                // a 92 1 50 92 b 92 2 48 43, which gives the ranges 0 to 4 and 5 to 9 and an AND
                // record at 10.
                if (b->in[j] >= 46 && b->in[j] <= 80) break;
                ++j;
            }
            if (j >= b->inCount || b->in[j] == close) return b->Fail(503);
            p.first = i;
            p.last = j;
            p.kind = PK::kRestriction;
            ++count;
            i = j + 1;
        } else if (w == 43 || w == 44 || w == 45) {
            p.first = p.last = i;
            p.kind = w == 43 ? PK::kAnd : w == 44 ? PK::kOr : PK::kNot;
            ++count;
            ++i;
        } else {
            return b->Fail(503);
        }
    }
    return 1;
}

// A NOT takes the whole sub-expression before it into one range, so the
// negation is kept with exactly the condition it negates.
int FoldNegations(CImdbCodeBuilder* b, ImdbPredicate* records, int32_t& count) {
    namespace PK = ImdbPredicateKind;
    // Holds, for each sub-expression still open, the position of its first record in the shortened
    // list.
    int32_t starts[kImdbMaxRanges];
    int32_t depth = 0;
    int32_t n = 0;
    for (int32_t k = 0; k < count; ++k) {
        // A copy is needed because the list is shortened in place and records[n] may be this very
        // entry.
        ImdbPredicate p = records[k];
        if (p.kind == PK::kAnd || p.kind == PK::kOr) {
            if (depth < 2) return b->Fail(503);
            records[n++] = p;
            // The two topmost sub-expressions become one, which begins where the left one began.
            --depth;
        } else if (p.kind == PK::kNot) {
            if (depth < 1) return b->Fail(503);
            // For A, B, AND, NOT the start is 0: the merged range runs from A's first word to the
            // NOT, and n falls back to 1, so B and the AND vanish as records but stay inside the
            // range's code.
            int32_t s = starts[depth - 1];
            ImdbPredicate merged = records[s];
            merged.last = p.last;
            merged.kind = PK::kRestriction;
            records[s] = merged;
            n = s + 1;
        } else {
            starts[depth++] = n;
            records[n++] = p;
        }
    }
    // A complete condition leaves exactly one sub-expression; an empty one is accepted.
    if (depth != 1 && count > 0) return b->Fail(503);
    count = n;
    return 1;
}

// Keeps the top-level chain of AND and OR: the left operand of a chain
// operator stays in the chain, a right operand that is itself an AND/OR
// sub-expression becomes one range.
void EmitChain(const ImdbPredicate* records, const int32_t* rightStart, int32_t k, ImdbPredicate* out, int32_t& n) {
    namespace PK = ImdbPredicateKind;
    const ImdbPredicate& node = records[k];
    if (node.kind != PK::kAnd && node.kind != PK::kOr) {
        out[n++] = node;
        return;
    }
    // In postfix order the right operand runs from rs to k - 1, and the left one ends at rs - 1.
    // For A, B, C, OR, AND the right operand of the AND starts at B, so the result is A, the
    // single range "B C OR", and AND. For A, B, OR, C, AND the right operand is C alone, and the
    // chain stays as it was.
    int32_t rs = rightStart[k];
    EmitChain(records, rightStart, rs - 1, out, n);
    if (rs == k - 1) {
        out[n++] = records[k - 1];
    } else {
        ImdbPredicate merged = records[rs];
        merged.last = records[k - 1].last;
        merged.kind = PK::kRestriction;
        out[n++] = merged;
    }
    out[n++] = node;
}

// Relies on FoldNegations having run: no NOT records are left, and each operator is known to have
// two operands, so the start stack cannot run empty here.
void FoldNested(ImdbPredicate* records, int32_t& count) {
    namespace PK = ImdbPredicateKind;
    if (count == 0) return;
    int32_t rightStart[kImdbMaxRanges];
    int32_t starts[kImdbMaxRanges];
    int32_t depth = 0;
    for (int32_t k = 0; k < count; ++k) {
        if (records[k].kind == PK::kAnd || records[k].kind == PK::kOr) {
            rightStart[k] = starts[depth - 1];
            --depth;  // the left operand's start stays on the stack
        } else {
            starts[depth++] = k;
        }
    }
    // EmitChain still reads the records while it writes, so the result is built in a second array.
    // It is never longer than the input.
    ImdbPredicate copy[kImdbMaxRanges];
    int32_t n = 0;
    EmitChain(records, rightStart, count - 1, copy, n);
    for (int32_t k = 0; k < n; ++k) records[k] = copy[k];
    count = n;
}

}  // namespace

namespace Imdb {

// Plans a WHERE condition. On entry b->ip is on its opening word, and on success it is left on the
// closing 501. The condition is cut, folded, checked and classified; then the ranges are either
// written here, best score first for a pure AND chain, or put into b->deferred for
// PlanJoinConditions to write after the joins. The tables are bound in both cases.
int PlanWhere(CImdbCodeBuilder* b, ImdbTableList& tables) {
    namespace PK = ImdbPredicateKind;
    // An empty local type used as a tag: it makes this ThreadScratch a different instance from the
    // one in PlanJoinConditions.
    struct Site;
    ImdbPredicate* records = Imdb::ThreadScratch<std::array<ImdbPredicate, kImdbMaxRanges>, Site>().data();
    int32_t count = 0;
    int32_t open = b->ip;
    if (!CutCondition(b, open + 1, 501, records, count)) return 0;
    int32_t close = open + 1;
    while (close < b->inCount && b->in[close] != 501) close += b->in[close] == 92 ? 2 : 1;
    // Negations have to go first, since FoldNested knows only AND, OR and operand ranges.
    if (!FoldNegations(b, records, count)) return 0;
    FoldNested(records, count);
    CollectBlockTables(b, close + 1, tables);
    for (int32_t n = 0; n < count; ++n) {
        if (records[n].kind != PK::kRestriction) continue;
        if (!CheckExpression(b, records[n], true) || !ClassifyPredicate(b, records[n])) return 0;
    }
    b->ip = close;
    // The terms wait for the joined rows of joins of any number of tables:
    // planned before them a term over a later table misses its rows, and
    // beside an outer join the kept rows exist only once the join has run.
    int32_t references = 0;
    bool inTables = false;
    for (int32_t i = close + 1; i < b->inCount && b->in[i] != 503 && b->in[i] != 93; ++i) {
        if (b->in[i] == 502) inTables = true;
        if (b->in[i] != 92) continue;
        if (inTables) ++references;
        ++i;
    }
    // With a single table there are no joined rows to wait for, so the condition is planned
    // directly.
    if (references < 2) b->joinsFollow = b->outerJoinsFollow = false;

    // Beside an outer join every term waits for the joined rows.
    if (b->joinsFollow && b->outerJoinsFollow) {
        for (int32_t n = 0; n < count; ++n) b->deferred[b->deferredCount++] = records[n];
        return EmitBinding(b, tables);
    }

    // One table, or several: a chain with OR is not optimised.
    bool anyOr = false;
    bool spread = false;
    void* running = nullptr;
    for (int32_t n = 0; n < count; ++n) {
        const ImdbPredicate& p = records[n];
        if (p.kind == PK::kOr) anyOr = true;
        if (p.kind == PK::kMixed || p.kind == PK::kJoin) spread = true;
        if (p.kind == PK::kRestriction || p.kind == PK::kScan) {
            // Two restrictions on different tables are enough to count as spread, even without a
            // join between them.
            if (running && running != p.table) spread = true;
            running = p.table;
        }
    }
    struct OrderedSite;
    ImdbPredicate** ordered = Imdb::ThreadScratch<std::array<ImdbPredicate*, kImdbMaxRanges>, OrderedSite>().data();
    if (anyOr) {
        // A chain with OR over several tables cannot be split, so the whole of it waits for the
        // joined rows.
        if (spread && b->joinsFollow) {
            for (int32_t n = 0; n < count; ++n) b->deferred[b->deferredCount++] = records[n];
            return EmitBinding(b, tables);
        }
        for (int32_t n = 0; n < count; ++n) ordered[n] = &records[n];
        return EmitWhere(b, ordered, count, spread ? 2 : 1, tables);
    }

    // Equality joins between the same two slots merge into one hash join.
    for (int32_t i = 0; i < count; ++i) {
        ImdbPredicate& a = records[i];
        // Only plain equality joins have their slots set; the others keep 9999 and stay single
        // joins.
        if (a.kind != PK::kJoin || a.complex || a.joinSlotA == 9999) continue;
        int32_t columns = 1;
        for (int32_t j = i + 1; j < count; ++j) {
            ImdbPredicate& c = records[j];
            if (c.kind != PK::kJoin || c.complex || c.joinSlotA == 9999) continue;
            bool same = c.joinSlotA == a.joinSlotA && c.joinSlotB == a.joinSlotB;
            // "A.x = B.x AND B.y = A.y" joins the same two tables with the sides exchanged, so the
            // second pair is swapped before it is added.
            bool crossed = c.joinSlotA == a.joinSlotB && c.joinSlotB == a.joinSlotA;
            if (!same && !crossed) continue;
            // The key list is a 64-bit number with one byte per column, so eight columns fit and a
            // ninth fails.
            if (++columns == 9) return b->Fail(569);
            c.kind = PK::kMerged;
            a.kind = PK::kHashJoin;
            // Makes room for the next column in the low byte. With columns 2 and 4, then 3 and 5,
            // the lists are 3 and 5 at first and 0x0304 and 0x0506 afterwards.
            a.joinColumnsA <<= 8;
            a.joinColumnsB <<= 8;
            uint64_t ca = c.joinColumnsA & 0xFF;
            uint64_t cb = c.joinColumnsB & 0xFF;
            a.joinColumnsA |= same ? ca : cb;
            a.joinColumnsB |= same ? cb : ca;
        }
    }

    b->heapCount = 0;
    bool alwaysFalse = false;
    for (int32_t n = 0; n < count; ++n) {
        ImdbPredicate& p = records[n];
        switch (p.kind) {
        // Joins (601) and mixed ranges (600) lie below every restriction and scan, which start at
        // 857. The tables are narrowed first, then joined, and the costly per-row tests come last.
        case PK::kMixed: p.score = 600; break;
        case PK::kJoin:
        case PK::kHashJoin: p.score = 601; break;
        case PK::kRestriction:
        case PK::kScan: break;
        case PK::kConstant: {
            bool value = false;
            if (!FoldConstant(b, p, value)) return 0;
            // OR has been dealt with above, so only AND is left here, and one false term decides
            // the condition.
            if (!value) alwaysFalse = true;
            break;  // a true constant stays in the list and emits nothing
        }
        // AND records and joins merged into a hash join are not sorted: the first are implied by
        // the order, the second are already part of another range.
        default: continue;
        }
        b->heap[++b->heapCount] = &p;
    }
    if (alwaysFalse && b->joinsFollow) {
        // No joined row passes: the false constant is tested on them.
        for (int32_t n = 0; n < count; ++n) {
            if (records[n].kind != PK::kConstant) continue;
            b->deferred[b->deferredCount++] = records[n];
            break;
        }
        return EmitBinding(b, tables);
    }
    if (alwaysFalse) return EmitWhere(b, ordered, 0, 0, tables);
    // Entries above half the count have no children, so building the heap starts at the last
    // parent.
    for (int32_t i = b->heapCount / 2; i >= 1; --i) SiftDown(b, i);
    int32_t n = 0;
    while (ImdbPredicate* p = PopBest(b)) ordered[n++] = p;
    return EmitWhere(b, ordered, n, 0, tables);
}

// Binds the tables straight from the FROM list, entry by entry, and leaves b->ip on the closing
// 503. The list is kept for later use by the caller as well.
int BindFromTables(CImdbCodeBuilder* b, ImdbTableList& tables) {
    int32_t i = b->ip + 1;
    for (; i < b->inCount && b->in[i] != 503; ++i) {
        if (b->in[i] != 92) continue;
        ImdbToken* t = OperandAt(b, i);
        if (tables.count < kImdbTableList) {
            tables.tables[tables.count] = t->table;
            tables.slots[tables.count++] = t->slot;
            tables.tables[tables.count] = nullptr;
        }
        if (!b->EmitPush(t->table) || !b->EmitPushNumber(t->slot)) return 0;
        ++i;
    }
    b->ip = i;
    return b->EmitOp(107);
}

// Plans the conditions between 566 and 567. They are cut at 237, classified, and written either as
// column pairs or as a program when they are no plain equality. After the joins come the WHERE
// ranges that PlanWhere held back. The tables are collected and bound here only if no WHERE has
// done it already.
int PlanJoinConditions(CImdbCodeBuilder* b, ImdbTableList& tables, bool whereSeen) {
    namespace PK = ImdbPredicateKind;
    struct Site;
    ImdbPredicate* records = Imdb::ThreadScratch<std::array<ImdbPredicate, kImdbMaxRanges>, Site>().data();
    int32_t count = 0;
    int32_t i = b->ip + 1;
    int32_t start = -1;
    for (; i < b->inCount && b->in[i] != 567; ++i) {
        if (b->in[i] == 92) {
            // A condition starts at its first operand; the start is cleared again after each 237.
            if (start < 0) start = i;
            ++i;
            continue;
        }
        if (b->in[i] == 237) {
            if (start < 0) return b->Fail(503);
            if (count == kImdbMaxRanges - 1) return b->Fail(502);
            ImdbPredicate& p = records[count++];
            std::memset(&p, 0, sizeof p);
            p.first = start;
            p.last = i - 1;
            p.kind = PK::kRestriction;
            start = -1;
        }
    }
    int32_t close = i;
    if (!whereSeen) CollectBlockTables(b, close + 1, tables);
    bool stop = false;
    for (int32_t n = 0; n < count; ++n) {
        ImdbPredicate& p = records[n];
        if (!CheckExpression(b, p, true) || !ClassifyPredicate(b, p)) return 0;
        if (stop) continue;
        if (p.complex) {
            p.kind = PK::kScan;
            stop = true;
            continue;
        }
        for (int32_t w = p.first; w <= p.last; ++w) {
            if (b->in[w] == 92) {
                ++w;
                continue;
            }
            // An OR cannot be written as a list of column pairs, so the condition is tested as
            // code.
            if (b->in[w] == 44) p.kind = PK::kScan;
            // Only equalities join on columns; any other comparison is tested
            // as a condition (it was joined as an equality).
            if (b->in[w] >= 46 && b->in[w] <= 69 && (b->in[w] - 46) % 6 != 2) p.kind = PK::kScan;
        }
    }
    b->ip = close;
    if (!whereSeen && !EmitBinding(b, tables)) return 0;
    for (int32_t n = 0; n < count; ++n) {
        ImdbPredicate& p = records[n];
        if (p.kind == PK::kScan) {
            // Setting complex in the copy makes EmitJoinCode mark each operand as computed.
            ImdbPredicate q = p;
            q.complex = 1;
            if (!b->EmitOp(239) || !EmitJoinCode(b, q) || !b->EmitOp(93)) return 0;
            continue;
        }
        // Writes an equality condition as pairs of columns without the comparison itself. Each AND
        // closes a pair with 238, and the 238 after the loop closes the last one, so "A.x = B.x
        // AND A.y = B.y" gives two pairs.
        ImdbToken* last = nullptr;
        for (int32_t w = p.first; w <= p.last; ++w) {
            intptr_t code = b->in[w];
            if (code == 92) {
                last = OperandAt(b, w);
                // The pairs can hold only columns, so a literal fails with 304.
                if (last->type != kName) return b->Fail(304);
                if (!b->EmitPush(last)) return 0;
                ++w;
            } else if (code == 43) {
                if (!b->EmitOp(238)) return 0;
            } else if (last && code >= 46 && code <= 69) {
                // The outer-join side is kept as a flag on the right-hand column, since the
                // comparison code is not written.
                last->joinFlags |= OuterFlags(static_cast<int32_t>(code));
            }
        }
        if (!b->EmitOp(238)) return 0;
    }
    if (!b->EmitOp(240)) return 0;
    // The WHERE terms held back for the joined rows, as one condition in
    // their chain's order.
    if (b->deferredCount == 0) return 1;
    // The held-back ranges form one program, from 111 to the closing 93. They are already in
    // postfix order, so they are written one after the other.
    if (!b->EmitOp(111)) return 0;
    for (int32_t n = 0; n < b->deferredCount; ++n) {
        const ImdbPredicate& p = b->deferred[n];
        int ok = p.kind == PK::kAnd ? b->EmitOp(43) : p.kind == PK::kOr ? b->EmitOp(44) : Imdb::EmitSegmentCode(b, p);
        if (!ok) return 0;
    }
    // Empties the list and resets both flags, so that nothing of this block is carried into the
    // next.
    b->deferredCount = 0;
    b->joinsFollow = b->outerJoinsFollow = false;
    return b->EmitOp(93);
}

}  // namespace Imdb
