// XQuery updates: the frame that every update handler shares (operands, the
// walk over the tuples, the target nodes, index handling, renumbering), the
// row surgery on subtrees, and the handlers 213-227. Every change is noted
// in the statement's journal, so a statement that fails leaves its tables as
// they were.
#include "platform/platform.h"

#include "runtime/imdb/xml/XmlOperations.h"

#include "runtime/imdb/core/Access.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/RowSet.h"
#include "runtime/imdb/core/Text.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace ImdbXml {

namespace {

// A null cell gives a null table, so callers can pass the result of a pop or of Head() without a
// test of their own.
ImdbTable* TableOf(const ImdbCell* c) { return c ? static_cast<ImdbTable*>(c->table) : nullptr; }

// The first three are the placement codes an insert carries in the integer of its target cell.
// kContent is a bit of the target cell's joinFlags that turns the replacement of a node into the
// replacement of its content.
constexpr int64_t kInto = -52;
constexpr int64_t kBefore = -133;
constexpr int64_t kAfter = -132;
constexpr uint32_t kContent = 64;

// Targets are gathered before the first one is changed, so a target nested in an earlier one may
// already be gone when its turn comes. The loops test this flag and pass such rows over.
bool Removed(void* row) { return Imdb::RowHeader(row)->flags & kRowDeleted; }

std::u16string PathText(ImdbTable* t, void* row) {
    int32_t n = 0;
    const char16_t* p = PathOf(t, row, &n);
    return std::u16string(p, size_t(n));
}

// No value and an empty value are told apart here: a row without a value gives nullopt, not an
// empty string.
std::optional<std::u16string> ValueText(ImdbTable* t, void* row) {
    int32_t n = 0;
    const char16_t* v = ValueOf(t, row, &n);
    if (!v) return std::nullopt;
    return std::u16string(v, size_t(n));
}

// The longest int64_t takes 20 characters with its sign, so 24 units hold it with the terminator
// that the conversion to a string relies on.
std::u16string Dec(int64_t v) {
    char16_t digits[24];
    Decimal(v, digits);
    return digits;
}

// A row to make, with owned texts.
struct RowFields {
    // An attribute has the level of the element it belongs to, not one more. The subtree walks
    // depend on this.
    int32_t level = 0;
    int32_t token = 0;
    int32_t position = 0;
    // Tokens in decimal, joined by dots from the top down, with an attribute's token after ".@":
    // "1.4.7" for an element, "1.4.@9" for an attribute of element "1.4".
    std::u16string path;
    std::optional<std::u16string> value;
    bool attribute = false;
    // Zero for a row that stands for a new node. A row that takes the place of an old one carries
    // the old id over.
    int32_t node = 0;
};

// The surgery of one statement on its target table.
class Surgery {
public:
    // A subtree is a run of rows: the element, its attributes, then its descendants. Changes to
    // name, path or value are made by linking a new row beside the old one and removing the old;
    // only the position is written in place.
    Surgery(CImdbInterpreter& in, ImdbTable* t) : m_in(in), m_t(t) {}

    // Makes a row and links it after `after`; the new row, or null with the
    // error word set.
    void* Link(void* after, const RowFields& s) {
        // Tested before the row is made, so a path that is too long sets the error and leaves the
        // table as it was.
        if (s.path.size() > size_t(kImdbXmlPathUnits)) {
            m_in.Fail(1037);
            return nullptr;
        }
        // The description only points into s, whose strings must stay alive and unchanged until
        // NewRow has returned.
        ImdbXmlRowDescription d{s.level,
                                s.token,
                                s.position,
                                s.path.data(),
                                int32_t(s.path.size()),
                                s.value ? s.value->data() : nullptr,
                                s.value ? int32_t(s.value->size()) : 0,
                                s.attribute,
                                s.node};
        void* row = NewRow(m_t, d);
        if (!row) {
            m_in.Fail(Imdb::kErrOutOfLocalMemory);
            return nullptr;
        }
        Imdb::LinkRowAfter(m_in.m_connection, m_t, after, row);
        NoteAdded(m_in, m_t, row);
        return row;
    }
    void Remove(void* row) { RemoveRow(m_in, m_t, row); }

