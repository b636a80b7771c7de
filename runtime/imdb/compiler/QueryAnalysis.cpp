// SQL query analysis: resolution of table, alias and column names (with
// outer references of correlated subselects), and the analysis of SELECT and
// GRAB with their FROM part and joins, select list, GROUP BY, HAVING and
// ORDER BY, and the aggregate marks of conditions.
#include "platform/platform.h"

#include "runtime/imdb/compiler/ImdbParser.h"

namespace {

using namespace ImdbKind;

using Imdb::FindAtDepth;
using Imdb::KindAt;

// The range takes in the starred forms -8 to -25 that StarForm hands out, so a comparison already
// turned into an outer-join form is still recognised here.
bool IsComparison(int32_t kind) { return (kind <= -1 && kind >= -25) || kind == kGreater; }

// Neither text is treated as terminated: the lengths are compared first, then the units one by
// one. No case folding takes place here, so "Ab" and "ab" are different names to this test.
bool SameText(const ImdbToken& t, const ImdbTableScope& s) {
    if (t.length != s.length) return false;
    for (int32_t i = 0; i < t.length; ++i)
        if (t.text[i] != s.name[i]) return false;
    return true;
}

// Enters a table (by its token: the alias or the name) into the list.
int AddScope(CImdbParser* p, int32_t token, void* table, int32_t level) {
    ImdbToken& t = p->tokens[token];
    // The search runs from the end of the list and stops where the current level stops. A
    // subselect may therefore reuse a name of an outer query, while the same name twice in one
    // level fails with 129.
    for (int32_t e = p->scopeCount - 1; e >= 0 && p->scopes[e].level == level; --e)
        if (SameText(t, p->scopes[e])) return p->Fail(129, token);
    if (p->scopeCount >= 31) return p->Fail(136, token);
    ImdbTableScope& s = p->scopes[p->scopeCount++];
    s.name = t.text;
    s.length = t.length;
    s.table = table;
    s.level = level;
    // The counter runs downwards, and ResolveNames puts it back afterwards. A reference from an
    // inner query carries this number in its slot, whereas a column used in its own level carries
    // a place counted from the last table.
    s.binding = p->bindingCounter--;
    t.table = table;
    // This mark tells the later passes that the name is a table. Without it ResolveColumns would
    // look the token up as a column.
    t.joinHints |= ImdbFlag::kTable;
    t.slot = s.binding;
    return 1;
}

// Binds a column token to a table entry. The slot is the distance from the last entry: with
// entries 0, 1 and 2, a column of entry 2 gets slot 0 and one of entry 0 gets slot 2. The number
// holds only once the level's tables have been entered, which is why columns are resolved in a
// second pass.
void SetColumn(CImdbParser* p, int32_t token, int32_t entry, int32_t column) {
    ImdbToken& t = p->tokens[token];
    const ImdbTableScope& s = p->scopes[entry];
    t.table = s.table;
    t.column = column;
    // An all-columns token has no single type, so it gets 0 here and column 0 in the next step.
    t.nullType = column >= 0 && t.type != kAllColumns ? p->catalog->ColumnType(s.table, column) : 0;
    if (t.type == kAllColumns) t.column = 0;
    t.slot = p->scopeCount - 1 - entry;
}

// Callers take a negative result as not found; 0 is a valid column.
int32_t FindColumn(CImdbParser* p, int32_t entry, const ImdbToken& t) {
    return p->catalog->FindColumn(p->scopes[entry].table, t.text, t.length);
}

// AS and an alias (or a name directly after) following a select item.
int DropColumnAlias(CImdbParser* p, int32_t after) {
    // Expects the index just after a finished item. The alias is consumed so that ResolveColumns
    // does not look it up as a column. A name with a dot behind it is left alone, since it starts
    // a qualified column, and having no alias at all also counts as success.
    int32_t k = KindAt(p, after);
    if (k == kAs) {
        if (KindAt(p, after + 1) != kName) return p->Fail(134, after + 1);
        p->tokens[after].type = kConsumed;
        p->tokens[after + 1].type = kConsumed;
    } else if (k == kName && KindAt(p, after + 1) != u'.') {
        p->tokens[after].type = kConsumed;
    }
    return 1;
}

// First pass: FROM, UPDATE and INTO parts enter their tables; subselects
// are resolved recursively.
int EnterTables(CImdbParser* p, int32_t start, int32_t end, int32_t level, int32_t& distance) {
    bool fromSeen = false;
    for (int32_t i = start + 1; i < end; ++i) {
        int32_t k = KindAt(p, i);
        // Before FROM, a star stands for all columns only if a comma, a closing bracket or FROM
        // follows, as in "count(*)". In "a * b" it keeps its kind and stays an operator.
        if (k == kStar && !fromSeen) {
            int32_t n = KindAt(p, i + 1);
            if (n == u',' || n == u')' || n == kFrom) p->tokens[i].type = kAllColumns;
        } else if (k == kSelect) {
            int32_t subEnd = Imdb::FindSubselectEnd(p, i);
            int32_t inner = 0;
            // The subselect is resolved on the spot, against the outer tables entered so far. Its
            // own tables have left the list again when the call returns.
            if (!Imdb::ResolveNames(p, i, subEnd, level + 1, &inner)) return 0;
            // The inner distance counts levels outwards from the subselect. A reach of 2 marks the
            // subselect as correlated and leaves 1 for this query, so the query around it is
            // marked in turn; a reach of 1 leaves 0 and goes no further.
            if (inner > 0) {
                p->tokens[i].joinHints |= ImdbFlag::kCorrelated;
                if (inner - 1 > distance) distance = inner - 1;
            }
            // ResolveColumns, MarkAggregates and AnalyseQuery jump over the subselect by means of
            // this stored end, so it has to be set before they run.
            p->tokens[i].integer = subEnd;
            i = subEnd;
        } else if (k == kFrom || (k == kUpdate && i == 0)) {
            if (k == kFrom) fromSeen = true;
            int32_t j = i + 1;
            while (KindAt(p, j) == u'(') ++j;
            if (KindAt(p, j) != kName) return p->Fail(128, j);
            for (; j < end; ++j) {
                int32_t kj = KindAt(p, j);
                if (kj == kSelect || kj == kGroup || kj == kOrder || kj == kFor || kj == kSet || kj == kWhere) break;
                if (kj != kName) continue;
                int32_t before = KindAt(p, j - 1);
                int32_t after = KindAt(p, j + 1);
                // In "A JOIN B ON A.x = B.x" the names of the condition stand beside a dot or a
                // comparison and are passed over, so that only A and B are looked up as tables.
                if (before == u'.' || after == u'.' || IsComparison(before) || IsComparison(after)) continue;
                ImdbToken& t = p->tokens[j];
                void* table = p->catalog->FindTable(t.text, t.length);
                if (table == nullptr) return p->Fail(127, j);
                int32_t alias = -1;
                if (after == kAs) {
                    if (KindAt(p, j + 2) != kName) return p->Fail(128, j + 2);
                    alias = j + 2;
                    p->tokens[j + 1].type = kConsumed;
                } else if (after == kName && KindAt(p, j + 2) != u'.' && !IsComparison(KindAt(p, j + 2))) {
                    // A second name directly behind the table is its alias, unless a dot or a
                    // comparison after it shows that it belongs to a condition.
                    alias = j + 1;
                }
                if (alias >= 0) {
                    const ImdbToken& a = p->tokens[alias];
                    // An alias that names another table is a missing comma;
                    // "FROM T t" is an alias all the same.
                    void* other = p->catalog->FindTable(a.text, a.length);
                    if (other != nullptr && other != table) return p->Fail(130, alias);
                    // Only the alias token enters the list, so column prefixes have to use the
                    // alias and not the table's name.
                    t.type = kConsumed;
                    if (!AddScope(p, alias, table, level)) return 0;
                    j = alias;
                } else if (!AddScope(p, j, table, level)) {
                    return 0;
                }
            }
            // Steps back by one, so that the outer loop still sees the token that ended the table
            // list, such as a subselect.
            i = j - 1;
        } else if (k == kInto) {
            int32_t j = i + 1;
            if (KindAt(p, j) != kName) return p->Fail(128, j);
            for (;;) {
                ImdbToken& t = p->tokens[j];
                void* table = p->catalog->FindTable(t.text, t.length);
                if (table == nullptr) return p->Fail(127, j);
                if (!AddScope(p, j, table, level)) return 0;
                // The list goes on only over a comma with a name behind it. Otherwise j stays on
                // the last table, and the names after it are left to ResolveColumns.
                if (KindAt(p, j + 1) == u',' && KindAt(p, j + 2) == kName) {
                    j += 2;
                    continue;
                }
                break;
            }
            i = j;
        }
    }
    return 1;
}

// Second pass: every name that is no table reference is a column.
int ResolveColumns(CImdbParser* p, int32_t start, int32_t end, int32_t level, int32_t& distance) {
    // Splits the statement in two. Up to FROM, INTO or UPDATE names belong to the select list:
    // they are looked up in the current level only and may carry an alias. After it they may also
    // reach outer levels.
    bool rest = false;
    for (int32_t i = start + 1; i < end; ++i) {
        int32_t k = KindAt(p, i);
        if (k == kSelect) {
            i = static_cast<int32_t>(p->tokens[i].integer);
            continue;
        }
        if (k == kFrom || k == kInto || k == kUpdate) {
            rest = true;
            continue;
        }
        if (!rest && k == kAs) {
            // An alias of a computed item ("count(a) AS n").
            if (!DropColumnAlias(p, i)) return 0;
            continue;
        }
        if (!(k == kName || (!rest && k == kAllColumns))) continue;
        if (p->tokens[i].joinHints & ImdbFlag::kTable) continue;
        if (!rest) {
            if (KindAt(p, i + 1) == u'.') {
                int32_t c = i + 2;
                int32_t kc = KindAt(p, c);
                if (kc != kName && kc != kAllColumns && kc != kStar) return p->Fail(190, c);
                const ImdbToken& q = p->tokens[i];
                int32_t entry = -1;
                for (int32_t e = p->scopeCount - 1; e >= 0; --e) {
                    // The entries of one level lie together at the end of the list, so the first
                    // entry of another level ends the search.
                    if (p->scopes[e].level != level) break;
                    if (SameText(q, p->scopes[e])) {
                        entry = e;
                        break;
                    }
                }
                if (entry < 0) return p->Fail(131, i);
                // Once the entry is known, prefix and dot have done their work: of "T.a" only the
                // column token stays visible to the later walks.
                p->tokens[i].type = kConsumed;
                p->tokens[i + 1].type = kConsumed;
                int32_t column = 0;
                // Behind a dot a star cannot be a multiplication, so one that EnterTables left
                // unchanged is turned into the all-columns mark here.
                if (kc == kStar) p->tokens[c].type = kAllColumns;
                if (p->tokens[c].type != kAllColumns) {
                    column = FindColumn(p, entry, p->tokens[c]);
                    if (column < 0) return p->Fail(133, c);
                }
                SetColumn(p, c, entry, column);
                if (!DropColumnAlias(p, c + 1)) return 0;
                i = c;
                continue;
            }
            if (k == kAllColumns) {
                if (p->scopeCount > 0) SetColumn(p, i, p->scopeCount - 1, 0);
                continue;
            }
            int32_t found = -1;
            int32_t column = -1;
            for (int32_t e = p->scopeCount - 1; e >= 0 && p->scopes[e].level == level; --e) {
                int32_t c = FindColumn(p, e, p->tokens[i]);
                if (c < 0) continue;
                // The search goes on after a hit because a second table with the same column makes
                // the name ambiguous: with x in both A and B, "SELECT x" fails with 132.
                if (found >= 0) return p->Fail(132, i);
                found = e;
                column = c;
            }
            if (found < 0) return p->Fail(133, i);
            SetColumn(p, i, found, column);
            if (!DropColumnAlias(p, i + 1)) return 0;
            continue;
        }
        // After FROM: conditions, joins, GROUP BY, ORDER BY, SET, INSERT columns.
        int32_t c = i;
        int32_t found = -1;
        int32_t column = -1;
        if (KindAt(p, i + 1) == u'.') {
            c = i + 2;
            if (KindAt(p, c) != kName) return p->Fail(190, c);
            // Runs from the innermost entries outwards across the levels, so a table of the
            // subselect hides an outer one of the same name.
            for (int32_t e = p->scopeCount - 1; e >= 0; --e) {
                if (SameText(p->tokens[i], p->scopes[e])) {
                    found = e;
                    break;
                }
            }
            if (found < 0) return p->Fail(131, i);
            column = FindColumn(p, found, p->tokens[c]);
            if (column < 0) return p->Fail(133, c);
            p->tokens[i].type = kConsumed;
            p->tokens[i + 1].type = kConsumed;
        } else {
            // The first hit, the innermost one, wins. A second hit is ambiguous only if it lies in
            // the current level; one further out is simply hidden.
            for (int32_t e = p->scopeCount - 1; e >= 0; --e) {
                int32_t cc = FindColumn(p, e, p->tokens[i]);
                if (cc < 0) continue;
                if (found < 0) {
                    found = e;
                    column = cc;
                } else if (p->scopes[e].level == level) {
                    return p->Fail(132, i);
                }
            }
            if (found < 0) return p->Fail(133, i);
        }
        SetColumn(p, c, found, column);
        if (p->scopes[found].level < level) {
            // The place set by SetColumn has no meaning for a table of an outer query, so the slot
            // takes that table's binding number instead. A column of level 0 used at level 2
            // reports a distance of 2.
            p->tokens[c].slot = p->scopes[found].binding;
            if (level - p->scopes[found].level > distance) distance = level - p->scopes[found].level;
        }
        i = c;
    }
    return 1;
}

bool EndsFromPart(int32_t k) { return k == kGroup || k == kOrder || k == kFor || k == kSet || k == kWhere; }

// Looks up the kind's position in the plain row and returns the same position of the join's row:
// kind -3 becomes -16 for LEFT, -10 for RIGHT and -22 for FULL, and stays -3 for an inner join. A
// kind outside the plain row, such as one already starred, gives 0.
int32_t StarForm(int32_t kind, int32_t join) {
    static const int32_t plain[6] = {-1, -2, -3, -4, -5, -40};
    static const int32_t left[6] = {-14, -15, -16, -17, -18, -19};
    static const int32_t right[6] = {-8, -9, -10, -11, -12, -13};
    static const int32_t full[6] = {-20, -21, -22, -23, -24, -25};
    for (int i = 0; i < 6; ++i) {
        if (plain[i] != kind) continue;
        if (join == kLeft) return left[i];
        if (join == kRight) return right[i];
        if (join == kFull) return full[i];
        return kind;
    }
    return 0;
}

}  // namespace

