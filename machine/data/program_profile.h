#pragma once
// Two programs run this code: the machine program and the older machine program that came
// before it. The older one differs in many small ways (what start-up opens, which upgrades
// run, no safety monitor, other menus, older editors). Each `main` fixes its profile once,
// before any window or context exists; the code that behaves differently asks for the one
// switch it needs, where it needs it, instead of testing which program runs.
//
// The profile is read from many threads but written only before they start (and by tests,
// through ScopedProgramProfile, while nothing else runs).

#include <string_view>

namespace machine {

enum class Program { harnwick, tessarund };

struct ProgramProfile {
  Program program = Program::harnwick;

  // The name the system folder records and a refused installation's message shows.
  std::string_view programName() const {
    return program == Program::harnwick ? "Harnwick" : "Tessarund";
  }
  bool older() const { return program == Program::tessarund; }

  // The switches. Each names what differs; its default is the machine program's behaviour.
  bool safetyMonitor = true;  // the monitor thread and machineHomed exist

  // The installation: each program keeps its own, since the two read some settings
  // differently. The environment variable and the per-user folder name that choose it when
  // no --home is given.
  std::string_view homeVariable = "HARNWICK_HOME";
  std::string_view homeFolderName = "harnwick";
  // What the settings key "SYSFIDUCIAL" holds: the head position at which the fiducial camera
  // sees the system fiducial centred (false), or the mark's own position, that head position
  // minus "CAMOFF" (true).
  bool systemFiducialIsMark = false;

  static ProgramProfile forProgram(Program p);
};

inline ProgramProfile ProgramProfile::forProgram(Program p) {
  ProgramProfile profile;
  profile.program = p;
  if (p == Program::tessarund) {
    profile.safetyMonitor = false;
    profile.homeVariable = "TESSARUND_HOME";
    profile.homeFolderName = "tessarund";
    profile.systemFiducialIsMark = true;
  }
  return profile;
}

namespace detail {
inline ProgramProfile& currentProfile() {
  static ProgramProfile profile;
  return profile;
}
}  // namespace detail

// The profile of the running program: the machine program's unless its main fixed another.
inline const ProgramProfile& programProfile() { return detail::currentProfile(); }

// Called once by a program's main, before anything reads the profile.
inline void fixProgramProfile(const ProgramProfile& profile) { detail::currentProfile() = profile; }

// For tests: runs the enclosed code under another profile and puts the previous one back.
class ScopedProgramProfile {
 public:
  explicit ScopedProgramProfile(const ProgramProfile& profile) : saved_(programProfile()) {
    fixProgramProfile(profile);
  }
  ~ScopedProgramProfile() { fixProgramProfile(saved_); }
  ScopedProgramProfile(const ScopedProgramProfile&) = delete;
  ScopedProgramProfile& operator=(const ScopedProgramProfile&) = delete;

 private:
  ProgramProfile saved_;
};

}  // namespace machine
