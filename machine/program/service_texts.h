#pragma once
// The texts of the table list `TForm19` and of the About box `Tfrm_about`, and the program's
// version text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/data/machine_ini.h"

namespace machine {

// The build's project version ("0.1", "2.3.4.5") as the four numbers major.minor.release.build,
// missing parts 0; nothing when it is not one to four whole numbers below 65536.
std::optional<std::string> fourPartVersion(std::string_view projectVersion);

// text := "Version " + the program's four-part version + "\n\n"; left as it was when the
// program carries no usable version.
void versionText(std::string& text);
// The number alone ("0.1.0.0"), empty without one.
std::string versionNumber();

// One line per table component of every window, sorted: window, alias, component, table, Tag,
// "Open" or "Closed".
std::vector<std::string> tableListLines();

// What the About box shows at activation.
struct AboutBox {
  std::string versionLabel;  // "Version: " and the number
  bool laserAlign = false;
  bool finePitchCamera = false;
  bool glue = false;
  bool conveyer = false;
};
AboutBox aboutBox(const TmachineOptions& options);

}  // namespace machine
