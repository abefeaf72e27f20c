/*
 * Shows the conveyor controller's status word as sixteen text lines plus the word itself. Being
 * shown or becoming the active window wakes the panel and starts a timer; each timeout lets the
 * panel tick and then copies its texts into the labels. Hiding the window stops the timer and
 * closes the panel, so polling lasts only while the window is up.
 */
#include "machine/windows/conveyor_status_window.h"

#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "platform/widgets/error_report.h"

namespace machine {

Tfrm_conveyer_status::Tfrm_conveyer_status(FeederNetwork& network, QWidget* parent)
    : Form(parent), panel_(network) {
  setObjectName("frm_conveyer_status");
  setWindowTitle("Conveyer Status");
  // The labels stand at fixed places, one line per bit, as the controller's manual lists them.
  for (int bit = 0; bit < 16; ++bit) {
    auto* label = new QLabel(QString::fromStdString(panel_.labels()[size_t(bit)]), this);
    label->setFont(QFont("Arial", 10));
    label->move(ConveyorStatusPanel::kLabelLeft, ConveyorStatusPanel::labelTop(bit));
    label->resize(260, 18);
    labels_[size_t(bit)] = label;
  }
  Label2 = new QLabel(this);
  Label2->setObjectName("Label2");
  Label2->setGeometry(ConveyorStatusPanel::kLabelLeft, 6, 260, 18);
  Button1 = new QPushButton("Close", this);
  Button1->setObjectName("Button1");
  Button1->setAutoDefault(false);
  // The button takes the place below the last bit: labelTop(16) is one line past bit 15.
  Button1->setGeometry(ConveyorStatusPanel::kLabelLeft, ConveyorStatusPanel::labelTop(16) + 10, 90,
                       26);
  connect(Button1, &QPushButton::clicked, this, [this] { accept(); });
  resize(ConveyorStatusPanel::kLabelLeft + 300, ConveyorStatusPanel::labelTop(16) + 50);

  Timer1 = new QTimer(this);
  Timer1->setInterval(int(ConveyorStatusPanel::kTimerMs));
  connect(Timer1, &QTimer::timeout, this, [this] {
    // An exception from tick() skips refresh(), so the labels keep their previous texts.
    platform::widgets::guarded([this] {
      panel_.tick();
      refresh();
    });
  });
}

// Can run twice for one showing. The timer is started only when idle, because start() on a running
// QTimer begins its interval anew and would delay the next tick. The labels change only at the
// first timeout, since nothing here calls refresh().
void Tfrm_conveyer_status::activated() {
  panel_.activate();
  if (!Timer1->isActive()) Timer1->start();
}

void Tfrm_conveyer_status::refresh() {
  for (size_t bit = 0; bit < labels_.size(); ++bit) {
    labels_[bit]->setText(QString::fromStdString(panel_.labels()[bit]));
  }
  Label2->setText(QString::fromStdString(panel_.statusText()));
}

// A modal window is active from the moment it is shown; some window systems (the offscreen
// one) never say so, hence both.
void Tfrm_conveyer_status::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  activated();
}

void Tfrm_conveyer_status::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  // ActivationChange arrives on losing activation too; isActiveWindow() lets only the gain
  // through.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) activated();
}

// Reached however the window is hidden, "Close" included, since accept() hides the dialog. The
// timer stops first, so no tick follows the panel's close().
void Tfrm_conveyer_status::hideEvent(QHideEvent* e) {
  Timer1->stop();
  panel_.close();
  QDialog::hideEvent(e);
}

}  // namespace machine
