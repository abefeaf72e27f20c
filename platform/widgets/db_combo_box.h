#pragma once
// A combo box bound to one field: an editable box with a drop-down of suggestions, or a pure
// drop-down list. Choosing an item stores it at once; typed text is stored like an edit box's.

#include <QComboBox>

#include "platform/widgets/error_report.h"
#include "platform/widgets/field_link.h"

namespace platform::widgets {

class DbComboBox : public QComboBox {
  Q_OBJECT
 public:
  enum class Style { DropDown, DropDownList };
  explicit DbComboBox(QWidget* parent = nullptr);
  void setDataSource(platform::dataset::DataSource* source);
  void setDataField(const QString& field);
  void setComboStyle(Style style);
  void setItems(const QStringList& items);
  void updateData();
  // Typing its field refused is given up: the box shows the stored value again.
  void dropRefusedEntry();

 signals:
  // After a chosen item was stored (the windows post or redraw on it).
  void changed();

 private:
  void showField();
  void choose(int index);
  FieldLink link_;
  bool showing_ = false;
  bool modified_ = false;
  RefusedEntry refused_;
  QObject* watchedEdit_ = nullptr;
};

}  // namespace platform::widgets
