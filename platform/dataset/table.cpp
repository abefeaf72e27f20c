/*
 * Wraps one dBase cursor as a component with a small state machine: open() binds the columns to
 * Field objects and enters Browse, edit() and insert() start a pending row, and post() or cancel()
 * returns to Browse. Changes to the order, filter or range of an open table go through
 * checkBrowseMode(), which settles that row first. They then raise rowsVersion_ and reach the
 * bound DataSource objects through notifyState() and notifyData(). A detail table listens to its
 * master's data source through MasterLink, and applyMasterRange() turns the master's current row
 * into a key range on the detail's index.
 */
#include "platform/dataset/table.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>

#include "platform/dataset/data_source.h"
#include "platform/dataset/same_name.h"
#include "platform/dataset/table_registry.h"
#include "platform/dbase/engine_services.h"

namespace platform::dataset {

namespace db = platform::dbase;
using detail::sameName;

namespace {

// Entries are trimmed and empty ones dropped, so "A; ;B" gives A and B. A list of only blanks
// gives none, which applyMasterRange() reports as a mismatch.
std::vector<std::string> splitNames(const std::string& list) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t end = list.find(';', pos);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(pos, end - pos);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    if (!name.empty()) out.push_back(name);
    pos = end + 1;
  }
  return out;
}

FieldType typeOf(const db::FieldDef& f) {
  switch (f.type) {
    case 'C':
      return FieldType::String;
    case 'L':
      return FieldType::Boolean;
    case 'D':
      return FieldType::Date;
    case 'N':
      return f.decimals == 0 ? FieldType::Integer : FieldType::Float;
    default:
      return FieldType::Float;
  }
}

}  // namespace

// The detail side of master-detail: follows the master data source.
class Table::MasterLink : public DataLink {
 public:
  explicit MasterLink(Table& detail) : detail_(detail) {}
  // A null field means the row as a whole may have changed. A single field matters only when it is
  // a link field, so other edits on the master leave the detail alone.
  void dataChanged(const Field* field) override {
    if (!field || detail_.isLinkField(*field)) detail_.applyMasterRange(true);
  }
  void stateChanged() override { detail_.applyMasterRange(true); }
  void tableChanged() override { detail_.applyMasterRange(true); }

 private:
  Table& detail_;
};

Table::Table(std::string ownerName, std::string name)
    : ownerName_(std::move(ownerName)),
      name_(std::move(name)),
      cursor_(db::TableLocation{}),
      masterLink_(std::make_unique<MasterLink>(*this)) {
  detail::registerTable(this);
}

Table::~Table() {
  detail::unregisterTable(this);
  masterLink_.reset();
  const std::vector<DataSource*> sources = sources_;
  for (DataSource* s : sources) s->detachTable();
  sources_.clear();
  try {
    cursor_.close();
  } catch (...) {
  }
}

// --- properties ---------------------------------------------------------------------------

void Table::setDatabaseName(std::string alias) {
  if (active()) throw DatasetError("Cannot change the database of open table " + name_);
  databaseName_ = std::move(alias);
}

void Table::setTableName(std::string table) {
  if (active()) throw DatasetError("Cannot change the table name of open table " + name_);
  tableName_ = std::move(table);
}

void Table::setExclusive(bool on) {
  if (active()) throw DatasetError("Cannot change the exclusive setting of open table " + name_);
  exclusive_ = on;
}

void Table::setIndexName(std::string index) {
  if (!active()) {
    indexName_ = std::move(index);
    return;
  }
  checkBrowseMode();
  const Position kept = savePosition();
  cursor_.setIndex(index);
  indexName_ = std::move(index);
  userRange_.reset();
  // The master's key may be the same as before, but the range belonged to the old index. Clearing
  // the flag keeps applyMasterRange() from returning early on an equal key; it is called with
  // false because this method notifies once at the end.
  linkApplied_ = false;
  if (masterSource()) {
    applyMasterRange(false);
    // The row matches the link, so it is inside the new index's range as well.
    if (kept.recno != 0 && cursor_.bookmarkValid(Bookmark{kept.recno}))
      cursor_.gotoRecord(kept.recno);
  }
  rowsChanged();
  notifyData(nullptr);
}

