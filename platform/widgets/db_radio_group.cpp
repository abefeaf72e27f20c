/*
 * Shows a field's value as the checked radio button and stores the value of a clicked one. A click
 * runs choose, which puts the field into edit and sets its text, and then showField reads the
 * field back, so the buttons follow what the field holds and not what was clicked. Button ids are
 * indexes into captions_ and values_.
 */
#include "platform/widgets/db_radio_group.h"

#include <QGridLayout>
#include <QRadioButton>

#include "platform/widgets/error_report.h"

namespace platform::widgets {

DbRadioGroup::DbRadioGroup(const QString& title, QWidget* parent) : QGroupBox(title, parent) {
  link_.onRefresh = [this] { showField(); };
  new QGridLayout(this);
  connect(&group_, &QButtonGroup::idClicked, this, [this](int id) { choose(id); });
}

void DbRadioGroup::setDataSource(platform::dataset::DataSource* source) {
  link_.setDataSource(source);
  showField();
}

void DbRadioGroup::setDataField(const QString& field) {
  link_.setFieldName(field.toStdString());
}

void DbRadioGroup::setItems(const QStringList& captions, const QStringList& values) {
  captions_ = captions;
  values_ = values;
  layoutButtons();
}

void DbRadioGroup::setColumns(int columns) {
  columns_ = std::max(1, columns);
  layoutButtons();
}

QString DbRadioGroup::value() const {
  return valueAt(group_.checkedId());
}

// The -1 of an unchecked group gives an empty string. A value list shorter than the captions is
// allowed: with one value and two captions, id 1 yields its caption.
QString DbRadioGroup::valueAt(int id) const {
  if (id < 0) return {};
  return id < values_.size() ? values_[id] : captions_.value(id);
}

void DbRadioGroup::layoutButtons() {
  for (QAbstractButton* b : group_.buttons()) {
    group_.removeButton(b);
    delete b;
  }
  auto* grid = static_cast<QGridLayout*>(layout());
  // Rounds up and fills column by column: 4 captions in 3 columns give 2 rows, and button 2 lands
  // in row 0, column 1.
  const int rows = (static_cast<int>(captions_.size()) + columns_ - 1) / columns_;
  for (int i = 0; i < captions_.size(); ++i) {
    auto* b = new QRadioButton(captions_[i], this);
    group_.addButton(b, i);
    grid->addWidget(b, rows ? i % rows : 0, rows ? i / rows : 0);
  }
  showField();
}

void DbRadioGroup::choose(int id) {
  if (showing_) return;
  const bool stored = guarded([&] {
    if (!link_.edit()) return;
    link_.field()->setText(valueAt(id).toStdString());
  });
  showField();
  if (stored) emit changed();
}

void DbRadioGroup::showField() {
  int checked = -1;
  if (platform::dataset::Field* f = link_.field()) {
    try {
      const QString v = QString::fromStdString(f->text()).trimmed();
      for (int i = 0; i < captions_.size() && checked < 0; ++i) {
        const QString item = i < values_.size() ? values_[i] : captions_[i];
        bool a = false, b = false;
        // Numbers are compared by value, so a field text of "1.0" checks the item "1". The first
        // match wins.
        const double x = v.toDouble(&a), y = item.trimmed().toDouble(&b);
        if (item.trimmed() == v || (a && b && x == y)) checked = i;
      }
    } catch (const std::exception&) {
    }
  }
  showing_ = true;
  // An exclusive group refuses to uncheck its checked button, so it is lifted while a value that
  // matches nothing clears them all.
  group_.setExclusive(false);
  for (QAbstractButton* b : group_.buttons()) b->setChecked(group_.id(b) == checked);
  group_.setExclusive(true);
  setEnabled(link_.canModify());
  showing_ = false;
}

}  // namespace platform::widgets
