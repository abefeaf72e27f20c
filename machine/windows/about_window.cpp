#include "machine/windows/about_window.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "machine/data/program_profile.h"

namespace machine {

Tfrm_about::Tfrm_about(const TmachineOptions& options, QWidget* parent)
    : QDialog(parent), options_(options) {
  setObjectName("frm_about");
  setWindowTitle("About");
  auto* page = new QVBoxLayout(this);
  auto* picture = new QFrame(this);
  picture->setObjectName("Image1");
  picture->setFrameShape(QFrame::Box);
  picture->setFixedSize(64, 64);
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
