// Regular expressions of REGEXP and REGINDEX: a recursive-descent parser to
// a tree, a compiler to split/jump instructions, and a matcher that keeps
// every live thread in one list per text position (each instruction at most
// once per position), so the work is bounded whatever the pattern.
#include "platform/platform.h"

#include "runtime/imdb/core/Regex.h"

#include <vector>

namespace Imdb {
namespace {

// RegexSearch checks the limits, has a Compiler fill prog and classes, and gives both to a Matcher
// by reference, so the compiler must outlive the matcher. The parse methods share the cursor m_pos
// and return node indexes, with -1 for a syntax error that is passed up to Run. Emit then walks
// the tree and writes instructions in which the operand order of a split expresses preference. The
// matcher keeps its threads in that order, and this decides which of several possible matches is
// reported.
constexpr int32_t kMaxNesting = 64;
// Also keeps ReadNumber far from overflow: the largest value it can reach before the check is 1000
// * 10 + 9.
constexpr int32_t kMaxCount = 1000;

// Both ends are inclusive, so a single character has low equal to high.
struct Range {
    char16_t low, high;
};

struct CharClass {
    std::vector<Range> ranges;
    bool negated = false;
    // The ranges may overlap and come in any order; negation is applied once, to the combined
    // result.
    bool Has(char16_t c) const {
        bool in = false;
        for (const Range& r : ranges) {
            if (c >= r.low && c <= r.high) {
                in = true;
                break;
            }
        }
        return in != negated;
    }
};

enum NodeKind { kNodeChar, kNodeAny, kNodeClass, kNodeBegin, kNodeEnd, kNodeConcat, kNodeAlt, kNodeRepeat };

// Children are indexes into m_nodes and not pointers, because the vector moves its nodes when it
// grows.
struct Node {
    NodeKind kind = kNodeChar;
    char16_t c = 0;
    int32_t cls = -1;
    int32_t min = 0, max = 0;  // max -1: no limit
    bool greedy = true;
    std::vector<int32_t> kids;
};

enum OpKind { kOpChr, kOpAny, kOpCls, kOpSplit, kOpJmp, kOpBol, kOpEol, kOpMatch };

struct Instr {
    OpKind op;
    int32_t x = 0, y = 0;  // jump targets; for kOpChr x is the unit, for kOpCls the class
};

// Meant for one run per object: Run appends to prog and classes and does not reset the cursor.
class Compiler {
public:
    Compiler(const char16_t* p, int32_t n) : m_p(p), m_n(n) {}

    bool Run() {
        int32_t root = ParseAlt(0);
        // At the outermost level parsing also stops at an unmatched ")". In "a)" it stops at
        // position 1 of 2, and the pattern is rejected here.
        if (root < 0 || m_pos != m_n) return false;
        if (!Emit(root)) return false;
        // Jumps and splits may have been pointed at prog.size(), one past the last instruction so
        // far; the closing kOpMatch makes that a valid target.
        return Add({kOpMatch});
    }

    std::vector<Instr> prog;
    std::vector<CharClass> classes;

private:
    const char16_t* m_p;
    int32_t m_n;
    int32_t m_pos = 0;
    std::vector<Node> m_nodes;
    int32_t m_emitted = 0;

    int32_t NewNode(NodeKind kind) {
        m_nodes.emplace_back();
        m_nodes.back().kind = kind;
        return int32_t(m_nodes.size() - 1);
    }
    bool More() const { return m_pos < m_n; }
    char16_t Peek() const { return m_p[m_pos]; }

    // depth grows by one per open parenthesis, so the limit bounds the recursion through nested
    // groups.
    int32_t ParseAlt(int32_t depth) {
        if (depth > kMaxNesting) return -1;
        int32_t first = ParseConcat(depth);
        // Without a "|" the sequence is returned as it is and no alternative node is made.
        if (first < 0 || !More() || Peek() != u'|') return first;
        int32_t alt = NewNode(kNodeAlt);
        m_nodes[size_t(alt)].kids.push_back(first);
        while (More() && Peek() == u'|') {
            ++m_pos;
            int32_t next = ParseConcat(depth);
            if (next < 0) return -1;
            m_nodes[size_t(alt)].kids.push_back(next);
        }
        return alt;
    }