    // The rows after t that belong to its subtree.
    template <class Each>
    void ForSubtree(void* t, Each each) {
        // For t at level 2, a following attribute at level 2 is t's own, but an element at level 2
        // is a sibling and ends the walk. The callback must not remove the row it is given, as the
        // walk goes on from that row; callers that delete gather the rows first. t has to be an
        // element: from an attribute, the walk would take in the attributes after it.
        int32_t level = Level(t);
        for (void* r = Imdb::NextRow(m_t, t); r; r = Imdb::NextRow(m_t, r)) {
            if (IsAttribute(r) ? Level(r) < level : Level(r) <= level) break;
            if (!each(r)) break;
        }
    }
    // Gives t itself when nothing belongs to it, so the result can be used as an insertion point
    // in either case.
    void* EndOf(void* t) {
        void* end = t;
        ForSubtree(t, [&](void* r) {
            end = r;
            return true;
        });
        return end;
    }
    // Attributes stand directly behind their element, so the walk ends at the first row that is
    // not one of them. Without attributes the result is t.
    void* LastAttributeOf(void* t) {
        void* last = t;
        for (void* r = Imdb::NextRow(m_t, t); r && IsAttribute(r) && Level(r) == Level(t); r = Imdb::NextRow(m_t, r))
            last = r;
        return last;
    }
    // "1.4.7" gives "1.4", and a top path without a dot gives the empty string, which Join takes
    // as no prefix.
    std::u16string ParentPrefix(void* t) {
        std::u16string p = PathText(m_t, t);
        size_t dot = p.rfind(u'.');
        return dot == std::u16string::npos ? std::u16string() : p.substr(0, dot);
    }
    // The nearest earlier row one level up. Since attributes share their element's level, this can
    // be the parent's last attribute rather than the parent itself; as a starting point for
    // Renumber it serves equally well, because the children come after both.
    void* Parent(void* n) {
        int32_t level = Level(n);
        for (void* r = Imdb::PrevRow(m_t, n); r; r = Imdb::PrevRow(m_t, r))
            if (Level(r) == level - 1) return r;
        return nullptr;
    }
    // Positions count from 1 among the siblings that share a token; attributes are not counted.
    // After the second of three is removed, the rest hold 1 and 3, and the 3 becomes 2. A null
    // parent starts the walk at the table's first row, and a row above the given level ends it.
    void Renumber(void* parent, int32_t level, int32_t token) {
        int32_t position = 0;
        for (void* r = parent ? Imdb::NextRow(m_t, parent) : Imdb::FirstRow(m_in.m_connection, m_t); r;
             r = Imdb::NextRow(m_t, r)) {
            if (Level(r) == level && !IsAttribute(r) && Token(r) == token) {
                ++position;
                // Rows that already have the right number are left alone, so the journal gets
                // entries only for real changes. The note is made before the slot is overwritten,
                // while the old position is still in the row.
                if (Position(r) != position) {
                    NotePosition(m_in, m_t, r);
                    SetSlot(r, 88, position);
                }
            }
            if (Level(r) < level) break;
        }
    }
    // Deletes the descendants of t (its attributes stay); the insertion
    // point after them.
    void* ClearContent(void* t) {
        // The rows are gathered first, since removing one during the walk would cut the link the
        // walk goes on from. The level test spares t's own attributes, while those of its
        // descendants lie deeper and go too.
        std::vector<void*> doomed;
        ForSubtree(t, [&](void* r) {
            if (Level(r) > Level(t)) doomed.push_back(r);
            return true;
        });
        for (void* r : doomed) Remove(r);
        return LastAttributeOf(t);
    }
    // Deletes t with its subtree; the row before it.
    void* RemoveNode(void* t) {
        // Must be read while t is still linked. It is null when t was the first row.
        void* before = Imdb::PrevRow(m_t, t);
        std::vector<void*> doomed{t};
        ForSubtree(t, [&](void* r) {
            doomed.push_back(r);
            return true;
        });
        for (void* r : doomed) Remove(r);
        return before;
    }
    // The texts are copied, so the result stays usable after the row is removed.
    RowFields FieldsOf(void* r) {
        RowFields s;
        s.level = Level(r);
        s.token = Token(r);
        s.position = Position(r);
        s.path = PathText(m_t, r);
        s.value = ValueText(m_t, r);
        s.attribute = IsAttribute(r);
        s.node = NodeId(r);
        return s;
    }
    // The row in place of r, with a new PATH and TOKEN (a rename).
    void* Rebuild(void* r, int32_t token, const std::u16string& path) {
        // The new row is linked while the old one still marks the place, and the old one goes only
        // if that worked. On failure the old row therefore stays and null comes back with the
        // error set. The node id is carried over.
        RowFields s = FieldsOf(r);
        s.token = token;
        s.path = path;
        void* row = Link(r, s);
        if (row) Remove(r);
        return row;
    }

    CImdbInterpreter& m_in;
    ImdbTable* m_t;
};

// --- Rename (25.103) ------------------------------------------------------------

void RenameNode(Surgery& s, void* t, int32_t token) {
    std::u16string old = PathText(s.m_t, t);
    // Cutting after the last dot or at-sign keeps the separator: with token 9, "1.4.7" becomes
    // "1.4.9" and "1.4.@7" becomes "1.4.@9".
    size_t cut = old.find_last_of(u".@");
    std::u16string path = (cut == std::u16string::npos ? std::u16string() : old.substr(0, cut + 1)) + Dec(token);
    size_t k = old.size();
    std::vector<void*> subtree;
    // The subtree has to be gathered before t is rebuilt, because the walk starts from t. An
    // attribute has none, and walking from it would pick up its neighbours.
    if (!IsAttribute(t)) {
        s.ForSubtree(t, [&](void* r) {
            subtree.push_back(r);
            return true;
        });
    }
    if (!s.Rebuild(t, token, path)) return;
    for (void* r : subtree) {
        std::u16string p = PathText(s.m_t, r);
        if (!s.Rebuild(r, Token(r), path + (p.size() > k ? p.substr(k) : std::u16string()))) return;
    }
}

// --- The frame (25.162) ---------------------------------------------------------

struct Frame {
    // The handlers use a frame in a fixed order: set target from the stack, call Begin, Walk the
    // tuples, then End. After a Begin that succeeded, End must run on success and failure alike,
    // since it brings back the indexes and the table flag.
    CImdbInterpreter& in;
    StepGroup target;
    ImdbTable* t = nullptr;
    // Set for deletes, which leave the kTableXmlMaintained flag alone in both Begin and End.
    bool keepTokenMode = false;
    bool tokenModeWas = false;
    bool dropped = false;
    // The bound node of the last tuple that counted, which Same compares with.
    void* previous = nullptr;
    bool first = true;

