/*
 * Shows axis readings and hands reset, tuning and the move test to a MotionService, while homing
 * goes straight to the motion layer. The service acts on the window through callbacks that set the
 * test caption, switch the timer and show the counter; the timer in turn calls refresh(), which
 * copies the service's rows into the fields. A close asked for during a test is refused,
 * remembered in closeAfterTest_ and carried out when the test's click handler ends.
 */
#include "machine/windows/motion_test_window.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "platform/widgets/error_report.h"

namespace machine {

using platform::widgets::guarded;

Tfrm_motion_test::Tfrm_motion_test(MotionLayer& motion, platform::hw::UiServices& ui,
                                   int fiducialCamera, MotionService::Tuning tuning,
                                   std::function<void()> showJog,
                                   std::function<void(int)> showLiveVideo, QWidget* parent)
    : Form(parent), motion_(motion) {
  setObjectName("frm_motion_test");
  setWindowTitle("Motion System Test");
  Timer1 = new QTimer(this);
  Timer1->setInterval(MotionService::kTimerMs);
  Counter = new QLabel(this);
  Counter->setObjectName("Counter");
  Counter->setVisible(false);
  // Made ahead of the other buttons because the callbacks below use it, as they do Timer1 and
  // Counter.
  RunTest = new QPushButton(kRunTest, this);

  MotionService::View view;
  view.setTestCaption = [this](const std::string& c) { RunTest->setText(QString::fromStdString(c)); };
  view.setTimer = [this](bool on) { on ? Timer1->start() : Timer1->stop(); };
  view.showCounter = [this](int n) {
    Counter->setVisible(true);
    Counter->setText("Counter: " + QString::number(n));
  };
  MotionService::Routines routines;
  routines.showLiveVideo = std::move(showLiveVideo);
  // The callbacks hold this window's pointer. The service is a member, so it is destroyed before
  // the base class deletes the child widgets they touch.
  service_ = std::make_unique<MotionService>(motion, ui, fiducialCamera, std::move(view),
                                             std::move(routines), std::move(tuning));

  auto* grid = new QGridLayout(this);
  const char* columns[] = {"Encoder", "Distance(In)", "Home", "Motor"};
  for (int c = 0; c < 4; ++c) grid->addWidget(new QLabel(columns[c], this), 0, c + 1);
  const char* axes[] = {"X Axis:", "Y Axis:", "Z Axis:", "T Axis:"};
  for (int a = 0; a < 4; ++a) {
    grid->addWidget(new QLabel(axes[a], this), a + 1, 0);
    for (int c = 0; c < 4; ++c) {
      auto* f = new QLineEdit(this);
      f->setReadOnly(true);
      // Indexed by axis, then column, without the grid's header offset: the home field of the Z
      // axis is fields_[2][2] but sits at grid row 3, column 3.
      fields_[size_t(a)][size_t(c)] = f;
      grid->addWidget(f, a + 1, c + 1);
    }
  }
  auto button = [this](const char* caption) {
    auto* b = new QPushButton(caption, this);
    b->setAutoDefault(false);
    return b;
  };
  Reset = button("Reset");
  HomeX = button("Home X");
  HomeY = button("Home Y");
  HomeZ = button("Home Z");
  HomeAll = button("Home All");
  JogButton = button("Jog");
  JogButton->setToolTip("Jog Panel");
  RunTuning = button("Run Tuning");
  RunTest->setAutoDefault(false);
  Done = button("Done");
  int col = 0;
  for (QPushButton* b : {Reset, HomeX, HomeY, HomeZ, HomeAll}) grid->addWidget(b, 5, col++);
  col = 0;
  // The casts give the list one element type, since Counter is a label and the others are buttons.
  for (QWidget* w : {static_cast<QWidget*>(JogButton), static_cast<QWidget*>(RunTuning),
                     static_cast<QWidget*>(RunTest), static_cast<QWidget*>(Counter),
                     static_cast<QWidget*>(Done)})
    grid->addWidget(w, 6, col++);
  // Without a configured tool there is nothing to start.
  RunTuning->setEnabled(service_->tuningAvailable());

  auto on = [this](QPushButton* b, std::function<void()> run) {
    // The action is captured by value because the parameter is gone by the time of a click.
    connect(b, &QPushButton::clicked, this, [run] { guarded(run); });
  };
  on(Reset, [this] { service_->reset(); });
  on(HomeX, [this] { motion_.homeX(); });
  on(HomeY, [this] { motion_.homeY(); });
  on(HomeZ, [this] { motion_.homeZ(); });
  on(HomeAll, [this] { motion_.homeAllWithPower(); });
  on(JogButton, std::move(showJog));
  on(RunTuning, [this] { service_->runTuning(); });
  on(RunTest, [this] {
    // A close asked for while the test ran waits for the test's end: this is where it ends.
    struct CloseWhenEnded {
      Tfrm_motion_test& w;
      ~CloseWhenEnded() {
        // Tests whether a result is present, not its value: Escape gives QDialog::Rejected, which
        // is 0 and still counts as a request. If the test is still running, the request stays for
        // a later handler.
        if (!w.closeAfterTest_ || w.service_->running()) return;
        const int result = *w.closeAfterTest_;
        w.closeAfterTest_.reset();
        // The request is cleared first, and running() is false by now, so formCloseQuery would let
        // this close pass.
        w.done(result);
      }
    } closeWhenEnded{*this};
    // The guard above is a destructor so that a waiting close is honoured even when this call
    // throws.
    service_->runTestClicked();
  });
  connect(Done, &QPushButton::clicked, this, [this] { accept(); });
  connect(Timer1, &QTimer::timeout, this, [this] { guarded([&] { refresh(); }); });
}

bool Tfrm_motion_test::formCloseQuery(int result) {
  if (!service_->running()) return true;
  // Hidden while the head kept moving, the window could neither be shown again nor stop it.
  closeAfterTest_ = result;
  service_->runTestClicked();  // the test stops after its present move
  return false;
}

void Tfrm_motion_test::refresh() {
  const auto rows = service_->axisRows();
  for (size_t a = 0; a < rows.size(); ++a) {
    // Pointers into rows, in the same order as the column titles set in the constructor.
    const std::string* values[] = {&rows[a].encoder, &rows[a].distance, &rows[a].home,
                                   &rows[a].motor};
    for (size_t c = 0; c < 4; ++c) fields_[a][c]->setText(QString::fromStdString(*values[c]));
  }
}

void Tfrm_motion_test::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  service_->activated();
}

void Tfrm_motion_test::hideEvent(QHideEvent* e) {
  // Mirrors showEvent in reverse: the service is told before the base class handles the hide.
  service_->closed();
  QDialog::hideEvent(e);
}

}  // namespace machine
