#pragma once
// The parser of key and filter expressions: text to a tree of nodes, checked against the
// table's fields. Internal to the table engine.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbase/expression_nodes.h"
#include "platform/dbase/field.h"

namespace platform::dbase::expr {

// Compiles `text`; a fault is a DbError naming `what` ("Key expression", "Filter"), the text and
// the position.
NodePtr parseExpression(std::string_view text, const std::vector<FieldDef>& fields,
                        const char* what);

// The DbError of a fault found at `pos` of `text`, worded as the parser words its own.
[[noreturn]] void expressionFault(const char* what, std::string_view text, size_t pos,
                                  const std::string& msg);

// "character", "numeric", "date", "logical" or "null".
const char* typeName(char t);

}  // namespace platform::dbase::expr
