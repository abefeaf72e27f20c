#pragma once
// "Motion System Test" `Tfrm_motion_test`: the four axes' encoder, distance, home switch and
// motor, refreshed every 100 ms while the window is up; homing, "Reset", the jog window, the
// endless move test and the tuning tool. The work is MotionService's (motion_service.h).

#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "machine/program/motion_service.h"
#include "platform/widgets/form.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace machine {

class Tfrm_motion_test : public platform::widgets::Form {
  Q_OBJECT
 public:
  // `showJog` shows the jog window (not modal); `showLiveVideo` is the vision link's.
  Tfrm_motion_test(MotionLayer& motion, platform::hw::UiServices& ui, int fiducialCamera,
                   MotionService::Tuning tuning, std::function<void()> showJog,
                   std::function<void(int)> showLiveVideo, QWidget* parent = nullptr);

  MotionService& service() { return *service_; }
  // One tick of the timer.
  void refresh();
  QLineEdit* field(int axis, int column) const { return fields_[size_t(axis)][size_t(column)]; }

  QTimer* Timer1 = nullptr;
  QPushButton* Reset = nullptr;
  QPushButton* HomeX = nullptr;
  QPushButton* HomeY = nullptr;
  QPushButton* HomeZ = nullptr;
  QPushButton* HomeAll = nullptr;
  QPushButton* JogButton = nullptr;
  QPushButton* RunTuning = nullptr;
  QPushButton* RunTest = nullptr;
  QPushButton* Done = nullptr;
  QLabel* Counter = nullptr;

 protected:
  // Closing while the move test runs (Done, Escape, the title bar) stops the test first; the
  // window closes once the head has come to rest.
  bool formCloseQuery(int result) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  MotionLayer& motion_;
  std::unique_ptr<MotionService> service_;
  std::array<std::array<QLineEdit*, 4>, 4> fields_{};
  std::optional<int> closeAfterTest_;
};

}  // namespace machine
