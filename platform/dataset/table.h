#pragma once
// Table: a data-aware table component over one dBase cursor.
//
// It carries the properties a window sets (alias, table, index, filter, Tag, exclusive) and
// keeps one buffered row: browse, edit and insert states as the windows expect them. Moving
// away from a pending row posts it when a field was changed and cancels it otherwise; edit on
// an empty table becomes insert; close discards. Events can be installed and removed at run
// time; an event that raises leaves the table as it was before the call and the exception
// reaches the caller, as do engine errors (platform::dbase::DbError).
//
// Views hear of changes through DataSource objects bound to the table. A table bound to a
// master data source shows only the rows whose link fields match the master's current row.
//
// Everything here belongs to the user-interface thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/field.h"
#include "platform/dbase/table.h"

namespace platform::dataset {

class DataSource;
class DataLink;

enum class TableState { Inactive, Browse, Edit, Insert };

using KeyValue = platform::dbase::KeyValue;
using Bookmark = platform::dbase::Bookmark;

struct LocateOptions {
  bool caseInsensitive = false;
  bool partialKey = false;  // text compares as a prefix
};

class Table {
 public:
  using Event = std::function<void(Table&)>;

  // `ownerName` is the window that holds the component, `name` the component's own name;
  // both only identify the table in the registry and in messages.
  Table(std::string ownerName, std::string name);
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // --- component properties ---------------------------------------------------------------
  const std::string& ownerName() const { return ownerName_; }
  const std::string& name() const { return name_; }
  const std::string& databaseName() const { return databaseName_; }
  void setDatabaseName(std::string alias);  // only while closed
  const std::string& tableName() const { return tableName_; }
  void setTableName(std::string table);  // only while closed
  // Index tag; empty = physical order. While open the current row is kept (a user range ends).
  const std::string& indexName() const { return indexName_; }
  void setIndexName(std::string index);
  const std::string& filter() const { return filter_; }
  void setFilter(std::string text);  // applies at once while open and filtered
  bool filtered() const { return filtered_; }
  void setFiltered(bool on);
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  bool exclusive() const { return exclusive_; }
  void setExclusive(bool on);  // only while closed

  bool active() const { return state_ != TableState::Inactive; }
  void setActive(bool on) { on ? open() : close(); }
  void open();   // on the first row
  void close();  // a pending row is discarded
  TableState state() const { return state_; }
  bool modified() const { return modified_; }

  // --- fields -----------------------------------------------------------------------------
  // The table's columns in file order (while open, or as last opened), then the calculated and
  // lookup fields. Fields keep their handlers and settings across close and open.
  std::vector<Field*> fields() const;
  Field* findField(std::string_view name) const;    // without regard to case
  Field& fieldByName(std::string_view name) const;  // throws DatasetError
  // Added while closed; values come from the calculated-fields event.
  Field& addCalculatedField(std::string name, FieldType type, int size = 0);
  Field& addLookupField(std::string name, FieldType type, int size, Field::LookupDef def);

  // --- navigation -------------------------------------------------------------------------
  void first();
  void last();
  void next();
  void prior();
  int moveBy(int distance);  // returns the rows actually moved
  bool bof() const;
  bool eof() const;
  bool isEmpty() const;
  uint32_t recordNumber() const;  // 0 on a new row or with no row
  uint32_t recordCount() const;
  Bookmark bookmark() const;
  void gotoBookmark(Bookmark b);  // throws for a row that no longer exists
  bool bookmarkValid(Bookmark b) const;

  // Exact key on the active index: found = true and on that row; otherwise stays.
  bool findKey(const KeyValue& key);
  // First row with a key >= value (end of table when none).
  void findNearest(const KeyValue& key);
  // Only rows with keys between the bounds (inclusive, prefixes); a missing bound is open.
  void setRange(std::optional<KeyValue> start, std::optional<KeyValue> end);
  void cancelRange();
  // A name as a bound that takes only the rows of that whole key (see Cursor::wholeKey): for
  // ranges by name, setRange(wholeKey(name), wholeKey(name)).
  KeyValue wholeKey(std::string_view text) const { return cursor_.wholeKey(text); }
  // First row whose field equals the value (numbers numerically, text as given); found = true
  // and on that row; otherwise stays.
  bool locate(std::string_view field, const Value& value, LocateOptions options = {});
  bool locate(const std::vector<std::pair<std::string, Value>>& values, LocateOptions options = {});
  // The result field of the first row where keyField equals key, without moving this table and
  // without events; nullopt when no row matches. While the table holds a pending row only that
  // row is compared.
  std::optional<Value> lookupValue(std::string_view keyField, const Value& key,
                                   std::string_view resultField);

  // --- editing ----------------------------------------------------------------------------
  void edit();    // on an empty table: insert
  void insert();  // a new row (kept in the buffer until posted)
  void append() { insert(); }
  void post();    // no-op while browsing
  void cancel();  // no-op while browsing
  void deleteRecord();
  // Posts a modified pending row, cancels an unmodified one (what every move does first).
  void checkBrowseMode();
  void setModified() { modified_ = true; }
  // Re-reads the rows from the file (changes of other programs).
  void refresh();
  // Writes the table's data to disk (while browsing; a pending row is not posted).
  void flushToDisk();

  // Table maintenance through the engine on this component's cursor (see engine_services.h);
  // afterwards the table is open or closed as before.
  void regenIndexes();
  int pack(const std::function<void(const std::string&)>& report = {});
  void emptyTable();

