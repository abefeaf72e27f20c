#include "machine/windows/jog_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <vector>

#include "machine/data/program_profile.h"
#include "machine/program/main_tables.h"
#include "machine/windows/coordinates_window.h"
#include "platform/widgets/error_report.h"
#include "platform/widgets/window_placement.h"

namespace machine {

using platform::widgets::guarded;

namespace {
// How often the older panel's watcher looks at a held jog.
constexpr int kWatchIntervalMs = 10;
}  // namespace

QIcon jogPicture() {
  QPixmap p(32, 32);
  p.fill(Qt::transparent);
  QPainter painter(&p);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 128));
  painter.drawRect(14, 8, 4, 16);
  painter.drawRect(8, 14, 16, 4);
  const QPolygon heads[] = {QPolygon({QPoint(16, 1), QPoint(22, 9), QPoint(10, 9)}),
                            QPolygon({QPoint(16, 31), QPoint(22, 23), QPoint(10, 23)}),
                            QPolygon({QPoint(1, 16), QPoint(9, 10), QPoint(9, 22)}),
                            QPolygon({QPoint(31, 16), QPoint(23, 10), QPoint(23, 22)})};
  for (const QPolygon& head : heads) painter.drawPolygon(head);
  return QIcon(p);
}

TFrm_jog::TFrm_jog(MotionLayer& motion, platform::hw::UiServices& ui, QWidget* parent)
    : Form(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                       Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      motion_(motion),
      ui_(ui),
      panel_(motion, ui) {
  setObjectName("Frm_jog");
  setWindowTitle("Jog Panel");
  // Shown beside the window the operator works in, it must not take the focus from it.
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Left open, it must not keep the program running once the main window has closed.
  setAttribute(Qt::WA_QuitOnClose, false);

  auto* grid = new QGridLayout(this);
  // The arrows are laid out as the head moves: Y away from the operator is up.
  BitBtn_jog_y_up = jogButton(2, true, {});
  BitBtn_jog_y_down = jogButton(2, false, {});
  BitBtn_jog_x_down = jogButton(1, false, {});
  BitBtn_jog_x_up = jogButton(1, true, {});
  BitBtn_jog_z_up = jogButton(3, true, {});
  BitBtn_jog_z1_down = jogButton(3, false, {});
  BitBtn_jog_t1_up = jogButton(4, true, "CCW");
  BitBtn_jog_t1_down = jogButton(4, false, "CW");
  QStyle* st = style();
  BitBtn_jog_y_up->setIcon(st->standardIcon(QStyle::SP_ArrowUp));
  BitBtn_jog_y_down->setIcon(st->standardIcon(QStyle::SP_ArrowDown));
  BitBtn_jog_x_down->setIcon(st->standardIcon(QStyle::SP_ArrowLeft));
  BitBtn_jog_x_up->setIcon(st->standardIcon(QStyle::SP_ArrowRight));
  BitBtn_jog_z_up->setIcon(st->standardIcon(QStyle::SP_ArrowUp));
  BitBtn_jog_z1_down->setIcon(st->standardIcon(QStyle::SP_ArrowDown));
  BitBtn_jog_x_up->setObjectName("BitBtn_jog_x_up");
  BitBtn_jog_x_down->setObjectName("BitBtn_jog_x_down");
  BitBtn_jog_y_up->setObjectName("BitBtn_jog_y_up");
  BitBtn_jog_y_down->setObjectName("BitBtn_jog_y_down");
  BitBtn_jog_z_up->setObjectName("BitBtn_jog_z_up");
  BitBtn_jog_z1_down->setObjectName("BitBtn_jog_z1_down");
  BitBtn_jog_t1_up->setObjectName("BitBtn_jog_t1_up");
  BitBtn_jog_t1_down->setObjectName("BitBtn_jog_t1_down");
  grid->addWidget(BitBtn_jog_y_up, 0, 1);
  grid->addWidget(BitBtn_jog_x_down, 1, 0);
  grid->addWidget(BitBtn_jog_x_up, 1, 2);
  grid->addWidget(BitBtn_jog_y_down, 2, 1);
  grid->addWidget(BitBtn_jog_z_up, 0, 3);
  grid->addWidget(BitBtn_jog_z1_down, 2, 3);
  grid->addWidget(BitBtn_jog_t1_up, 0, 4);
  grid->addWidget(BitBtn_jog_t1_down, 2, 4);

  BitBtn_jog_speed = new QPushButton(QString::fromStdString(panel_.speed()), this);
  BitBtn_jog_speed->setObjectName("BitBtn_jog_speed");
  grid->addWidget(BitBtn_jog_speed, 1, 1);
  connect(BitBtn_jog_speed, &QPushButton::clicked, this, [this] {
    panel_.cycleSpeed();
    BitBtn_jog_speed->setText(QString::fromStdString(panel_.speed()));
  });

  chk_single = new QCheckBox("Single", this);
  chk_single->setObjectName("chk_single");
  chk_demo = new QCheckBox("Demo", this);
  chk_demo->setObjectName("chk_demo");
  grid->addWidget(chk_single, 3, 0, 1, 2);
  grid->addWidget(chk_demo, 3, 2, 1, 2);
  connect(chk_single, &QCheckBox::clicked, this,
          [this](bool on) { motion_.runState().singleStep = on; });
  connect(chk_demo, &QCheckBox::clicked, this,
          [this](bool on) { motion_.runState().demoMode = on; });

  BitBtn1 = new QPushButton("Read Coordinates", this);
  BitBtn1->setObjectName("BitBtn1");
  grid->addWidget(BitBtn1, 4, 0, 1, 5);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { guarded([this] { readCoordinates(); }); });
  if (programProfile().olderJog) {
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setAutoDefault(false);
    HelpBtn = new QPushButton("Help", this);
    HelpBtn->setObjectName("HelpBtn");
    HelpBtn->setAutoDefault(false);
    HelpBtn->setEnabled(false);
    grid->addWidget(CancelBtn, 5, 0, 1, 2);
    grid->addWidget(HelpBtn, 5, 3, 1, 2);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { close(); });
    connect(HelpBtn, &QPushButton::clicked, this, [this] {
      QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(helpFile_.string())));
    });
    watcher_ = new QTimer(this);
    watcher_->setInterval(kWatchIntervalMs);
    connect(watcher_, &QTimer::timeout, this, [this] { guarded([this] { watchLimits(); }); });
  }

  adjustSize();
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    move(s->geometry().center() - rect().center());
  }
  qApp->installEventFilter(this);
}

