// The recursive-descent parser of the Basic script language. Operator
// precedence, from loosest to tightest: Imp, Eqv, Xor, Or, And, Not, the
// comparisons (= <> < > <= >= Like Is), &, + -, Mod, \, * /, unary -, ^.
#include "platform/platform.h"

#include "platform/basic/Lexer.h"
#include "platform/basic/Parser.h"
#include "platform/win32/Unicode.h"

namespace plat::basic {

namespace {

// Words that end an expression or start a statement and so never name a
// variable.
bool IsReserved(const std::u16string& u) {
    // Expects the upper-case form. Words the grammar knows but that are not listed, such as TYPE,
    // ERROR, STATIC or DEBUG, can still serve as names; they act as keywords only where a parse
    // method looks for them.
    static const char16_t* words[] = {
        u"AND",    u"OR",       u"XOR",    u"EQV",     u"IMP",      u"NOT",  u"MOD",  u"LIKE",     u"IS",
        u"THEN",   u"ELSE",     u"ELSEIF", u"END",     u"IF",       u"TO",   u"STEP", u"NEXT",     u"LOOP",
        u"WEND",   u"WHILE",    u"UNTIL",  u"DIM",     u"REDIM",    u"AS",   u"SUB",  u"FUNCTION", u"CASE",
        u"SELECT", u"FOR",      u"EACH",   u"IN",      u"DO",       u"EXIT", u"WITH", u"CALL",     u"SET",
        u"LET",    u"CONST",    u"BYVAL",  u"BYREF",   u"OPTIONAL", u"ON",   u"GOTO", u"GOSUB",    u"RETURN",
        u"RESUME", u"PRESERVE", u"PUBLIC", u"PRIVATE", u"ERASE",    u"NEW"};
    for (auto* w : words)
        if (u == w) return true;
    return false;
}

// Walks the token list once with a single cursor and builds the tree of a module or of one
// expression. Each parse method expects the cursor on the first token of its construct and leaves
// it behind the last. The first error throws BasicError, with no recovery. The token list must end
// with Tok::End, as Tokenize makes it.
class Parser {
public:
    explicit Parser(std::vector<Token> toks) : m_tokens(std::move(toks)) {}

    // Takes one declaration per turn until the end of the text. Only options, variables,
    // constants, types and procedures may stand here; anything else, a bare Static variable
    // included, is an error.
    std::unique_ptr<Module> ParseModule() {
        auto m = std::make_unique<Module>();
        for (;;) {
            SkipEols();
            if (Cur().kind == Tok::End) break;
            if (IsKw(u"OPTION")) {
                ParseOption(*m);
                continue;
            }
            // The scope words are read and dropped: the tree does not record whether an item was
            // Public or Private.
            if (IsKw(u"PUBLIC") || IsKw(u"PRIVATE") || IsKw(u"GLOBAL")) {
                Next();
                // Looks one token further, because Static is accepted here only in front of Sub or
                // Function.
                if (IsKw(u"STATIC") && (Peek().upper == u"SUB" || Peek().upper == u"FUNCTION")) {
                    Next();
                    m->procs.push_back(ParseProc());
                    // Set from here, since ParseProc starts at Sub or Function and does not see
                    // the Static before it.
                    m->procs.back()->isStatic = true;
                    continue;
                }
                if (IsKw(u"SUB") || IsKw(u"FUNCTION")) {
                    m->procs.push_back(ParseProc());
                    continue;
                }
                if (IsKw(u"CONST")) {
                    Next();
                    ParseModuleConst(*m);
                    continue;
                }
                if (IsKw(u"TYPE")) {
                    ParseType(*m);
                    continue;
                }
                // No keyword followed the scope word, so it stands in place of Dim: "Private x As
                // Long, y" declares two module variables.
                ParseDeclList(m->globals);
                EndStmt();
                continue;
            }
            if (IsKw(u"DIM")) {
                Next();
                ParseDeclList(m->globals);
                EndStmt();
                continue;
            }
            if (IsKw(u"CONST")) {
                Next();
                ParseModuleConst(*m);
                continue;
            }
            if (IsKw(u"TYPE")) {
                ParseType(*m);
                continue;
            }
            if (IsKw(u"SUB") || IsKw(u"FUNCTION")) {
                m->procs.push_back(ParseProc());
                continue;
            }
            if (IsKw(u"STATIC") && (Peek().upper == u"SUB" || Peek().upper == u"FUNCTION")) {
                Next();
                m->procs.push_back(ParseProc());
                m->procs.back()->isStatic = true;
                continue;
            }
            Fail("Statement invalid outside of a procedure");
        }
        return m;
    }

    // Blank lines around the expression are allowed, which also swallows the Eol the lexer
    // appends. Any other token left over is an error, so "1 : 2" is refused.
    ExprP ParseLoneExpression() {
        SkipEols();
        ExprP e = ParseExpr();
        SkipEols();
        if (Cur().kind != Tok::End) Fail("Expected: end of expression");
        return e;
    }

private:
    const Token& Cur() const { return m_tokens[m_pos]; }
    // Clamped to the last token, so looking beyond the end yields Tok::End and callers need no
    // bounds check.
    const Token& Peek(size_t n = 1) const { return m_tokens[std::min(m_pos + n, m_tokens.size() - 1)]; }
    // Stays on the last token, which keeps Cur valid however often a method advances at the end of
    // the text.
    void Next() {
        if (m_pos + 1 < m_tokens.size()) ++m_pos;
    }
    bool IsIdent() const { return Cur().kind == Tok::Ident; }
    // Keywords are ordinary Ident tokens, told apart only by their upper-case form, so kw must be
    // given in upper case.
    bool IsKw(const char16_t* kw) const { return Cur().kind == Tok::Ident && Cur().upper == kw; }
    bool IsOp(const char16_t* op) const { return Cur().kind == Tok::Op && Cur().text == op; }
    bool AtEol() const { return Cur().kind == Tok::Eol || Cur().kind == Tok::End; }

    // Reports the position of the current token, so a check must come before Next for the error to
    // point at the offending token.
    [[noreturn]] void Fail(const std::string& msg) const { throw BasicError(kErrSyntax, msg, Cur().line, Cur().col); }

