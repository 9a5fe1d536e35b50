// The tree behind an Expression. Only the engine looks inside (the relation planner reads it
// to match query parts and sorts against index tags); callers use Expression.
#pragma once

#include <memory>

#include "db/xbase/Expression.h"

namespace mv::xbase {

enum class NodeKind : uint8_t {
  Literal, Field, Deleted, Upper, Str,
  Not, And, Or,
  Negate,
  Add, Subtract, Multiply, Divide,
  Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, Contains
};

struct ExprNode {
  NodeKind kind = NodeKind::Literal;
  ValueType type = ValueType::Logical;
  int length = 0;            // declared length of a character result; -1 = variable (memo)
  int depth = 1;             // height of the subtree
  Value literal;             // Literal
  int field = -1;            // Field: index in the record
  char fieldType = 'C';      // Field: the field's type letter
  std::string fieldName;     // Field: the field's name as the table spells it
  int width = 10;            // Str
  int decimals = 0;          // Str
  std::shared_ptr<const ExprNode> left;   // operand of unary nodes and functions
  std::shared_ptr<const ExprNode> right;
};

}  // namespace mv::xbase