void Table::setFilter(std::string text) {
  if (active() && filtered_) {
    checkBrowseMode();
    cursor_.setFilter(text);
    filter_ = std::move(text);
    rowsChanged();
    notifyData(nullptr);
    scrolled();
    return;
  }
  filter_ = std::move(text);
}

void Table::setFiltered(bool on) {
  if (active() && on != filtered_) {
    checkBrowseMode();
    cursor_.setFilter(on ? filter_ : std::string());
    filtered_ = on;
    rowsChanged();
    notifyData(nullptr);
    scrolled();
    return;
  }
  filtered_ = on;
}

// --- open and close -----------------------------------------------------------------------

void Table::open() {
  if (active()) return;
  cursor_.setLocation({databaseName_, tableName_});
  cursor_.setExclusive(exclusive_);
  cursor_.setIndex(indexName_);
  cursor_.setFilter(filtered_ ? filter_ : std::string());
  cursor_.open();
  // From here the cursor is open, so a failure in binding or linking has to close it again. The
  // state becomes Browse before applyMasterRange(), which does nothing on an inactive table.
  try {
    bindFields();
    state_ = TableState::Browse;
    modified_ = false;
    userRange_.reset();
    calcKey_.reset();
    linkApplied_ = false;
    if (masterSource()) applyMasterRange(false);
  } catch (...) {
    state_ = TableState::Inactive;
    cursor_.close();
    throw;
  }
  rowsChanged();
  notifyState();
  notifyData(nullptr);
  scrolled();
}

void Table::close() {
  if (!active()) return;
  cursor_.close();
  state_ = TableState::Inactive;
  modified_ = false;
  userRange_.reset();
  calcKey_.reset();
  linkApplied_ = false;
  rowsChanged();
  notifyState();
  notifyData(nullptr);
}

void Table::bindFields() {
  std::vector<std::unique_ptr<Field>> bound;
  const auto& defs = cursor_.fields();
  for (size_t i = 0; i < defs.size(); ++i) {
    const db::FieldDef& d = defs[i];
    const FieldType type = typeOf(d);
    // A field from an earlier open is reused when name and type both match, so pointers held by
    // views stay good. If a numeric column goes from no decimals to two, its type turns from
    // Integer to Float and a new Field is made. Entries already moved out are null, hence the test
    // of f.
    auto it = std::find_if(fields_.begin(), fields_.end(), [&](const std::unique_ptr<Field>& f) {
      return f && f->isData() && sameName(f->name(), d.name) && f->type() == type;
    });
    std::unique_ptr<Field> f;
    if (it != fields_.end()) {
      f = std::move(*it);
      f->size_ = d.length;
    } else {
      f = std::make_unique<Field>(*this, d.name, type, FieldKind::Data, d.length);
    }
    f->column_ = static_cast<int>(i);
    bound.push_back(std::move(f));
  }
  // Fields kept from an earlier open whose column the file no longer has read as null, so that
  // views holding them stay valid.
  for (auto& f : fields_) {
    if (!f) continue;
    if (f->isData()) f->column_ = -1;
    bound.push_back(std::move(f));
  }
  fields_ = std::move(bound);
}

// --- fields -------------------------------------------------------------------------------

std::vector<Field*> Table::fields() const {
  std::vector<Field*> out;
  for (const auto& f : fields_)
    if (!f->isData() || f->column_ >= 0 || !active()) out.push_back(f.get());
  return out;
}

Field* Table::findField(std::string_view name) const {
  for (const auto& f : fields_)
    if (sameName(f->name(), name) && (!f->isData() || f->column_ >= 0)) return f.get();
  return nullptr;
}