    void Expect(const char16_t* kw) {
        if (!IsKw(kw)) Fail("Expected: " + plat::ToUtf8(kw));
        Next();
    }
    void ExpectOp(const char16_t* op) {
        if (!IsOp(op)) Fail("Expected: " + plat::ToUtf8(op));
        Next();
    }
    // Accepts a new line, a colon or the end of the text, and takes just one Eol; further blank
    // lines are left to SkipEols.
    void EndStmt() {
        if (!AtEol()) Fail("Expected: end of statement");
        if (Cur().kind == Tok::Eol) Next();
    }
    void SkipEols() {
        while (Cur().kind == Tok::Eol) Next();
    }

    // A label: a name, or a line number.
    std::u16string LabelName() {
        // Only bare digits qualify: "1.5", "1E3" and "10%" are numbers but no labels. The label
        // keeps its spelling, so "010" and "10" are different texts.
        if (Cur().kind == Tok::Number && Cur().value.IsNumeric() &&
            Cur().text.find_first_not_of(u"0123456789") == std::u16string::npos) {
            std::u16string n = Cur().text;
            Next();
            return n;
        }
        return Name();
    }

    // Returns the upper-case form, which is what makes names case-insensitive in the tree.
    // Reserved words are refused here, so callers need not test for them.
    std::u16string Name() {
        if (!IsIdent() || IsReserved(Cur().upper)) Fail("Expected: identifier");
        std::u16string n = Cur().upper;
        Next();
        return n;
    }

    // Gives the same upper-case type names that OptAsType yields, so a suffix and an As clause end
    // up alike in the tree.
    std::u16string SuffixType(char16_t s) {
        switch (s) {
        case u'%': return u"INTEGER";
        case u'&': return u"LONG";
        case u'!': return u"SINGLE";
        case u'#': return u"DOUBLE";
        case u'$': return u"STRING";
        case u'@': return u"CURRENCY";
        default: return u"";
        }
    }

    // Returns an empty text when no As follows. The name is not checked against known types here,
    // since it may be a user-defined type declared further down.
    std::u16string OptAsType() {
        if (!IsKw(u"AS")) return u"";
        Next();
        if (IsKw(u"NEW")) Fail("New is not supported");
        if (!IsIdent()) Fail("Expected: type name");
        std::u16string ty = Cur().upper;
        Next();
        // A qualified type (Library.Class) is an object type to us.
        while (IsOp(u".")) {
            Next();
            if (!IsIdent()) Fail("Expected: type name");
            ty = u"OBJECT";
            Next();
        }
        if (IsOp(u"*")) {
            Next();
            // The length must parse as an expression, but its result is dropped.
            ParseExpr();
        }  // fixed-length string: treated as String
        return ty;
    }

    VarDecl ParseDecl() {
        VarDecl d;
        d.line = Cur().line;
        d.col = Cur().col;
        // Read before Name, which moves the cursor past the token that carries the suffix.
        char16_t suffix = Cur().suffix;
        d.name = Name();
        if (IsOp(u"(")) {
            Next();
            d.isArray = true;
            // "x()" is an array without bounds, marked dynamic; ReDim later refuses that form.
            if (IsOp(u")")) d.dynamic = true;
            while (!IsOp(u")")) {
                ExprP a = ParseExpr(), b;
                if (IsKw(u"TO")) {
                    Next();
                    b = ParseExpr();
                } else {
                    // A single bound is the upper one. The move leaves a null, so "x(5)" stores
                    // (null, 5) and "x(1 To 5)" stores (1, 5); a null lower bound means that none
                    // was written.
                    b = std::move(a);
                }
                d.bounds.emplace_back(std::move(a), std::move(b));
                if (!IsOp(u",")) break;
                Next();
            }
            ExpectOp(u")");
        }
        d.typeName = SuffixType(suffix);
        // An As clause wins over the suffix of the name. With neither, the type name stays empty.
        std::u16string ty = OptAsType();
        if (!ty.empty()) d.typeName = ty;
        return d;
    }

    void ParseDeclList(std::vector<VarDecl>& out) {
        if (IsKw(u"WITHEVENTS")) Next();
        for (;;) {
            out.push_back(ParseDecl());
            if (!IsOp(u",")) break;
            Next();
        }
    }

    void ParseOption(Module& m) {
        Next();
        if (IsKw(u"EXPLICIT")) {
            m.optionExplicit = true;
            Next();
        } else if (IsKw(u"BASE")) {
            Next();
            // Compares the spelling, so "1%" or "&H1" is refused even though its value would fit.
            if (Cur().kind != Tok::Number || (Cur().text != u"0" && Cur().text != u"1")) Fail("Expected: 0 or 1");
            m.optionBase = Cur().text == u"1" ? 1 : 0;
            Next();
        } else if (IsKw(u"COMPARE")) {
            Next();
            if (IsKw(u"TEXT"))
                m.compareText = true;
            else if (!IsKw(u"BINARY"))
                Fail("Expected: Binary or Text");
            Next();
        } else if (IsKw(u"PRIVATE")) {
            // "Option Private Module" is accepted but leaves no trace in the tree.
            Next();
            Expect(u"MODULE");
        } else {
            Fail("Expected: Base or Compare or Explicit or Private");
        }
        EndStmt();
    }

    // Type name / member [(bounds)] As type ... / End Type
    void ParseType(Module& m) {
        Next();
        UserType t;
        t.line = Cur().line;
        t.col = Cur().col;
        t.name = Name();
        EndStmt();
        for (;;) {
            SkipEols();
            // Tested before a member is parsed, because End is reserved and ParseDecl would reject
            // it as a name.
            if (IsKw(u"END") && Peek().kind == Tok::Ident && Peek().upper == u"TYPE") {
                Next();
                Next();
                break;
            }
            if (Cur().kind == Tok::End) Fail("Expected: End Type");
            t.members.push_back(ParseDecl());
            EndStmt();
        }
        EndStmt();
        if (t.members.empty()) Fail("User-defined type must have at least one member");
        m.types.push_back(std::move(t));
    }

    // Reads a comma-separated list, "A = 1, B = 2", and keeps the constants in their order in the
    // text.
    void ParseModuleConst(Module& m) {
        for (;;) {
            std::u16string n = Name();
            OptAsType();
            ExpectOp(u"=");
            m.consts.emplace_back(n, ParseExpr());
            if (!IsOp(u",")) break;
            Next();
        }
        EndStmt();
    }