  // --- views ------------------------------------------------------------------------------
  // Nestable; while disabled, data sources hear nothing (also detail tables do not follow) and
  // one change notification follows the last enable.
  void disableControls();
  void enableControls();
  bool controlsDisabled() const { return disableCount_ > 0; }
  const std::vector<DataSource*>& dataSources() const { return sources_; }

  // Visits every visible row in order with the table standing on it (browse state only, no
  // events, no notifications), then returns to the row it was on. Views use it to read rows
  // other than the current one.
  void forEachRow(const std::function<void(uint32_t recno)>& visit);
  // The record numbers of every visible row in order, as forEachRow visits them, without
  // standing on any (browse state only): a view takes its rows in one step.
  std::vector<uint32_t> rowNumbers();
  // Runs `visit` with the table standing on the row `recno` in the same way (browse state only,
  // no events, no notifications), then returns to the row it was on: a view reads the few rows
  // it shows without the cost of every row. Throws for a row that no longer exists.
  void visitRow(uint32_t recno, const std::function<void()>& visit);
  // Grows when the set or order of rows may have changed (open, close, post, delete, index,
  // filter, range, refresh, master move) or any cursor of this process changed the file, this
  // table's or that of a table its lookup fields look in.
  uint64_t rowsVersion() const;

  // --- events (empty function = none) ---------------------------------------------------
  void setBeforeInsert(Event e) { beforeInsert_ = std::move(e); }
  void setOnNewRecord(Event e) { onNewRecord_ = std::move(e); }
  void setBeforePost(Event e) { beforePost_ = std::move(e); }
  void setAfterPost(Event e) { afterPost_ = std::move(e); }
  void setBeforeDelete(Event e) { beforeDelete_ = std::move(e); }
  void setAfterDelete(Event e) { afterDelete_ = std::move(e); }
  void setOnCalcFields(Event e);
  void setAfterScroll(Event e) { afterScroll_ = std::move(e); }

  // --- master-detail ----------------------------------------------------------------------
  // Link fields of the master ("PKG_TYPE", several separated by ';'); the detail fields are
  // the same names unless set. The detail's active index must begin with the detail fields.
  void setMasterSource(DataSource* master);
  DataSource* masterSource() const;
  void setMasterFields(std::string fields);
  const std::string& masterFields() const { return masterFields_; }
  void setDetailFields(std::string fields);

  // The engine cursor of this component (for reading definitions such as indexes()).
  platform::dbase::Cursor& cursor() { return cursor_; }
  const platform::dbase::Cursor& cursor() const { return cursor_; }

 private:
  friend class Field;
  friend class DataSource;
  class MasterLink;

  void requireActive() const;
  void requireBrowsable() const;
  void bindFields();
  // A raw move with the usual aftermath: notification and after-scroll.
  template <typename Move>
  void navigate(Move move);
  void scrolled();
  void notifyData(const Field* field);
  void notifyState();
  void rowsChanged() { ++rowsVersion_; }
  void fieldChanged(Field& field);
  Value calcValue(const Field& field);
  void setCalcValue(const Field& field, const Value& v);
  bool calculating() const { return calculating_; }
  void applyMasterRange(bool notify);
  void copyMasterValues();
  bool isLinkField(const Field& field) const;
  void updateRecord();
  std::vector<std::string> linkFields(bool master) const;
  struct Position {
    uint32_t recno = 0;
    bool bof = true;
    bool eof = true;
  };
  Position savePosition() const;
  void restorePosition(const Position& p);
  template <typename Work>
  auto maintain(Work work);
  void prepareMaintenance();
  bool rowMatches(const std::vector<std::pair<Field*, Value>>& values, LocateOptions options) const;
  void addSource(DataSource* source);
  void removeSource(DataSource* source);

  std::string ownerName_;
  std::string name_;
  std::string databaseName_;
  std::string tableName_;
  std::string indexName_;
  std::string filter_;
  bool filtered_ = false;
  int tag_ = 0;
  bool exclusive_ = false;

  platform::dbase::Cursor cursor_;
  TableState state_ = TableState::Inactive;
  bool modified_ = false;
  std::vector<std::unique_ptr<Field>> fields_;

  int disableCount_ = 0;
  std::vector<DataSource*> sources_;
  uint64_t rowsVersion_ = 0;

  struct UserRange {
    std::optional<KeyValue> start;
    std::optional<KeyValue> end;
  };
  std::optional<UserRange> userRange_;

  std::string masterFields_;
  std::string detailFields_;
  std::unique_ptr<MasterLink> masterLink_;
  std::optional<KeyValue> linkKey_;  // the master key the range shows; none = no master row
  bool linkApplied_ = false;

  // Calculated values of the row they were computed for.
  std::vector<Value> calcValues_;
  struct CalcKey {
    uint32_t recno = 0;
    uint64_t changes = 0;
    uint64_t serial = 0;
    TableState state = TableState::Inactive;
    friend bool operator==(const CalcKey&, const CalcKey&) = default;
  };
  std::optional<CalcKey> calcKey_;
  uint64_t calcSerial_ = 0;
  bool calculating_ = false;

  Event beforeInsert_, onNewRecord_, beforePost_, afterPost_, beforeDelete_, afterDelete_,
      onCalcFields_, afterScroll_;
};

}  // namespace platform::dataset
