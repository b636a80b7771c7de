// Tokens of the Basic script language and the lexer that splits a module
// text into them: case-insensitive keywords, " _" line continuation, ' and
// Rem comments, numeric literals (&H, &O, type suffixes), "" in strings and
// #date# literals.
#pragma once

#include "platform/basic/Value.h"

#include <string>
#include <vector>

namespace plat::basic {

enum class Tok {
    End,  // end of the text
    Eol,  // end of a statement (new line or ':')
    Ident,  // a name; text is its spelling, upper holds the upper-case form
    Number,  // numeric literal; value holds it with its type
    String,
    Date,
    Op,  // operator or punctuation; text holds it ("<=", "(", ".")
};

struct Token {
    Tok kind = Tok::End;
    std::u16string text;
    std::u16string upper;
    Value value;
    char16_t suffix = 0;  // type suffix of a name (% & ! # $ @), 0 without
    bool lineStart = false;  // the first token of its line (a line number may stand there)
    int line = 1;
    int col = 1;
};

// The upper-case form of a name as Token::upper holds it: only a-z change,
// so that a name given from outside finds what the module declared.
std::u16string UpperName(std::u16string_view name);

// Splits the whole text; throws BasicError (syntax, with line and column) on
// an unterminated string or date, or a character the language does not use.
std::vector<Token> Tokenize(std::u16string_view text);

}  // namespace plat::basic