Field& Table::fieldByName(std::string_view name) const {
  if (Field* f = findField(name)) return *f;
  throw DatasetError("Field '" + std::string(name) + "' not found in " + name_ +
                     (tableName_.empty() ? std::string() : " (" + tableName_ + ")"));
}

Field& Table::addCalculatedField(std::string name, FieldType type, int size) {
  if (active()) throw DatasetError("Fields can only be added while " + name_ + " is closed");
  // For a calculated field column_ is its slot in calcValues_, not a file column: with two already
  // added, the next gets slot 2.
  int slot = 0;
  for (const auto& f : fields_)
    if (f->kind() == FieldKind::Calculated) ++slot;
  auto f = std::make_unique<Field>(*this, std::move(name), type, FieldKind::Calculated, size);
  f->column_ = slot;
  fields_.push_back(std::move(f));
  return *fields_.back();
}

Field& Table::addLookupField(std::string name, FieldType type, int size, Field::LookupDef def) {
  if (active()) throw DatasetError("Fields can only be added while " + name_ + " is closed");
  auto f = std::make_unique<Field>(*this, std::move(name), type, FieldKind::Lookup, size);
  f->lookup_ = std::move(def);
  fields_.push_back(std::move(f));
  return *fields_.back();
}

void Table::fieldChanged(Field& field) {
  modified_ = true;
  // The new serial makes the cached calculated values stale, since they may depend on the field
  // just set.
  ++calcSerial_;
  notifyData(&field);
}

void Table::setOnCalcFields(Event e) {
  onCalcFields_ = std::move(e);
  calcKey_.reset();
  if (active()) notifyData(nullptr);
}

Value Table::calcValue(const Field& field) {
  const size_t slot = static_cast<size_t>(field.column_);
  // A read reuses the last results only while the record number, the change count, calcSerial_ and
  // the state are unchanged. While the handler runs, calculating_ stops a read of another
  // calculated field from starting it again; that read gets what has been stored so far. With no
  // row to stand on, the values are left empty and the handler is not called.
  const CalcKey key{cursor_.recordNumber(), cursor_.changeCount(), calcSerial_, state_};
  if (!calculating_ && (!calcKey_ || !(*calcKey_ == key))) {
    size_t slots = 0;
    for (const auto& f : fields_)
      if (f->kind() == FieldKind::Calculated) ++slots;
    calcValues_.assign(slots, Value{});
    if (onCalcFields_ && active() &&
        (state_ == TableState::Insert || cursor_.recordNumber() != 0)) {
      calculating_ = true;
      try {
        onCalcFields_(*this);
      } catch (...) {
        calculating_ = false;
        calcKey_.reset();
        throw;
      }
      calculating_ = false;
    }
    calcKey_ = key;
  }
  return slot < calcValues_.size() ? calcValues_[slot] : Value{};
}

void Table::setCalcValue(const Field& field, const Value& v) {
  const size_t slot = static_cast<size_t>(field.column_);
  if (slot >= calcValues_.size()) calcValues_.resize(slot + 1);
  calcValues_[slot] = v;
}

// --- editing ------------------------------------------------------------------------------

void Table::checkBrowseMode() {
  requireActive();
  if (state_ != TableState::Edit && state_ != TableState::Insert) return;
  // updateRecord() comes before the look at modified_: a field changed by a data source during
  // that call marks the row as modified, and it is then posted instead of cancelled.
  updateRecord();
  if (modified_)
    post();
  else
    cancel();
}

void Table::updateRecord() {
  if (disableCount_ > 0) return;
  const std::vector<DataSource*> sources = sources_;
  for (DataSource* s : sources) s->notifyUpdateData();
}

void Table::edit() {
  requireActive();
  if (state_ == TableState::Edit || state_ == TableState::Insert) return;
  if (isEmpty()) {
    insert();
    return;
  }
  cursor_.edit();
  state_ = TableState::Edit;
  modified_ = false;
  notifyState();
}

