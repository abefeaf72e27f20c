#pragma once
// `TFvpChart`, the plot window "Vp Plot": the chart of the lead-row analysis over its data part
// TFvpChartData (vp_form_data.h). Series1 red labelled points, Series2 and Series3 lines; a
// click on a point of Series1 puts its label in the caption.

#include <QDialog>
#include "platform/widgets/form.h"

class QChartView;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

namespace vision {

struct TFvpChartData;

class TFvpChart : public platform::widgets::Form {
  Q_OBJECT
 public:
  explicit TFvpChart(TFvpChartData& data, QWidget* parent = nullptr);

  // The series from the data part.
  void refresh();
  // A click on point `index` of Series1.
  void pointClicked(int index);

  QChartView* Chart1 = nullptr;
  QScatterSeries* Series1 = nullptr;
  QLineSeries* Series2 = nullptr;
  QLineSeries* Series3 = nullptr;

 private:
  TFvpChartData& data_;
  QValueAxis* axisX_ = nullptr;
  QValueAxis* axisY_ = nullptr;
};

}  // namespace vision
