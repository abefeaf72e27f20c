#include "platform/dbase/expression.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

namespace platform::dbase {

// Value types of the expression language: 'C' text, 'N' number, 'D' date (YYYYMMDD text),
// 'L' logical. A null (blank numeric, logical or date field) is a value of its type with
// `null` set; text is never null.
namespace expr {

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

}  // namespace expr

namespace {

using expr::Node;
using expr::Value;
using NodePtr = std::unique_ptr<Node>;

bool isBlank(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != ' ' && p[i] != 0) return false;
  return true;
}

// Locale-independent: a Qt program sets the C locale from the environment, which would change
// what strtod accepts.
std::optional<double> parseNumber(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == 0)) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  if (s.front() == '+') s.remove_prefix(1);
  if (!s.empty() && s.size() <= 15 &&
      std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    int64_t whole = 0;  // the usual case, without the decimal conversion
    for (char c : s) whole = whole * 10 + (c - '0');
    return static_cast<double>(whole);
  }
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || std::isnan(v)) return std::nullopt;
  return v;
}

// VAL(): the leading number of the text, 0 when there is none.
double leadingNumber(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  bool neg = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  size_t n = 0;
  while (n < s.size() && std::isdigit(static_cast<unsigned char>(s[n]))) ++n;
  if (n < s.size() && s[n] == '.') {
    ++n;
    while (n < s.size() && std::isdigit(static_cast<unsigned char>(s[n]))) ++n;
  }
  double v = 0;
  if (n > 0) std::from_chars(s.data(), s.data() + n, v, std::chars_format::fixed);
  return neg ? -v : v;
}

// Rounds the decimal text of v half away from zero to `dec` places, as dBase does on the
// number it shows, not on the nearest binary fraction (2.5 -> 3, 1.005 -> 1.01).
// Writes |v| rounded to `dec` places (with its sign) into buf and returns the length.
size_t formatFixed(double v, int dec, char* buf, size_t cap) {
  if (std::fabs(v) < 1e15 && v == std::trunc(v) && cap >= 32 + static_cast<size_t>(dec)) {
    // Whole numbers, the usual case, without the decimal conversion.
    auto res = std::to_chars(buf, buf + cap, static_cast<int64_t>(v));
    size_t n = static_cast<size_t>(res.ptr - buf);
    if (dec > 0) {
      buf[n++] = '.';
      for (int i = 0; i < dec; ++i) buf[n++] = '0';
    }
    return n;
  }
  char digits[400];
  auto res = std::to_chars(digits, digits + sizeof digits, std::fabs(v), std::chars_format::fixed);
  const size_t n = static_cast<size_t>(res.ptr - digits);
  const char* dot = static_cast<const char*>(std::memchr(digits, '.', n));
  const size_t intLen = dot ? static_cast<size_t>(dot - digits) : n;
  const size_t fracLen = dot ? n - intLen - 1 : 0;
  // all := integer digits and `dec` fraction digits, one spare place in front for a carry.
  char all[400 + 256];
  size_t len = 1;
  all[0] = '0';
  std::memcpy(all + len, digits, intLen);
  len += intLen;
  for (int i = 0; i < dec; ++i)
    all[len++] = static_cast<size_t>(i) < fracLen ? digits[intLen + 1 + i] : '0';
  if (static_cast<size_t>(dec) < fracLen && digits[intLen + 1 + dec] >= '5') {
    size_t i = len - 1;
    while (all[i] == '9') all[i--] = '0';
    ++all[i];
  }
  size_t from = all[0] == '0' ? 1 : 0;
  bool zero = std::all_of(all + from, all + len, [](char c) { return c == '0'; });
  size_t out = 0;
  if (v < 0 && !zero && out < cap) buf[out++] = '-';
  for (size_t i = from; i < len && out < cap; ++i) {
    if (dec > 0 && i == len - static_cast<size_t>(dec) && out < cap) buf[out++] = '.';
    if (out < cap) buf[out++] = all[i];
  }
  return out;
}