    // Stops at "|" or ")" and leaves it for the caller. A sequence may be empty, so "()" and "a|"
    // are accepted, and the empty part matches the empty text.
    int32_t ParseConcat(int32_t depth) {
        int32_t cat = NewNode(kNodeConcat);
        while (More() && Peek() != u'|' && Peek() != u')') {
            int32_t item = ParseRepeat(depth);
            if (item < 0) return -1;
            m_nodes[size_t(cat)].kids.push_back(item);
        }
        return cat;
    }

    // Needs at least one digit. After a failure the cursor is not put back, since the callers
    // reject the whole pattern.
    bool ReadNumber(int32_t* value) {
        if (!More() || Peek() < u'0' || Peek() > u'9') return false;
        int32_t v = 0;
        while (More() && Peek() >= u'0' && Peek() <= u'9') {
            v = v * 10 + (Peek() - u'0');
            if (v > kMaxCount) return false;
            ++m_pos;
        }
        *value = v;
        return true;
    }

    // Each quantifier wraps what was read so far, so they can be stacked: "a{2}{3}" is a repeat of
    // a repeat and stands for six a's.
    int32_t ParseRepeat(int32_t depth) {
        int32_t atom = ParseAtom(depth);
        while (atom >= 0 && More()) {
            char16_t c = Peek();
            int32_t min, max;
            if (c == u'*')
                min = 0, max = -1;
            else if (c == u'+')
                min = 1, max = -1;
            else if (c == u'?')
                min = 0, max = 1;
            else if (c == u'{') {
                ++m_pos;
                if (!ReadNumber(&min)) return -1;
                // "{2}" gives 2 and 2, "{2,}" gives 2 and -1, "{2,5}" gives 2 and 5; "{5,2}" is
                // refused.
                max = min;
                if (More() && Peek() == u',') {
                    ++m_pos;
                    max = -1;
                    if (More() && Peek() != u'}' && (!ReadNumber(&max) || max < min)) return -1;
                }
                if (!More() || Peek() != u'}') return -1;
            } else {
                break;
            }
            ++m_pos;
            int32_t rep = NewNode(kNodeRepeat);
            m_nodes[size_t(rep)].min = min;
            m_nodes[size_t(rep)].max = max;
            m_nodes[size_t(rep)].kids.push_back(atom);
            // A "?" right after a quantifier makes it lazy and is used up here, so "a+?" is a lazy
            // plus and not an optional "a+".
            if (More() && Peek() == u'?') {
                m_nodes[size_t(rep)].greedy = false;
                ++m_pos;
            }
            atom = rep;
        }
        return atom;
    }

    // Adds the ranges of a "\x" class letter; false when x is not one.
    static bool ClassEscape(char16_t e, std::vector<Range>* out) {
        // Each list below must be ascending and without overlaps, because the complement is built
        // by walking the gaps between its ranges.
        std::vector<Range> r;
        // Setting this bit turns an ASCII capital into its small letter, so "\D" and "\d" select
        // the same ranges.
        char16_t lower = char16_t(e | 0x20);
        if (lower == u'd')
            r = {{u'0', u'9'}};
        else if (lower == u'w')
            r = {{u'0', u'9'}, {u'A', u'Z'}, {u'_', u'_'}, {u'a', u'z'}};
        else if (lower == u's')
            r = {{u'\t', u'\r'}, {u' ', u' '}};
        else
            return false;
        if (e != lower) {  // upper case: the complement over all code units
            std::vector<Range> c;
            // Wider than a code unit, so that one past 0xFFFF does not wrap to 0. For "\D" the
            // gaps are 0 to "/" and ":" to 0xFFFF.
            char32_t next = 0;
            for (const Range& x : r) {
                if (x.low > next) c.push_back({char16_t(next), char16_t(x.low - 1)});
                next = char32_t(x.high) + 1;
            }
            if (next <= 0xFFFF) c.push_back({char16_t(next), char16_t(0xFFFF)});
            r = c;
        }
        // Appended rather than assigned, because inside brackets other ranges may already be
        // there, as in "[_\d]".
        out->insert(out->end(), r.begin(), r.end());
        return true;
    }

