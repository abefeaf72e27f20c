#include "machine/vision_link/select_vp_object.h"

#include "platform/dataset/table.h"
#include "vision/vp_form_data.h"

namespace machine {

bool selectVpObject(const std::string& dbName, const std::string& objRef) {
  vision::TvpFormData* form = vision::vpForm();
  if (!form) return false;
  platform::dataset::Table& table = form->fiducialTable();
  {
    const vision::TvpFormData::PostingRow quiet(form);
    form->bindDataSet(&table);
    if (table.active()) table.close();
    table.setDatabaseName(dbName);
    table.setIndexName("OBJ_REF");
    table.open();
    if (!objRef.empty()) {
      if (!table.findKey(objRef)) {
        table.append();
        table.fieldByName("OBJ_REF").setAsString(objRef);
        table.post();
      }
    } else {
      table.first();
    }
  }
  // The window's arrows and threshold write the row they stand on from curVision: it must be
  // this row's, not the one shown before.
  form->rowChanged();
  return true;
}

}  // namespace machine
