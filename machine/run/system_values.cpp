/*
 * Copies machine settings from rows found by key into the run state. getSystemValues fills the
 * run's values from the caller's open table, calling readTrash and readGlueSet on the way, and its
 * lookups move that table's cursor. The glue delay and tray format go into globals instead,
 * through a table opened for the call.
 */
#include "machine/run/system_values.h"

#include "machine/data/settings.h"
#include "platform/dbase/engine_services.h"

namespace machine {

int32_t glueDelay = 0;
int32_t trayFormat = 0;

void readGlueSet(platform::dbase::Cursor& settings, Tpp& pp, Tassembly& as) {
  if (settings.findKey(std::string("GLUESET"))) {
    as.dotHeight = settings.getDouble("X");
    as.dotTime = int32_t(settings.getInt("Y"));
    // A stored 80 gives 0.8, on the same scale as the default of 1.0 below.
    as.glueHeadSpeed = settings.getDouble("Z") / 100;
    as.glueBaseHeight = settings.getDouble("T");
  } else {
    as.dotHeight = 0.0;
    as.dotTime = 100;
    as.glueHeadSpeed = 1.0;
    as.glueBaseHeight = pp.brdBase;
  }
}

void readTrash(platform::dbase::Cursor& settings, Tpp& pp) {
  Tsysdata s;
  getSysdata("TRASHCORD", s, settings);
  pp.trashX = s.X;
  pp.trashY = s.Y;
  pp.trashZ = 0;
}

void getSystemValues(platform::dbase::Cursor& settings, Tpp& pp, Tassembly& as) {
  Tsysdata s;
  // The board base comes first because readGlueSet falls back to it when GLUESET is missing.
  getSysdata("BRDBASE", s, settings);
  pp.brdBase = s.Z;
  getSysdata("BRDTHICK", s, settings);
  pp.brdThick = s.Z;
  getSysdata("LASERANGLE", s, settings);
  pp.laserAngle = s.T;
  getSysdata("CAM2COORDS", s, settings);
  pp.camX = s.X;
  pp.camY = s.Y;
  pp.camZ = s.Z;
  pp.camT = s.T;
  readTrash(settings, pp);
  readGlueSet(settings, pp, as);
  // This needs the glueBaseHeight that readGlueSet has just set: a T of 0.5 on a base of 1.2 gives
  // a travel height of 1.7.
  if (settings.findKey(std::string("GLUEOFF"))) {
    as.glueOffsetX = settings.getDouble("X");
    as.glueOffsetY = settings.getDouble("Y");
    as.glueTravelHeight = settings.getDouble("T") + as.glueBaseHeight;
  } else {
    as.glueOffsetX = 0;
    as.glueOffsetY = 0;
    as.glueTravelHeight = as.glueBaseHeight + 0.5;
  }
  getSysdata("HEADHGT", s, settings);
  pp.travelHeight = s.Z;
}

namespace {

bool readX(const char* id, int32_t& value) {
  auto t = platform::dbase::openDbaseTable("SYSTEM", "SYSSET.DBF", "ID", "");
  if (!t->findKey(std::string(id))) return false;
  value = int32_t(t->getInt("X"));
  return true;
}

}  // namespace

void getGlueDelay(platform::hw::UiServices& ui) {
  if (!readX("GLUEDELAY", glueDelay)) ui.showMessage(kNoGlueDelay);
}

void getTrayFormat(platform::hw::UiServices& ui) {
  if (!readX("TRAYFORMAT", trayFormat)) ui.showMessage(kNoTrayFormat);
}

}  // namespace machine
