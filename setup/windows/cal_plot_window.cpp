/*
 * Draws the calibration dots as a scatter series over the camera image and names the dot under the
 * mouse. Each change between raw and corrected goes through plot(), which fetches the points
 * afresh and replaces series, labels and axis ranges together. The lens is held by reference and
 * must outlive the window.
 */
#include "setup/windows/cal_plot_window.h"

#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScatterSeries>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

#include "setup/windows/calibration_views.h"

namespace setup {

TFCalPlot::TFCalPlot(const machine::camera::LensCorrection& lens, QWidget* parent)
    : Form(parent), lens_(lens) {
  setObjectName("FCalPlot");
  setWindowTitle("FCalPlot");
  auto* chart = new QChart;
  chart->legend()->hide();
  Series1 = new QScatterSeries;
  Series1->setColor(Qt::red);
  Series1->setBorderColor(Qt::red);
  Series1->setMarkerSize(6);
  chart->addSeries(Series1);
  axisX_ = new QValueAxis;
  axisY_ = new QValueAxis;
  // Image rows grow downwards; the plot shows the dots as the camera sees them.
  axisY_->setReverse(true);
  chart->addAxis(axisX_, Qt::AlignBottom);
  chart->addAxis(axisY_, Qt::AlignLeft);
  Series1->attachAxis(axisX_);
  Series1->attachAxis(axisY_);
  // Every dot carries its column and row; with hundreds of dots they are read one at a time.
  connect(Series1, &QScatterSeries::hovered, this, [this](const QPointF& p, bool on) {
    if (!on) return QToolTip::hideText();
    const auto points = Series1->points();
    // The index of the nearest dot also picks its label, so labels_ must keep the order of the
    // series. With no dots the search ends at end() and no tip is shown.
    const auto nearest = std::min_element(points.begin(), points.end(), [&](auto& a, auto& b) {
      return QLineF(a, p).length() < QLineF(b, p).length();
    });
    if (nearest == points.end()) return;
    QToolTip::showText(QCursor::pos(), labels_.value(int(nearest - points.begin())));
  });

  Chart1 = new QChartView(chart, this);
  Chart1->setObjectName("Chart1");
  auto* page = new QVBoxLayout(this);
  page->addWidget(Chart1);
  auto* buttons = new QHBoxLayout;
  BitBtn1 = new QPushButton("Plot Un Corrected", this);
  BitBtn2 = new QPushButton("Plot Corrected", this);
  // Otherwise Enter in the dialog would press one of the buttons.
  BitBtn1->setAutoDefault(false);
  BitBtn2->setAutoDefault(false);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  page->addLayout(buttons);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { plotUncorrected(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { plotCorrected(); });
  plot(false);
  resize(700, 560);
}

void TFCalPlot::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Each showing starts with the raw dots, whatever was plotted last.
  plotUncorrected();
}

void TFCalPlot::plot(bool corrected) {
  const std::vector<CalPlotPoint> points = calPlotPoints(lens_, corrected);
  QList<QPointF> xy;
  labels_.clear();
  // The whole image at least, and every dot even when the correction carries it outside.
  double x0 = 0, x1 = 640, y0 = 0, y1 = 480;
  for (const CalPlotPoint& p : points) {
    xy.append(QPointF(p.x, p.y));
    labels_.append(QString::fromStdString(p.label));
    // The ranges only ever widen: a dot corrected to x = -3 gives an axis from -3 to 640.
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  Series1->replace(xy);
  axisX_->setRange(x0, x1);
  axisY_->setRange(y0, y1);
}

}  // namespace setup