    // Expects the cursor on Sub or Function, with the words before it already taken by
    // ParseModule, and consumes everything through the end of the "End Sub" or "End Function"
    // line.
    std::unique_ptr<Procedure> ParseProc() {
        auto pr = std::make_unique<Procedure>();
        pr->isFunction = IsKw(u"FUNCTION");
        pr->line = Cur().line;
        Next();
        // Taken before Name, which returns the upper-case form; this keeps the name as the script
        // wrote it.
        pr->spelling = Cur().text;
        char16_t suffix = Cur().suffix;
        pr->name = Name();
        if (IsOp(u"(")) {
            Next();
            while (!IsOp(u")")) {
                Param prm;
                // The modifiers may come in any order and may repeat; for ByVal and ByRef the last
                // one counts.
                for (;;) {
                    if (IsKw(u"OPTIONAL")) {
                        prm.optional = true;
                        Next();
                        continue;
                    }
                    if (IsKw(u"BYVAL")) {
                        prm.byVal = true;
                        Next();
                        continue;
                    }
                    if (IsKw(u"BYREF")) {
                        prm.byVal = false;
                        Next();
                        continue;
                    }
                    if (IsKw(u"PARAMARRAY")) {
                        prm.paramArray = true;
                        Next();
                        continue;
                    }
                    break;
                }
                // Saved before Name moves on, as in ParseDecl; an As clause overrides it below.
                char16_t ps = Cur().suffix;
                prm.name = Name();
                if (IsOp(u"(")) {
                    Next();
                    ExpectOp(u")");
                    prm.isArray = true;
                }
                prm.typeName = SuffixType(ps);
                std::u16string ty = OptAsType();
                if (!ty.empty()) prm.typeName = ty;
                // Only an Optional parameter may carry a default. Without one, defaultValue stays
                // null.
                if (IsOp(u"=")) {
                    if (!prm.optional) Fail("Expected: )");
                    Next();
                    prm.defaultValue = ParseExpr();
                }
                // Once a parameter is Optional, those after it must be Optional too, or be the
                // ParamArray. Looking at the previous one is enough, because the rule already held
                // for it.
                if (!prm.optional && !prm.paramArray && !pr->params.empty() && pr->params.back().optional)
                    Fail("Expected: Optional");
                // Checked when a further parameter arrives, so a ParamArray can only be the last
                // one.
                if (!pr->params.empty() && pr->params.back().paramArray) Fail("Expected: )");
                if (prm.paramArray && (prm.optional || prm.byVal || !prm.isArray))
                    Fail("ParamArray must be the last parameter, an array of Variant, neither Optional nor ByVal");
                pr->params.push_back(std::move(prm));
                if (!IsOp(u",")) break;
                Next();
            }
            ExpectOp(u")");
        }
        std::u16string rt = OptAsType();
        if (rt.empty()) rt = SuffixType(suffix);
        // A Sub gets this entry too, with an empty type, so the numbering of local slots is the
        // same for both kinds of procedure.
        pr->localTypes.push_back(rt);  // slot 0: the return value
        EndStmt();
        const char16_t* endKw = pr->isFunction ? u"FUNCTION" : u"SUB";
        // ParseBlock returns only when this test holds, so the two Next calls after it step over
        // exactly End and the closing word.
        pr->body = ParseBlock([&] { return IsKw(u"END") && Peek().kind == Tok::Ident && Peek().upper == endKw; },
                              pr->isFunction ? "End Function" : "End Sub");
        Next();
        Next();
        EndStmt();
        return pr;
    }

    // A statement that closes some block where another block's end is due.
    bool AtBlockEnd() const {
        return IsKw(u"END") || IsKw(u"NEXT") || IsKw(u"LOOP") || IsKw(u"WEND") || IsKw(u"ELSE") || IsKw(u"ELSEIF") ||
               IsKw(u"CASE");
    }

    // Reads statements until stop() holds at the start of one. The closing keyword is left for the
    // caller, since a block may have several possible enders. closer is only the text for the
    // error message.
    template <typename Stop>
    Block ParseBlock(Stop stop, const char* closer) {
        // Nested blocks recurse through ParseStatement, so counting them bounds the use of the
        // native stack: the 257th open level gives a syntax error. The destructor takes the level
        // back when the block is done.
        struct BlockDepth {
            explicit BlockDepth(Parser& p) : p(p) {
                if (++p.m_blockDepth > 256) p.Fail("Blocks nested too deeply");
            }
            ~BlockDepth() { --p.m_blockDepth; }
            Parser& p;
        } guard(*this);
        Block b;
        for (;;) {
            SkipEols();
            // Must be asked before AtBlockEnd: the block's own closer is usually one of those
            // words and would otherwise be reported as an error.
            if (stop()) break;
            // A lone End is exempt, because it is the statement that ends the program and not a
            // closer.
            if (Cur().kind == Tok::End ||
                (AtBlockEnd() && !(IsKw(u"END") && (Peek().kind == Tok::Eol || Peek().kind == Tok::End))))
                Fail(std::string("Expected: ") + closer);
            b.push_back(ParseStatement());
        }
        return b;
    }

    // Records the position of the current token, so call it before Next to place the statement at
    // its first word.
    StmtP NewStmt(St k) {
        auto s = std::make_unique<Stmt>();
        s->kind = k;
        s->line = Cur().line;
        s->col = Cur().col;
        return s;
    }

    // One statement, with its end (a block statement ends after its closing
    // keyword). Used for blocks and for the parts of a single-line If.
    StmtP ParseStatement() {
        StmtP s = ParseStatementBody();
        // Set when a line number was read. The statement after it follows without a separator, so
        // the check for a statement end below must be skipped once.
        if (m_pendingLabel) {
            // "10 x = 1": the rest of the line is the next statement.
            m_pendingLabel = false;
            return s;
        }
        if (Cur().kind == Tok::Eol && Cur().text == u":") {
            Next();
            return s;
        }
        // Else is let through and not consumed, because it belongs to the If around this
        // statement.
        if (!AtEol() && !IsKw(u"ELSE")) Fail("Expected: end of statement");
        if (Cur().kind == Tok::Eol) Next();
        return s;
    }

