#include "vision/vision_rows.h"

#include "platform/dataset/table.h"
#include "platform/imaging/image_processor.h"
#include "vision/frame_grabber.h"
#include "vision/measuring.h"
#include "vision/vp_form_data.h"

namespace vision {
namespace {

using platform::dataset::Table;
using platform::dataset::TableState;

Tvision& cur() {
  return getVpInterface()->curVision;
}

int32_t intField(Table& t, const char* name) {
  return int32_t(t.fieldByName(name).asInteger());
}

void selectCamera(int32_t camera) {
  const TvpInterface& vp = *getVpInterface();
  if (vp.cameraSelect) vp.cameraSelect(camera);
}

void goLive() {
  platform::imaging::QC_LIVE_VIDEO();
  setGrabberLive();
}

void editRow(Table& t) {
  if (t.state() != TableState::Edit && t.state() != TableState::Insert) t.edit();
}

}  // namespace

void initVideo() {
  Tvision v;
  if (TvpFormData* form = vpForm()) dbGetCurWindow("G1", &form->fiducialTable(), v);
  cur() = v;
  initGrabber();
  LiveVideo(0);
}

void LiveVideo(int32_t camera) {
  selectCamera(camera);
  cur().videoMode = 0;
  setVideoPolarity();
  drawCursor();
  goLive();
}

void dbLiveVideo(int32_t camera, const std::string& key, Table* table) {
  if (TvpFormData* form = vpForm()) form->bindDataSet(table);
  selectCamera(camera);
  cur().videoMode = 0;
  if (table && table->active() && table->findKey(key)) {
    Tvision& v = cur();
    v.threshold = intField(*table, "THRESHOLD");
    v.polarity = intField(*table, "POL");
    v.xc = intField(*table, "XC");
    v.yc = intField(*table, "YC");
    v.xl = intField(*table, "XL");
    v.yl = intField(*table, "YL");
    setVideoPolarity();
  }
  drawCursor();
  goLive();
}

void dbGetCurWindow(const std::string& key, Table* ds, Tvision& v) {
  v.found = 0;
  if (!ds || !ds->active() || !ds->findKey(key)) return;
  v.threshold = intField(*ds, "THRESHOLD");
  v.minArea = intField(*ds, "AREA");
  v.errorLimit = intField(*ds, "ERROR");
  v.polarity = intField(*ds, "POL");
  v.xc = intField(*ds, "XC");
  v.yc = intField(*ds, "YC");
  v.xl = intField(*ds, "XL");
  v.yl = intField(*ds, "YL");
  v.objType = ds->fieldByName("OBJ_TYPE").asString();
  v.objRef = ds->fieldByName("OBJ_REF").asString();
  v.fileName = ds->fieldByName("FNAME").asString();
  getAliasPath(ds->databaseName(), v.dbPath);
  // FNAME arrives with job archives: only a plain name inside the alias folder is a path.
  v.refFile = isPlainFileName(v.fileName) ? referencePath(v).string() : std::string();
  v.key = key;
  v.dataSet = ds;
  v.found = 1;
}

void dbSaveXcur(Table* ds) {
  if (!ds) return;
  TvpFormData::PostingRow posting(vpForm());
  editRow(*ds);
  ds->fieldByName("XC").setAsInteger(cur().xc);
  ds->fieldByName("XL").setAsInteger(cur().xl);
  ds->post();
}

void dbSaveYcur(Table* ds) {
  if (!ds) return;
  TvpFormData::PostingRow posting(vpForm());
  editRow(*ds);
  ds->fieldByName("YC").setAsInteger(cur().yc);
  ds->fieldByName("YL").setAsInteger(cur().yl);
  ds->post();
}

bool dbSaveCurWindow(Table* ds) {
  if (!ds) return false;
  TvpFormData::PostingRow posting(vpForm());
  editRow(*ds);
  ds->fieldByName("XC").setAsInteger(cur().xc);
  ds->fieldByName("YC").setAsInteger(cur().yc);
  ds->fieldByName("XL").setAsInteger(cur().xl);
  ds->fieldByName("YL").setAsInteger(cur().yl);
  ds->post();
  return true;
}

}  // namespace vision
