#pragma once
// Key expressions (what an index tag sorts by) and filter expressions (which rows a cursor
// shows), compiled once against a table's field list and then evaluated on raw record buffers.
//
// The language (dBase's, as far as keys and filters need it):
//  - field names in any case; 'text' or "text" (a doubled quote stands for one quote);
//    numbers such as 3, -1.25, .5; TRUE/FALSE/.T./.F./.Y./.N.; NULL.
//  - functions STR(n[,len[,dec]]) (default 10, 0; rounds half away from zero, drops decimals
//    that do not fit, then fills with '*'), UPPER, LOWER (ASCII letters only: other bytes are
//    kept), DTOS, DTOC (MM/DD/YY), SUBSTR(s,start[,len]), LEFT, RIGHT, TRIM/RTRIM, LTRIM,
//    ALLTRIM, VAL, INT, ABS, IIF(cond,a,b), DELETED().
//    Lengths and positions must be written as numbers, so that every key has a fixed width.
//  - + joins texts or adds numbers, - (texts: the blanks of the first move to the end) * /;
//    a number and a text do not mix (STR() converts).
//  - = == <> # != < > <= >= and $ (contained in); NOT ! .NOT., AND .AND., OR .OR. in this
//    order of binding; parentheses.
// Comparison:
//  - text compares byte by byte (unsigned, case kept), trailing blanks never count: FIELD = 'abc'
//    holds when the field is "abc" followed by blanks. There is no partial (prefix) match:
//    FIELD = 'ab' does not hold for "abc".
//  - a constant is converted to the type of the other side: '3' to a number, 0/1 and 'T'/'F'/
//    'TRUE'/'FALSE' to a logical, 'YYYYMMDD', 'YYYY-MM-DD' or 'MM/DD/YYYY' to a date. Any other
//    mix of types is an error at compile time, never a silently empty result.
//  - a blank numeric, logical or date field is null. A null equals only another null (or NULL),
//    is unequal to every value, and is neither less nor greater than anything; so KEY <> 1 holds
//    for a blank KEY and KEY < 5 does not. A bare logical field that is null counts as false.
//    FIELD = NULL holds for a null field and for an all-blank text field.
//  - arithmetic with a null gives a null; STR() of a null is blanks; VAL() of no number is 0.
// Keys: a numeric result is an 'N' key of 8 bytes (encodeNumber), a date an 'D' key of 8 bytes
// (YYYYMMDD, blanks when null), anything else a 'C' key of the expression's greatest width
// (at most 100), blank-padded. Logical results cannot be keys.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbase/field.h"

namespace platform::dbase {

namespace expr {
struct Node;
}

class KeyExpression {
 public:
  // Throws DbError naming the text and the position of the fault.
  static std::unique_ptr<KeyExpression> compile(std::string_view text,
                                                const std::vector<FieldDef>& fields);
  ~KeyExpression();

  char type() const { return type_; }  // 'C' character, 'N' numeric, 'D' date
  size_t length() const { return length_; }
  // Appends the encoded key; encoded keys order correctly with memcmp / std::string compare.
  void evaluate(const uint8_t* record, std::string& out) const;
  // Encoding of a lookup value for an 'N' key (8 bytes; a null sorts before every number).
  static std::string encodeNumber(double v);
  static std::string encodeNull();
  // Pads with blanks or truncates; raw 8-bit bytes.
  static std::string encodeText(std::string_view raw, size_t length);

 private:
  KeyExpression() = default;
  std::unique_ptr<expr::Node> root_;
  char type_ = 'C';
  size_t length_ = 0;
  bool plainField_ = false;  // a single character field: the key is its bytes
  uint16_t fieldOffset_ = 0;
};

class FilterExpression {
 public:
  static std::unique_ptr<FilterExpression> compile(std::string_view text,
                                                   const std::vector<FieldDef>& fields);
  ~FilterExpression();
  bool matches(const uint8_t* record) const;

 private:
  FilterExpression() = default;
  std::unique_ptr<expr::Node> root_;
};

}  // namespace platform::dbase
