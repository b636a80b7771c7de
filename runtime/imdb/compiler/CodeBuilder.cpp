// The code builder's program form and statement dispatch, and the code of
// select lists, GRAB, GROUP BY, ORDER BY, INSERT, UPDATE, DELETE, LOAD and
// SAVE. The planning of conditions is in QueryPlanner.cpp,
// the typing of operands in ExpressionCheck.cpp.
#include "platform/platform.h"

#include "runtime/imdb/core/ThreadScratch.h"
#include "runtime/imdb/compiler/CodeBuilder.h"
#include "runtime/imdb/compiler/XqueryState.h"
#include "runtime/imdb/core/DateTime.h"
#include "runtime/imdb/core/Dates.h"

#include <cstring>

namespace {

using namespace ImdbKind;
using namespace ImdbBuild;

bool IsOperandWord(const CImdbCodeBuilder* b, int32_t i) { return i + 1 < b->inCount && b->in[i] == 92; }

void AddTable(ImdbTableList& list, void* table, int32_t slot) {
    if (!table) return;
    for (int32_t i = 0; i < list.count; ++i)
        if (list.tables[i] == table && list.slots[i] == slot) return;
    if (list.count >= kImdbTableList) return;
    list.tables[list.count] = table;
    list.slots[list.count] = slot;
    ++list.count;
    list.tables[list.count] = nullptr;
}

// Collects the items of a select or GRAB list: ranges that end with 87.
struct ListItems {
    ImdbPredicate items[kImdbMaxRanges];
    int32_t count = 0;
    bool distinct = false;
    ImdbToken* top = nullptr;
    ImdbToken* distinctAggregate = nullptr;
};

int CollectItems(CImdbCodeBuilder* b, int32_t close, ListItems& list) {
    int32_t i = b->ip + 1;
    if (i < b->inCount && b->in[i] == 82) {
        list.distinct = true;
        ++i;
    }
    if (i < b->inCount && b->in[i] == 231 && IsOperandWord(b, i + 1)) {
        list.top = OperandAt(b, i + 1);
        i += 3;
    }
    while (i < b->inCount && b->in[i] != close) {
        if (!IsOperandWord(b, i)) {
            ++i;
            continue;
        }
        int32_t start = i;
        int32_t j = i;
        while (j < b->inCount && b->in[j] != 87 && b->in[j] != close) {
            if (b->in[j] == 92) {
                j += 2;
                continue;
            }
            if (b->in[j] == 82) {
                list.distinctAggregate = OperandAt(b, start);
                list.distinctAggregate->integer = list.count;
            }
            ++j;
        }
        if (j >= b->inCount || b->in[j] != 87) return b->Fail(17);
        if (list.count == kImdbMaxRanges - 1) return b->Fail(502);
        ImdbPredicate& p = list.items[list.count++];
        std::memset(&p, 0, sizeof p);
        p.first = start;
        p.last = j;
        p.kind = ImdbPredicateKind::kRestriction;
        i = j + 1;
    }
    b->ip = i;
    if (list.count == 0) return b->Fail(306);
    for (int32_t n = 0; n < list.count; ++n) {
        if (!Imdb::CheckExpression(b, list.items[n], false)) return 0;
        if (!Imdb::ClassifyPredicate(b, list.items[n])) return 0;
    }
    return 1;
}

// The code of an item without its closing 87 and its DISTINCT marks.
int EmitItemCode(CImdbCodeBuilder* b, const ImdbPredicate& item) {
    for (int32_t i = item.first; i < item.last; ++i) {
        if (b->in[i] == 92) {
            if (!b->EmitPush(OperandAt(b, i))) return 0;
            ++i;
        } else if (b->in[i] != 82) {
            if (!b->EmitOp(static_cast<int32_t>(b->in[i]))) return 0;
        }
    }
    return 1;
}

int EmitItemOperands(CImdbCodeBuilder* b, const ImdbPredicate& item) {
    for (int32_t i = item.first; i < item.last; ++i) {
        if (b->in[i] == 92) {
            if (!b->EmitPush(OperandAt(b, i))) return 0;
            ++i;
        }
    }
    return 1;
}

int EmitStops(CImdbCodeBuilder* b, int n) {
    for (int i = 0; i < n; ++i)
        if (!b->EmitOp(93)) return 0;
    return 1;
}

// A column token standing for column c of a table, for the type checks of
// an INSERT without a column list.
ImdbToken* ColumnOperand(CImdbCodeBuilder* b, void* table, int32_t c) {
    if (b->tempCount >= kImdbMaxRanges) {
        b->Fail(504);
        return nullptr;
    }
    ImdbToken* t = &b->temps[b->tempCount++];
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    t->type = kName;
    t->table = table;
    t->column = c;
    t->nullType = b->catalog->ColumnType(table, c);
    return t;
}

bool SkippedOnInsert(int32_t type) { return type == kCounter || type == -80 || type == -92; }

int CheckInsertValue(CImdbCodeBuilder* b, ImdbToken* column, ImdbToken* value) {
    if (column->nullType == kCounter) return b->Fail(520);
    if (!Imdb::CheckOperandTypes(b, column, value)) return 0;
    if (value->type == kNull) {
        if (value->integer == 1) return b->Fail(182);
        if (b->catalog->ColumnMandatory(column->table, column->column)) return b->Fail(519);
    }
    value->column = column->column;
    return 1;
}

// True when the block of the select list at the input cursor has an ORDER BY.
bool SortFollows(const CImdbCodeBuilder* b) {
    for (int32_t i = b->ip; i < b->inCount; ++i) {
        intptr_t w = b->in[i];
        if (w == 92) {
            ++i;
            continue;
        }
        if (w == 510) return true;
        if (w == 93) return false;
    }
    return false;
}

}  // namespace

