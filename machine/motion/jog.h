#pragma once
// Jogging the head by hand: the speed table of the jog panel, the panel's press, release and
// speed logic (the window only forwards its events), and the read-out thread that keeps the
// "Jog Coordinates" window current.

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "machine/motion/motion.h"
#include "platform/hw/ui_services.h"

namespace machine {

// Per second, squared, cubed; inches (T degrees).
struct JogProfile {
  double acceleration = 0;
  double velocity = 0;
  double jerk = 0;
  bool operator==(const JogProfile&) const = default;
};

// The profile for an axis at a speed given by its caption's first letter: 'H', 'L', 'F' or
// 'S' (the step row). Nothing for any other letter.
std::optional<JogProfile> jogProfile(int axis, char speed);
// One "Step" press: 0.001 in for X, Y and Z, 0.1 degree for T.
double jogStep(int axis);
// "High" -> "Low" -> "Fine" -> "Step" -> "High".
std::string nextJogSpeed(const std::string& caption);

// The "Jog Coordinates" window as the read-out sees it: four texts, X, Y, Z, T.
class JogReadoutView {
 public:
  virtual ~JogReadoutView() = default;
  virtual void showPositions(const std::array<std::string, 4>& texts) = 0;
};

// "%.4f" of each position; without inch units X, Y and Z are shown in millimetres.
std::array<std::string, 4> formatJogPositions(const std::array<double, 4>& positions, bool inch);

// The read-out worker. Each pass makes a synchronised call that reads the four axes (under
// `motionLock`) and shows them; there is no other pause. The worker itself never touches the
// board.
class TJogReadAxis {
 public:
  TJogReadAxis(MotionLayer& motion, platform::hw::UiServices& ui, bool inch);
  // Clears the run flag and waits for the worker, handling messages meanwhile so that a pass
  // waiting for its synchronised call can end. Call on the user-interface thread.
  ~TJogReadAxis();
  TJogReadAxis(const TJogReadAxis&) = delete;
  TJogReadAxis& operator=(const TJogReadAxis&) = delete;

  // The loop goes on while set; cleared when the jog windows close.
  std::atomic<bool> run{true};
  const bool inch;
  // Nothing is shown while unset. Set before resume(); read on the user-interface thread.
  JogReadoutView* form = nullptr;

  void resume();
  bool finished() const { return finished_.load(); }
  // On the user-interface thread: one read-out.
  void showJogPositions();

 private:
  void execute();

  MotionLayer& motion_;
  platform::hw::UiServices& ui_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// The jog panel's logic (the "Jog Panel" window forwards its events here) with its one
// read-out thread (`jogReadout`).
class JogPanel {
 public:
  JogPanel(MotionLayer& motion, platform::hw::UiServices& ui) : motion_(motion), ui_(ui) {}

  const std::string& speed() const { return speed_; }
  void cycleSpeed() { speed_ = nextJogSpeed(speed_); }
  void setCoordinatesView(JogReadoutView* view) { view_ = view; }
  void setInchUnits(bool inch) { inch_ = inch; }

  // A jog button pressed: towards HI_LIMIT ("up", "CCW") or LO_LIMIT ("down", "CW"). Raises
  // MotionError beyond a soft limit and, as every move, on a machine not homed, stopped or with
  // the axis's motor off; DoorError with the door open.
  void press(int axis, bool towardsHigh);
  // A jog button released: the axis is always stopped; after a "Step" press once the step has
  // ended (at most kStepWaitMs). Then an emergency stop, lost power or a fault of the jogged
  // axis while it was held raises MotionError naming it, as a move's wait does.
  void release(int axis);
  static constexpr uint32_t kStepWaitMs = 2000;
  // The older panel's watcher, every 10 ms while a button is held: X and Y jogging at a higher
  // speed slow to "Low" within 1.0 in of the limit they move towards, and every axis but T stops
  // (decelerating) within 0.1 in of it. True when it stopped the held axis.
  bool watchLimits();
  static constexpr double kSlowWithin = 1.0;
  static constexpr double kStopWithin = 0.1;
  // "Read Coordinates", and after every press: starts the read-out when none runs.
  void startReadout();
  // Either jog window closes: the read-out ends at its next pass.
  void stopReadout();
  bool readoutRunning() const;

 private:
  MotionLayer& motion_;
  platform::hw::UiServices& ui_;
  std::string speed_ = "High";
  JogReadoutView* view_ = nullptr;
  bool inch_ = true;
  std::array<bool, 4> stepping_{};  // per axis: the press started a step
  // The button held: its axis (0: none) and direction, and whether the watcher slowed it.
  int heldAxis_ = 0;
  bool heldTowardsHigh_ = false;
  bool slowed_ = false;
  std::unique_ptr<TJogReadAxis> readout_;
};

}  // namespace machine
