/*
 * Reads and writes one column of a table's current row as a typed value or as text. Reads go
 * through value(), which picks the source by field kind, and the as... methods convert its result.
 * Writes go through setValue, which checks kind and table state before the row is touched and the
 * views are told. The text methods sit on top and hand over to an installed handler when there is
 * one.
 */
#include "platform/dataset/field.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "platform/dataset/float_format.h"
#include "platform/dataset/table.h"

namespace platform::dataset {

namespace {

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Blank text gives nullopt, meaning null. The whole text must be a number: " 12.5 " gives 12.5,
// while "12 kg" throws because strtod stops at the space. The isfinite test refuses "inf", "nan"
// and overflowing input such as "1e999".
std::optional<double> parseNumber(std::string_view text) {
  const std::string t = trim(text);
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  double d = std::strtod(t.c_str(), &end);
  if (end == t.c_str() || *end != '\0' || !std::isfinite(d))
    throw DatasetError("'" + t + "' is not a valid number");
  return d;
}

// Blank text gives nullopt; " yes " is trimmed and raised to "YES", so it is true. Digits such as
// "1" are not accepted and throw.
std::optional<bool> parseLogical(std::string_view text) {
  const std::string t = upper(trim(text));
  if (t.empty()) return std::nullopt;
  if (t == "T" || t == "TRUE" || t == "Y" || t == "YES") return true;
  if (t == "F" || t == "FALSE" || t == "N" || t == "NO") return false;
  throw DatasetError("'" + std::string(text) + "' is not a valid boolean value");
}

}  // namespace

Field::Field(Table& table, std::string name, FieldType type, FieldKind kind, int size)
    : table_(table), name_(std::move(name)), type_(type), kind_(kind), size_(size) {}

Value Field::value() const {
  switch (kind_) {
    case FieldKind::Calculated:
      return table_.calcValue(*this);
    case FieldKind::Lookup: {
      if (!lookup_.lookupTable || !lookup_.lookupTable->active()) return {};
      // The key is read through value() as well, so the key field may itself be calculated or a
      // lookup. A null key ends the search before it starts.
      Value key = table_.fieldByName(lookup_.keyField).value();
      if (std::holds_alternative<std::monostate>(key)) return {};
      return lookup_.lookupTable->lookupValue(lookup_.lookupKeyField, key, lookup_.resultField)
          .value_or(Value{});
    }
    case FieldKind::Data:
      break;
  }
  const platform::dbase::Cursor& c = table_.cursor();
  // column_ is -1 until the field is tied to a column; the test has to precede the cast, which
  // would turn -1 into a huge index.
  if (!table_.active() || column_ < 0) return {};
  const size_t col = static_cast<size_t>(column_);
  if (c.isNull(col)) return {};
  switch (type_) {
    case FieldType::String:
      return c.getString(col);
    case FieldType::Date:
      return c.getDate(col);  // a stored text that is no date is an error, never a date
    case FieldType::Float:
    case FieldType::Integer:
      return c.getDouble(col);
    case FieldType::Boolean:
      return c.getBool(col);
  }
  return {};
}

bool Field::isNull() const {
  return std::holds_alternative<std::monostate>(value());
}

std::string Field::asString() const {
  Value v = value();
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* d = std::get_if<double>(&v)) {
    // Integer fields hold a double too; rounding first gives "7" where to_string on the double
    // would give "7.000000".
    if (type_ == FieldType::Integer) return std::to_string(std::llround(*d));
    return shortestFloat(*d);
  }
  if (auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
  return {};
}

double Field::asFloat() const {
  Value v = value();
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  // Blank text counts as 0, like null; other text that is no number throws.
  if (auto* s = std::get_if<std::string>(&v)) return parseNumber(*s).value_or(0);
  return 0;
}

int64_t Field::asInteger() const {
  // llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
  return std::llround(asFloat());
}

// More lenient than parseLogical: unknown text such as "maybe" is false here and does not throw.
bool Field::asBoolean() const {
  Value v = value();
  if (auto* b = std::get_if<bool>(&v)) return *b;
  if (auto* d = std::get_if<double>(&v)) return *d != 0;
  if (auto* s = std::get_if<std::string>(&v)) {
    const std::string t = upper(trim(*s));
    return t == "T" || t == "TRUE" || t == "Y" || t == "YES";
  }
  return false;
}

void Field::setValue(const Value& v) {
  if (kind_ == FieldKind::Lookup) throw DatasetError("Field " + name_ + " cannot be modified");
  if (kind_ == FieldKind::Calculated) {
    if (!table_.calculating())
      throw DatasetError("Field " + name_ + " is calculated and can only be set while calculating");
    // Calculated values are kept by the table, not in the row, and this path returns without
    // calling fieldChanged.
    table_.setCalcValue(*this, v);
    return;
  }
  const TableState st = table_.state();
  if (st != TableState::Edit && st != TableState::Insert)
    throw DatasetError("Table " + table_.name() + " is not in edit or insert mode");
  // storeInRow casts column_ without testing it, so a missing column has to be caught here.
  if (column_ < 0) throw DatasetError("Field " + name_ + " is not in table " + table_.tableName());
  storeInRow(v);
  // Comes after the store, so views that read the field when told see the new value. If the store
  // throws, they are not told.
  table_.fieldChanged(*this);
}

// The setter is chosen by what the value holds, not by the field's type, so text for a date field
// goes through setString. The caller must have made sure that column_ is not negative.
void Field::storeInRow(const Value& v) {
  platform::dbase::Cursor& c = table_.cursor();
  const size_t col = static_cast<size_t>(column_);
  if (std::holds_alternative<std::monostate>(v))
    c.setNull(col);
  else if (auto* s = std::get_if<std::string>(&v))
    c.setString(col, *s);
  else if (auto* d = std::get_if<double>(&v))
    c.setDouble(col, *d);
  else
    c.setBool(col, std::get<bool>(v));
}

void Field::setAsString(std::string_view s) {
  setValue(std::string(s));
}
void Field::setAsFloat(double v) {
  setValue(v);
}
void Field::setAsInteger(int64_t v) {
  // Value has no integer alternative, so the number travels as a double, exact up to 2^53 in
  // magnitude.
  setValue(static_cast<double>(v));
}
void Field::setAsBoolean(bool v) {
  setValue(v);
}
void Field::clear() {
  setValue(Value{});
}

std::string Field::defaultText(bool display) const {
  Value v = value();
  // Has to come before the number branch, where asFloat would turn null into 0 and show it as a
  // value.
  if (std::holds_alternative<std::monostate>(v)) return {};
  if (type_ == FieldType::Float || type_ == FieldType::Integer) {
    const double d = asFloat();
    // The format applies only to shown text. With "0.00" a value of 3.14159 is displayed in two
    // decimals, but the text offered for editing keeps all digits, so editing does not cut the
    // value.
    if (display && !displayFormat_.empty()) return formatFloat(displayFormat_, d);
    if (type_ == FieldType::Integer) return std::to_string(std::llround(d));
    return shortestFloat(d);
  }
  return asString();
}

void Field::setDefaultText(const std::string& text) {
  switch (type_) {
    case FieldType::String:
    case FieldType::Date:
      setAsString(text);
      return;
    case FieldType::Float:
    case FieldType::Integer: {
      std::optional<double> d = parseNumber(text);
      // Text that does not parse has already thrown, so the row is unchanged; blank text becomes
      // null.
      d ? setAsFloat(*d) : clear();
      return;
    }
    case FieldType::Boolean: {
      std::optional<bool> b = parseLogical(text);
      b ? setAsBoolean(*b) : clear();
      return;
    }
  }
}

std::string Field::displayText() const {
  // A handler that wants the standard text must call defaultText; calling displayText or text on
  // the same field would lead back into the handler.
  return getText_ ? getText_(*this, true) : defaultText(true);
}

std::string Field::text() const {
  return getText_ ? getText_(*this, false) : defaultText(false);
}

// No state check is made here; setValue makes it when the handler or the default conversion stores
// the result. A handler falls back through setDefaultText, since setText would call it again.
void Field::setText(const std::string& text) {
  if (setText_) {
    setText_(*this, text);
  } else {
    setDefaultText(text);
  }
}

}  // namespace platform::dataset
