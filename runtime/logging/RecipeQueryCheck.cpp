// A small tokenizer of the SQL the recipe texts may hold, and the three
// checks on it.
#include "platform/platform.h"

#include "runtime/logging/RecipeQueryCheck.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/logging/Report.h"

#include <cwctype>
#include <set>
#include <string>
#include <vector>

namespace {

enum class Tok { Name, Quoted, Text, Number, Symbol };

struct Token {
    Tok kind;
    std::u16string text;  // names upper-cased for keywords, brackets removed
};

std::u16string Upper(std::u16string s) {
    for (auto& c : s) c = char16_t(std::towupper(wint_t(c)));
    return s;
}

bool IsNameChar(char16_t c) { return c == u'_' || std::iswalnum(wint_t(c)); }

bool Tokenize(const CString& input, std::vector<Token>& out, CString* why) {
    const std::u16string s(input.GetString());
    const char16_t open = GetGlobalData().m_chSQLOpenBracket, close = GetGlobalData().m_chSQLCloseBracket;
    auto fail = [&](const char16_t* reason) {
        if (why) *why = reason;
        return false;
    };
    for (size_t i = 0; i < s.size();) {
        const char16_t c = s[i];
        if (std::iswspace(wint_t(c))) {
            ++i;
        } else if (c == u'\'') {
            std::u16string text;
            ++i;
            for (;;) {
                if (i >= s.size()) return fail(u"unterminated text");
                if (s[i] == u'\'') {
                    if (i + 1 < s.size() && s[i + 1] == u'\'') {
                        text += u'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += s[i++];
            }
            out.push_back({Tok::Text, text});
        } else if (c == open || c == u'"') {
            const char16_t end = c == open ? close : u'"';
            std::u16string text;
            ++i;
            for (;;) {
                if (i >= s.size()) return fail(u"unterminated name");
                if (s[i] == end) {
                    if (i + 1 < s.size() && s[i + 1] == end) {
                        text += end;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += s[i++];
            }
            out.push_back({Tok::Quoted, text});
        } else if (std::iswdigit(wint_t(c)) || (c == u'.' && i + 1 < s.size() && std::iswdigit(wint_t(s[i + 1])))) {
            size_t j = i;
            while (j < s.size() && (std::iswdigit(wint_t(s[j])) || s[j] == u'.')) ++j;
            if (j < s.size() && (s[j] == u'e' || s[j] == u'E')) {
                ++j;
                if (j < s.size() && (s[j] == u'+' || s[j] == u'-')) ++j;
                while (j < s.size() && std::iswdigit(wint_t(s[j]))) ++j;
            }
            if (j < s.size() && IsNameChar(s[j])) return fail(u"malformed number");
            out.push_back({Tok::Number, s.substr(i, j - i)});
            i = j;
        } else if (IsNameChar(c)) {
            size_t j = i;
            while (j < s.size() && IsNameChar(s[j])) ++j;
            out.push_back({Tok::Name, s.substr(i, j - i)});
            i = j;
        } else {
            if (c == u';') return fail(u"a second statement");
            if ((c == u'-' && i + 1 < s.size() && s[i + 1] == u'-') ||
                (c == u'/' && i + 1 < s.size() && s[i + 1] == u'*'))
                return fail(u"a comment");
            static const std::u16string two[] = {u"<>", u"!=", u"<=", u">="};
            bool matched = false;
            for (const auto& op : two)
                if (s.compare(i, 2, op) == 0) {
                    out.push_back({Tok::Symbol, op});
                    i += 2;
                    matched = true;
                    break;
                }
            if (matched) continue;
            static const std::u16string one = u"=<>+-*/(),%{}";
            if (one.find(c) == std::u16string::npos) return fail(u"an unexpected character");
            out.push_back({Tok::Symbol, std::u16string(1, c)});
            ++i;
        }
    }
    return true;
}

// The recipe's column names without brackets, upper-cased.
std::set<std::u16string> ColumnNames(const CReport& r) {
    std::set<std::u16string> names;
    auto add = [&](CString name) {
        const CString open(GetGlobalData().m_chSQLOpenBracket), close(GetGlobalData().m_chSQLCloseBracket);
        if (name.GetLength() >= 2 && name.Left(1) == open && name.Right(1) == close) {
            name = name.Mid(1, name.GetLength() - 2);
            name.Replace(close + close, close);
        }
        names.insert(Upper(std::u16string(name.GetString())));
    };
    add(r.QuotedTimeCol);
    add(r.QuotedMSecCol);
    add(r.QuotedLocalTimeCol);
    add(r.QuotedUserCol);
    if (!r.IsRecipe) add(r.QuotedReasonCol);
    for (CReportColumn* c : r.Columns) {
        add(c->GetSQLName());
        if (c->AddQualityCol) add(c->GetQualityColName());
        if (c->AddTimeStampCol) add(c->GetTimeStampColName());
        if (c->AddNumUpdatesCol) add(c->GetNumUpdatesColName());
    }
    return names;
}

const std::set<std::u16string>& ConditionWords() {
    static const std::set<std::u16string> words = {u"AND",     u"OR",     u"NOT",  u"LIKE",  u"IN", u"IS", u"NULL",
                                                   u"BETWEEN", u"ESCAPE", u"TRUE", u"FALSE", u"TS", u"D",  u"T"};
    return words;
}

// Every name is a column of the recipe or one of the allowed words;
// parentheses balance.
bool CheckTokens(const CReport& r, const std::vector<Token>& tokens, size_t from, size_t to,
                 const std::set<std::u16string>& extra, CString* why) {
    const auto columns = ColumnNames(r);
    int depth = 0;
    for (size_t i = from; i < to; ++i) {
        const Token& t = tokens[i];
        const std::u16string upper = Upper(t.text);
        if (t.kind == Tok::Name) {
            if (columns.count(upper) || ConditionWords().count(upper) || extra.count(upper)) continue;
            if (why) *why = CString(u"an unknown name: ") + t.text.c_str();
            return false;
        }
        if (t.kind == Tok::Quoted && !columns.count(upper)) {
            if (why) *why = CString(u"an unknown name: ") + t.text.c_str();
            return false;
        }
        if (t.kind == Tok::Symbol && t.text == u"(") ++depth;
        if (t.kind == Tok::Symbol && t.text == u")" && --depth < 0) break;
    }
    if (depth != 0) {
        if (why) *why = u"unbalanced parentheses";
        return false;
    }
    return true;
}

bool IsWord(const Token& t, const char16_t* word) { return t.kind == Tok::Name && Upper(t.text) == word; }

bool IsTable(const CReport& r, const Token& t) {
    if (t.kind != Tok::Name && t.kind != Tok::Quoted) return false;
    return Upper(t.text) == Upper(std::u16string(r.GetTableName().GetString()));
}

}  // namespace

bool IsRecipeCondition(const CReport& recipe, const CString& text, CString* why) {
    std::vector<Token> tokens;
    if (!Tokenize(text, tokens, why)) return false;
    return CheckTokens(recipe, tokens, 0, tokens.size(), {}, why);
}

bool IsRecipeSortList(const CReport& recipe, const CString& text, CString* why) {
    std::vector<Token> tokens;
    if (!Tokenize(text, tokens, why)) return false;
    const auto columns = ColumnNames(recipe);
    // column [ASC|DESC] {, column [ASC|DESC]}
    bool expectColumn = true;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (expectColumn) {
            if ((t.kind != Tok::Name && t.kind != Tok::Quoted) || !columns.count(Upper(t.text))) {
                if (why) *why = u"not a column of the recipe";
                return false;
            }
            expectColumn = false;
            if (i + 1 < tokens.size() && (IsWord(tokens[i + 1], u"ASC") || IsWord(tokens[i + 1], u"DESC"))) ++i;
        } else if (t.kind == Tok::Symbol && t.text == u",") {
            expectColumn = true;
        } else {
            if (why) *why = u"not a sort list";
            return false;
        }
    }
    if (expectColumn && !tokens.empty()) {
        if (why) *why = u"not a sort list";
        return false;
    }
    return true;
}

bool IsRecipeStatement(const CReport& recipe, const CString& text, CString* why) {
    std::vector<Token> tokens;
    if (!Tokenize(text, tokens, why)) return false;
    auto refuse = [&](const char16_t* reason) {
        if (why) *why = reason;
        return false;
    };
    if (tokens.empty()) return refuse(u"an empty statement");
    const std::set<std::u16string> tail = {u"WHERE", u"ORDER", u"BY", u"ASC", u"DESC"};
    if (IsWord(tokens[0], u"SELECT")) {
        size_t i = 1;
        if (i < tokens.size() && IsWord(tokens[i], u"DISTINCT")) ++i;
        const size_t listStart = i;
        while (i < tokens.size() && !IsWord(tokens[i], u"FROM")) ++i;
        if (i + 1 >= tokens.size()) return refuse(u"no table");
        if (!(listStart + 1 == i && tokens[listStart].text == u"*") &&
            !CheckTokens(recipe, tokens, listStart, i, {}, why))
            return false;
        if (!IsTable(recipe, tokens[i + 1])) return refuse(u"not the recipe's table");
        return CheckTokens(recipe, tokens, i + 2, tokens.size(), tail, why);
    }
    if (IsWord(tokens[0], u"DELETE")) {
        if (tokens.size() < 3 || !IsWord(tokens[1], u"FROM") || !IsTable(recipe, tokens[2]))
            return refuse(u"not the recipe's table");
        return CheckTokens(recipe, tokens, 3, tokens.size(), {u"WHERE"}, why);
    }
    if (IsWord(tokens[0], u"UPDATE")) {
        if (tokens.size() < 3 || !IsTable(recipe, tokens[1]) || !IsWord(tokens[2], u"SET"))
            return refuse(u"not the recipe's table");
        return CheckTokens(recipe, tokens, 3, tokens.size(), {u"WHERE"}, why);
    }
    return refuse(u"not a SELECT, UPDATE or DELETE");
}

bool IsDefinitionSelect(const CReport& definition, const CString& text, CString* why) {
    std::vector<Token> tokens;
    if (!Tokenize(text, tokens, why)) return false;
    if (tokens.empty() || !IsWord(tokens[0], u"SELECT")) {
        if (why) *why = u"not a SELECT";
        return false;
    }
    return IsRecipeStatement(definition, text, why);
}
