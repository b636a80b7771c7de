// The code of XQuery statements: the FOR/LET bindings with their path scans,
// node-set filters and step conditions; WHERE; the code of XQuery
// expressions and RETURN; the XML loads and copies; the update statements.
#include "platform/platform.h"

#include "runtime/imdb/core/ThreadScratch.h"
#include "runtime/imdb/compiler/XqueryState.h"

#include "runtime/imdb/core/OpCodes.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace ImdbKind;
using namespace ImdbXqueryFlag;

constexpr uint32_t kXPathColumn = 16;
constexpr uint32_t kScanFirst = 2;
constexpr int32_t kMarker = -147;

ImdbXqueryBuild& Xb(CImdbCodeBuilder* b) { return *b->xq; }

bool IsOperandAt(const CImdbCodeBuilder* b, int32_t i) {
    return i + 1 < b->inCount && (b->in[i] == 92 || b->in[i] == 499);
}
ImdbToken* OperandAt(const CImdbCodeBuilder* b, int32_t i) { return reinterpret_cast<ImdbToken*>(b->in[i + 1]); }

bool IsPath(const ImdbToken* t) { return t && t->type == kName && (t->joinFlags & kXPathColumn); }
// A path whose nodes a comparison tests (last() stands for a number).
bool IsNodes(const ImdbToken* t) { return IsPath(t) && !(t->joinHints & kLastMark); }
bool IsSub(const ImdbToken* t) { return t && (t->type == kSubselect || t->type == kCorrelatedSubselect); }

// Whether an operand stands for a number: a numeric literal, or a subselect
// whose first item is a numeric column or literal.
bool IsNumber(const ImdbToken* t) {
    if (!t) return false;
    if (t->type == kInteger || t->type == kFloat) return true;
    if (!IsSub(t)) return false;
    const ImdbToken* item = t + 1;
    while (item->type == kConsumed || item->type == kDistinct) ++item;
    if (item->type == kInteger || item->type == kFloat) return true;
    // The aggregates take numbers only and give one.
    if (item->type == kCount || item->type == kAvg || item->type == kSum || item->type == kMin || item->type == kMax)
        return true;
    if (item->type != kName) return false;
    switch (item->nullType) {
    case -50:
    case -57:
    case -58:
    case -83:
    case -84:
    case -87:
    case -88:
    case -89:
    case -90:
    case -91:
    case -93:
    case -94:
    case -95: return true;
    default: return false;
    }
}

// The value kind that an operand gives an untyped path it meets: an
// integer reads the nodes as integers (number()), a floating number as
// doubles (real()), a boolean as booleans (bool()); a numeric subselect as
// doubles; anything else as text.
int32_t KindBeside(const ImdbToken* other) {
    if (!other) return 4;
    if (other->type == kInteger) return 1;
    if (other->type == kFloat) return 5;
    if (other->type == kBoolean) return 6;
    return IsNumber(other) ? 5 : 4;
}

int32_t Mirror(int32_t code) {
    switch (code) {
    case 46: return 50;
    case 47: return 49;
    case 49: return 47;
    case 50: return 46;
    default: return code;
    }
}

// The variable a slot number (new or the analyser's) stands for.
ImdbToken* VariableOf(CImdbCodeBuilder* b, int32_t slot) {
    ImdbXqueryBuild& x = Xb(b);
    if (slot >= 0 && slot < 32) return x.slots[slot];
    if (slot < 0 && slot >= -32) return x.aliases[-slot - 1];
    return nullptr;
}

int32_t NewSlotOf(CImdbCodeBuilder* b, int32_t slot) {
    ImdbToken* v = VariableOf(b, slot);
    return v ? v->slot : slot;
}

int32_t KindOfFunction(uint32_t f) {
    switch (f) {
    case 0x8000: return 11;
    case 0x10000: return 12;
    case 0x20000: return 13;
    case 0x40000: return 14;
    case 0x80000: return 10;
    case 0x100000: return 7;
    case 0x200000: return 5;
    case 0x4000: return 1;
    case 0x2000: return 6;
    case 0x1000: return 4;
    default: return 0;
    }
}

// Links a path operand to its variable: its node path, a LET list, the
// wildcard of the variable's own path.
void PrepareXmlColumn(CImdbCodeBuilder* b, ImdbToken* t) {
    if (!IsPath(t)) return;
    ImdbToken* v = VariableOf(b, t->slot);
    if (!v) return;
    if (v->joinHints & kLetBinding) {
        t->joinHints |= kLetBinding;
        t->word10 = v->word10;
    }
    if (t->word8 == 0 && v->word8 > 0 && t->word12 == 0) t->word8 = v->word8;
    if (v->joinHints & kWildcard) t->joinFlags |= kWildcard;
    // A use of the variable itself is an attribute when the variable's path is.
    if (t->word12 == 0 && (v->joinFlags & 128)) t->joinFlags |= 128;
    if (!t->text || t->length == 0) {
        t->text = static_cast<char16_t*>(v->word19);
        t->length = v->word12;
    }
    if (t->length == 0) t->integer = v->word8;
}

// Sets a path operand's value kind and column from its type function.
void TypeOperand(ImdbToken* t, int32_t fallback) {
    uint32_t f = t->joinHints & kTypeFunctions;
    int32_t kind = KindOfFunction(f);
    if (kind == 0) kind = fallback;
    t->nullType = kind;
    t->column = kind == 14 ? 0 : kind == 10 ? 2 : kind == 7 ? 1 : 4;
}

int EmitOp(CImdbCodeBuilder* b, int32_t code) { return b->EmitOp(code); }

// A string compared with a date, time or date-time path becomes the
// engine's date-time value at build time; 1, or 0 with the parser's error.
int DateLiteral(CImdbCodeBuilder* b, const ImdbToken* path, ImdbToken* other) {
    int32_t kind = path->nullType;
    if (kind < 11 || kind > 13 || !other || other->type != kString) return 1;
    int32_t type = kind == 11 ? kTypeDate : kind == 12 ? kTypeTime : kTypeDateTime;
    int64_t value = 0;
    if (int32_t e = Imdb::ParseDateLiteral(type, other->text, other->length, b->catalog->DateOrder(), &value))
        return b->Fail(e);
    other->type = kInteger;
    other->integer = value;
    other->real = double(value);
    return 1;
}
int Push(CImdbCodeBuilder* b, const void* operand) { return b->EmitPush(operand); }

