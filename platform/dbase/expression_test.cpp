/*
 * Compiles filter and key expressions and runs them over record buffers built in memory, so no
 * table file is involved. Rows lays out the fields and fills the buffers; table() and sampleRows()
 * hold the layout and the three records that most cases share. Filter cases compare one match
 * digit per row, key cases the exact bytes and the length known at compile time, and reject cases
 * look for fragments of the DbError text. A buffer only suits expressions compiled with the fields
 * of the Rows that made it, because the field offsets are set there.
 */
#include "platform/dbase/expression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace platform::dbase {
namespace {

// Record buffers built by hand: numbers right-justified as a DBF file holds them.
class Rows {
 public:
  // Offsets given by the caller are overwritten: fields are packed in list order from byte 1, as
  // byte 0 is the deletion flag. In table(), SKU_NBR gets 1, NBR 16 and OFFSET 21, and the whole
  // record is 81 bytes.
  explicit Rows(std::vector<FieldDef> defs) : fields(std::move(defs)) {
    uint16_t off = 1;
    for (FieldDef& f : fields) {
      f.offset = off;
      off = static_cast<uint16_t>(off + f.length);
    }
    length_ = off;
  }
  std::vector<uint8_t> make(const std::map<std::string, std::string>& values,
                            bool deleted = false) const {
    // Starting from blanks means that a field left out of `values` is a blank field, which the
    // number, date and logical rules take as null.
    std::vector<uint8_t> r(length_, ' ');
    r[0] = deleted ? '*' : ' ';
    for (const auto& entry : values) {
      const std::string& name = entry.first;
      const std::string& v = entry.second;
      auto f = std::find_if(fields.begin(), fields.end(),
                            [&](const FieldDef& d) { return d.name == name; });
      EXPECT_NE(f, fields.end()) << name;
      // Text wider than the field is cut, so `pad` cannot wrap below zero. For NBR, 5 wide at
      // offset 16, "3" gives a pad of 4 and lands in byte 20.
      std::string text = v.substr(0, f->length);
      size_t pad = f->length - text.size();
      size_t at = (f->type == 'N' || f->type == 'F') ? pad : 0;  // numbers right-justified
      std::copy(text.begin(), text.end(), r.begin() + f->offset + at);
    }
    return r;
  }
  std::vector<FieldDef> fields;