void strOf(const Value& v, size_t len, int dec, std::string& out) {
  if (v.null) {
    out.assign(len, ' ');
    return;
  }
  char buf[700];
  for (int d = dec; d >= 0; --d) {
    size_t n = formatFixed(v.number, d, buf, sizeof buf);
    if (n <= len) {
      out.assign(len - n, ' ');
      out.append(buf, n);
      return;
    }
  }
  out.assign(len, '*');
}

void upperInPlace(std::string& s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}
void lowerInPlace(std::string& s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}
void trimRight(std::string& s) {
  size_t n = s.find_last_not_of(' ');
  s.resize(n == std::string::npos ? 0 : n + 1);
}
void trimLeft(std::string& s) {
  size_t n = s.find_first_not_of(' ');
  s.erase(0, n == std::string::npos ? s.size() : n);
}

// Text comparison as if the shorter side were padded with blanks: trailing blanks never matter,
// and the order agrees with the blank-padded index keys. Bytes compare unsigned.
int compareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  if (int c = std::memcmp(a.data(), b.data(), n)) return c < 0 ? -1 : 1;
  std::string_view rest = a.size() > n ? a.substr(n) : b.substr(n);
  int sign = a.size() > n ? 1 : -1;
  for (char ch : rest) {
    auto u = static_cast<unsigned char>(ch);
    if (u != ' ') return u > ' ' ? sign : -sign;
  }
  return 0;
}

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

// ---- parser ----

enum class Tok {
  End,
  Ident,
  Number,
  String,
  LParen,
  RParen,
  Comma,
  Plus,
  Minus,
  Star,
  Slash,
  Rel,
  And,
  Or,
  Not,
  True,
  False,
  Null
};

struct Token {
  Tok kind = Tok::End;
  size_t pos = 0;
  std::string text;  // identifier (upper case), string contents, number text
  Rel rel = Rel::Eq;
};

const char* typeName(char t) {
  switch (t) {
    case 'C':
      return "character";
    case 'N':
      return "numeric";
    case 'D':
      return "date";
    case 'L':
      return "logical";
    default:
      return "null";
  }
}

class Parser {
 public:
  Parser(std::string_view text, const std::vector<FieldDef>& fields, const char* what)
      : text_(text), fields_(fields), what_(what) {
    advance();
  }

  NodePtr parseAll() {
    NodePtr n = parseOr();
    if (tok_.kind != Tok::End) fail(tok_.pos, "unexpected '" + tokenText() + "'");
    return n;
  }

  // Deep nesting would exhaust the stack of the recursive parser and evaluator.
  struct Nest {
    Parser& p;
    Nest(Parser& parser, size_t pos) : p(parser) {
      if (++p.depth_ > kMaxDepth)
        p.fail(pos, "nested more than " + std::to_string(kMaxDepth) + " levels deep");
      if (++p.nodes_ > kMaxNodes) p.fail(pos, "more than " + std::to_string(kMaxNodes) + " terms");
    }
    ~Nest() { --p.depth_; }
  };
  static constexpr int kMaxDepth = 64;
  static constexpr int kMaxNodes = 1000;

  [[noreturn]] void fail(size_t pos, const std::string& msg) const {
    throw DbError(std::string(what_) + " \"" + std::string(text_) + "\": " + msg + " at position " +
                  std::to_string(pos + 1));
  }

 private:
  std::string tokenText() const {
    if (tok_.kind == Tok::End) return "end of text";
    size_t end = pos_;
    return std::string(text_.substr(tok_.pos, end - tok_.pos));
  }

  static bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
  static bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

  static std::string upper(std::string_view s) {
    std::string u(s);
    upperInPlace(u);
    return u;
  }