CImdbCodeBuilder::CImdbCodeBuilder(IImdbCatalog* owner) : catalog(owner) {
    if (owner) decimalSeparator = owner->DecimalSeparator();
}

int CImdbCodeBuilder::Fail(int32_t code) {
    if (error == 0) error = code;
    return 0;
}

int CImdbCodeBuilder::FailAt(int32_t code, const ImdbToken* at) {
    if (error == 0) {
        error = code;
        errorToken = at;
    }
    return 0;
}

int CImdbCodeBuilder::Emit(ImdbWord word) {
    if (op + 1 >= capacity) return Fail(18);
    out[op++] = word;
    out[op] = 0;
    if (op + 1 > written) written = op + 1;
    return 1;
}

int CImdbCodeBuilder::EmitOp(int32_t code) {
    ImdbWord word = Imdb::OpcodeWord(code);
    if (word == 0) return Fail(17);
    return Emit(word);
}

int CImdbCodeBuilder::EmitPush(const void* operand) { return EmitOp(92) && Emit(reinterpret_cast<ImdbWord>(operand)); }

int CImdbCodeBuilder::EmitPushNumber(intptr_t number) { return EmitOp(92) && Emit(static_cast<ImdbWord>(number)); }

namespace Imdb {

int PushBuildOperand(CImdbCodeBuilder* b, ImdbToken* token, int32_t word) {
    if (b->sp >= kImdbBuildStack - 1) return b->Fail(500);
    b->stackWord[b->sp] = word;
    b->stack[b->sp++] = token;
    return 1;
}

ImdbToken* PopBuildOperand(CImdbCodeBuilder* b, int32_t* word) {
    if (b->sp == 0) {
        b->Fail(501);
        return nullptr;
    }
    --b->sp;
    if (word) *word = b->stackWord[b->sp];
    return b->stack[b->sp];
}

int EmitSegmentCode(CImdbCodeBuilder* b, const ImdbPredicate& range) {
    for (int32_t i = range.first; i <= range.last && i < b->inCount; ++i) {
        if (b->in[i] == 92) {
            if (!b->EmitPush(OperandAt(b, i))) return 0;
            ++i;
        } else if (!b->EmitOp(static_cast<int32_t>(b->in[i]))) {
            return 0;
        }
    }
    return 1;
}

int BuildSelectList(CImdbCodeBuilder* b) {
    struct Site;
    ListItems& list = Imdb::ThreadScratch<ListItems, Site>();
    list = ListItems{};
    if (!CollectItems(b, 509, list)) return 0;
    // TOP before the sort would keep the first rows in table order, not the
    // first rows of the order asked for: with ORDER BY it runs after it.
    if (list.top && SortFollows(b)) {
        b->pendingTop = list.top;
        list.top = nullptr;
    }
    bool computed = false;
    for (int32_t n = 0; n < list.count; ++n) computed = computed || list.items[n].complex;
    if (computed) {
        if (!b->EmitOp(113)) return 0;
        if (list.distinctAggregate && !(b->EmitPush(list.distinctAggregate) && b->EmitOp(82))) return 0;
        if (!b->EmitOp(93)) return 0;
        for (int32_t n = list.count - 1; n >= 0; --n)
            if (!EmitItemCode(b, list.items[n])) return 0;
        if (!b->EmitOp(93)) return 0;
        if (list.distinct && !(b->EmitPush(list.distinctAggregate) && b->EmitOp(236))) return 0;
        if (list.top && !(b->EmitOp(93) && b->EmitPush(list.top) && b->EmitOp(231))) return 0;
    } else {
        for (int32_t n = list.count - 1; n >= 0; --n)
            if (!EmitItemOperands(b, list.items[n])) return 0;
        if (!b->EmitOp(87)) return 0;
        if (list.distinct && !b->EmitOp(82)) return 0;
        if (list.top && !(b->EmitPush(list.top) && b->EmitOp(231))) return 0;
    }
    return EmitStops(b, 2);
}

int BuildGrabList(CImdbCodeBuilder* b) {
    struct Site;
    ListItems& list = Imdb::ThreadScratch<ListItems, Site>();
    list = ListItems{};
    if (!CollectItems(b, 569, list)) return 0;
    for (int32_t n = 0; n < list.count; ++n)
        if (list.items[n].complex) return b->Fail(309);
    for (int32_t n = list.count - 1; n >= 0; --n)
        if (!EmitItemOperands(b, list.items[n])) return 0;
    if (!b->EmitOp(87)) return 0;
    if (list.distinct && !b->EmitOp(82)) return 0;
    if (list.top && !(b->EmitPush(list.top) && b->EmitOp(231))) return 0;
    return b->EmitOp(241) && EmitStops(b, 2);
}

int BuildGroupBy(CImdbCodeBuilder* b, bool whereSeen) {
    int32_t i = b->ip + 1;
    b->sp = 0;
    while (i < b->inCount && b->in[i] != 505) {
        if (!IsOperandWord(b, i)) return b->Fail(184);
        if (!PushBuildOperand(b, OperandAt(b, i), i)) return 0;
        i += 2;
    }
    if (i >= b->inCount) return b->Fail(17);
    ImdbToken* columns[kImdbBuildStack];
    int32_t count = 0;
    while (b->sp > 0) {
        ImdbToken* c = PopBuildOperand(b);
        if (IsColumn(c) && TypeTokenClass(c->nullType) == 3) return b->Fail(522);
        if (!b->EmitPush(c)) return 0;
        columns[count++] = c;
    }
    bool byIndex = !whereSeen && count == 1 && IsColumn(columns[0]) && columns[0]->table &&
                   b->catalog->ColumnIndexKind(columns[0]->table, columns[0]->column) == 3;
    b->ip = i;
    if (i + 1 < b->inCount && b->in[i + 1] == 506) {
        int32_t first = i + 2;
        int32_t j = first;
        while (j < b->inCount && b->in[j] != 507) {
            if (b->in[j] == 92) {
                ImdbToken* t = OperandAt(b, j);
                if (IsColumn(t)) {
                    bool grouped = false;
                    for (int32_t n = 0; n < count && !grouped; ++n)
                        grouped = columns[n]->table == t->table && columns[n]->column == t->column;
                    if (!grouped) return b->Fail(185);
                }
                j += 2;
                continue;
            }
            ++j;
        }
        if (j >= b->inCount) return b->Fail(17);
        ImdbPredicate range{};
        range.first = first;
        range.last = j - 1;
        range.kind = ImdbPredicateKind::kRestriction;
        if (!b->EmitOp(byIndex ? 233 : 114)) return 0;
        if (!CheckExpression(b, range, false) || !ClassifyPredicate(b, range)) return 0;
        if (!EmitSegmentCode(b, range) || !b->EmitOp(93)) return 0;
        b->ip = j;
        return 1;
    }
    return b->EmitOp(byIndex ? 232 : 88);
}

int BuildOrderBy(CImdbCodeBuilder* b) {
    // The select list's last Stop gives way to the sort.
    if (b->op > 0 && b->out[b->op - 1] == OpcodeWord(93)) {
        --b->op;
        b->out[b->op] = 0;
    }
    ImdbToken* keys[kImdbBuildStack];
    int32_t count = 0;
    b->sp = 0;
    int32_t i = b->ip + 1;
    for (; i < b->inCount && b->in[i] != 511; ++i) {
        intptr_t w = b->in[i];
        if (w == 92 && i + 1 < b->inCount) {
            if (!PushBuildOperand(b, OperandAt(b, i), i)) return 0;
            ++i;
        } else if (w == 518 || w == 519) {
            ImdbToken* k = PopBuildOperand(b);
            if (!k) return 0;
            if (k->type != kName && k->type != kInteger) return b->Fail(523);
            if (w == 518)
                k->joinHints |= 2;
            else
                k->joinHints &= ~2u;
            keys[count++] = k;
        } else {
            return b->Fail(186);
        }
    }
    b->ip = i;
    for (int32_t n = count - 1; n >= 0; --n)
        if (!b->EmitPush(keys[n])) return 0;
    if (!b->EmitOp(115)) return 0;
    if (b->pendingTop) {
        if (!b->EmitPush(b->pendingTop) || !b->EmitOp(231)) return 0;
        b->pendingTop = nullptr;
    }
    return EmitStops(b, 2);
}

int BuildInsert(CImdbCodeBuilder* b, ImdbTableList& tables) {
    b->sp = 0;
    ImdbToken* target = nullptr;
    ImdbToken* columns[kImdbBuildStack];
    int32_t columnCount = 0;
    int32_t i = b->ip + 1;
    for (; i < b->inCount && b->in[i] != 517; ++i) {
        intptr_t w = b->in[i];
        if (w == 92 && i + 1 < b->inCount) {
            if (!PushBuildOperand(b, OperandAt(b, i), i)) return 0;
            ++i;
        } else if (w == 91) {
            // The table is the first operand; the columns follow in order.
            columnCount = b->sp - 1;
            if (columnCount < 0) return b->Fail(17);
            target = b->stack[0];
            for (int32_t n = 0; n < columnCount; ++n) columns[n] = b->stack[n + 1];
            b->sp = 0;
            if (!target->table) return b->Fail(17);
            AddTable(tables, target->table, target->slot);
        } else if (w == 522) {
            if (!target) return b->Fail(17);
            int32_t valueCount = b->sp;
            ImdbToken* values[kImdbBuildStack];
            for (int32_t n = 0; n < valueCount; ++n) values[n] = b->stack[n];
            b->sp = 0;
            void* table = target->table;
            if (columnCount > 0) {
                if (valueCount < columnCount) return b->Fail(517);
                if (valueCount > columnCount) return b->Fail(518);
                for (int32_t n = 0; n < valueCount; ++n) {
                    if (!CheckInsertValue(b, columns[n], values[n])) return 0;
                    if (!b->EmitPush(values[n])) return 0;
                }
            } else {
                int32_t total = b->catalog->ColumnCount(table);
                int32_t c = 0;
                for (int32_t n = 0; n < valueCount; ++n, ++c) {
                    while (c < total && SkippedOnInsert(b->catalog->ColumnType(table, c))) ++c;
                    if (c >= total) return b->Fail(518);
                    if (IsColumn(values[n])) return b->Fail(305);
                    b->tempCount = 0;
                    ImdbToken* column = ColumnOperand(b, table, c);
                    if (!column || !CheckInsertValue(b, column, values[n])) return 0;
                    if (!b->EmitPush(values[n])) return 0;
                }
                for (; c < total; ++c) {
                    int32_t type = b->catalog->ColumnType(table, c);
                    if (!SkippedOnInsert(type) && b->catalog->ColumnMandatory(table, c)) return b->Fail(517);
                }
            }
            // The row insert takes the table itself, not its token.
            if (!b->EmitPush(target->table) || !b->EmitOp(91) || !EmitStops(b, 2)) return 0;
        } else if (w == 520) {
            if (!target || b->sp < 1) return b->Fail(17);
            ImdbToken* sub = b->stack[--b->sp];
            if (sub->slot >= 1 && sub->slot <= kImdbMaxSubselects) b->subselects[sub->slot] = sub;
            if (columnCount == 0) {
                target->column = -1;
                if (!b->EmitPush(target)) return 0;
            } else {
                for (int32_t n = columnCount - 1; n >= 0; --n) {
                    if (columns[n]->nullType == kCounter) return b->Fail(520);
                    if (!b->EmitPush(columns[n])) return 0;
                }
            }
            if (!b->EmitPush(sub) || !b->EmitOp(116) || !EmitStops(b, 2)) return 0;
        } else {
            return b->Fail(516);
        }
    }
    b->ip = i;
    return 1;
}

int BuildUpdateSet(CImdbCodeBuilder* b, ImdbTableList& tables) {
    struct Site;
    ImdbPredicate* items = Imdb::ThreadScratch<std::array<ImdbPredicate, kImdbMaxRanges>, Site>().data();
    int32_t count = 0;
    int32_t i = b->ip + 1;
    while (i < b->inCount && b->in[i] != 515) {
        if (!IsOperandWord(b, i)) {
            ++i;
            continue;
        }
        int32_t start = i;
        int32_t j = i + 2;  // past the column's entry
        while (j < b->inCount && b->in[j] != 48 && b->in[j] != 515) j += b->in[j] == 92 ? 2 : 1;
        if (j >= b->inCount || b->in[j] != 48) return b->Fail(17);
        if (count == kImdbMaxRanges - 1) return b->Fail(502);
        ImdbPredicate& p = items[count++];
        std::memset(&p, 0, sizeof p);
        p.first = start;
        p.last = j;
        p.kind = ImdbPredicateKind::kRestriction;
        i = j + 1;
    }
    b->ip = i;
    b->heapCount = 0;
    for (int32_t n = 0; n < count; ++n) {
        if (!CheckExpression(b, items[n], false) || !ClassifyPredicate(b, items[n])) return 0;
        items[n].score = (items[n].complex || items[n].kind == ImdbPredicateKind::kJoin) ? 100 : 200;
        // A subselect that reads the row being changed has a value per row:
        // set once before the rows it would read no row.
        for (int32_t w = items[n].first; w <= items[n].last && items[n].score == 200; ++w)
            if (b->in[w] == 92 && OperandAt(b, w)->type == kCorrelatedSubselect) items[n].score = 100;
    }
    // Plain assignments first, then the computed ones under 112; the order
    // among equals is the written one.
    bool computed = false;
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t n = 0; n < count; ++n) {
            const ImdbPredicate& item = items[n];
            if ((item.score == 200) != (pass == 0)) continue;
            if (pass == 1 && !computed) {
                if (!b->EmitOp(112)) return 0;
                computed = true;
            }
            for (int32_t w = item.first; w <= item.last; ++w) {
                if (b->in[w] == 92) {
                    if (!b->EmitPush(OperandAt(b, w))) return 0;
                    ++w;
                } else if (!b->EmitOp(w == item.last ? 30 : static_cast<int32_t>(b->in[w]))) {
                    return 0;
                }
            }
        }
    }
    (void)tables;
    if (!computed && !b->EmitOp(90)) return 0;
    return EmitStops(b, 3);
}