    Frame(CImdbInterpreter& i, bool deleting) : in(i), keepTokenMode(deleting) {}

    bool Begin() {
        ImdbCell* head = target.Head();
        t = TableOf(head);
        // The target is checked before the table is touched, so a handler can return 0 straight
        // after a failed Begin without calling End.
        if (!head || !IsXml(t) || head->slot < -kImdbSlots || head->slot >= kImdbSlots) return in.Fail(18) != 0;
        if (!keepTokenMode) t->flags &= ~kTableXmlMaintained;
        NoteTokens(in, t);
        in.m_level = 0;
        return true;
    }
    void DropIndexes() {
        // Called only once there is a bound node to work on, so a statement that reaches none does
        // not pay for a rebuild. Later calls do nothing, and End rebuilds once.
        if (dropped) return;
        if (t->shared)
            Imdb::SharedDropIndexes(t);
        else
            Imdb::LocalDropIndexes(t);
        dropped = true;
    }
    int32_t End(int32_t ok) {
        // This happens for a failed statement too, as the indexes were dropped no matter how the
        // walk ended.
        if (dropped) Imdb::ReindexTable(in.m_connection, t);
        dropped = false;
        if (!keepTokenMode) t->flags |= kTableXmlMaintained;
        ForgetTokenNames(in, t);
        // Only success releases the row set here. After a failure m_result is left as it is.
        if (ok) {
            Imdb::FreeRowList(&in, in.m_result);
            in.m_result = nullptr;
        }
        return ok;
    }
    // The tuples from the last to the first; each(tuple, bound node) gives
    // 1, or 0 to stop with the error set. A bound node that the tuple
    // before had too is passed over.
    template <class Each>
    int32_t Walk(bool copyBindings, bool aliases, Each each) {
        ImdbRowSet* tuples = in.m_result;
        // Without a row set there is nothing to update, and that counts as success.
        if (!tuples) return 1;
        int slots = int(in.m_headerWord / 4);
        int slot = target.Head()->slot;
        for (auto* tuple = reinterpret_cast<ImdbTuple*>(tuples->tuples.last); tuple;
             tuple = reinterpret_cast<ImdbTuple*>(tuple->link.previous)) {
            void** rows = Imdb::TupleRows(tuple);
            // Needed where code runs for the tuple, such as a value's sub-program or a subselect,
            // because it reads the current rows and not the tuple.
            if (copyBindings) {
                for (int s = 0; s < slots && s < kImdbSlots; ++s) {
                    if (aliases)
                        SetRow(in, s, rows[s]);
                    else
                        in.m_currentRows[s] = rows[s];
                }
            }
            // A slot that the tuple does not hold, a negative one included, is taken from the
            // current rows instead.
            void* bound = slot >= 0 && slot < slots ? rows[slot] : in.m_currentRows[slot];
            int32_t r = each(tuple, bound);
            if (r == 0) return 0;
            if (r == 2) continue;  // passed over without counting as the previous
            previous = bound;
        }
        return 1;
    }
    // Finds repeats only in neighbouring tuples: bound nodes A, A, B handle A once, while A, B, A
    // handle it twice.
    bool Same(void* bound) const { return bound == previous; }
    // The target nodes below a bound node, in level array 0.
    std::vector<void*> Targets(void* bound) {
        // This clears all the level arrays, so a caller that also gathers source nodes in array 1
        // must do so after this call. The nodes are copied out, which lets the arrays be reused
        // while the targets are worked through.
        in.ResetLevelArrays();
        CollectMatchingDescendants(in, 0, bound, target);
        std::vector<void*> nodes;
        ImdbLevelArray& a = in.m_levelArrays[0];
        for (uint32_t i = 0; i < a.count; ++i) nodes.push_back(reinterpret_cast<void*>(a.words[i]));
        in.m_rowsAffected += int64_t(nodes.size());
        return nodes;
    }
};

}  // namespace

int32_t DeleteNodes(CImdbInterpreter& in) {
    Frame f(in, true);
    f.target = PopStepGroup(in);
    if (!f.Begin()) return 0;
    Surgery s(in, f.t);
    // No index is dropped for a delete: it removes rows and renumbers, but links no new ones.
    int32_t ok = f.Walk(false, false, [&](ImdbTuple*, void* bound) {
        if (!bound || f.Same(bound)) return 1;
        for (void* n : f.Targets(bound)) {
            if (Removed(n)) continue;
            // Attributes have no subtree and are not counted in positions, so removing the row is
            // enough.
            if (IsAttribute(n)) {
                s.Remove(n);
                continue;
            }
            // Parent, level and token are read while n is still in the table; afterwards they say
            // which siblings to count again.
            void* parent = s.Parent(n);
            int32_t level = Level(n), token = Token(n);
            s.RemoveNode(n);
            s.Renumber(parent, level, token);
        }
        // Remove and Renumber report nothing back, so a failure in them shows only in the
        // interpreter's error word.
        return in.m_error ? 0 : 1;
    });
    return f.End(ok);
}

