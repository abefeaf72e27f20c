#pragma once
// "Conveyer Status" `Tfrm_conveyer_status`: one label per bit of the conveyor controller's
// status word and the word itself, refreshed every 500 ms while the window is up. The texts
// come from ConveyorStatusPanel (conveyor_panel.h).

#include <QDialog>
#include <array>

#include "machine/devices/conveyor_panel.h"
#include "platform/widgets/form.h"

class QLabel;
class QPushButton;
class QTimer;

namespace machine {

class Tfrm_conveyer_status : public platform::widgets::Form {
  Q_OBJECT
 public:
  explicit Tfrm_conveyer_status(FeederNetwork& network, QWidget* parent = nullptr);

  ConveyorStatusPanel& panel() { return panel_; }
  QLabel* bitLabel(int bit) const { return labels_[size_t(bit)]; }

  QTimer* Timer1 = nullptr;
  QLabel* Label2 = nullptr;        // the status word
  QPushButton* Button1 = nullptr;  // "Close"

 protected:
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void activated();
  void refresh();

  ConveyorStatusPanel panel_;
  std::array<QLabel*, 16> labels_{};
};

}  // namespace machine