int BuildDelete(CImdbCodeBuilder* b, ImdbTableList& tables, bool whereSeen) {
    int32_t i = b->ip + 1;
    for (; i < b->inCount && b->in[i] != 513; ++i) {
        if (b->in[i] != 92) continue;
        ImdbToken* t = OperandAt(b, i);
        AddTable(tables, t->table, -1);
        if (!b->EmitPush(t)) return 0;
        ++i;
    }
    b->ip = i;
    return b->EmitOp(whereSeen ? 89 : 234) && EmitStops(b, 2);
}

int BuildTransfer(CImdbCodeBuilder* b, int32_t operation) {
    int32_t i = b->ip + 1;
    for (; i < b->inCount && b->in[i] != 528; ++i) {
        intptr_t w = b->in[i];
        if (w == 92 && i + 1 < b->inCount) {
            if (!b->EmitPush(OperandAt(b, i))) return 0;
            ++i;
        } else if (w == operation) {
            if (!b->EmitOp(operation)) return 0;
        }
    }
    b->ip = i;
    return EmitStops(b, 2);
}

int32_t ParseDateLiteral(int32_t columnType, const char16_t* s, int32_t n, int32_t dateOrder, int64_t* value) {
    // The engine's own readers, so that a literal means what an imported
    // field or TO_DATE of the same text means.
    int32_t error = 0;
    int64_t ticks = columnType == kTypeTime       ? ParseTime(s, n, &error)
                    : columnType == kTypeDateTime ? ParseDateTime(s, n, dateOrder, &error)
                                                  : ParseDate(s, n, dateOrder, &error);
    if (ticks == kInvalidDateTime) {
        // A year the tick count cannot hold is an invalid date too.
        if (error == 0) error = columnType == kTypeTime ? 176 : columnType == kTypeDateTime ? 179 : 172;
        return error;
    }
    *value = ticks;
    return 0;
}

