// The table's cursor movements and searches: first to last, bookmarks, keys and ranges,
// locate and lookup.

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/dataset/same_name.h"
#include "platform/dataset/table.h"

namespace platform::dataset {

using detail::sameName;

// --- navigation ---------------------------------------------------------------------------

void Table::requireActive() const {
  if (!active())
    throw DatasetError("Cannot perform this operation on a closed table (" + name_ + ")");
}

// Every step before move() can throw, so a closed table or a pending row that refuses to be posted
// leaves the cursor in place and nobody is told of a move.
template <typename Move>
void Table::navigate(Move move) {
  requireActive();
  checkBrowseMode();
  move();
  notifyData(nullptr);
  scrolled();
}

void Table::scrolled() {
  if (afterScroll_) afterScroll_(*this);
}

void Table::first() {
  navigate([this] { cursor_.first(); });
}
void Table::last() {
  navigate([this] { cursor_.last(); });
}
void Table::next() {
  navigate([this] { cursor_.next(); });
}
void Table::prior() {
  navigate([this] { cursor_.prior(); });
}

// Returns the signed number of rows really crossed, and a step that runs off an end is not
// counted. From the first of three rows moveBy(5) gives 2: the third next() raises eof and ends
// the loop. A distance of 0 still settles a pending row and notifies.
int Table::moveBy(int distance) {
  requireActive();
  checkBrowseMode();
  int moved = 0;
  while (distance > 0 && !cursor_.eof()) {
    const uint32_t before = cursor_.recordNumber();
    cursor_.next();
    // The record number is compared as well, so a cursor that stays put without raising eof cannot
    // be counted as moved.
    if (cursor_.eof() || cursor_.recordNumber() == before) break;
    ++moved, --distance;
  }
  while (distance < 0 && !cursor_.bof()) {
    const uint32_t before = cursor_.recordNumber();
    cursor_.prior();
    if (cursor_.bof() || cursor_.recordNumber() == before) break;
    --moved, ++distance;
  }
  notifyData(nullptr);
  scrolled();
  return moved;
}

// A closed table is at both ends at once, so a loop that runs until eof() stops immediately. A row
// being inserted is at neither end, whatever the cursor beneath it says.
bool Table::bof() const {
  return !active() || (state_ != TableState::Insert && cursor_.bof());
}
bool Table::eof() const {
  return !active() || (state_ != TableState::Insert && cursor_.eof());
}

bool Table::isEmpty() const {
  if (!active()) return true;
  if (state_ == TableState::Insert) return false;
  return cursor_.isEmpty();
}

// 0 stands for no row; restorePosition relies on the same convention.
uint32_t Table::recordNumber() const {
  return active() ? cursor_.recordNumber() : 0;
}
uint32_t Table::recordCount() const {
  return active() ? cursor_.recordCount() : 0;
}

Bookmark Table::bookmark() const {
  return Bookmark{recordNumber()};
}

void Table::gotoBookmark(Bookmark b) {
  navigate([&] { cursor_.gotoRecord(b.recno); });
}

bool Table::bookmarkValid(Bookmark b) const {
  return active() && cursor_.bookmarkValid(b);
}

// Does not go through navigate because a miss must stay silent. A pending row has been settled by
// then even if the key is not found.
bool Table::findKey(const KeyValue& key) {
  requireActive();
  checkBrowseMode();
  if (!cursor_.findKey(key)) return false;
  notifyData(nullptr);
  scrolled();
  return true;
}

void Table::findNearest(const KeyValue& key) {
  navigate([&] { cursor_.findNearest(key); });
}

void Table::setRange(std::optional<KeyValue> start, std::optional<KeyValue> end) {
  requireActive();
  checkBrowseMode();
  // The cursor gets the bounds before they are moved into userRange_; the other way round it could
  // receive emptied keys. If it throws, userRange_ still holds the former range.
  cursor_.setRange(start, end);
  userRange_ = UserRange{std::move(start), std::move(end)};
  linkApplied_ = false;
  rowsChanged();
  notifyData(nullptr);
  scrolled();
}

void Table::cancelRange() {
  requireActive();
  checkBrowseMode();
  userRange_.reset();
  // A table with a master falls back to the master's range, not to the whole file.
  if (masterSource()) {
    linkApplied_ = false;
    applyMasterRange(false);
  } else {
    cursor_.cancelRange();
  }
  rowsChanged();
  notifyData(nullptr);
  scrolled();
}

// The end flags are kept because a record number alone cannot tell the last row from the position
// past it.
Table::Position Table::savePosition() const {
  return Position{cursor_.recordNumber(), cursor_.bof(), cursor_.eof()};
}

// Works on the cursor directly, so no view or scroll event hears of it. The end flags come back by
// stepping off the row again: a table past its end goes to its last row, then next() raises eof. A
// row that is gone sends the cursor to the first one.
void Table::restorePosition(const Position& p) {
  if (p.recno == 0 || !cursor_.bookmarkValid(Bookmark{p.recno})) {
    cursor_.first();
    return;
  }
  cursor_.gotoRecord(p.recno);
  if (p.eof) cursor_.next();
  if (p.bof) cursor_.prior();
}

// All pairs must match, so an empty list accepts whatever row is current. A null wanted value
// matches only a null field.
bool Table::rowMatches(const std::vector<std::pair<Field*, Value>>& values,
                       LocateOptions options) const {
  for (const auto& [field, wanted] : values) {
    const Value have = field->value();
    if (std::holds_alternative<std::monostate>(wanted)) {
      if (!std::holds_alternative<std::monostate>(have)) return false;
      continue;
    }
    if (std::holds_alternative<std::monostate>(have)) {
      // A blank text field is null to the engine but equals the empty text.
      const std::string* s = std::get_if<std::string>(&wanted);
      if (s && s->empty()) continue;
      return false;
    }
    if (const auto* d = std::get_if<double>(&wanted)) {
      const double v = field->asFloat();
      // The tolerance is 1e-9 up to a magnitude of 1 and grows with the wanted value beyond it:
      // 5e-6 for 5000.
      if (std::fabs(v - *d) > 1e-9 * std::max(1.0, std::fabs(*d))) return false;
    } else if (const auto* b = std::get_if<bool>(&wanted)) {
      if (field->asBoolean() != *b) return false;
    } else {
      std::string a = field->asString();
      std::string w = std::get<std::string>(wanted);
      if (options.caseInsensitive) {
        // toupper is undefined for negative values, hence the cast through unsigned char.
        for (char& c : a) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      if (options.partialKey ? a.compare(0, w.size(), w) != 0 : a != w) return false;
    }
  }
  return true;
}

bool Table::locate(std::string_view field, const Value& value, LocateOptions options) {
  return locate({{std::string(field), value}}, options);
}

bool Table::locate(const std::vector<std::pair<std::string, Value>>& values,
                   LocateOptions options) {
  requireActive();
  std::vector<std::pair<Field*, Value>> wanted;
  // Names are resolved before checkBrowseMode, so an unknown field throws while a pending row is
  // still untouched.
  for (const auto& [name, v] : values) wanted.emplace_back(&fieldByName(name), v);
  checkBrowseMode();
  const Position kept = savePosition();
  bool found = false;
  try {
    for (cursor_.first(); !cursor_.eof() && cursor_.recordNumber() != 0; cursor_.next()) {
      if (rowMatches(wanted, options)) {
        found = true;
        break;
      }
    }
    if (!found) restorePosition(kept);
  } catch (...) {
    restorePosition(kept);
    throw;
  }
  if (found) {
    notifyData(nullptr);
    scrolled();
  }
  return found;
}

std::optional<Value> Table::lookupValue(std::string_view keyField, const Value& key,
                                        std::string_view resultField) {
  if (!active()) return std::nullopt;
  std::vector<std::pair<Field*, Value>> wanted{{&fieldByName(keyField), key}};
  Field& result = fieldByName(resultField);
  // With a row pending the cursor must not move, so only that row is compared.
  if (state_ != TableState::Browse) {
    if (rowMatches(wanted, {})) return result.value();
    return std::nullopt;
  }
  const Position kept = savePosition();
  std::optional<Value> out;
  try {
    bool found = false;
    // The active index answers directly when it is the key field itself.
    bool byIndex = false;
    // Null and boolean keys take the scan, since the KeyValue below is built from a number or a
    // text only.
    for (const auto& def : cursor_.indexes())
      if (sameName(def.name, cursor_.activeIndex()) && sameName(def.expression, keyField) &&
          !std::holds_alternative<bool>(key) && !std::holds_alternative<std::monostate>(key))
        byIndex = true;
    if (byIndex) {
      KeyValue k = std::holds_alternative<double>(key) ? KeyValue(std::get<double>(key))
                                                       : KeyValue(std::get<std::string>(key));
      found = cursor_.findKey(k);
    } else {
      for (cursor_.first(); !cursor_.eof() && cursor_.recordNumber() != 0; cursor_.next())
        if (rowMatches(wanted, {})) {
          found = true;
          break;
        }
    }
    // The field reads the cursor's current row, so the value is taken before the position is
    // restored.
    if (found) out = result.value();
  } catch (...) {
    restorePosition(kept);
    throw;
  }
  restorePosition(kept);
  return out;
}

}  // namespace platform::dataset
