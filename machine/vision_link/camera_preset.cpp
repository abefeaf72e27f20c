/*
 * Switches the camera output, then copies one vision row into the library's shared state, so each
 * preset replaces the one before.
 */
#include "machine/vision_link/camera_preset.h"

#include "machine/devices/io_card.h"
#include "machine/data/settings.h"
#include "machine/vision_link/vision_link_init.h"
#include "platform/dbase/engine_services.h"
#include "vision/vision.h"

namespace machine {

void setCurVision(const Tvision& v) {
  vision::getVpInterface()->curVision = toVisionRecord(v);
}

void loadVisionRow(const std::string& objRef, platform::dbase::Cursor* table) {
  Tvision v;
  getVisionParm(objRef, table, v);
  setCurVision(v);
  // setCurVision assigns only curVision, so the threshold needs this separate call.
  vision::setTh(v.threshold, v.polarity);
}

void presetCamera(IoCard& card, int camera, const std::string& objRef,
                  platform::dbase::Cursor* table) {
  card.setCamera(camera);
  loadVisionRow(objRef, table);
}

void presetCamera(IoCard& card, int camera, const std::string& objRef) {
  card.setCamera(camera);
  auto table = platform::dbase::openDbaseTable("SYSTEM", "FIDTYPES.DBF", "OBJ_REF", "");
  // The cursor stays owned here and is only lent for the load.
  loadVisionRow(objRef, table.get());
}

void showLiveVideo(int camera, bool offline) {
  // kCameraUnchanged doubles as the upper bound, so 2 and above do nothing.
  if (!offline && camera >= 0 && camera < kCameraUnchanged) vision::LiveVideo(camera);
}

}  // namespace machine
