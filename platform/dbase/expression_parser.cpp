/*
 * Turns the text of a key or filter expression into a tree of nodes by recursive descent. The
 * parser holds one token of lookahead, and its methods form a ladder from the weakest binding
 * operator (OR) down to single operands, each rung calling the next for its operands and joining
 * them in a node. Operand types are checked and literals converted while the tree is built, so
 * evaluation can rely on matching types. A fault ends the parse with a DbError that quotes the
 * text and gives a position.
 */
#include "platform/dbase/expression_parser.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace platform::dbase::expr {

namespace {

// The comparison operators share the kind Rel and are told apart by Token::rel. Plus and Minus
// serve both as signs and as binary operators; the parser decides which from where they stand.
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

// pos is the 0-based offset of the token's first character and is kept for error messages.
// Operators, punctuation and dotted words such as .AND. leave text empty.
struct Token {
  Tok kind = Tok::End;
  size_t pos = 0;
  std::string text;  // identifier (upper case), string contents, number text
  Rel rel = Rel::Eq;
};

// Holds a view of the text and a reference to the field list, so both must outlive the parser.
// tok_ is the current, not yet consumed token and pos_ is the offset just behind it.
class Parser {
 public:
  Parser(std::string_view text, const std::vector<FieldDef>& fields, const char* what)
      : text_(text), fields_(fields), what_(what) {
    advance();
  }

  NodePtr parseAll() {
    // Input left over after a complete expression is an error. Without this check "A B" would
    // compile as just A.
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
      // nodes_ never goes down, unlike depth_. Chains such as A+A+A are built in a loop and add no
      // depth here, yet they give a tree as deep as the chain is long, which eval() walks
      // recursively. This total is what bounds them.
      if (++p.nodes_ > kMaxNodes) p.fail(pos, "more than " + std::to_string(kMaxNodes) + " terms");
    }
    ~Nest() { --p.depth_; }
  };
  // One level of parentheses passes through both parseNot and parseUnary and so costs two: a field
  // inside 31 pairs reaches depth 64 and passes, while a 32nd pair fails. A further NOT or sign
  // costs one.
  static constexpr int kMaxDepth = 64;
  static constexpr int kMaxNodes = 1000;

  // Must stay noreturn: parseDate and parsePrimary end in a call to it with no return value after
  // it.
  [[noreturn]] void fail(size_t pos, const std::string& msg) const {
    expressionFault(what_, text_, pos, msg);
  }

 private:
  std::string tokenText() const {
    if (tok_.kind == Tok::End) return "end of text";
    // Cuts the token from the source text, so a text literal is shown with its quotes. This holds
    // while tok_ is the last token read, because pos_ then marks its end.
    size_t end = pos_;
    return std::string(text_.substr(tok_.pos, end - tok_.pos));
  }

  // The cast is needed because the <cctype> functions are undefined for negative values, which
  // 8-bit characters can have where char is signed.
  static bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
  static bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

  static std::string upper(std::string_view s) {
    std::string u(s);
    upperInPlace(u);
    return u;
  }

  // Replaces tok_ with the next token and leaves pos_ just behind it. At the end of the text the
  // kind stays End, and further calls give End again.
  void advance() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    tok_ = Token{};
    tok_.pos = pos_;
    if (pos_ >= text_.size()) return;
    char c = text_[pos_];
    // Near the end of the text substr() returns a shorter view, so the comparison is simply false
    // and nothing is read out of range.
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
        // Reports the opening quote, not the end of the text, since that is where the unclosed
        // literal can be found.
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
      // Letters and a closing dot are both required. For .5 there are no letters, so control falls
      // through to the number branch; .T without the second dot ends up as an unexpected
      // character.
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
    // A sign is not part of the number: parseUnary applies it. There is no exponent form either,
    // so 1E5 is stopped below as malformed.
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && pos_ + 1 < text_.size() &&
         std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
      size_t e = pos_;
      while (e < text_.size() && std::isdigit(static_cast<unsigned char>(text_[e]))) ++e;
      if (e < text_.size() && text_[e] == '.') {
        ++e;
        while (e < text_.size() && std::isdigit(static_cast<unsigned char>(text_[e]))) ++e;
      }
      // Keeps 12AB from being split into the number 12 and a name AB.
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
      // Single letters are logical values only between dots: a bare T or Y stays an identifier and
      // is looked up as a field.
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
        // = and == give the same operator; there is no separate exact comparison.
        return rel(Rel::Eq, two("==") ? 2 : 1);
      case '<':
        // The two-character forms must be tried first. Otherwise <= would be read as < followed by
        // a stray =.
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

