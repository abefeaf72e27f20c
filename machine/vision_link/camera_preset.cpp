#include "machine/vision_link/camera_preset.h"

#include "machine/devices/io_card.h"
#include "machine/data/settings.h"
#include "machine/vision_link/vision_link_init.h"
#include "platform/dbase/engine_services.h"
#include "vision/vision.h"

namespace machine {

void presetCamera(IoCard& card, int camera, const std::string& objRef) {
  card.setCamera(camera);
  auto table = platform::dbase::openDbaseTable("SYSTEM", "FIDTYPES.DBF", "OBJ_REF", "");
  Tvision v;
  getVisionParm(objRef, table.get(), v);
  vision::getVpInterface()->curVision = toVisionRecord(v);
  vision::setTh(v.threshold, v.polarity);
}

}  // namespace machine
