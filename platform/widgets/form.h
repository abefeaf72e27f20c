#pragma once
// A window of the programs. It closes through one path whichever way the operator closes it
// (its close or Cancel button, Escape, the title bar, a window manager, a program's close()):
// every way ends in done(), which drops the entries its fields refused and runs the window's
// closing steps once; what those raise is reported, and the window closes all the same.
// A window whose Escape or title-bar close must do something else (or nothing) says so in its
// reject(), which both reach first.

#include <QDialog>

namespace platform::widgets {

class Form : public QDialog {
  Q_OBJECT
 public:
  explicit Form(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

  void done(int result) final;

 protected:
  // False keeps the window up for now (work it must end first); it closes when asked again.
  virtual bool formCloseQuery(int /*result*/) { return true; }
  // The window's closing steps (the jog panel away, its tables closed, an edit posted).
  virtual void formClose() {}
  // The title bar's close goes the way of Escape.
  void closeEvent(QCloseEvent* e) final;

 private:
  // The text that the window's data controls hold but their fields refused is given up: the
  // controls show the stored values again, so nothing brings the refusal back later.
  void dropRefusedEntries();
  bool closing_ = false;
};

}  // namespace platform::widgets
