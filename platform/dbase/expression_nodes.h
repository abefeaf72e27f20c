#pragma once
// What a compiled key or filter expression is made of: the values the language computes and the
// tree of nodes that computes them from a raw record, with the text and number rules the nodes
// and the parser share. Internal to the table engine.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dbase/field.h"

namespace platform::dbase::expr {

// Value types of the expression language: 'C' text, 'N' number, 'D' date (YYYYMMDD text),
// 'L' logical. A null (blank numeric, logical or date field) is a value of its type with
// `null` set; text is never null.
struct Value {
  char type = 'C';
  bool null = false;
  bool logical = false;
  double number = 0;
  std::string text;  // 'C' and 'D'
};

struct Node {
  char type = 'C';
  size_t width = 0;  // greatest length of a 'C' result; 8 for 'D'
  virtual ~Node() = default;
  virtual void eval(const uint8_t* rec, Value& out) const = 0;
};

using NodePtr = std::unique_ptr<Node>;

// ---- text and number rules ----

// All blanks or zero bytes.
bool isBlank(const uint8_t* p, size_t n);
// The number a text spells, blanks and zero bytes around it allowed; nullopt when it spells none.
std::optional<double> parseNumber(std::string_view s);
// VAL(): the leading number of the text, 0 when there is none.
double leadingNumber(std::string_view s);
// STR(v, len, dec) into `out`.
void strOf(const Value& v, size_t len, int dec, std::string& out);
// ASCII letters only: other bytes are kept.
void upperInPlace(std::string& s);
void lowerInPlace(std::string& s);
void trimRight(std::string& s);
void trimLeft(std::string& s);
// Text comparison as if the shorter side were padded with blanks (-1, 0, 1).
int compareText(std::string_view a, std::string_view b);

// ---- nodes ----

struct FieldNode : Node {
  uint16_t offset;
  uint8_t length;
  FieldNode(const FieldDef& f, char t) : offset(f.offset), length(f.length) {
    type = t;
    width = t == 'D' ? 8 : f.length;
  }
  void eval(const uint8_t* rec, Value& out) const override {
    const uint8_t* p = rec + offset;
    out.type = type;
    out.null = false;
    switch (type) {
      case 'C':
        out.text.assign(reinterpret_cast<const char*>(p), length);
        break;
      case 'N': {
        auto v = parseNumber(std::string_view(reinterpret_cast<const char*>(p), length));
        out.null = !v;
        out.number = v ? (*v == 0 ? 0.0 : *v) : 0;
        break;
      }
      case 'L': {
        uint8_t c = length ? p[0] : ' ';
        out.null = !std::strchr("TtYyFfNn", c) || c == 0;
        out.logical = c == 'T' || c == 't' || c == 'Y' || c == 'y';
        break;
      }
      case 'D':
        out.null = length < 8 || isBlank(p, length);
        out.text.assign(out.null ? "        " : reinterpret_cast<const char*>(p), 8);
        break;
    }
  }
};

struct LiteralNode : Node {
  Value value;
  std::string source;  // as written, for messages
  explicit LiteralNode(Value v) : value(std::move(v)) {
    type = value.type;
    width = type == 'C' ? value.text.size() : (type == 'D' ? 8 : 0);
  }
  void eval(const uint8_t*, Value& out) const override {
    out.type = value.type;
    out.null = value.null;
    out.logical = value.logical;
    out.number = value.number;
    if (type == 'C' || type == 'D') out.text = value.text;
  }
};

struct NullNode : Node {
  NullNode() { type = '0'; }
  void eval(const uint8_t*, Value& out) const override {
    out.null = true;
    out.type = '0';
  }
};

struct DeletedNode : Node {
  DeletedNode() { type = 'L'; }
  void eval(const uint8_t* rec, Value& out) const override {
    out.type = 'L';
    out.null = false;
    out.logical = rec[0] == '*';
  }
};

struct ArithNode : Node {
  char op;
  NodePtr l, r;
  ArithNode(char o, NodePtr a, NodePtr b) : op(o), l(std::move(a)), r(std::move(b)) {
    type = l->type;
    width = type == 'C' ? l->width + r->width : 0;
  }
  void eval(const uint8_t* rec, Value& out) const override {
    Value b;
    l->eval(rec, out);
    r->eval(rec, b);
    if (type == 'C') {
      if (op == '-') {
        // dBase's "-" joins two texts with the blanks of the first moved to the end.
        size_t kept = out.text.find_last_not_of(' ');
        kept = kept == std::string::npos ? 0 : kept + 1;
        size_t blanks = out.text.size() - kept;
        out.text.resize(kept);
        out.text += b.text;
        out.text.append(blanks, ' ');
      } else {
        out.text += b.text;
      }
      return;
    }
    out.type = 'N';
    if (out.null || b.null) {
      out.null = true;
      return;
    }
    switch (op) {
      case '+':
        out.number += b.number;
        break;
      case '-':
        out.number -= b.number;
        break;
      case '*':
        out.number *= b.number;
        break;
      case '/':
        if (b.number == 0)
          out.null = true;
        else
          out.number /= b.number;
        break;
    }
    if (!std::isfinite(out.number)) out.null = true;
  }
};

struct NegateNode : Node {
  NodePtr a;
  explicit NegateNode(NodePtr x) : a(std::move(x)) { type = 'N'; }
  void eval(const uint8_t* rec, Value& out) const override {
    a->eval(rec, out);
    out.number = out.number == 0 ? 0.0 : -out.number;
  }
};

enum class Fn { Str, Upper, Lower, Dtos, Dtoc, Substr, Right, Trim, Ltrim, Alltrim, Val, Int, Abs };

struct FuncNode : Node {
  Fn fn;
  NodePtr arg;
  size_t a = 0,
         b = 0;  // constant arguments: STR length and decimals; SUBSTR start (0-based) and length
  void eval(const uint8_t* rec, Value& out) const override {
    arg->eval(rec, out);
    switch (fn) {
      case Fn::Str:
        strOf(out, a, static_cast<int>(b), out.text);
        break;
      case Fn::Upper:
        upperInPlace(out.text);
        break;
      case Fn::Lower:
        lowerInPlace(out.text);
        break;
      case Fn::Dtos:
        break;  // a date already holds YYYYMMDD (blanks when null)
      case Fn::Substr:
        if (a >= out.text.size())
          out.text.clear();
        else
          out.text = out.text.substr(a, b);
        break;
      case Fn::Right:
        if (out.text.size() > a) out.text.erase(0, out.text.size() - a);
        break;
      case Fn::Trim:
        trimRight(out.text);
        break;
      case Fn::Ltrim:
        trimLeft(out.text);
        break;
      case Fn::Alltrim:
        trimRight(out.text);
        trimLeft(out.text);
        break;
      case Fn::Val:
        out.number = leadingNumber(out.text);
        out.null = false;
        break;
      case Fn::Dtoc:
        out.text = out.null ? "  /  /  "
                            : out.text.substr(4, 2) + "/" + out.text.substr(6, 2) + "/" +
                                  out.text.substr(2, 2);
        break;
      case Fn::Int:
        out.number = std::trunc(out.number);
        break;
      case Fn::Abs:
        out.number = std::fabs(out.number);
        break;
    }
    out.type = type;
    if (type == 'C') out.null = false;
  }
};

struct IifNode : Node {
  NodePtr cond, yes, no;
  IifNode(NodePtr c, NodePtr a, NodePtr b)
      : cond(std::move(c)), yes(std::move(a)), no(std::move(b)) {
    type = yes->type;
    width = std::max(yes->width, no->width);
  }
  void eval(const uint8_t* rec, Value& out) const override {
    cond->eval(rec, out);
    (!out.null && out.logical ? yes : no)->eval(rec, out);
  }
};

enum class Rel { Eq, Ne, Lt, Gt, Le, Ge, Contains };

struct CompareNode : Node {
  Rel rel;
  NodePtr l, r;
  bool nullTest;  // one side is NULL: "= NULL" tests for a blank value of any type
  CompareNode(Rel op, NodePtr a, NodePtr b) : rel(op), l(std::move(a)), r(std::move(b)) {
    type = 'L';
    nullTest = l->type == '0' || r->type == '0';
    if (l->type == '0') std::swap(l, r);
  }
  void eval(const uint8_t* rec, Value& out) const override {
    Value b;
    l->eval(rec, out);
    bool result;
    if (nullTest) {
      bool blank =
          out.null || (out.type == 'C' && out.text.find_first_not_of(' ') == std::string::npos);
      out.type = 'L';
      out.null = false;
      out.logical = rel == Rel::Eq ? blank : !blank;
      return;
    }
    r->eval(rec, b);
    if (rel == Rel::Contains) {
      result = out.text.empty() || b.text.find(out.text) != std::string::npos;
    } else if (out.null || b.null) {
      // A null equals only another null; it is neither less nor greater than anything.
      bool both = out.null && b.null;
      result = rel == Rel::Eq ? both : rel == Rel::Ne ? !both : false;
    } else {
      int c;
      switch (out.type) {
        case 'N':
          c = out.number < b.number ? -1 : out.number > b.number ? 1 : 0;
          break;
        case 'L':
          c = int(out.logical) - int(b.logical);
          break;
        default:
          c = compareText(out.text, b.text);
          break;
      }
      switch (rel) {
        case Rel::Eq:
          result = c == 0;
          break;
        case Rel::Ne:
          result = c != 0;
          break;
        case Rel::Lt:
          result = c < 0;
          break;
        case Rel::Gt:
          result = c > 0;
          break;
        case Rel::Le:
          result = c <= 0;
          break;
        default:
          result = c >= 0;
          break;
      }
    }
    out.type = 'L';
    out.null = false;
    out.logical = result;
  }
};

struct LogicNode : Node {
  char op;  // '&', '|', '!'
  NodePtr l, r;
  LogicNode(char o, NodePtr a, NodePtr b) : op(o), l(std::move(a)), r(std::move(b)) { type = 'L'; }
  void eval(const uint8_t* rec, Value& out) const override {
    l->eval(rec, out);
    bool a = !out.null && out.logical;
    bool v;
    if (op == '!') {
      v = !a;
    } else if (op == '&') {
      v = a;
      if (a) {
        r->eval(rec, out);
        v = !out.null && out.logical;
      }
    } else {
      v = a;
      if (!a) {
        r->eval(rec, out);
        v = !out.null && out.logical;
      }
    }
    out.type = 'L';
    out.null = false;
    out.logical = v;
  }
};

}  // namespace platform::dbase::expr
