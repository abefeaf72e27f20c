#pragma once
// "Conveyer Test" `Tfrm_conveyer`: the conveyor controller's commands, one button each, and
// the way to its status window. The commands' results are not shown: the operator watches the
// conveyor. The logic is ConveyorTestPanel's (conveyor_panel.h).

#include <QDialog>
#include <functional>

#include "machine/devices/conveyor_panel.h"
#include "platform/widgets/form.h"

class QLineEdit;
class QPushButton;

namespace machine {

class Tfrm_conveyer : public platform::widgets::Form {
  Q_OBJECT
 public:
  // `showStatus` shows "Conveyer Status" modally (created after this window).
  Tfrm_conveyer(FeederNetwork& network, platform::hw::Clock& clock,
                std::function<void()> showStatus, QWidget* parent = nullptr);

  ConveyorTestPanel& panel() { return panel_; }

  QLineEdit* txt_thickness = nullptr;
  QPushButton* Button1 = nullptr;  // "Home Conveyer"
  QPushButton* Button2 = nullptr;  // "Set Board Thickness"
  QPushButton* btn_load = nullptr;
  QPushButton* btn_abort = nullptr;
  QPushButton* btn_status = nullptr;
  QPushButton* btn_close = nullptr;  // "DONE"

 private:
  ConveyorTestPanel panel_;
  std::function<void()> showStatus_;
};

}  // namespace machine
