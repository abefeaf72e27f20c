// Harnwick, the machine program: chooses the installation (--home DIR, else $HARNWICK_HOME,
// else the per-user folder), creates a complete one when the folder has none (started in
// "SYSTEM" mode on the simulated machine), and runs the program on it.

#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "machine/data/new_installation.h"
#include "machine/windows/program_windows.h"
#include "platform/widgets/qt_ui_services.h"

namespace {

// The demonstration installation this program creates runs the machine: "SYSTEM" on the
// simulated machine (the installation's default port bus), all options. An installation that
// exists keeps its own machine.ini, so "OFFLINE" is one edit away.
void startOnTheSimulatedMachine(const std::filesystem::path& home) {
  std::filesystem::create_directories(home);
  const std::filesystem::path ini = home / "machine.ini";
  if (std::filesystem::exists(ini)) return;
  std::ofstream out(ini);
  out << "SYSTEM\n85\n";
  if (!out) throw std::runtime_error("Cannot write " + ini.string());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Harnwick");

  std::optional<machine::Installation> installation;
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto home = machine::resolveInstallationHome(machine::homeOptionFromArgs(args));
    if (!machine::hasInstallation(home)) startOnTheSimulatedMachine(home);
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
