#pragma once
// The operator's answers to a failed pick or a failed inspection, asked through the UI
// services' named dialogs: "Feeder Error" (TpikErrorFrm) and the analysis-failure dialog
// (Tfrm_analysis_failure). The windows register themselves under these names; a test's
// scripted operator gives the modal results.

#include <string>
#include <vector>

#include "platform/hw/ui_services.h"

namespace machine {

inline constexpr const char* kPikErrorDialog = "TpikErrorFrm";
inline constexpr const char* kAnalysisFailureDialog = "Tfrm_analysis_failure";

// The modal results are the buttons' tags.
enum class FeederErrorAnswer { FixFeeder = 1, Skip = 2, Abort = 3 };
enum class AnalysisFailureAnswer { Abort = 3, Retry = 4, Skip = 5 };

// Shows "Message: " + the failure text in the dialog's status line. Any result that is no
// button of the dialog (the window closed otherwise) counts as an abort.
FeederErrorAnswer askFeederError(platform::hw::UiServices& ui, const std::string& failure);
// The memo lines, one per line of the text.
AnalysisFailureAnswer askAnalysisFailure(platform::hw::UiServices& ui,
                                         const std::vector<std::string>& memo);

// The memo of the analysis-failure dialog.
std::vector<std::string> laserFailureMemo(const std::string& partNumber, int node, int slot,
                                          int code);
std::vector<std::string> cameraFailureMemo(const std::string& partNumber, int node, int slot);
inline constexpr int kCameraFailureCode = 151;
inline constexpr int kPartDimensionError = 150;

}  // namespace machine
