/*
 * Asks the operator what to do after a failed pick or inspection and turns the dialog's number
 * into an answer. The two memo builders share their first three lines, add a failure code and the
 * feeder type, and yield the lines that askAnalysisFailure joins into one text.
 */
#include "machine/run/run_dialogs.h"

#include "machine/devices/laser_sensor.h"

namespace machine {

namespace {

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) {
    // The break goes before a line, not after it, so "a" and "b" give "a\nb" with no trailing
    // break.
    if (!text.empty()) text += '\n';
    text += l;
  }
  return text;
}

std::vector<std::string> memoHead(const std::string& partNumber, int node, int slot) {
  return {"Part Number: " + partNumber, "Node Number: " + std::to_string(node),
          "Slot Number: " + std::to_string(slot)};
}

std::string feederTypeLine(int node) {
  if (node >= 1 && node <= 12) return "Feeder Type: Electric Feeder";
  if (node >= 13 && node <= 32) return "Feeder Type: Vibertory Feeder";
  return "Feeder Type: Tray Feeder";
}

}  // namespace

FeederErrorAnswer askFeederError(platform::hw::UiServices& ui, const std::string& failure) {
  const int r = ui.modalDialog(kPikErrorDialog, "Message: " + failure);
  if (r == 1) return FeederErrorAnswer::FixFeeder;
  if (r == 2) return FeederErrorAnswer::Skip;
  // Abort's own tag 3 needs no test, as it ends here with the unknown results.
  return FeederErrorAnswer::Abort;
}

AnalysisFailureAnswer askAnalysisFailure(platform::hw::UiServices& ui,
                                         const std::vector<std::string>& memo) {
  const int r = ui.modalDialog(kAnalysisFailureDialog, joinLines(memo));
  // Retry is 4 and Skip 5 here; a 2, which means Skip in the feeder dialog, would abort.
  if (r == 4) return AnalysisFailureAnswer::Retry;
  if (r == 5) return AnalysisFailureAnswer::Skip;
  return AnalysisFailureAnswer::Abort;
}

std::vector<std::string> laserFailureMemo(const std::string& partNumber, int node, int slot,
                                          int code) {
  auto memo = memoHead(partNumber, node, slot);
  memo.push_back("Laser Failure Code: " + laserErrorText(code) + "(" + std::to_string(code) + ")");
  memo.push_back(feederTypeLine(node));
  return memo;
}

std::vector<std::string> cameraFailureMemo(const std::string& partNumber, int node, int slot) {
  auto memo = memoHead(partNumber, node, slot);
  // Camera failures have one fixed code, so the line ends in "(151)", its text coming from the
  // same lookup as the laser codes.
  memo.push_back("Camera Failure Code: " + laserErrorText(kCameraFailureCode) + "(" +
                 std::to_string(kCameraFailureCode) + ")");
  memo.push_back(feederTypeLine(node));
  return memo;
}

}  // namespace machine
