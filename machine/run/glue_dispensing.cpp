/*
 * Glues one board record in three steps, of which the first that fails ends the work: the record's
 * position becomes a machine position, its part leads to a package and that to the dot rows, and
 * each dot is then turned with the part and pressed out. The steps hand their results on through
 * the shared as_ and through the row on which the glue table stands, so they must run in this
 * order.
 */
#include "machine/run/glue_dispensing.h"

#include <cmath>

#include "machine/run/system_values.h"
#include "machine/data/settings.h"

namespace machine {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kGlueMoveMs = 6000;
}  // namespace

GlueDispensing::GlueDispensing(MotionLayer& motion, IoCard& card, Tpp& pp, Tassembly& as,
                               Tables tables)
    : motion_(motion), card_(card), pp_(pp), as_(as), t_(tables) {}

bool GlueDispensing::glueAssemblyRecord() {
  return setupGlueRecord() && findGlueDots() && dispenseGlueDots();
}

bool GlueDispensing::setupGlueRecord() {
  platform::dataset::Table& r = *as_.scanTable;
  const double x = r.fieldByName("X").asFloat();
  const double y = r.fieldByName("Y").asFloat();
  as_.glueAngle = r.fieldByName("THETA").asFloat();
  as_.gluePart = pp_.partNumber = r.fieldByName("SKU_NBR").asString();
  as_.glueBoard = int32_t(r.fieldByName("NBR").asInteger());
  if (!transformForPanel(t_.align, pp_, as_, as_.glueBoard)) return false;
  // Uses the panel values only after transformForPanel has succeeded. With panel zero (100, 200),
  // cosine 0 and sine 1, the point (10, 5) lands at (105, 190).
  as_.glueBaseX = pp_.panelX0 + x * pp_.panelCos + y * pp_.panelSin;
  as_.glueBaseY = pp_.panelY0 - x * pp_.panelSin + y * pp_.panelCos;
  return true;
}

bool GlueDispensing::findGlueDots() {
  if (!t_.parts.findKey(platform::dataset::KeyValue(as_.gluePart))) return false;
  as_.gluePackage = t_.parts.fieldByName("PKG_TYPE").asString();
  if (!t_.packages.findKey(platform::dataset::KeyValue(as_.gluePackage))) return false;
  return t_.glue.findKey(platform::dataset::KeyValue(as_.gluePackage));
}

bool GlueDispensing::dispenseGlueDots() {
  platform::dataset::Table& g = t_.glue;
  // The rows of one package lie together under the PKG_TYPE index, so the first row of another
  // package ends the dots.
  while (!g.eof() && g.fieldByName("PKG_TYPE").asString() == as_.gluePackage) {
    as_.dotX = g.fieldByName("X").asFloat() + as_.glueBaseX;
    as_.dotY = g.fieldByName("Y").asFloat() + as_.glueBaseY;
    as_.dotTime = int32_t(g.fieldByName("TIME").asInteger());
    as_.glueHeadSpeed = g.fieldByName("HEADSPEED").asFloat();
    as_.dotHeight = g.fieldByName("Z").asFloat() + (as_.glueBaseHeight + pp_.brdThick) + boardThickness;
    dispenseGlueDot();
    g.next();
  }
  platform::dataset::Table& r = *as_.scanTable;
  // Set only after the last dot, so an exception on the way leaves the record unglued.
  r.edit();
  r.fieldByName("GLUED").setAsBoolean(true);
  r.post();
  return true;
}

Point rotateGlueDot(const Tpp& pp, const Tassembly& as) {
  TrotateParm r;
  r.cx = as.glueBaseX;
  r.cy = as.glueBaseY;
  r.x = as.dotX;
  r.y = as.dotY;
  // The part's angle is in degrees and the panel's in radians: 90 degrees less 0.1 radian gives
  // about 84.27 degrees, or 1.4708 radians.
  r.angle = (as.glueAngle - pp.panelAngle * 180 / kPi) * kPi / 180;
  rotatePoint(r);
  return {r.rx, r.ry};
}

void GlueDispensing::dispenseGlueDot() {
  // A dot without a head speed would give the moves an infinite divisor.
  const double speed = as_.glueHeadSpeed > 0 ? as_.glueHeadSpeed : 1.0;
  const Point p = rotateGlueDot(pp_, as_);
  const TaxisParm& z = motion_.axisTable()[3];
  const TaxisParm& t = motion_.axisTable()[4];
  motion_.Move_XYZT(1, kGlueMoveMs, p.x + as_.glueOffsetX, p.y + as_.glueOffsetY, 0, 0, 0, 0,
                    t.vel, t.acc * speed, 1 / speed);
  // The needle goes down only after the move across has been commanded. Head speed 0.5 makes the
  // divisor 2 for both moves, while the lift at the end uses 1.0.
  motion_.Move_AXIS(3, kGlueMoveMs, as_.dotHeight, z.vel, z.acc, 1 / speed);
  motion_.delayMs(100);
  card_.setGlueVacuum(false);
  card_.setGluePressure(true);
  motion_.delayMs(uint32_t(std::max(0, as_.dotTime)));
  card_.setGluePressure(false);
  card_.setGlueVacuum(true);
  motion_.delayMs(uint32_t(std::max(0, glueDelay)));
  motion_.Move_AXIS(3, kGlueMoveMs, as_.glueTravelHeight, z.vel, z.acc, 1.0);
}

}  // namespace machine