TFrm_jog::~TFrm_jog() = default;

QPushButton* TFrm_jog::jogButton(int axis, bool towardsHigh, const QString& caption) {
  auto* b = new QPushButton(caption, this);
  b->setAutoDefault(false);
  connect(b, &QPushButton::pressed, this, [this, axis, towardsHigh] {
    panel_.setInchUnits(inchUnits);
    guarded([&] { panel_.press(axis, towardsHigh); });
    if (watcher_) watcher_->start();
  });
  connect(b, &QPushButton::released, this, [this, axis] {
    if (watcher_) watcher_->stop();
    guarded([&] { panel_.release(axis); });
  });
  return b;
}

void TFrm_jog::setCoordinatesWindow(TForm11* window) {
  coordinates_ = window;
  panel_.setCoordinatesView(window);
}

void TFrm_jog::watchLimits() {
  if (panel_.watchLimits()) watcher_->stop();
}

void TFrm_jog::setHelpFile(const std::filesystem::path& file) {
  helpFile_ = file;
  std::error_code ec;
  if (HelpBtn) HelpBtn->setEnabled(!file.empty() && std::filesystem::is_regular_file(file, ec));
}

void TFrm_jog::readCoordinates() {
  panel_.setInchUnits(inchUnits);
  if (programProfile().olderJog) {
    // The older panel tells the positions once, in a box.
    std::array<double, 4> positions{};
    motion_.readFourAxesLocked(positions);
    const auto texts = formatJogPositions(positions, inchUnits);
    ui_.showMessage("X Axis  " + texts[0] + "\nY axis  " + texts[1] + "\nZ axis  " + texts[2] +
                    "\nTheta axis  " + texts[3]);
    return;
  }
  if (coordinates_) {
    coordinates_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  }
  panel_.startReadout();
  if (coordinates_) {
    coordinates_->show();
    // Kept on top, it must not lie over the fields of the window the operator teaches in.
    // Nor over the panel's own buttons. The window the operator works in is the one the panel
    // was placed for: the modal window on top may be the panel itself (shown modally from the
    // camera set-up) or the feeder map under the feeder set-up it shows.
    const QWidget* workingIn = served_;
    if (!workingIn || !workingIn->isVisible()) workingIn = QApplication::activeModalWidget();
    placeReadOutClearOf(workingIn && workingIn->isVisible() ? workingIn : nullptr);
  }
}

