#pragma once
// An edit box bound to one field: shows the field's display text, the edit text while it has
// the focus, and stores what was typed when the row is posted, when the box loses the focus
// or on Enter. Typing puts the table in edit state; Escape takes the typing back. An input mask
// in the toolkit syntax (edit_mask.h) limits what can be typed and decides what is stored.

#include <QLineEdit>

#include "platform/widgets/edit_mask.h"
#include "platform/widgets/error_report.h"
#include "platform/widgets/field_link.h"

namespace platform::widgets {

class DbEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit DbEdit(QWidget* parent = nullptr);

  void setDataSource(platform::dataset::DataSource* source);
  platform::dataset::DataSource* dataSource() const { return link_.dataSource(); }
  void setDataField(const QString& field);
  QString dataField() const { return QString::fromStdString(link_.fieldName()); }
  // "mask;save literals;blank", e.g. "00000\-9999;1;_"; empty = none.
  void setEditMask(const QString& spec);
  // Read-only for the operator, whatever the field allows.
  void setReadOnlyField(bool on);
  // Stores pending typing into the row (what a post does first); raises when it is invalid.
  void updateData();
  bool modified() const { return modified_; }
  // Typing its field refused is given up: the box shows the stored value again.
  void dropRefusedEntry();

 protected:
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void showField();
  void typed();

  FieldLink link_;
  EditMask mask_;
  RefusedEntry refused_;
  bool modified_ = false;
  bool showing_ = false;
  bool readOnlyField_ = false;
};

}  // namespace platform::widgets
