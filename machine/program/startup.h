#pragma once
// The start-up of the machine program and the life cycle of its main window, as plain steps in
// the order the program runs them. The Qt side (main and the window `Tform6`) calls these; tests
// call them without a display.
//
// Steps of windows that are not part of the program yet are marked where they belong; each
// phase is one function so they plug in at their place.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/program/customer_info.h"
#include "machine/data/installation.h"
#include "machine/data/machine_ini.h"
#include "machine/program/main_tables.h"
#include "machine/program/motion_config_table.h"
#include "machine/program/system_settings.h"
#include "machine/program/table_commands.h"
#include "platform/hw/ui_services.h"

class QWidget;

namespace machine {

class MachineContext;

// The main window's caption until a job's archive is known.
inline constexpr const char* kMainWindowCaption = "Quenlor Brisenta";
inline constexpr const char* kLaserInitError = "Laser Initialization Error: (";
inline constexpr const char* kLaserInitFailure = "Error: laser initialization failure, rv = ";

// The main window unit's start-up, before the configuration is read: the run defaults and the
// settings key of the camera offset.
void unitStartUp();

// The rest of the unit start-up, which reaches the devices and therefore runs once the
// configuration has chosen them (still before any window): the camera calibration, the vision
// library's interface records on the context's port bus and I/O card, the calibration vision
// rows; then the vision library's own start-up (its fiducial table, the grabber).
void visionStartUp(MachineContext& context);
// The end of the vision library; its port routines no longer reach the context.
void visionShutDown();

// Before any table is opened: removes what killed programs left behind (partial job archives,
// staging folders of job opens, new tables and index files of packs and restructures), writes
// again from the table schemas any production index that is missing or damaged (telling the
// operator for each), finishes or drops a package rename a kill cut short, and from then on lets
// the database engine tell the operator when it opens a table without its damaged index.
// `endStartUpRepairs` stops the latter.
void startUpRepairs(const Installation& installation, platform::hw::UiServices& ui);
void endStartUpRepairs();

// The program block's configuration read: machine.ini of the installation. A missing or
// malformed file is shown as an error box with one "Abort" button and gives nothing; the
// program then ends without creating a window.
std::optional<MachineConfig> readMachineConfiguration(const Installation& installation,
                                                      platform::hw::UiServices& ui);

// Every window of the running program, in the order it creates them. A window that is not
// built yet is skipped; the rest keep this order.
const std::vector<std::string_view>& windowCreationOrder();

// The plain data of the windows, constructed in window creation order so that the table
// commands walk their tables in that order.
struct ProgramData {
  MainTables main;                      // Tform6
  MotionConfigTable motionConfig;       // Tfrm_motion_config (its window comes later)
  SystemSettingsTables systemSettings;  // TForm13
  CustomerInfoTables customerInfo;      // TForm7
};

// What the life cycle asks of the main window itself.
struct MainWindowView {
  std::function<std::string()> caption;
  std::function<void(const std::string&)> setCaption;
  std::function<void(bool)> setBusy;           // hourglass on / back
  std::function<void(bool)> showConveyorMenu;  // "Con&veyer" visible
  std::function<void()> showVersion;           // the version label
  std::function<void()> fillScreen;            // the whole screen, at 0, 0
  // Every window on screen is painted now: the first activation's long steps handle no
  // messages, and a window left unpainted looks dead until they end.
  std::function<void()> paintWindows;
  // A part still held on the nozzle goes back where its pick recorded, the operator told (the
  // run's put-back); raises when it cannot. Run once homing has completed at the first
  // activation, and before the head parks as the program ends.
  std::function<void()> putBackHeldPart;
  // A pick or a place stroke that the last program left half done is settled from what the
  // head holds (a row put down is marked placed, the operator told); needs no move, so it runs
  // at the first activation whether or not the machine homes.
  std::function<void()> settleStoppedStroke;
  // The nozzle on the head goes back into its pocket, as "Put Away Nozzle" does; raises when
  // it cannot. Run as the program ends with the machine homed: the next start knows of no
  // nozzle on the head, and its first nozzle change would find one there.
  std::function<void()> putAwayNozzle;
  std::function<std::optional<std::filesystem::path>()> chooseJobToOpen;
  std::function<std::optional<std::filesystem::path>()> chooseJobToSave;
  std::function<QWidget*()> jogWindow;  // the jog panel, once created
  // The run's settings read once at the first activation: the glue delay, the tray format and
  // the job's board thickness.
  std::function<void()> readRunSettings;
  std::function<void()> bindVisionControls;  // the set-up window's controls found by name
  // At every activation: the job's fiducial vision rows ensured and its board thickness read.
  std::function<void()> checkJobAlignment;
  // The older program's first activation, after all tables are open: the job's "G1" threshold
  // and polarity become the fiducial camera's live settings (online also preset and live).
  std::function<void()> presetFiducialFromJob;
  // At every activation: the calibration interface record refilled from the machine.
  std::function<void()> initCalInterFace;
};

// The laser sensor's start-up with one retry after 200 ms; the failed step (1 to 6) after both
// tries, 0 on success. `tCountsPerDegree` is SCALE of axis T.
int initLaserWithRetry(MachineContext& context, double tCountsPerDegree);

// The "Initialize Motors" command: motion board, emergency stop, homing with the operator's
// answers, laser sensor. A MotionError of the board start passes on. True when homing completed.
bool initializeMotors(MachineContext& context, SystemSettingsTables& settings,
                      double tCountsPerDegree);

class MainWindowLife {
 public:
  MainWindowLife(MachineContext& context, ProgramData& data, MainWindowView view);

  // The window's creation handler.
  void create();
  // Each time the window becomes active; the first time also the one-time start-up work.
  void activate();
  // Closing, whatever closes it: the save question while the job is not saved.
  void closeQuery();
  // The window is destroyed (the program ends). Runs once: the shut-down sequence does not
  // repeat when the program's end calls it again.
  void destroy();
  // SCALE of axis T from the motion configuration table (0 when missing).
  double tAxisScale();

  JobCommands& jobs() { return jobs_; }
  bool firstActivation() const { return firstActivation_; }
  bool closing() const { return closing_; }
  double parkX() const { return parkX_; }
  double parkY() const { return parkY_; }

 private:
  void activateEveryTime();
  void firstActivationWork();
  // The older program's caption: the job's name from row 1 of job.dbf.
  void showJobNameCaption();
  void firstActivationDevices();

  MachineContext& ctx_;
  ProgramData& data_;
  MainWindowView view_;
  JobCommands jobs_;
  bool firstActivation_ = true;
  bool closing_ = false;
  bool destroyed_ = false;
  double parkX_ = 0, parkY_ = 0;
};

}  // namespace machine