void Table::insert() {
  requireActive();
  checkBrowseMode();
  if (beforeInsert_) beforeInsert_(*this);
  cursor_.append();
  state_ = TableState::Insert;
  // The link values go in before the new-record handler, which can therefore see and replace them.
  // If either step throws, the appended row is cancelled and the views have heard nothing of it.
  try {
    copyMasterValues();
    if (onNewRecord_) onNewRecord_(*this);
  } catch (...) {
    cursor_.cancel();
    state_ = TableState::Browse;
    modified_ = false;
    throw;
  }
  // Defaults and link values alone do not make the row worth keeping.
  modified_ = false;
  notifyState();
  notifyData(nullptr);
}

void Table::post() {
  requireActive();
  if (state_ != TableState::Edit && state_ != TableState::Insert) return;
  updateRecord();
  if (beforePost_) beforePost_(*this);
  // The handler may have cancelled the row itself.
  if (state_ != TableState::Edit && state_ != TableState::Insert) return;
  // When the engine refuses the row, this throws before the state changes, so the table stays in
  // Edit or Insert with modified_ as it was, and the caller can correct the row or cancel it.
  cursor_.post();
  state_ = TableState::Browse;
  modified_ = false;
  rowsChanged();
  notifyState();
  notifyData(nullptr);
  if (afterPost_) afterPost_(*this);
}

void Table::cancel() {
  if (!active() || (state_ != TableState::Edit && state_ != TableState::Insert)) return;
  cursor_.cancel();
  state_ = TableState::Browse;
  modified_ = false;
  notifyState();
  notifyData(nullptr);
}

void Table::deleteRecord() {
  requireActive();
  if (state_ == TableState::Insert) {
    cancel();
    return;
  }
  if (isEmpty()) throw DatasetError("Cannot delete from the empty table " + name_);
  // A handler that throws stops the delete before the row is touched. This is also where a master
  // can delete its detail rows, while the detail's range still follows the row.
  if (beforeDelete_) beforeDelete_(*this);
  if (state_ == TableState::Edit) cursor_.cancel();
  const bool wasEditing = state_ == TableState::Edit;
  state_ = TableState::Browse;
  modified_ = false;
  cursor_.deleteRecord();
  rowsChanged();
  if (wasEditing) notifyState();
  notifyData(nullptr);
  if (afterDelete_) afterDelete_(*this);
  scrolled();
}

void Table::refresh() {
  requireActive();
  checkBrowseMode();
  cursor_.refresh();
  rowsChanged();
  notifyData(nullptr);
}

void Table::flushToDisk() {
  if (state_ == TableState::Browse) cursor_.flush();
}

template <typename Work>
auto Table::maintain(Work work) {
  // The engine's maintenance opens the file exclusively and leaves the cursor closed; the
  // component comes back open when it was open before, also when the work fails.
  const bool wasOpen = active();
  close();
  struct Reopen {
    Table& t;
    bool wasOpen;
    // A destructor is noexcept by default, and an exception from open() would then end the
    // program. An error is let out only when no exception is in flight; a second one during
    // unwinding would end the program too, so it is swallowed.
    ~Reopen() noexcept(false) {
      if (t.cursor_.isOpen()) t.cursor_.close();
      if (!wasOpen) return;
      if (std::uncaught_exceptions() == 0) {
        t.open();
        return;
      }
      try {
        t.open();
      } catch (...) {
        // The maintenance error is the one the caller hears of.
      }
    }
  } reopen{*this, wasOpen};
  prepareMaintenance();
  return work();
}

void Table::regenIndexes() {
  maintain([this] { db::regenIndexes(cursor_); });
}

int Table::pack(const std::function<void(const std::string&)>& report) {
  return maintain([&] { return db::PackTable(cursor_, report); });
}

void Table::emptyTable() {
  maintain([this] { db::emptyTable(cursor_); });
}

void Table::prepareMaintenance() {
  // A closed table's cursor still needs to know its file.
  if (!cursor_.isOpen()) {
    cursor_.setLocation({databaseName_, tableName_});
    cursor_.setExclusive(exclusive_);
    cursor_.setIndex(indexName_);
    cursor_.setFilter(filtered_ ? filter_ : std::string());
  }
}