  // Conditions are not converted: a numeric field, the number 1 or NULL is refused here, at
  // compile time. pos is the place to report, usually that of the operator.
  void requireLogical(const Node& n, size_t pos, const char* op) const {
    if (n.type != 'L')
      fail(pos, std::string(op) + " needs a condition, not a " + typeName(n.type) + " value");
  }

  NodePtr parseOr() {
    // Each operand is a whole AND chain, so A OR B AND C means A OR (B AND C). The loop groups to
    // the left: A OR B OR C becomes (A OR B) OR C.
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

  // NOT binds more weakly than a comparison, so NOT A = 1 means NOT (A = 1). It is not accepted as
  // the right side of a comparison: A = NOT B fails in parsePrimary.
  NodePtr parseNot() {
    Nest nest(*this, tok_.pos);
    if (tok_.kind == Tok::Not) {
      size_t p = tok_.pos;
      advance();
      NodePtr a = parseNot();
      requireLogical(*a, p, "NOT");
      // The right child is null, which LogicNode::eval allows for because it never touches r when
      // the operator is '!'.
      return std::make_unique<LogicNode>('!', std::move(a), nullptr);
    }
    return parseComparison();
  }

  // Converts a literal to the type of the other side (callers write "ID = '4'" for a numeric ID and
  // "PLACED <> 1" for a logical one); anything else of another type is an error.
  NodePtr coerce(NodePtr lit, char to, size_t pos) {
    // Only a node that is itself a literal is converted. A computed constant such as 1+1 is an
    // ArithNode and comes back unchanged, as do fields.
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
      // Covers both a literal that already has the wanted type and one with no conversion, such as
      // a number against a text. The caller must compare the types afterwards.
      return lit;
    }
    return std::make_unique<LiteralNode>(std::move(c));
  }