namespace Imdb {

// Counts brackets on the way, so a keyword inside a subselect or a call is not taken for one of
// the clause being searched. Returns -1 if the kind does not occur at this depth.
int32_t FindAtDepth(const CImdbParser* p, int32_t from, int32_t end, int32_t kind) {
    int32_t depth = 0;
    for (int32_t i = from; i < end; ++i) {
        int32_t k = KindAt(p, i);
        if (k == u'(')
            ++depth;
        else if (k == u')')
            --depth;
        else if (k == kind && depth <= 0)
            return i;
    }
    return -1;
}

// The depth starts at 1, so the index has to lie behind the opening bracket. In "(SELECT count(a)
// FROM T)" the bracket after a lowers the depth from 2 to 1 and the last one to 0. Without a
// matching bracket the token count is returned, which callers compare against before using it as
// an index.
int32_t FindSubselectEnd(const CImdbParser* p, int32_t index) {
    int32_t depth = 1;
    for (int32_t j = index; j < p->tokenCount && j < kImdbMaxTokens; ++j) {
        int32_t k = p->tokens[j].type;
        if (k == u'(')
            ++depth;
        else if (k == u')' && --depth == 0)
            return j;
    }
    return p->tokenCount;
}

// Runs the two passes over one query; the column pass starts only if the table pass succeeded. It
// calls itself through EnterTables for nested subselects, with a level raised by one. The distance
// is how many levels outwards the query reaches, 0 if it uses nothing but its own tables.
int ResolveNames(CImdbParser* p, int32_t start, int32_t end, int32_t level, int32_t* outerDistance) {
    int32_t scopeStart = p->scopeCount;
    int32_t bindingStart = p->bindingCounter;
    int32_t distance = 0;
    int ok = EnterTables(p, start, end, level, distance) && ResolveColumns(p, start, end, level, distance);
    // Drops this query's tables on success and on failure alike. The next subselect beside this
    // one starts from the same list length and the same binding number.
    p->scopeCount = scopeStart;
    p->bindingCounter = bindingStart;
    if (outerDistance) *outerDistance = distance;
    return ok;
}

// Moves aggregate keywords onto the columns they apply to: the keyword is consumed, its brackets
// are hidden, and its flag waits in pending until the next column name takes it. Subselects are
// jumped over through their stored end, so the names must be resolved first.
int MarkAggregates(CImdbParser* p, int32_t first, int32_t end) {
    uint32_t pending = 0;
    for (int32_t i = first; i < end; ++i) {
        int32_t k = KindAt(p, i);
        if (k == kHaving) break;
        if (k == kSelect) {
            i = static_cast<int32_t>(p->tokens[i].integer);
            continue;
        }
        uint32_t mark = k == kMax        ? ImdbFlag::kMax
                        : k == kMin      ? ImdbFlag::kMin
                        : k == kSum      ? ImdbFlag::kSum
                        : k == kAvg      ? ImdbFlag::kAvg
                        : k == kCount    ? ImdbFlag::kCount
                        : k == kDistinct ? ImdbFlag::kDistinct
                                         : 0;
        if (mark != 0) {
            p->tokens[i].type = kConsumed;
            HideCallParentheses(p, i);
            pending |= mark;
            continue;
        }
        if (k == kName && pending != 0 && !(p->tokens[i].joinHints & ImdbFlag::kTable)) {
            if (KindAt(p, i + 1) == u'.') continue;  // the table of a qualified column
            // The expression all & (all - 1) is nonzero when more than one bit is set, so
            // "max(min(a))" fails with 234. DISTINCT is left out of the test because it may
            // accompany an aggregate, as in "count(distinct a)".
            uint32_t all = (p->tokens[i].joinHints | pending) & ImdbFlag::kAggregates & ~ImdbFlag::kDistinct;
            if (all & (all - 1)) return p->Fail(234, i);
            p->tokens[i].joinHints |= pending;
            pending = 0;
        }
    }
    return 1;
}

}  // namespace Imdb

