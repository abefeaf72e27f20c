#include "vision/vp_form_data.h"

#include "platform/imaging/image_processor.h"
#include "vision/frame_grabber.h"
#include "vision/vision_rows.h"

namespace vision {

using platform::dataset::Table;
using platform::dataset::TableState;

TvpFormData::TvpFormData() = default;

TvpFormData::~TvpFormData() {
  dataSource1_.setOnDataChange({});
  dataSource1_.setTable(nullptr);
}

void TvpFormData::create() {
  fiducialTable_.setDatabaseName("SYSTEM");
  fiducialTable_.setTableName("FIDTYPES.DBF");
  fiducialTable_.setIndexName("OBJ_REF");
  fiducialTable_.setTag(2);
  try {
    fiducialTable_.open();
  } catch (...) {
    // The grabber starts all the same, with an empty set-up row.
    initVideo();
    throw;
  }
  initVideo();
  dataSource1_.setTable(&fiducialTable_);
  dataSource1_.setOnDataChange([this](const platform::dataset::Field* field) {
    const Table* t = dataSource1_.table();
    if (!field && t && t->state() == TableState::Browse) rowChanged();
  });
}

void TvpFormData::destroy() {
  platform::imaging::memoryFree();
  dataSource1_.setOnDataChange({});
  dataSource1_.setTable(nullptr);
  fiducialTable_.close();
}

void TvpFormData::bindDataSet(Table* table) {
  dataSource1_.setTable(table);
}

void TvpFormData::rowChanged() {
  Table* t = dataSource1_.table();
  if (inRowChange_ || !t || !t->active() || t->isEmpty()) return;
  inRowChange_ = true;
  try {
    const std::string key = t->fieldByName("OBJ_REF").asString();
    dbGetCurWindow(key, t, getVpInterface()->curVision);
    setVideoPolarity();
    drawCursor();
    platform::imaging::QC_LIVE_VIDEO();
    setGrabberLive();
  } catch (...) {
    inRowChange_ = false;
    throw;
  }
  inRowChange_ = false;
}

void VPDataSet(Table* ds) {
  if (TvpFormData* form = vpForm()) form->bindDataSet(ds);
}

QWidget* VPComponent(const TcompParm& comp) {
  if (TvpFormData* form = vpForm()) form->setComponent(comp);
  return getVpInterface()->visionForm;
}

}  // namespace vision