    static char16_t PlainEscape(char16_t e) {
        switch (e) {
        case u'n': return u'\n';
        case u't': return u'\t';
        case u'r': return u'\r';
        case u'f': return u'\f';
        case u'v': return u'\v';
        // Any other escaped character stands for itself, so "\." is a literal dot.
        default: return e;
        }
    }

    // Entered with the cursor just past "[".
    int32_t ParseClass() {
        CharClass cls;
        if (More() && Peek() == u'^') {
            cls.negated = true;
            ++m_pos;
        }
        bool first = true;
        // A "]" in first place is an ordinary member, so "[]a]" matches "]" or "a".
        while (More() && (Peek() != u']' || first)) {
            first = false;
            char16_t low = Peek();
            ++m_pos;
            if (low == u'\\') {
                if (!More()) return -1;
                char16_t e = Peek();
                ++m_pos;
                // A class letter cannot begin a range: in "[\d-x]" the "-" and the "x" are read as
                // separate members.
                if (ClassEscape(e, &cls.ranges)) continue;
                low = PlainEscape(e);
            }
            char16_t high = low;
            // A "-" right before the closing bracket is literal: "[a-]" holds "a" and "-".
            if (m_pos + 1 < m_n && Peek() == u'-' && m_p[m_pos + 1] != u']') {
                ++m_pos;
                high = Peek();
                ++m_pos;
                if (high == u'\\') {
                    if (!More()) return -1;
                    // The upper end is taken as a single character, so "[a-\d]" is the range from
                    // "a" to "d".
                    high = PlainEscape(Peek());
                    ++m_pos;
                }
                if (high < low) return -1;
            }
            cls.ranges.push_back({low, high});
        }
        if (!More()) return -1;
        ++m_pos;  // ']'
        classes.push_back(std::move(cls));
        int32_t node = NewNode(kNodeClass);
        m_nodes[size_t(node)].cls = int32_t(classes.size() - 1);
        return node;
    }

    // Takes a character without testing for the end; its caller is reached only while input
    // remains.
    int32_t ParseAtom(int32_t depth) {
        char16_t c = Peek();
        ++m_pos;
        switch (c) {
        case u'(': {
            int32_t inner = ParseAlt(depth + 1);
            if (inner < 0 || !More() || Peek() != u')') return -1;
            ++m_pos;
            // The group's content is returned directly. Parentheses only group and leave no trace
            // in the program.
            return inner;
        }
        case u'[': return ParseClass();
        case u'.': return NewNode(kNodeAny);
        case u'^': return NewNode(kNodeBegin);
        case u'$': return NewNode(kNodeEnd);
        case u'*':
        case u'+':
        case u'?':
        case u'{': return -1;  // nothing to repeat
        case u'\\': {
            if (!More()) return -1;
            char16_t e = Peek();
            ++m_pos;
            std::vector<Range> r;
            if (ClassEscape(e, &r)) {
                // Not marked as negated, because for a capital letter ClassEscape has already
                // delivered the complement.
                classes.push_back(CharClass{std::move(r), false});
                int32_t node = NewNode(kNodeClass);
                m_nodes[size_t(node)].cls = int32_t(classes.size() - 1);
                return node;
            }
            c = PlainEscape(e);
            break;
        }
        // Everything else is literal, including a "]" or "}" that closes nothing.
        default: break;
        }
        int32_t node = NewNode(kNodeChar);
        m_nodes[size_t(node)].c = c;
        return node;
    }

    // Too long a program is an error that rejects the pattern; it is not cut short.
    bool Add(Instr i) {
        if (int32_t(prog.size()) >= kRegexMaxProgram) return false;
        prog.push_back(i);
        return true;
    }

