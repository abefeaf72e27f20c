/*
 * Finds the home folder, reads its installation.ini and turns the settings into the paths and
 * device names an Installation hands out. Settings stay as they were written, and relative folders
 * are joined to the home only when asked for, so formatting parsed settings gives back what the
 * administrator typed. Creating an installation writes the default files first and then reads them
 * back through the same parser, so files already present decide the layout. The program record in
 * the system folder ties an installation to one program. Failures raised here reach the caller as
 * InstallationError.
 */
#include "machine/data/installation.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "machine/data/program_profile.h"
#include "platform/dbase/alias.h"

namespace machine {
namespace fs = std::filesystem;

namespace {

// Changes ASCII letters only, whatever the locale, by adding 32: 'S' (83) becomes 's' (115). Keys,
// aliases, ports and program names are compared through this.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  }
  return out;
}

// Returns a view into the caller's text, so that text must outlive the result. '\r' is dropped at
// the end only, which lets files with Windows line ends parse like others.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// A relative folder must stay inside the installation; an absolute one is the administrator's
// deliberate choice.
fs::path checkedFolder(std::string_view value) {
  // Normalizing first folds inner steps back, so a path that escapes must begin with "..":
  // "a/../../outside" becomes "../outside" and is refused, while "a/../b" becomes "b" and passes.
  // The check is on the text alone; links on disk are not followed.
  fs::path p = fs::path(std::string(value)).lexically_normal();
  if (p.is_relative()) {
    auto first = p.begin();
    if (first != p.end() && *first == "..")
      throw std::invalid_argument("leads out of the installation");
  }
  return p;
}

// Leaves an existing file untouched, whatever it holds. It does not create the parent folder, so
// callers do that first.
void writeIfMissing(const fs::path& file, const std::string& text) {
  std::error_code ec;
  if (fs::exists(file, ec)) return;
  std::ofstream out(file, std::ios::binary);
  out << text;
  // Closing before the test flushes the buffer, so a write that fails only at that point, as on a
  // full disk, is still reported.
  out.close();
  if (!out) throw InstallationError("Cannot write " + file.string());
}

}  // namespace

// The home is made absolute once, here, so a later change of the working directory does not move
// the installation.
Installation::Installation(fs::path home, InstallationSettings settings)
    : home_(fs::absolute(std::move(home)).lexically_normal()), settings_(std::move(settings)) {}

fs::path Installation::resolve(const fs::path& p) const {
  return p.is_absolute() ? p : (home_ / p).lexically_normal();
}

namespace {
// Whether `p` lies in folder `base` (both absolute and normal).
bool inside(const fs::path& p, const fs::path& base) {
  // Compares whole path components, not characters: "/inst2/work0" seen from "/inst" is
  // "../inst2/work0" and so lies outside, though the text begins alike. The base itself gives "."
  // and counts as inside.
  const fs::path rel = p.lexically_relative(base);
  return !rel.empty() && *rel.begin() != "..";
}
}  // namespace

std::string Installation::jobRecord(const fs::path& archive) const {
  std::error_code ec;
  // All three paths are made canonical the same way, so an archive reached through a link still
  // compares as inside. The weak form accepts an archive that does not exist yet.
  const fs::path full = fs::weakly_canonical(fs::absolute(archive, ec), ec);
  const fs::path home = fs::weakly_canonical(home_, ec);
  const fs::path jobs = fs::weakly_canonical(jobsFolder(), ec);
  // A jobs folder outside the installation is shared by its copies: no record can tell them
  // apart there.
  if (inside(full, home) && inside(jobs, home)) return full.lexically_relative(jobs).string();
  return full.string();
}

// Reverses jobRecord: with jobs in /inst/work0, the record "../other/C.zip" is joined and
// normalized to /inst/other/C.zip. An empty record must be caught first, or it would name the jobs
// folder itself.
fs::path Installation::jobArchive(const std::string& record) const {
  if (record.empty()) return {};
  const fs::path p(record);
  return p.is_absolute() ? p : (jobsFolder() / p).lexically_normal();
}

fs::path Installation::aliasFolder(std::string_view alias) const {
  std::string a = lower(alias);
  if (a == "system") return systemFolder();
  if (a == "work") return workFolder();
  if (a == "wrkindex") return workIndexFolder();
  throw InstallationError("Unknown database alias: " + std::string(alias));
}

const std::string& Installation::serialDevice(std::string_view port) const {
  std::string p = lower(port);
  if (p == "com1") return settings_.com1;
  if (p == "com2") return settings_.com2;
  throw InstallationError("Unknown serial port: " + std::string(port));
}

