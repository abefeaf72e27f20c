#include "tests/sequences/operator_sequences.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <utility>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/program_profile.h"
#include "machine/data/run_state.h"
#include "machine/devices/safety_monitor.h"
#include "machine/motion/axis_table.h"
#include "machine/motion/motion.h"
#include "machine/run/board_transform.h"
#include "machine/windows/job_hub_window.h"
#include "machine/windows/jog_window.h"
#include "machine/windows/main_window.h"
#include "machine/windows/program_main.h"
#include "machine/windows/program_windows.h"
#include "machine/windows/run_parts.h"
#include "platform/dbase/alias.h"
#include "platform/hw/call_queue.h"
#include "platform/hw/scripted_operator.h"
#include "platform/hw/ui_services.h"
#include "setup/place/place_table.h"
#include "setup/windows/feeder_windows.h"
#include "setup/windows/place_windows.h"
#include "sim/machine.h"
#include "sim/motion_board.h"
#include "sim/serial_device.h"
#include "tests/service/window_input.h"

namespace machine::sequences {

namespace {

using platform::hw::Answer;
using platform::hw::BoxKind;
using platform::hw::Buttons;
using MoveStart = sim::MotionBoard::MoveStart;
using testing::clickThroughWindow;
using testing::pressThroughWindow;
using testing::releaseThroughWindow;

const char* const kAxisLetters[5] = {"?", "X", "Y", "Z", "T"};

std::string fixed(double v, int decimals = 4) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// --- faults -------------------------------------------------------------------------------------

enum class Fault { Door, EStop, Stall, Silent };

const char* faultName(Fault f) {
  switch (f) {
    case Fault::Door:
      return "the door opens";
    case Fault::EStop:
      return "the emergency stop is pressed";
    case Fault::Stall:
      return "stalls";
    case Fault::Silent:
      return "the motion board stops answering";
  }
  return "";
}

// The machine's troubles: one struck at a moment of virtual time (from whichever thread moves
// the clock past it), all cleared by the operator when a box asks or the action is over.
class Faults {
 public:
  explicit Faults(sim::Machine& machine) : sim_(machine) {}

  void schedule(Fault fault, int axis, uint32_t at) {
    std::lock_guard lock(mutex_);
    pending_ = Pending{fault, axis, at};
  }
  void cancel() {
    std::lock_guard lock(mutex_);
    pending_.reset();
  }
  void strikeIfDue(uint32_t now) {
    std::optional<Pending> due;
    {
      std::lock_guard lock(mutex_);
      if (!pending_ || int32_t(now - pending_->at) < 0) return;
      due = pending_;
      pending_.reset();
    }
    strike(due->fault, due->axis);
  }
  void strike(Fault fault, int axis) {
    switch (fault) {
      case Fault::Door:
        sim_.ioCard().setDoorClosed(false);
        break;
      case Fault::EStop:
        sim_.ioCard().setEStopReleased(false);
        break;
      case Fault::Stall:
        sim_.motionBoard().setStalled(axis, true);
        break;
      case Fault::Silent:
        sim_.motionBoard().setNeverReady(true);
        break;
    }
    std::lock_guard lock(mutex_);
    struck_ = true;
    standing_ = true;
  }
  // The operator puts the machine right: the door closed, the emergency stop released, the
  // axes free, the board answering.
  void clear() {
    {
      std::lock_guard lock(mutex_);
      if (!standing_) return;
      standing_ = false;
    }
    sim_.ioCard().setDoorClosed(true);
    sim_.ioCard().setEStopReleased(true);
    for (int axis = 1; axis <= 4; ++axis) sim_.motionBoard().setStalled(axis, false);
    sim_.motionBoard().setNeverReady(false);
  }
  // Whether a fault struck since the last call.
  bool takeStruck() {
    std::lock_guard lock(mutex_);
    return std::exchange(struck_, false);
  }

