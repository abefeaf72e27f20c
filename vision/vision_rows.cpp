#include "vision/vision_rows.h"

#include <initializer_list>
#include <utility>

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

// What live video needs of a row: threshold, polarity and the inspection window.
void readWindowFields(Table& t, Tvision& v) {
  v.threshold = intField(t, "THRESHOLD");
  v.polarity = intField(t, "POL");
  v.xc = intField(t, "XC");
  v.yc = intField(t, "YC");
  v.xl = intField(t, "XL");
  v.yl = intField(t, "YL");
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

// The window fields of the current vision row into `ds`'s row, posted while the set-up window
// knows a post is under way; false when there is no table.
bool postWindowFields(Table* ds,
                      std::initializer_list<std::pair<const char*, int32_t Tvision::*>> fields) {
  if (!ds) return false;
  TvpFormData::PostingRow posting(vpForm());
  editRow(*ds);
  for (const auto& [name, member] : fields) ds->fieldByName(name).setAsInteger(cur().*member);
  ds->post();
  return true;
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
    readWindowFields(*table, cur());
    setVideoPolarity();
  }
  drawCursor();
  goLive();
}

void dbGetCurWindow(const std::string& key, Table* ds, Tvision& v) {
  v.found = 0;
  if (!ds || !ds->active() || !ds->findKey(key)) return;
  readWindowFields(*ds, v);
  v.minArea = intField(*ds, "AREA");
  v.errorLimit = intField(*ds, "ERROR");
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
  postWindowFields(ds, {{"XC", &Tvision::xc}, {"XL", &Tvision::xl}});
}

void dbSaveYcur(Table* ds) {
  postWindowFields(ds, {{"YC", &Tvision::yc}, {"YL", &Tvision::yl}});
}

bool dbSaveCurWindow(Table* ds) {
  return postWindowFields(
      ds, {{"XC", &Tvision::xc}, {"YC", &Tvision::yc}, {"XL", &Tvision::xl}, {"YL", &Tvision::yl}});
}

}  // namespace vision
