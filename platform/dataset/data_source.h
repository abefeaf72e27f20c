#pragma once
// DataSource: the link between one Table and the views bound to it (widgets, detail tables).
//
// A Table tells each of its data sources when its rows or current row change, when one field of
// the current row changes, and when its state changes; a data source passes this on to its
// links and to its own handlers while it is enabled. Before a row is posted the table asks the
// links to write what they hold but have not yet stored (an edit box being typed into).
//
// Everything here belongs to the user-interface thread.

#include <functional>
#include <string>
#include <vector>

namespace platform::dataset {

class Table;
class Field;
class DataSource;
enum class TableState;

// A view of a data source. Derive from it, or use FunctionLink with callbacks.
class DataLink {
 public:
  DataLink() = default;
  virtual ~DataLink();
  DataLink(const DataLink&) = delete;
  DataLink& operator=(const DataLink&) = delete;

  void setDataSource(DataSource* source);
  DataSource* dataSource() const { return source_; }
  Table* table() const;  // nullptr without a data source or table
  // The table is open and the data source enabled.
  bool active() const;

  // Rows, current row or the whole table changed (field == nullptr), or one field of the
  // current row changed its value (field set).
  virtual void dataChanged(const Field* /*field*/) {}
  // Browse / edit / insert / inactive changed (also opening and closing).
  virtual void stateChanged() {}
  // Store pending input into the table's row buffer; called before a post.
  virtual void updateData() {}
  // The data source was bound to another table (or none).
  virtual void tableChanged() { dataChanged(nullptr); }

 private:
  friend class DataSource;
  DataSource* source_ = nullptr;
};

class FunctionLink : public DataLink {
 public:
  std::function<void(const Field*)> onDataChanged;
  std::function<void()> onStateChanged;
  std::function<void()> onUpdateData;

  void dataChanged(const Field* field) override {
    if (onDataChanged) onDataChanged(field);
  }
  void stateChanged() override {
    if (onStateChanged) onStateChanged();
  }
  void updateData() override {
    if (onUpdateData) onUpdateData();
  }
};

class DataSource {
 public:
  explicit DataSource(std::string name = {});
  ~DataSource();
  DataSource(const DataSource&) = delete;
  DataSource& operator=(const DataSource&) = delete;

  const std::string& name() const { return name_; }
  Table* table() const { return table_; }
  void setTable(Table* table);
  // A disabled data source passes nothing on and its views show nothing.
  bool enabled() const { return enabled_; }
  void setEnabled(bool on);
  // The table's state; Inactive without a table, while the table is closed or while disabled.
  TableState state() const;

  // Handlers of the data source itself (the window's own reaction to a new current row).
  void setOnDataChange(std::function<void(const Field*)> h) { onDataChange_ = std::move(h); }
  void setOnStateChange(std::function<void()> h) { onStateChange_ = std::move(h); }

  // --- called by Table --------------------------------------------------------------------
  void notifyDataChanged(const Field* field);
  void notifyStateChanged();
  void notifyUpdateData();
  void detachTable();  // the table is going away

 private:
  friend class DataLink;
  void addLink(DataLink* link);
  void removeLink(DataLink* link);
  template <typename F>
  void forEachLink(F f);

  std::string name_;
  Table* table_ = nullptr;
  bool enabled_ = true;
  std::vector<DataLink*> links_;
  std::function<void(const Field*)> onDataChange_;
  std::function<void()> onStateChange_;
};

}  // namespace platform::dataset