    // Recognises the statement by its first words and parses it up to, but not including, its end.
    // The checks are ordered: labels first, then keywords, and last what starts with a name, which
    // is an assignment or a call.
    StmtP ParseStatementBody() {
        // lineStart keeps a number in mid-line from being taken as a label.
        if (Cur().kind == Tok::Number && Cur().lineStart) {
            // A line number labels the statement after it on its line.
            auto s = NewStmt(St::Label);
            s->what = LabelName();
            if (s->what.empty()) Fail("Expected: line number");
            // "10:" and "10" are both accepted. The colon is taken here, since the pending label
            // makes ParseStatement skip its own handling of the end.
            if (Cur().kind == Tok::Eol && Cur().text == u":") Next();
            m_pendingLabel = true;
            return s;
        }
        // A name directly followed by a colon is a label, not a call: "Foo: Bar" is the label Foo
        // and then the statement Bar.
        if (IsIdent() && Peek().kind == Tok::Eol && Peek().text == u":" && !IsReserved(Cur().upper)) {
            auto s = NewStmt(St::Label);
            s->what = Cur().upper;
            Next();
            return s;
        }
        // Dim and Static share a statement kind and differ only in isStatic.
        if (IsKw(u"DIM") || IsKw(u"STATIC")) {
            auto s = NewStmt(St::Dim);
            s->isStatic = IsKw(u"STATIC");
            Next();
            ParseDeclList(s->vars);
            return s;
        }
        if (IsKw(u"CONST")) {
            auto s = NewStmt(St::Dim);
            Next();
            for (;;) {
                VarDecl d;
                d.line = Cur().line;
                d.col = Cur().col;
                d.name = Name();
                d.typeName = OptAsType();
                ExpectOp(u"=");
                // conds[i] is the value of vars[i]; both lists grow together here.
                s->conds.push_back(ParseExpr());
                s->vars.push_back(std::move(d));
                if (!IsOp(u",")) break;
                Next();
            }
            s->isSet = true;  // marks a Const statement
            return s;
        }
        if (IsKw(u"REDIM")) {
            auto s = NewStmt(St::ReDim);
            Next();
            if (IsKw(u"PRESERVE")) {
                s->preserve = true;
                Next();
            }
            ParseDeclList(s->vars);
            // The declarations are parsed as for Dim, so "x" and "x()" get this far. Thrown
            // directly rather than through Fail, to point at the variable and not at the token
            // after the list.
            for (auto& v : s->vars)
                if (!v.isArray || v.dynamic) throw BasicError(kErrSyntax, "Expected: array bounds", v.line, v.col);
            return s;
        }
        if (IsKw(u"ERASE")) {
            auto s = NewStmt(St::Erase);
            Next();
            s->target = ParseExpr();
            return s;
        }
        if (IsKw(u"IF")) return ParseIf();
        if (IsKw(u"SELECT")) return ParseSelect();
        if (IsKw(u"FOR")) return ParseFor();
        if (IsKw(u"DO")) return ParseDo();
        if (IsKw(u"WHILE")) {
            auto s = NewStmt(St::While);
            Next();
            s->preCond = ParseExpr();
            EndStmt();
            s->blocks.push_back(ParseBlock([&] { return IsKw(u"WEND"); }, "Wend"));
            Next();
            return s;
        }
        if (IsKw(u"WITH")) {
            auto s = NewStmt(St::With);
            Next();
            // Parsed before the new name is pushed, so in a nested "With .Inner" the dot still
            // refers to the outer object.
            s->expr = ParseExpr();
            EndStmt();
            // The object lives in a hidden local no script name can spell.
            s->what = u"\x01WITH" + plat::FromUtf8(std::to_string(m_withCount++));
            // ParsePrimary turns a leading '.' or '!' into a read of the last name on this stack.
            // The pop after the block makes the outer With current again. The running number keeps
            // every With of the module apart, nested or not.
            m_withNames.push_back(s->what);
            s->blocks.push_back(ParseBlock([&] { return IsKw(u"END") && Peek().upper == u"WITH"; }, "End With"));
            m_withNames.pop_back();
            Next();
            Next();
            s->expr2 = MakeExpr(Ex::Literal, *s->expr);
            return s;
        }
        if (IsKw(u"EXIT")) {
            auto s = NewStmt(St::Exit);
            Next();
            if (!(IsKw(u"FOR") || IsKw(u"DO") || IsKw(u"SUB") || IsKw(u"FUNCTION")))
                Fail("Expected: Do or For or Sub or Function");
            // Keeps which kind of block or procedure to leave. The lone End statement uses the
            // same statement kind with "END" here.
            s->what = Cur().upper;
            Next();
            return s;
        }
        if (IsKw(u"ON")) {
            // Three forms share this kind: resumeNext set is "Resume Next", a name in what is
            // "GoTo label", and neither of them is "GoTo 0".
            auto s = NewStmt(St::OnError);
            Next();
            Expect(u"ERROR");
            if (IsKw(u"RESUME")) {
                Next();
                Expect(u"NEXT");
                s->resumeNext = true;
                return s;
            }
            Expect(u"GOTO");
            // Zero is tested before LabelName, so "On Error GoTo 0" leaves what empty instead of
            // naming a label 0.
            if (Cur().kind == Tok::Number && Cur().value.ToDouble() == 0) {
                Next();
                return s;
            }
            s->what = LabelName();
            return s;
        }
        if (IsKw(u"RESUME")) {
            auto s = NewStmt(St::Resume);
            // A bare Resume leaves both resumeNext and what unset, which is the same result as
            // "Resume 0" gives below.
            Next();
            if (IsKw(u"NEXT")) {
                s->resumeNext = true;
                Next();
            } else if (IsIdent() || Cur().kind == Tok::Number)
                s->what = LabelName();
            if (s->what == u"0") s->what.clear();  // Resume 0: the failing statement
            return s;
        }
        if (IsKw(u"GOSUB")) {
            auto s = NewStmt(St::GoSub);
            Next();
            s->what = LabelName();
            return s;
        }
        // With nothing after it, Error falls through and is read like any other name.
        if (IsKw(u"ERROR") && Peek().kind != Tok::Eol && Peek().kind != Tok::End) {
            // "Error n" raises error n, as Err.Raise n does.
            auto s = NewStmt(St::Call);
            // Builds the tree that "Err.Raise n" would give: a Member node whose args[0] is the
            // object and args[1] the number. Both nodes are made before Next, so they stand at the
            // word Error.
            auto err = MakeExpr(Ex::Name, Cur());
            err->name = u"ERR";
            err->value = Value::Str(u"Err");
            auto raise = MakeExpr(Ex::Member, Cur());
            raise->name = u"RAISE";
            raise->value = Value::Str(u"Raise");
            raise->hasParens = true;
            Next();
            raise->args.push_back(std::move(err));
            raise->args.push_back(ParseExpr());
            s->expr = std::move(raise);
            return s;
        }
        if (IsKw(u"RETURN")) {
            auto s = NewStmt(St::Return);
            Next();
            return s;
        }
        // Debug is not reserved, so all three tokens are checked before it is treated as a
        // statement of its own.
        if (IsKw(u"DEBUG") && Peek().kind == Tok::Op && Peek().text == u"." && Peek(2).kind == Tok::Ident &&
            Peek(2).upper == u"PRINT") {
            // Debug.Print items separated by ';' (joined) or ',' (a tab).
            auto s = NewStmt(St::DebugPrint);
            Next();
            Next();
            Next();
            // what records the layout and conds the expressions: "Debug.Print a; b," gives "e;e,"
            // with two entries in conds. A separator at the end is kept in the pattern too.
            while (!AtEol() && !IsKw(u"ELSE")) {
                if (IsOp(u";") || IsOp(u",")) {
                    s->what += Cur().text;
                    Next();
                    continue;
                }
                s->conds.push_back(ParseExpr());
                s->what += u"e";
            }
            return s;
        }
        if (IsKw(u"GOTO")) {
            auto s = NewStmt(St::GoTo);
            Next();
            s->what = LabelName();
            return s;
        }
        // End followed by another word, such as "End If", closes a block and is left to the
        // caller.
        if (IsKw(u"END") && (Peek().kind == Tok::Eol || Peek().kind == Tok::End)) {
            auto s = NewStmt(St::Exit);
            s->what = u"END";
            Next();
            return s;
        }
        if (IsKw(u"SET") || IsKw(u"LET")) {
            // Read before Next, as IsKw looks at the current token.
            bool isSet = IsKw(u"SET");
            auto s = NewStmt(St::Assign);
            Next();
            s->isSet = isSet;
            // ParsePostfix and not ParseExpr, which would take the '=' for a comparison and
            // swallow the whole assignment.
            s->target = ParsePostfix();
            ExpectOp(u"=");
            s->expr = ParseExpr();
            return s;
        }
        if (IsKw(u"CALL")) {
            auto s = NewStmt(St::Call);
            Next();
            // After Call the parentheses hold the argument list, so the arguments are not wrapped
            // in Paren nodes as those of "Foo (x)" without Call are. A bare name becomes a call
            // without arguments.
            s->expr = ParsePostfix();
            if (s->expr->kind == Ex::Name) s->expr = ToCall(std::move(s->expr));
            return s;
        }
        // Inside a With block a statement may begin with ".Name" or "!Name", which is neither a
        // name nor reserved and needs this exception.
        bool withMember = IsOp(u".") || IsOp(u"!");
        if (!withMember && (!IsIdent() || IsReserved(Cur().upper))) Fail("Expected: statement");
        // Starts out as a call; whether it is an assignment shows only once the part before a
        // possible '=' has been read.
        auto s = NewStmt(St::Call);
        ExprP e = ParsePostfix();
        if (IsOp(u"=")) {
            s->kind = St::Assign;
            Next();
            s->target = std::move(e);
            s->expr = ParseExpr();
            return s;
        }
        // A call without parentheses: "Foo a, b", "obj.Method a" and
        // "Foo (a), b" where the first argument was read as an index.
        if (!AtEol() && !IsKw(u"ELSE")) {
            std::vector<ExprP> args;
            bool first = true;
            // "Foo (a), b" was read as Foo with one parenthesised argument, leaving the cursor on
            // the comma. The size 2 is the callee or object plus that argument. The node is
            // rebuilt as callee, Paren(a), and the loop below adds b. With "Foo (a, b), c" the
            // size is 3, and the other branch reports an error.
            if ((e->kind == Ex::Call || e->kind == Ex::Member) && e->hasParens && IsOp(u",") && e->args.size() == 2) {
                ExprP target = std::move(e->args[0]);
                auto paren = MakeExpr(Ex::Paren, *e);
                paren->args.push_back(std::move(e->args[1]));
                ExprP head = std::move(e);
                // args[0] and args[1] were moved out above, so the emptied entries are dropped
                // before the new ones go in.
                head->args.clear();
                head->args.push_back(std::move(target));
                head->args.push_back(std::move(paren));
                e = std::move(head);
                Next();
                first = false;
            } else {
                e = ToCall(std::move(e));
                // An argument list followed by more text, as in "Foo(a) b", is no valid call.
                if (e->hasParens) Fail("Expected: end of statement");
            }
            (void)first;
            for (;;) {
                // A comma where an argument is due marks an omitted one: "Foo a, , b" passes a, an
                // omitted argument and b. A comma at the end of the line fails in ParseArg.
                if (IsOp(u",")) {
                    e->args.push_back(MakeExpr(Ex::MissingArg, Cur()));
                    Next();
                    continue;
                }
                e->args.push_back(ParseArg());
                if (!IsOp(u",")) break;
                Next();
            }
            e->hasParens = true;
        } else {
            e = ToCall(std::move(e));
            // "Foo (x)" without Call: the parentheses belong to the argument,
            // which is then passed as a copy.
            if (e->hasParens && e->args.size() == 2 && e->args[1]->kind != Ex::MissingArg) {
                auto paren = MakeExpr(Ex::Paren, *e->args[1]);
                paren->args.push_back(std::move(e->args[1]));
                e->args[1] = std::move(paren);
            }
        }
        s->expr = std::move(e);
        return s;
    }