int BuildCode(CImdbCodeBuilder* b, ImdbAnalysedStatement* statement, int32_t inCount, ImdbWord* program,
              size_t capacity, int32_t* writeFlag, void** tables) {
    b->error = 0;
    b->errorToken = nullptr;
    b->pendingTop = nullptr;
    b->sp = 0;
    b->heapCount = 0;
    b->tempCount = 0;
    std::memset(b->subselects, 0, sizeof b->subselects);
    Imdb::ResetXqueryBuild(b, true);
    b->in = statement->words;
    b->inCount = inCount;
    b->out = program;
    b->capacity = capacity;
    b->op = 0;
    b->written = 0;
    if (writeFlag) *writeFlag = 0;
    if (inCount < 2 || b->in[1] == 0) return 1;
    if (capacity < 2) return b->Fail(18);
    ImdbTableList first{};
    ImdbTableList spare{};
    ImdbTableList* current = &first;
    program[0] = static_cast<ImdbWord>(b->in[0]);
    program[1] = 0;
    b->op = 1;
    b->written = 2;
    b->ip = 1;
    bool whereSeen = false;
    bool xqueryWrite = false;
    int32_t part = -1;
    size_t header = 0;
    auto write = [writeFlag] {
        if (writeFlag) *writeFlag = 1;
    };
    for (;;) {
        int ok = 1;
        switch (b->in[b->ip]) {
        case 92:
            ++b->ip;  // an operand between sections is passed over
            break;
        case 500: {
            // The ON joins of this block, when it has them, follow its WHERE.
            b->joinsFollow = b->outerJoinsFollow = false;
            b->deferredCount = 0;
            bool inJoins = false;
            for (int32_t i = b->ip; i < inCount && b->in[i] != 93 && b->in[i] != 0; i += b->in[i] == 92 ? 2 : 1) {
                if (b->in[i] == 566) inJoins = b->joinsFollow = true;
                if (b->in[i] == 567) inJoins = false;
                if (inJoins && b->in[i] >= 52 && b->in[i] <= 69) b->outerJoinsFollow = true;
            }
            ok = PlanWhere(b, *current);
            whereSeen = true;
            break;
        }
        case 502:
            if (!whereSeen) {
                ok = BindFromTables(b, *current);
            } else {
                while (b->ip < inCount && b->in[b->ip] != 503) ++b->ip;
            }
            break;
        case 504: ok = BuildGroupBy(b, whereSeen); break;
        case 508:
            ++part;
            ok = BuildSelectList(b);
            break;
        case 510:
            ok = b->xq && b->xq->flwor ? BuildXquerySection(b, *current, 510, &xqueryWrite) : BuildOrderBy(b);
            break;
        case 512:
            ++part;
            write();
            ok = BuildDelete(b, *current, whereSeen);
            break;
        case 514:
            ++part;
            write();
            ok = BuildUpdateSet(b, *current);
            break;
        case 516:
            ++part;
            write();
            ok = BuildInsert(b, *current);
            break;
        case 523:
            ++part;
            write();
            ok = BuildSelectList(b);
            break;
        case 524:
        case 525: {
            // The transfer's table is locked like any other: LOAD writes it.
            if (b->in[b->ip] == 524) write();
            for (int32_t i = b->ip + 1; i < inCount && b->in[i] != 528; ++i) {
                if (b->in[i] != 92) continue;
                ImdbToken* t = OperandAt(b, i);
                if (t->joinHints & ImdbFlag::kTable) AddTable(*current, t->table, 0);
                ++i;
            }
            ok = BuildTransfer(b, b->in[b->ip] == 524 ? 117 : 118);
            break;
        }
        case 566:
            ok = PlanJoinConditions(b, *current, whereSeen);
            whereSeen = true;
            break;
        case 568:
            ++part;
            if (b->catalog->TransactionOpen()) write();
            ok = BuildGrabList(b);
            break;
        case 93: {
            if (!b->EmitOp(93)) return 0;
            if (part > 0 && part <= kImdbMaxSubselects && b->subselects[part])
                b->subselects[part]->table = &program[header];
            ++b->ip;
            if (b->ip >= inCount || b->in[b->ip] == 0) {
                for (int32_t n = 0; tables && n < first.count && n < kImdbTableList; ++n) tables[n] = first.tables[n];
                return 1;
            }
            header = b->op;
            if (!b->Emit(static_cast<ImdbWord>(b->in[b->ip]))) return 0;
            whereSeen = false;
            // A later block (a subselect) binds its own tables only: a
            // table of an earlier one would take a slot its tuples lack.
            spare = ImdbTableList{};
            current = &spare;
            Imdb::ResetXqueryBuild(b, false);
            if (b->xq) b->xq->flwor = false;
            break;
        }
        default: {
            intptr_t code = b->in[b->ip];
            if (code >= 526 && code <= 564 && code != 528) {
                if (code == 531 || code == 552 || code == 564) ++part;
                ok = BuildXquerySection(b, *current, int32_t(code), &xqueryWrite);
                if (xqueryWrite) write();
            }
            break;
        }
        }
        if (!ok) {
            if (b->error == 0) b->error = 17;
            return 0;
        }
        ++b->ip;
        if (b->ip >= inCount || b->in[b->ip] == 0) {
            for (int32_t n = 0; tables && n < first.count && n < kImdbTableList; ++n) tables[n] = first.tables[n];
            return 1;
        }
    }
}

}  // namespace Imdb
