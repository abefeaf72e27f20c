#pragma once
// The data link of a control bound to one field of a data source: finds the field, tells the
// control when to show the field anew, and asks it to store pending input before a post.

#include <functional>
#include <string>

#include "platform/dataset/data_source.h"
#include "platform/dataset/table.h"

namespace platform::widgets {

class FieldLink : public platform::dataset::DataLink {
 public:
  std::function<void()> onRefresh;     // show the field's value (row, state or value changed)
  std::function<void()> onUpdateData;  // store what the control holds but has not stored yet

  void setFieldName(std::string name);
  const std::string& fieldName() const { return fieldName_; }
  // The field while the data source is active and the table has it; else nullptr.
  platform::dataset::Field* field() const;
  bool editing() const;
  // Active, the field exists and is writable.
  bool canModify() const;
  // Puts the table in edit (or insert) state for typing; false when it cannot be modified.
  // Engine errors (a row locked elsewhere) are raised.
  bool edit();

  void dataChanged(const platform::dataset::Field* field) override;
  void stateChanged() override { refresh(); }
  void updateData() override {
    if (onUpdateData) onUpdateData();
  }
  void tableChanged() override { refresh(); }

 private:
  void refresh() {
    if (onRefresh) onRefresh();
  }
  std::string fieldName_;
};

}  // namespace platform::widgets