    // Turns a bare name into a call of that name without arguments.
    ExprP ToCall(ExprP e) {
        // A Member node already stands for a call on its object, so it is returned unchanged. A
        // Name is wrapped in a Call node that holds it as args[0], the layout ParsePostfix builds
        // too.
        if (e->kind == Ex::Call || e->kind == Ex::Member) return e;
        if (e->kind != Ex::Name) throw BasicError(kErrSyntax, "Expected: procedure name", e->line, e->col);
        auto c = std::make_unique<Expr>();
        c->kind = Ex::Call;
        c->line = e->line;
        c->col = e->col;
        c->name = e->name;
        c->args.push_back(std::move(e));
        return c;
    }

    // conds[i] belongs to blocks[i]. An Else part is one more block without a condition, so having
    // more blocks than conditions means there is an Else.
    StmtP ParseIf() {
        auto s = NewStmt(St::If);
        Next();
        s->conds.push_back(ParseExpr());
        Expect(u"THEN");
        // Only a new line makes this the block form. A colon after Then still belongs to the
        // single line, so both the kind and the text of the token are tested.
        if (!(Cur().kind == Tok::Eol && Cur().text == u"\n") && Cur().kind != Tok::End) {
            // Single-line form: statements up to the end of the line, an
            // optional Else part.
            Block then;
            while (!(Cur().kind == Tok::Eol && Cur().text == u"\n") && Cur().kind != Tok::End && !IsKw(u"ELSE")) {
                if (Cur().kind == Tok::Eol) {
                    Next();
                    continue;
                }
                // ParseStatementBody and not ParseStatement, which would consume the new line;
                // that new line ends the whole If and must be left for the caller.
                then.push_back(ParseStatementBody());
                if (Cur().kind == Tok::Eol && Cur().text == u":")
                    Next();
                else if (!AtEol() && !IsKw(u"ELSE"))
                    Fail("Expected: end of statement");
            }
            s->blocks.push_back(std::move(then));
            if (IsKw(u"ELSE")) {
                Next();
                Block els;
                // Does not stop at another Else. In "If a Then If b Then c Else d" the inner If
                // takes the Else, since it is parsed first.
                while (!(Cur().kind == Tok::Eol && Cur().text == u"\n") && Cur().kind != Tok::End) {
                    if (Cur().kind == Tok::Eol) {
                        Next();
                        continue;
                    }
                    els.push_back(ParseStatementBody());
                    if (Cur().kind == Tok::Eol && Cur().text == u":")
                        Next();
                    else if (!AtEol())
                        Fail("Expected: end of statement");
                }
                s->blocks.push_back(std::move(els));
            }
            return s;
        }
        EndStmt();
        // Any of the three can end a branch; the loop below then looks at which one it was.
        auto stop = [&] { return IsKw(u"ELSEIF") || IsKw(u"ELSE") || (IsKw(u"END") && Peek().upper == u"IF"); };
        s->blocks.push_back(ParseBlock(stop, "End If"));
        for (;;) {
            if (IsKw(u"ELSEIF")) {
                Next();
                s->conds.push_back(ParseExpr());
                Expect(u"THEN");
                EndStmt();
                s->blocks.push_back(ParseBlock(stop, "End If"));
                continue;
            }
            if (IsKw(u"ELSE")) {
                Next();
                EndStmt();
                // Only End If is accepted from here: a second Else or an ElseIf after it is an
                // error in ParseBlock.
                s->blocks.push_back(ParseBlock([&] { return IsKw(u"END") && Peek().upper == u"IF"; }, "End If"));
            }
            break;
        }
        Next();
        Next();
        return s;
    }

