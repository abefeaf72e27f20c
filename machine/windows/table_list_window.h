#pragma once
// "Data Base List" `TForm19`: every table component of the program, one sorted line each,
// rebuilt whenever the window is shown (tableListLines, service_texts.h).

#include <QDialog>
#include "platform/widgets/form.h"

class QListWidget;

namespace machine {

class TForm19 : public platform::widgets::Form {
  Q_OBJECT
 public:
  explicit TForm19(QWidget* parent = nullptr);
  void rebuild();
  QListWidget* ListBox1 = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
};

}  // namespace machine