  void advance() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    tok_ = Token{};
    tok_.pos = pos_;
    if (pos_ >= text_.size()) return;
    char c = text_[pos_];
    auto two = [&](const char* s) { return text_.substr(pos_, 2) == s; };
    auto rel = [&](Rel r, size_t n) {
      tok_.kind = Tok::Rel;
      tok_.rel = r;
      pos_ += n;
    };
    if (c == '\'' || c == '"') {
      ++pos_;
      std::string s;
      for (;;) {
        if (pos_ >= text_.size()) fail(tok_.pos, "text literal is not closed");
        if (text_[pos_] == c) {
          // A doubled delimiter stands for one delimiter character inside the text.
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == c) {
            s += c;
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        s += text_[pos_++];
      }
      tok_.kind = Tok::String;
      tok_.text = std::move(s);
      return;
    }
    if (c == '.') {
      // .T. .F. .Y. .N. .AND. .OR. .NOT. or a number such as .5
      size_t e = pos_ + 1;
      while (e < text_.size() && std::isalpha(static_cast<unsigned char>(text_[e]))) ++e;
      if (e > pos_ + 1 && e < text_.size() && text_[e] == '.') {
        std::string w = upper(text_.substr(pos_ + 1, e - pos_ - 1));
        Tok k = Tok::End;
        if (w == "T" || w == "Y") k = Tok::True;
        if (w == "F" || w == "N") k = Tok::False;
        if (w == "AND") k = Tok::And;
        if (w == "OR") k = Tok::Or;
        if (w == "NOT") k = Tok::Not;
        if (k == Tok::End) fail(pos_, "unknown word ." + w + ".");
        tok_.kind = k;
        pos_ = e + 1;
        return;
      }
    }
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && pos_ + 1 < text_.size() &&
         std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
      size_t e = pos_;
      while (e < text_.size() && std::isdigit(static_cast<unsigned char>(text_[e]))) ++e;
      if (e < text_.size() && text_[e] == '.') {
        ++e;
        while (e < text_.size() && std::isdigit(static_cast<unsigned char>(text_[e]))) ++e;
      }
      if (e < text_.size() && identChar(text_[e])) fail(pos_, "malformed number");
      tok_.kind = Tok::Number;
      tok_.text = std::string(text_.substr(pos_, e - pos_));
      pos_ = e;
      return;
    }
    if (identStart(c)) {
      size_t e = pos_;
      while (e < text_.size() && identChar(text_[e])) ++e;
      std::string w = upper(text_.substr(pos_, e - pos_));
      pos_ = e;
      // These words are reserved: a field of such a name cannot be used in an expression.
      tok_.kind = Tok::Ident;
      if (w == "AND") tok_.kind = Tok::And;
      if (w == "OR") tok_.kind = Tok::Or;
      if (w == "NOT") tok_.kind = Tok::Not;
      if (w == "TRUE") tok_.kind = Tok::True;
      if (w == "FALSE") tok_.kind = Tok::False;
      if (w == "NULL") tok_.kind = Tok::Null;
      tok_.text = std::move(w);
      return;
    }
    switch (c) {
      case '(':
        tok_.kind = Tok::LParen;
        ++pos_;
        return;
      case ')':
        tok_.kind = Tok::RParen;
        ++pos_;
        return;
      case ',':
        tok_.kind = Tok::Comma;
        ++pos_;
        return;
      case '+':
        tok_.kind = Tok::Plus;
        ++pos_;
        return;
      case '-':
        tok_.kind = Tok::Minus;
        ++pos_;
        return;
      case '*':
        tok_.kind = Tok::Star;
        ++pos_;
        return;
      case '/':
        tok_.kind = Tok::Slash;
        ++pos_;
        return;
      case '$':
        return rel(Rel::Contains, 1);
      case '#':
        return rel(Rel::Ne, 1);
      case '=':
        return rel(Rel::Eq, two("==") ? 2 : 1);
      case '<':
        if (two("<>")) return rel(Rel::Ne, 2);
        if (two("<=")) return rel(Rel::Le, 2);
        return rel(Rel::Lt, 1);
      case '>':
        if (two(">=")) return rel(Rel::Ge, 2);
        return rel(Rel::Gt, 1);
      case '!':
        if (two("!=")) return rel(Rel::Ne, 2);
        tok_.kind = Tok::Not;
        ++pos_;
        return;
      default:
        fail(pos_, "unexpected character '" + std::string(1, c) + "'");
    }
  }

  void expect(Tok k, const char* what) {
    if (tok_.kind != k)
      fail(tok_.pos, std::string("expected ") + what + ", found '" + tokenText() + "'");
    advance();
  }

  void requireLogical(const Node& n, size_t pos, const char* op) const {
    if (n.type != 'L')
      fail(pos, std::string(op) + " needs a condition, not a " + typeName(n.type) + " value");
  }

  NodePtr parseOr() {
    NodePtr l = parseAnd();
    while (tok_.kind == Tok::Or) {
      size_t p = tok_.pos;
      advance();
      NodePtr r = parseAnd();
      requireLogical(*l, p, "OR");
      requireLogical(*r, p, "OR");
      l = std::make_unique<LogicNode>('|', std::move(l), std::move(r));
    }
    return l;
  }

  NodePtr parseAnd() {
    NodePtr l = parseNot();
    while (tok_.kind == Tok::And) {
      size_t p = tok_.pos;
      advance();
      NodePtr r = parseNot();
      requireLogical(*l, p, "AND");
      requireLogical(*r, p, "AND");
      l = std::make_unique<LogicNode>('&', std::move(l), std::move(r));
    }
    return l;
  }

  NodePtr parseNot() {
    Nest nest(*this, tok_.pos);
    if (tok_.kind == Tok::Not) {
      size_t p = tok_.pos;
      advance();
      NodePtr a = parseNot();
      requireLogical(*a, p, "NOT");
      return std::make_unique<LogicNode>('!', std::move(a), nullptr);
    }
    return parseComparison();
  }

  // Converts a literal to the type of the other side (callers write "ID = '4'" for a numeric ID and
  // "PLACED <> 1" for a logical one); anything else of another type is an error.
  NodePtr coerce(NodePtr lit, char to, size_t pos) {
    auto* L = dynamic_cast<LiteralNode*>(lit.get());
    if (!L || to == '0') return lit;
    const Value& v = L->value;
    Value c;
    c.type = to;
    if (to == 'N' && v.type == 'C') {
      auto n = parseNumber(v.text);
      if (!n) fail(pos, "'" + v.text + "' is not a number");
      c.number = *n;
    } else if (to == 'L' && v.type == 'N' && (v.number == 0 || v.number == 1)) {
      c.logical = v.number == 1;
    } else if (to == 'L' && v.type == 'C') {
      std::string u = upper(v.text);
      if (u == "T" || u == "Y" || u == "TRUE")
        c.logical = true;
      else if (u == "F" || u == "N" || u == "FALSE")
        c.logical = false;
      else
        fail(pos, "'" + v.text + "' is not a logical value");
    } else if (to == 'D' && v.type == 'C') {
      c.text = parseDate(v.text, pos);
    } else {
      return lit;
    }
    return std::make_unique<LiteralNode>(std::move(c));
  }

  std::string parseDate(const std::string& s, size_t pos) const {
    auto digits = [&](size_t from, size_t n) {
      if (from + n > s.size()) return false;
      for (size_t i = from; i < from + n; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
      return true;
    };
    std::string t = s;
    trimRight(t);
    if (t.empty()) return std::string(8, ' ');
    if (t.size() == 8 && digits(0, 8)) return t;
    if (t.size() == 10 && t[4] == '-' && t[7] == '-' && digits(0, 4) && digits(5, 2) &&
        digits(8, 2))
      return t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2);
    if (t.size() == 10 && t[2] == '/' && t[5] == '/' && digits(0, 2) && digits(3, 2) &&
        digits(6, 4))
      return t.substr(6, 4) + t.substr(0, 2) + t.substr(3, 2);
    fail(pos, "'" + s + "' is not a date (YYYYMMDD, YYYY-MM-DD or MM/DD/YYYY)");
  }

  NodePtr parseComparison() {
    NodePtr l = parseAdditive();
    if (tok_.kind != Tok::Rel) return l;
    Rel rel = tok_.rel;
    size_t p = tok_.pos;
    advance();
    NodePtr r = parseAdditive();
    if (tok_.kind == Tok::Rel) fail(tok_.pos, "comparisons cannot be chained; use AND");
    if (rel == Rel::Contains) {
      if (l->type != 'C' || r->type != 'C') fail(p, "$ needs two character values");
      return std::make_unique<CompareNode>(rel, std::move(l), std::move(r));
    }
    if (l->type == '0' || r->type == '0') {
      if (rel != Rel::Eq && rel != Rel::Ne) fail(p, "NULL can only be tested with = or <>");
      if (l->type == '0' && r->type == '0') fail(p, "comparison of NULL with NULL");
      return std::make_unique<CompareNode>(rel, std::move(l), std::move(r));
    }
    r = coerce(std::move(r), l->type, p);
    l = coerce(std::move(l), r->type, p);
    if (l->type != r->type)
      fail(p, std::string("cannot compare a ") + typeName(l->type) + " value with a " +
                  typeName(r->type) + " value");
    return std::make_unique<CompareNode>(rel, std::move(l), std::move(r));
  }

  NodePtr parseAdditive() {
    NodePtr l = parseTerm();
    while (tok_.kind == Tok::Plus || tok_.kind == Tok::Minus) {
      char op = tok_.kind == Tok::Plus ? '+' : '-';
      size_t p = tok_.pos;
      advance();
      NodePtr r = parseTerm();
      if (l->type != r->type || (l->type != 'C' && l->type != 'N'))
        fail(p, std::string("cannot apply '") + op + "' to a " + typeName(l->type) + " and a " +
                    typeName(r->type) +
                    " value (convert numbers with STR() and dates with DTOS())");
      l = std::make_unique<ArithNode>(op, std::move(l), std::move(r));
    }
    return l;
  }

  NodePtr parseTerm() {
    NodePtr l = parseUnary();
    while (tok_.kind == Tok::Star || tok_.kind == Tok::Slash) {
      char op = tok_.kind == Tok::Star ? '*' : '/';
      size_t p = tok_.pos;
      advance();
      NodePtr r = parseUnary();
      if (l->type != 'N' || r->type != 'N')
        fail(p, std::string("'") + op + "' needs two numeric values");
      l = std::make_unique<ArithNode>(op, std::move(l), std::move(r));
    }
    return l;
  }

  NodePtr parseUnary() {
    Nest nest(*this, tok_.pos);
    if (tok_.kind == Tok::Minus || tok_.kind == Tok::Plus) {
      bool neg = tok_.kind == Tok::Minus;
      size_t p = tok_.pos;
      advance();
      NodePtr a = parseUnary();
      if (a->type != 'N') fail(p, "a sign needs a numeric value");
      if (!neg) return a;
      if (auto* lit = dynamic_cast<LiteralNode*>(a.get())) {
        lit->value.number = -lit->value.number;
        return a;
      }
      return std::make_unique<NegateNode>(std::move(a));
    }
    return parsePrimary();
  }

  size_t constantArg(size_t lo, size_t hi, const char* what) {
    size_t p = tok_.pos;
    if (tok_.kind != Tok::Number)
      fail(p, std::string(what) + " must be a whole number written in the expression");
    size_t v = 0;
    auto [q, ec] = std::from_chars(tok_.text.data(), tok_.text.data() + tok_.text.size(), v);
    if (ec != std::errc() || q != tok_.text.data() + tok_.text.size() || v < lo || v > hi)
      fail(p, std::string(what) + " must be a whole number from " + std::to_string(lo) + " to " +
                  std::to_string(hi));
    advance();
    return v;
  }

  NodePtr parseFunction(const std::string& name, size_t p) {
    advance();  // name
    expect(Tok::LParen, "'('");
    if (name == "DELETED") {
      expect(Tok::RParen, "')'");
      return std::make_unique<DeletedNode>();
    }
    if (name == "IIF") {
      size_t at = tok_.pos;
      NodePtr c = parseOr();
      requireLogical(*c, at, "IIF()");
      expect(Tok::Comma, "','");
      at = tok_.pos;
      NodePtr a = parseOr();
      expect(Tok::Comma, "','");
      NodePtr b = parseOr();
      b = coerce(std::move(b), a->type, at);
      a = coerce(std::move(a), b->type, at);
      if (a->type != b->type || a->type == '0')
        fail(at, std::string("IIF() needs two values of one type, not a ") + typeName(a->type) +
                     " and a " + typeName(b->type) + " one");
      expect(Tok::RParen, "')'");
      return std::make_unique<IifNode>(std::move(c), std::move(a), std::move(b));
    }
    static const struct {
      const char* name;
      Fn fn;
      char argType;
    } kFns[] = {{"STR", Fn::Str, 'N'},     {"UPPER", Fn::Upper, 'C'},     {"LOWER", Fn::Lower, 'C'},
                {"DTOS", Fn::Dtos, 'D'},   {"SUBSTR", Fn::Substr, 'C'},   {"LEFT", Fn::Substr, 'C'},
                {"RIGHT", Fn::Right, 'C'}, {"TRIM", Fn::Trim, 'C'},       {"RTRIM", Fn::Trim, 'C'},
                {"LTRIM", Fn::Ltrim, 'C'}, {"ALLTRIM", Fn::Alltrim, 'C'}, {"VAL", Fn::Val, 'C'},
                {"DTOC", Fn::Dtoc, 'D'},   {"INT", Fn::Int, 'N'},         {"ABS", Fn::Abs, 'N'}};
    const auto* def = std::find_if(std::begin(kFns), std::end(kFns),
                                   [&](const auto& f) { return name == f.name; });
    if (def == std::end(kFns)) fail(p, "unknown function " + name + "()");
    auto node = std::make_unique<FuncNode>();
    node->fn = def->fn;
    size_t argPos = tok_.pos;
    node->arg = parseOr();
    if (node->arg->type != def->argType)
      fail(argPos, name + "() needs a " + typeName(def->argType) + " value, not a " +
                       typeName(node->arg->type) + " one");
    const size_t w = node->arg->width;
    switch (def->fn) {
      case Fn::Str:
        node->type = 'C';
        node->a = 10;
        node->b = 0;
        if (tok_.kind == Tok::Comma) {
          advance();
          node->a = constantArg(1, 255, "STR() length");
          if (tok_.kind == Tok::Comma) {
            advance();
            node->b = constantArg(0, 254, "STR() decimals");
          }
        }
        node->width = node->a;
        break;
      case Fn::Dtos:
      case Fn::Dtoc:
        node->type = 'C';
        node->width = 8;
        break;
      case Fn::Val:
      case Fn::Int:
      case Fn::Abs:
        node->type = 'N';
        break;
      case Fn::Substr:
        node->type = 'C';
        if (name == "LEFT") {
          expect(Tok::Comma, "','");
          node->a = 0;
          node->b = constantArg(0, 255, "LEFT() length");
        } else {
          expect(Tok::Comma, "','");
          node->a = constantArg(1, 255, "SUBSTR() start") - 1;
          node->b = w > node->a ? w - node->a : 0;
          if (tok_.kind == Tok::Comma) {
            advance();
            node->b = constantArg(0, 255, "SUBSTR() length");
          }
        }
        node->width = std::min(node->b, w > node->a ? w - node->a : 0);
        break;
      case Fn::Right:
        node->type = 'C';
        expect(Tok::Comma, "','");
        node->a = constantArg(0, 255, "RIGHT() length");
        node->width = std::min(node->a, w);
        break;
      default:
        node->type = 'C';
        node->width = w;
        break;
    }
    expect(Tok::RParen, "')'");
    return node;
  }

  NodePtr parsePrimary() {
    size_t p = tok_.pos;
    switch (tok_.kind) {
      case Tok::LParen: {
        advance();
        NodePtr n = parseOr();
        expect(Tok::RParen, "')'");
        return n;
      }
      case Tok::String: {
        Value v;
        v.type = 'C';
        v.text = tok_.text;
        advance();
        return std::make_unique<LiteralNode>(std::move(v));
      }
      case Tok::Number: {
        Value v;
        v.type = 'N';
        auto n = parseNumber(tok_.text);
        if (!n) fail(p, "malformed number");
        v.number = *n;
        advance();
        return std::make_unique<LiteralNode>(std::move(v));
      }
      case Tok::True:
      case Tok::False: {
        Value v;
        v.type = 'L';
        v.logical = tok_.kind == Tok::True;
        advance();
        return std::make_unique<LiteralNode>(std::move(v));
      }
      case Tok::Null:
        advance();
        return std::make_unique<NullNode>();
      case Tok::Ident: {
        std::string name = tok_.text;
        size_t save = pos_;
        while (save < text_.size() && std::isspace(static_cast<unsigned char>(text_[save]))) ++save;
        if (save < text_.size() && text_[save] == '(') return parseFunction(name, p);
        const FieldDef* f = nullptr;
        for (const FieldDef& fd : fields_)
          if (upper(fd.name) == name) f = &fd;
        if (!f) fail(p, "unknown field " + name);
        char t = f->type == 'F' ? 'N' : f->type;
        if (!std::strchr("CNLD", t) || t == 0)
          fail(p, "field " + name + " of type " + std::string(1, f->type) +
                      " cannot be used in an expression");
        advance();
        return std::make_unique<FieldNode>(*f, t);
      }
      case Tok::End:
        fail(p, "unexpected end of text");
      default:
        fail(p, "unexpected '" + tokenText() + "'");
    }
  }

  std::string_view text_;
  const std::vector<FieldDef>& fields_;
  const char* what_;
  size_t pos_ = 0;
  Token tok_;
  int depth_ = 0;
  int nodes_ = 0;
};

