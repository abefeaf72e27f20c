#pragma once
// A group of radio buttons bound to one field: each button stands for a value (the caption
// itself unless a value list is given), e.g. "Camera Fine Pitch" for "C". A click stores at
// once; a value that matches no button leaves every button unchecked.

#include <QButtonGroup>
#include <QGroupBox>

#include "platform/widgets/field_link.h"

namespace platform::widgets {

class DbRadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  explicit DbRadioGroup(const QString& title = {}, QWidget* parent = nullptr);
  void setDataSource(platform::dataset::DataSource* source);
  void setDataField(const QString& field);
  void setItems(const QStringList& captions, const QStringList& values = {});
  void setColumns(int columns);
  int itemIndex() const { return group_.checkedId(); }
  QString value() const;
  QString valueAt(int index) const;

 signals:
  void changed();

 private:
  void layoutButtons();
  void showField();
  void choose(int id);
  FieldLink link_;
  QButtonGroup group_;
  QStringList captions_;
  QStringList values_;
  int columns_ = 1;
  bool showing_ = false;
};

}  // namespace platform::widgets
