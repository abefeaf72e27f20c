#pragma once
// The installation folder: everything the original kept at fixed Windows paths (machine.ini,
// the alias folders, the jobs folder, the lamp bitmaps) lives in one folder, chosen by
// `--home DIR`, else $HARNWICK_HOME ($TESSARUND_HOME for the older program), else the per-user
// data folder. `installation.ini` in it
// names what the original left to the platform: the alias folders, the serial devices behind
// "COM1" and "COM2" and whether the port bus is the real one or the simulated machine.

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

class InstallationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class PortBusKind { Real, Simulated };

// As written in installation.ini: folders relative to the installation unless the administrator
// gives an absolute path.
struct InstallationSettings {
  std::filesystem::path systemFolder = "system";
  std::filesystem::path workFolder = "work";
  std::filesystem::path workIndexFolder = "wrkindex";
  std::filesystem::path jobsFolder = "work0";
  std::filesystem::path lampsFolder = ".";
  // Where place files are imported from and exported to by default.
  std::filesystem::path exchangeFolder = "exchange";
  std::string com1 = "/dev/ttyS0";
  std::string com2 = "/dev/ttyS1";
  PortBusKind portBus = PortBusKind::Simulated;
  // The motion board's tuning tool and the folder it runs in; none by default.
  std::filesystem::path tuningProgram;
  std::filesystem::path tuningFolder;
  // The program's help file, which the older jog panel's Help opens; none by default.
  std::filesystem::path helpFile;
};

class Installation {
 public:
  Installation(std::filesystem::path home, InstallationSettings settings);

  const std::filesystem::path& home() const { return home_; }
  const InstallationSettings& settings() const { return settings_; }
  std::filesystem::path machineIni() const { return home_ / "machine.ini"; }
  std::filesystem::path installationIni() const { return home_ / "installation.ini"; }
  std::filesystem::path systemFolder() const { return resolve(settings_.systemFolder); }
  std::filesystem::path workFolder() const { return resolve(settings_.workFolder); }
  std::filesystem::path workIndexFolder() const { return resolve(settings_.workIndexFolder); }
  std::filesystem::path jobsFolder() const { return resolve(settings_.jobsFolder); }
  std::filesystem::path exchangeFolder() const { return resolve(settings_.exchangeFolder); }
  std::filesystem::path lampBitmap(bool on) const {
    return resolve(settings_.lampsFolder) / (on ? "led_on.bmp" : "led_off.bmp");
  }
  // The program whose installation this is, recorded in the "system" folder, since that
  // folder's settings are what the two programs read differently.
  std::filesystem::path programRecord() const { return systemFolder() / "program"; }
  // The list of work files a job archive holds lives in the "system" folder.
  std::filesystem::path workfileCfg() const { return systemFolder() / "workfile.cfg"; }

  // The folder of a database alias: "system", "work" or "WrkIndex", without regard to case.
  // Throws InstallationError for any other name.
  std::filesystem::path aliasFolder(std::string_view alias) const;
  // The device path behind "COM1" or "COM2" (without regard to case); throws for other names.
  const std::string& serialDevice(std::string_view port) const;
  PortBusKind portBus() const { return settings_.portBus; }
  // Empty when no tuning tool is configured.
  std::filesystem::path tuningProgram() const {
    return settings_.tuningProgram.empty() ? std::filesystem::path() : resolve(settings_.tuningProgram);
  }
  // Empty when no help file is configured.
  std::filesystem::path helpFile() const {
    return settings_.helpFile.empty() ? std::filesystem::path() : resolve(settings_.helpFile);
  }
  std::filesystem::path tuningFolder() const {
    return settings_.tuningFolder.empty() ? std::filesystem::path() : resolve(settings_.tuningFolder);
  }

  // How job.dbf records a job archive: one inside the installation relative to the jobs folder,
  // so that a copied or moved installation saves into its own archives; one elsewhere by its
  // full path.
  std::string jobRecord(const std::filesystem::path& archive) const;
  // The archive a job record names: a relative record is taken from the jobs folder. Empty for
  // an empty record.
  std::filesystem::path jobArchive(const std::string& record) const;

 private:
  std::filesystem::path resolve(const std::filesystem::path& p) const;
  std::filesystem::path home_;
  InstallationSettings settings_;
};

// "--home DIR" or "--home=DIR" among the program's arguments; throws when "--home" has no value.
std::optional<std::filesystem::path> homeOptionFromArgs(const std::vector<std::string>& args);

using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> processEnvironment(const char* name);

// The option, else the running program's variable ($HARNWICK_HOME, $TESSARUND_HOME), else
// $XDG_DATA_HOME/<program folder> (only an absolute $XDG_DATA_HOME counts), else
// $HOME/.local/share/<program folder> ("harnwick", "tessarund"). The result is absolute.
std::filesystem::path resolveInstallationHome(
    const std::optional<std::filesystem::path>& homeOption,
    const EnvironmentLookup& env = processEnvironment);

// key=value lines; blank lines and lines starting with '#' or ';' are skipped; keys compare
// without regard to case; unknown keys are ignored. Keys: system, work, WrkIndex, jobs, lamps,
// COM1, COM2, portbus (real | simulated), tuning and tuningfolder (may be empty). An empty value, a relative folder that leads out of
// the installation, or another port bus word is an InstallationError naming the line.
InstallationSettings parseInstallationIni(std::string_view text);
std::string formatInstallationIni(const InstallationSettings& settings);

// The installation at `home`: installation.ini when present, defaults otherwise.
Installation loadInstallation(const std::filesystem::path& home);

// Creates the installation's folders and writes installation.ini, machine.ini (offline, all
// options) and the given workfile.cfg lines, each only when it does not exist yet.
Installation writeDefaultInstallation(const std::filesystem::path& home,
                                      const std::vector<std::string>& workfileNames);

// The program recorded in the installation's "system" folder; an installation from before the
// programs recorded themselves (settings but no record) is the machine program's; nothing when
// the folder holds neither.
std::optional<std::string> recordedProgram(const Installation& installation);

// Makes the installation the running program's: records it when nothing is recorded yet, and
// throws InstallationError, saying whose installation it is and how to choose another folder,
// when it belongs to the other program.
void claimInstallation(const Installation& installation);

}  // namespace machine
