#pragma once
// A check box bound to a logical field, or to a text field holding the checked and unchecked
// values ("T" and "F" unless set). A click stores at once.

#include <QCheckBox>

#include "platform/widgets/field_link.h"

namespace platform::widgets {

class DbCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  explicit DbCheckBox(QWidget* parent = nullptr);
  DbCheckBox(const QString& text, QWidget* parent = nullptr);
  void setDataSource(platform::dataset::DataSource* source);
  void setDataField(const QString& field);
  void setValueChecked(const QString& v);
  void setValueUnchecked(const QString& v);

 private:
  void showField();
  void store(bool checked);
  FieldLink link_;
  QString valueChecked_ = QStringLiteral("T");
  QString valueUnchecked_ = QStringLiteral("F");
  bool showing_ = false;
};

}  // namespace platform::widgets
