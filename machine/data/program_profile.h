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
  // The alignment page edits the job's board thickness.
  bool boardThicknessEdit = true;
  // The offsets page offers "Quick Setup" and "Build Offsets".
  bool offsetQuickSetup = true;
  // The place table's grid selects several rows, and a part number chosen through the look-up
  // goes into each of them.
  bool placeGridMultiSelect = false;
  // The global fiducial list is shown without modality.
  bool globalListModeless = false;

  // The assembly run.
  bool bodyOutlineInspection = true;  // "C2" inspects by body outline; without, the laser
  bool rejectMarkCheck = true;        // reject marks are looked at before the passes
  // The run window's "Fiducial" On/Off group; without it, a "Global Fiducial Locations" button
  // and the "Fiducial Error Mode" group in the button panel.
  bool runWindowFiducialGroup = true;
  // "&Options" is a menu ("Set Options", "Glue", "Place", putting the nozzle away); without, the
  // item itself shows the assembly options.
  bool runWindowOptionsMenu = true;
  bool assemblyModeChoice = true;  // the assembly options offer "Parallel Mode", "Serial Mode"
  // The reset follows "Glue" and "Place" and passes switched-off images by; without, it clears
  // the done flags of every row.
  bool resetByMenuChoices = true;
  bool notPlacedDoubleClick = true;    // a double click opens the part's feeder or tray
  bool notPlacedPackageLookUp = true;  // the not-placed list shows the part's package

  // Camera calibration: the coefficient rows of cameraParm.DBF, the component camera's dot grid
  // of FPCAM.DBF and the lens correction built on it. Without them each camera's scale is that
  // of its settings row alone and no pixel is corrected.
  bool cameraCalibrationTables = true;

  static ProgramProfile forProgram(Program p);
};

inline ProgramProfile ProgramProfile::forProgram(Program p) {
  ProgramProfile profile;
  profile.program = p;
  if (p == Program::tessarund) {
    profile.safetyMonitor = false;
    profile.bodyOutlineInspection = false;
    profile.rejectMarkCheck = false;
    profile.runWindowFiducialGroup = false;
    profile.runWindowOptionsMenu = false;
    profile.assemblyModeChoice = false;
    profile.resetByMenuChoices = false;
    profile.notPlacedDoubleClick = false;
    profile.notPlacedPackageLookUp = false;
    profile.cameraCalibrationTables = false;
    profile.boardThicknessEdit = false;
    profile.offsetQuickSetup = false;
    profile.placeGridMultiSelect = true;
    profile.globalListModeless = true;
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