constexpr size_t kMaxKeyLength = 100;  // the longest key a production index tag can hold

}  // namespace

// ---- KeyExpression ----

KeyExpression::~KeyExpression() = default;

std::unique_ptr<KeyExpression> KeyExpression::compile(std::string_view text,
                                                      const std::vector<FieldDef>& fields) {
  Parser parser(text, fields, "Key expression");
  NodePtr root = parser.parseAll();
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
      if (k->length_ == 0) parser.fail(0, "the key is always empty");
      if (k->length_ > kMaxKeyLength)
        parser.fail(0, "the key is " + std::to_string(k->length_) + " bytes long, more than " +
                           std::to_string(kMaxKeyLength));
      break;
    default:
      parser.fail(0, std::string("a ") + typeName(root->type) + " value cannot be an index key");
  }
  if (auto* f = dynamic_cast<const FieldNode*>(root.get()); f && k->type_ == 'C') {
    k->plainField_ = true;
    k->fieldOffset_ = f->offset;
  }
  k->root_ = std::move(root);
  return k;
}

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
      v.text.resize(length_, ' ');
      out += v.text;
  }
}

std::string KeyExpression::encodeNull() {
  return std::string(8, '\0');
}

std::string KeyExpression::encodeNumber(double v) {
  // IEEE order made byte order: flip every bit of a negative number, only the sign bit of a
  // positive one. No number encodes to all zero bytes, which is left to the null.
  if (std::isnan(v)) return encodeNull();
  if (v == 0) v = 0.0;  // -0 sorts with 0
  uint64_t bits = std::bit_cast<uint64_t>(v);
  bits = (bits & (uint64_t{1} << 63)) ? ~bits : bits | (uint64_t{1} << 63);
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(bits >> (56 - 8 * i));
  return out;
}

std::string KeyExpression::encodeText(std::string_view raw, size_t length) {
  std::string out(raw.substr(0, length));
  out.resize(length, ' ');
  return out;
}

// ---- FilterExpression ----

FilterExpression::~FilterExpression() = default;

std::unique_ptr<FilterExpression> FilterExpression::compile(std::string_view text,
                                                            const std::vector<FieldDef>& fields) {
  Parser parser(text, fields, "Filter");
  NodePtr root = parser.parseAll();
  if (root->type != 'L')
    parser.fail(0,
                std::string("the filter is a ") + typeName(root->type) + " value, not a condition");
  std::unique_ptr<FilterExpression> f(new FilterExpression());
  f->root_ = std::move(root);
  return f;
}

bool FilterExpression::matches(const uint8_t* record) const {
  Value v;
  root_->eval(record, v);
  return !v.null && v.logical;
}

}  // namespace platform::dbase