int32_t RenameNodes(CImdbInterpreter& in) {
    // The name lies above the step group on the stack and has to be popped first.
    ImdbCell* name = in.PopCell();
    Frame f(in, false);
    f.target = PopStepGroup(in);
    if (!f.Begin()) return 0;
    Surgery s(in, f.t);
    std::u16string newName = name && name->text ? std::u16string(name->text, size_t(name->length)) : std::u16string();
    int32_t ok = f.Walk(false, false, [&](ImdbTuple*, void* bound) {
        if (!bound || f.Same(bound)) return 1;
        // Interned inside the walk, so a statement without bound nodes adds no name to the table.
        // Token 0 means failure: 268 if the name was empty, otherwise memory ran out.
        int32_t token = int32_t(Imdb::InternToken(in.m_connection, f.t, newName.c_str()));
        if (!token) return in.Fail(newName.empty() ? 268 : Imdb::kErrOutOfLocalMemory);
        f.DropIndexes();
        for (void* n : f.Targets(bound)) {
            if (Removed(n)) continue;
            RenameNode(s, n, token);
            if (in.m_error) return 0;
        }
        return 1;
    });
    return f.End(ok);
}

int32_t ReplaceValues(CImdbInterpreter& in) {
    Frame f(in, false);
    f.target = PopStepGroup(in);
    if (!f.Begin()) return 0;
    Surgery s(in, f.t);
    // The start of the sub-program that computes the new value. It is run again from here for each
    // tuple.
    ImdbWord* code = in.m_pc;
    // With no tuples the sub-program is never run, so the program counter has to be moved past it
    // by hand.
    if (!in.m_result || !in.m_result->tuples.first) {
        in.SkipSegment();
        return f.End(1);
    }
    int32_t kind = f.target.Head()->nullType;
    int32_t ok = f.Walk(true, true, [&](ImdbTuple*, void* bound) {
        // The depth is remembered so that the top cell is taken as the value and whatever else the
        // sub-program left is dropped. The stack is then level again for the next tuple.
        int depth = in.StackDepth();
        if (!in.RunSubProgram(code)) return 0;
        ImdbCell* v = in.StackDepth() > depth ? in.PopCell() : nullptr;
        while (in.StackDepth() > depth) in.Pop();
        // A null value changes nothing, and the tuple does not count as the
        // one walked before.
        if (!v || v->type == kCellNull) return 2;
        // The repeat test comes after the value on purpose. If two tuples bind the same node and
        // give null and then 5, the null did not count as the previous tuple, so the 5 is still
        // written.
        if (!bound || f.Same(bound)) return 1;
        std::optional<std::u16string> text;
        auto textOf = [&]() -> std::u16string {
            if ((v->type == kCellText || v->type == kCellRawText) && v->text)
                return std::u16string(v->text, size_t(v->length));
            if (v->type == kCellDouble) {
                // "%lf" writes six decimals, so 2.5 becomes "2.500000". The largest double needs
                // 309 digits before the point, which 400 bytes hold.
                char buf[400];
                std::snprintf(buf, sizeof buf, "%lf", v->real);
                std::u16string r;
                for (char* p = buf; *p; ++p) r.push_back(char16_t(*p));
                return r;
            }
            return Dec(v->integer);
        };
        int32_t token = 0;
        // The kind decides how the value is written: 7 takes it as a new name, 6 gives true or
        // false, 1 a whole number (3.9 becomes "3"), 5 a decimal number (3 becomes "3.000000"), 4
        // and 11 to 13 plain text, and 8 clears the value. Any other kind changes nothing.
        switch (kind) {
        case 7: {
            std::u16string name = textOf();
            token = int32_t(Imdb::InternToken(in.m_connection, f.t, name.c_str()));
            if (!token) return in.Fail(Imdb::kErrOutOfLocalMemory);
            f.DropIndexes();
            break;
        }
        case 6: text = v->integer != 0 ? u"true" : u"false"; break;
        case 1: text = Dec(v->type == kCellDouble ? int64_t(v->real) : v->integer); break;
        case 5: {
            char buf[400];
            std::snprintf(buf, sizeof buf, "%lf", v->type == kCellDouble ? v->real : double(v->integer));
            std::u16string r;
            for (char* p = buf; *p; ++p) r.push_back(char16_t(*p));
            text = r;
            break;
        }
        case 4:
        case 11:
        case 12:
        case 13: text = textOf(); break;
        case 8: break;
        default: return 1;
        }
        for (void* n : f.Targets(bound)) {
            if (Removed(n)) continue;
            if (kind == 7) {
                RenameNode(s, n, token);
                if (in.m_error) return 0;
                continue;
            }
            // The copy keeps path, position and node id, so only the value differs. The rows below
            // n are not touched and now follow the new row.
            RowFields fields = s.FieldsOf(n);
            fields.value = kind == 8 ? std::nullopt : text;
            // An empty text is stored as no value at all.
            if (fields.value && fields.value->empty()) fields.value = std::nullopt;
            // Rows are rebuilt in place; the indexes are made anew at the end,
            // in table order.
            f.DropIndexes();
            if (!s.Link(n, fields)) return 0;
            s.Remove(n);
        }
        return 1;
    });
    return f.End(ok);
}