// --- views --------------------------------------------------------------------------------

void Table::disableControls() {
  ++disableCount_;
}

void Table::enableControls() {
  // A surplus call is ignored, so the count never goes below zero. After two disables, the first
  // enable only lowers the count to 1 and the second one notifies.
  if (disableCount_ == 0) return;
  if (--disableCount_ == 0) {
    notifyState();
    notifyData(nullptr);
  }
}

void Table::notifyData(const Field* field) {
  if (disableCount_ > 0) return;
  // A callback may unbind another data source. The copy keeps the loop valid, and the search in
  // sources_ skips a source that has been removed meanwhile.
  const std::vector<DataSource*> sources = sources_;
  for (DataSource* s : sources)
    if (std::find(sources_.begin(), sources_.end(), s) != sources_.end())
      s->notifyDataChanged(field);
}

void Table::notifyState() {
  if (disableCount_ > 0) return;
  const std::vector<DataSource*> sources = sources_;
  for (DataSource* s : sources)
    if (std::find(sources_.begin(), sources_.end(), s) != sources_.end()) s->notifyStateChanged();
}

void Table::forEachRow(const std::function<void(uint32_t recno)>& visit) {
  requireActive();
  if (state_ != TableState::Browse)
    throw DatasetError("Table " + name_ + " has a pending row; its rows cannot be walked");
  const Position kept = savePosition();
  try {
    // The moves go straight to the cursor, which is why no view or after-scroll handler hears of
    // them.
    for (cursor_.first(); !cursor_.eof() && cursor_.recordNumber() != 0; cursor_.next())
      visit(cursor_.recordNumber());
  } catch (...) {
    restorePosition(kept);
    throw;
  }
  restorePosition(kept);
}

std::vector<uint32_t> Table::rowNumbers() {
  requireActive();
  if (state_ != TableState::Browse)
    throw DatasetError("Table " + name_ + " has a pending row; its rows cannot be walked");
  return cursor_.visibleRecords();
}

void Table::visitRow(uint32_t recno, const std::function<void()>& visit) {
  requireActive();
  if (state_ != TableState::Browse)
    throw DatasetError("Table " + name_ + " has a pending row; its rows cannot be read");
  const Position kept = savePosition();
  try {
    // The move is inside the try block, so a record number the cursor rejects with an exception
    // also leads back to the kept position.
    cursor_.gotoRecord(recno);
    visit();
  } catch (...) {
    restorePosition(kept);
    throw;
  }
  restorePosition(kept);
}

uint64_t Table::rowsVersion() const {
  uint64_t v = rowsVersion_ + cursor_.changeCount();
  // A lookup field's text changes with the rows of the table it looks in.
  for (const auto& f : fields_) {
    // Only one step is taken: the other table's own lookups are not followed, so two tables that
    // look into each other cannot recurse. A lookup into this same table is skipped because its
    // changes are already in v.
    const Table* other = f->lookup().lookupTable;
    if (f->kind() == FieldKind::Lookup && other && other != this)
      v += other->rowsVersion_ + other->cursor_.changeCount();
  }
  return v;
}

void Table::addSource(DataSource* source) {
  sources_.push_back(source);
}

