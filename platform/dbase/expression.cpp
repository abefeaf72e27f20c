/*
 * Compiles the text of index keys and filters into node trees and evaluates them on raw record
 * bytes. Both kinds of expression go through parseExpression, after which compile accepts or
 * refuses the type of the root node. Keys come out as bytes of a fixed length per expression, with
 * numbers encoded so that plain byte comparison gives their numeric order. Filters come out as a
 * yes or no.
 */
#include "platform/dbase/expression.h"

#include <bit>
#include <cmath>

#include "platform/dbase/expression_nodes.h"
#include "platform/dbase/expression_parser.h"

namespace platform::dbase {

using expr::expressionFault;
using expr::FieldNode;
using expr::NodePtr;
using expr::parseExpression;
using expr::typeName;
using expr::Value;

namespace {

constexpr size_t kMaxKeyLength = 100;  // the longest key a production index tag can hold

}  // namespace

// ---- KeyExpression ----

KeyExpression::~KeyExpression() = default;

// Numbers and dates take 8 bytes; a text key takes the width of its root node, which must be 1 to
// 100. Checking this here lets evaluate work without checks of its own.
std::unique_ptr<KeyExpression> KeyExpression::compile(std::string_view text,
                                                      const std::vector<FieldDef>& fields) {
  constexpr const char* what = "Key expression";
  NodePtr root = parseExpression(text, fields, what);
  std::unique_ptr<KeyExpression> k(new KeyExpression());
  switch (root->type) {
    case 'N':
    case 'D':
      k->type_ = root->type;
      k->length_ = 8;
      break;
    case 'C':
      k->type_ = 'C';
      k->length_ = root->width;
      if (k->length_ == 0) expressionFault(what, text, 0, "the key is always empty");
      if (k->length_ > kMaxKeyLength)
        expressionFault(what, text, 0,
                        "the key is " + std::to_string(k->length_) + " bytes long, more than " +
                            std::to_string(kMaxKeyLength));
      break;
    default:
      expressionFault(what, text, 0,
                      std::string("a ") + typeName(root->type) + " value cannot be an index key");
  }
  // A text key that is just a field can be copied straight from the record. Numeric and date
  // fields are left out, as they have to go through eval.
  if (auto* f = dynamic_cast<const FieldNode*>(root.get()); f && k->type_ == 'C') {
    k->plainField_ = true;
    k->fieldOffset_ = f->offset;
  }
  k->root_ = std::move(root);
  return k;
}

// Appends to `out` without clearing it, so a caller reusing a string must empty it first.
void KeyExpression::evaluate(const uint8_t* record, std::string& out) const {
  if (plainField_) {
    out.append(reinterpret_cast<const char*>(record + fieldOffset_), length_);
    return;
  }
  Value v;
  root_->eval(record, v);
  switch (type_) {
    case 'N':
      out += v.null ? encodeNull() : encodeNumber(v.number);
      break;
    case 'D':
      out += v.text;
      break;
    default:
      // Pads or cuts the text to the compiled length, since a computed value may be shorter than
      // the width of its node.
      v.text.resize(length_, ' ');
      out += v.text;
  }
}

// Eight zero bytes sort before every encoded number.
std::string KeyExpression::encodeNull() {
  return std::string(8, '\0');
}

std::string KeyExpression::encodeNumber(double v) {
  // IEEE order made byte order: flip every bit of a negative number, only the sign bit of a
  // positive one. No number encodes to all zero bytes, which is left to the null.
  if (std::isnan(v)) return encodeNull();
  // Without this, -0 would encode as 7F FF ... and 0 as 80 00 ..., two different keys for equal
  // numbers.
  if (v == 0) v = 0.0;  // -0 sorts with 0
  uint64_t bits = std::bit_cast<uint64_t>(v);
  // For example 1.0 goes from 3FF0... to BFF0..., -1.0 from BFF0... to 400F FFFF..., and -2.0 from
  // C000... to 3FFF FFFF..., so the bytes order them -2, -1, 1.
  bits = (bits & (uint64_t{1} << 63)) ? ~bits : bits | (uint64_t{1} << 63);
  std::string out(8, '\0');
  // The highest byte goes first, as byte comparison decides on the first difference.
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(bits >> (56 - 8 * i));
  return out;
}

// Cuts or pads in the same way as evaluate does for text: "AB" at length 4 becomes "AB" and two
// spaces.
std::string KeyExpression::encodeText(std::string_view raw, size_t length) {
  std::string out(raw.substr(0, length));
  out.resize(length, ' ');
  return out;
}

// ---- FilterExpression ----

FilterExpression::~FilterExpression() = default;

std::unique_ptr<FilterExpression> FilterExpression::compile(std::string_view text,
                                                            const std::vector<FieldDef>& fields) {
  constexpr const char* what = "Filter";
  NodePtr root = parseExpression(text, fields, what);
  if (root->type != 'L')
    expressionFault(
        what, text, 0,
        std::string("the filter is a ") + typeName(root->type) + " value, not a condition");
  std::unique_ptr<FilterExpression> f(new FilterExpression());
  f->root_ = std::move(root);
  return f;
}

bool FilterExpression::matches(const uint8_t* record) const {
  Value v;
  root_->eval(record, v);
  // A condition that evaluates to null does not match.
  return !v.null && v.logical;
}

}  // namespace platform::dbase
