#include "platform/widgets/error_report.h"

#include <QApplication>
#include <QMessageBox>

namespace platform::widgets {

namespace {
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
  QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(),
                        QString::fromStdString(message));
}

void reportCurrentException() {
  try {
    throw;
  } catch (const std::exception& e) {
    reportError(e.what());
  } catch (...) {
    reportError("Unknown error");
  }
}

}  // namespace platform::widgets
