#pragma once
// A new installation in its own temporary folder with the database aliases pointing at it, for
// the tests of the table layer; removed afterwards. The folder name is short, so that the demo
// job's archive path fits job.dbf.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "machine/data/new_installation.h"
#include "machine/data/simulated_truth.h"
#include "platform/dbase/alias.h"

namespace machine::testing {

inline std::filesystem::path makeTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "hwXXXXXX").string();
  return ::mkdtemp(pattern.data());
}

class FreshInstallation {
 public:
  // Whether the simulated machine takes its geometry from the new installation's own file of
  // it (a little off the settings, as the programs run it), or from the settings: the rigs of
  // the units set their machine's truth themselves and expect the settings to hold it.
  enum class MachineTruth { fromSettings, installations };
  // A new installation draws its machine at random; a test runs on this one, drawn the same
  // way, so that it runs alike every time.
  static constexpr uint32_t kMachineSeed = 2770148362u;

  explicit FreshInstallation(MachineTruth truth = MachineTruth::fromSettings)
      : home_(makeTempFolder()), inst_(createNewInstallation(home_)) {
    const std::filesystem::path file = simulatedTruthFile(inst_.systemFolder());
    if (truth == MachineTruth::fromSettings) {
      std::filesystem::remove(file);
    } else {
      writeSimulatedTruth(file, seedSimulatedTruth(kMachineSeed));
    }
    setInstallationAliases(inst_);
  }
  ~FreshInstallation() {
    platform::dbase::clearAliases();
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }
  FreshInstallation(const FreshInstallation&) = delete;
  FreshInstallation& operator=(const FreshInstallation&) = delete;

  const std::filesystem::path& home() const { return home_; }
  const Installation& installation() const { return inst_; }
  std::filesystem::path system() const { return inst_.systemFolder(); }
  std::filesystem::path work() const { return inst_.workFolder(); }

 private:
  std::filesystem::path home_;
  Installation inst_;
};

inline std::string readFileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file of a folder tree by its relative path, with its bytes.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) {
      out[std::filesystem::relative(e.path(), root).string()] = readFileBytes(e.path());
    }
  }
  return out;
}

}  // namespace machine::testing