 private:
  size_t length_;
};

// Built once and shared, so the fields used to compile and the buffers used to evaluate agree on
// every offset.
const Rows& table() {
  static const Rows rows({{"SKU_NBR", 'C', 15, 0, 0},
                          {"NBR", 'N', 5, 0, 0},
                          {"OFFSET", 'N', 3, 0, 0},
                          {"PLACE", 'L', 1, 0, 0},
                          {"PLACED", 'L', 1, 0, 0},
                          {"GLUE", 'L', 1, 0, 0},
                          {"KEY", 'N', 4, 0, 0},
                          {"ID", 'C', 10, 0, 0},
                          {"X", 'N', 10, 4, 0},
                          {"NAME", 'C', 10, 0, 0},
                          {"DT", 'D', 8, 0, 0},
                          {"F", 'F', 12, 3, 0}});
  return rows;
}

// Three rows: a typical one, a second (deleted) one, and one whose every field is blank.
std::vector<std::vector<uint8_t>> sampleRows() {
  // The second row leaves DT out, so its date is null. The third holds '?' in PLACED, which must
  // count as neither true nor false; all its other fields stay blank.
  const Rows& t = table();
  return {t.make({{"SKU_NBR", "RejMark"},
                  {"NBR", "3"},
                  {"OFFSET", "2"},
                  {"PLACE", "T"},
                  {"PLACED", "F"},
                  {"GLUE", "F"},
                  {"KEY", "1"},
                  {"ID", "GLUEDELAY"},
                  {"X", "1.5000"},
                  {"NAME", "O'Brien"},
                  {"DT", "20240131"},
                  {"F", "2.5"}}),
          t.make({{"SKU_NBR", "rejmark"},
                  {"NBR", "3"},
                  {"OFFSET", "1"},
                  {"PLACE", "f"},
                  {"PLACED", "t"},
                  {"GLUE", "T"},
                  {"KEY", "2"},
                  {"ID", "CAMOFF"},
                  {"X", "-0.2500"},
                  {"NAME", "abc"},
                  {"F", "-1"}},
                 true),
          t.make({{"PLACED", "?"}})};
}

struct FilterCase {
  const char* text;
  const char* expected;  // one '1' or '0' per sample row
};

TEST(FilterExpression, MatchesTheSampleRowsAsExpected) {
  // A null is unequal to every value but satisfies no ordering: on the blank row KEY<>1 matches
  // while KEY < 100 does not. Blank text equals NULL too, yet still sorts as text, so NAME < 'b'
  // matches that row. The precedence case NBR = 3 OR KEY = 2 AND OFFSET = 5 gives 110; were OR the
  // tighter one, OFFSET = 5 would rule out all rows and give 000.
  const FilterCase cases[] = {
      // texts the system uses
      {"SKU_NBR = 'RejMark'", "100"},
      {"KEY<>1", "011"},
      {"ID='GLUEDELAY'", "100"},
      {"(NBR = 3) and (OFFSET = 2) and ((PLACE = True) or (PLACED <> 1))", "100"},
      {"(GLUE <> true) or (PLACE <> true)", "111"},
      {"NBR=3 AND OFFSET=1", "010"},
      {"Key=2", "010"},
      // names and words in any case; exact text match with trailing blanks ignored, case kept
      {"sku_nbr='RejMark'", "100"},
      {"SKU_NBR = 'RejMark     '", "100"},
      {"SKU_NBR = 'Rej'", "000"},
      {"SKU_NBR = 'REJMARK'", "000"},
      {"SKU_NBR == 'RejMark'", "100"},
      {"NBR=3 .AND. .NOT. OFFSET=1", "100"},
      {"nbr = 3 .or. key = 9", "110"},
      // precedence: NOT binds tighter than AND, AND tighter than OR
      {"NBR = 3 OR KEY = 2 AND OFFSET = 5", "110"},
      {"(NBR = 3 OR KEY = 2) AND OFFSET = 2", "100"},
      {"NOT NBR = 3 OR KEY = 1", "101"},
      {"NOT (NBR = 3 OR KEY = 1)", "001"},
      {"!(KEY = 1)", "011"},
      // every comparison operator
      {"NAME # 'abc'", "101"},
      {"NAME != 'abc'", "101"},
      {"NAME < 'b'", "111"},
      {"NAME >= 'abc'", "010"},
      {"KEY <= 1", "100"},
      {"KEY > 1", "010"},
      // numbers with decimals and signs; numeric text fields compare as numbers
      {"X = 1.5", "100"},
      {"X = 1.50", "100"},
      {"X < 0", "010"},
      {"X >= -0.25", "110"},
      {"X > -1 AND X < 1", "010"},
      {"X = .5 + 1", "100"},
      {"F = 2.5", "100"},
      {"NBR = '3'", "110"},
      {"NBR + OFFSET = 5", "100"},
      {"NBR * 2 - OFFSET = 4", "100"},
      // logicals: bare fields, literals in every spelling, 0/1
      {"PLACE", "100"},
      {"NOT PLACE", "011"},
      {"PLACE = .T.", "100"},
      {"placed = .f.", "100"},
      {"PLACED = 0", "100"},
      {"PLACED = 'T'", "010"},
      {"PLACE = FALSE", "010"},
      // quotes inside text
      {"NAME = \"O'Brien\"", "100"},
      {"NAME = 'O''Brien'", "100"},
      // dates
      {"DT = '20240131'", "100"},
      {"DT = '2024-01-31'", "100"},
      {"DT > '01/01/2024'", "100"},
      {"DTOS(DT) = '20240131'", "100"},
      // nulls: blank numeric, logical and date fields equal only NULL (or another null)
      {"KEY = NULL", "001"},
      {"SKU_NBR = NULL", "001"},
      {"PLACE <> NULL", "110"},
      {"KEY < 100", "110"},
      {"NBR = KEY", "001"},
      {"NBR > KEY", "110"},
      {"PLACED = .F. OR PLACED = .T.", "110"},
      // functions on either side
      {"UPPER(SKU_NBR) = 'REJMARK'", "110"},
      {"'REJMARK' = UPPER(SKU_NBR)", "110"},
      {"SUBSTR(SKU_NBR,1,3) = 'Rej'", "100"},
      {"LEFT(ID, 4) = 'GLUE'", "100"},
      {"RIGHT(TRIM(ID), 3) = 'OFF'", "010"},
      {"STR(NBR,3) = '  3'", "110"},
      {"STR(X,6,2) = '  1.50'", "100"},
      {"ALLTRIM(STR(KEY)) = '2'", "010"},
      {"VAL(STR(NBR)) = 3", "110"},
      {"'Mark' $ SKU_NBR", "100"},
      {"DELETED()", "010"},
      {"NOT DELETED() AND NBR = 3", "100"},
  };
  auto rows = sampleRows();
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<FilterExpression> f;
    // A text that does not compile ends the whole test, since `f` would be empty in the loop
    // below. A wrong match result is only recorded, and the remaining cases still run.
    ASSERT_NO_THROW(f = FilterExpression::compile(c.text, table().fields));
    std::string got;
    for (const auto& r : rows) got += f->matches(r.data()) ? '1' : '0';
    EXPECT_EQ(got, c.expected);
  }
}