 private:
  struct Pending {
    Fault fault;
    int axis;
    uint32_t at;
  };
  sim::Machine& sim_;
  std::mutex mutex_;
  std::optional<Pending> pending_;
  bool struck_ = false;
  bool standing_ = false;
};

// The program's clock: the simulated machine's, striking a scheduled fault as time passes it.
class FaultClock final : public platform::hw::Clock {
 public:
  FaultClock(sim::DeviceClock& base, Faults& faults) : base_(base), faults_(faults) {}
  uint32_t ticks() override { return base_.ticks(); }
  void sleep(uint32_t ms) override {
    base_.sleep(ms);
    faults_.strikeIfDue(base_.ticks());
  }
  void poll() override {
    base_.poll();
    faults_.strikeIfDue(base_.ticks());
  }

 private:
  sim::DeviceClock& base_;
  Faults& faults_;
};

// --- the operator -------------------------------------------------------------------------------

// Answers every box as a person might, at random from the sequence's seed, after putting right
// whatever the machine complains of; runs the worker threads' synchronised calls.
class RandomOperator final : public platform::hw::UiServices {
 public:
  RandomOperator(std::mt19937& random, Faults& faults) : random_(random), faults_(faults) {}

  Answer messageBox(BoxKind, const std::string& text, const std::string&,
                    Buttons buttons) override {
    faults_.clear();
    Answer answer = Answer::Ok;
    {
      std::lock_guard lock(mutex_);
      const int r = int(random_() % 10);
      switch (buttons) {
        case Buttons::Ok:
          answer = Answer::Ok;
          break;
        case Buttons::Abort:
          answer = Answer::Abort;
          break;
        case Buttons::OkCancel:
          answer = r < 8 ? Answer::Ok : Answer::Cancel;
          break;
        case Buttons::YesCancel:
          answer = r < 8 ? Answer::Yes : Answer::Cancel;
          break;
        case Buttons::YesNo:
          answer = r < 7 ? Answer::Yes : Answer::No;
          break;
        case Buttons::YesNoCancel:
          answer = r < 6 ? Answer::Yes : r < 8 ? Answer::No : Answer::Cancel;
          break;
        case Buttons::YesNoAbort:
          answer = r < 6 ? Answer::Yes : r < 9 ? Answer::No : Answer::Abort;
          break;
      }
      boxes_.push_back(firstLine(text) + " -> " + platform::hw::answerName(answer));
    }
    return answer;
  }
  std::optional<std::string> inputBox(const std::string&, const std::string& prompt,
                                      const std::string&) override {
    std::lock_guard lock(mutex_);
    boxes_.push_back(firstLine(prompt) + " -> cancel");
    return std::nullopt;
  }
  // The feeder error and analysis failure dialogs: "Abort".
  int modalDialog(const std::string& name, const std::string&) override {
    std::lock_guard lock(mutex_);
    boxes_.push_back(name + " -> abort");
    return 3;
  }
  void processMessages() override { calls_.drain(); }
  bool synchronize(const std::function<void()>& call) override { return calls_.callAndWait(call); }

  std::vector<std::string> takeBoxes() {
    std::lock_guard lock(mutex_);
    return std::exchange(boxes_, {});
  }

 private:
  static std::string firstLine(const std::string& text) {
    const auto cut = text.find('\n');
    return "\"" + (cut == std::string::npos ? text : text.substr(0, cut)) + "\"";
  }
  std::mutex mutex_;
  std::mt19937& random_;
  Faults& faults_;
  std::vector<std::string> boxes_;
  platform::hw::CallQueue calls_;
};

// --- what an action may move --------------------------------------------------------------------

struct Allowed {
  // Targets (the board's counter frame) each axis may be sent to.
  std::array<std::vector<double>, 5> targets{};
  // Any target inside the travel (homing, a test pick: moves too many to list one by one).
  std::array<bool, 5> anyInTravel{};
  // Homing drives its axes at a speed towards their switches.
  bool velocity = false;
  // Homing counts from wherever the board starts: its targets are held in the machine frame.
  bool machineFrame = false;
};

// Run `trigger`; the first new modal window it opens gets `inside`, then is closed as its
// title-bar close closes it. False when none opened.
bool withModal(const std::function<void()>& trigger, const std::function<void(QWidget&)>& inside) {
  QWidget* before = QApplication::activeModalWidget();
  bool done = false;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done) return;
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w == before || qobject_cast<QMessageBox*>(w)) return;
    done = true;
    inside(*w);
    if (w->isVisible()) {
      if (auto* d = qobject_cast<QDialog*>(w)) {
        d->reject();
      } else {
        w->close();
      }
    }
  });
  poll.start();
  trigger();
  poll.stop();
  return done;
}

