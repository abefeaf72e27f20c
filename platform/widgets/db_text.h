#pragma once
// A label showing one field's display text of the current row.

#include <QLabel>

#include "platform/widgets/field_link.h"

namespace platform::widgets {

class DbText : public QLabel {
  Q_OBJECT
 public:
  explicit DbText(QWidget* parent = nullptr);
  void setDataSource(platform::dataset::DataSource* source);
  void setDataField(const QString& field);

 private:
  void showField();
  FieldLink link_;
};

}  // namespace platform::widgets