TEST(FilterExpression, RejectsBadTextsWithAMessageNamingTextAndPosition) {
  // Several of these sit next to a form that is accepted: NBR = '3' compiles but NBR = 'abc' does
  // not, a logical compares with 0 or 1 but not 2, and PLACE alone is a condition while NBR alone
  // is not.
  const std::pair<const char*, const char*> cases[] = {
      {"", "end of text"},
      {"SKU_NBR = ", "end of text"},
      {"SKU_NBR = 'abc", "not closed"},
      {"BOGUS = 1", "unknown field BOGUS"},
      {"NBR = 'abc'", "not a number"},
      {"SKU_NBR = 5", "cannot compare"},
      {"PLACE = 2", "cannot compare"},
      {"DT = 'yesterday'", "not a date"},
      {"NBR", "not a condition"},
      {"(NBR = 3", "expected ')'"},
      {"NBR = 3 OFFSET = 2", "unexpected"},
      {"NBR = 3 AND", "end of text"},
      {"NBR = 3 AND KEY", "AND needs a condition"},
      {"NBR = 3 = 4", "cannot be chained"},
      {"FOO(NBR) = 1", "unknown function FOO"},
      {"SUBSTR(SKU_NBR, 0) = 'a'", "SUBSTR() start"},
      {"STR(NBR, KEY) = 'a'", "STR() length"},
      {"UPPER(NBR) = 'a'", "UPPER() needs a character"},
      {"NBR = 3 && KEY = 1", "unexpected character '&'"},
      {"NBR < NULL", "NULL can only"},
      {"NBR = 3x", "malformed number"},
      {"NBR + SKU_NBR = 1", "cannot apply '+'"},
      {".X. = 1", "unknown word"},
      {"IIF(NBR, 1, 2) = 1", "IIF() needs a condition"},
      {"IIF(PLACE, 1, DT) = 1", "IIF() needs two values of one type"},
  };
  for (const auto& [text, what] : cases) {
    SCOPED_TRACE(text);
    try {
      FilterExpression::compile(text, table().fields);
      // Reached only when compile returns normally. This records a failure without throwing, so
      // the handler below is not entered; an exception of another type leaves the loop and fails
      // the test.
      ADD_FAILURE() << "accepted";
    } catch (const DbError& e) {
      std::string msg = e.what();
      EXPECT_NE(msg.find(what), std::string::npos) << msg;
      // The text must appear whole between double quotes, so for the empty text the message has to
      // contain a bare pair of quotes.
      EXPECT_NE(msg.find(std::string("\"") + text + "\""), std::string::npos) << msg;
      EXPECT_NE(msg.find("position"), std::string::npos) << msg;
    }
  }
}