// Splits a pattern at "|" into alternatives, each a copy of the token in the
// step pool with its pattern in the string pool, and pushes them.
int ExpandAlternatives(CImdbCodeBuilder* b, ImdbToken* t, bool keepCount) {
    ImdbXqueryBuild& x = Xb(b);
    std::u16string pattern(static_cast<const char16_t*>(t->word19), size_t(t->word12));
    std::vector<std::u16string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= pattern.size(); ++i) {
        if (i == pattern.size() || pattern[i] == u'|') {
            parts.push_back(pattern.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() > 15) return b->Fail(544);
    // A leading "." starts every alternative; a shared prefix written before
    // the first alternative belongs to all.
    std::u16string prefix;
    if (!parts.empty()) {
        size_t dot = parts[0].rfind(u'.');
        if (parts.size() > 1 && dot != std::u16string::npos) prefix = parts[0].substr(0, dot + 1);
    }
    for (size_t k = 0; k < parts.size(); ++k) {
        std::u16string p = parts[k];
        if (k > 0 && !prefix.empty() && p.compare(0, prefix.size(), prefix) != 0) {
            if (!p.empty() && p[0] == u'.')
                p = prefix.substr(0, prefix.size() - 1) + p;
            else
                p = prefix + p;
        }
        if (p.size() > 63) return b->Fail(545);
        if (x.stringUsed + int32_t(p.size()) + 1 > kImdbStringPool) return b->Fail(546);
        if (x.stepCount + 1 >= kImdbStepPool) return b->Fail(547);
        char16_t* text = x.strings + x.stringUsed;
        std::memcpy(text, p.data(), p.size() * sizeof(char16_t));
        text[p.size()] = 0;
        x.stringUsed += int32_t(p.size()) + 1;
        ImdbToken& copy = x.steps[x.stepCount++];
        copy = *t;
        copy.word11 = t;
        copy.word19 = text;
        copy.word12 = int32_t(p.size());
        if (!keepCount) copy.integer = int64_t(parts.size());
        if (t->joinHints & kWildcard) {
            bool element = !p.empty() && p.back() == u'*' && (p.size() < 2 || p[p.size() - 2] != u'@');
            copy.word8 = element ? -1 : 0;
        }
        if (!t->word11 || reinterpret_cast<ImdbToken*>(t->word11) == &copy) copy.word11 = nullptr;
        if (!Push(b, &copy)) return 0;
    }
    return 1;
}

// For a LET variable bound to an aggregate, the kind of its one value: 1
// for an integer (count and the integer functions), 5 for a double; 0 for
// any other operand.
int32_t LetAggregateKind(CImdbCodeBuilder* b, const ImdbToken* t) {
    if (!t || !IsPath(t) || !(t->joinHints & kLetBinding)) return 0;
    const ImdbToken* v = VariableOf(b, t->slot);
    if (!v || !(v->joinHints & ImdbFlag::kAggregates & ~ImdbFlag::kDistinct)) return 0;
    int32_t k = KindOfFunction(v->joinHints & kTypeFunctions);
    return (v->joinHints & ImdbFlag::kCount) || k == 1 || k == 7 || (k >= 10 && k <= 13) ? 1 : 5;
}

int PushPath(CImdbCodeBuilder* b, ImdbToken* t) {
    if (t->joinHints & kAlternatives) return ExpandAlternatives(b, t, false);
    return Push(b, t);
}

// The value of an operand on the interpreter's stack.
int ValueCode(CImdbCodeBuilder* b, ImdbToken* t, bool inReturn, int32_t numericKind) {
    if (!t || t->type == kMarker) return 1;
    if (IsSub(t)) {
        if (t->slot >= 1 && t->slot <= kImdbMaxSubselects) b->subselects[t->slot] = t;
        if (!Push(b, t)) return 0;
        return inReturn ? EmitOp(b, 196) : 1;
    }
    if (!IsPath(t)) return Push(b, t);
    PrepareXmlColumn(b, t);
    uint32_t marks = t->joinHints & ImdbFlag::kAggregates;
    uint32_t f = t->joinHints & kTypeFunctions;
    TypeOperand(t, inReturn ? 4 : numericKind);
    if (!PushPath(b, t)) return 0;
    if (t->joinHints & kLastMark) return EmitOp(b, 208);
    if (int32_t kind = LetAggregateKind(b, t)) {
        // A LET aggregate is one value, not a run of nodes: an aggregate
        // of it is taken from that value (the handler reads the marks).
        t->nullType = kind;
        return EmitOp(b, 176);
    }
    if (marks & ImdbFlag::kMin) return EmitOp(b, 154);
    if (marks & ImdbFlag::kMax) return EmitOp(b, 153);
    if (marks & ImdbFlag::kAvg) return EmitOp(b, 152);
    if (marks & ImdbFlag::kSum) return EmitOp(b, 151);
    if (marks & ImdbFlag::kCount) return EmitOp(b, 150);
    if (t->joinHints & kLetBinding) return EmitOp(b, 195);
    if (f == 0x1000) return EmitOp(b, 192);
    if (f == 0x100000) return EmitOp(b, 194);
    if (f) return EmitOp(b, 155);
    if (inReturn) return EmitOp(b, 193);
    return EmitOp(b, 155);
}

struct Entry {
    ImdbToken* token = nullptr;
    bool emitted = false;  // its value is on the interpreter's stack already
    bool marker = false;
};

// The code of one range of an XQuery expression, in postfix order.
int EmitXqueryExpression(CImdbCodeBuilder* b, int32_t first, int32_t last, bool inReturn, uint32_t* itemMark) {
    std::vector<Entry> stack;
    bool quantified = false;
    auto pop = [&](Entry* e) {
        if (stack.empty()) return b->Fail(501) != 0;
        *e = stack.back();
        stack.pop_back();
        return true;
    };
    auto marker = [&]() { stack.push_back({nullptr, true, true}); };
    auto value = [&](Entry& e, int32_t kind) -> int {
        if (e.emitted) return 1;
        e.emitted = true;
        return ValueCode(b, e.token, inReturn, kind);
    };
    auto numericKindOf = [](const Entry& other) { return KindBeside(other.token); };
    for (int32_t i = first; i <= last && i < b->inCount; ++i) {
        intptr_t w = b->in[i];
        if (w == 92 || w == 499) {
            ImdbToken* t = OperandAt(b, i);
            ++i;
            if (w == 499) {
                if (!Push(b, t)) return 0;
                marker();
                continue;
            }
            stack.push_back({t, false, false});
            continue;
        }
        int32_t code = int32_t(w);
        if ((code >= 46 && code <= 51) || code == 72 || code == 73) {
            Entry r, l;
            if (!pop(&r) || !pop(&l)) return 0;
            bool lp = IsNodes(l.token) && !l.emitted, rp = IsNodes(r.token) && !r.emitted;
            auto plainAggregate = [&](const Entry& e) {
                return IsPath(e.token) &&
                       ((e.token->joinHints & ImdbFlag::kAggregates) || (e.token->joinHints & kLetBinding));
            };
            bool rightFirst = r.emitted && !l.emitted;
            if (quantified || (lp && rp && !plainAggregate(l) && !plainAggregate(r))) {
                // Node sets on both sides (or a quantified subselect): the
                // general comparison of steps and values.
                for (Entry* e : {&l, &r}) {
                    if (e->emitted) continue;
                    e->emitted = true;
                    if (IsPath(e->token)) {
                        PrepareXmlColumn(b, e->token);
                        TypeOperand(e->token, IsPath(l.token) && IsPath(r.token) ? 4 : numericKindOf(e == &l ? r : l));
                        if (!PushPath(b, e->token)) return 0;
                    } else if (!Push(b, e->token)) {
                        return 0;
                    }
                }
                int32_t c = code == 72 || code == 73 ? code : (rightFirst ? Mirror(code) : code);
                if (c >= 46 && c <= 51) {
                    if (!EmitOp(b, 156 + (c - 46))) return 0;
                } else if (!EmitOp(b, c)) {
                    return 0;
                }
                quantified = false;
            } else if ((lp && !plainAggregate(l)) || (rp && !plainAggregate(r))) {
                Entry& path = lp && !plainAggregate(l) ? l : r;
                Entry& other = &path == &l ? r : l;
                bool pathLeft = &path == &l;
                PrepareXmlColumn(b, path.token);
                // A LET aggregate is a number: the path reads its nodes as
                // that number's kind, as beside a literal.
                const int32_t aggregateKind = LetAggregateKind(b, other.token);
                TypeOperand(path.token, aggregateKind ? aggregateKind : numericKindOf(other));
                if (!other.emitted && !DateLiteral(b, path.token, other.token)) return 0;
                // NULL: a test of the node's column.
                if (other.token && other.token->type == kNull && !other.emitted && code == 48)
                    path.token->nullType = other.token->integer == 0 ? 8 : 9;
                // A name compared with a string: the string becomes the token number.
                if (path.token->nullType == 7 && other.token && other.token->type == kString && !other.emitted) {
                    uint32_t n = b->catalog->InternToken(path.token->table, other.token->text, other.token->length);
                    other.token->type = kInteger;
                    other.token->integer = n;
                }
                bool pathOnTop;
                if (pathLeft && !other.emitted) {
                    if (!PushPath(b, path.token) || !value(other, 0)) return 0;
                    pathOnTop = false;
                } else {
                    if (!other.emitted && !value(other, 0)) return 0;
                    if (!PushPath(b, path.token)) return 0;
                    pathOnTop = true;
                }
                path.emitted = true;
                int32_t c = pathLeft ? code : Mirror(code);
                if (code == 72 || code == 73) {
                    if (pathOnTop) return b->Fail(548);
                    if (!EmitOp(b, code == 72 ? 146 : 147)) return 0;
                } else if (!pathOnTop) {
                    if (!EmitOp(b, 138 + (c - 46))) return 0;
                } else if (!EmitOp(b, 179 + (c - 46))) {
                    return 0;
                }
            } else {
                int32_t lk = r.token && IsNumber(r.token) ? 5 : 4;
                int32_t rk = l.token && IsNumber(l.token) ? 5 : 4;
                if (!value(l, lk) || !value(r, rk)) return 0;
                int32_t c = rightFirst ? Mirror(code) : code;
                if (!EmitOp(b, c)) return 0;
            }
            marker();
            continue;
        }
        switch (code) {
        case 70:
        case 71: {
            // The values above the path, the path at the bottom.
            std::vector<Entry> values;
            while (!stack.empty() &&
                   !(IsPath(stack.back().token) && !stack.back().emitted && !(stack.size() >= 2 && false))) {
                values.insert(values.begin(), stack.back());
                stack.pop_back();
                if (!stack.empty() && IsPath(stack.back().token)) break;
            }
            Entry path;
            if (!pop(&path)) return 0;
            if (!IsPath(path.token) || path.emitted) {
                if (!value(path, 5)) return 0;
                for (Entry& v : values)
                    if (!value(v, 0)) return 0;
                if (!EmitOp(b, code)) return 0;
                marker();
                break;
            }
            PrepareXmlColumn(b, path.token);
            int32_t kind = values.empty() ? 4 : KindBeside(values[0].token);
            TypeOperand(path.token, kind);
            bool aggregate = path.token->joinHints & ImdbFlag::kAggregates & ~ImdbFlag::kDistinct;
            if (path.token->joinHints & kLetBinding) {
                if (!value(path, kind)) return 0;
                for (Entry& v : values)
                    if (!value(v, 0)) return 0;
                if (!EmitOp(b, code)) return 0;
            } else if (aggregate) {
                if (!value(path, kind) || !Push(b, path.token)) return 0;
                for (Entry& v : values)
                    if (!value(v, 0)) return 0;
                if (!EmitOp(b, code == 70 ? 172 : 173)) return 0;
            } else {
                if (path.token->nullType == 7) {
                    for (Entry& v : values) {
                        if (!v.token || v.token->type != kString) continue;
                        v.token->integer = b->catalog->InternToken(path.token->table, v.token->text, v.token->length);
                    }
                }
                if (!PushPath(b, path.token)) return 0;
                path.emitted = true;
                for (Entry& v : values)
                    if (!value(v, 0)) return 0;
                if (!EmitOp(b, code == 70 ? 144 : 145)) return 0;
            }
            marker();
            break;
        }
        case 77:
        case 80: {
            Entry high, low, path;
            if (!pop(&high) || !pop(&low) || !pop(&path)) return 0;
            if (!IsPath(path.token) || path.emitted) {
                if (!value(path, 5) || !value(low, 0) || !value(high, 0)) return 0;
                if (!EmitOp(b, code)) return 0;
                marker();
                break;
            }
            PrepareXmlColumn(b, path.token);
            TypeOperand(path.token, KindBeside(low.token));
            if (!low.emitted && !DateLiteral(b, path.token, low.token)) return 0;
            if (!high.emitted && !DateLiteral(b, path.token, high.token)) return 0;
            bool aggregate = path.token->joinHints & ImdbFlag::kAggregates & ~ImdbFlag::kDistinct;
            if (aggregate) {
                if (!value(path, 5) || !value(low, 0) || !value(high, 0) || !EmitOp(b, code == 77 ? 174 : 175))
                    return 0;
            } else if (path.token->joinHints & kLetBinding) {
                if (!Push(b, path.token) || !value(low, 0) || !value(high, 0) || !EmitOp(b, code)) return 0;
            } else {
                if (!PushPath(b, path.token)) return 0;
                path.emitted = true;
                if (!value(low, 0) || !value(high, 0) || !EmitOp(b, code == 77 ? 148 : 149)) return 0;
            }
            marker();
            break;
        }
        case 75:
        case 76: {
            Entry s;
            if (!pop(&s) || !value(s, 0) || !EmitOp(b, code)) return 0;
            marker();
            break;
        }
        case 31:
        case 32:
        case 33: {
            Entry s;
            if (!pop(&s) || !value(s, 0) || !EmitOp(b, code)) return 0;
            quantified = true;
            // The subselect stays on the stack for the comparison, which
            // reads its type.
            stack.push_back({s.token, true, false});
            break;
        }
        case 38:
        case 39:
        case 40:
        case 41:
        case 42:
        case 191: {
            Entry r, l;
            if (!pop(&r) || !pop(&l)) return 0;
            bool rightFirst = r.emitted && !l.emitted;
            if (rightFirst && code != 191 && code != 38 && code != 40) {
                // The right operand is on the stack already: the left one is
                // computed too, so both stand in written order.
            }
            if (!value(l, code == 191 ? 4 : 5) || !value(r, code == 191 ? 4 : 5)) return 0;
            if (!EmitOp(b, code)) return 0;
            marker();
            break;
        }
        case 43:
        case 44: {
            Entry r, l;
            if (!pop(&r) || !pop(&l) || !value(l, 0) || !value(r, 0) || !EmitOp(b, code)) return 0;
            marker();
            break;
        }
        case 45: {
            Entry e;
            if (!pop(&e) || !value(e, 0) || !EmitOp(b, 45)) return 0;
            marker();
            break;
        }
        case 137:
        case 205: {
            Entry step;
            if (!pop(&step)) return 0;
            if (!PushPath(b, step.token) || !EmitOp(b, code)) return 0;
            break;
        }
        case 81:
        case 82:
        case 83:
        case 84:
        case 85:
        case 86: {
            Entry e;
            if (!pop(&e)) return 0;
            static const uint32_t kMarks[] = {0x40000000, 0x80000000, 0x10000000, 0x20000000, 0x4000000, 0x8000000};
            if (itemMark) *itemMark = kMarks[code - 81];
            if ((e.token && e.token->type == kAllColumns) || code == 81) {
                // The count of the value tuples: each tuple gives 0 and the
                // first one receives the count.
                ImdbToken* zero = &b->temps[b->tempCount < kImdbMaxRanges ? b->tempCount++ : kImdbMaxRanges - 1];
                std::memset(static_cast<void*>(zero), 0, sizeof(*zero));
                zero->type = kInteger;
                if (!Push(b, zero)) return 0;
            } else if (!e.emitted) {
                // A number per tuple for the tuple aggregates.
                e.emitted = true;
                if (!ValueCode(b, e.token, false, 5)) return 0;
            }
            marker();
            break;
        }
        case 197:
        case 87: {
            if (!stack.empty() && !value(stack.back(), 4)) return 0;
            break;
        }
        default:
            if (code >= 1 && code <= 14) {
                int32_t n = ImdbOpcodeTable[code].argumentCount;
                std::vector<Entry> args;
                for (int32_t a = 0; a < n; ++a) {
                    Entry e;
                    if (!pop(&e)) return 0;
                    args.insert(args.begin(), e);
                }
                for (Entry& e : args)
                    if (!value(e, ImdbOpcodeTable[code].argumentTypes[&e - args.data()] == -49 ? 4 : 5)) return 0;
                if (!EmitOp(b, code)) return 0;
                marker();
                break;
            }
            return b->Fail(548);
        }
    }
    // A single operand left (an item, a predicate value): its value.
    for (Entry& e : stack)
        if (!e.emitted && !value(e, inReturn ? 4 : 5)) return 0;
    return 1;
}

// --- Sections ------------------------------------------------------------------

int32_t FindClose(const CImdbCodeBuilder* b, int32_t from, intptr_t close) {
    int32_t i = from;
    while (i < b->inCount && b->in[i] != close) i += IsOperandAt(b, i) ? 2 : 1;
    return i;
}

void AddTable(ImdbTableList& list, void* table, int32_t slot) {
    if (!table) return;
    for (int32_t i = 0; i < list.count; ++i)
        if (list.tables[i] == table) return;
    if (list.count >= kImdbTableList) return;
    list.tables[list.count] = table;
    list.slots[list.count] = slot;
    ++list.count;
}

int EmitStops(CImdbCodeBuilder* b, int n) {
    for (int i = 0; i < n; ++i)
        if (!EmitOp(b, 93)) return 0;
    return 1;
}

int BuildBindings(CImdbCodeBuilder* b, ImdbTableList& tables) {
    ImdbXqueryBuild& x = Xb(b);
    int32_t close = FindClose(b, b->ip + 1, 532);
    std::vector<ImdbToken*> variables;
    for (int32_t i = b->ip + 1; i < close; i += 2)
        if (IsOperandAt(b, i)) variables.push_back(OperandAt(b, i));
    x.slotCount = int32_t(variables.size());
    for (size_t n = 0; n < variables.size(); ++n) {
        ImdbToken* v = variables[n];
        int32_t alias = v->slot;
        if (alias < -32 || alias >= 0) return b->Fail(541);
        x.aliases[-alias - 1] = v;
        x.slots[n] = v;
        AddTable(tables, v->type == kSubselect || v->type == kCorrelatedSubselect ? v->word11 : v->table, int32_t(n));
        if ((v->type == kSubselect || v->type == kCorrelatedSubselect) && v->integer >= 1 &&
            v->integer <= kImdbMaxSubselects)
            b->subselects[v->integer] = v;
        v->word13 = alias;  // the alias stays with the token
        v->slot = int32_t(n);
    }
    for (size_t n = variables.size(); n-- > 0;) {
        ImdbToken* v = variables[n];
        void* table = v->type == kSubselect || v->type == kCorrelatedSubselect ? v->word11 : v->table;
        if (!Push(b, table) || !b->EmitPushNumber(v->word13)) return 0;
    }
    b->ip = close;
    return EmitOp(b, 107);
}

// The top-level AND chain of the WHERE condition: its ranges.
struct Range {
    int32_t first;
    int32_t last;
};

// Splits a postfix condition into the operand ranges joined by top-level
// ANDs; false when an OR joins them.
bool SplitAnd(CImdbCodeBuilder* b, int32_t first, int32_t last, std::vector<Range>* out) {
    out->clear();
    // Re-simulate to find the AND operands: collect maximal sub-ranges that
    // are not ANDs.
    std::vector<std::pair<Range, bool>> values;  // range, is an AND
    for (int32_t i = first; i <= last; ++i) {
        intptr_t w = b->in[i];
        if (w == 92 || w == 499) {
            values.push_back({{i, i + 1}, false});
            ++i;
            continue;
        }
        int32_t code = int32_t(w);
        int32_t arity = 2;
        if (code == 45 || code == 75 || code == 76 || (code >= 81 && code <= 86) || code == 31 || code == 32 ||
            code == 33 || code == 137 || code == 205)
            arity = 1;
        if (code == 77 || code == 80) arity = 3;
        if (code == 70 || code == 71) {
            arity = 1;
            while (int32_t(values.size()) > arity) {
                auto& below = values[values.size() - arity - 1];
                ImdbToken* t = b->in[below.first.first] == 92 ? OperandAt(b, below.first.first) : nullptr;
                ++arity;
                if (t && t->type == kName) break;
            }
        }
        if (code >= 1 && code <= 14) arity = ImdbOpcodeTable[code].argumentCount;
        if (int32_t(values.size()) < arity) return false;
        if (code == 43) {
            auto r = values.back();
            values.pop_back();
            auto l = values.back();
            values.pop_back();
            if (!l.second) out->push_back(l.first);
            if (!r.second) out->push_back(r.first);
            values.push_back({{l.first.first, i}, true});
            continue;
        }
        if (code == 44) {
            auto r = values.back();
            values.pop_back();
            auto l = values.back();
            values.pop_back();
            if (l.second || r.second) {
                // An OR over ANDs: the whole condition is one range.
                out->clear();
                out->push_back({first, last});
                return false;
            }
            values.push_back({{l.first.first, i}, false});
            continue;
        }
        // An operation over an AND (NOT of a group): the AND's operands are
        // no terms of their own, so the whole condition is one range.
        for (size_t k = values.size() - size_t(arity); k < values.size(); ++k)
            if (values[k].second) {
                out->clear();
                out->push_back({first, last});
                return false;
            }
        int32_t start = values[values.size() - arity].first.first;
        values.resize(values.size() - arity);
        values.push_back({{start, i}, false});
    }
    if (values.size() == 1 && !values[0].second) out->push_back(values[0].first);
    return true;
}

// The slots of the path operands of a range, and whether it holds a
// subselect.
void SlotsOf(CImdbCodeBuilder* b, const Range& r, std::vector<int32_t>* slots, bool* subselect, bool* complex) {
    *subselect = false;
    *complex = false;
    for (int32_t i = r.first; i <= r.last; ++i) {
        if (b->in[i] == 92 || b->in[i] == 499) {
            ImdbToken* t = OperandAt(b, i);
            ++i;
            if (IsSub(t)) *subselect = true;
            if (!IsPath(t)) continue;
            if (t->joinHints & (ImdbFlag::kAggregates | kAlternatives)) *complex = true;
            int32_t s = NewSlotOf(b, t->slot);
            bool known = false;
            for (int32_t k : *slots) known = known || k == s;
            if (!known) slots->push_back(s);
        } else {
            int32_t code = int32_t(b->in[i]);
            if ((code >= 38 && code <= 42) || (code >= 1 && code <= 14) || code == 45) *complex = true;
        }
    }
}

// A node-set filter for a simple single-variable restriction: path op
// literal, literal op path, path IN, LIKE or BETWEEN literals.
int EmitScan(CImdbCodeBuilder* b, ImdbToken* v);

bool EmitFilter(CImdbCodeBuilder* b, const Range& r, int32_t slot, int* ok, bool* scanned) {
    std::vector<ImdbToken*> operands;
    std::vector<int32_t> codes;
    for (int32_t i = r.first; i <= r.last; ++i) {
        if (b->in[i] == 92) {
            operands.push_back(OperandAt(b, i));
            ++i;
        } else {
            codes.push_back(int32_t(b->in[i]));
        }
    }
    if (codes.size() != 1 || operands.size() < 2) return false;
    int32_t code = codes[0];
    ImdbToken* path = operands[0];
    bool mirrored = false;
    if ((code >= 46 && code <= 51) && !IsPath(path) && IsPath(operands[1])) {
        path = operands[1];
        mirrored = true;
    }
    if (!IsPath(path) || (path->joinHints & (kLetBinding | ImdbFlag::kAggregates | kLastMark))) return false;
    for (ImdbToken* o : operands)
        if (o != path && (IsPath(o) || o->type == kCorrelatedSubselect)) return false;
    int32_t filter = 0;
    if (code >= 46 && code <= 51)
        filter = 121 + ((mirrored ? Mirror(code) : code) - 46);
    else if (code == 70 || code == 71)
        filter = code == 70 ? 127 : 128;
    else if (code == 72 || code == 73)
        filter = code == 72 ? 129 : 130;
    else if (code == 77 || code == 80)
        filter = code == 77 ? 131 : 132;
    else
        return false;
    if (path != operands[0] && !(code >= 46 && code <= 51)) return false;
    if ((code == 70 || code == 71) && IsSub(operands[1]) && operands.size() > 2) return false;
    PrepareXmlColumn(b, path);
    ImdbToken* other = path == operands[0] ? operands[1] : operands[0];
    TypeOperand(path, KindBeside(other));
    for (ImdbToken* o : operands)
        if (o != path && !DateLiteral(b, path, o)) {
            *ok = 0;
            return true;
        }
    // A step the PATH index cannot bind (a star, alternatives) needs the
    // variable's nodes first.
    bool bindable = !(path->joinHints & (kWildcard | kAlternatives)) && !(path->joinFlags & kWildcard) &&
                    (path->word8 > 0 || path->word12 == 0);
    if (!*scanned && !bindable) {
        ImdbToken* v = VariableOf(b, slot);
        if (!v || !EmitScan(b, v)) {
            *ok = 0;
            return true;
        }
        *scanned = true;
    }
    if (other && other->type == kNull && code == 48) path->nullType = other->integer == 0 ? 8 : 9;
    path->slot = slot;
    *ok = PushPath(b, path);
    for (ImdbToken* o : operands) {
        if (o == path) continue;
        if (IsSub(o) && o->slot >= 1 && o->slot <= kImdbMaxSubselects) b->subselects[o->slot] = o;
        if (*ok) *ok = Push(b, o);
    }
    if (*ok) *ok = EmitOp(b, filter);
    return true;
}

struct BindingPlan {
    std::vector<Range> restrictions[32];  // per new slot
    std::vector<Range> rest;  // run over the tuples at the end
};

bool ContainsCorrelated(CImdbCodeBuilder* b, const Range& r) {
    for (int32_t i = r.first; i <= r.last; ++i)
        if (b->in[i] == 92) {
            if (OperandAt(b, i)->type == kCorrelatedSubselect) return true;
            ++i;
        }
    return false;
}

int PlanWhere(CImdbCodeBuilder* b, BindingPlan& plan) {
    ImdbXqueryBuild& x = Xb(b);
    if (x.whereFirst < 0) return 1;
    std::vector<Range> ranges;
    bool andOnly = SplitAnd(b, x.whereFirst, x.whereLast, &ranges);
    if (!andOnly) {
        plan.rest.push_back({x.whereFirst, x.whereLast});
        return 1;
    }
    for (const Range& r : ranges) {
        std::vector<int32_t> slots;
        bool subselect = false, complex = false;
        SlotsOf(b, r, &slots, &subselect, &complex);
        ImdbToken* v = slots.size() == 1 ? VariableOf(b, slots[0]) : nullptr;
        bool forVariable = v && !(v->joinHints & kLetBinding) && slots[0] >= 0 && slots[0] < 32;
        (void)complex;
        if (forVariable && !(subselect && ContainsCorrelated(b, r)))
            plan.restrictions[slots[0]].push_back(r);
        else
            plan.rest.push_back(r);
    }
    return 1;
}

// The step conditions of a variable (its bracketed predicates): marker
// (the "[" operand and 137), the condition, Stop.
int EmitStepConditions(CImdbCodeBuilder* b, ImdbToken* v, int32_t first, int32_t last) {
    int32_t i = first;
    while (i <= last) {
        if (!(b->in[i] == 92 && i + 2 <= last && b->in[i + 2] == 137)) {
            ++i;
            continue;
        }
        ImdbToken* bracket = OperandAt(b, i);
        int32_t start = i + 3;
        if (start <= last && b->in[start] == 43) ++start;
        int32_t end = start;
        while (end <= last && !(b->in[end] == 92 && end + 2 <= last && b->in[end + 2] == 137))
            end += IsOperandAt(b, end) ? 2 : 1;
        // The trailing AND of the predicate is not part of its condition.
        int32_t stop = end - 1;
        if (stop >= start && b->in[stop] == 43) --stop;
        bracket->slot = v->slot;
        bracket->table = v->table;
        bracket->word11 = nullptr;
        if (!PushPath(b, bracket) || !EmitOp(b, 137)) return 0;
        if (!EmitXqueryExpression(b, start, stop, false, nullptr) || !EmitOp(b, 93)) return 0;
        i = end;
    }
    return 1;
}

int EmitScan(CImdbCodeBuilder* b, ImdbToken* v) {
    if (v->joinHints & kAlternatives) {
        if (!ExpandAlternatives(b, v, true)) return 0;
        return EmitOp(b, 135);
    }
    if (!Push(b, v)) return 0;
    return EmitOp(b, v->word8 < 0 || (v->joinHints & kWildcard) ? 135 : 136);
}

int EmitStore(CImdbCodeBuilder* b, ImdbToken* v) {
    uint32_t m = v->joinHints;
    // A node list keeps its value type: a later LET or FOR may take its
    // nodes.
    if (!(m & ImdbFlag::kAggregates & ~ImdbFlag::kDistinct)) return Push(b, v) && EmitOp(b, 171);
    int32_t kind = KindOfFunction(m & kTypeFunctions);
    v->nullType = kind == 0 || kind == 14 || kind == 6 ? 5 : kind;
    if (!Push(b, v)) return 0;
    if (m & ImdbFlag::kCount) return EmitOp(b, 166);
    if (m & ImdbFlag::kSum) return EmitOp(b, 167);
    if (m & ImdbFlag::kAvg) return EmitOp(b, 168);
    if (m & ImdbFlag::kMax) return EmitOp(b, 169);
    if (m & ImdbFlag::kMin) return EmitOp(b, 170);
    return EmitOp(b, 171);
}

int EmitScan(CImdbCodeBuilder* b, ImdbToken* v);

// The WHERE restrictions of one variable: a node-set filter binds or thins
// the node set (and counts as the scan); an inline filter needs the nodes
// first.
int EmitRestrictions(CImdbCodeBuilder* b, ImdbToken* v, const std::vector<Range>& ranges, bool* scanned) {
    for (const Range& r : ranges) {
        int ok = 1;
        if (EmitFilter(b, r, v->slot, &ok, scanned)) {
            if (!ok) return 0;
            *scanned = true;
            continue;
        }
        if (!*scanned) {
            if (!EmitScan(b, v)) return 0;
            *scanned = true;
        }
        if (!Push(b, v) || !EmitOp(b, 134) || !EmitXqueryExpression(b, r.first, r.last, false, nullptr) ||
            !EmitOp(b, 93))
            return 0;
    }
    return 1;
}

// The binding code of one variable, first or later in the part.
int EmitVariableBinding(CImdbCodeBuilder* b, ImdbToken* v, int32_t condFirst, int32_t condLast,
                        const std::vector<Range>& restrictions) {
    ImdbXqueryBuild& x = Xb(b);
    bool first = x.nesting == 0;
    bool let = v->joinHints & kLetBinding;
    bool distinct = v->joinHints & ImdbFlag::kDistinct;
    auto distinctCode = [&]() { return !distinct || (Push(b, v) && EmitOp(b, 165)); };
    auto steps = [&]() { return EmitStepConditions(b, v, condFirst, condLast); };
    bool scanned = true;
    auto where = [&]() { return EmitRestrictions(b, v, restrictions, &scanned); };
    auto store = [&]() { return EmitStore(b, v); };
    auto tupleStart = [&]() { return Push(b, v) && EmitOp(b, first ? 162 : 163); };
    if (v->type == kSubselect || v->type == kCorrelatedSubselect) {
        int32_t bind = (v->joinFlags & 1) ? 201 : let ? 203 : 202;
        bool correlated = v->type == kCorrelatedSubselect;
        if (correlated || !first) {
            if (!Push(b, v) || !EmitOp(b, 163)) return 0;
            if (!Push(b, v) || !EmitOp(b, bind)) return 0;
            if (!let && !where()) return 0;
            if (!distinctCode()) return 0;
            if (let && (!store() || !where())) return 0;
            return EmitOp(b, 93);
        }
        if (!Push(b, v) || !EmitOp(b, bind)) return 0;
        if (!let && !where()) return 0;
        if (!distinctCode()) return 0;
        if (let && (!store() || !where())) return 0;
        return tupleStart();
    }
    if (v->joinHints & (kSameLevelSource | kOuterSource)) {
        ImdbToken* u = VariableOf(b, int32_t(v->integer));
        bool outer = (v->joinHints & kOuterSource) || !u;
        v->column = outer ? int32_t(v->integer) : u->slot;
        int32_t collect = 164;
        if (u && (u->joinHints & kLetBinding)) {
            if (u->nullType != -146) return b->Fail(549);
            collect = 178;
            if (!let) v->word10 = u->word10;
        }
        bool samePart = (v->joinHints & kSameLevelSource) && u;
        if (samePart || !first) {
            if (!Push(b, v) || !EmitOp(b, 163)) return 0;
            if (!PushPath(b, v) || !EmitOp(b, collect)) return 0;
            if (!let && !where()) return 0;
            if (!distinctCode()) return 0;
            if (let && (!store() || !where())) return 0;
            return EmitOp(b, 93);
        }
        if (!PushPath(b, v) || !EmitOp(b, collect)) return 0;
        if (!let && !where()) return 0;
        if (!distinctCode()) return 0;
        if (let && !store()) return 0;
        return tupleStart();
    }
    if (!(v->joinHints & kTableSource)) return 1;
    // Over a table path: the scan (or the index binding of the first
    // filter), the step conditions, then the tuples.
    // The first filter may bind the nodes through the PATH index when the
    // variable's own path names them exactly.
    bool indexable = !let && !(v->joinHints & (kAlternatives | kWildcard)) && (v->word12 > 0 || v->word8 > 0) &&
                     !(v->joinHints & kScanFirst);
    scanned = !indexable;
    if (scanned && !EmitScan(b, v)) return 0;
    if (!let && !where()) return 0;
    if (!scanned && !EmitScan(b, v)) return 0;
    if (!steps() || !distinctCode()) return 0;
    if (let && !store()) return 0;
    if (!tupleStart()) return 0;
    return first ? 1 : EmitOp(b, 93);
}

int BuildVariableCondition(CImdbCodeBuilder* b, BindingPlan& plan) {
    ImdbXqueryBuild& x = Xb(b);
    int32_t close = FindClose(b, b->ip + 1, 534);
    if (!IsOperandAt(b, b->ip + 1)) return b->Fail(541);
    ImdbToken* v = OperandAt(b, b->ip + 1);
    int32_t slot = v->slot;
    static const std::vector<Range> kNone;
    const std::vector<Range>& restrictions = slot >= 0 && slot < 32 ? plan.restrictions[slot] : kNone;
    int ok = EmitVariableBinding(b, v, b->ip + 3, close - 1, restrictions);
    b->ip = close;
    if (ok) ++x.nesting;
    return ok;
}

int BuildWhereCode(CImdbCodeBuilder* b, BindingPlan& plan) {
    for (const Range& r : plan.rest)
        if (!EmitOp(b, 111) || !EmitXqueryExpression(b, r.first, r.last, false, nullptr) || !EmitOp(b, 93)) return 0;
    return 1;
}

int BuildReturn(CImdbCodeBuilder* b) {
    int32_t close = FindClose(b, b->ip + 1, 539);
    bool distinct = false;
    int32_t i = b->ip + 1;
    if (i < close && b->in[i] == 82) {
        distinct = true;
        ++i;
    }
    std::vector<Range> items;
    int32_t start = i;
    while (i < close) {
        if (b->in[i] == 197) {
            items.push_back({start, i});
            start = i + 1;
            ++i;
            continue;
        }
        i += IsOperandAt(b, i) ? 2 : 1;
    }
    if (items.size() >= 256) return b->Fail(550);
    if (!EmitOp(b, 197)) return 0;
    std::vector<uint32_t> marks(items.size(), 0);
    for (size_t k = items.size(); k-- > 0;)
        if (!EmitXqueryExpression(b, items[k].first, items[k].last - 1, true, &marks[k])) return 0;
    if (!EmitOp(b, 93)) return 0;
    if (distinct && !EmitOp(b, 186)) return 0;
    for (size_t k = items.size(); k-- > 0;) {
        uint32_t m = marks[k];
        int32_t code = m == 0x40000000   ? 185
                       : m == 0x4000000  ? 189
                       : m == 0x8000000  ? 190
                       : m == 0x10000000 ? 187
                       : m == 0x20000000 ? 188
                                         : 0;
        if (code && (!b->EmitPushNumber(intptr_t(k)) || !EmitOp(b, code))) return 0;
        if (m == 0x80000000 && (!b->EmitPushNumber(intptr_t(k + 1)) || !EmitOp(b, 186))) return 0;
    }
    b->ip = close;
    return EmitOp(b, 93);
}

int BuildXqueryOrderBy(CImdbCodeBuilder* b) {
    if (b->op > 0 && b->out[b->op - 1] == Imdb::OpcodeWord(93)) {
        --b->op;
        b->out[b->op] = 0;
    }
    int32_t close = FindClose(b, b->ip + 1, 511);
    std::vector<ImdbToken*> keys;
    for (int32_t i = b->ip + 1; i < close; i += 2) {
        if (!IsOperandAt(b, i)) return b->Fail(186);
        ImdbToken* k = OperandAt(b, i);
        if (k->type != kInteger) return b->Fail(523);
        k->joinHints = (k->joinHints & ~2u) | (k->joinFlags & 2u);
        keys.push_back(k);
    }
    for (size_t n = keys.size(); n-- > 0;)
        if (!Push(b, keys[n])) return 0;
    b->ip = close;
    return EmitOp(b, 115) && EmitStops(b, 1);
}

int BuildContextCondition(CImdbCodeBuilder* b) {
    int32_t close = FindClose(b, b->ip + 1, 545);
    if (!IsOperandAt(b, b->ip + 1)) return b->Fail(541);
    ImdbToken* t = OperandAt(b, b->ip + 1);
    // The predicate program lies in the code; the path handlers run it per
    // candidate node through the token's word 11.
    if (!EmitStops(b, 1)) return 0;
    t->word11 = &b->out[b->op];
    int32_t i = b->ip + 3;
    bool firstCondition = true;
    while (i < close) {
        if (!(b->in[i] == 92 && i + 2 < close && b->in[i + 2] == 205)) {
            i += IsOperandAt(b, i) ? 2 : 1;
            continue;
        }
        ImdbToken* bracket = OperandAt(b, i);
        int32_t start = i + 3;
        if (start < close && b->in[start] == 43) ++start;
        int32_t end = start;
        while (end < close && !(b->in[end] == 92 && end + 2 < close && b->in[end + 2] == 205))
            end += IsOperandAt(b, end) ? 2 : 1;
        int32_t stop = end - 1;
        if (stop >= start && b->in[stop] == 43) --stop;
        bracket->word11 = nullptr;
        if (!PushPath(b, bracket) || !EmitOp(b, 205)) return 0;
        if (!EmitXqueryExpression(b, start, stop, false, nullptr)) return 0;
        if (!firstCondition && !EmitOp(b, 43)) return 0;
        firstCondition = false;
        i = end;
    }
    b->ip = close;
    return EmitStops(b, 2);
}

// --- Loads, copies and housekeeping ----------------------------------------------

int BuildXmlTransfer(CImdbCodeBuilder* b, ImdbTableList& tables, int32_t operation) {
    int32_t i = b->ip + 1;
    for (; i < b->inCount && b->in[i] != 528; ++i) {
        intptr_t w = b->in[i];
        if (w == 92 && i + 1 < b->inCount) {
            ImdbToken* t = OperandAt(b, i);
            if (t->joinHints & ImdbFlag::kTable) AddTable(tables, t->table, 0);
            if (!Push(b, t)) return 0;
            ++i;
        } else if (w == operation && !EmitOp(b, operation)) {
            return 0;
        }
    }
    b->ip = i;
    return EmitStops(b, 2);
}

int BuildDocumentLoads(CImdbCodeBuilder* b) {
    int32_t close = FindClose(b, b->ip + 1, 530);
    for (int32_t i = b->ip + 1; i < close; ++i) {
        if (b->in[i] == 92) {
            ImdbToken* t = OperandAt(b, i);
            if (!Push(b, t) || !Push(b, t)) return 0;
            ++i;
        } else if (b->in[i] == 119 && !EmitOp(b, 119)) {
            return 0;
        }
    }
    b->ip = close;
    return 1;
}

int BuildTableList(CImdbCodeBuilder* b, intptr_t close, int32_t code, int stops, ImdbTableList* tables) {
    int32_t end = FindClose(b, b->ip + 1, close);
    for (int32_t i = b->ip + 1; i < end; i += 2) {
        if (!IsOperandAt(b, i)) continue;
        void* table = OperandAt(b, i);
        if (code == 204) {
            if (!Push(b, table)) return 0;
            continue;
        }
        if (code == 230) {
            auto* t = static_cast<ImdbToken*>(table);
            if (tables) AddTable(*tables, t->table, 0);
            if (!Push(b, t) || !EmitOp(b, 230) || !EmitStops(b, 2)) return 0;
            continue;
        }
        if (!Push(b, table) || !EmitOp(b, code)) return 0;
    }
    b->ip = end;
    if (code == 204) return EmitOp(b, 204);
    return EmitStops(b, stops);
}

// --- Updates (24.127) ----------------------------------------------------------------

void* MakeBuildTable(CImdbCodeBuilder* b, int32_t* error) {
    char name[40];
    static int serial = 0;
    std::snprintf(name, sizeof name, "%llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(b)) + 0x20000000ull + unsigned(++serial));
    char16_t wide[40];
    int32_t n = 0;
    for (; name[n]; ++n) wide[n] = char16_t(name[n]);
    wide[n] = 0;
    void* t = b->catalog->CreateXmlTable(wide, n, false, false, false, error);
    if (t && b->xq) {
        ImdbXqueryBuild& x = *b->xq;
        if (x.createdCount < 16) {
            x.created[x.createdCount] = t;
            std::memcpy(x.createdNames[x.createdCount], wide, size_t(n + 1) * sizeof(char16_t));
            ++x.createdCount;
        }
    }
    return t;
}

int BuildInsertValue(CImdbCodeBuilder* b, ImdbTableList& tables) {
    int32_t close = FindClose(b, b->ip + 1, 553);
    std::vector<ImdbToken*> operands;
    for (int32_t i = b->ip + 1; i < close; i += 2)
        if (IsOperandAt(b, i)) operands.push_back(OperandAt(b, i));
    b->ip = close;
    if (operands.size() < 2) return b->Fail(501);
    ImdbToken* target = operands.back();
    ImdbToken* source = operands[operands.size() - 2];
    AddTable(tables, target->table, 0);
    if (source->type == kString) {
        if (int64_t(source->length) * 2 >= 0x100000) return b->Fail(553);
        return Push(b, source) && Push(b, target) && EmitOp(b, 210) && EmitStops(b, 2);
    }
    if (!IsSub(source)) return b->Fail(256);
    if (source->slot >= 1 && source->slot <= kImdbMaxSubselects) b->subselects[source->slot] = source;
    int32_t code = (source->joinFlags & 1) ? 211 : 212;
    return Push(b, source) && Push(b, target) && EmitOp(b, code) && EmitStops(b, 2);
}

// A target or source path of an update: its slot becomes the variable's, so
// the update finds the bound node in each tuple.
ImdbToken* PrepareTarget(CImdbCodeBuilder* b, ImdbToken* t) {
    if (!IsPath(t)) return nullptr;
    PrepareXmlColumn(b, t);
    t->slot = NewSlotOf(b, t->slot);
    return t;
}

int BuildUpdate(CImdbCodeBuilder* b, int32_t code, ImdbTableList& tables) {
    intptr_t closeCode = code + 1;
    int32_t close = FindClose(b, b->ip + 1, closeCode);
    std::vector<ImdbToken*> operands;
    std::vector<int32_t> words;
    for (int32_t i = b->ip + 1; i < close; i += IsOperandAt(b, i) ? 2 : 1) {
        if (IsOperandAt(b, i)) {
            operands.push_back(OperandAt(b, i));
            words.push_back(i);
        }
    }
    int32_t start = b->ip + 1;
    b->ip = close;
    if (operands.empty()) return b->Fail(501);
    auto lockTarget = [&](ImdbToken* t) {
        // The target's table comes first: every update locks it for writing.
        if (!t) return;
        ImdbTableList copy = tables;
        tables.count = 0;
        AddTable(tables, t->table, 0);
        for (int32_t i = 0; i < copy.count; ++i) AddTable(tables, copy.tables[i], copy.slots[i]);
    };
    switch (code) {
    case 554: {
        ImdbToken* t = PrepareTarget(b, operands.back());
        if (!t) return b->Fail(261);
        if (t->joinHints & kLetBinding) return b->Fail(560);
        lockTarget(t);
        return PushPath(b, t) && EmitOp(b, 213) && EmitStops(b, 1);
    }
    case 556: {
        if (operands.size() < 2) return b->Fail(501);
        ImdbToken* t = PrepareTarget(b, operands[operands.size() - 2]);
        if (!t) return b->Fail(266);
        if (t->joinHints & kLetBinding) return b->Fail(561);
        lockTarget(t);
        return PushPath(b, t) && Push(b, operands.back()) && EmitOp(b, 214) && EmitStops(b, 1);
    }
    case 558: {
        ImdbToken* t = PrepareTarget(b, operands.front());
        if (!t) return b->Fail(273);
        if (t->joinHints & kLetBinding) return b->Fail(562);
        uint32_t f = t->joinHints & kTypeFunctions;
        if (f == 0x40000) return b->Fail(555);
        if (f == 0x80000) return b->Fail(554);
        TypeOperand(t, 4);
        // The value expression: everything after the target up to the 48.
        int32_t last = close - 1;
        while (last > words.front() + 1 && b->in[last] != 48) --last;
        ImdbToken* value = operands.size() >= 2 ? operands[1] : nullptr;
        if (value && value->type == kNull) {
            t->nullType = 8;
            value->type = kString;
            value->length = 0;
            value->text = const_cast<char16_t*>(u"");
        }
        if (t->nullType == 7 && value && value->type == kString) value->nullType = 7;
        lockTarget(t);
        if (!PushPath(b, t) || !EmitOp(b, 215)) return 0;
        if (!EmitXqueryExpression(b, words.front() + 2, last - 1, true, nullptr)) return 0;
        (void)start;
        return EmitStops(b, 2);
    }
    case 560: {
        if (operands.size() < 2) return b->Fail(501);
        ImdbToken* t = PrepareTarget(b, operands.back());
        if (!t) return b->Fail(273);
        if (t->joinHints & kLetBinding) return b->Fail(562);
        ImdbToken* r = operands[operands.size() - 2];
        bool attributeTarget = t->joinFlags & 128;
        lockTarget(t);
        if (r->type == -134) {
            if (!attributeTarget) return b->Fail(557);
            ImdbToken* value = operands.size() >= 3 ? operands[operands.size() - 3] : nullptr;
            if (!value) return b->Fail(556);
            return PushPath(b, t) && Push(b, value) && EmitOp(b, 216) && EmitStops(b, 1);
        }
        if (r->type == kString) {
            if (attributeTarget) return b->Fail(558);
            return PushPath(b, t) && Push(b, r) && EmitOp(b, 217) && EmitStops(b, 1);
        }
        if (IsPath(r)) {
            PrepareTarget(b, r);
            if (attributeTarget && !(r->joinFlags & 128)) return b->Fail(558);
            if (r->table == t->table) return b->Fail(559);
            AddTable(tables, r->table, 1);
            if (r->joinHints & kLetBinding) {
                ImdbToken* v = VariableOf(b, r->slot);
                if (v && v->nullType != -146) return b->Fail(563);
                return PushPath(b, t) && Push(b, r) && EmitOp(b, 221) && EmitStops(b, 1);
            }
            return PushPath(b, t) && PushPath(b, r) && EmitOp(b, 220) && EmitStops(b, 1);
        }
        if (IsSub(r)) {
            if (attributeTarget) return b->Fail(558);
            if (r->slot >= 1 && r->slot <= kImdbMaxSubselects) b->subselects[r->slot] = r;
            int32_t error = 0;
            void* temp = MakeBuildTable(b, &error);
            if (!temp) return b->Fail(error ? error : 76);
            r->word11 = temp;
            return PushPath(b, t) && Push(b, r) && EmitOp(b, (r->joinFlags & 2) ? 218 : 219) && EmitStops(b, 1);
        }
        return b->Fail(556);
    }
    case 562: {
        if (operands.size() < 2) return b->Fail(501);
        ImdbToken* t = PrepareTarget(b, operands.back());
        if (!t) return b->Fail(290);
        if (t->joinHints & kLetBinding) return b->Fail(564);
        if (t->joinFlags & 128) return b->Fail(565);
        ImdbToken* v = operands[operands.size() - 2];
        lockTarget(t);
        if (v->type == -134) {
            ImdbToken* value = operands.size() >= 3 ? operands[operands.size() - 3] : nullptr;
            if (!value) return b->Fail(568);
            return PushPath(b, t) && Push(b, value) && EmitOp(b, 222) && EmitStops(b, 1);
        }
        if (v->type == kString) return PushPath(b, t) && Push(b, v) && EmitOp(b, 225) && EmitStops(b, 1);
        if (IsPath(v)) {
            PrepareTarget(b, v);
            if (v->table == t->table) return b->Fail(566);
            AddTable(tables, v->table, 1);
            if (v->joinHints & kLetBinding) {
                ImdbToken* var = VariableOf(b, v->slot);
                if (var && var->nullType != -146) return b->Fail(567);
                return PushPath(b, t) && Push(b, v) && EmitOp(b, 223) && EmitStops(b, 1);
            }
            return PushPath(b, t) && PushPath(b, v) && EmitOp(b, 224) && EmitStops(b, 1);
        }
        if (IsSub(v)) {
            if (v->slot >= 1 && v->slot <= kImdbMaxSubselects) b->subselects[v->slot] = v;
            int32_t error = 0;
            void* temp = MakeBuildTable(b, &error);
            if (!temp) return b->Fail(error ? error : 76);
            v->word11 = temp;
            return PushPath(b, t) && Push(b, v) && EmitOp(b, (v->joinFlags & 2) ? 226 : 227) && EmitStops(b, 1);
        }
        return b->Fail(568);
    }
    default: return b->Fail(17);
    }
}

BindingPlan& Plan(CImdbCodeBuilder* b) {
    struct Site;
    (void)b;
    return Imdb::ThreadScratch<BindingPlan, Site>();
}

}  // namespace

namespace Imdb {

void ResetXqueryBuild(CImdbCodeBuilder* b, bool statement) {
    if (!b->xq) return;
    ImdbXqueryBuild& x = *b->xq;
    x.rangeCount = 0;
    x.alwaysFalse = false;
    x.orMode = 0;
    x.whereFirst = x.whereLast = -1;
    x.nesting = 0;
    BindingPlan& plan = Plan(b);
    for (auto& r : plan.restrictions) r.clear();
    plan.rest.clear();
    if (statement) {
        std::memset(x.slots, 0, sizeof x.slots);
        std::memset(x.aliases, 0, sizeof x.aliases);
        x.slotCount = 0;
        x.stepCount = 0;
        x.stringUsed = 0;
        x.flwor = false;
    }
}

void DropXqueryTempTables(CImdbCodeBuilder* b) {
    if (!b->xq) return;
    ImdbXqueryBuild& x = *b->xq;
    for (int32_t i = 0; i < x.createdCount; ++i) {
        int32_t n = int32_t(std::char_traits<char16_t>::length(x.createdNames[i]));
        if (b->catalog->FindTable(x.createdNames[i], n) == x.created[i]) b->catalog->DropTableRecord(x.created[i]);
        x.created[i] = nullptr;
    }
    x.createdCount = 0;
}

int BuildXquerySection(CImdbCodeBuilder* b, ImdbTableList& tables, int32_t code, bool* write) {
    if (!b->xq) return b->Fail(17);
    ImdbXqueryBuild& x = *b->xq;
    BindingPlan& plan = Plan(b);
    switch (code) {
    case 526: *write = true; return BuildXmlTransfer(b, tables, 119);
    case 527: return BuildXmlTransfer(b, tables, 120);
    case 529: return BuildDocumentLoads(b);
    case 542: return BuildTableList(b, 543, 204, 0, nullptr);
    case 531:
        x.nesting = 0;
        x.flwor = true;
        for (auto& r : plan.restrictions) r.clear();
        plan.rest.clear();
        return BuildBindings(b, tables);
    case 535: {
        int32_t close = FindClose(b, b->ip + 1, 536);
        x.whereFirst = b->ip + 1;
        x.whereLast = close - 1;
        b->ip = close;
        return PlanWhere(b, plan);
    }
    case 533: return BuildVariableCondition(b, plan);
    case 537: return BuildWhereCode(b, plan);
    case 538: return BuildReturn(b);
    case 510: return BuildXqueryOrderBy(b);
    case 544: return BuildContextCondition(b);
    case 546: return BuildTableList(b, 547, 206, 2, nullptr);
    case 548: return BuildTableList(b, 549, 207, 0, nullptr);
    case 550: return BuildTableList(b, 551, 209, 0, nullptr);
    case 552: *write = true; return BuildInsertValue(b, tables);
    case 554:
    case 556:
    case 558:
    case 560:
    case 562: *write = true; return BuildUpdate(b, code, tables);
    case 564: *write = true; return BuildTableList(b, 565, 230, 2, &tables);
    default: return 1;
    }
}

}  // namespace Imdb
