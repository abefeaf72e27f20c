/*
 * Reports whatever an event handler throws at the point of dispatch and answers the event as not
 * handled; construction also installs the Enter-key rule.
 */
#include "platform/widgets/application.h"

#include "platform/widgets/button_defaults.h"
#include "platform/widgets/error_report.h"

namespace platform::widgets {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  pressOnlyDefaultButtonsOnEnter(*this);
}

bool Application::notify(QObject* receiver, QEvent* e) {
  try {
    return QApplication::notify(receiver, e);
  } catch (...) {
    reportCurrentException();
    return false;
  }
}

}  // namespace platform::widgets
