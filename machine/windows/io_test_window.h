#pragma once
// "IO Function Test" `Tfrm_iotest`: a read-out per output and input of the digital I/O card and
// a button per output, refreshed every 300 ms while the window is up. The work is IoService's
// (io_service.h).

#include <QDialog>
#include <array>
#include <map>

#include "machine/program/io_service.h"
#include "platform/widgets/form.h"

class QLabel;
class QPushButton;
class QTimer;

namespace machine {

class SystemSettingsTables;

class Tfrm_iotest : public platform::widgets::Form {
  Q_OBJECT
 public:
  Tfrm_iotest(IoCard& card, int componentCamera, SystemSettingsTables& settings,
              QWidget* parent = nullptr);

  IoService& service() { return service_; }
  // One tick of the timer.
  void refresh();
  QLabel* readOut(int row) const { return values_[size_t(row)]; }
  QPushButton* button(IoService::Output output) const { return buttons_.at(output); }

  QTimer* Timer1 = nullptr;
  QPushButton* ReadVac = nullptr;
  QPushButton* Done = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  IoService service_;
  SystemSettingsTables& settings_;
  std::array<QLabel*, IoService::kReadOuts> values_{};
  std::map<IoService::Output, QPushButton*> buttons_;
};

}  // namespace machine