TEST(FilterExpression, LimitsNestingAndLength) {
  // nested(2) gives ((NBR = 3)). The limit itself is not pinned down: 20 levels must pass and 1000
  // must fail, so it can move between the two without breaking this test.
  auto nested = [](int n) { return std::string(n, '(') + "NBR = 3" + std::string(n, ')'); };
  EXPECT_NO_THROW(FilterExpression::compile(nested(20), table().fields));
  EXPECT_THROW(FilterExpression::compile(nested(1000), table().fields), DbError);
  // A run of NOT nests without a single bracket, so counting brackets alone would let it through.
  std::string notChain;
  for (int i = 0; i < 1000; ++i) notChain += "NOT ";
  EXPECT_THROW(FilterExpression::compile(notChain + "PLACE", table().fields), DbError);
  // 2001 terms side by side, about 8000 characters, with neither brackets nor NOT. A limit that
  // watched only those two would accept it.
  std::string sum = "NBR";
  for (int i = 0; i < 2000; ++i) sum += "+NBR";
  EXPECT_THROW(FilterExpression::compile(sum + " = 1", table().fields), DbError);
}

// Returns the key bytes of a row laid out by table(). Each call also checks that evaluate gives
// exactly length() bytes, whatever the row holds, so expected strings must include their padding.
std::string keyOf(const char* expression, const std::vector<uint8_t>& row) {
  auto k = KeyExpression::compile(expression, table().fields);
  std::string out;
  k->evaluate(row.data(), out);
  EXPECT_EQ(out.size(), k->length()) << expression;
  return out;
}