void TFrm_jog::placeReadOutClearOf(const QWidget* workingIn) {
  namespace w = platform::widgets;
  if (!coordinates_) return;
  std::vector<const QWidget*> served;
  if (workingIn && workingIn != this) served.push_back(workingIn);
  // Never over the panel's own buttons: the panel is placed first and stays in view.
  w::placeHelper(*coordinates_, served, {this});
}

void TFrm_jog::showRunFlags() {
  chk_single->setChecked(motion_.runState().singleStep);
  chk_demo->setChecked(motion_.runState().demoMode);
}

void TFrm_jog::showEvent(QShowEvent* e) {
  showRunFlags();
  QDialog::showEvent(e);
  followModalWindow(QGuiApplication::modalWindow());
  // Beside the window it was opened from (the older panel is opened modally from the window it
  // serves, so that one is still the active window here).
  placeClearOf(workingWindow());
  raise();  // topmost, but not activated
}

void TFrm_jog::showBesideWorkingWindow() {
  show();
  placeClearOf(workingWindow());
  raise();
}

// The window the operator works in: the modal one on top, or the active window where that is
// the modal one's own (the feeder set-up window, which the modal feeder map shows as its own
// window without waiting); a window under the modal one takes no clicks.
QWidget* TFrm_jog::workingWindow() const {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == this) modal = nullptr;
  QWidget* active = QApplication::activeWindow();
  if (active == this || active == coordinates_) active = nullptr;
  if (!modal) return active;
  for (QWidget* w = active; w; w = w->parentWidget())
    if (w == modal) return active;
  return modal;
}

// Beside the window the operator works in where the screen has room (a maximized main window
// leaves none), and off the coordinates read-out, which stays on top and would hide the arrows.
void TFrm_jog::placeClearOf(const QWidget* workingIn) {
  namespace w = platform::widgets;
  const QWidget* coordinates = coordinates_ && coordinates_->isVisible() ? coordinates_ : nullptr;
  if (workingIn == this || workingIn == coordinates) workingIn = nullptr;
  // A window too large for the panel beside it (the tray window in the middle of the screen):
  // where the panel hides none of its fields. The read-out moves off the panel after it.
  std::vector<const QWidget*> served;
  if (workingIn) served.push_back(workingIn);
  served_ = const_cast<QWidget*>(workingIn);
  w::placeHelper(*this, served, {}, {coordinates});
}

bool TFrm_jog::eventFilter(QObject* watched, QEvent* e) {
  if ((e->type() == QEvent::Show || e->type() == QEvent::Hide) && watched != this &&
      watched->isWidgetType() && isVisible()) {
    auto* w = static_cast<QWidget*>(watched);
    if (w->isWindow() && w->isModal()) {
      if (e->type() == QEvent::Show) {
        // Sent before the window becomes modal: from then on it must not block the panel.
        followModalWindow(w->windowHandle());
        // Left up from before, the panel moves off a window the operator works in (a box that
        // comes and goes leaves it where it is). A dialog takes its place only in its own show
        // event, after this one, so the panel moves once the window stands.
        if (!w->inherits("QMessageBox") && !w->inherits("QInputDialog") &&
            !w->inherits("QFileDialog"))
          QTimer::singleShot(0, this, [this, shown = QPointer<QWidget>(w)] {
            if (!shown || !shown->isVisible() || !isVisible()) return;
            placeClearOf(shown);
            // The read-out, kept on top, would hide the window's fields as well.
            if (coordinates_ && coordinates_->isVisible()) placeReadOutClearOf(shown.data());
          });
      } else {
        // Sent once the window has left the modal windows: the next one down is the one now.
        followModalWindow(QGuiApplication::modalWindow());
      }
    }
  }
  return QDialog::eventFilter(watched, e);
}

bool TFrm_jog::event(QEvent* e) {
  // Following a window as it shows, the panel is made its own before that window is among the
  // modal windows; for that moment the one under it blocks the panel, and the window system
  // leaves a window it has blocked alone when the next modal one comes up. Up from before, the
  // panel stayed dead in the window on top. Whenever it is blocked it follows the modal window
  // on top now, which frees it.
  if (e->type() == QEvent::WindowBlocked) followModalWindow(QGuiApplication::modalWindow());
  return Form::event(e);
}

void TFrm_jog::followModalWindow(QWindow* modal) {
  QWindow* own = windowHandle();
  if (!own || modal == own) return;
  if (own->transientParent() != modal) own->setTransientParent(modal);
}


void TFrm_jog::hideEvent(QHideEvent* e) {
  panel_.stopReadout();
  if (coordinates_) coordinates_->close();
  QDialog::hideEvent(e);
}

}  // namespace machine
