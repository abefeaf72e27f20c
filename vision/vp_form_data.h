#pragma once
// The data parts of the library's two windows, kept apart from any window so that they exist
// and can be tested without one: the set-up window "Fiducial Camera Setup" (its fiducial table,
// its data source, the component record and the picked blob) and the plot window "Vp Plot"
// (its three series).

#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/data_source.h"
#include "platform/dataset/table.h"
#include "vision/measuring.h"
#include "vision/vp_interface.h"

namespace vision {

class TvpFormData {
 public:
  TvpFormData();
  ~TvpFormData();
  TvpFormData(const TvpFormData&) = delete;
  TvpFormData& operator=(const TvpFormData&) = delete;

  // The window's creation: opens FIDTYPES.DBF of "SYSTEM" (index OBJ_REF, first row, tag 2),
  // runs initVideo and binds DataSource1 to the table. Engine errors of the open propagate,
  // after initVideo has started the grabber with an empty curVision.
  void create();
  // The window's destruction: the image-processing layer's memory, then the table.
  void destroy();

  platform::dataset::Table& fiducialTable() { return fiducialTable_; }
  platform::dataset::DataSource& dataSource1() { return dataSource1_; }
  // Binds DataSource1 to another table (VPDataSet, dbLiveVideo); nullptr unbinds.
  void bindDataSet(platform::dataset::Table* table);

  // A whole-row change of the bound table while browsing: the row into curVision, its
  // polarity applied, live.
  void rowChanged();
  // Detaches the row-change handler while the window itself posts the row.
  class PostingRow {
   public:
    explicit PostingRow(TvpFormData* form) : form_(form), was_(form && form->inRowChange_) {
      if (form_) form_->inRowChange_ = true;
    }
    ~PostingRow() {
      if (form_) form_->inRowChange_ = was_;
    }
    PostingRow(const PostingRow&) = delete;
    PostingRow& operator=(const PostingRow&) = delete;

   private:
    TvpFormData* form_;
    bool was_;
  };

  const TcompParm& component() const { return component_; }
  void setComponent(const TcompParm& comp) { component_ = comp; }

  int pickedBlob() const { return pickedBlob_; }
  void setPickedBlob(int blob) { pickedBlob_ = blob; }
  // All zero until "1:1", a zoom or a test analysis sets it: a click picks nothing before.
  DisplayTransform transform;

 private:
  platform::dataset::Table fiducialTable_{"vpForm", "Table1"};
  platform::dataset::DataSource dataSource1_{"DataSource1"};
  TcompParm component_;
  int pickedBlob_ = 0;
  bool inRowChange_ = false;
};

struct ChartPoint {
  double x = 0, y = 0;
  std::string label;
};

// The plot window's chart: red points, a green and a yellow line.
struct TFvpChartData {
  std::vector<ChartPoint> series1;
  std::vector<ChartPoint> series2;
  std::vector<ChartPoint> series3;
  void clear() {
    series1.clear();
    series2.clear();
    series3.clear();
  }
};

// The two data parts exist between startLibrary and stopLibrary; nullptr otherwise.
TvpFormData* vpForm();
TFvpChartData* FvpChart();

// Exports that act on the set-up window's data part.
void VPDataSet(platform::dataset::Table* ds);
// Copies the component record into the set-up window; returns the window (none yet: nullptr
// until a window registers itself in visionForm).
QWidget* VPComponent(const TcompParm& comp);

}  // namespace vision