    // cases[i] belongs to blocks[i]. Case Else is stored as an empty item list and must come last.
    StmtP ParseSelect() {
        auto s = NewStmt(St::Select);
        Next();
        Expect(u"CASE");
        s->expr = ParseExpr();
        EndStmt();
        SkipEols();
        bool sawElse = false;
        while (IsKw(u"CASE")) {
            if (sawElse) Fail("Case Else must come last");
            Next();
            std::vector<CaseItem> items;
            if (IsKw(u"ELSE")) {
                Next();
                sawElse = true;
            } else {
                for (;;) {
                    CaseItem it;
                    // Three kinds of item: "Is > 5" fills isOp and a, "1 To 5" fills a and b, and
                    // a plain value fills a alone.
                    if (IsKw(u"IS")) {
                        Next();
                        if (Cur().kind != Tok::Op ||
                            std::u16string_view(u"= <> < > <= >=").find(Cur().text) == std::u16string_view::npos)
                            Fail("Expected: comparison operator");
                        it.isOp = Cur().text;
                        Next();
                        it.a = ParseExpr();
                    } else {
                        it.a = ParseExpr();
                        if (IsKw(u"TO")) {
                            Next();
                            it.b = ParseExpr();
                        }
                    }
                    items.push_back(std::move(it));
                    if (!IsOp(u",")) break;
                    Next();
                }
            }
            // A colon is an Eol too, so "Case 1: x = 2" works on one line.
            if (Cur().kind == Tok::Eol)
                Next();
            else
                Fail("Expected: end of statement");
            s->cases.push_back(std::move(items));
            s->blocks.push_back(
                ParseBlock([&] { return IsKw(u"CASE") || (IsKw(u"END") && Peek().upper == u"SELECT"); }, "End Select"));
        }
        if (!(IsKw(u"END") && Peek().upper == u"SELECT")) Fail("Expected: Case or End Select");
        Next();
        Next();
        return s;
    }

    StmtP ParseFor() {
        auto s = NewStmt(St::For);
        Next();
        auto nextStop = [&] { return IsKw(u"NEXT"); };
        if (IsKw(u"EACH")) {
            // Both loops share this method; the kind is changed once Each is seen. target is the
            // control variable in both, while expr is the collection here and the start value in
            // the other form.
            s->kind = St::ForEach;
            Next();
            s->target = ParseNameExpr();
            Expect(u"IN");
            s->expr = ParseExpr();
        } else {
            s->target = ParseNameExpr();
            ExpectOp(u"=");
            s->expr = ParseExpr();
            Expect(u"TO");
            s->expr2 = ParseExpr();
            if (IsKw(u"STEP")) {
                Next();
                // step stays null when no Step was written.
                s->step = ParseExpr();
            }
        }
        EndStmt();
        s->blocks.push_back(ParseBlock(nextStop, "Next"));
        Next();
        if (IsIdent() && !IsReserved(Cur().upper)) {
            // Both names are in upper case, so "For i ... Next I" matches. The name is optional,
            // and only one is read: "Next j, i" fails at the comma.
            if (Cur().upper != s->target->name) Fail("Invalid Next control variable reference");
            Next();
        }
        return s;
    }

    // The control variable must be a plain name; "For a(1) = ..." fails at the parenthesis.
    ExprP ParseNameExpr() {
        auto e = MakeExpr(Ex::Name, Cur());
        e->name = Name();
        return e;
    }

