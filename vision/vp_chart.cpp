/*
 * Draws the data part's three series on one pair of axes. The constructor builds the series, the
 * axes and the click connection once; refresh then copies the points out of data_ and refits the
 * ranges, so new data shows only after a refresh. A click goes from the plotted point to its index
 * and from there to the label in data_, which becomes the window title.
 */
#include "vision/vp_chart.h"

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QScatterSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

#include "vision/vp_form_data.h"

namespace vision {

TFvpChart::TFvpChart(TFvpChartData& data, QWidget* parent) : Form(parent), data_(data) {
  setObjectName("FvpChart");
  setWindowTitle("Vp Plot");
  auto* chart = new QChart;
  chart->legend()->hide();
  Series1 = new QScatterSeries;
  Series1->setObjectName("Series1");
  Series1->setMarkerShape(QScatterSeries::MarkerShapeCircle);
  Series1->setColor(Qt::red);
  Series1->setBorderColor(Qt::red);
  Series1->setMarkerSize(7);
  Series2 = new QLineSeries;
  Series2->setObjectName("Series2");
  Series2->setColor(Qt::green);
  Series3 = new QLineSeries;
  Series3->setObjectName("Series3");
  Series3->setColor(Qt::yellow);
  axisX_ = new QValueAxis;
  axisY_ = new QValueAxis;
  // A cut label ("26...") names no value: in a small window the labels crowd instead.
  axisX_->setTruncateLabels(false);
  axisY_->setTruncateLabels(false);
  chart->addAxis(axisX_, Qt::AlignBottom);
  chart->addAxis(axisY_, Qt::AlignLeft);
  for (QXYSeries* s : {static_cast<QXYSeries*>(Series1), static_cast<QXYSeries*>(Series2),
                       static_cast<QXYSeries*>(Series3)}) {
    chart->addSeries(s);
    s->attachAxis(axisX_);
    s->attachAxis(axisY_);
  }
  // The signal gives a position, not an index, so the nearest plotted point decides. refresh keeps
  // the order of series1, which makes the index fit the data part too.
  connect(Series1, &QScatterSeries::clicked, this, [this](const QPointF& p) {
    const auto points = Series1->points();
    const auto nearest = std::min_element(points.begin(), points.end(), [&](auto& a, auto& b) {
      return QLineF(a, p).length() < QLineF(b, p).length();
    });
    if (nearest != points.end()) pointClicked(int(nearest - points.begin()));
  });
  Chart1 = new QChartView(chart, this);
  Chart1->setObjectName("Chart1");
  auto* page = new QVBoxLayout(this);
  page->addWidget(Chart1);
  resize(600, 450);
  // Smaller, the five labels of an axis run into each other.
  setMinimumSize(400, 300);
}

void TFvpChart::refresh() {
  double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
  bool first = true;
  auto fill = [&](QXYSeries* series, const std::vector<ChartPoint>& points) {
    QList<QPointF> xy;
    for (const ChartPoint& p : points) {
      xy.append(QPointF(p.x, p.y));
      if (first) {
        // The first point replaces the 0 to 1 start range, so the origin is not forced into view.
        x0 = x1 = p.x;
        y0 = y1 = p.y;
        first = false;
      }
      x0 = std::min(x0, p.x);
      x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y);
      y1 = std::max(y1, p.y);
    }
    series->replace(xy);
  };
  fill(Series1, data_.series1);
  fill(Series2, data_.series2);
  fill(Series3, data_.series3);
  // The margin is 5 percent but at least 1: x from 100 to 300 gives an axis from 90 to 310, and a
  // single point at 100 gives 99 to 101 instead of an empty range.
  const double mx = std::max(1.0, (x1 - x0) * 0.05), my = std::max(1.0, (y1 - y0) * 0.05);
  axisX_->setRange(x0 - mx, x1 + mx);
  axisY_->setRange(y0 - my, y1 + my);
}

void TFvpChart::pointClicked(int index) {
  if (index < 0 || std::size_t(index) >= data_.series1.size()) return;
  setWindowTitle(QString::fromStdString(data_.series1[std::size_t(index)].label));
}

}  // namespace vision
