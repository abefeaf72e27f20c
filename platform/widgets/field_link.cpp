/*
 * Looks the field up by name on each call and keeps no pointer to it, so a table opened again or a
 * new field name takes effect at the next call.
 */
#include "platform/widgets/field_link.h"

namespace platform::widgets {

using platform::dataset::TableState;

void FieldLink::setFieldName(std::string name) {
  fieldName_ = std::move(name);
  refresh();
}

platform::dataset::Field* FieldLink::field() const {
  if (!active() || fieldName_.empty()) return nullptr;
  return table()->findField(fieldName_);
}

bool FieldLink::editing() const {
  if (!active()) return false;
  const TableState s = table()->state();
  return s == TableState::Edit || s == TableState::Insert;
}

bool FieldLink::canModify() const {
  const platform::dataset::Field* f = field();
  return f && !f->readOnly();
}

bool FieldLink::edit() {
  if (!canModify()) return false;
  table()->edit();
  // Reads the state back, so the result reports the state the table really reached.
  return editing();
}

void FieldLink::dataChanged(const platform::dataset::Field* changed) {
  if (!changed || changed == field()) refresh();
}

}  // namespace platform::widgets
