/*
 * Carries one field's text into a line edit and the typing back. The first keystroke sets
 * modified_ and asks for edit state; updateData stores the text on Enter, on leaving the box or
 * when the data link asks. showField writes the field's value into the box, except while modified_
 * is set and the table is editing, when the text belongs to the operator.
 */
#include "platform/widgets/db_edit.h"

#include <QKeyEvent>
#include <stdexcept>

#include "platform/widgets/error_report.h"

namespace platform::widgets {

using platform::dataset::DatasetError;
using platform::dataset::FieldType;

DbEdit::DbEdit(QWidget* parent) : QLineEdit(parent) {
  link_.onRefresh = [this] { showField(); };
  link_.onUpdateData = [this] { updateData(); };
  connect(this, &QLineEdit::textEdited, this, [this] { typed(); });
  connect(this, &QLineEdit::returnPressed, this, [this] { guarded([this] { updateData(); }); });
  showField();
}

void DbEdit::setDataSource(platform::dataset::DataSource* source) {
  modified_ = false;
  link_.setDataSource(source);
  showField();
}

void DbEdit::setDataField(const QString& field) {
  modified_ = false;
  link_.setFieldName(field.toStdString());
}

void DbEdit::setEditMask(const QString& spec) {
  mask_ = EditMask(spec.toStdString());
  setInputMask(QString::fromStdString(mask_.qtInputMask()));
  showField();
}

void DbEdit::setReadOnlyField(bool on) {
  readOnlyField_ = on;
  showField();
}

// Asks for edit state only when the table is not editing yet. A refusal is turned into an
// exception, so that it is handled like an error and the box returns to the field's value.
void DbEdit::typed() {
  if (showing_) return;
  modified_ = true;
  if (link_.editing()) return;
  // The typed text stays while the table changes state (modified_ keeps showField away).
  if (!guarded([this] {
        if (!link_.edit()) throw DatasetError("The field cannot be modified");
      })) {
    modified_ = false;
    showField();
  }
}

void DbEdit::updateData() {
  if (!modified_) return;
  platform::dataset::Field* field = link_.field();
  if (!field) return;
  const std::string entry = text().toStdString();
  // Cleared before the store, so that a refresh during setText is not held off by showField's
  // early return. The handler below sets it again on failure, which keeps the entry pending.
  modified_ = false;
  try {
    refused_.store(entry, [&] {
      std::string value = entry;
      if (!mask_.empty()) {
        try {
          // displayText keeps the mask's blank places, which text() leaves out, so the mask can
          // match each character to its position.
          value = mask_.stored(displayText().toStdString());
        } catch (const std::invalid_argument& e) {
          throw DatasetError(e.what());
        }
      }
      field->setText(value);
    });
  } catch (...) {
    modified_ = true;
    throw;
  }
  showField();
}

void DbEdit::dropRefusedEntry() {
  if (!modified_ || !refused_.holdsRefused()) return;
  modified_ = false;
  showField();
}

void DbEdit::showField() {
  const bool writable = link_.canModify() && !readOnlyField_;
  QLineEdit::setReadOnly(!writable);
  // Pending typing counts only while the table is editing. Once the edit has ended, the flag is
  // dropped and the field's value replaces the text. The read-only state above is updated in
  // either case.
  if (modified_ && link_.editing()) return;
  modified_ = false;
  refused_.forget();
  QString shown;
  if (platform::dataset::Field* f = link_.field()) {
    try {
      if (!mask_.empty())
        shown = QString::fromStdString(mask_.display(f->text()));
      else
        shown = QString::fromStdString(hasFocus() && writable ? f->text() : f->displayText());
      if (mask_.empty() && f->type() == FieldType::String && f->size() > 0) setMaxLength(f->size());
    } catch (const std::exception& e) {
      shown = QString::fromStdString(e.what());
    }
  }
  showing_ = true;
  setText(shown);
  // Typing into a masked box starts at its first place.
  if (!mask_.empty()) setCursorPosition(0);
  showing_ = false;
}

void DbEdit::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  if (!modified_) showField();
}

void DbEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  // Only leaving the edit within its window commits the text. Another window taking over (the
  // error box of this very text, a menu) leaves the operator where they were: committing then
  // would report the same error a second time.
  if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
  if (modified_) guarded([this] { updateData(); });
  // Still modified means the store failed, and the text stays for correction. Otherwise the box,
  // now without focus, changes from edit text to display text.
  if (!modified_) showField();
}

void DbEdit::keyPressEvent(QKeyEvent* e) {
  // Takes back the typing in this box only; the table stays in edit state. The key ends here, so
  // it does not also close a surrounding dialog. With nothing pending, Escape goes the normal way.
  if (e->key() == Qt::Key_Escape && modified_) {
    modified_ = false;
    showField();
    return;
  }
  QLineEdit::keyPressEvent(e);
}

}  // namespace platform::widgets
