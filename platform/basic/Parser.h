// The parser of the Basic script language: tokens to the syntax tree of a
// module (declarations, Sub and Function procedures, their statements).
#pragma once

#include "platform/basic/Ast.h"

namespace plat::basic {

// Parses a whole module; throws BasicError (number kErrSyntax) with the line
// and column of the first token it cannot use.
std::unique_ptr<Module> Parse(std::u16string_view text);

// Parses one expression (the text of Eval); the same errors.
ExprP ParseExpression(std::u16string_view text);

}  // namespace plat::basic
