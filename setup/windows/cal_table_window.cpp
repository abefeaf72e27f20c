/*
 * Puts a grid and two reset buttons over CalTableData, which holds the table. Activating the
 * window opens the data and hiding it closes it; a deactivation in between tells the data that
 * another window is at work.
 */
#include "setup/windows/cal_table_window.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/widgets/db_grid.h"
#include "platform/widgets/error_report.h"

namespace setup {

using platform::widgets::guarded;

TFCalTable::TFCalTable(machine::CameraCalibration& cal, QWidget* parent)
    : Form(parent), data_(cal) {
  setObjectName("FCalTable");
  setWindowTitle("Calibration Data");
  auto* page = new QVBoxLayout(this);
  DBGrid1 = new platform::widgets::DbGrid(this);
  DBGrid1->setObjectName("DBGrid1");
  DBGrid1->setDataSource(&data_.DataSource1);
  DBGrid1->setColumns({{"ID", "Axis", 90},
                       {"A", "A", 110},
                       {"B", "Bx", 110},
                       {"C", "Cx^2", 110},
                       {"D", "Dx^3", 110}});
  page->addWidget(DBGrid1);
  auto* buttons = new QHBoxLayout;
  clearComponent = new QPushButton("Clear component values and use default values", this);
  clearFiducial = new QPushButton("Clear fiducial values and use default values", this);
  for (QPushButton* b : {clearComponent, clearFiducial}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  page->addLayout(buttons);
  // A reset can throw, for instance when the stored scale is 0; guarded turns that into an error
  // report.
  connect(clearComponent, &QPushButton::clicked, this,
          [this] { guarded([this] { data_.clearComponentValues(); }); });
  connect(clearFiducial, &QPushButton::clicked, this,
          [this] { guarded([this] { data_.clearFiducialValues(); }); });
  resize(600, 320);
}

// A modal window is active from the moment it is shown; some window systems (the offscreen
// one) never say so, hence both.
void TFCalTable::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  guarded([this] { data_.activate(); });
}

void TFCalTable::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  // Changes while hidden are ignored: a deactivation noted then would keep the table open at the
  // next close.
  if (e->type() != QEvent::ActivationChange || !isVisible()) return;
  if (isActiveWindow()) {
    guarded([this] { data_.activate(); });
  } else {
    data_.deactivate();
  }
}

void TFCalTable::hideEvent(QHideEvent* e) {
  // Done on hiding because QDialog hides without a close event when it is accepted or rejected.
  guarded([this] { data_.close(); });
  QDialog::hideEvent(e);
}

}  // namespace setup
