// Harnwick, the machine program: chooses the installation (--home DIR, else $HARNWICK_HOME,
// else the per-user folder), creates a complete one when the folder has none, and runs the
// program on it.

#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "machine/new_installation.h"
#include "machine/program_windows.h"
#include "platform/widgets/qt_ui_services.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Harnwick");

  std::optional<machine::Installation> installation;
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto home = machine::resolveInstallationHome(machine::homeOptionFromArgs(args));
    installation = machine::openOrCreateInstallation(home);
    machine::setInstallationAliases(*installation);
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, "Harnwick", QString::fromStdString(e.what()),
                          QMessageBox::Abort);
    return 1;
  }

  platform::widgets::QtUiServices ui;
  int rc = 1;
  {
    machine::HarnwickProgram program;
    try {
      if (program.start(*installation, {&ui, nullptr, nullptr})) rc = program.exec();
    } catch (const std::exception& e) {
      // The tables the windows open at their creation are not usable: the program cannot start.
      QMessageBox::critical(nullptr, "Harnwick", QString::fromStdString(e.what()),
                            QMessageBox::Abort);
    }
    program.finish();
  }
  ui.shutdown();
  return rc;
}
