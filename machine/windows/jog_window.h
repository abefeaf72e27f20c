#pragma once
// The "Jog Panel" `TFrm_jog`: press-and-hold buttons for each axis, the speed button, the
// single-step and demonstration boxes and "Read Coordinates". A small always-on-top window
// that set-up and calibration windows show without waiting; its logic and the read-out thread
// are the JogPanel's (jog.h).

#include <QDialog>
#include <QPointer>
#include <filesystem>

#include "machine/motion/jog.h"
#include "platform/widgets/form.h"

class QCheckBox;
class QIcon;
class QPushButton;
class QTimer;
class QWindow;

namespace machine {

class TForm11;

// The jog picture of the buttons that show the panel: arrows to the four sides.
QIcon jogPicture();

class TFrm_jog : public platform::widgets::Form {
  Q_OBJECT
 public:
  TFrm_jog(MotionLayer& motion, platform::hw::UiServices& ui, QWidget* parent = nullptr);
  ~TFrm_jog() override;

  JogPanel& panel() { return panel_; }
  // Shown (or kept) beside the window the operator works in, off its buttons; usable from it
  // even when that window is modal.
  void showBesideWorkingWindow();
  // The "Single" and "Demo" boxes show the run state's flags (which other windows switch too).
  void showRunFlags();
  // "Jog Coordinates", created after this window; the read-out shows into it.
  void setCoordinatesWindow(TForm11* window);

  QPushButton* BitBtn_jog_x_up = nullptr;
  QPushButton* BitBtn_jog_x_down = nullptr;
  QPushButton* BitBtn_jog_y_up = nullptr;
  QPushButton* BitBtn_jog_y_down = nullptr;
  QPushButton* BitBtn_jog_z_up = nullptr;
  QPushButton* BitBtn_jog_z1_down = nullptr;
  QPushButton* BitBtn_jog_t1_up = nullptr;    // "CCW"
  QPushButton* BitBtn_jog_t1_down = nullptr;  // "CW"
  QPushButton* BitBtn_jog_speed = nullptr;
  QCheckBox* chk_single = nullptr;
  QCheckBox* chk_demo = nullptr;
  QPushButton* BitBtn1 = nullptr;  // "Read Coordinates"
  // The older panel's; nullptr in the machine program's.
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;
  // The help file Help opens; Help is disabled while there is none.
  void setHelpFile(const std::filesystem::path& file);

 protected:
  // Follows the modal windows the operator teaches in (see followModalWindow).
  bool eventFilter(QObject* watched, QEvent* e) override;
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  // Closing (or hiding) the panel ends the read-out and closes "Jog Coordinates".
  void hideEvent(QHideEvent* e) override;

 private:
  QPushButton* jogButton(int axis, bool towardsHigh, const QString& caption);
  void readCoordinates();

  void watchLimits();
  // The windows that teach by jogging are modal; the panel, a window of its own, would be
  // blocked by them. Made transient for the topmost modal window it stays usable from it.
  void followModalWindow(QWindow* modal);
  void placeClearOf(const QWidget* workingIn);
  // "Jog Coordinates", kept on top, off the window the operator works in and off the panel.
  void placeReadOutClearOf(const QWidget* workingIn);
  QWidget* workingWindow() const;

  MotionLayer& motion_;
  platform::hw::UiServices& ui_;
  JogPanel panel_;
  QTimer* watcher_ = nullptr;
  std::filesystem::path helpFile_;
  TForm11* coordinates_ = nullptr;
  // The window the panel was last placed for: the read-out keeps off it too.
  QPointer<QWidget> served_;
};

}  // namespace machine
