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
  // Homing ends on the system fiducial by centring the camera on it until it converges; the
  // older program measures it once.
  bool convergingFiducialCheck = true;

  // The installation: each program keeps its own, since the two read some settings
  // differently. The environment variable and the per-user folder name that choose it when
  // no --home is given.
  std::string_view homeVariable = "HARNWICK_HOME";
  std::string_view homeFolderName = "harnwick";
  // What the settings key "SYSFIDUCIAL" holds: the head position at which the fiducial camera
  // sees the system fiducial centred (false), or the mark's own position, that head position
  // minus "CAMOFF" (true).
  bool systemFiducialIsMark = false;
  // The camera calibration tables (cameraParm.DBF, FPCAM.DBF) and the lens correction exist.
  bool cameraCalibrationTables = true;

  // Start-up and the main window.
  bool olderWindowSet = false;  // which windows exist, and their creation order
  std::string_view mainCaption = "Quenlor Brisenta";
  // At every activation the caption shows JOB of the customer information's current row.
  bool captionFromJobName = false;
  // The version label and the About box show this fixed text; empty: the program file's
  // version.
  std::string_view fixedVersionText;
  // The unit start-up loads the camera calibration and the calibration vision rows and fills
  // the vision library's interface record; the vision library starts (and starts the grabber)
  // before any window exists. Without it the set-up window is one of the program's windows.
  bool calibrationAtStartUp = true;
  bool assemblyModeAtStartUp = true;  // "Parallel Mode" chosen at start-up
  // The main window's creation opens the package, lead, part and panel tables.
  bool tablesOpenedAtCreation = true;
  // Every activation resumes the safety monitor, refills the calibration interface, hands the
  // jog window to the vision library, binds the set-up window's controls and selects the job's
  // "G1"; the older program instead binds the set-up window's data controls to the alignment
  // window's fiducial data source.
  bool visionLinkAtActivation = true;
  // The first activation reads the glue delay, the tray format and the board thickness.
  bool runSettingsAtFirstActivation = true;
  // The first activation's table upgrades: the older program knows only the first four.
  bool olderUpgrades = false;
  // The first activation starts the grabber after the motion table is open (online), takes the
  // job's "G1" threshold and polarity as the live settings in place of presetVision, and
  // selects the fiducial camera before homing.
  bool grabberStartAtFirstActivation = false;
  // The main window's older menus: fewer items, "Calibration" opening the older calibration
  // window, "Vision" binding the set-up window to the program's own fiducial tables, and
  // "E&xit" packing the tables also offline and closing only when that succeeds.
  bool olderMenus = false;
  // The older table commands: "open all" reports no table itself (an error ends it), "pack
  // all" closes every table first, and neither touches the vision set-up window's table apart
  // from the rest.
  bool olderTableCommands = false;
  // "&Open Existing Job" upgrades the job's tables and restores its feeder indexes.
  bool upgradesOnJobOpen = true;
  // The assembly rows' sort key without the package thickness.
  bool olderSortKey = false;
  // The job hub and the About box keep a place of their own instead of being centred.
  bool centredDialogs = true;
  // The older jog panel: a 10 ms watcher keeps a held jog off the soft limits, "Read
  // Coordinates" shows the positions in a message box, and Cancel and Help close the panel and
  // open the installation's help file.
  bool olderJog = false;
  // The vision code's older variant, linked into the program.
  bool olderVision = false;
  // The alignment page edits the job's board thickness.
  bool boardThicknessEdit = true;
  // The offsets page offers "Quick Setup" and "Build Offsets".
  bool offsetQuickSetup = true;
  // The place table's grid selects several rows, and a part number chosen through the look-up
  // goes into each of them.
  bool placeGridMultiSelect = false;
  // The global fiducial list is shown without modality.
  bool globalListModeless = false;
  // The feeder windows.
  bool trayEmptyItem = true;           // the tray window's "Options" / "Empty Tray"
  int mapLastTray = 64;                // the feeder map's last tray panel (the older: 48)
  bool trayDensityChoice = true;       // "Low Density", "Add All QFP Trays", "TRAYFORMAT"
  bool feederListCount = true;         // the feeder list's "Count" column
  bool feederListStatEditable = true;  // the feeder list's "Enabled ?" can be entered
  bool feederListOnePart = true;       // the feeder list shows one part's slots, not all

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

  bool packageGlueDelay = true;  // the package editor's "Z Up Delay (ms)" box and its table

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
    profile.convergingFiducialCheck = false;
    profile.homeVariable = "TESSARUND_HOME";
    profile.homeFolderName = "tessarund";
    profile.systemFiducialIsMark = true;
    profile.olderWindowSet = true;
    profile.mainCaption = "Kelvane";
    profile.captionFromJobName = true;
    profile.fixedVersionText = "Version: 6.05c,  1/7/99";
    profile.calibrationAtStartUp = false;
    profile.assemblyModeAtStartUp = false;
    profile.tablesOpenedAtCreation = false;
    profile.visionLinkAtActivation = false;
    profile.runSettingsAtFirstActivation = false;
    profile.olderUpgrades = true;
    profile.grabberStartAtFirstActivation = true;
    profile.olderVision = true;
    profile.packageGlueDelay = false;
    profile.boardThicknessEdit = false;
    profile.offsetQuickSetup = false;
    profile.placeGridMultiSelect = true;
    profile.globalListModeless = true;
    profile.trayEmptyItem = false;
    profile.mapLastTray = 48;
    profile.trayDensityChoice = false;
    profile.feederListCount = false;
    profile.feederListStatEditable = false;
    profile.feederListOnePart = false;
    profile.olderMenus = true;
    profile.olderJog = true;
    profile.olderTableCommands = true;
    profile.olderSortKey = true;
    profile.upgradesOnJobOpen = false;
    profile.centredDialogs = false;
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
