#include "older_machine/windows/calibration_window_install.h"

#include "machine/windows/jog_window.h"
#include "machine/windows/program_windows.h"
#include "older_machine/windows/calibration_window.h"
#include "setup/alignment/alignment_setup.h"
#include "vision/vision_windows.h"
#include "vision/vp_form_data.h"

namespace older_machine {

void installCalibrationWindow() {
  machine::OlderCalibrationWindow window;
  window.make = [](machine::HarnwickProgram& program, QWidget* parent) -> std::unique_ptr<QDialog> {
    std::unique_ptr<TForm300> form = TForm300::make(program.context(), parent);
    CalibrationForm& data = form->data();
    // Beside the window, as every teaching window shows it: the pages keep answering while the
    // operator jogs, and Escape still closes the calibration window.
    data.showJogWindow = [&program] { program.frmJog().showBesideWorkingWindow(); };
    data.closeJogWindow = [&program] {
      if (machine::TFrm_jog* jog = program.frmJogIfCreated()) jog->hide();
    };
    TForm300* window = form.get();
    data.bindVisionSetup = [&program, window](bool own) {
      vision::TvpFormData* setupWindow = vision::vpForm();
      if (!setupWindow) return;
      setupWindow->bindDataSet(own ? &window->Table2() : &program.alignmentSetup().Table3);
    };
    // As "Vision > System" of the main window shows it, on this window's own rows.
    data.showVisionSetup = [&program, window](const std::string& caption, const std::string& row) {
      if (machine::TFrm_jog* jog = program.frmJogIfCreated(); jog && jog->isVisible()) jog->hide();
      vision::TvpFormData* setupWindow = vision::vpForm();
      if (!setupWindow) return;
      window->Table2().findKey(row);
      setupWindow->bindDataSet(&window->Table2());
      vision::VPShowModal(caption, 1, true, true, false);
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
