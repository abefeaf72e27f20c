#include "machine/windows/program_main.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "machine/data/new_installation.h"
#include "machine/data/program_profile.h"
#include "machine/windows/program_windows.h"
#include "platform/widgets/application.h"
#include "platform/widgets/qt_ui_services.h"

namespace machine {
namespace {

// The demonstration installation a program creates runs the machine: "SYSTEM" on the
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

Installation openProgramInstallation(const std::vector<std::string>& args) {
  const auto home = resolveInstallationHome(homeOptionFromArgs(args));
  if (!hasInstallation(home)) startOnTheSimulatedMachine(home);
  Installation installation = openOrCreateInstallation(home);
  setInstallationAliases(installation);
  return installation;
}

int runMachineProgram(int argc, char** argv) {
  platform::widgets::Application app(argc, argv);
  const QString name = QString::fromUtf8(programProfile().programName().data(),
                                         qsizetype(programProfile().programName().size()));
  QApplication::setApplicationName(name);

  std::optional<Installation> installation;
  try {
    installation = openProgramInstallation(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, name, QString::fromStdString(e.what()), QMessageBox::Abort);
    return 1;
  }

  platform::widgets::QtUiServices ui;
  int rc = 1;
  {
    HarnwickProgram program;
    try {
      if (program.start(*installation, {&ui, nullptr, nullptr})) rc = program.exec();
    } catch (const std::exception& e) {
      // The tables the windows open at their creation are not usable: the program cannot start.
      QMessageBox::critical(nullptr, name, QString::fromStdString(e.what()), QMessageBox::Abort);
    }
    program.finish();
  }
  ui.shutdown();
  return rc;
}

}  // namespace machine
