#pragma once
// "About" `Tfrm_about`: the product, the version and the installed options, which its check
// boxes only display.

#include <QDialog>

#include "machine/program/service_texts.h"
#include "platform/widgets/form.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace machine {

class Tfrm_about : public platform::widgets::Form {
  Q_OBJECT
 public:
  explicit Tfrm_about(const TmachineOptions& options, QWidget* parent = nullptr);

  // What the activation sets: the version label and the four boxes from the configuration.
  void activated();

  QLabel* Version = nullptr;
  QCheckBox* LaserAlign = nullptr;
  QCheckBox* FinePitch = nullptr;
  QCheckBox* Glue = nullptr;
  QCheckBox* Conveyer = nullptr;
  QPushButton* OKButton = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void showOptions();
  const TmachineOptions& options_;
};

}  // namespace machine