// --- the sequence -------------------------------------------------------------------------------

class Sequence {
 public:
  explicit Sequence(uint32_t seed)
      : profile_(ProgramProfile::forProgram(Program::harnwick)),
        home_(testing::makeTempFolder() / "home"),
        random_(seed),
        answers_(seed ^ 0x9E3779B9u) {
    report_.seed = seed;
    installation_.emplace(openProgramInstallation({"--home", home_.string()}));
    completeSimulatedMachine(sim_);
    machineHomed = false;
  }
  ~Sequence() {
    faults_.cancel();
    faults_.clear();
    program_.finish();
    machineHomed = false;
    platform::dbase::clearAliases();
    std::error_code ec;
    std::filesystem::remove_all(home_.parent_path(), ec);
  }

  SequenceReport run(int actions) {
    report_.started =
        program_.start(*installation_, {&op_, &clock_, nullptr, &sim_}) && machineHomed;
    if (!report_.started) return report_;
    board().recordMoveStarts(true);
    for (int i = 1; i <= actions; ++i) {
      number_ = i;
      oneAction();
    }
    board().recordMoveStarts(false);
    return report_;
  }

 private:
  sim::MotionBoard& board() { return sim_.motionBoard(); }
  MotionLayer& motion() { return program_.context().motion(); }
  uint32_t now() { return clock_.ticks(); }
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }

  // The operator waits `ms` of the machine's time, the program handling its messages.
  void wait(uint32_t ms) {
    const uint32_t until = now() + ms;
    while (int32_t(until - now()) > 0) {
      op_.processMessages();
      QCoreApplication::processEvents();
      clock_.sleep(5);
    }
    op_.processMessages();
    QCoreApplication::processEvents();
  }
  // Until no axis moves (the machine's time, at most `ms`).
  void waitAtRest(uint32_t ms) {
    const uint32_t until = now() + ms;
    while (int32_t(until - now()) > 0) {
      bool moving = false;
      for (int axis = 1; axis <= 4; ++axis) moving = moving || board().axis(axis).moving;
      if (!moving) return;
      wait(20);
    }
  }
  // Lets the safety monitor see the machine as it is now: two whole passes.
  void letMonitorAct() {
    const uint64_t passes = safetyMonitorPasses.load();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (safetyMonitorPasses.load() < passes + 2 && std::chrono::steady_clock::now() < until) {
      op_.processMessages();
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  double tolerance(int axis) { return axis == 4 ? 0.02 : 0.0003; }

  // --- one action ---

  void oneAction() {
    Allowed allowed;
    std::string name;
    const std::function<void(Allowed&, std::string&)> action = drawAction();
    // A fault now and then: during a jog while its button is held (see jog), else at a moment
    // of the action. A silent board only during a jog: elsewhere every wait of the program would
    // spend its whole time-out polling a board that never answers.
    std::string faultText;
    jogFault_.reset();
    if (chance(0.2)) {
      const int axis = uniform(1, 4);
      if (jogging_) {
        const Fault f = Fault(uniform(0, 3));
        jogFault_ = std::make_pair(f, axis);
        faultText = std::string(" [") + (f == Fault::Stall ? "the axis " : "") + faultName(f) +
                    " while the button is held]";
      } else {
        const Fault f = Fault(uniform(0, 2));
        const uint32_t after = uint32_t(uniform(0, 1500));
        faults_.schedule(f, axis, now() + after);
        faultText = std::string(" [") +
                    (f == Fault::Stall ? kAxisLetters[axis] + std::string(" ") : "") +
                    faultName(f) + " after " + std::to_string(after) + " ms]";
      }
    }
    // A single-step box answered "Abort" lifts Z to the top.
    if (ppData.singleStep) allowed.targets[3].push_back(0.0);
    faults_.takeStruck();
    op_.takeBoxes();
    board().clearMoveLog();
    action(allowed, name);
    const uint32_t end = now();
    faults_.cancel();
    const bool struck = faults_.takeStruck();
    std::vector<MoveStart> moves = board().moveLog();
    const std::string label =
        "#" + std::to_string(number_) + " " + name + (struck ? faultText : "");
    std::string line = label;
    for (const std::string& box : op_.takeBoxes()) line += "\n      box " + box;
    report_.actions.push_back(line);
    // Whatever stopped the machine, the door and the emergency stop lift Z to the top.
    if (struck) allowed.targets[3].push_back(0.0);
    judge(moves, allowed, end, label);

    // The operator puts right what is still wrong; the safety monitor may lift Z as the door
    // closes.
    if (struck) {
      board().clearMoveLog();
      faults_.clear();
      letMonitorAct();
      wait(300);
      Allowed recovery;
      recovery.targets[3].push_back(0.0);
      judge(board().moveLog(), recovery, now(), "the machine put right after " + label);
      afterFault_ = true;
    }
    // Then nothing moves until the operator does something.
    board().clearMoveLog();
    const uint32_t idleStart = now();
    wait(uint32_t(uniform(100, 600)));
    judge(board().moveLog(), Allowed{}, idleStart, "idle after " + label);
  }

  // Each move the board started, against what the action may move.
  void judge(const std::vector<MoveStart>& moves, const Allowed& allowed, uint32_t end,
             const std::string& action) {
    const AxisTable& table = motion().axisTable();
    for (const MoveStart& m : moves) {
      const int axis = m.axis;
      const double tol = tolerance(axis);
      const std::string what = std::string(kAxisLetters[axis]) + " from " + fixed(m.from) + " to " +
                               fixed(m.to) + " at " + std::to_string(m.ticks) + " ms";
      if (m.kind == MoveStart::Kind::Velocity) {
        if (!allowed.velocity)
          violation(action, what + " (driven at a speed with no target): no command asked for it");
        continue;
      }
      if (std::fabs(m.to - m.from) <= tol) continue;  // holds where it stands
      if (int32_t(m.ticks - end) > 0) {
        violation(action,
                  what + ": started after the action ended at " + std::to_string(end) + " ms");
        continue;
      }
      bool ok = false;
      for (double t : allowed.targets[size_t(axis)]) ok = ok || std::fabs(m.to - t) <= tol;
      if (!ok && allowed.anyInTravel[size_t(axis)]) {
        if (allowed.machineFrame) {
          const sim::AxisMechanics mech = sim::standardMechanics(axis);
          const double at = (m.to + m.offset) * mech.countsPerUnit;
          ok = at >= mech.lowStop && at <= mech.highStop;
        } else {
          ok =
              axis == 4 || (m.to >= table[axis].loLimit - tol && m.to <= table[axis].hiLimit + tol);
        }
        if (!ok) {
          violation(action, what + ": outside the travel");
          continue;
        }
      }
      if (!ok) {
        std::string asked;
        for (double t : allowed.targets[size_t(axis)]) asked += " " + fixed(t);
        violation(action,
                  what + ": " +
                      (asked.empty() ? std::string("the action moves no ") + kAxisLetters[axis]
                                     : "the action asked " + std::string(kAxisLetters[axis]) +
                                           " for" + asked));
      }
    }
  }

  void violation(const std::string& action, const std::string& what) {
    report_.violations.push_back(action + ": " + what);
  }

  // --- the actions ---

  std::function<void(Allowed&, std::string&)> drawAction() {
    using A = std::function<void(Allowed&, std::string&)>;
    // After a stop the operator usually homes the machine again first.
    jogging_ = false;
    if (afterFault_) {
      afterFault_ = false;
      if (chance(0.7)) return [this](Allowed& a, std::string& n) { initializeMotors(a, n); };
    }
    struct Weighted {
      int weight;
      A action;
    };
    const Weighted table[] = {
        {8, [this](Allowed& a, std::string& n) { jog(a, n); }},
        {1, [this](Allowed& a, std::string& n) { toggleSingle(a, n); }},
        {1, [this](Allowed& a, std::string& n) { readCoordinates(a, n); }},
        {2, [this](Allowed& a, std::string& n) { motionConfiguration(a, n); }},
        {2, [this](Allowed& a, std::string& n) { loadMotionParameters(a, n); }},
        {3, [this](Allowed& a, std::string& n) { moveToPlace(a, n); }},
        {1, [this](Allowed& a, std::string& n) { testPick(a, n); }},
        {1, [this](Allowed& a, std::string& n) { initializeMotors(a, n); }},
    };
    int total = 0;
    for (const Weighted& w : table) total += w.weight;
    int r = uniform(0, total - 1);
    jogging_ = r < table[0].weight;
    for (const Weighted& w : table) {
      if (r < w.weight) return w.action;
      r -= w.weight;
    }
    return table[0].action;
  }

  TFrm_jog& jogPanel() {
    TFrm_jog& jog = program_.frmJog();
    if (!jog.isVisible()) program_.form6().button("Jog Panel")->click();
    return jog;
  }

  QPushButton* jogButton(int axis, bool up) {
    TFrm_jog& j = program_.frmJog();
    switch (axis) {
      case 1:
        return up ? j.BitBtn_jog_x_up : j.BitBtn_jog_x_down;
      case 2:
        return up ? j.BitBtn_jog_y_up : j.BitBtn_jog_y_down;
      case 3:
        return up ? j.BitBtn_jog_z_up : j.BitBtn_jog_z1_down;
      default:
        return up ? j.BitBtn_jog_t1_up : j.BitBtn_jog_t1_down;
    }
  }

  // A jog: its axis, towards the soft limit in its direction (or one step), ending where the
  // button was let go; X and Y first lift Z to the travel height.
  void jog(Allowed& allowed, std::string& name) {
    static const char* const speeds[] = {"High", "Low", "Fine", "Step"};
    const std::string speed = speeds[uniform(0, 3)];
    const int axis = uniform(1, 4);
    const bool up = chance(0.5);
    // Held, or only clicked.
    const uint32_t hold = uint32_t(speed == "Step" ? uniform(20, 300)
                                   : chance(0.2)   ? uniform(0, 20)
                                                   : uniform(50, 1500));
    name = std::string("jog ") + kAxisLetters[axis] + (up ? " up" : " down") + " at \"" + speed +
           "\" held " + std::to_string(hold) + " ms" + (ppData.singleStep ? " (Single)" : "");
    TFrm_jog& jog = jogPanel();
    for (int i = 0; i < 4 && jog.BitBtn_jog_speed->text().toStdString() != speed; ++i)
      clickThroughWindow(jog.BitBtn_jog_speed);
    const TaxisParm& p = motion().axisTable()[axis];
    const double from = board().axis(axis).actualUnits;
    const bool step = speed == "Step";
    const double target =
        step ? from + (up ? 1 : -1) * (axis == 4 ? 0.1 : 0.001) : (up ? p.hiLimit : p.loLimit);
    allowed.targets[size_t(axis)].push_back(target);
    if (axis <= 2) allowed.targets[3].push_back(ppData.travelHeight + 0.005);
    const JogProfile profile = *jogProfile(axis, speed[0]);
    QPushButton* b = jogButton(axis, up);
    pressThroughWindow(b);
    if (jogFault_) {
      wait(hold / 2);
      faults_.strike(jogFault_->first, jogFault_->first == Fault::Stall ? axis : jogFault_->second);
      wait(hold - hold / 2);
    } else {
      wait(hold);
    }
    // The stop goes out within the release's own handling, which takes the machine's time too
    // (other threads move the clock on meanwhile, from the moment the position is read).
    const uint32_t releaseStart = now();
    const double released = board().axis(axis).actualUnits;
    releaseThroughWindow(b);
    const double releaseSeconds = (now() - releaseStart) / 1000.0 + 0.01;

    // Time enough to decelerate from the jog's speed, and some.
    const double restSeconds =
        profile.velocity / profile.acceleration + profile.acceleration / profile.jerk + 0.5;
    waitAtRest(uint32_t(restSeconds * 1000));

    // Where it came to rest: one step on, or where it was let go (it decelerates with the jog's
    // own acceleration), unless its motor or the amplifiers' power is off.
    bool jogged = false;
    for (const MoveStart& m : board().moveLog())
      jogged = jogged || (m.axis == axis && std::fabs(m.to - target) <= tolerance(axis));
    const sim::MotionBoard::AxisView v = board().axis(axis);
    if (!jogged || !v.motorOn || !sim_.ioCard().motorPower()) return;
    // A door, an emergency stop or a stall stops the axis wherever it is, whatever was asked
    // of it; a board that stops answering must still not let it run on.
    if (jogFault_ && jogFault_->first != Fault::Silent) return;
    const std::string action =
        "#" + std::to_string(number_) + " " + name +
        (jogFault_ ? std::string(" [") + faultName(jogFault_->first) + " while the button is held]"
                   : "");
    if (v.moving) {
      violation(action, std::string(kAxisLetters[axis]) + " still moving at " +
                            fixed(v.actualUnits) + ", " + fixed(restSeconds, 1) +
                            " s after the button was let go at " + fixed(released) +
                            ", the motor on");
      return;
    }
    if (step) {
      if (std::fabs(v.actualUnits - target) > tolerance(axis))
        violation(action, std::string(kAxisLetters[axis]) + " stepped to " + fixed(v.actualUnits) +
                              " from " + fixed(from) + ", not to " + fixed(target));
      return;
    }
    const double run = profile.velocity * releaseSeconds +
                       profile.velocity * profile.velocity / (2 * profile.acceleration) +
                       profile.velocity * profile.acceleration / profile.jerk + tolerance(axis);
    const double past = up ? v.actualUnits - released : released - v.actualUnits;
    if (past > run || past < -tolerance(axis))
      violation(action, std::string(kAxisLetters[axis]) + " came to rest at " +
                            fixed(v.actualUnits) + ", let go at " + fixed(released) +
                            " (it may run on " + fixed(run) + "); moves started:" + movesOf(axis));
  }

  std::string movesOf(int axis) {
    std::string text;
    for (const MoveStart& m : board().moveLog())
      if (m.axis == axis)
        text +=
            " " + fixed(m.from) + " to " + fixed(m.to) + " at " + std::to_string(m.ticks) + " ms;";
    return text;
  }

  void toggleSingle(Allowed&, std::string& name) {
    TFrm_jog& jog = jogPanel();
    clickThroughWindow(jog.chk_single);
    name = std::string("\"Single\" ") + (jog.chk_single->isChecked() ? "ticked" : "unticked");
  }

  void readCoordinates(Allowed&, std::string& name) {
    name = "\"Read Coordinates\"";
    clickThroughWindow(jogPanel().BitBtn1);
  }

  void motionConfiguration(Allowed&, std::string& name) {
    name = "\"Motion Configuration\" opened and closed";
    withModal([&] { program_.form6().action("Motion Configuration")->trigger(); }, [](QWidget&) {});
  }

  void loadMotionParameters(Allowed&, std::string& name) {
    name = "\"Load Motion Parameters Only\"";
    program_.form6().action("Load Motion Parameters Only")->trigger();
  }

  // The place editor's "||" on a row: Z up, then X and Y to the row's place (on the board as
  // aligned, under the camera).
  void moveToPlace(Allowed& allowed, std::string& name) {
    name = "place editor: \"||\"";
    withModal([&] { program_.form6().button("Program")->click(); },
              [&](QWidget& hub) {
                auto* form15 = qobject_cast<TForm15*>(&hub);
                if (!form15) return;
                withModal([&] { form15->button("Component Placement Editor")->click(); },
                          [&](QWidget&) { placeRow(allowed, name); });
              });
  }

  void placeRow(Allowed& allowed, std::string& name) {
    setup::PlaceTable& place = program_.placeTable();
    platform::dataset::Table& rows = place.Table1;
    if (rows.isEmpty()) return;
    const int row = uniform(0, int(rows.recordCount()) - 1);
    rows.first();
    for (int i = 0; i < row; ++i) rows.next();
    double x = rows.fieldByName("X").asFloat();
    double y = rows.fieldByName("Y").asFloat();
    name += " on row " + std::to_string(row + 1) + " (" + fixed(x) + ", " + fixed(y) + ")";
    setup::AlignmentSetup& alignment = program_.alignmentSetup();
    if (alignment.tables.translated()) offsetBoardToMachine(alignment.tables, x, y, ppData);
    if (place.centerOnCamera) program_.run().cycle.cycle().addCameraOffset(x, y);
    allowed.targets[1].push_back(x);
    allowed.targets[2].push_back(y);
    allowed.targets[3].push_back(0.0);
    program_.form4().button("||")->click();
    // Again, with the head already there: nothing is left to load for X and Y.
    if (chance(0.3)) {
      name += " twice";
      program_.form4().button("||")->click();
    }
  }

  // A test pick from the feeder set-up, the part dropped back: every target inside the travel.
  void testPick(Allowed& allowed, std::string& name) {
    name = "feeder set-up: test pick";
    for (int axis = 1; axis <= 4; ++axis) allowed.anyInTravel[size_t(axis)] = true;
    withModal([&] { program_.form6().button("Program")->click(); },
              [&](QWidget& hub) {
                auto* form15 = qobject_cast<TForm15*>(&hub);
                if (!form15) return;
                withModal([&] { form15->button("Feeder Editor")->click(); },
                          [&](QWidget&) {
                            QPushButton* module = program_.form12()->nodePanels.at(1);
                            module->click();
                            setup::TForm5& setUp = *program_.form5();
                            if (!setUp.isVisible()) return;
                            std::vector<QPushButton*> picks;
                            for (int slot = 1; slot <= 8; ++slot) {
                              auto* b =
                                  setUp.findChild<QPushButton*>("testPick" + QString::number(slot));
                              if (b && b->isVisible() && b->isEnabled()) picks.push_back(b);
                            }
                            if (!picks.empty()) {
                              QPushButton* b = picks[size_t(uniform(0, int(picks.size()) - 1))];
                              name += " " + b->objectName().toStdString();
                              b->click();
                              if (setUp.SpeedButton23->isVisible()) {
                                name += ", \"Drop the Part\"";
                                setUp.SpeedButton23->click();
                              }
                            }
                            setUp.close();
                          });
              });
  }

  // Homing: every axis, at a speed towards its switch and to targets inside the travel.
  void initializeMotors(Allowed& allowed, std::string& name) {
    name = "\"Initialize Motors\"";
    for (int axis = 1; axis <= 4; ++axis) allowed.anyInTravel[size_t(axis)] = true;
    allowed.velocity = true;
    allowed.machineFrame = true;
    program_.form6().action("Initialize Motors")->trigger();
  }

  ScopedProgramProfile profile_;
  std::filesystem::path home_;
  std::optional<Installation> installation_;
  std::mt19937 random_;
  // The boxes' answers draw from their own stream: how many boxes come may depend on the
  // threads' timing, and must not change the actions drawn after them.
  std::mt19937 answers_;
  platform::hw::VirtualClock base_{0, 50};
  sim::DeviceClock deviceClock_{base_};
  sim::Machine sim_{deviceClock_};
  Faults faults_{sim_};
  FaultClock clock_{deviceClock_, faults_};
  RandomOperator op_{answers_, faults_};
  HarnwickProgram program_;
  SequenceReport report_;
  int number_ = 0;
  bool afterFault_ = false;
  bool jogging_ = false;  // the action drawn is a jog
  std::optional<std::pair<Fault, int>> jogFault_;
};

}  // namespace

std::string SequenceReport::text() const {
  std::ostringstream out;
  out << "seed " << seed << " (replay: HARNWICK_SEQUENCE_SEED=" << seed << ")\n";
  if (!started) out << "the program did not start homed\n";
  out << "actions:\n";
  for (const std::string& a : actions) out << "  " << a << "\n";
  out << "movements no action asked for:\n";
  for (const std::string& v : violations) out << "  " << v << "\n";
  return out.str();
}

SequenceReport runOperatorSequence(uint32_t seed, int actions) {
  Sequence sequence(seed);
  return sequence.run(actions);
}

}  // namespace machine::sequences