void Table::removeSource(DataSource* source) {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

// --- master-detail ------------------------------------------------------------------------

void Table::setMasterSource(DataSource* master) {
  if (master == masterLink_->dataSource()) return;
  if (active()) checkBrowseMode();
  masterLink_->setDataSource(master);
  linkApplied_ = false;
  if (!active()) return;
  if (master) {
    applyMasterRange(true);
    return;
  }
  // applyMasterRange() returns at once without a master, so the old link range has to be removed
  // here.
  cursor_.cancelRange();
  rowsChanged();
  notifyData(nullptr);
  scrolled();
}

DataSource* Table::masterSource() const {
  return masterLink_->dataSource();
}

void Table::setMasterFields(std::string fields) {
  masterFields_ = std::move(fields);
  linkApplied_ = false;
  if (active() && masterSource()) applyMasterRange(true);
}

void Table::setDetailFields(std::string fields) {
  detailFields_ = std::move(fields);
  linkApplied_ = false;
  if (active() && masterSource()) applyMasterRange(true);
}

std::vector<std::string> Table::linkFields(bool master) const {
  if (!master && !detailFields_.empty()) return splitNames(detailFields_);
  return splitNames(masterFields_);
}

bool Table::isLinkField(const Field& field) const {
  for (const std::string& n : linkFields(true))
    if (sameName(n, field.name())) return true;
  return false;
}

void Table::applyMasterRange(bool notify) {
  // Builds the key of the master's current row and narrows the detail's cursor to it, with the key
  // as both bounds. A master that is closed, empty or on a new row gives no key, and the detail
  // then shows nothing. Many kinds of notice lead here, so the key is compared with linkKey_ and
  // the range is set only on a difference.
  if (!active() || !masterSource()) return;
  Table* master = masterLink_->table();
  const bool hasMasterRow = masterLink_->active() && master->state() != TableState::Insert &&
                            !master->isEmpty() && master->recordNumber() != 0;
  const std::vector<std::string> mnames = linkFields(true);
  const std::vector<std::string> dnames = linkFields(false);
  if (mnames.empty() || mnames.size() != dnames.size())
    throw DatasetError("Table " + name_ + ": master and detail link fields do not match");
  if (cursor_.activeIndex().empty())
    throw DatasetError("Table " + name_ + " needs an index to follow its master");
  const char keyType = cursor_.keyType();

  std::optional<KeyValue> key;
  if (hasMasterRow) {
    if (keyType == 'N') {
      key = master->fieldByName(mnames.front()).asFloat();
    } else {
      std::string k;
      for (size_t i = 0; i < mnames.size(); ++i) {
        std::string part = master->fieldByName(mnames[i]).asString();
        const Field& df = fieldByName(dnames[i]);
        // Each part is padded to the width of the detail field, so the next one starts at its
        // place in the index key and a short name does not match longer ones. With widths 8 and 3,
        // "SOIC8" is followed by three blanks and "A" by two.
        part.resize(static_cast<size_t>(std::max(df.size(), 0)), ' ');
        k += part;
      }
      key = k;
    }
  }
  // An equal key, or no master row both times, leaves the detail's row, user range and pending
  // edit untouched. Posting some other field of the master therefore does not move the detail.
  if (linkApplied_ && linkKey_ == key) return;

  checkBrowseMode();
  if (key) {
    cursor_.setRange(*key, *key);
  } else if (keyType == 'N') {
    // No master row: a range that no key can satisfy.
    cursor_.setRange(KeyValue(1e308), KeyValue(-1e308));
  } else {
    cursor_.setRange(KeyValue(std::string(1, '\xff')), KeyValue(std::string(1, '\0')));
  }
  // Recorded only after the cursor took the range; if setRange() throws, the next call with this
  // key tries again.
  linkKey_ = key;
  linkApplied_ = true;
  userRange_.reset();
  rowsChanged();
  if (notify) {
    notifyData(nullptr);
    scrolled();
  }
}

void Table::copyMasterValues() {
  if (!masterSource() || !masterLink_->active()) return;
  Table* master = masterLink_->table();
  if (master->isEmpty() || master->state() == TableState::Insert) return;
  const std::vector<std::string> mnames = linkFields(true);
  const std::vector<std::string> dnames = linkFields(false);
  // Without these values the new row would fall outside the linked range and drop out of sight
  // once posted. Fields are paired by position, up to the end of the shorter list.
  for (size_t i = 0; i < mnames.size() && i < dnames.size(); ++i) {
    fieldByName(dnames[i]).storeInRow(master->fieldByName(mnames[i]).value());
  }
}

}  // namespace platform::dataset
