#pragma once
// Fields of a Table: the typed view of one column of the current row, with its display text.
//
// Data fields read and write the table's buffered row; calculated fields hold values that the
// table's calculated-fields event fills for each row; lookup fields show a value of another
// table found by a key of this one. Text handlers replace the default text conversion both ways
// and can be installed and removed while the table is open (unit conversions, "Yes"/"No" for
// inverted booleans, and the like).

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::dataset {

class Table;

// Misuse of a data set (field missing, no edit mode, empty table) and text that does not
// convert; engine failures keep their own type (platform::dbase::DbError).
class DatasetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class FieldType { String, Float, Integer, Boolean, Date };
enum class FieldKind { Data, Calculated, Lookup };

// A field value: null, text, number (integers too) or logical.
using Value = std::variant<std::monostate, std::string, double, bool>;

class Field {
 public:
  // Replaces the default text; `display` is true for the text shown, false for the text
  // offered to edit.
  using GetTextHandler = std::function<std::string(const Field& field, bool display)>;
  // Replaces the default conversion of entered text into the field's value.
  using SetTextHandler = std::function<void(Field& field, const std::string& text)>;

  Field(Table& table, std::string name, FieldType type, FieldKind kind, int size);
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

  Table& table() const { return table_; }
  const std::string& name() const { return name_; }
  FieldType type() const { return type_; }
  FieldKind kind() const { return kind_; }
  int size() const { return size_; }  // text width (strings), field width (numbers)
  bool isData() const { return kind_ == FieldKind::Data; }

  // --- presentation ---------------------------------------------------------------------
  const std::string& displayLabel() const { return label_.empty() ? name_ : label_; }
  void setDisplayLabel(std::string label) { label_ = std::move(label); }
  // Characters; 0 means "the field's size".
  int displayWidth() const { return displayWidth_ > 0 ? displayWidth_ : size_; }
  void setDisplayWidth(int w) { displayWidth_ = w; }
  bool visible() const { return visible_; }
  void setVisible(bool v) { visible_ = v; }
  bool readOnly() const { return readOnly_ || kind_ != FieldKind::Data; }
  void setReadOnly(bool r) { readOnly_ = r; }
  // Number pattern such as "#.0000" or "0.00" (see formatFloat); empty = shortest form.
  const std::string& displayFormat() const { return displayFormat_; }
  void setDisplayFormat(std::string f) { displayFormat_ = std::move(f); }

  void setOnGetText(GetTextHandler h) { getText_ = std::move(h); }
  void setOnSetText(SetTextHandler h) { setText_ = std::move(h); }
  bool hasGetText() const { return static_cast<bool>(getText_); }
  bool hasSetText() const { return static_cast<bool>(setText_); }

  // --- values of the current row ----------------------------------------------------------
  bool isNull() const;
  Value value() const;
  std::string asString() const;  // text of the value; null = ""; numbers in their shortest form
  double asFloat() const;        // null = 0; text that is no number throws DatasetError
  int64_t asInteger() const;     // rounded to the nearest
  bool asBoolean() const;        // null = false

  // Setters need the table in edit or insert state (calculated fields: only while the table
  // computes them). They mark the row modified and tell the table's data sources.
  void setValue(const Value& v);
  void setAsString(std::string_view s);
  void setAsFloat(double v);
  void setAsInteger(int64_t v);
  void setAsBoolean(bool v);
  void clear();

  // Display and edit texts: through the get-text handler when one is installed, otherwise
  // the default (numbers with the display format, logicals "True"/"False").
  std::string displayText() const;
  std::string text() const;
  // Entered text: through the set-text handler when installed, otherwise the default
  // conversion ("" = null). Throws DatasetError for text that is not a value of the type.
  void setText(const std::string& text);

  // The default conversions, for handlers that want to fall back on them.
  std::string defaultText(bool display) const;
  void setDefaultText(const std::string& text);

  // --- lookup fields ----------------------------------------------------------------------
  struct LookupDef {
    Table* lookupTable = nullptr;  // the table searched (its cursor does not move)
    std::string keyField;          // field of this table holding the key
    std::string lookupKeyField;    // field of the lookup table compared with it
    std::string resultField;       // field of the lookup table shown
  };
  const LookupDef& lookup() const { return lookup_; }

 private:
  friend class Table;
  // The value into the field's column of the current row as it stands: no state check and no
  // notice to the views.
  void storeInRow(const Value& v);
  Table& table_;
  std::string name_;
  FieldType type_;
  FieldKind kind_;
  int size_;
  int column_ = -1;  // engine field number of a data field while the table is open
  std::string label_;
  int displayWidth_ = 0;
  bool visible_ = true;
  bool readOnly_ = false;
  std::string displayFormat_;
  GetTextHandler getText_;
  SetTextHandler setText_;
  LookupDef lookup_;
};

}  // namespace platform::dataset