namespace {

// The value text of an ATTRIBUTE(name, value) token, and its name.
std::u16string AttributeValue(const ImdbCell* v) {
    // A text wins over the integer; the number is written out only when the cell has no text.
    if (v->type == kCellInteger && !v->text) return Dec(v->integer);
    if (v->text) return std::u16string(v->text, size_t(v->length));
    return Dec(v->integer);
}

// A missing name becomes an empty string, which AttributeUpdate turns into error 278 when
// interning gives no token.
std::u16string AttributeName(const ImdbCell* v) {
    auto* name = static_cast<const char16_t*>(v->word19);
    return name ? std::u16string(name) : std::u16string();
}

}  // namespace

namespace {

// ATTRIBUTE(name, value) in place of the selected attributes (replace) or
// before the other attributes of the selected elements.
int32_t AttributeUpdate(CImdbInterpreter& in, bool replace) {
    ImdbCell* value = in.PopCell();
    Frame f(in, false);
    f.target = PopStepGroup(in);
    // Tested only after the step group is popped, so both operands are off the stack even when
    // this fails.
    if (!value) return in.Fail(18);
    if (!f.Begin()) return 0;
    Surgery s(in, f.t);
    std::u16string text = AttributeValue(value), name = AttributeName(value);
    int32_t ok = f.Walk(false, false, [&](ImdbTuple*, void* bound) {
        if (!bound || f.Same(bound)) return 1;
        int32_t a = int32_t(Imdb::InternToken(in.m_connection, f.t, name.c_str()));
        if (!a) return in.Fail(name.empty() ? 278 : Imdb::kErrOutOfLocalMemory);
        f.DropIndexes();
        for (void* n : f.Targets(bound)) {
            if (Removed(n) || (replace && !IsAttribute(n))) continue;
            RowFields fields;
            // The new attribute keeps the old one's level and node id. Only the last part of the
            // path changes, as in "1.4.@7" to "1.4.@9".
            if (replace) {
                fields = s.FieldsOf(n);
                std::u16string old = fields.path;
                size_t cut = old.find_last_of(u".@");
                fields.path = (cut == std::u16string::npos ? std::u16string() : old.substr(0, cut + 1)) + Dec(a);
                fields.position = 0;
            } else {
                // The attribute gets the element's own level, as the subtree walks expect, and its
                // path hangs below the element's. Linking it directly behind the element puts it
                // ahead of the attributes already there.
                fields.level = Level(n);
                fields.path = PathText(f.t, n) + u".@" + Dec(a);
                fields.attribute = true;
            }
            fields.token = a;
            fields.value = text.empty() ? std::nullopt : std::optional<std::u16string>(text);
            if (!s.Link(n, fields)) return 0;
            if (replace) s.Remove(n);
        }
        return 1;
    });
    return f.End(ok);
}

}  // namespace

int32_t ReplaceAttributes(CImdbInterpreter& in) { return AttributeUpdate(in, true); }

int32_t InsertAttributes(CImdbInterpreter& in) { return AttributeUpdate(in, false); }

// --- Node replacement and insertion (25.103, 25.163) ------------------------------

