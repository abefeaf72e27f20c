/*
 * Sends error messages to one replaceable reporter, or to a modal box when none is installed, and
 * sorts a caught exception into a message, a fallback text or silence.
 */
#include "platform/widgets/error_report.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/widgets/operator_box.h"

namespace platform::widgets {

namespace {
// A function-local static is built on first use, so it is ready even for calls made during static
// initialisation.
ErrorReporter& reporter() {
  static ErrorReporter r;
  return r;
}
}  // namespace

void setErrorReporter(ErrorReporter r) {
  reporter() = std::move(r);
}

void reportError(const std::string& message) {
  if (reporter()) {
    reporter()(message);
    return;
  }
  QMessageBox box(QMessageBox::Critical, QApplication::applicationName(),
                  QString::fromStdString(message), QMessageBox::Ok, QApplication::activeWindow());
  bringToFrontWhenShown(box);
  box.exec();
}

void reportCurrentException() {
  try {
    // Rethrows to sort by type, and terminates the program if no exception is in flight.
    // AlreadyReported is caught ahead of std::exception, its base, or it would be shown again.
    throw;
  } catch (const AlreadyReported&) {
    // shown once already
  } catch (const std::exception& e) {
    reportError(e.what());
  } catch (...) {
    reportError("Unknown error");
  }
}

}  // namespace platform::widgets
