/*
 * Binds a combo box to one field along two ways in. A chosen item is stored at once by choose,
 * while typed text only sets modified_ and waits for updateData, which the data link calls.
 * showField brings the field's text back into the box, but stands aside while typing is pending in
 * an editing table.
 */
#include "platform/widgets/db_combo_box.h"

#include <QLineEdit>

#include "platform/widgets/error_report.h"

namespace platform::widgets {

DbComboBox::DbComboBox(QWidget* parent) : QComboBox(parent) {
  link_.onRefresh = [this] { showField(); };
  link_.onUpdateData = [this] { updateData(); };
  connect(this, &QComboBox::activated, this, [this](int index) { choose(index); });
  setComboStyle(Style::DropDown);
}

void DbComboBox::setDataSource(platform::dataset::DataSource* source) {
  link_.setDataSource(source);
  showField();
}

void DbComboBox::setDataField(const QString& field) {
  link_.setFieldName(field.toStdString());
}

void DbComboBox::setComboStyle(Style style) {
  setEditable(style == Style::DropDown);
  // Qt makes a new line edit when the box turns editable, so the handler is connected to each one;
  // watchedEdit_ keeps a repeated call from connecting the same edit twice.
  if (QLineEdit* e = lineEdit(); e && e != watchedEdit_) {
    watchedEdit_ = e;
    connect(e, &QLineEdit::textEdited, this, [this] {
      if (showing_) return;
      modified_ = true;
      if (!link_.editing() && !guarded([this] { link_.edit(); })) {
        modified_ = false;
        showField();
      }
    });
  }
  showField();
}

void DbComboBox::setItems(const QStringList& items) {
  showing_ = true;
  clear();
  addItems(items);
  showing_ = false;
  showField();
}

void DbComboBox::choose(int index) {
  if (showing_ || index < 0) return;
  const bool stored = guarded([&] {
    if (!link_.edit()) return;
    // The choice replaces pending typing. With modified_ still set, showField below would return
    // early and leave the box as typed.
    modified_ = false;
    link_.field()->setText(itemText(index).toStdString());
  });
  showField();
  if (stored) emit changed();
}

void DbComboBox::updateData() {
  if (!modified_ || !isEditable()) return;
  platform::dataset::Field* f = link_.field();
  if (!f) return;
  modified_ = false;
  try {
    const std::string entry = currentText().toStdString();
    refused_.store(entry, [&] { f->setText(entry); });
  } catch (...) {
    modified_ = true;
    throw;
  }
}

void DbComboBox::dropRefusedEntry() {
  if (!modified_ || !refused_.holdsRefused()) return;
  modified_ = false;
  showField();
}

void DbComboBox::showField() {
  if (modified_ && link_.editing()) return;
  modified_ = false;
  refused_.forget();
  QString value;
  if (platform::dataset::Field* f = link_.field()) {
    try {
      value = QString::fromStdString(f->text());
    } catch (const std::exception&) {
    }
  }
  showing_ = true;
  // With "AB " in the field, the item "AB" is selected. A value outside the list gives -1, no
  // selection. The edit text is set after the index, because changing the index overwrites it.
  const int index = findText(value.trimmed());
  setCurrentIndex(index);
  if (isEditable()) setEditText(value);
  setEnabled(link_.canModify());
  showing_ = false;
}

}  // namespace platform::widgets