    bool Emit(int32_t index) {
        // Repetitions of empty groups add no instructions, so the program
        // limit alone would not bound the work.
        if (++m_emitted > 16 * kRegexMaxProgram) return false;
        const Node n = m_nodes[size_t(index)];
        switch (n.kind) {
        case kNodeChar: return Add({kOpChr, n.c});
        case kNodeAny: return Add({kOpAny});
        case kNodeClass: return Add({kOpCls, n.cls});
        case kNodeBegin: return Add({kOpBol});
        case kNodeEnd: return Add({kOpEol});
        case kNodeConcat:
            for (int32_t k : n.kids) {
                if (!Emit(k)) return false;
            }
            return true;
        // "a|b" becomes 0: split 1,3; 1: a; 2: jump 4; 3: b. The first target of a split is tried
        // first, so earlier alternatives win.
        case kNodeAlt: {
            std::vector<size_t> jumps;
            for (size_t i = 0; i < n.kids.size(); ++i) {
                size_t split = prog.size();
                bool last = i + 1 == n.kids.size();
                if (!last && !Add({kOpSplit, int32_t(split + 1)})) return false;
                if (!Emit(n.kids[i])) return false;
                if (!last) {
                    jumps.push_back(prog.size());
                    if (!Add({kOpJmp})) return false;
                    prog[split].y = int32_t(prog.size());
                }
            }
            // The common end is known only after the last alternative, so the jumps are filled in
            // here.
            for (size_t j : jumps) prog[j].x = int32_t(prog.size());
            return true;
        }
        case kNodeRepeat: {
            // Required repetitions are written out as copies of the body, so large counts use up
            // the program limit.
            for (int32_t i = 0; i < n.min; ++i) {
                if (!Emit(n.kids[0])) return false;
            }
            // For an open end, one more copy is put in a loop. "a+" becomes 0: a; 1: split 2,4; 2:
            // a; 3: jump 1.
            if (n.max < 0) {
                size_t split = prog.size();
                if (!Add({kOpSplit})) return false;
                if (!Emit(n.kids[0])) return false;
                if (!Add({kOpJmp, int32_t(split)})) return false;
                SetSplit(split, int32_t(split + 1), int32_t(prog.size()), n.greedy);
                return true;
            }
            std::vector<size_t> splits;
            // Each optional copy sits behind its own split to the common end. "a{1,3}" becomes 0:
            // a; 1: split 2,5; 2: a; 3: split 4,5; 4: a.
            for (int32_t i = n.min; i < n.max; ++i) {
                splits.push_back(prog.size());
                if (!Add({kOpSplit})) return false;
                if (!Emit(n.kids[0])) return false;
            }
            int32_t end = int32_t(prog.size());
            for (size_t s : splits) SetSplit(s, int32_t(s + 1), end, n.greedy);
            return true;
        }
        }
        return false;
    }

    // The matcher follows x before y, so greedy puts the body in x and lazy the way out.
    void SetSplit(size_t at, int32_t body, int32_t out, bool greedy) {
        prog[at].x = greedy ? body : out;
        prog[at].y = greedy ? out : body;
    }
};

// start is where this attempt began; it travels with the thread because threads from different
// starts share one list.
struct Thread {
    int32_t pc;
    int32_t start;
};

// For one search per object: m_mark and m_steps are not reset between runs.
class Matcher {
public:
    Matcher(const Compiler& c, const char16_t* text, int32_t length)
        : m_prog(c.prog), m_classes(c.classes), m_text(text), m_length(length), m_mark(c.prog.size(), -1) {}