namespace {

// A detached row of a parsed literal: relative LEVEL and PATH, tokens of
// the target table.
using RowList = std::vector<RowFields>;

// Without the test, a top-level node would get a path that starts with a dot.
std::u16string Join(const std::u16string& prefix, const std::u16string& path) {
    return prefix.empty() ? path : prefix + u"." + path;
}

enum class Where { kReplaceChildren, kReplaceNode, kInto, kBefore, kAfter };

// Codes other than kInto and kBefore come out as kAfter. ReplaceOrInsert turns unknown codes away
// before the result is used.
Where WhereOf(const ImdbCell* target, bool replace) {
    if (replace) return (target->joinFlags & kContent) ? Where::kReplaceChildren : Where::kReplaceNode;
    int64_t p = target->integer;
    return p == kInto ? Where::kInto : p == kBefore ? Where::kBefore : Where::kAfter;
}

// The POSITION of the last row of t's subtree named token, 0 when none.
int32_t LastPositionOf(Surgery& s, void* t, int32_t token) {
    int32_t p = 0;
    s.ForSubtree(t, [&](void* r) {
        if (Token(r) == token) p = Position(r);
        return true;
    });
    return p;
}

// Places a row list at node t; the token of the last top element placed.
int32_t PlaceRows(Surgery& s, void* t, const RowList& list, Where where) {
    // An empty list returns before the switch, so the target is not cleared or removed for nothing
    // to put in its place.
    if (list.empty()) return 0;
    // All that is needed from t is read now, because two of the cases below remove t or its
    // content.
    int32_t tl = Level(t);
    std::u16string tpath = PathText(s.m_t, t);
    std::u16string prefix = s.ParentPrefix(t);
    int32_t tposition = Position(t), tnode = NodeId(t);
    void* at = nullptr;
    int32_t p = 0;
    // Each case leaves in `at` the row behind which the first new row goes. For kBefore that is
    // the row ahead of t, which may lie deep in the previous sibling's subtree.
    switch (where) {
    case Where::kReplaceChildren: at = s.ClearContent(t); break;
    case Where::kReplaceNode: at = s.RemoveNode(t); break;
    case Where::kInto:
        p = LastPositionOf(s, t, list.front().token);
        at = s.EndOf(t);
        break;
    case Where::kBefore: at = Imdb::PrevRow(s.m_t, t); break;
    case Where::kAfter: at = s.EndOf(t); break;
    }
    int32_t last = 0;
    bool firstRow = true;
    for (const RowFields& r : list) {
        RowFields n = r;
        n.node = 0;
        // Levels in the list start at 1 for top elements, so adding the target's level makes them
        // its children. For kInto the count goes on from what was there: if the last position was
        // 2, the first new top element gets 3.
        if (where == Where::kReplaceChildren || where == Where::kInto) {
            n.level = tl + r.level;
            n.path = tpath + u"." + r.path;
            if (where == Where::kInto && r.level == 1 && !r.attribute) n.position = ++p;
        } else if (where == Where::kReplaceNode && firstRow) {
            // The first row steps into the place of the removed node and takes its level, position
            // and node id. Rows after it are placed by the branch below.
            n.level = tl;
            n.path = Join(prefix, Dec(r.token));
            n.attribute = false;
            n.position = tposition;
            n.node = tnode;
        } else {
            // Here top elements become siblings of the target: with the target at level 3, a list
            // row at level 1 lands on 3 and one at level 2 on 4. Positions come from the literal,
            // and the caller renumbers the siblings afterwards.
            n.level = tl + r.level - 1;
            n.path = Join(prefix, r.path);
        }
        if (r.level == 1 && !r.attribute) last = r.token;
        firstRow = false;
        // Moving `at` along keeps the new rows in list order.
        at = s.Link(at, n);
        if (!at) return 0;
    }
    return last;
}

// Copies source nodes (rows of another XML table, each with its subtree)
// to node t; the target token of the last node copied.
int32_t PlaceNodes(CImdbInterpreter& in, Surgery& s, void* t, ImdbTable* source, const std::vector<void*>& nodes,
                   Where where) {
    uint32_t count = 0;
    const int32_t* lengths = nullptr;
    const char16_t* const* names = TokenNames(in, source, &count, &lengths);
    if (!names) return 0;
    // Token numbers belong to one table, so a source token goes back to its name and is interned
    // in the target. Tokens count from 1; one outside the source's names gives 0, which the
    // callers treat as failure.
    auto intern = [&](int32_t token) -> int32_t {
        if (token < 1 || uint32_t(token) > count) return 0;
        std::u16string name(names[token - 1], size_t(lengths[token - 1]));
        return int32_t(Imdb::InternToken(in.m_connection, s.m_t, name.c_str()));
    };
    int32_t tl = Level(t);
    std::u16string tpath = PathText(s.m_t, t);
    std::u16string prefix = s.ParentPrefix(t);
    int32_t base = 0;
    std::u16string p;
    int32_t q = 1;
    void* at = nullptr;
    // Unlike PlaceRows, this runs even when there are no nodes, so a replacement by an empty node
    // list still clears or removes the target.
    switch (where) {
    case Where::kReplaceChildren:
        at = s.ClearContent(t);
        base = tl + 1;
        p = tpath;
        break;
    case Where::kReplaceNode:
        at = s.RemoveNode(t);
        base = tl;
        p = prefix;
        break;
    case Where::kInto:
        base = tl + 1;
        p = tpath;
        // The old children are looked up by the target's token for the first node's name, and
        // numbering goes on one above. Without nodes it starts at 1.
        q = (nodes.empty() ? 0 : LastPositionOf(s, t, intern(Token(nodes.front())))) + 1;
        at = s.EndOf(t);
        break;
    case Where::kBefore:
        base = tl;
        p = prefix;
        at = Imdb::PrevRow(s.m_t, t);
        break;
    case Where::kAfter:
        base = tl;
        p = prefix;
        at = s.EndOf(t);
        break;
    }
    int32_t last = 0;
    for (void* node : nodes) {
        int32_t a = intern(Token(node));
        if (!a) return in.Fail(Imdb::kErrOutOfLocalMemory);
        std::u16string current = Join(p, Dec(a));
        RowFields top;
        top.level = base;
        top.token = a;
        top.position = q++;
        top.path = current;
        top.value = ValueText(source, node);
        at = s.Link(at, top);
        if (!at) return 0;
        last = a;
        // The lengths of the pieces added to `current` below the copied top node, one for each
        // open element, so that leaving an element can cut its piece off again.
        std::vector<size_t> lengthsStack;
        int32_t sl = Level(node);
        // The level of the deepest open element. It starts one below the top node, so the first
        // child asks for one cut while the stack is still empty, which removes nothing.
        int32_t o = sl + 1;
        for (void* r = Imdb::NextRow(source, node); r; r = Imdb::NextRow(source, r)) {
            // The same end test as in ForSubtree, which cannot be used here because it walks the
            // target table.
            if (IsAttribute(r) ? Level(r) < sl : Level(r) <= sl) break;
            int32_t b = intern(Token(r));
            if (!b) return in.Fail(Imdb::kErrOutOfLocalMemory);
            RowFields n;
            if (!IsAttribute(r) && Level(r) <= o) {
                // Going from an open element at level 5 to one at level 4 gives 5 - 4 + 1 = 2
                // cuts: the element at 5 and the old one at 4. The new piece is then added to
                // their parent's path.
                for (int32_t k = o - Level(r) + 1; k > 0; --k) {
                    size_t cut = lengthsStack.empty() ? 0 : lengthsStack.back();
                    if (!lengthsStack.empty()) lengthsStack.pop_back();
                    current.resize(current.size() >= cut ? current.size() - cut : 0);
                }
                o = Level(r) - 1;
            }
            // An attribute follows its element directly, so `current` is its owner's path. It is
            // not added to `current`, since nothing hangs below it.
            if (IsAttribute(r)) {
                n.path = current + u".@" + Dec(b);
            } else {
                std::u16string add = u"." + Dec(b);
                current += add;
                lengthsStack.push_back(add.size());
                n.path = current;
                o = Level(r);
            }
            // Shifts the subtree as a whole: with the copy's top at level 3 and the source node at
            // 1, a source row at level 2 lands on 4. Positions below the top can be kept, because
            // all siblings come along.
            n.level = base + Level(r) - sl;
            n.token = b;
            n.position = Position(r);
            n.value = ValueText(source, r);
            n.attribute = IsAttribute(r);
            at = s.Link(at, n);
            if (!at) return 0;
        }
    }
    // Interning may have added names to the target, so a name list made earlier must not be used
    // any longer.
    ForgetTokenNames(in, s.m_t);
    return last;
}

// Parses a literal into the target table and detaches its top-level
// elements as a row list; every element of a literal with several is kept.
int32_t DetachLiteral(CImdbInterpreter& in, ImdbTable* t, const ImdbCell* literal, RowList* list) {
    // Records the last row, the node counter and the token count before parsing, so that what the
    // parse adds can be told apart and taken back.
    TableMark mark = MarkTable(in.m_connection, t);
    int32_t error = 0;
    {
        FragmentParse parse(in, t, true);
        error = parse.SetupError();
        if (!error)
            error = parse.FeedWrapped(literal && literal->text ? literal->text : u"", literal ? literal->length : 0);
        if (!error) error = parse.Finish();
    }
    if (error == 1003) return error;
    std::vector<void*> added;
    // The parse appends to the table, so its rows are the ones behind the mark. The row at level 0
    // is not part of the literal's content and is left out.
    for (void* r = mark.last ? Imdb::NextRow(t, mark.last) : Imdb::FirstRow(in.m_connection, t); r;
         r = Imdb::NextRow(t, r))
        if (Level(r) != 0) added.push_back(r);
    Surgery s(in, t);
    // All fields are copied before any row is deleted, as the list has to outlive the rows.
    for (void* r : added) list->push_back(s.FieldsOf(r));
    // Node rows go; the names stay interned.
    for (void* r : added) Imdb::DeleteRow(in.m_connection, t, r);
    // The node numbers used up by the parse are given back, now that its rows are gone.
    t->counter = mark.nodes;
    ForgetTokenNames(in, t);
    // A literal that yields no rows is refused just like one that does not parse, with 284. On
    // success the names must stay, because the tokens and paths in the list refer to them.
    if (error || list->empty()) {
        // A refused text leaves no names behind.
        list->clear();
        DropTokensAbove(in.m_connection, t, mark.tokens);
        ForgetTokenNames(in, t);
        return 284;
    }
    return 0;
}

// kText is a literal parsed once, kRange takes nodes below a bound row, and kList the nodes a list
// table points to. kSql and kFlwor run a subselect for each target node and build their nodes in a
// temporary table.
enum class Source { kText, kRange, kList, kSql, kFlwor };

int32_t ReplaceOrInsert(CImdbInterpreter& in, Source kind, bool replace) {
    ImdbCell* source = in.PopCell();
    StepGroup sourceGroup;
    if (kind == Source::kRange && source) {
        sourceGroup.steps[0] = source;
        sourceGroup.count = 1;
        // The first cell of the group is already popped, so the rest are fetched here. With the
        // hint set and an integer of 3, two more cells are popped; the group never takes more than
        // 16 steps.
        if (source->joinHints & 0x800) {
            int64_t n = source->integer;
            sourceGroup.alternatives = n >= 2 ? int32_t(n) : 1;
            for (int64_t i = 1; i < n && sourceGroup.count < 16; ++i)
                sourceGroup.steps[sourceGroup.count++] = in.PopCell();
        }
    }
    Frame f(in, false);
    f.target = PopStepGroup(in);
    if (!source) return in.Fail(18);
    if (!f.Begin()) return 0;
    Surgery s(in, f.t);
    ImdbCell* targetHead = f.target.Head();
    Where where = WhereOf(targetHead, replace);
    // An unknown placement is a success that changes nothing. It goes through End so that the
    // table flag and the row set are dealt with.
    if (!replace && targetHead->integer != kInto && targetHead->integer != kBefore && targetHead->integer != kAfter)
        return f.End(1);
    RowList literal;
    if (kind == Source::kText) {
        // Parsed once, before the walk; the same rows are then placed at every target.
        if (int32_t e = DetachLiteral(in, f.t, source, &literal)) return f.End(in.Fail(e));
    }
    ImdbTable* temp =
        (kind == Source::kSql || kind == Source::kFlwor) ? static_cast<ImdbTable*>(source->word11) : nullptr;
    ImdbTable* sourceTable = kind == Source::kRange ? TableOf(source) : kind == Source::kList ? TableOf(source) : temp;
    int32_t ok = f.Walk(kind == Source::kSql || kind == Source::kFlwor, true, [&](ImdbTuple* tuple, void* bound) {
        if (!bound || f.Same(bound)) return 1;
        f.DropIndexes();
        // Must come before the source nodes are gathered, since it resets the level arrays and the
        // range source fills array 1 next.
        std::vector<void*> targets = f.Targets(bound);
        std::vector<void*> nodes;
        if (kind == Source::kRange) {
            int ss = source->slot;
            void* from = ss >= 0 && ss < kImdbSlots ? Imdb::TupleRows(tuple)[ss] : in.m_currentRows[ss];
            ImdbLevelArray& a = in.m_levelArrays[1];
            a.count = 0;
            CollectMatchingDescendants(in, 1, from, sourceGroup);
            for (uint32_t i = 0; i < a.count; ++i) nodes.push_back(reinterpret_cast<void*>(a.words[i]));
        } else if (kind == Source::kList) {
            int ss = source->slot;
            void* entry = ss >= 0 && ss < kImdbSlots ? Imdb::TupleRows(tuple)[ss] : in.m_currentRows[ss];
            auto* list = static_cast<ImdbTable*>(source->word10);
            // Starts at the bound entry and follows the list's rows. Slot 72 of an entry holds the
            // source node, and an entry without one ends the list.
            for (; entry && list; entry = Imdb::NextRow(list, entry)) {
                auto* node = reinterpret_cast<void*>(static_cast<intptr_t>(Slot(entry, 72)));
                if (!node) break;
                nodes.push_back(node);
            }
        }
        // Errors from gathering are caught here, before the first target is changed.
        if (in.m_error) return 0;
        for (void* n : targets) {
            if (Removed(n)) continue;
            if (temp) {
                // A subselect runs per target node, so a correlated one sees
                // the current bindings; its rows become the source nodes.
                ImdbRowSet* set = nullptr;
                if (!RunSubselect(in, source, &set)) return 0;
                // Rows built for earlier targets are still in the temporary table, so its last row
                // is remembered and only what comes after it belongs to this target. A table that
                // ends in its level 0 row counts as empty.
                void* after = Imdb::LastRow(temp);
                if (after && Level(after) == 0) after = nullptr;
                int32_t e = 0;
                if (set && set->tuples.count) {
                    e = kind == Source::kSql ? SqlRowsToNodes(in, temp, set, false, 1)
                                             : XmlRowsToNodes(in, temp, set, after == nullptr);
                }
                Imdb::FreeRowList(&in, set);
                if (e) return in.Fail(e);
                nodes.clear();
                for (void* r = after ? Imdb::NextRow(temp, after) : Imdb::FirstRow(in.m_connection, temp); r;
                     r = Imdb::NextRow(temp, r))
                    if (Level(r) == 1 && !IsAttribute(r)) nodes.push_back(r);
            }
            // Found before placing, since a replacement removes n. Changes inside n need no
            // parent: its own siblings keep their number.
            void* parent = (where == Where::kReplaceNode || where == Where::kBefore || where == Where::kAfter)
                               ? s.Parent(n)
                               : nullptr;
            int32_t level = Level(n), token = Token(n);
            int32_t placed = kind == Source::kText ? PlaceRows(s, n, literal, where)
                                                   : PlaceNodes(in, s, n, sourceTable, nodes, where);
            if (in.m_error) return 0;
            // Two counts are needed, as the old and the new name may differ. If the second b of
            // three is replaced by a c, the remaining b rows become 1 and 2, and the c is then
            // numbered among the c rows.
            if (where == Where::kReplaceNode) {
                s.Renumber(parent, level, token);
                if (placed) s.Renumber(parent, level, placed);
            } else if ((where == Where::kBefore || where == Where::kAfter) && placed) {
                s.Renumber(parent, level, placed);
            }
        }
        return 1;
    });
    // Done after a failed walk as well. The next row is read before the deletion, and the level 0
    // row stays.
    if (temp) {
        // The subselect's rows were needed for this statement only.
        for (void* r = Imdb::FirstRow(in.m_connection, temp); r;) {
            void* next = Imdb::NextRow(temp, r);
            if (Level(r) != 0) Imdb::DeleteRow(in.m_connection, temp, r);
            r = next;
        }
    }
    return f.End(ok);
}

}  // namespace

