#pragma once
// The main window `Tform6`: the program's menus and its large buttons. Its life cycle and its
// tables live in plain units (startup.h, main_tables.h); this class only lays them out and
// routes the window's events to them. A command whose window is not part of the program yet is
// shown disabled.

#include <QMainWindow>
#include <memory>
#include <vector>

#include "machine/program/startup.h"

class QAction;
class QLabel;
class QPushButton;

namespace platform::widgets {
class HourglassCursor;
}

namespace machine {

class HarnwickProgram;

// Paints every visible top-level window at once, after waiting (at most a few seconds) for the
// window manager to map them; the windows with an owner are brought above it first.
void paintVisibleWindows();

class Tform6 : public QMainWindow {
  Q_OBJECT
 public:
  Tform6(HarnwickProgram& program, MachineContext& context, ProgramData& data);
  ~Tform6() override;

  MainWindowLife& life() { return *life_; }
  // Runs the activation steps (the window system calls it when the window becomes active).
  void activated();

  QAction* action(const QString& caption) const;
  // "Single Step Mode" and "Demo Mode" here and on the jog panel show the run state's flags.
  void showRunFlags();
  QPushButton* button(const QString& caption) const;

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void buildMenus();
  void buildVisionMenu(QMenu* vision);
  void buildOlderVisionMenu(QMenu* vision);
  void buildButtons();
  QAction* addCommand(QMenu* menu, const QString& caption, std::function<void()> run);
  // "Put Away Nozzle": the nozzle on the head back into the changer, then the head parked.
  void putAwayNozzleClick();
  QPushButton* addButton(QLayout* layout, const QString& caption, std::function<void()> run);
  void exitCommand();
  void showSystemSettings();
  void setBusy(bool on);

  HarnwickProgram& program_;
  MachineContext& ctx_;
  ProgramData& data_;
  std::unique_ptr<MainWindowLife> life_;
  QLabel* version_ = nullptr;
  QAction* conveyor_ = nullptr;
  QAction* singleStep_ = nullptr;
  QAction* demoMode_ = nullptr;
  std::vector<QAction*> actions_;
  std::vector<QPushButton*> buttons_;
  std::vector<std::unique_ptr<platform::widgets::HourglassCursor>> busy_;
};

}  // namespace machine
