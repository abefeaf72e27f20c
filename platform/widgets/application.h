#pragma once
// The application object of every program with windows (and of the window tests). An exception
// raised in any event handler ends here, where the application dispatches the event: the
// operator sees it in the error box and the program goes on. Qt cannot carry an exception
// through its event loop; one that escaped would end the program under the operator, or leave
// its loop spinning.

#include <QApplication>

namespace platform::widgets {

class Application : public QApplication {
  Q_OBJECT
 public:
  // Also makes push buttons take Enter only as default buttons (button_defaults.h).
  Application(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* e) override;
};

}  // namespace platform::widgets