TEST(KeyExpression, TypesAndLengths) {
  // The length is the widest result the expression can give, worked out without a row.
  // SUBSTR(SKU_NBR,3) leaves 15 - 2 = 13, SUBSTR(NAME,8,20) is cut to the 3 characters left in the
  // field, TRIM(NAME)+ID still counts the full 10 + 10, and IIF takes the wider branch, 15.
  // Numbers take 8 bytes whatever their field width, and an 'F' field reports type 'N'.
  const struct {
    const char* text;
    char type;
    size_t length;
  } cases[] = {
      {"SKU_NBR", 'C', 15},
      {"sku_nbr", 'C', 15},
      {"NBR", 'N', 8},
      {"F", 'N', 8},
      {"NBR+OFFSET", 'N', 8},
      {"DT", 'D', 8},
      {"DTOS(DT)", 'C', 8},
      {"STR(NBR)", 'C', 10},
      {"STR(NBR,5)+STR(OFFSET,3)", 'C', 8},
      {"STR(X,8,3)", 'C', 8},
      {"SUBSTR(SKU_NBR,3)", 'C', 13},
      {"SUBSTR(SKU_NBR,3,4)", 'C', 4},
      {"SUBSTR(NAME,8,20)", 'C', 3},
      {"LEFT(NAME,2)", 'C', 2},
      {"RIGHT(NAME,4)", 'C', 4},
      {"UPPER(SKU_NBR)+ID", 'C', 25},
      {"TRIM(NAME)+ID", 'C', 20},
      {"(ID)", 'C', 10},
      {"VAL(ID)", 'N', 8},
      {"IIF(PLACE, NAME, SKU_NBR)", 'C', 15},
      {"IIF(PLACE, NBR, -NBR)", 'N', 8},
      {"DTOC(DT)", 'C', 8},
      {"INT(X)+ABS(NBR)", 'N', 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto k = KeyExpression::compile(c.text, table().fields);
    EXPECT_EQ(k->type(), c.type);
    EXPECT_EQ(k->length(), c.length);
  }
}

TEST(KeyExpression, EvaluatesToTheDbaseText) {
  auto rows = sampleRows();
  const auto& r0 = rows[0];
  EXPECT_EQ(keyOf("SKU_NBR", r0), "RejMark        ");
  EXPECT_EQ(keyOf("UPPER(SKU_NBR)", r0), "REJMARK        ");
  EXPECT_EQ(keyOf("STR(NBR,5)+STR(OFFSET,3)", r0), "    3  2");
  EXPECT_EQ(keyOf("STR(NBR)", r0), "         3");
  EXPECT_EQ(keyOf("STR(X,6,2)", r0), "  1.50");
  EXPECT_EQ(keyOf("STR(X,6,2)", rows[1]), " -0.25");
  EXPECT_EQ(keyOf("STR(X,3,1)", r0), "1.5");
  EXPECT_EQ(keyOf("STR(F,3)", r0), "  3");  // half away from zero
  EXPECT_EQ(keyOf("STR(F,3)", rows[1]), " -1");
  EXPECT_EQ(keyOf("STR(NBR,5)", rows[2]), "     ");  // a null number gives blanks
  EXPECT_EQ(keyOf("SUBSTR(SKU_NBR,4,4)", r0), "Mark");
  // TRIM matters here: ID is 10 wide and holds 9 characters, so RIGHT(ID,5) without it would give
  // "ELAY " instead of "DELAY".
  EXPECT_EQ(keyOf("LEFT(ID,4)+RIGHT(TRIM(ID),5)", r0), "GLUEDELAY");
  // TRIM shortens the value but not the key: 7 + 10 characters are followed by 3 blanks to reach
  // the fixed 20.
  EXPECT_EQ(keyOf("TRIM(NAME)+ID", r0), "O'BrienGLUEDELAY    ");
  // Joining with '-' moves the blanks of the left side to the end, which for these fields gives
  // the same bytes as the line above.
  EXPECT_EQ(keyOf("NAME-ID", r0), "O'BrienGLUEDELAY    ");
  EXPECT_EQ(keyOf("DTOS(DT)", r0), "20240131");
  EXPECT_EQ(keyOf("DT", rows[2]), "        ");
  EXPECT_EQ(keyOf("ID+'-'", r0), "GLUEDELAY -");
  EXPECT_EQ(keyOf("DTOC(DT)", r0), "01/31/24");
  // The chosen branch is padded to the wider one: 9 characters of ID and 6 blanks make the 15 of
  // SKU_NBR.
  EXPECT_EQ(keyOf("IIF(PLACE, ID, SKU_NBR)", r0), "GLUEDELAY      ");
  EXPECT_EQ(keyOf("IIF(PLACE, ID, SKU_NBR)", rows[1]), "rejmark        ");
  // X is -0.25, so INT gets -2.5 and must cut towards zero; rounding down or half away from zero
  // would give -3.
  EXPECT_EQ(keyOf("STR(INT(X*10),4)", rows[1]), "  -2");
  EXPECT_EQ(keyOf("STR(ABS(X),5,2)", rows[1]), " 0.25");
}

TEST(KeyExpression, StrRoundsAndShrinksDecimalsToFit) {
  const Rows t({{"V", 'N', 20, 6, 0}});
  auto str = [&](const char* value, const char* expr) {
    auto k = KeyExpression::compile(expr, t.fields);
    std::string out;
    auto r = t.make({{"V", value}});
    k->evaluate(r.data(), out);
    return out;
  };
  // The double nearest to 1.005 lies slightly below it, so rounding the binary value would give
  // 1.00. Only rounding the decimal text reaches 1.01.
  EXPECT_EQ(str("1.005", "STR(V,6,2)"), "  1.01");
  EXPECT_EQ(str("2.5", "STR(V)"), "         3");
  EXPECT_EQ(str("-2.5", "STR(V,4)"), "  -3");
  // The sign is dropped when the rounded digits are all zero, so no "-0" gets into a key.
  EXPECT_EQ(str("-0.4", "STR(V,3)"), "  0");
  // The 6 rounds up and carries through both nines, so the number gains an integer digit and still
  // just fits in 4.
  EXPECT_EQ(str("9.96", "STR(V,4,1)"), "10.0");
  // Two places would need the 6 characters of 123.46, so one decimal is given up and the value is
  // rounded afresh from 123.456.
  EXPECT_EQ(str("123.456", "STR(V,5,2)"), "123.5");
  // With no decimals left to give up, six digits cannot fit in five, and the field is filled with
  // stars.
  EXPECT_EQ(str("123456", "STR(V,5)"), "*****");
}

TEST(KeyExpression, KeepsEveryByteOfText) {
  const Rows t({{"S", 'C', 4, 0, 0}});
  auto r = t.make({{"S", std::string("a\xff\xe9z")}});
  std::string out;
  KeyExpression::compile("UPPER(S)", t.fields)->evaluate(r.data(), out);
  // UPPER changes only a to z; bytes above 127 pass through whatever the locale.
  EXPECT_EQ(out, std::string("A\xff\xe9Z"));
  out.clear();
  KeyExpression::compile("S", t.fields)->evaluate(r.data(), out);
  EXPECT_EQ(out, std::string("a\xff\xe9z"));
  // byte 255 sorts after every letter, as a raw byte compare orders it
  EXPECT_LT(std::string("zzzz"), std::string("\xff   "));
}

TEST(KeyExpression, NumericKeysOrderLikeTheNumbersWithNullsFirst) {
  const Rows t({{"V", 'N', 20, 4, 0}});
  auto k = KeyExpression::compile("V", t.fields);
  // Listed in ascending order, because the loop below compares neighbours. As text "10" would sort
  // before "2", so the key must encode the value and not the digits. "-0" stands right before "0"
  // because the two must give one and the same key.
  const char* values[] = {"",  "-1e12",  "-1000000", "-2.5", "-0.0001", "-0",
                          "0", "0.0001", "2",        "2.5",  "10",      "999999999"};
  std::vector<std::string> keys;
  for (const char* v : values) {
    auto r = t.make({{"V", v}});
    std::string out;
    k->evaluate(r.data(), out);
    ASSERT_EQ(out.size(), 8u);
    keys.push_back(out);
  }
  EXPECT_EQ(keys[0], KeyExpression::encodeNull());
  // Starts at 1 because the null key is checked on its own, against the lowest number, after the
  // loop.
  for (size_t i = 1; i + 1 < keys.size(); ++i) {
    SCOPED_TRACE(values[i]);
    if (std::string(values[i]) == "-0")
      EXPECT_EQ(keys[i], keys[i + 1]);
    else
      EXPECT_LT(keys[i], keys[i + 1]);
  }
  EXPECT_LT(keys[0], keys[1]);
  // Index 9 is "2.5" in the list above: a number encoded directly must equal the key made from a
  // record, or a search by value would miss it.
  EXPECT_EQ(KeyExpression::encodeNumber(2.5), keys[9]);
  // Text that is no number counts as null rather than as some number.
  for (const char* garbage : {"+", "-", "1x", "*****", "."}) {
    // "1x" shows that the whole text must be a number; taking just the leading digits, as VAL()
    // does, would give 1.
    auto r = t.make({{"V", garbage}});
    std::string out;
    k->evaluate(r.data(), out);
    EXPECT_EQ(out, KeyExpression::encodeNull()) << garbage;
  }
}

// The result always has the requested length, filled with blanks or cut on the right, so it can be
// compared byte for byte with a key of that length.
TEST(KeyExpression, EncodeTextPadsAndTruncates) {
  EXPECT_EQ(KeyExpression::encodeText("ab", 4), "ab  ");
  EXPECT_EQ(KeyExpression::encodeText("abcdef", 4), "abcd");
  EXPECT_EQ(KeyExpression::encodeText("\xff", 2), "\xff ");
}

TEST(KeyExpression, RejectsWhatCannotBeAKey) {
  // Seven times the 15 characters of SKU_NBR make 105, just over the limit of 100. LEFT(NAME,0)
  // fails at the other end, with a length of 0.
  const std::pair<const char*, const char*> cases[] = {
      {"PLACE", "cannot be an index key"},
      {"NBR = 3", "cannot be an index key"},
      {"NBR+SKU_NBR", "STR()"},
      {"SKU_NBR+", "end of text"},
      {"NOSUCH", "unknown field NOSUCH"},
      {"SKU_NBR+SKU_NBR+SKU_NBR+SKU_NBR+SKU_NBR+SKU_NBR+SKU_NBR", "more than 100"},
      {"LEFT(NAME,0)", "always empty"},
      {"DT+1", "cannot apply"},
  };
  for (const auto& [text, what] : cases) {
    SCOPED_TRACE(text);
    try {
      KeyExpression::compile(text, table().fields);
      ADD_FAILURE() << "accepted";
    } catch (const DbError& e) {
      EXPECT_NE(std::string(e.what()).find(what), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace platform::dbase
