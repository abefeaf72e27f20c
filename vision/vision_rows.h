#pragma once
// Vision set-up rows (FIDTYPES.DBF, VISION.DBF: OBJ_TYPE, OBJ_REF, FNAME, THRESHOLD, POL, AREA,
// ERROR, XC, YC, XL, YL) read into and written from Tvision, live video on a camera and the
// library's start of video.

#include <cstdint>
#include <string>

#include "vision/vp_interface.h"

namespace platform::dataset {
class Table;
}

namespace vision {

// Row "G1" of the library's fiducial table into a cleared curVision, grabber start-up, live
// video on camera 0.
void initVideo();
// Camera select (when installed), linear video with curVision's threshold and polarity,
// inspection window drawn, live.
void LiveVideo(int32_t camera);
// As LiveVideo, with THRESHOLD, POL, XC, YC, XL, YL of the table's row `key` taken into
// curVision when the table has it. The set-up window's data source is bound to the table.
void dbLiveVideo(int32_t camera, const std::string& key, platform::dataset::Table* table);
// Searches `key` on the table's active index. Not found (or no table): v.found = 0 and
// nothing else changes. Found: the row's values, dbPath (the alias folder), refFile
// (dbPath / FNAME, or empty when FNAME is not a plain file name), key, dataSet, found = 1.
void dbGetCurWindow(const std::string& key, platform::dataset::Table* ds, Tvision& v);
// XC, XL (dbSaveXcur) or YC, YL (dbSaveYcur) := curVision's; posted. Engine errors propagate.
void dbSaveXcur(platform::dataset::Table* ds);
void dbSaveYcur(platform::dataset::Table* ds);
// XC, YC, XL, YL := curVision's window, posted; false without a table.
bool dbSaveCurWindow(platform::dataset::Table* ds);

}  // namespace vision
