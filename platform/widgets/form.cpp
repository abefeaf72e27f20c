#include "platform/widgets/form.h"

#include <QCloseEvent>

#include "platform/widgets/db_combo_box.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/error_report.h"

namespace platform::widgets {

Form::Form(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

void Form::dropRefusedEntries() {
  for (DbEdit* edit : findChildren<DbEdit*>()) edit->dropRefusedEntry();
  for (DbComboBox* box : findChildren<DbComboBox*>()) box->dropRefusedEntry();
}

void Form::done(int result) {
  if (isVisible() && !closing_) {
    if (!formCloseQuery(result)) return;
    closing_ = true;
    // A refused entry first: the closing steps may post the row, which would store it again.
    dropRefusedEntries();
    guarded([this] { formClose(); });
    // And one the closing steps' post refused.
    dropRefusedEntries();
    closing_ = false;
  }
  QDialog::done(result);
}

void Form::closeEvent(QCloseEvent* e) {
  QDialog::closeEvent(e);
}

}  // namespace platform::widgets