namespace {

// Whether the token is a column of the table at that place of this level
// (counted from its last table), not an outer reference.
bool NamesPlace(const CImdbParser* p, int32_t token, int32_t place) {
    // A negative index is allowed, because NextOperand returns -1 when nothing follows.
    if (token < 0 || KindAt(p, token) != kName) return false;
    const ImdbToken& t = p->tokens[token];
    return t.table && !(t.joinHints & ImdbFlag::kTable) && t.slot == place;
}

// The first token from there that is not consumed (the column after a
// consumed "table." prefix), or -1.
int32_t NextOperand(const CImdbParser* p, int32_t from, int32_t stop) {
    for (int32_t i = from; i < stop; ++i)
        if (KindAt(p, i) != kConsumed) return i;
    return -1;
}

// The FROM part: tables, join keywords and join conditions.
int FromPart(CImdbParser* p, int32_t first, int32_t end, int32_t& tableCount) {
    if (KindAt(p, first) == kWhere) return p->Fail(144, first);
    int32_t stop = first;
    while (stop < end && !EndsFromPart(KindAt(p, stop))) ++stop;
    int32_t tables[32];
    int32_t count = 0;
    // Gathers the table tokens in written order and consumes them, so that the second loop meets
    // only join words and conditions. They become names again when the table list is written at
    // the end.
    for (int32_t j = first; j < stop; ++j) {
        ImdbToken& t = p->tokens[j];
        if (t.type != kConsumed && (t.joinHints & ImdbFlag::kTable)) {
            if (count == 32) return p->Fail(136, j);
            tables[count++] = j;
            t.type = kConsumed;
        }
    }
    int32_t pendingJoin = 0;
    // Stays in force until the next JOIN, so every comparison after ON is judged by the join it
    // belongs to; 0 means that no JOIN has come yet.
    int32_t joinKind = 0;
    bool joinSeen = false;
    bool compared = false;
    bool firstJoin = true;
    // A join's ON without a comparison wrote no join condition and ran as a
    // cross join: each join but a cross join needs one (a group's joins
    // count theirs, hence the counts).
    int32_t conditionedJoins = 0, comparisons = 0, lastJoin = -1;
    // The place (counted from the last table) of the table the current join
    // brings in; -1 for a join group.
    int32_t joinedPlace = -1;
    for (int32_t j = first; j < stop; ++j) {
        ImdbToken& t = p->tokens[j];
        int32_t k = t.type;
        switch (k) {
        case kConsumed: continue;
        case kInner:
        case kLeft:
        case kRight:
        case kFull:
        case kCross:
            pendingJoin = k;
            t.type = kConsumed;
            continue;
        case kOuter:
        case kOn: t.type = kConsumed; continue;
        case kNatural: return p->Fail(302, j);
        case kUnion: return p->Fail(297, j);
        case kUsing: return p->Fail(298, j);
        case kJoin: {
            // A side keyword before JOIN is held in pendingJoin until here; JOIN on its own counts
            // as INNER.
            joinKind = pendingJoin != 0 ? pendingJoin : kInner;
            pendingJoin = 0;
            joinSeen = true;
            if (joinKind != kCross) {
                ++conditionedJoins;
                lastJoin = j;
            }
            // ON after the table, its alias, or AS and its alias.
            if (joinKind != kCross && KindAt(p, j + 2) != kOn && KindAt(p, j + 3) != kOn && KindAt(p, j + 4) != kOn)
                return p->Fail(303, j);
            // The first join has no earlier condition to be kept apart from, so its keyword simply
            // goes. Later ones leave a separator token in the list.
            if (firstJoin || joinKind == kCross)
                t.type = kConsumed;
            else
                t.type = kJoinSeparator;
            firstJoin = false;
            joinedPlace = -1;
            if (KindAt(p, j + 1) != u'(')
                for (int32_t ti = 0; ti < count; ++ti)
                    if (tables[ti] > j) {
                        // Uses the same count as SetColumn's slots: in "A LEFT JOIN B" there are
                        // two tables, B has index 1, and its place is 0.
                        joinedPlace = count - 1 - ti;
                        break;
                    }
            if (KindAt(p, j + 1) == u'(') {
                // A join group: its brackets go, its tokens follow the same rules.
                int32_t close = Imdb::FindSubselectEnd(p, j + 2);
                p->tokens[j + 1].type = kConsumed;
                // An unmatched bracket yields the token count, which is no token of the statement.
                if (close < p->tokenCount) p->tokens[close].type = kConsumed;
            }
            continue;
        }
        default: break;
        }
        if (IsComparison(k)) {
            if (joinKind == 0) return p->Fail(299, j);
            if (joinKind == kCross) return p->Fail(300, j);
            // The table written first is the one a LEFT JOIN keeps (the
            // joined one for RIGHT), whichever side of the comparison its
            // column stands on: a comparison that names the joined table's
            // column first is starred on the other side.
            int32_t side = joinKind;
            // In "A LEFT JOIN B ON B.x = A.x" the left column has place 0, the joined table, and
            // the right one place 1. The side is swapped, so a plain kind -3 becomes -10 instead
            // of -16. NextOperand is needed because a consumed "A." may stand between the
            // comparison and its column.
            if ((joinKind == kLeft || joinKind == kRight) && joinedPlace >= 0 && NamesPlace(p, j - 1, joinedPlace) &&
                !NamesPlace(p, NextOperand(p, j + 1, stop), joinedPlace))
                side = joinKind == kLeft ? kRight : kLeft;
            int32_t star = StarForm(k, side);
            if (star == 0) return p->Fail(301, j);
            t.type = star;
            compared = true;
            ++comparisons;
            continue;
        }
        // Column names, AND, OR, commas and brackets are left for WriteCondition; whatever else
        // stands in the FROM part is refused with 144.
        if ((k == kName && !(t.joinHints & ImdbFlag::kTable)) || k == kAnd || k == kOr || k == u',' || k == u'(' ||
            k == u')')
            continue;
        return p->Fail(144, j);
    }
    if (count == 0) return p->Fail(144, first);
    if (comparisons < conditionedJoins) return p->Fail(303, lastJoin);
    if (joinSeen && compared) {
        // Writes the join conditions between 566 and 567, each closed by 237. PlanJoinConditions
        // cuts its ranges at exactly these codes.
        if (!Imdb::EmitCode(p, 566)) return 0;
        int32_t at = first;
        for (;;) {
            while (at < stop) {
                int32_t k = KindAt(p, at);
                if (k == kConsumed || k == kJoinSeparator || k == u')' || k == u',' || k == 64)
                    ++at;
                else
                    break;
            }
            if (at >= stop) break;
            if (!Imdb::WriteCondition(p, at)) return 0;
            if (!Imdb::EmitCode(p, 237)) return 0;
        }
        if (!Imdb::EmitCode(p, 567)) return 0;
    }
    // The table list goes between 502 and 503, in written order; the planner reads the tables and
    // their slots from it.
    if (!Imdb::EmitCode(p, 502)) return 0;
    for (int32_t n = 0; n < count; ++n) {
        p->tokens[tables[n]].type = kName;
        if (!Imdb::EmitOperand(p, &p->tokens[tables[n]])) return 0;
    }
    tableCount = count;
    return Imdb::EmitCode(p, 503);
}

// DISTINCT and TOP that open a select or GRAB list.
int WriteListHead(CImdbParser* p, int32_t& i) {
    // DISTINCT directly before a bracket is not the list's own DISTINCT and is left to WriteItems.
    // The order is fixed: DISTINCT first, then TOP.
    if (KindAt(p, i) == kDistinct && KindAt(p, i + 1) != u'(') {
        if (!Imdb::EmitCode(p, 82)) return 0;
        ++i;
    }
    if (KindAt(p, i) == kTop) {
        ++i;
        int32_t k = KindAt(p, i);
        if (k != kInteger && k != kFloat) return p->Fail(294, i);
        if (!Imdb::EmitCode(p, 231) || !Imdb::EmitOperand(p, &p->tokens[i])) return 0;
        if (KindAt(p, i + 1) == kPercentKeyword) {
            // With PERCENT the count is turned into a float, so "TOP 10 PERCENT" ends as 10.0 of
            // kind kFloat while "TOP 10" stays an integer.
            p->tokens[i].type = kFloat;
            if (k == kInteger) p->tokens[i].real = static_cast<double>(p->tokens[i].integer);
            ++i;
        }
        ++i;
    }
    return 1;
}

// Works through the shared cursor, which WriteValue moves on, until FROM is reached. Commas are
// skipped, and each value is closed with 87.
int WriteItems(CImdbParser* p, int32_t first, int32_t from) {
    p->cursor = first;
    for (;;) {
        int32_t c = Imdb::CurrentToken(p);
        if (c >= from) return 1;
        if (KindAt(p, c) == u',') {
            ++p->cursor;
            continue;
        }
        if (!Imdb::WriteValue(p)) {
            // Errors 18 and 19 are passed on as they are; any other failure is reported as 143 at
            // the cursor.
            if (p->error != 18 && p->error != 19) {
                p->error = 143;
                p->errorPosition = p->cursor;
            }
            return 0;
        }
        if (!Imdb::EmitCode(p, 87)) return 0;
    }
}

// The opening code depends on FOR UPDATE, which stands at the end of the statement, so the caller
// can write this list only after walking the other clauses.
int WriteSelectList(CImdbParser* p, int32_t first, int32_t from, bool updateCursor) {
    if (!Imdb::EmitCode(p, updateCursor ? 523 : 508)) return 0;
    int32_t i = first;
    if (!WriteListHead(p, i)) return 0;
    if (!WriteItems(p, i, from)) return 0;
    return Imdb::EmitCode(p, 509);
}

int WriteGrabList(CImdbParser* p, int32_t first, int32_t from) {
    if (!Imdb::EmitCode(p, 568)) return 0;
    int32_t i = first;
    if (!WriteListHead(p, i)) return 0;
    if (!WriteItems(p, i, from)) return 0;
    return Imdb::EmitCode(p, 569);
}

int WriteOrderBy(CImdbParser* p, int32_t first, int32_t end) {
    if (!Imdb::EmitCode(p, 510)) return 0;
    for (int32_t i = first; i < end; ++i) {
        int32_t k = KindAt(p, i);
        if (k == kConsumed || k == u',') continue;
        if (k == kFor) break;
        // An integer is accepted in place of a column name.
        if (k != kName && k != kInteger) return p->Fail(142, i);
        if (!Imdb::EmitOperand(p, &p->tokens[i])) return 0;
        int32_t n = KindAt(p, i + 1);
        if (n == kDesc || n == kAsc) ++i;
        // Every key is followed by its direction, ascending if none is given: "a DESC, b" writes
        // a, 519, b, 518.
        if (!Imdb::EmitCode(p, n == kDesc ? 519 : 518)) return 0;
    }
    return Imdb::EmitCode(p, 511);
}

// SELECT and GRAB share the clause walk; GRAB refuses grouping and update
// cursors.
int AnalyseQuery(CImdbParser* p, int32_t select, int32_t end, bool grab) {
    // Reserves one word at the start of the query. Its value, 4 times the number of tables, is
    // known only after FromPart has run and is filled in at the end.
    int32_t header = p->outCount;
    if (!Imdb::EmitCode(p, 0)) return 0;
    // The search at depth 0 passes over the FROM of a subselect in the select list.
    int32_t from = FindAtDepth(p, select + 1, end, kFrom);
    if (from < 0) return p->Fail(138, end);
    bool fromWritten = false;
    bool grouped = false;
    bool updateCursor = false;
    int32_t orderBy = -1;
    int32_t tables = 0;
    int32_t i = from + 1;
    while (i < end) {
        int32_t k = KindAt(p, i);
        if (k == kSelect) {
            i = static_cast<int32_t>(p->tokens[i].integer) + 1;
        } else if (k == kWhere) {
            int32_t having = FindAtDepth(p, i + 1, end, kHaving);
            if (!Imdb::MarkAggregates(p, i + 1, having < 0 ? end : having)) return 0;
            if (!Imdb::EmitCode(p, 500)) return 0;
            int32_t at = i + 1;
            if (!Imdb::WriteCondition(p, at) || !Imdb::EmitCode(p, 501)) return 0;
            if (!Imdb::EndCondition(p, at, end, {kGroup, kOrder, kHaving, kFor})) return 0;
            // WHERE is written before the FROM part, so the planner finds the tables behind the
            // condition. The flag keeps FROM from being written again when GROUP BY follows.
            if (!fromWritten) {
                if (!FromPart(p, from + 1, end, tables)) return 0;
                fromWritten = true;
            }
            i = at;
        } else if (k == kGroup) {
            if (grab) return p->Fail(307, i);
            if (KindAt(p, i + 1) != kBy) return p->Fail(140, 0);
            if (!fromWritten) {
                if (!FromPart(p, from + 1, end, tables)) return 0;
                fromWritten = true;
            }
            if (!Imdb::EmitCode(p, 504)) return 0;
            int32_t j = i + 2;
            for (; j < end; ++j) {
                int32_t kj = KindAt(p, j);
                if (kj == kHaving || kj == kOrder || kj == kFor) break;
                if (kj == kConsumed || kj == u',') continue;
                if (kj != kName || (p->tokens[j].joinHints & ImdbFlag::kTable)) return p->Fail(145, j);
                if (!Imdb::EmitOperand(p, &p->tokens[j])) return 0;
            }
            if (!Imdb::EmitCode(p, 505)) return 0;
            grouped = true;
            i = j;
        } else if (k == kHaving) {
            if (!grouped) return p->Fail(141, 0);
            if (!Imdb::EmitCode(p, 506)) return 0;
            int32_t at = i + 1;
            if (!Imdb::WriteCondition(p, at) || !Imdb::EmitCode(p, 507)) return 0;
            if (!Imdb::EndCondition(p, at, end, {kOrder, kFor})) return 0;
            i = at;
        } else if (k == kOrder) {
            if (KindAt(p, i + 1) != kBy) return p->Fail(139, 0);
            // Only remembered here, because the ORDER BY code comes after the select list.
            orderBy = i + 2;
            i += 2;
        } else if (k == kFor) {
            // The range ends before the UPDATE of "FOR UPDATE".
            if (i + 1 >= p->tokenCount || p->tokens[i + 1].type != kUpdate) return p->Fail(194, i);
            if (grab) return p->Fail(308, i);
            updateCursor = true;
            ++i;
        } else {
            ++i;
        }
    }
    if (!fromWritten && !FromPart(p, from + 1, end, tables)) return 0;
    if (grab ? !WriteGrabList(p, select + 1, from) : !WriteSelectList(p, select + 1, from, updateCursor)) return 0;
    if (orderBy >= 0 && !WriteOrderBy(p, orderBy, end)) return 0;
    // An update cursor is limited to one table without grouping or ordering.
    if (updateCursor) {
        if (grouped || orderBy >= 0) return p->Fail(195, select);
        if (tables > 1) return p->Fail(196, select);
    }
    if (!Imdb::EmitCode(p, 93)) return 0;
    p->out->words[header] = 4 * tables;
    return 1;
}

}  // namespace

namespace Imdb {

int AnalyseSelect(CImdbParser* p, int32_t select, int32_t end) { return AnalyseQuery(p, select, end, false); }

int AnalyseGrab(CImdbParser* p, int32_t start, int32_t end) { return AnalyseQuery(p, start, end, true); }

int AnalyseFromPart(CImdbParser* p, int32_t first, int32_t end, int32_t& tableCount) {
    return FromPart(p, first, end, tableCount);
}

}  // namespace Imdb
