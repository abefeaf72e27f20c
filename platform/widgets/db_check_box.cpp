/*
 * Keeps a check box and one field in step. A click goes through store, which writes the field, and
 * a refresh from the data link goes through showField, which writes the box. Both share showing_:
 * it is set while showField changes the box, and store returns at once when it finds it set.
 */
#include "platform/widgets/db_check_box.h"

#include "platform/widgets/error_report.h"

namespace platform::widgets {

using platform::dataset::FieldType;

DbCheckBox::DbCheckBox(QWidget* parent) : DbCheckBox(QString(), parent) {}

DbCheckBox::DbCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
  link_.onRefresh = [this] { showField(); };
  connect(this, &QCheckBox::clicked, this, [this](bool checked) { store(checked); });
  showField();
}

void DbCheckBox::setDataSource(platform::dataset::DataSource* source) {
  link_.setDataSource(source);
  showField();
}

void DbCheckBox::setDataField(const QString& field) {
  link_.setFieldName(field.toStdString());
}

void DbCheckBox::setValueChecked(const QString& v) {
  valueChecked_ = v;
  showField();
}

void DbCheckBox::setValueUnchecked(const QString& v) {
  valueUnchecked_ = v;
  showField();
}

void DbCheckBox::store(bool checked) {
  if (showing_) return;
  guarded([&] {
    if (!link_.edit()) return;
    platform::dataset::Field* f = link_.field();
    if (f->type() == FieldType::Boolean)
      f->setAsBoolean(checked);
    else
      f->setText((checked ? valueChecked_ : valueUnchecked_).toStdString());
  });
  // Runs after a failed store too, so the box gives up the click and shows what the field really
  // holds.
  showField();
}

// A text field is compared trimmed and without regard to case: with "T" as the checked value, " t
// " ticks the box. No field, a read error or other text leaves it unticked.
void DbCheckBox::showField() {
  bool on = false;
  platform::dataset::Field* f = link_.field();
  if (f) {
    try {
      if (f->type() == FieldType::Boolean)
        on = f->asBoolean();
      else
        on = QString::fromStdString(f->text()).trimmed().compare(valueChecked_,
                                                                 Qt::CaseInsensitive) == 0;
    } catch (const std::exception&) {
      on = false;
    }
  }
  showing_ = true;
  setChecked(on);
  setEnabled(link_.canModify());
  showing_ = false;
}

}  // namespace platform::widgets