  // Brings the accepted forms to YYYYMMDD, so that comparing dates as text orders them by time.
  // '03/15/2024' becomes '20240315': characters 6 to 9, then 0 and 1, then 3 and 4.
  std::string parseDate(const std::string& s, size_t pos) const {
    // Looks at s while the tests below use the trimmed t. The offsets agree because trimming takes
    // characters from the end only.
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
      // Operands of $ are not converted, so a number on either side is an error. The left text is
      // the one searched for within the right.
      if (l->type != 'C' || r->type != 'C') fail(p, "$ needs two character values");
      return std::make_unique<CompareNode>(rel, std::move(l), std::move(r));
    }
    // Must come before the type check below, which would refuse NULL against any other type. NULL
    // may stand on either side, since CompareNode moves it to the right.
    if (l->type == '0' || r->type == '0') {
      if (rel != Rel::Eq && rel != Rel::Ne) fail(p, "NULL can only be tested with = or <>");
      if (l->type == '0' && r->type == '0') fail(p, "comparison of NULL with NULL");
      return std::make_unique<CompareNode>(rel, std::move(l), std::move(r));
    }
    // Converts in both directions, and the second call sees the type left by the first. In '3' = 3
    // the right side cannot become text and stays a number, then the left side becomes the number
    // 3.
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
      // Nothing is converted here: '3' + 1 is an error. Two dates or two logicals have equal types
      // but are refused by the second half of the test.
      if (l->type != r->type || (l->type != 'C' && l->type != 'N'))
        fail(p, std::string("cannot apply '") + op + "' to a " + typeName(l->type) + " and a " +
                    typeName(r->type) +
                    " value (convert numbers with STR() and dates with DTOS())");
      l = std::make_unique<ArithNode>(op, std::move(l), std::move(r));
    }
    return l;
  }

  // Binds tighter than parseAdditive, which calls it for its operands: 2 + 3 * 4 gives 14.
  // Division by zero is not caught here; ArithNode yields a null for it.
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
      // Negating the literal in place saves a node and keeps it recognisable to coerce. The type
      // check above guarantees that number is the member in use.
      if (auto* lit = dynamic_cast<LiteralNode*>(a.get())) {
        lit->value.number = -lit->value.number;
        return a;
      }
      return std::make_unique<NegateNode>(std::move(a));
    }
    return parsePrimary();
  }

  // Reads the token directly instead of parsing an expression, so the value is known at compile
  // time and widths can be fixed. 2.5 fails because the conversion stops at the dot. For 5+5 it
  // takes the first 5, and the caller then fails on the +.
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
      // Both branches must end up with one type, as the node has a single type and the greater of
      // the two widths. A literal adapts to the other branch: IIF(X, '1', 2) yields numbers. NULL
      // is not accepted as a branch.
      b = coerce(std::move(b), a->type, at);
      a = coerce(std::move(a), b->type, at);
      if (a->type != b->type || a->type == '0')
        fail(at, std::string("IIF() needs two values of one type, not a ") + typeName(a->type) +
                     " and a " + typeName(b->type) + " one");
      expect(Tok::RParen, "')'");
      return std::make_unique<IifNode>(std::move(c), std::move(a), std::move(b));
    }
    // Maps a name to its operation and the type its first argument must have. LEFT shares Substr,
    // and RTRIM shares Trim. A new entry whose result is not a text as wide as its argument also
    // needs a case in the switch below, and a new Fn needs one in FuncNode::eval.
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
    // Widths are upper bounds worked out at compile time. They must never be smaller than a
    // possible result, because the length of a text key is taken from them.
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
        // The operation is the same for both names, so the name decides which arguments to read:
        // LEFT(S,5) is stored as start 0 and length 5.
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
        // For a 10-wide NAME, SUBSTR(NAME,9,5) is stored as start 8 and length 5, and its width is
        // min(5, 10 - 8) = 2. The test before the subtraction keeps a start beyond the end from
        // wrapping the unsigned result; the width is then 0.
        node->width = std::min(node->b, w > node->a ? w - node->a : 0);
        break;
      case Fn::Right:
        node->type = 'C';
        expect(Tok::Comma, "','");
        node->a = constantArg(0, 255, "RIGHT() length");
        node->width = std::min(node->a, w);
        break;
      default:
        // The case and trim functions never lengthen a text. Trimming may remove nothing, so the
        // full width of the argument has to be kept.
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
        // kind has to be read before advance(), which overwrites tok_.
        v.logical = tok_.kind == Tok::True;
        advance();
        return std::make_unique<LiteralNode>(std::move(v));
      }
      case Tok::Null:
        advance();
        return std::make_unique<NullNode>();
      case Tok::Ident: {
        // A copy, because advance() replaces tok_.text while parseFunction still needs the name.
        std::string name = tok_.text;
        size_t save = pos_;
        while (save < text_.size() && std::isspace(static_cast<unsigned char>(text_[save]))) ++save;
        // Looks ahead for a parenthesis without consuming anything. Function names are therefore
        // not reserved: LEFT (S,2) is a call, while LEFT alone is looked up as a field.
        if (save < text_.size() && text_[save] == '(') return parseFunction(name, p);
        const FieldDef* f = nullptr;
        // The search does not stop at a match, so if two names are equal apart from case, the last
        // field wins.
        for (const FieldDef& fd : fields_)
          if (upper(fd.name) == name) f = &fd;
        if (!f) fail(p, "unknown field " + name);
        char t = f->type == 'F' ? 'N' : f->type;
        // strchr() also finds the terminating zero of its list, so a zero type needs its own test.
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

}  // namespace

// The tree keeps no link to text or fields: literals own their contents and field nodes copy
// offset and length. It does depend on the record layout staying the same. The root may have any
// type, even null for a lone NULL, so callers must check it.
NodePtr parseExpression(std::string_view text, const std::vector<FieldDef>& fields,
                        const char* what) {
  return Parser(text, fields, what).parseAll();
}

// Has to throw on every path, as Parser::fail relies on it not to return. pos is 0-based and is
// shown counted from 1: for "KEY <" the missing operand is at offset 5 and is reported as position
// 6.
void expressionFault(const char* what, std::string_view text, size_t pos, const std::string& msg) {
  throw DbError(std::string(what) + " \"" + std::string(text) + "\": " + msg + " at position " +
                std::to_string(pos + 1));
}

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
    // Reached for '0', the type NullNode gives itself.
    default:
      return "null";
  }
}

}  // namespace platform::dbase::expr
