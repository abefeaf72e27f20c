#pragma once
// The "System Settings" window `TForm13`: pages of setting buttons over the settings table, the
// edits of the chosen setting and the laser-type box. The data and the choice of a setting live
// in system_settings.h.

#include <QDialog>
#include <array>
#include <functional>

#include "machine/program/system_settings.h"
#include "platform/widgets/form.h"

class QButtonGroup;
class QLabel;
class QPushButton;
class QTabWidget;

namespace platform::widgets {
class DbEdit;
class DbComboBox;
class DbNavigator;
}  // namespace platform::widgets

namespace machine {

class MachineContext;

class TForm13 : public platform::widgets::Form {
  Q_OBJECT
 public:
  // `showJog` shows the jog window (not modal) for the "Jog" button. The window is modal to its
  // parent only, so that the jog window, a window of its own, works while this one is up.
  TForm13(MachineContext& context, SystemSettingsTables& data, std::function<void()> showJog,
          QWidget* parent = nullptr);

  // What the main window's "System Settings" does before showing it: the first page, with its
  // setting chosen.
  void chooseFirstPage();
  // A setting button was pressed (by its Tag).
  void chooseSetting(int tag);
  // The "Read" button: the head position into the chosen setting, then Z up.
  void readHead();

  QPushButton* readButton() const { return read_; }
  QPushButton* jogButton() const { return jog_; }
  // The setting button with `tag`; the one of the chosen setting is shown pressed.
  QPushButton* settingButton(int tag) const;
  QTabWidget* pages() const { return pages_; }

 protected:
  void hideEvent(QHideEvent* e) override;

 private:
  void pageChanged(int index);

  MachineContext& ctx_;
  SystemSettingsTables& data_;
  QTabWidget* pages_ = nullptr;
  std::array<QLabel*, 4> labels_{};
  std::array<platform::widgets::DbEdit*, 4> edits_{};  // X, Y, T, Z
  platform::widgets::DbComboBox* laserType_ = nullptr;
  QPushButton* read_ = nullptr;
  QPushButton* jog_ = nullptr;
  QButtonGroup* settingButtons_ = nullptr;
  platform::widgets::DbNavigator* navigator_ = nullptr;
};

}  // namespace machine
