#pragma once
// The run's working state: `ppData` holds the part in hand and the machine state the
// pick-and-place cycle works on, `assemblyData` the scan over the assembly table and the glue
// pass. One of each lives for the whole program and only the user-interface thread touches
// them, so they are plain records without locks.

#include <cstdint>
#include <string>

namespace platform::dataset {
class Table;
}

namespace machine {

// Where a picked part goes back when it is not placed: nowhere known yet, the trash, its own
// tray pocket, or (the calibration target) its holder.
enum class PutBackPlace { Unknown, Trash, TrayPocket, Holder };

// One vision set-up, as read from a row of FIDTYPES.DBF or VISION.DBF.
struct Tvision {
  std::string objType;
  std::string objRef;
  std::string fileName;
  std::string refFile;  // dbPath + separator + fileName
  std::string dbPath;
  std::int32_t threshold = 0;
  std::int32_t polarity = 0;
  std::int32_t minArea = 0;
  std::int32_t errorLimit = 0;
  std::int32_t xc = 0, yc = 0;
  std::int32_t xl = 0, yl = 0;
  std::int32_t found = 0;
  std::int32_t videoMode = 0;
  std::string key;
  platform::dataset::Table* dataSet = nullptr;
};

// Lengths in inches, angles in degrees unless noted; heights are Z positions.
struct Tpp {
  std::string partNumber;
  std::string packageType;
  std::string requiredNozzle;
  double pickX = 0, pickY = 0, pickZ = 0;
  double feederAngle = 0;
  std::int32_t pickCorrection = 0;
  // Where the part on the nozzle goes back (pickT is the turn it goes down at), and what it is:
  // set before every pick moves, so that whatever stops the pick finds it (put_back_record.h).
  double putBackX = 0, putBackY = 0, putBackZ = 0;
  PutBackPlace putBackPlace = PutBackPlace::Unknown;
  std::string putBackWhat;  // the part number; empty for the calibration target
  double pickT = 0;
  // The assembly row whose part the place stroke puts down, by its key, panel and image (never
  // its record number, which a pack changes): recorded before the vacuum lets the part go and
  // kept until the row is marked placed, so that a program stopped in between leaves the next
  // start to mark it. placingWhat names it for the operator.
  bool placing = false;
  std::string placingKey, placingPanel, placingImage;  // the fields' text, blanks trimmed
  std::string placingWhat;
  // The job's feeder row (ID) a pick takes its part from, with the COUNT it had: recorded
  // before the vacuum goes on and cleared once the count has gone down, so that a part a
  // stopped program left on the nozzle is counted once. 0: none.
  std::int32_t uncountedFeeder = 0;
  double uncountedCount = 0;
  double trashX = 0, trashY = 0, trashZ = 0;
  double placeX = 0, placeY = 0;
  double placeZ = 0;
  double placeAngle = 0;
  double nozzleX = 0, nozzleY = 0, nozzleZ = 0;
  double remainingCount = 0;
  double pkgLength = 0, pkgWidth = 0, pkgThick = 0;
  double dimTolX = 0, dimTolY = 0;
  bool dimCheck = false;
  double brdThick = 0;
  double brdBase = 0;
  double laserHeight = 0;
  double scanHeight = 0;
  double laserOffsetX = 0, laserOffsetY = 0;
  std::uint32_t placeDelay = 0;  // ms
  std::int32_t pickDelay = 0;    // ms
  std::int32_t placeDwell = 0;   // ms
  double vacuumFraction = 0;
  double pressureFraction = 0;
  double speed = 0;
  std::uint32_t feederNode = 0;
  std::int32_t feederSlot = 0;
  std::int32_t feederPitch = 0;
  std::uint32_t inspectionMode = 0;    // 0 camera by lead rows, 1 laser, 2 none, 3 body outline
  std::int32_t fiducialErrorMode = 0;  // 0 "Abort", 1 "Skip the Board", 2 "Find Fiducial Manually"
  double laserCentre = 0;
  double laserAngle = 0;
  double panelAngle = 0;  // radians
  double camX = 0, camY = 0, camZ = 0, camT = 0;
  std::int32_t panelKey = 0;
  std::string nozzleOnHead;  // empty = no nozzle known
  // A nozzle change stopped between the head reaching the pocket and the check after it: the
  // nozzle in nozzleOnHead may or may not be on the head, and the laser is asked before it is
  // used or put away.
  bool nozzleInDoubt = false;
  std::string stepText;
  double panelSin = 0, panelCos = 0;
  double panelX0 = 0, panelY0 = 0;
  bool demoMode = false;
  bool abortRun = false;
  bool measureFiducials = false;
  bool fiducialOn = false;
  bool singleStep = false;
  bool captureComponentImage = false;
  double releaseProgress = 0, dwellProgress = 0, descentDistance = 0;
  double travelHeight = -0.45;
  double descentStartZ = 0, descentTargetZ = 0;
  platform::dataset::Table* assemblyTable = nullptr;
  std::int32_t usedFeederId = 0;
  std::string usedFeederStatus;
  Tvision packageVision;
};

struct Tassembly {
  platform::dataset::Table* scanTable = nullptr;
  std::int32_t scanPass = 0;  // 0 glue pass, 1 placement pass
  std::int32_t glueBoard = 0;
  std::int32_t lastPanelKey = 0;
  std::int32_t placedCount = 0;
  std::int32_t dotTime = 0;  // ms
  bool recGlue = false, recGlued = false, recPlace = false, recPlaced = false;
  double glueBaseX = 0, glueBaseY = 0;
  double dotX = 0, dotY = 0;
  double glueOffsetX = 0, glueOffsetY = 0;
  std::string gluePart, gluePackage;
  double dotHeight = 0;
  double glueBaseHeight = 0;
  double glueTravelHeight = 0;
  double glueHeadSpeed = 0;
  double glueAngle = 0;
};

inline constexpr const char* kDefaultOffsetRecordName = "CAMOFF";

extern Tpp ppData;
extern Tassembly assemblyData;
// The settings key whose X and Y are the fiducial camera's offset from the head.
extern std::string offsetRecordName;

// The run defaults set when the program starts: no nozzle known, demonstration and abort off,
// fiducial errors abort, angles 0, no component images, travel height -0.45 in.
void setRunDefaults(Tpp& pp);

}  // namespace machine
