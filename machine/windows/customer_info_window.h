#pragma once
// The "Customer Information" window `TForm7`: the edits of row 1 of job.dbf.

#include <QDialog>

#include "machine/program/customer_info.h"
#include "platform/widgets/form.h"

namespace machine {

class TForm7 : public platform::widgets::Form {
  Q_OBJECT
 public:
  explicit TForm7(CustomerInfoTables& data, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  CustomerInfoTables& data_;
};

}  // namespace machine