// When the option is given more than once the last one wins. Arguments that are not "--home" are
// passed over, since they belong to others.
std::optional<fs::path> homeOptionFromArgs(const std::vector<std::string>& args) {
  std::optional<fs::path> home;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--home") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        throw InstallationError("--home needs a folder");
      }
      // Stepping over the value keeps it from being read as an option in the next round.
      home = args[++i];
    } else if (args[i].rfind("--home=", 0) == 0) {
      // 7 is the length of "--home=", so an argument of just that size has nothing after the sign.
      if (args[i].size() == 7) throw InstallationError("--home needs a folder");
      home = args[i].substr(7);
    }
  }
  return home;
}

// A variable set to nothing counts as unset, so resolveInstallationHome goes on to its next
// choice.
std::optional<std::string> processEnvironment(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

fs::path resolveInstallationHome(const std::optional<fs::path>& homeOption,
                                 const EnvironmentLookup& env) {
  const ProgramProfile& profile = programProfile();
  const std::string variable(profile.homeVariable);
  const std::string folder(profile.homeFolderName);
  // The option and the program's own variable may be relative and are then taken from the working
  // directory; the two shared variables below count only when absolute.
  if (homeOption) return fs::absolute(*homeOption).lexically_normal();
  if (auto h = env(variable.c_str())) return fs::absolute(*h).lexically_normal();
  if (auto xdg = env("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) {
    return (fs::path(*xdg) / folder).lexically_normal();
  }
  if (auto h = env("HOME"); h && fs::path(*h).is_absolute()) {
    return (fs::path(*h) / ".local" / "share" / folder).lexically_normal();
  }
  throw InstallationError("No installation folder: give --home DIR or set " + variable +
                          " (HOME is not set)");
}

InstallationSettings parseInstallationIni(std::string_view text) {
  InstallationSettings s;
  int lineNo = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    // Cuts the line off the front before any `continue`, so each round makes progress; a last line
    // without a newline leaves the text empty and ends the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Counted before blank lines and comments are skipped, so that errors give the number an
    // editor shows.
    ++lineNo;
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    // Only builds the error; the callers throw it.
    auto fail = [&](const std::string& why) {
      return InstallationError("installation.ini line " + std::to_string(lineNo) + ": " + why);
    };
    // The first '=' splits the line, so a value may itself contain one. A line without any is an
    // error even though unknown keys are not.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) throw fail("expected key=value");
    std::string key = lower(trim(line.substr(0, eq)));
    std::string_view value = trim(line.substr(eq + 1));
    fs::path* folder = key == "system"     ? &s.systemFolder
                       : key == "work"     ? &s.workFolder
                       : key == "wrkindex" ? &s.workIndexFolder
                       : key == "jobs"     ? &s.jobsFolder
                       : key == "lamps"    ? &s.lampsFolder
                       : key == "exchange" ? &s.exchangeFolder
                                           : nullptr;
    // Handled ahead of the check for empty values, because an empty one here means there is no
    // help file. The path is not held inside the installation either.
    if (key == "help") {
      s.helpFile = fs::path(std::string(value));
      continue;
    }
    if (key == "tuning" || key == "tuningfolder") {
      // An outside program of the motion board: anywhere on the machine, or nowhere.
      (key == "tuning" ? s.tuningProgram : s.tuningFolder) = fs::path(std::string(value));
      continue;
    }
    // Unknown keys leave before the value is looked at, so "colour=" passes without an error.
    bool known = folder || key == "com1" || key == "com2" || key == "portbus";
    if (!known) continue;
    if (value.empty()) throw fail(key + " has no value");
    if (folder) {
      try {
        *folder = checkedFolder(value);
      } catch (const std::invalid_argument& e) {
        // checkedFolder knows neither key nor line, so its message is wrapped here with both.
        throw fail(key + " = " + std::string(value) + " " + e.what());
      }
    } else if (key == "com1") {
      s.com1 = value;
    } else if (key == "com2") {
      s.com2 = value;
    } else {
      std::string v = lower(value);
      if (v == "real") {
        s.portBus = PortBusKind::Real;
      } else if (v == "simulated") {
        s.portBus = PortBusKind::Simulated;
      } else {
        throw fail("portbus must be real or simulated, not " + std::string(value));
      }
    }
  }
  return s;
}

// What is written must read back through parseInstallationIni. Paths go out through string()
// because streaming a path directly adds quotes, which the parser would keep as part of the value.
std::string formatInstallationIni(const InstallationSettings& s) {
  std::ostringstream out;
  out << "# Folders are relative to this installation unless given as absolute paths.\n"
      << "system=" << s.systemFolder.string() << "\n"
      << "work=" << s.workFolder.string() << "\n"
      << "WrkIndex=" << s.workIndexFolder.string() << "\n"
      << "jobs=" << s.jobsFolder.string() << "\n"
      << "lamps=" << s.lampsFolder.string() << "\n"
      << "# Place files are imported from and exported to here by default.\n"
      << "exchange=" << s.exchangeFolder.string() << "\n"
      << "# Serial devices of the laser sensor (COM1) and of the feeder network and conveyor "
         "(COM2).\n"
      << "COM1=" << s.com1 << "\n"
      << "COM2=" << s.com2 << "\n"
      << "# real: the machine's cards by port I/O; simulated: the built-in simulated machine.\n"
      << "portbus=" << (s.portBus == PortBusKind::Real ? "real" : "simulated") << "\n"
      << "# The motion board's tuning tool and its working folder (\"Run Tuning\"); empty: none.\n"
      << "tuning=" << s.tuningProgram.string() << "\n"
      << "tuningfolder=" << s.tuningFolder.string() << "\n"
      << "# The program's help file (the older program's jog panel); empty: none.\n"
      << "help=" << s.helpFile.string() << "\n";
  return out.str();
}

Installation loadInstallation(const fs::path& home) {
  fs::path file = home / "installation.ini";
  std::error_code ec;
  if (!fs::exists(file, ec)) return Installation(home, {});
  std::ifstream in(file, std::ios::binary);
  if (!in) throw InstallationError("Cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return Installation(home, parseInstallationIni(text.str()));
}

Installation writeDefaultInstallation(const fs::path& home,
                                      const std::vector<std::string>& workfileNames) {
  std::error_code ec;
  fs::create_directories(home, ec);
  if (ec) throw InstallationError("Cannot create " + home.string() + ": " + ec.message());
  writeIfMissing(home / "installation.ini", formatInstallationIni({}));
  // Read back instead of assuming defaults: an installation.ini that was already there may place
  // the folders elsewhere, and those are the ones to create.
  Installation inst = loadInstallation(home);
  // Must come before workfile.cfg is written, since that file lives in the system folder. Folders
  // that already exist are no error.
  for (const auto& dir : {inst.systemFolder(), inst.workFolder(), inst.workIndexFolder(),
                          inst.jobsFolder(), inst.exchangeFolder()}) {
    fs::create_directories(dir, ec);
    if (ec) throw InstallationError("Cannot create " + dir.string() + ": " + ec.message());
  }
  // A new installation drives the simulated machine: offline, with every option declared.
  writeIfMissing(inst.machineIni(), "OFFLINE\n85\n");
  std::string cfg;
  for (const auto& name : workfileNames) cfg += name + "\n";
  writeIfMissing(inst.workfileCfg(), cfg);
  return inst;
}

namespace {

std::string readRecordedProgram(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw InstallationError("Cannot read " + file.string());
  std::string line;
  std::getline(in, line);
  return std::string(trim(line));
}

}  // namespace

std::optional<std::string> recordedProgram(const Installation& installation) {
  std::error_code ec;
  const fs::path record = installation.programRecord();
  // A record, when there is one, decides alone; the settings table is looked for only without it.
  if (fs::exists(record, ec)) return readRecordedProgram(record);
  // Installations made before the programs recorded themselves were the machine program's.
  if (fs::exists(platform::dbase::findTableFile(installation.systemFolder(), "SYSSET.DBF"), ec)) {
    return std::string(ProgramProfile::forProgram(Program::harnwick).programName());
  }
  return std::nullopt;
}

// Has three outcomes: no record, and the running program writes its own; a record of the same name
// in any case, and nothing changes; another name, and it throws without touching the folder.
void claimInstallation(const Installation& installation) {
  const ProgramProfile& profile = programProfile();
  const std::string own(profile.programName());
  const std::optional<std::string> recorded = recordedProgram(installation);
  if (!recorded) {
    std::error_code ec;
    // The error is not looked at here, because without the folder the write that follows fails and
    // throws.
    fs::create_directories(installation.systemFolder(), ec);
    writeIfMissing(installation.programRecord(), own + "\n");
    return;
  }
  if (lower(*recorded) == lower(own)) return;
  throw InstallationError(
      installation.home().string() + " is an installation of " + *recorded + ", not of " + own +
      ": the two programs read its settings differently, so " + own + " does not use it. Give " +
      own + " a folder of its own with --home DIR or " + std::string(profile.homeVariable) + ".");
}

}  // namespace machine
