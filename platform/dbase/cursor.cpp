/*
 * Implements Cursor, a position in a table together with an order, a filter, a key range and one
 * edit buffer. The rows live in a SharedTable, which open acquires and close lets go. Moves go
 * through scanFromStart or scan, which follow record numbers when no index is active and otherwise
 * hand an index position to walk. Edits go through edit or append, the setters and post; calls
 * that move the cursor or change the table first post a pending edit through browseMode. A recno_
 * of 0 means there is no current record.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>

#include "platform/dbase/alias.h"
#include "platform/dbase/dbf_file.h"
#include "platform/dbase/expression.h"
#include "platform/dbase/open_cursors.h"
#include "platform/dbase/shared_table.h"
#include "platform/dbase/table.h"

namespace platform::dbase {

namespace {

// Only as many bytes as the bound has are compared, so a short bound acts as a prefix: an entry
// starting with "ABC" is neither less nor greater than "AB". The bound must not be longer than the
// entry.
bool memLess(const uint8_t* entry, const std::string& bound) {
  return std::memcmp(entry, bound.data(), bound.size()) < 0;
}
bool memGreater(const uint8_t* entry, const std::string& bound) {
  return std::memcmp(entry, bound.data(), bound.size()) > 0;
}

// Every open cursor of this process, so that work that needs a file alone can find who holds it.
struct OpenCursors {
  // Guards the list only, not the cursors in it. open adds a cursor and close removes it.
  std::mutex mutex;
  std::vector<Cursor*> cursors;
};
OpenCursors& openCursors() {
  static OpenCursors r;
  return r;
}

}  // namespace

namespace {
// The open cursors whose file, its path made canonical, passes `wanted`.
std::vector<Cursor*> openCursorsWhere(
    const std::function<bool(const std::filesystem::path&)>& wanted) {
  // The pointers are borrowed: the lock is released on return, so the caller must make sure that
  // the cursors stay open while it uses them.
  std::vector<Cursor*> out;
  OpenCursors& r = openCursors();
  std::lock_guard guard(r.mutex);
  for (Cursor* c : r.cursors) {
    std::error_code ec;
    const std::filesystem::path held = std::filesystem::canonical(c->filePath(), ec);
    // A file whose path cannot be made canonical, for instance because it no longer exists, is
    // left out.
    if (!ec && wanted(held)) out.push_back(c);
  }
  return out;
}
}  // namespace

std::vector<Cursor*> openCursorsOn(const std::filesystem::path& file) {
  std::error_code ec;
  // Canonical paths make two spellings of one file, through a link or a relative path, compare
  // equal. If the file does not exist, the answer is an empty list.
  const std::filesystem::path path = std::filesystem::canonical(file, ec);
  if (ec) return {};
  return openCursorsWhere([&](const std::filesystem::path& held) { return held == path; });
}

std::vector<Cursor*> openCursorsIn(const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::canonical(folder, ec);
  if (ec) return {};
  return openCursorsWhere(
      [&](const std::filesystem::path& held) { return held.parent_path() == path; });
}

Cursor::Cursor(TableLocation location, OpenOptions options)
    : location_(std::move(location)), options_(std::move(options)) {}

// location_ is filled too, since error messages take the table name from it, but filePath uses
// file_ whenever it is set.
Cursor::Cursor(const std::filesystem::path& file, OpenOptions options)
    : location_{file.parent_path().string(), file.filename().string()},
      file_(file),
      options_(std::move(options)) {}

// An exception leaving a destructor would end the program, so errors from close are dropped. A
// pending edit is cancelled, not posted; call post first to keep it and to see its errors.
Cursor::~Cursor() {
  try {
    close();
  } catch (...) {
  }
}

std::unique_ptr<Cursor> Cursor::openTable(TableLocation location, OpenOptions options) {
  auto c = std::make_unique<Cursor>(std::move(location), std::move(options));
  c->open();
  return c;
}

std::unique_ptr<Cursor> Cursor::openFile(const std::filesystem::path& file, OpenOptions options) {
  auto c = std::make_unique<Cursor>(file, std::move(options));
  c->open();
  return c;
}

std::filesystem::path Cursor::filePath() const {
  if (!file_.empty()) {
    // A bare file name has no parent, so the current folder is searched.
    std::filesystem::path folder = file_.has_parent_path() ? file_.parent_path() : ".";
    return findTableFile(folder, file_.filename().string());
  }
  return findTableFile(databaseFolder(location_.database), location_.table);
}

bool Cursor::isOpen() const {
  return table_ != nullptr;
}

void Cursor::setExclusive(bool on) {
  if (isOpen()) throw DbError("Cannot change the exclusive setting of an open table");
  options_.mode = on ? OpenMode::Exclusive : OpenMode::Shared;
}

void Cursor::setLocation(TableLocation location) {
  if (isOpen()) throw DbError("Cannot move an open table");
  location_ = std::move(location);
  // filePath prefers file_, so a path left here would hide the new location.
  file_.clear();
}

void Cursor::setFile(const std::filesystem::path& file) {
  if (isOpen()) throw DbError("Cannot move an open table");
  location_ = {file.parent_path().string(), file.filename().string()};
  file_ = file;
}

// Everything that can fail on a bad name or expression is done on locals first, so the cursor
// stays closed if the file, the index or the filter is refused. On an open cursor the call does
// nothing.
void Cursor::open() {
  if (isOpen()) return;
  std::shared_ptr<SharedTable> table = SharedTable::acquire(filePath(), options_.mode);
  std::unique_ptr<FilterExpression> filter;
  int tag = -1;
  if (!options_.index.empty()) {
    tag = table->tagIndex(options_.index);
    // A missing index is an error only when the table reports no index problem. Otherwise the
    // cursor opens without an index, in record order, and indexProblem tells why.
    if (tag < 0 && table->indexProblem().empty())
      throw DbError("Index " + options_.index + " does not exist for " + table->name());
  }
  if (!options_.filter.empty())
    filter = FilterExpression::compile(options_.filter, table->fields());
  table_ = std::move(table);
  tag_ = tag;
  filterExpr_ = std::move(filter);
  range_ = {};
  state_ = EditState::Browse;
  {
    OpenCursors& r = openCursors();
    std::lock_guard guard(r.mutex);
    r.cursors.push_back(this);
  }
  first();
}

void Cursor::close() {
  if (!isOpen()) return;
  // Runs while table_ is still set, because giving back the lock of an edited record needs the
  // table. unlockRecords then frees the records locked ahead.
  cancel();
  unlockRecords();
  {
    OpenCursors& r = openCursors();
    std::lock_guard guard(r.mutex);
    r.cursors.erase(std::remove(r.cursors.begin(), r.cursors.end(), this), r.cursors.end());
  }
  table_.reset();
  filterExpr_.reset();
  range_ = {};
  tag_ = -1;
  state_ = EditState::Closed;
  recno_ = 0;
  bof_ = eof_ = true;
}

void Cursor::requireOpen() const {
  if (!isOpen()) throw DbError("Table " + location_.table + " is not open");
}

void Cursor::requireEditing() const {
  requireOpen();
  if (state_ != EditState::Edit && state_ != EditState::Insert)
    throw DbError("Table " + table_->name() + " is not in edit or insert mode");
}

// Called before moves and structural changes. A pending edit or insert is posted, so such a call
// can write to the file and can fail with the error of that write.
void Cursor::browseMode() {
  requireOpen();
  if (state_ == EditState::Edit || state_ == EditState::Insert) post();
}

const Tag* Cursor::activeTag() const {
  return tag_ >= 0 ? &table_->readyTag(size_t(tag_)) : nullptr;
}

// Looks the tag up again by name after the set of tags may have changed, since an old number could
// then mean another tag. If the name is gone, the cursor falls back to record order and forgets
// it.
void Cursor::resolveTag() {
  tag_ = options_.index.empty() ? -1 : table_->tagIndex(options_.index);
  if (tag_ < 0) options_.index.clear();
}

// Covers the deletion flag and the filter only. The range and the rule for unique tags depend on
// index entries and are applied by walk and walkVisible.
bool Cursor::rowVisible(uint32_t recno) const {
  if (table_->isDeleted(recno)) return false;
  return !filterExpr_ || filterExpr_->matches(table_->record(recno));
}

namespace {

// Walks an index from p, skipping hidden entries, until a visible one or the range's end.
template <typename Visible>
uint32_t walk(const Tag& tag, KeyIndex::Pos p, bool forward, const std::string* start,
              const std::string* end, Visible visible) {
  const KeyIndex& ix = tag.index;
  const size_t kl = ix.keyLength();
  while (!ix.atEnd(p)) {
    const uint8_t* e = ix.at(p);
    // Entries are sorted, so the first one past the bound in the direction of travel ends the
    // search. An entry outside at the other side is only skipped, as the range may still lie
    // ahead.
    if (forward && end && memGreater(e, *end)) return 0;
    if (!forward && start && memLess(e, *start)) return 0;
    bool outside = (start && memLess(e, *start)) || (end && memGreater(e, *end));
    if (!outside) {
      uint32_t r = KeyIndex::recnoOf(e, kl);
      bool shown = visible(r);
      if (shown && tag.def.unique) {
        // Of entries with equal keys only the first counts, in both directions. With key A for
        // records 3 and 7, record 7 is never shown, even when the filter hides record 3.
        KeyIndex::Pos q = ix.prev(p);
        shown = ix.atEnd(q) || std::memcmp(ix.at(q), e, kl) != 0;
      }
      if (shown) return r;
    }
    p = forward ? ix.next(p) : ix.prev(p);
  }
  return 0;
}

}  // namespace

uint32_t Cursor::scanFromStart(bool forward) const {
  const Tag* tag = activeTag();
  if (!tag) {
    const uint32_t n = table_->count();
    if (forward) {
      for (uint32_t r = 1; r <= n; ++r)
        if (rowVisible(r)) return r;
    } else {
      // r is unsigned: it reaches 0 after record 1, which ends the loop, and an empty table does
      // not enter it.
      for (uint32_t r = n; r >= 1; --r)
        if (rowVisible(r)) return r;
    }
    return 0;
  }
  const KeyIndex& ix = tag->index;
  const std::string* start = range_.active && range_.hasStart ? &range_.start : nullptr;
  const std::string* end = range_.active && range_.hasEnd ? &range_.end : nullptr;
  KeyIndex::Pos p;
  if (forward)
    p = start ? ix.lowerBound(reinterpret_cast<const uint8_t*>(start->data()), start->size())
              : ix.begin();
  else
    p = ix.prev(end ? ix.upperBound(reinterpret_cast<const uint8_t*>(end->data()), end->size())
                    : ix.end());
  return walk(*tag, p, forward, start, end, [this](uint32_t r) { return rowVisible(r); });
}

uint32_t Cursor::scan(uint32_t from, bool forward, bool inclusive) const {
  const Tag* tag = activeTag();
  if (!tag) {
    const uint32_t n = table_->count();
    if (forward) {
      for (uint32_t r = inclusive ? from : from + 1; r <= n; ++r)
        if (rowVisible(r)) return r;
    } else {
      // Capped at the record count, so a start beyond the end of the table begins at its last
      // record.
      for (uint32_t r = std::min(inclusive ? from : from - 1, n); r >= 1; --r)
        if (rowVisible(r)) return r;
    }
    return 0;
  }
  const KeyIndex& ix = tag->index;
  std::string entry;
  // The current place in the index is found by rebuilding the entry of record `from`, key and
  // record number together. The number tells apart rows that share a key.
  tag->entryFor(table_->record(from), from, entry);
  const auto* probe = reinterpret_cast<const uint8_t*>(entry.data());
  KeyIndex::Pos p = ix.lowerBound(probe, entry.size());
  // Not exact means that the row has no entry in this tag, for example because the tag's own
  // condition leaves it out. p then stands on the next greater entry, which is already the right
  // one going forward; going back needs one step.
  bool exact = !ix.atEnd(p) && std::memcmp(ix.at(p), probe, entry.size()) == 0;
  if (forward) {
    if (exact && !inclusive) p = ix.next(p);
  } else if (!exact || !inclusive) {
    p = ix.prev(p);
  }
  const std::string* start = range_.active && range_.hasStart ? &range_.start : nullptr;
  const std::string* end = range_.active && range_.hasEnd ? &range_.end : nullptr;
  return walk(*tag, p, forward, start, end, [this](uint32_t r) { return rowVisible(r); });
}

// bof_ is set although the cursor stands on a record; eof_ is set only when no row is visible. A
// loop from first until eof_ therefore handles an empty table too.
void Cursor::first() {
  browseMode();
  table_->catchUp();
  recno_ = scanFromStart(true);
  bof_ = true;
  eof_ = recno_ == 0;
}

void Cursor::last() {
  browseMode();
  table_->catchUp();
  recno_ = scanFromStart(false);
  eof_ = true;
  bof_ = recno_ == 0;
}

void Cursor::next() {
  browseMode();
  if (recno_ == 0) {
    eof_ = true;
    return;
  }
  uint32_t r = scan(recno_, true, false);
  // At the end the cursor stays on the last visible record and only the flag changes. With a
  // single row, first followed by next leaves both flags set and the record current.
  if (r == 0) {
    eof_ = true;
    return;
  }
  recno_ = r;
  bof_ = eof_ = false;
}

void Cursor::prior() {
  browseMode();
  if (recno_ == 0) {
    bof_ = true;
    return;
  }
  uint32_t r = scan(recno_, false, false);
  if (r == 0) {
    bof_ = true;
    return;
  }
  recno_ = r;
  bof_ = eof_ = false;
}

bool Cursor::isEmpty() const {
  requireOpen();
  return scanFromStart(true) == 0;
}

uint32_t Cursor::recordNumber() const {
  // A row being inserted has no number until post; recno_ still holds the record that was current
  // before append.
  if (!isOpen() || state_ == EditState::Insert) return 0;
  return recno_;
}

uint32_t Cursor::physicalCount() const {
  requireOpen();
  return table_->count();
}

// Passes the visible rows to visit in the current order without moving the cursor. It must accept
// the same rows as walk, or counts and lists would disagree with what next shows.
template <typename Visit>
void Cursor::walkVisible(Visit visit) const {
  const Tag* tag = activeTag();
  if (!tag) {
    const uint32_t n = table_->count();
    for (uint32_t r = 1; r <= n; ++r)
      if (rowVisible(r)) visit(r);
    return;
  }
  const KeyIndex& ix = tag->index;
  const size_t kl = ix.keyLength();
  const std::string* start = range_.active && range_.hasStart ? &range_.start : nullptr;
  const std::string* end = range_.active && range_.hasEnd ? &range_.end : nullptr;
  KeyIndex::Pos p =
      start ? ix.lowerBound(reinterpret_cast<const uint8_t*>(start->data()), start->size())
            : ix.begin();
  for (; !ix.atEnd(p); p = ix.next(p)) {
    const uint8_t* e = ix.at(p);
    if (end && memGreater(e, *end)) return;
    if (start && memLess(e, *start)) continue;
    const uint32_t r = KeyIndex::recnoOf(e, kl);
    bool shown = rowVisible(r);
    if (shown && tag->def.unique) {
      // As walk(): a unique tag shows the first entry of each key, visible or not.
      KeyIndex::Pos q = ix.prev(p);
      shown = ix.atEnd(q) || std::memcmp(ix.at(q), e, kl) != 0;
    }
    if (shown) visit(r);
  }
}

uint32_t Cursor::recordCount() const {
  requireOpen();
  const Tag* tag = activeTag();
  // The difference of two counters suffices only when nothing else hides rows. A filter, a range,
  // a tag with its own condition or a unique tag forces the full walk.
  bool plain = !filterExpr_ && !range_.active && (!tag || (!tag->forFilter && !tag->def.unique));
  if (plain) return table_->count() - table_->deletedCount();
  uint32_t n = 0;
  walkVisible([&](uint32_t) { ++n; });
  return n;
}

std::vector<uint32_t> Cursor::visibleRecords() {
  browseMode();
  table_->catchUp();
  std::vector<uint32_t> rows;
  // An upper bound, since filter, range and tag can only take rows away from the ones not deleted.
  rows.reserve(table_->count() - table_->deletedCount());
  walkVisible([&](uint32_t r) { rows.push_back(r); });
  return rows;
}

// Refuses numbers that do not exist and deleted rows, but checks neither filter nor range, so it
// can stand on a row that next and prior would skip.
void Cursor::gotoRecord(uint32_t recno) {
  browseMode();
  if (recno == 0 || recno > table_->count())
    throw DbError("Record " + std::to_string(recno) + " does not exist in " + table_->name());
  if (table_->isDeleted(recno))
    throw DbError("Record " + std::to_string(recno) + " of " + table_->name() + " is deleted");
  recno_ = recno;
  bof_ = eof_ = false;
}

// Makes the same checks as gotoRecord, but answers false instead of throwing, also on a closed
// cursor.
bool Cursor::bookmarkValid(Bookmark b) const {
  return isOpen() && b.recno != 0 && b.recno <= table_->count() && !table_->isDeleted(b.recno);
}

// Turns a key value into the bytes stored in the active index, so that the searches can compare
// with memcmp. With `prefix` a short text stays short and matches every key that begins with it;
// without it the text is encoded to the full key length. Callers run browseMode first, which
// ensures that the table is open.
std::string Cursor::encodeKey(const KeyValue& value, bool prefix) const {
  const Tag* tag = activeTag();
  if (!tag) throw DbError("No index is active on " + table_->name());
  const size_t kl = tag->index.keyLength();
  std::string key;
  auto number = [&]() -> double {
    if (const double* d = std::get_if<double>(&value)) return *d;
    const std::string& s = std::get<std::string>(value);
    char* endp = nullptr;
    double d = std::strtod(s.c_str(), &endp);
    // The whole text must be a number: "12" passes, while "12x" and an empty string are refused.
    if (s.empty() || endp == s.c_str() || *endp != '\0')
      throw DbError("Key value '" + s + "' is not a number for index " + tag->def.name);
    return d;
  };
  switch (tag->keyType) {
    case 'N':
      key = KeyExpression::encodeNumber(number());
      break;
    case 'D': {
      // A date may come as text or as a number: 20240131.0 becomes "20240131". Only the eight
      // digits are checked here, not whether the day exists.
      std::string d = std::get_if<std::string>(&value)
                          ? std::get<std::string>(value)
                          : std::to_string(static_cast<int64_t>(number()));
      if (d.size() != 8 || d.find_first_not_of("0123456789") != std::string::npos)
        throw DbError("Key value '" + d + "' is not a date (YYYYMMDD) for index " + tag->def.name);
      // A date key is encoded the way the key expression encodes a date field: let it.
      static const std::vector<FieldDef> dateField{FieldDef{"D", 'D', 8, 0, 1}};
      static const std::unique_ptr<KeyExpression> dateKey = KeyExpression::compile("D", dateField);
      // The blank stands for the deletion flag, so the date begins at offset 1, as the field
      // definition above says.
      std::string record = " " + d;
      dateKey->evaluate(reinterpret_cast<const uint8_t*>(record.data()), key);
      break;
    }
    default: {
      const std::string* s = std::get_if<std::string>(&value);
      if (!s) throw DbError("Index " + tag->def.name + " needs a text key value");
      key = prefix ? s->substr(0, kl) : KeyExpression::encodeText(*s, kl);
    }
  }
  if (key.size() > kl) key.resize(kl);
  // Inverting the bits reverses the byte order: 'A' (0x41) becomes 0xBE and 'B' (0x42) becomes
  // 0xBD, so B sorts before A.
  if (tag->def.descending)
    for (char& c : key) c = static_cast<char>(~static_cast<unsigned char>(c));
  return key;
}

// Looks for a visible row with exactly this key. Equal keys lie side by side, so hidden rows are
// passed over until the key changes. When nothing is found, the record and the flags stay as they
// were.
bool Cursor::findKey(const KeyValue& value) {
  browseMode();
  const std::string key = encodeKey(value, false);
  const Tag* tag = activeTag();
  const KeyIndex& ix = tag->index;
  const auto* probe = reinterpret_cast<const uint8_t*>(key.data());
  for (KeyIndex::Pos p = ix.lowerBound(probe, key.size());
       !ix.atEnd(p) && std::memcmp(ix.at(p), probe, key.size()) == 0; p = ix.next(p)) {
    const uint8_t* e = ix.at(p);
    if (range_.active && ((range_.hasStart && memLess(e, range_.start)) ||
                          (range_.hasEnd && memGreater(e, range_.end))))
      return false;
    uint32_t r = KeyIndex::recnoOf(e, ix.keyLength());
    if (!rowVisible(r)) continue;
    recno_ = r;
    bof_ = eof_ = false;
    return true;
  }
  return false;
}

// Goes to the first visible row at or after the key within the range. When there is none it goes
// to the last visible row, so the cursor is left without a record only if no row is visible.
void Cursor::findNearest(const KeyValue& value) {
  browseMode();
  const std::string key = encodeKey(value, true);
  const Tag* tag = activeTag();
  const KeyIndex& ix = tag->index;
  const std::string* start = range_.active && range_.hasStart ? &range_.start : nullptr;
  const std::string* end = range_.active && range_.hasEnd ? &range_.end : nullptr;
  KeyIndex::Pos p = ix.lowerBound(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  uint32_t r = walk(*tag, p, true, start, end, [this](uint32_t rec) { return rowVisible(rec); });
  if (r == 0) {
    last();
    return;
  }
  recno_ = r;
  bof_ = eof_ = false;
}

void Cursor::setRange(std::optional<KeyValue> start, std::optional<KeyValue> end) {
  browseMode();
  // Built on the side, so a key value that encodeKey refuses leaves the old range in force. A
  // bound not given stays open on that side.
  Range r;
  r.active = true;
  if (start) {
    r.hasStart = true;
    // Bounds are prefixes and inclusive: a range from "AB" to "AB" holds every text key that
    // starts with AB.
    r.start = encodeKey(*start, true);
  }
  if (end) {
    r.hasEnd = true;
    r.end = encodeKey(*end, true);
  }
  range_ = std::move(r);
  first();
}

void Cursor::cancelRange() {
  browseMode();
  range_ = {};
  first();
}

std::string Cursor::indexProblem() const {
  requireOpen();
  return table_->indexProblem();
}

std::vector<IndexDef> Cursor::indexes() const {
  requireOpen();
  std::vector<IndexDef> out;
  for (const auto& t : table_->tags()) out.push_back(t->def);
  return out;
}

void Cursor::setIndex(std::string_view name) {
  if (!isOpen()) {
    // On a closed cursor the name is only noted; open checks it.
    options_.index = std::string(name);
    return;
  }
  browseMode();
  int tag = -1;
  if (!name.empty()) {
    tag = table_->tagIndex(name);
    if (tag < 0)
      throw DbError("Index " + std::string(name) + " does not exist for " + table_->name());
  }
  options_.index = tag < 0 ? std::string() : table_->tags()[size_t(tag)]->def.name;
  tag_ = tag;
  // The bounds are encoded for the old index and mean nothing in another one. The current record
  // is kept, so only the order around it changes.
  range_ = {};
  if (recno_ == 0) first();
}

void Cursor::setFilter(std::string_view text) {
  if (!isOpen()) {
    options_.filter = std::string(text);
    return;
  }
  browseMode();
  std::unique_ptr<FilterExpression> f;
  // Compiled before the old filter is replaced, so a faulty expression throws and leaves the old
  // one working.
  if (!text.empty()) f = FilterExpression::compile(text, table_->fields());
  filterExpr_ = std::move(f);
  options_.filter = std::string(text);
  first();
}

// Brings a text to exactly the key length: for a key of 4 bytes "AB" gets two blanks and "ABCDE"
// loses its last letter.
std::string Cursor::wholeKey(std::string_view text) const {
  const size_t length = keyLength();
  std::string key(text.substr(0, length));
  key.resize(length, ' ');
  return key;
}

size_t Cursor::keyLength() const {
  requireOpen();
  const Tag* tag = activeTag();
  if (!tag) throw DbError("No index is active on " + table_->name());
  return tag->index.keyLength();
}

char Cursor::keyType() const {
  requireOpen();
  const Tag* tag = activeTag();
  if (!tag) throw DbError("No index is active on " + table_->name());
  return tag->keyType;
}

void Cursor::edit() {
  requireOpen();
  // A second call during an edit or insert does nothing, so changes already in the buffer are
  // kept.
  if (state_ != EditState::Browse) return;
  if (recno_ == 0) throw DbError("No current record in " + table_->name());
  // The lock comes before the reload. The other way round, another program could change the row
  // between the two and post would overwrite its work with old values.
  table_->lockRecord(recno_, this);
  try {
    table_->reloadRecord(recno_);
    if (table_->isDeleted(recno_))
      throw DbError("Record " + std::to_string(recno_) + " of " + table_->name() + " is deleted");
  } catch (...) {
    table_->unlockRecord(recno_, this);
    throw;
  }
  const uint8_t* rec = table_->record(recno_);
  buffer_.assign(rec, rec + table_->recordLength());
  state_ = EditState::Edit;
}

void Cursor::append() {
  browseMode();
  // All blanks means a live row with empty fields. The table gets no record until post.
  buffer_.assign(table_->recordLength(), ' ');
  state_ = EditState::Insert;
}

void Cursor::post() {
  requireOpen();
  if (state_ == EditState::Edit) {
    // If the write throws, the state, the buffer and the lock stay as they are, so the caller can
    // post again or cancel.
    table_->writeRecord(recno_, buffer_.data());
    table_->unlockRecord(recno_, this);
  } else if (state_ == EditState::Insert) {
    // The new record becomes current even when the filter or the range hides it.
    recno_ = table_->appendRecord(buffer_.data());
    bof_ = eof_ = false;
  } else {
    return;
  }
  state_ = EditState::Browse;
  buffer_.clear();
}

void Cursor::cancel() {
  if (!isOpen()) return;
  if (state_ == EditState::Edit) table_->unlockRecord(recno_, this);
  if (state_ == EditState::Edit || state_ == EditState::Insert) state_ = EditState::Browse;
  buffer_.clear();
}

void Cursor::lockRecord(uint32_t recno) {
  requireOpen();
  if (recno == 0 || recno > table_->count())
    throw DbError("Record " + std::to_string(recno) + " of " + table_->name() + " does not exist");
  table_->lockRecord(recno, this);
  // Remembered so that unlockRecords can give the locks back; close does this too.
  lockedAhead_.push_back(recno);
}

void Cursor::unlockRecords() {
  if (table_) {
    for (uint32_t recno : lockedAhead_)
      if (!(state_ == EditState::Edit && recno == recno_)) table_->unlockRecord(recno, this);
  }
  lockedAhead_.clear();
}

void Cursor::deleteRecord() {
  requireOpen();
  if (state_ == EditState::Insert) {
    cancel();
    return;
  }
  if (recno_ == 0) throw DbError("No current record in " + table_->name());
  if (state_ == EditState::Browse) {
    // edit takes the lock and loads the current bytes into the buffer, so that only the flag
    // differs when the row is written.
    edit();
  } else {
    // A pending edit is dropped, not posted with the deletion.
    const uint8_t* rec = table_->record(recno_);
    buffer_.assign(rec, rec + table_->recordLength());
  }
  buffer_[0] = '*';
  try {
    table_->writeRecord(recno_, buffer_.data());
  } catch (...) {
    // The state is Edit at this point, so cancel releases the record lock as well.
    cancel();
    throw;
  }
  table_->unlockRecord(recno_, this);
  state_ = EditState::Browse;
  buffer_.clear();
  // The deleted row keeps its field values, so its place in the order can still be worked out. The
  // next visible row becomes current, else the one before, else none, with both flags set.
  uint32_t r = scan(recno_, true, false);
  if (r == 0) r = scan(recno_, false, false);
  recno_ = r;
  bof_ = eof_ = r == 0;
}

void Cursor::flush() {
  browseMode();
  table_->sync();
}

// Reads the rows again and stays on the current record if it is still visible. Otherwise it moves
// as deleteRecord does, to the next visible row or else the previous one.
void Cursor::refresh() {
  browseMode();
  table_->reloadAll();
  if (recno_ != 0 && !rowVisible(recno_)) {
    uint32_t r = scan(recno_, true, false);
    if (r == 0) r = scan(recno_, false, false);
    recno_ = r;
    bof_ = eof_ = r == 0;
  }
}

uint64_t Cursor::changeCount() const {
  return table_ ? table_->changes() : 0;
}

const std::vector<FieldDef>& Cursor::fields() const {
  requireOpen();
  return table_->fields();
}

int Cursor::fieldIndex(std::string_view name) const {
  const auto& fs = fields();
  for (size_t i = 0; i < fs.size(); ++i)
    if (equalsNoCase(fs[i].name, name)) return static_cast<int>(i);
  return -1;
}

size_t Cursor::field(std::string_view name) const {
  int i = fieldIndex(name);
  if (i < 0) throw DbError("Field " + std::string(name) + " not found in " + table_->name());
  return size_t(i);
}

const FieldDef& Cursor::fieldDef(size_t field) const {
  const auto& fs = fields();
  if (field >= fs.size())
    throw DbError("Field number " + std::to_string(field) + " out of range in " + table_->name());
  return fs[field];
}

// The one place that decides what the getters read: the edit buffer during an edit or insert,
// otherwise the row in the table. Null means no current record, for which the getters return
// empty, zero or false. post and cancel clear the edit buffer, so the pointer must not be kept
// across them.
const uint8_t* Cursor::recordBuffer() const {
  if (!isOpen()) return nullptr;
  if (state_ == EditState::Edit || state_ == EditState::Insert) return buffer_.data();
  if (recno_ == 0 || recno_ > table_->count()) return nullptr;
  return table_->record(recno_);
}

size_t Cursor::recordLength() const {
  requireOpen();
  return table_->recordLength();
}

bool Cursor::isDeleted() const {
  const uint8_t* rec = recordBuffer();
  return rec && rec[0] == '*';
}

bool Cursor::isNull(size_t field) const {
  const FieldDef& f = fieldDef(field);
  const uint8_t* rec = recordBuffer();
  return !rec || fieldIsNull(f, rec);
}

std::string Cursor::getString(size_t field) const {
  const FieldDef& f = fieldDef(field);
  const uint8_t* rec = recordBuffer();
  return rec ? fieldText(f, rec) : std::string();
}

std::string Cursor::getRaw(size_t field) const {
  const FieldDef& f = fieldDef(field);
  const uint8_t* rec = recordBuffer();
  return rec ? std::string(fieldBytes(f, rec)) : std::string(f.length, ' ');
}

double Cursor::getDouble(size_t field) const {
  const FieldDef& f = fieldDef(field);
  const uint8_t* rec = recordBuffer();
  if (!rec) return 0;
  // Only dates are refused here; a field without a number in it reads as 0.
  if (f.type == 'D') throw DbError("Field " + f.name + " is a date, not a number");
  return fieldNumber(f, rec).value_or(0);
}

int64_t Cursor::getInt(size_t field) const {
  double d = getDouble(field);
  // The limit lies just under the largest int64_t, about 9.22e18. Written with a negation, the
  // test also catches NaN, which compares false to everything. llround below rounds halves away
  // from zero: 2.5 gives 3 and -2.5 gives -3.
  if (!(std::fabs(d) < 9.2e18))
    throw DbError("Value of field " + fieldDef(field).name + " is out of range");
  return std::llround(d);
}

bool Cursor::getBool(size_t field) const {
  const FieldDef& f = fieldDef(field);
  const uint8_t* rec = recordBuffer();
  return rec && fieldBool(f, rec).value_or(false);
}

std::string Cursor::getDate(size_t field) const {
  const FieldDef& f = fieldDef(field);
  const uint8_t* rec = recordBuffer();
  if (!rec) return {};
  // A field of another type gives its text as it stands, without a check that it is a date.
  if (f.type != 'D') return fieldIsNull(f, rec) ? std::string() : fieldText(f, rec);
  return fieldDate(f, rec);
}

uint8_t* Cursor::writableBuffer(size_t field) {
  requireEditing();
  // Called for its range check alone, so a bad field number throws before anything is written.
  fieldDef(field);
  return buffer_.data();
}

void Cursor::setString(size_t field, std::string_view value) {
  storeParsed(fieldDef(field), writableBuffer(field), value);
}
void Cursor::setDouble(size_t field, double value) {
  storeNumber(fieldDef(field), writableBuffer(field), value);
}
void Cursor::setInt(size_t field, int64_t value) {
  storeNumber(fieldDef(field), writableBuffer(field), static_cast<double>(value));
}
void Cursor::setBool(size_t field, bool value) {
  storeBool(fieldDef(field), writableBuffer(field), value);
}
void Cursor::setDate(size_t field, std::string_view yyyymmdd) {
  storeDate(fieldDef(field), writableBuffer(field), yyyymmdd);
}
void Cursor::setNull(size_t field) {
  storeNull(fieldDef(field), writableBuffer(field));
}

bool Cursor::productionIndexCurrent() const {
  requireOpen();
  return table_->productionIndexCurrent();
}

void Cursor::regenerateIndexes() {
  browseMode();
  table_->regenerate();
  resolveTag();
}

void Cursor::pack() {
  browseMode();
  table_->pack();
  resolveTag();
  first();
}

void Cursor::replaceAllRows(const std::vector<uint8_t>& records) {
  browseMode();
  const size_t length = table_->recordLength();
  // The rows come as one block, so its size must be a multiple of the record length: with records
  // of 22 bytes, 44 bytes are two rows and 3 bytes are refused before the table is touched.
  if (length == 0 || records.size() % length != 0)
    throw DbError("Rows of the wrong length for " + location_.table);
  table_->replaceAll(records, uint32_t(records.size() / length));
  resolveTag();
  first();
}

void Cursor::emptyTable() {
  browseMode();
  table_->empty();
  resolveTag();
  first();
}

void Cursor::addField(const FieldDef& field) {
  browseMode();
  table_->addField(field);
  resolveTag();
  // The compiled filter was built from the old field list, so it is compiled again from its text
  // against the new one.
  if (filterExpr_) filterExpr_ = FilterExpression::compile(options_.filter, table_->fields());
}

void Cursor::widenTextField(std::string_view name, uint8_t length) {
  browseMode();
  table_->widenTextField(name, length);
  resolveTag();
  // Widening a field moves the fields behind it, so the filter is compiled again for the new
  // layout.
  if (filterExpr_) filterExpr_ = FilterExpression::compile(options_.filter, table_->fields());
}

void Cursor::addIndex(const IndexDef& def) {
  browseMode();
  table_->addTag(def);
  resolveTag();
}

void Cursor::deleteIndex(std::string_view name) {
  browseMode();
  table_->deleteTag(name);
  resolveTag();
}

}  // namespace platform::dbase
