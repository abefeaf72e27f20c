#include "older_machine/windows/calibration_window_install.h"

#include "machine/windows/jog_window.h"
#include "machine/windows/program_windows.h"
#include "older_machine/windows/calibration_window.h"

namespace older_machine {

void installCalibrationWindow() {
  machine::OlderCalibrationWindow window;
  window.make = [](machine::HarnwickProgram& program, QWidget* parent) -> std::unique_ptr<QDialog> {
    std::unique_ptr<TForm300> form = TForm300::make(program.context(), parent);
    CalibrationForm& data = form->data();
    data.showJogWindow = [&program] { program.frmJog().exec(); };
    data.closeJogWindow = [&program] {
      if (machine::TFrm_jog* jog = program.frmJogIfCreated()) jog->hide();
    };
    return form;
  };
  window.showOnFinePitchPage = [](QDialog& dialog) {
    auto& form = static_cast<TForm300&>(dialog);
    form.showPage(kFinePitchPage);
    form.exec();
  };
  window.fiducialTable = [](QDialog& dialog) { return &static_cast<TForm300&>(dialog).Table2(); };
  machine::setOlderCalibrationWindow(std::move(window));
}

}  // namespace older_machine
