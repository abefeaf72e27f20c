#pragma once
// The whole-program walk: a machine program started as its `main` starts it, on a new
// demonstration installation of its own on the simulated machine, with Qt offscreen, a scripted
// operator and a virtual clock. The walk opens what the main window offers (a table of menu
// paths and buttons with what to do while each window is up and what must hold afterwards) and
// fails on every box the operator was not meant to see.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/program_profile.h"
#include "machine/data/run_state.h"
#include "machine/run/step_log.h"
#include "machine/windows/main_window.h"
#include "machine/windows/program_main.h"
#include "machine/windows/program_windows.h"
#include "platform/dbase/alias.h"
#include "platform/hw/scripted_operator.h"
#include "platform/widgets/qt_test_app.h"
#include "sim/machine.h"

namespace machine::walk {

using platform::hw::Answer;
using Step = platform::hw::ScriptedOperator::Step;

// A box the program showed past its UI services (straight through Qt) is closed and counted as
// unexpected: a walk must never hang on one.
class StrayBoxes {
 public:
  StrayBoxes() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box && box->isVisible()) {
          seen.push_back(box->text().toStdString());
          box->reject();
        }
      }
    });
    timer_.start();
  }
  std::vector<std::string> seen;

 private:
  QTimer timer_;
};

// Runs `trigger`; the first modal window it opens gets `inside` and is then closed. The
// window's title, or nothing when none opened.
inline std::optional<QString> withModal(const std::function<void()>& trigger,
                                        const std::function<void(QWidget&)>& inside = {}) {
  QWidget* before = QApplication::activeModalWidget();
  std::optional<QString> title;
  bool done = false;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done) return;
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w == before || qobject_cast<QMessageBox*>(w)) return;
    done = true;
    title = w->windowTitle();
    if (inside) {
      try {
        inside(*w);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "inside " << w->windowTitle().toStdString() << ": " << e.what();
      }
    }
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
  return title;
}

// What the walk does with one thing the main window offers.
struct WalkItem {
  std::string path;          // "Function/Index", or "button:Run Program"
  std::vector<Step> prompts{};  // the boxes the operator is meant to see, in order
  // While the window the item opens is up (nullptr: the item opens no modal window).
  std::function<void(QWidget*)> inside{};
  std::function<void()> after{};  // what must hold afterwards
  bool opensModal = true;
};

// Program: the machine program or the older one, each on a new installation made as its main
// makes it.
class WalkRig {
 public:
  explicit WalkRig(Program which)
      : profile_(std::make_unique<ScopedProgramProfile>(ProgramProfile::forProgram(which))),
        home_(testing::makeTempFolder() / "home") {
    installation_.emplace(openProgramInstallation({"--home", home_.string()}));
    completeSimulatedMachine(sim);
    machineHomed = false;
  }
  ~WalkRig() {
    program.finish();
    machineHomed = false;
    recordTiming = false;
    platform::dbase::clearAliases();
    std::error_code ec;
    std::filesystem::remove_all(home_.parent_path(), ec);
  }

  bool start() { return program.start(*installation_, {&op, &clock, nullptr, &sim}); }
  const Installation& installation() const { return *installation_; }
  Tform6& main() { return program.form6(); }

  // One item of the walk: its prompts queued, its command given, its window used and closed.
  void walk(const WalkItem& item) {
    SCOPED_TRACE(item.path);
    for (const Step& s : item.prompts) op.expect(s);
    const auto cut = item.path.rfind('/');
    const std::string last = cut == std::string::npos ? item.path : item.path.substr(cut + 1);
    std::function<void()> trigger;
    if (item.path.rfind("button:", 0) == 0) {
      QPushButton* b = main().button(QString::fromStdString(item.path.substr(7)));
      ASSERT_NE(b, nullptr);
      ASSERT_TRUE(b->isEnabled());
      trigger = [b] { b->click(); };
    } else {
      QAction* a = main().action(QString::fromStdString(last));
      ASSERT_NE(a, nullptr);
      ASSERT_TRUE(a->isEnabled());
      trigger = [a] { a->trigger(); };
    }
    std::optional<QString> title;
    try {
      title = withModal(trigger, [&](QWidget& w) {
        if (item.inside) item.inside(&w);
      });
    } catch (const platform::hw::ScriptError&) {
      // An unexpected box, recorded by the operator: judged below with the others.
    }
    if (item.opensModal) {
      EXPECT_TRUE(title.has_value()) << "no window opened";
    } else {
      EXPECT_FALSE(title.has_value()) << title->toStdString();
      if (item.inside) item.inside(nullptr);
    }
    if (item.after) item.after();
    expectNoUnexpectedBox();
  }

  void expectNoUnexpectedBox() {
    EXPECT_TRUE(op.unexpected().empty()) << ::testing::PrintToString(op.unexpected());
    EXPECT_EQ(op.remaining(), 0u) << ::testing::PrintToString(op.transcript());
    EXPECT_TRUE(stray.seen.empty()) << ::testing::PrintToString(stray.seen);
  }

 private:
  std::unique_ptr<ScopedProgramProfile> profile_;
  std::filesystem::path home_;
  std::optional<Installation> installation_;

 public:
  platform::hw::VirtualClock base{0, 50};
  sim::DeviceClock clock{base};
  sim::Machine sim{clock};
  platform::hw::ScriptedOperator op;
  StrayBoxes stray;
  HarnwickProgram program;
};

}  // namespace machine::walk
