/*
 * Passes a table's changes on to the links bound to a data source, then to the source's own
 * handlers. Table, source and link hold plain pointers to each other, so binding, unbinding and
 * destruction each have to update both sides.
 */
#include "platform/dataset/data_source.h"

#include <algorithm>

#include "platform/dataset/table.h"

namespace platform::dataset {

DataLink::~DataLink() {
  if (source_) source_->removeLink(this);
}

// Leaves the old source before joining the new one, so a link is in at most one list. The link
// gets no callback for this; a view must refresh itself after binding.
void DataLink::setDataSource(DataSource* source) {
  if (source == source_) return;
  if (source_) source_->removeLink(this);
  source_ = source;
  if (source_) source_->addLink(this);
}

Table* DataLink::table() const {
  return source_ ? source_->table() : nullptr;
}

bool DataLink::active() const {
  return source_ && source_->enabled() && source_->table() && source_->table()->active();
}

DataSource::DataSource(std::string name) : name_(std::move(name)) {}

template <typename F>
void DataSource::forEachLink(F f) {
  // A link may unbind itself or others while it is told (a window rebinding its views).
  const std::vector<DataLink*> snapshot = links_;
  // The pointer is looked up, not dereferenced, so a link destroyed during the round is skipped.
  // Links added meanwhile wait for the next round.
  for (DataLink* l : snapshot)
    if (std::find(links_.begin(), links_.end(), l) != links_.end()) f(l);
}

DataSource::~DataSource() {
  if (table_) table_->removeSource(this);
  table_ = nullptr;
  std::vector<DataLink*> links;
  links.swap(links_);
  for (DataLink* l : links) {
    // Cleared before the call, so the link already sees no table when it reacts.
    l->source_ = nullptr;
    l->tableChanged();
  }
}

void DataSource::setTable(Table* table) {
  if (table == table_) return;
  if (table_) table_->removeSource(this);
  table_ = table;
  if (table_) table_->addSource(this);
  forEachLink([](DataLink* l) { l->tableChanged(); });
  if (onStateChange_) onStateChange_();
  if (onDataChange_) onDataChange_(nullptr);
}

void DataSource::setEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  // Calls the links directly because the notify methods return early once enabled_ is false, and
  // views must learn of the switch-off too.
  forEachLink([](DataLink* l) {
    l->stateChanged();
    l->dataChanged(nullptr);
  });
}

TableState DataSource::state() const {
  if (!enabled_ || !table_) return TableState::Inactive;
  return table_->state();
}

void DataSource::notifyDataChanged(const Field* field) {
  if (!enabled_) return;
  forEachLink([field](DataLink* l) { l->dataChanged(field); });
  if (onDataChange_) onDataChange_(field);
}

void DataSource::notifyStateChanged() {
  if (!enabled_) return;
  forEachLink([](DataLink* l) { l->stateChanged(); });
  if (onStateChange_) onStateChange_();
}

void DataSource::notifyUpdateData() {
  if (!enabled_) return;
  forEachLink([](DataLink* l) { l->updateData(); });
}

// Does not call removeSource, unlike setTable; only the links are told, not the source's handlers.
void DataSource::detachTable() {
  table_ = nullptr;
  forEachLink([](DataLink* l) { l->tableChanged(); });
}

void DataSource::addLink(DataLink* link) {
  links_.push_back(link);
}

void DataSource::removeLink(DataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

}  // namespace platform::dataset
