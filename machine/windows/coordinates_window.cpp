#include "machine/windows/coordinates_window.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace machine {

TForm11::TForm11(JogPanel& panel, QWidget* parent)
    : Form(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), panel_(panel) {
  setObjectName("Form11");
  setWindowTitle("Jog Coordinates");
  // Wide enough for its title to be read in full.
  setMinimumWidth(230);
  auto* grid = new QGridLayout(this);
  const char* captions[] = {"X Axis", "Y axis", "Z axis", "Theta axis"};
  QLabel** labels[] = {&Label5, &Label6, &Label7, &Label8};
  for (int i = 0; i < 4; ++i) {
    grid->addWidget(new QLabel(captions[i], this), i, 0);
    QLabel* value = new QLabel("0.0000", this);
    value->setObjectName(QStringLiteral("Label%1").arg(5 + i));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setMinimumWidth(90);
    grid->addWidget(value, i, 1);
    *labels[i] = value;
  }
  adjustSize();
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    move(s->geometry().center() - rect().center());
  }
  // Open from the start, so the read-out is in view before the first jog; "Read
  // Coordinates" brings it back once it has been closed. Owned by a window not yet on the
  // screen, it waits for its owner: a window manager keeps a window above its owner only when
  // the owner was there first, and the read-out would go under the main window at its first
  // click.
  if (!parent || parent->isVisible()) show();
}

TForm11::~TForm11() {
  // The read-out only calls in on this thread and checks its run flag first, so once it is
  // cleared and the panel forgets this window, nothing reaches the labels any more.
  panel_.stopReadout();
  panel_.setCoordinatesView(nullptr);
}

void TForm11::showPositions(const std::array<std::string, 4>& texts) {
  QLabel* labels[] = {Label5, Label6, Label7, Label8};
  for (size_t i = 0; i < 4; ++i) labels[i]->setText(QString::fromStdString(texts[i]));
}

void TForm11::hideEvent(QHideEvent* e) {
  panel_.stopReadout();
  QDialog::hideEvent(e);
}

}  // namespace machine
