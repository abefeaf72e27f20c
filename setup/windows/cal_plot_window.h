#pragma once
// `TFCalPlot`: the component camera's calibration dots drawn at their pixel positions, raw or
// after the lens correction, to see what the correction does across the image. The points come
// from calPlotPoints (calibration_views.h).

#include <QDialog>
#include <QStringList>

#include "machine/vision_link/lens_correction.h"
#include "platform/widgets/form.h"

class QPushButton;
class QScatterSeries;
class QValueAxis;
class QChartView;

namespace setup {

class TFCalPlot : public platform::widgets::Form {
  Q_OBJECT
 public:
  explicit TFCalPlot(const machine::camera::LensCorrection& lens, QWidget* parent = nullptr);

  void plotUncorrected() { plot(false); }  // "Plot Un Corrected", and activation
  void plotCorrected() { plot(true); }     // "Plot Corrected"

  QScatterSeries* Series1 = nullptr;
  // The label of each point of Series1, in the same order.
  const QStringList& pointLabels() const { return labels_; }

  QChartView* Chart1 = nullptr;
  QPushButton* BitBtn1 = nullptr;  // "Plot Un Corrected"
  QPushButton* BitBtn2 = nullptr;  // "Plot Corrected"

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void plot(bool corrected);

  const machine::camera::LensCorrection& lens_;
  QValueAxis* axisX_ = nullptr;
  QValueAxis* axisY_ = nullptr;
  QStringList labels_;
};

}  // namespace setup
