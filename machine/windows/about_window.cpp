#include "machine/windows/about_window.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "machine/data/program_profile.h"

namespace machine {

namespace {
// The machine seen from the front: the gantry, its head with the nozzle, a board with parts.
QPixmap machinePicture() {
  QPixmap p(62, 62);
  p.fill(Qt::white);
  QPainter painter(&p);
  painter.setPen(QPen(QColor(0, 0, 128), 2));
  painter.drawLine(6, 12, 56, 12);   // the gantry beam
  painter.drawLine(8, 12, 8, 50);    // and its legs
  painter.drawLine(54, 12, 54, 50);
  painter.fillRect(26, 14, 10, 12, QColor(0, 0, 128));  // the head
  painter.drawLine(31, 26, 31, 36);                     // the nozzle
  painter.fillRect(28, 36, 6, 3, Qt::black);            // the part on it
  painter.fillRect(12, 44, 38, 5, QColor(0, 128, 0));   // the board
  painter.fillRect(16, 41, 5, 3, Qt::black);
  painter.fillRect(40, 41, 5, 3, Qt::black);
  painter.drawLine(4, 50, 58, 50);  // the table
  return p;
}
}  // namespace

Tfrm_about::Tfrm_about(const TmachineOptions& options, QWidget* parent)
    : Form(parent), options_(options) {
  setObjectName("frm_about");
  setWindowTitle("About");
  auto* page = new QVBoxLayout(this);
  auto* picture = new QLabel(this);
  picture->setObjectName("Image1");
  picture->setFrameShape(QFrame::Box);
  picture->setFixedSize(64, 64);
  picture->setPixmap(machinePicture());
  page->addWidget(picture);
  page->addWidget(new QLabel("Quenlor Pick and Place Machine", this));
  page->addWidget(new QLabel("Brisenta", this));
  Version = new QLabel(this);
  Version->setObjectName("Version");
  page->addWidget(Version);
  LaserAlign = new QCheckBox("Laser Align", this);
  FinePitch = new QCheckBox("Fine Pitch Camera", this);
  Glue = new QCheckBox("Glue", this);
  Conveyer = new QCheckBox("Conveyer", this);
  for (QCheckBox* box : {LaserAlign, FinePitch, Glue, Conveyer}) {
    page->addWidget(box);
    // The boxes show the configuration; a click puts them back.
    connect(box, &QCheckBox::clicked, this, [this] { showOptions(); });
  }
  OKButton = new QPushButton("OK", this);
  OKButton->setDefault(true);  // Enter closes the box
  page->addWidget(OKButton);
  connect(OKButton, &QPushButton::clicked, this, [this] { accept(); });
  // The older program's box keeps a place of its own on the screen instead of the centre of
  // its owner (a window placed once is not centred again when shown).
  if (!programProfile().centredDialogs) move(120, 90);
}

void Tfrm_about::showOptions() {
  const AboutBox box = aboutBox(options_);
  LaserAlign->setChecked(box.laserAlign);
  FinePitch->setChecked(box.finePitchCamera);
  Glue->setChecked(box.glue);
  Conveyer->setChecked(box.conveyer);
}

void Tfrm_about::activated() {
  Version->setText(QString::fromStdString(aboutBox(options_).versionLabel));
  showOptions();
}

void Tfrm_about::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  activated();
}

}  // namespace machine
