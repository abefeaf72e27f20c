#pragma once
// "Jog Coordinates" `TForm11`: the four read-out labels that the jog read-out keeps current
// while the operator jogs. The read-out itself belongs to the jog panel (jog.h).

#include <QDialog>

#include "machine/motion/jog.h"
#include "platform/widgets/form.h"

class QLabel;

namespace machine {

class TForm11 : public platform::widgets::Form, public JogReadoutView {
  Q_OBJECT
 public:
  // Shown at once, centred (once its owner is shown, when it has one).
  explicit TForm11(JogPanel& panel, QWidget* parent = nullptr);
  ~TForm11() override;

  // Called by the read-out on the user-interface thread.
  void showPositions(const std::array<std::string, 4>& texts) override;

  QLabel* Label5 = nullptr;  // X
  QLabel* Label6 = nullptr;  // Y
  QLabel* Label7 = nullptr;  // Z
  QLabel* Label8 = nullptr;  // T

 protected:
  // However the window goes away (close box, Escape, its owner), the read-out stops with it.
  void hideEvent(QHideEvent* e) override;

 private:
  JogPanel& panel_;
};

}  // namespace machine