    // The condition may stand after Do or after Loop, but not at both ends. With neither, both
    // pointers stay null and the loop has no condition of its own.
    StmtP ParseDo() {
        auto s = NewStmt(St::Do);
        Next();
        if (IsKw(u"WHILE") || IsKw(u"UNTIL")) {
            s->preUntil = IsKw(u"UNTIL");
            Next();
            s->preCond = ParseExpr();
        }
        EndStmt();
        s->blocks.push_back(ParseBlock([&] { return IsKw(u"LOOP"); }, "Loop"));
        Next();
        if (IsKw(u"WHILE") || IsKw(u"UNTIL")) {
            if (s->preCond) Fail("Loop condition given twice");
            s->postUntil = IsKw(u"UNTIL");
            Next();
            s->postCond = ParseExpr();
        }
        return s;
    }

    // ---- expressions ----

    // A node placed at a token or at another node.
    template <class At>
    ExprP MakeExpr(Ex k, const At& at) {
        auto e = std::make_unique<Expr>();
        e->kind = k;
        e->line = at.line;
        e->col = at.col;
        return e;
    }

    // at is the operator token, so the node is placed at the operator and not at its left operand.
    ExprP Binary(std::u16string op, ExprP l, ExprP r, const Token& at) {
        auto e = MakeExpr(Ex::Binary, at);
        e->op = std::move(op);
        e->args.push_back(std::move(l));
        e->args.push_back(std::move(r));
        return e;
    }

    // Depth of nested expressions: a pathological text must give a syntax
    // error, not exhaust the parser's stack.
    struct DepthGuard {
        DepthGuard(Parser& p) : p(p) {
            if (++p.m_depth > 200) p.Fail("Expression too complex");
        }
        ~DepthGuard() { --p.m_depth; }
        Parser& p;
    };

    ExprP ParseExpr() {
        DepthGuard g(*this);
        return ParseImp();
    }

    // One left-associative level with a word as operator: "a Or b Or c" becomes (a Or b) Or c. sub
    // parses the next tighter level and must consume at least one token or throw.
    ExprP ParseKwLevel(const char16_t* kw, ExprP (Parser::*sub)()) {
        ExprP l = (this->*sub)();
        while (IsKw(kw)) {
            Token at = Cur();
            Next();
            l = Binary(at.upper, std::move(l), (this->*sub)(), at);
        }
        return l;
    }
    // Each level hands its operands to the next tighter one, so this chain of methods is the
    // precedence table. A new operator goes in by linking a level between two of them.
    ExprP ParseImp() { return ParseKwLevel(u"IMP", &Parser::ParseEqv); }
    ExprP ParseEqv() { return ParseKwLevel(u"EQV", &Parser::ParseXor); }
    ExprP ParseXor() { return ParseKwLevel(u"XOR", &Parser::ParseOr); }
    ExprP ParseOr() { return ParseKwLevel(u"OR", &Parser::ParseAnd); }
    ExprP ParseAnd() { return ParseKwLevel(u"AND", &Parser::ParseNot); }

    // Binds looser than the comparisons: "Not a = b" negates the result of a = b. It calls itself
    // for "Not Not x" without passing ParseExpr, hence its own depth guard.
    ExprP ParseNot() {
        if (IsKw(u"NOT")) {
            DepthGuard g(*this);
            auto e = MakeExpr(Ex::Unary, Cur());
            e->op = u"NOT";
            Next();
            e->args.push_back(ParseNot());
            return e;
        }
        return ParseCompare();
    }

    // Comparisons chain to the left and yield ordinary values: "a = b = c" compares the result of
    // a = b with c.
    ExprP ParseCompare() {
        ExprP l = ParseConcat();
        for (;;) {
            Token at = Cur();
            std::u16string op;
            if (at.kind == Tok::Op && (at.text == u"=" || at.text == u"<>" || at.text == u"<" || at.text == u">" ||
                                       at.text == u"<=" || at.text == u">="))
                op = at.text;
            else if (IsKw(u"LIKE") || IsKw(u"IS"))
                op = at.upper;
            else
                return l;
            Next();
            l = Binary(op, std::move(l), ParseConcat(), at);
        }
    }

    // A left-associative level of symbol operators (one or two of them):
    // sub, then any number of (op rhs); rhs is sub unless given. Inlined, as
    // ParseSigned, so that a level costs the stack one frame: the depth limit
    // is set for that.
    [[gnu::always_inline]] ExprP ParseOpLevel(const char16_t* op, const char16_t* other, ExprP (Parser::*sub)(),
                                              ExprP (Parser::*rhs)() = nullptr) {
        // Folding in a loop makes the level left-associative, '^' included: "2 ^ 3 ^ 2" is (2 ^ 3)
        // ^ 2, which is 64.
        ExprP l = (this->*sub)();
        while (IsOp(op) || (other && IsOp(other))) {
            Token at = Cur();
            Next();
            l = Binary(at.text, std::move(l), (this->*(rhs ? rhs : sub))(), at);
        }
        return l;
    }
    ExprP ParseConcat() { return ParseOpLevel(u"&", nullptr, &Parser::ParseAdd); }
    ExprP ParseAdd() { return ParseOpLevel(u"+", u"-", &Parser::ParseMod); }
    ExprP ParseMod() { return ParseKwLevel(u"MOD", &Parser::ParseIntDiv); }
    ExprP ParseIntDiv() { return ParseOpLevel(u"\\", nullptr, &Parser::ParseMul); }
    ExprP ParseMul() { return ParseOpLevel(u"*", u"/", &Parser::ParseUnary); }

    // Signs, then what `next` parses; a sign binds to what follows it alone.
    [[gnu::always_inline]] ExprP ParseSigned(ExprP (Parser::*next)()) {
        // The usual case without a sign goes straight on and costs neither a stack frame nor a
        // depth level.
        if (!IsOp(u"-") && !IsOp(u"+")) return (this->*next)();
        return ParseSign(next);
    }
    ExprP ParseSign(ExprP (Parser::*next)()) {
        // A row of signs such as "- - -x" recurses between here and ParseSigned without passing
        // ParseExpr, so it is counted here.
        DepthGuard g(*this);
        Token at = Cur();
        Next();
        ExprP operand = ParseSigned(next);
        // A plus sign leaves no node: the operand is returned as it is.
        if (at.text == u"+") return operand;
        auto e = MakeExpr(Ex::Unary, at);
        e->op = u"-";
        e->args.push_back(std::move(operand));
        return e;
    }

    // Unary minus binds looser than ^: -2 ^ 2 is -4.
    ExprP ParseUnary() { return ParseSigned(&Parser::ParsePow); }