    RegexResult Run(int32_t* start, int32_t* matchLength) {
        std::vector<Thread> current, next;
        bool matched = false;
        // Includes the position after the last unit, because a thread that consumed that unit
        // reaches kOpMatch only there.
        for (int32_t pos = 0; pos <= m_length; ++pos) {
            // A new attempt is added behind the threads already in the list, so an earlier start
            // has preference. Once something has matched, no later start is tried.
            if (!matched && !AddThread(&current, 0, pos, pos)) return kRegexTooComplex;
            if (current.empty()) break;
            next.clear();
            for (const Thread& t : current) {
                if (++m_steps > kRegexMaxSteps) return kRegexTooComplex;
                const Instr& i = m_prog[size_t(t.pc)];
                bool advance = false;
                switch (i.op) {
                case kOpMatch:
                    // Threads earlier in the list may already have moved on to next, and a match
                    // of theirs overwrites this one. For "a*" on "aa" the recorded length goes
                    // from 0 to 1 to 2.
                    matched = true;
                    *start = t.start;
                    *matchLength = pos - t.start;
                    break;
                case kOpChr: advance = pos < m_length && m_text[pos] == char16_t(i.x); break;
                // A line break is a unit like any other here.
                case kOpAny: advance = pos < m_length; break;
                case kOpCls: advance = pos < m_length && m_classes[size_t(i.x)].Has(m_text[pos]); break;
                default: break;
                }
                if (i.op == kOpMatch) break;  // threads of lower preference are dropped
                // Marked with pos + 1, the position under which the next round adds its new
                // attempt to the same list; an instruction taken here is therefore not added again
                // by the later start.
                if (advance && !AddThread(&next, t.pc + 1, t.start, pos + 1)) return kRegexTooComplex;
            }
            current.swap(next);
        }
        return matched ? kRegexMatch : kRegexNoMatch;
    }

private:
    const std::vector<Instr>& m_prog;
    const std::vector<CharClass>& m_classes;
    const char16_t* m_text;
    int32_t m_length;
    std::vector<int32_t> m_mark;  // the position whose list last took each instruction
    std::vector<int32_t> m_stack;
    int64_t m_steps = 0;

    // Follows jumps, splits and anchors from pc in preference order and
    // appends the threads that wait on a text unit (or match) to the list.
    bool AddThread(std::vector<Thread>* list, int32_t pc, int32_t start, int32_t pos) {
        // An explicit stack keeps long chains of splits and jumps off the call stack.
        m_stack.clear();
        m_stack.push_back(pc);
        while (!m_stack.empty()) {
            int32_t at = m_stack.back();
            m_stack.pop_back();
            // This also ends loops that consume nothing, as in "(a*)*", which would otherwise go
            // round at one position forever.
            if (m_mark[size_t(at)] == pos) continue;
            m_mark[size_t(at)] = pos;
            // Shares its count with Run, so following jumps and testing units draw on one budget.
            if (++m_steps > kRegexMaxSteps) return false;
            const Instr& i = m_prog[size_t(at)];
            switch (i.op) {
            case kOpJmp: m_stack.push_back(i.x); break;
            case kOpSplit:
                // Pushed first so that x is popped first and all it leads to is listed before y.
                m_stack.push_back(i.y);
                m_stack.push_back(i.x);
                break;
            case kOpBol:
                // At any other position the thread simply ends. The anchor means the start of the
                // text and does not hold after a line break.
                if (pos == 0) m_stack.push_back(at + 1);
                break;
            case kOpEol:
                if (pos == m_length) m_stack.push_back(at + 1);
                break;
            default: list->push_back({at, start}); break;
            }
        }
        return true;
    }
};

}  // namespace

// A bad length is reported as a bad pattern, while null pointers count as empty. An empty pattern
// compiles to kOpMatch alone and matches at 0 with length 0.
RegexResult RegexSearch(const char16_t* pattern, int32_t patternLength, const char16_t* text, int32_t length,
                        int32_t* start, int32_t* matchLength) {
    if (patternLength < 0 || patternLength > kRegexMaxPattern || length < 0) return kRegexBadPattern;
    if (!pattern) patternLength = 0;
    if (!text) length = 0;
    Compiler compiler(pattern ? pattern : u"", patternLength);
    if (!compiler.Run()) return kRegexBadPattern;
    Matcher matcher(compiler, text, length);
    // Results go to locals first, so the caller's variables are written only on a match; either
    // pointer may be null.
    int32_t s = 0, l = 0;
    RegexResult r = matcher.Run(&s, &l);
    if (r == kRegexMatch) {
        if (start) *start = s;
        if (matchLength) *matchLength = l;
    }
    return r;
}

}  // namespace Imdb
