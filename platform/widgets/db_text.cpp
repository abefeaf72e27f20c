/*
 * Rereads the linked field whenever the link reports a refresh or the source is replaced; no field
 * gives an empty label, and a failing conversion shows its error message as the label's text.
 */
#include "platform/widgets/db_text.h"

namespace platform::widgets {

DbText::DbText(QWidget* parent) : QLabel(parent) {
  link_.onRefresh = [this] { showField(); };
}

void DbText::setDataSource(platform::dataset::DataSource* source) {
  link_.setDataSource(source);
  showField();
}

void DbText::setDataField(const QString& field) {
  link_.setFieldName(field.toStdString());
}

void DbText::showField() {
  QString shown;
  if (platform::dataset::Field* f = link_.field()) {
    try {
      shown = QString::fromStdString(f->displayText());
    } catch (const std::exception& e) {
      shown = QString::fromStdString(e.what());
    }
  }
  setText(shown);
}

}  // namespace platform::widgets