// These entry points differ only in where the new nodes come from and in the last argument. With
// true the target's content flag picks the placement, with false its placement code does.
int32_t ReplaceWithXmlText(CImdbInterpreter& in) { return ReplaceOrInsert(in, Source::kText, true); }
int32_t ReplaceWithSqlRows(CImdbInterpreter& in) { return ReplaceOrInsert(in, Source::kSql, true); }
int32_t ReplaceWithXmlSubselect(CImdbInterpreter& in) { return ReplaceOrInsert(in, Source::kFlwor, true); }
int32_t ReplaceWithRangeNodes(CImdbInterpreter& in) { return ReplaceOrInsert(in, Source::kRange, true); }
int32_t ReplaceWithListNodes(CImdbInterpreter& in) { return ReplaceOrInsert(in, Source::kList, true); }
int32_t InsertListNodes(CImdbInterpreter& in) { return ReplaceOrInsert(in, Source::kList, false); }
int32_t InsertRangeNodes(CImdbInterpreter& in) { return ReplaceOrInsert(in, Source::kRange, false); }
int32_t InsertXmlTextNodes(CImdbInterpreter& in) { return ReplaceOrInsert(in, Source::kText, false); }
int32_t InsertSqlRowNodes(CImdbInterpreter& in) { return ReplaceOrInsert(in, Source::kSql, false); }
int32_t InsertXmlSubselectNodes(CImdbInterpreter& in) { return ReplaceOrInsert(in, Source::kFlwor, false); }

}  // namespace ImdbXml