    // The right operand of ^: signs bind to it alone ("2 ^ -1").
    ExprP ParsePow() { return ParseOpLevel(u"^", nullptr, &Parser::ParsePostfix, &Parser::ParsePowOperand); }
    // Takes signs and then a postfix expression, not a further '^': "2 ^ -3 ^ 2" is (2 ^ -3) ^ 2,
    // or 1/64.
    ExprP ParsePowOperand() { return ParseSigned(&Parser::ParsePostfix); }

    // One argument of a call: an expression or name:=expression.
    ExprP ParseArg() {
        if (IsIdent() && Peek().kind == Tok::Op && Peek().text == u":=") {
            // Uses text and not upper, so an argument name keeps the spelling of the script.
            std::u16string name = Cur().text;
            Next();
            Next();
            ExprP e = ParseExpr();
            e->argName = std::move(name);
            return e;
        }
        return ParseExpr();
    }

    // Appends to call.args, which already holds the callee or object at index 0. "f()" adds
    // nothing, while "f(a,)" adds a and a MissingArg, because a comma promises another argument.
    void ParseArgs(Expr& call) {
        ExpectOp(u"(");
        call.hasParens = true;
        if (IsOp(u")")) {
            Next();
            return;
        }
        for (;;) {
            if (IsOp(u",") || IsOp(u")"))
                call.args.push_back(MakeExpr(Ex::MissingArg, Cur()));
            else
                call.args.push_back(ParseArg());
            if (IsOp(u",")) {
                Next();
                continue;
            }
            break;
        }
        ExpectOp(u")");
    }

    // Starts from a primary expression and wraps it once per index list or member, from left to
    // right, so "a.b(1).c" ends as the member c of the result of a.b(1).
    ExprP ParsePostfix() {
        ExprP e = ParsePrimary();
        for (;;) {
            // Only these kinds can be followed by an argument list. After a literal or a
            // parenthesised expression the '(' is left alone and the caller reports it.
            if (IsOp(u"(") && (e->kind == Ex::Name || e->kind == Ex::Call || e->kind == Ex::Member)) {
                auto c = MakeExpr(Ex::Call, *e);
                c->name = e->kind == Ex::Name ? e->name : u"";
                // A member read with its own argument list ("obj.Item(1)")
                // keeps the Member node and takes the arguments.
                if (e->kind == Ex::Member && !e->hasParens) {
                    ParseArgs(*e);
                    continue;
                }
                c->args.push_back(std::move(e));
                ParseArgs(*c);
                e = std::move(c);
                continue;
            }
            if (IsOp(u".") || IsOp(u"!")) {
                Next();
                // Reserved words are not refused here, so a member may be called End or Next.
                if (!IsIdent()) Fail("Expected: identifier");
                auto m = MakeExpr(Ex::Member, Cur());
                m->name = Cur().upper;
                // name holds the upper-case form for comparing, and value keeps the spelling from
                // the script.
                m->value = Value::Str(Cur().text);
                Next();
                m->args.push_back(std::move(e));
                e = std::move(m);
                continue;
            }
            return e;
        }
    }

    ExprP ParsePrimary() {
        // Stays valid after Next, since only the cursor moves and the token list is not changed
        // while parsing.
        const Token& t = Cur();
        switch (t.kind) {
        case Tok::Number:
        case Tok::String:
        case Tok::Date: {
            auto e = MakeExpr(Ex::Literal, t);
            e->value = t.value;
            Next();
            return e;
        }
        case Tok::Op:
            if ((t.text == u"." || t.text == u"!") && Peek().kind == Tok::Ident) {
                // Outside any With block a leading dot has no object to refer to.
                if (m_withNames.empty()) Fail("Invalid or unqualified reference");
                auto e = MakeExpr(Ex::Name, t);
                e->name = m_withNames.back();
                return e;  // the postfix loop reads ".member"
            }
            if (t.text == u"(") {
                // The parentheses are kept as a node of their own, because a parenthesised
                // argument is passed as a copy and the bare one is not.
                auto e = MakeExpr(Ex::Paren, t);
                Next();
                e->args.push_back(ParseExpr());
                ExpectOp(u")");
                return e;
            }
            Fail("Expected: expression");
        case Tok::Ident: {
            // Starts as a literal; the branches for Nothing and for names change its kind. Empty
            // needs no value set, as a new node already holds it.
            auto e = MakeExpr(Ex::Literal, t);
            if (t.upper == u"TRUE") {
                e->value = Value::Bool(true);
                Next();
                return e;
            }
            if (t.upper == u"FALSE") {
                e->value = Value::Bool(false);
                Next();
                return e;
            }
            if (t.upper == u"EMPTY") {
                Next();
                return e;
            }
            if (t.upper == u"NULL") {
                e->value = Value::Null();
                Next();
                return e;
            }
            if (t.upper == u"NOTHING") {
                e->kind = Ex::Nothing;
                Next();
                return e;
            }
            // Not as an operand ("-Not x", "1 + Not x") takes the rest of
            // the comparison with it, as at the start of an expression.
            if (t.upper == u"NOT") {
                // ParseNot runs here from the bottom of the chain, below the levels ParseExpr
                // counts, so this way down is counted as well.
                DepthGuard g(*this);
                return ParseNot();
            }
            if (IsReserved(t.upper)) Fail("Expected: expression");
            e->kind = Ex::Name;
            e->name = t.upper;
            e->value = Value::Str(t.text);
            Next();
            return e;
        }
        default: Fail("Expected: expression");
        }
    }

    std::vector<Token> m_tokens;
    size_t m_pos = 0;
    int m_depth = 0;
    int m_blockDepth = 0;
    // Grows by one for each With statement of the module and is not reset between procedures.
    int m_withCount = 0;
    // Set by ParseStatementBody after a line number and cleared by ParseStatement.
    bool m_pendingLabel = false;
    // The hidden locals of the With blocks now open, innermost last.
    std::vector<std::u16string> m_withNames;
};

}  // namespace

// The temporary parser owns the tokens, while the tree has its own copies of names and values, so
// neither text nor tokens need to outlive this call.
std::unique_ptr<Module> Parse(std::u16string_view text) { return Parser(Tokenize(text)).ParseModule(); }

// No With block is open here, so an expression that starts with a dot is refused.
ExprP ParseExpression(std::u16string_view text) { return Parser(Tokenize(text)).ParseLoneExpression(); }

}  // namespace plat::basic
