/*
 * Shows one row per IoService read-out, with a button on the rows that are outputs. The row number
 * ties the service's read-out order, the value labels and the button table together. Showing the
 * window starts a timer that re-reads the values, hiding it stops the timer, and a click on an
 * output's button toggles that output and re-reads at once.
 */
#include "machine/windows/io_test_window.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "machine/program/system_settings.h"
#include "platform/widgets/error_report.h"

namespace machine {

using platform::widgets::guarded;
using Output = IoService::Output;

Tfrm_iotest::Tfrm_iotest(IoCard& card, int componentCamera, SystemSettingsTables& settings,
                         QWidget* parent)
    : Form(parent), service_(card, componentCamera), settings_(settings) {
  setObjectName("frm_iotest");
  setWindowTitle("IO Function Test");
  // No border icons: the window closes by "Done".
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* grid = new QGridLayout(this);
  const auto rows = service_.readOuts();
  // The outputs in the order of the read-outs; the last four rows are inputs.
  const std::pair<Output, const char*> outputs[] = {
      {Output::Power, "Power"},          {Output::Vacuum1, "Vac  1"},
      {Output::Vacuum2, "Vac 2"},        {Output::Blow1, "Blow 1"},
      {Output::Blow2, "Blow 2"},         {Output::RedGreenLight, "Red/Grn"},
      {Output::YellowLight, "Yellow"},   {Output::GlueVacuum, "Glue Vac"},
      {Output::GluePressure, "Glue Press"}, {Output::Camera, "Camera"}};
  // The table must keep the order of readOuts(): row 3 gets the button for Blow1 whatever its
  // label says. With 10 entries, rows 0 to 9 get a button and later rows only a read-out.
  for (int r = 0; r < IoService::kReadOuts; ++r) {
    grid->addWidget(new QLabel(rows[size_t(r)].label, this), r, 0);
    values_[size_t(r)] = new QLabel(QString::fromStdString(rows[size_t(r)].value), this);
    grid->addWidget(values_[size_t(r)], r, 1);
    if (r < int(std::size(outputs))) {
      auto* b = new QPushButton(outputs[r].second, this);
      // Otherwise Enter in the dialog could click this button and switch an output.
      b->setAutoDefault(false);
      const Output o = outputs[r].first;
      connect(b, &QPushButton::clicked, this, [this, o] {
        guarded([&] {
          service_.toggle(o);
          refresh();
        });
      });
      buttons_[o] = b;
      grid->addWidget(b, r, 2);
    }
  }
  ReadVac = new QPushButton("Read Vac", this);
  Done = new QPushButton("Done", this);
  ReadVac->setAutoDefault(false);
  grid->addWidget(ReadVac, IoService::kReadOuts, 0);
  grid->addWidget(Done, IoService::kReadOuts, 2);
  connect(ReadVac, &QPushButton::clicked, this, [this] { guarded([&] { service_.readVac(settings_); }); });
  connect(Done, &QPushButton::clicked, this, [this] { accept(); });

  Timer1 = new QTimer(this);
  Timer1->setInterval(IoService::kTimerMs);
  connect(Timer1, &QTimer::timeout, this, [this] { guarded([&] { refresh(); }); });
}

void Tfrm_iotest::refresh() {
  const auto rows = service_.readOuts();
  // values_ has kReadOuts slots, so readOuts() must not return more rows than that.
  for (size_t r = 0; r < rows.size(); ++r) values_[r]->setText(QString::fromStdString(rows[r].value));
}

void Tfrm_iotest::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The timer first fires after a full interval, so the values are read once here.
  guarded([&] { refresh(); });
  Timer1->start();
}

void Tfrm_iotest::hideEvent(QHideEvent* e) {
  Timer1->stop();
  QDialog::hideEvent(e);
}

}  // namespace machine
