#include "machine/data/table_schema.h"

#include "machine/data/program_profile.h"
#include "machine/data/text_compare.h"

#include <cstdio>

namespace machine {
namespace {

// Widths the tables' documentation leaves open are chosen here once:
//   inches and degrees of job data      N 12,4 (0.0001 in resolution)
//   counts, ids, milliseconds           N 10,0
//   16-bit integers                     N 6,0  (the width the start-up upgrades give them)
//   values documented as "float"        F 20,8
//   calibration polynomial coefficients F 20,12 (inverse cubic terms are tiny)
FieldSpec text(std::string n, int len) {
  return {std::move(n), 'C', len, 0};
}
FieldSpec inch(std::string n) {
  return {std::move(n), 'N', 12, 4};
}
FieldSpec count(std::string n) {
  return {std::move(n), 'N', 10, 0};
}
FieldSpec small(std::string n) {
  return {std::move(n), 'N', 6, 0};
}
FieldSpec real(std::string n) {
  return {std::move(n), 'F', 20, 8};
}
FieldSpec coef(std::string n) {
  return {std::move(n), 'F', 20, 12};
}
FieldSpec logical(std::string n) {
  return {std::move(n), 'L', 1, 0};
}

// The fiducial tables of both aliases and of the vision library share these columns.
std::vector<FieldSpec> fiducialFields() {
  return {text("OBJ_TYPE", 20), text("OBJ_REF", 10), text("FNAME", 20), small("THRESHOLD"),
          count("AREA"),        count("ERROR"),      small("XL"),       small("XC"),
          small("YL"),          small("YC"),         small("POL")};
}

std::vector<FieldSpec> feederFields() {
  return {count("ID"),
          count("POSITION"),
          count("NODE"),
          count("SLOT"),
          text("SKU_NBR", 15),
          inch("PP_X"),
          inch("PP_Y"),
          inch("PP_Z"),
          inch("ORENTATION"),
          inch("PITCH"),
          count("COUNT"),
          count("NOZZEL_ID"),
          text("NOZZEL_TYP", 20),
          count("STATE"),
          text("BOARD_ID", 15),
          text("STAT", 1)};
}
// PITCH is fractional in the system copy, where the dot-grid target keeps its thickness there.
std::vector<TagSpec> feederTags() {
  return {{"IDFEED", "ID"}, {"SKU", "SKU_NBR"}, {"NODE", "NODE"}};
}

std::vector<TableSchema> buildSchemas() {
  std::vector<TableSchema> t;
  // --- alias "system": machine settings and libraries ---
  t.push_back({"system",
               "SYSSET.DBF",
               {text("ID", 15), real("X"), real("Y"), real("Z"), real("T"), text("S1", 10)},
               {{"ID", "ID"}}});
  t.push_back({"system",
               "CMPLIB.DBF",
               {count("ID1"),           text("KEY", 20),        text("PKG_TYPE", 20),
                text("PKG_NAME", 20),   inch("PKG_LENGTH"),     inch("PKG_WIDTH"),
                inch("PKG_THICK"),      inch("PKG_TOLL"),       inch("LEAD_PITCH"),
                inch("LEAD_LEN"),       inch("LEAD_WID"),       inch("LEAD_TOLL"),
                count("LEAD_NBR"),      inch("PKG_PLAY"),       text("IMAGE_TYPE", 20),
                text("IMAGE_MODE", 20), text("NOZZEL_TYP", 20), count("DELAY_PICK"),
                count("DELAY_PLAC"),    {"VACCUM", 'N', 8, 2},  {"PREASURE", 'N', 8, 2},
                {"SPEED", 'N', 8, 4},   inch("PLC_OFF_X"),      inch("PLC_OFF_Y"),
                inch("PIK_OFF_X"),      inch("PIK_OFF_Y"),      text("PIK_ADJ_X", 1),
                text("PIK_ADJ_Y", 1),   count("NOZ_LOC"),       inch("SCANHGT"),
                small("BODY_TYPE"),     text("LEAD_TYPE", 1)},
               {{"CMPTYPE", "PKG_TYPE"}}});
  // Lead dimensions are thousandths of an inch.
  t.push_back({"system",
               "RLEADS.DBF",
               {count("ID1"),
                text("PKG_TYPE", 20),
                count("ROW"),
                {"LEAD_PITCH", 'N', 12, 3},
                {"LEADLENGTH", 'N', 12, 3},
                {"LEADWIDTH", 'N', 12, 3},
                count("REAL_NBR"),
                text("DUMMY_NBR", 20),
                text("LEAD_TYPE", 1)},
               {{"CMPTYPE", "PKG_TYPE"}}});
  t.push_back({"system",
               "SKULIB.DBF",
               {text("SKU_NBR", 15), text("PKG_TYPE", 20), text("PKG_VALUE", 15), count("ID1"),
                count("CMP_ID"), logical("PLACE")},
               {{"PARTNBR", "SKU_NBR"}, {"PKG_TYPE", "PKG_TYPE"}}});
  t.push_back({"system",
               "VISION.DBF",
               {text("OBJ_TYPE", 20), text("OBJ_REF", 20), text("FNAME", 20), small("THRESHOLD"),
                small("POL"), count("AREA"), count("ERROR"), small("XL"), small("XC"), small("YL"),
                small("YC")},
               {{"OBJ_REF", "OBJ_REF"}}});
  t.push_back({"system",
               "glue.dbf",
               {text("PKG_TYPE", 20),
                text("KEY", 30),
                count("ID"),
                inch("X"),
                inch("Y"),
                inch("Z"),
                count("TIME"),
                {"HEADSPEED", 'N', 8, 4}},
               {{"PKG_TYPE", "PKG_TYPE"}}});
  t.push_back({"system",
               "NozLoc.DBF",
               {text("ID", 15), real("X_LOC"), real("Y_LOC"), real("Z_LOC"), real("LAZER_HGT"),
                real("LAZER_CTR")},
               {{"ID", "ID"}}});
  // JERK is last: the start-up upgrade that adds it to old tables looks for it there.
  t.push_back({"system",
               "MOTION.DBF",
               {text("AXIS", 10), real("VEL"), real("ACC"), real("HI_LIMIT"), real("LO_LIMIT"),
                real("SCALE"), small("KP"), small("KI"), small("KD"), small("IL"), small("KVFF"),
                count("MAX_ERROR"), small("JERK")},
               {}});
  t.push_back({"system", "FPCAM.DBF", {count("ID"), inch("X"), inch("Y")}, {{"ID", "ID"}}});
  t.push_back({"system",
               "cameraParm.DBF",
               {text("ID", 10), count("N"), coef("A"), coef("B"), coef("C"), coef("D"),
                small("THRESHOLD"), small("XC"), small("YC"), small("XL"), small("YL"),
                small("POL"), count("AREA"), count("ERROR")},
               {{"ID", "ID"}}});
  t.push_back({"system", "FIDTYPES.DBF", fiducialFields(), {{"OBJ_REF", "OBJ_REF"}}});
  t.push_back({"system",
               "retry.DBF",
               {text("TYPE", 10), logical("SWITCH"), small("PICK_TIMES"), small("FEED_TIMES"),
                logical("NEXTFEEDER"), text("MODE", 10), real("WAIT")},
               {{"TYPE", "TYPE"}}});
  t.push_back({"system", "FEEDER2.DBF", feederFields(), feederTags()});

  // --- alias "work": the current job ---
  t.push_back(
      {"work",
       "PLACE.DBF",
       {inch("X"), inch("Y"), inch("THETA"), logical("PLACE"), logical("PLACED"),
        text("SKU_NBR", 25), count("NBR"), text("KEY", 20), inch("CX1"), inch("CY1"), inch("CX2"),
        inch("CY2"), logical("FIDUCIAL"), text("DESCRIPT", 50), text("REF", 10), logical("GLUE")},
       {{"SKU_NBR", "SKU_NBR"}, {"REF", "REF"}, {"PLACEKEY", "KEY"}}});
  t.push_back({"work",
               "PANEL.DBF",
               {count("KEY"), text("NAME", 20), logical("TRANSLATED"), inch("X1P"), inch("Y1P"),
                inch("X2P"), inch("Y2P"), inch("X1_GLOBAL"), inch("Y1_GLOBAL"), inch("X2_GLOBAL"),
                inch("Y2_GLOBAL"), inch("B_THICK"), logical("DONE")},
               {{"KEY", "KEY"}}});
  t.push_back({"work",
               "OFFSET.DBF",
               {count("KEY"), text("NAME", 20), inch("X1"), inch("Y1"), inch("X2"), inch("Y2"),
                inch("ANGLE"), logical("ENABLE")},
               {{"KEY", "KEY"}}});
  // CY2 carries the ID of the feeder row used, up to node x 10000 + pocket. OFFSET is last:
  // the start-up upgrade that adds it to old tables looks for it there.
  t.push_back({"work",
               "ASSEMBLY.DBF",
               {text("KEY", 80),
                count("NBR"),
                inch("X"),
                inch("Y"),
                inch("THETA"),
                logical("PLACE"),
                inch("CX1"),
                inch("CY1"),
                inch("CX2"),
                {"CY2", 'N', 12, 0},
                logical("FIDUCIAL"),
                text("FEEDER", 10),
                text("SKU_NBR", 25),
                text("DESCRIPT", 50),
                text("REF", 10),
                logical("GLUE"),
                logical("GLUED"),
                logical("PLACED"),
                small("OFFSET")},
               {{"PLACEKEY", "KEY"}, {"NBR", "NBR"}, {"SKU_NBR", "SKU_NBR"}}});
  t.push_back({"work", "FEEDER2.DBF", feederFields(), feederTags()});
  t.push_back(
      {"work",
       "REPEATS.DBF",
       {text("KEY", 10), count("ROWS"), count("COLS"), inch("ROW_SPACE"), inch("COL_SPACE")},
       {{"KEY", "KEY"}}});
  t.push_back({"work",
               "align.DBF",
               {inch("BA1X"), inch("BA1Y"), inch("BA2X"), inch("BA2Y"), inch("GF1X"), inch("GF1Y"),
                inch("GF2X"), inch("GF2Y"), logical("TRANSLATED"), inch("THICKNESS")},
               {}});
  t.push_back(
      {"work",
       "job.dbf",
       {text("JOB", 40), text("DESC", 80), text("CUSTOMER", 40), text("ADDR1", 40),
        text("ADDR2", 40), text("CITY", 40), text("STATE", 20), text("ZIP", 10), text("TEL", 20)},
       {}});
  t.push_back({"work", "FIDTYPES.DBF", fiducialFields(), {{"OBJ_REF", "OBJ_REF"}}});
  return t;
}

DefaultRow setting(std::string id, double x, double y, double z, double t, std::string s1 = {}) {
  DefaultRow r{{{"ID", std::move(id)}, {"X", x}, {"Y", y}, {"Z", z}, {"T", t}}};
  if (!s1.empty()) r.values.emplace_back("S1", std::move(s1));
  return r;
}

DefaultRow axis(std::string name, double vel, double acc, double hi, double lo, double scale) {
  return {{{"AXIS", std::move(name)},
           {"VEL", vel},
           {"ACC", acc},
           {"HI_LIMIT", hi},
           {"LO_LIMIT", lo},
           {"SCALE", scale},
           {"KP", 200.0},
           {"KI", 5.0},
           {"KD", 1000.0},
           {"IL", 100.0},
           {"KVFF", 0.0},
           {"MAX_ERROR", 2000.0},
           {"JERK", 9000.0}}};
}

DefaultRow retry(std::string type, double pickTimes, double feedTimes, std::string mode) {
  return {{{"TYPE", std::move(type)},
           {"SWITCH", true},
           {"PICK_TIMES", pickTimes},
           {"FEED_TIMES", feedTimes},
           {"NEXTFEEDER", true},
           {"MODE", std::move(mode)},
           {"WAIT", 100.0}}};
}

DefaultRow vision(std::string ref, std::string type, std::string file, double error, double area,
                  double xl, double yl, double xc = 320, double yc = 240) {
  return {{{"OBJ_TYPE", std::move(type)},
           {"OBJ_REF", std::move(ref)},
           {"FNAME", std::move(file)},
           {"THRESHOLD", 128.0},
           {"POL", 0.0},
           {"ERROR", error},
           {"AREA", area},
           {"XL", xl},
           {"XC", xc},
           {"YL", yl},
           {"YC", yc}}};
}

// Scale of the fiducial and of the component camera, pixels per inch: "CAMPIX" and "CAM2PIX".
constexpr double kFidPixPerInch = 500;
constexpr double kCompPixPerInch = 1000;
// Smallest blob the fiducial rows compare: the usual 0.04 in round mark covers about 314 pixels
// of the fiducial camera, so a floor of 500 would never see it; 100 still drops specks.
constexpr double kFidMarkMinArea = 100;
// Where the component camera shows its reference mark (pixels): below the image centre, clear
// of any part up to about 0.35 in across, with the "FP1" search window around it alone.
constexpr double kFp1X = 320;
constexpr double kFp1Y = 440;

DefaultRow nozzle(int number, double x, double y) {
  char id[16];
  std::snprintf(id, sizeof id, "%02d", number);
  return {{{"ID", std::string(id)},
           {"X_LOC", x},
           {"Y_LOC", y},
           {"Z_LOC", -1.3},
           {"LAZER_HGT", -0.35},
           {"LAZER_CTR", 0.0}}};
}

DefaultRow calCoef(std::string id, double b) {
  return {{{"ID", std::move(id)}, {"A", 0.0}, {"B", b}, {"C", 0.0}, {"D", 0.0}}};
}

struct PackageBody {
  double length, width, thick;
};

DefaultRow package(double id, std::string name, std::string description, PackageBody body,
                   std::string mode, std::string nozzleType, double scanHeight, double bodyType,
                   std::string leadType) {
  DefaultRow r{{{"ID1", id},
                {"PKG_TYPE", std::move(name)},
                {"PKG_NAME", std::move(description)},
                {"PKG_LENGTH", body.length},
                {"PKG_WIDTH", body.width},
                {"PKG_THICK", body.thick},
                {"IMAGE_MODE", std::move(mode)},
                {"NOZZEL_TYP", std::move(nozzleType)},
                {"DELAY_PICK", 50.0},
                {"DELAY_PLAC", 50.0},
                {"VACCUM", 100.0},
                {"PREASURE", 100.0},
                {"SPEED", 1.0},
                {"PIK_OFF_X", 100.0},
                {"PIK_OFF_Y", 100.0},
                {"PIK_ADJ_X", std::string("F")},
                {"SCANHGT", scanHeight},
                {"BODY_TYPE", bodyType}}};
  if (!leadType.empty()) r.values.emplace_back("LEAD_TYPE", std::move(leadType));
  return r;
}

// Lead dimensions in thousandths of an inch; side 1 top, 2 right, 3 bottom, 4 left.
DefaultRow leadRow(double id, std::string pkg, double side, double pitch, double length,
                   double width, double count) {
  return {{{"ID1", id},
           {"PKG_TYPE", std::move(pkg)},
           {"ROW", side},
           {"LEAD_PITCH", pitch},
           {"LEADLENGTH", length},
           {"LEADWIDTH", width},
           {"REAL_NBR", count}}};
}

DefaultRow part(std::string sku, std::string pkg, std::string value, double id) {
  DefaultRow r{
      {{"SKU_NBR", std::move(sku)}, {"PKG_TYPE", std::move(pkg)}, {"ID1", id}, {"PLACE", false}}};
  if (!value.empty()) r.values.emplace_back("PKG_VALUE", std::move(value));
  return r;
}

// A package's inspection window as the package editor makes it.
DefaultRow packageVision(std::string pkg, double xl = 200, double yl = 200) {
  return {{{"OBJ_TYPE", pkg},
           {"OBJ_REF", pkg},
           {"FNAME", pkg},
           {"THRESHOLD", 128.0},
           {"POL", 0.0},
           {"AREA", 5.0},
           {"ERROR", 10.0},
           {"XL", xl},
           {"XC", 320.0},
           {"YL", yl},
           {"YC", 240.0}}};
}

DefaultRow calTarget(double id, std::string sku, double x, double y, double pitch) {
  return {{{"ID", id},
           {"SKU_NBR", std::move(sku)},
           {"PP_X", x},
           {"PP_Y", y},
           {"PP_Z", -1.25},
           {"ORENTATION", 0.0},
           {"PITCH", pitch},
           {"COUNT", 1.0},
           {"STAT", std::string("0")}}};
}

std::vector<TableDefaults> buildDefaults(const ProgramProfile& profile) {
  std::vector<TableDefaults> d;
  // The system fiducial lies at (9.5, 10.5); the fiducial camera, 1.5 in and 0.5 in from the
  // head ("CAMOFF"), sees it centred with the head at (11, 11). Each program stores the
  // position it means by "SYSFIDUCIAL".
  const double camOffX = 1.5, camOffY = 0.5;
  const double sysFidX = profile.systemFiducialIsMark ? 11.0 - camOffX : 11.0;
  const double sysFidY = profile.systemFiducialIsMark ? 11.0 - camOffY : 11.0;
  // Geometry of the simulated machine: X and Y are zeroed 12.5 in and 12.3 in inside their home
  // switches, Z is 0 at the top and negative downwards, so the work area lies below the home
  // corner. The system fiducial sits near that corner, where homing can see it.
  d.push_back(
      {"system",
       "SYSSET.DBF",
       {setting("CAMOFF", camOffX, camOffY, 0, 0), setting("CAMPIX", 500, 500, 0, 0),
        setting("CAMCORDS", 0, 0, 0, 0),           setting("CAM2COORDS", 8.0, -3.0, -0.9, 0),
        setting("CAM2PIX", 1000, 1000, 0, 0),      setting("LAZOFF", 0, 0, 0, 0),
        setting("LASERANGLE", 0, 0, 0, 0),         setting("LASERSET", 0, 0, 0, 0, "LP"),
        setting("ELECTRIC1", 0, 0, -1.0, 0),       setting("VIBS1", 0, 0, -1.0, 0),
        setting("TRAY1", 0, 0, -1.0, 0),           setting("BRDBASE", 0, 0, -1.2, 0),
        setting("BRDTHICK", 0, 0, 0.062, 0),       setting("GLUEOFF", 1.0, -1.0, 0, 0.5),
        setting("GLUESET", 0.01, 100, 100, -1.2),  setting("TRASHCORD", 10.0, -2.0, 0, 0),
        setting("PARKHEAD", 0, 0, 0, 0),           setting("SYSFIDUCIAL", sysFidX, sysFidY, 0, 0),
        setting("FPFIDUCIAL", kFp1X, kFp1Y, 0, 0),  setting("HEADHGT", 0, 0, -0.45, 0),
        setting("VACUUM", 10000, 0, 0, 0)}});
  // "GLUEDELAY", "TRAYFORMAT" and the work fiducial row "R1" are left to the start-up upgrades,
  // which add them to old and new installations alike.
  // Axes 1 to 4 in physical order: X, Y (inches), Z (inches), T (degrees).
  d.push_back({"system",
               "MOTION.DBF",
               {axis("X", 20, 200, 12.4, -8.0, 8000), axis("Y", 20, 200, 12.2, -8.0, 8000),
                axis("Z", 10, 100, 0.0, -1.6, 16000), axis("T", 720, 3600, 720, -720, 100)}});
  d.push_back({"system",
               "retry.DBF",
               {retry("ELECTRIC", 3, 2, "PAUSE"), retry("STICK", 3, 0, "PAUSE"),
                retry("TRAY", 2, 3, "PAUSE"), retry("LASER", 2, 0, "PAUSE"),
                retry("VISION", 2, 0, "PAUSE")}});
  d.push_back({"system",
               "FIDTYPES.DBF",
               {vision("SF", "System Fiducial", "SF", 2500, kFidMarkMinArea, 150, 150),
                vision("FP1", "Fine Pitch Fiducial", "FP1", 2500, 500, 80, 70, kFp1X, kFp1Y),
                vision("CALA", "Target Comp. Camera", "CALA", 2500, 500, 360, 360),
                vision("CALB", "Target Fid. Camera", "CALB", 2500, 500, 200, 200),
                vision("CALDOT", "Calibration Dot", "CALDOT", 1000, 50, 100, 100),
                vision("CALGRID", "Dot Grid", "CALGRID", 1000, 20, 600, 440),
                vision("CALCR", "Nozzle Tip", "CALCR", 1000, 100, 200, 200)}});
  d.push_back({"work",
               "FIDTYPES.DBF",
               {vision("G1", "Global 1", "G1", 2500, kFidMarkMinArea, 150, 150),
                vision("G2", "Global 2", "G2", 2500, kFidMarkMinArea, 150, 150),
                vision("A1", "Alignment 1", "A1", 1500, 100, 150, 150),
                vision("A2", "Alignment 2", "A2", 1500, 100, 150, 150),
                vision("C", "Component", "Comp", 1000, 100, 100, 100)}});
  // The nozzle changer: two columns of five pockets 0.625 in apart beside its locating pin at
  // (-3, 4), clear of the feeders and the board.
  {
    TableDefaults nozzles{"system", "NozLoc.DBF", {}};
    for (int i = 1; i <= 10; ++i) {
      const double x = -3.0 + (i <= 5 ? 0.625 : 1.8125);
      nozzles.rows.push_back(nozzle(i, x, 4.0 - 0.625 * ((i - 1) % 5)));
    }
    d.push_back(std::move(nozzles));
  }
  // Straight-line calibration from the cameras' scale: what the calibration loaders would write
  // for missing rows, so that the first start finds them.
  d.push_back(
      {"system",
       "cameraParm.DBF",
       {calCoef("FIDUCIALX", -1 / kFidPixPerInch), calCoef("FIDUCIALY", -1 / kFidPixPerInch),
        calCoef("iFIDUCIALX", -kFidPixPerInch), calCoef("iFIDUCIALY", -kFidPixPerInch),
        calCoef("COMPONENTX", 1 / kCompPixPerInch), calCoef("COMPONENTY", -1 / kCompPixPerInch),
        calCoef("iCOMPX", kCompPixPerInch), calCoef("iCOMPY", -kCompPixPerInch)}});
  // Calibration targets beside the nozzle changer: 2 where the target is picked, 3 where the
  // laser calibration places it, 4 the component camera's dot plate (PITCH is its thickness).
  d.push_back({"system",
               "FEEDER2.DBF",
               {calTarget(2, "CALTARGET", -2.0, 0.0, 1), calTarget(3, "CALTARGET", -2.0, -1.0, 1),
                calTarget(4, "DOTPLATE", -3.0, -1.0, 0.06)}});
  // The library of the demonstration job (two chip parts, a transistor, an 8-lead SOIC) and of
  // the calibration targets. Nozzle types are IDs of NozLoc.DBF. The calibration target shows
  // the component camera a 0.24 in face (240 of the 360 pixels of "CALA") and the fiducial camera
  // a 0.18 in one (90 of the 200 pixels of "CALB", above the older program's 5000-pixel floor),
  // so that either camera sees it whole with the settings a little off.
  d.push_back(
      {"system",
       "CMPLIB.DBF",
       {package(1, "0805", "Chip 0805", {0.08, 0.05, 0.02}, "L", "01", 0.01, 1, ""),
        package(2, "SOT23", "SOT-23", {0.114, 0.052, 0.04}, "L", "01", 0.02, 2, "G"),
        package(3, "SOIC8", "SOIC-8 150 mil", {0.193, 0.154, 0.06}, "C", "02", 0.03, 3, "G"),
        package(6, "SOD123", "SOD-123", {0.106, 0.063, 0.043}, "C2", "01", 0.02, 2, ""),
        package(4, "CALTARGET", "Calibration target", {0.24, 0.18, 0.06}, "O", "03", 0.03, 0, ""),
        package(5, "DOTPLATE", "Dot grid plate", {0.6, 0.6, 0.06}, "O", "03", 0.03, 0, "")}});
  d.push_back({"system",
               "RLEADS.DBF",
               {leadRow(1, "SOT23", 1, 74.8, 20, 16, 2), leadRow(2, "SOT23", 3, 0, 20, 16, 1),
                leadRow(3, "SOIC8", 2, 50, 41, 17, 4), leadRow(4, "SOIC8", 4, 50, 41, 17, 4)}});
  d.push_back({"system",
               "SKULIB.DBF",
               {part("R10K", "0805", "10K", 1), part("C100N", "0805", "100nF", 2),
                part("Q2N7002", "SOT23", "2N7002", 3), part("U358", "SOIC8", "LM358", 4),
                part("CALTARGET", "CALTARGET", "", 5), part("DOTPLATE", "DOTPLATE", "", 6),
                part("D1N4148", "SOD123", "1N4148", 7)}});
  d.push_back({"system",
               "VISION.DBF",
               // The op-amp's window holds its lead tips (0.275 in across at 1000 pixels per
               // inch) at either layout with room for its offset on the nozzle, and stays clear
               // of the reference mark below it.
               {packageVision("0805"), packageVision("SOT23"), packageVision("SOIC8", 400, 340),
                packageVision("SOD123")}});
  return d;
}

}  // namespace

const std::vector<TableSchema>& tableSchemas() {
  static const std::vector<TableSchema> schemas = buildSchemas();
  return schemas;
}

const TableSchema* findTableSchema(std::string_view alias, std::string_view fileName) {
  for (const auto& t : tableSchemas()) {
    if (equalsNoCase(t.alias, alias) && equalsNoCase(t.fileName, fileName)) return &t;
  }
  return nullptr;
}

const std::vector<TableDefaults>& defaultRows() {
  static const std::vector<TableDefaults> harnwick =
      buildDefaults(ProgramProfile::forProgram(Program::harnwick));
  static const std::vector<TableDefaults> tessarund =
      buildDefaults(ProgramProfile::forProgram(Program::tessarund));
  return programProfile().program == Program::tessarund ? tessarund : harnwick;
}

std::string indexFileName(const TableSchema& table) {
  std::string stem = table.fileName.substr(0, table.fileName.rfind('.'));
  return stem + ".MDX";
}

std::vector<std::string> defaultWorkfileNames() {
  std::vector<std::string> names;
  for (const auto& t : tableSchemas()) {
    if (t.alias != "work") continue;
    names.push_back(t.fileName);
    if (!t.tags.empty()) names.push_back(indexFileName(t));
  }
  for (const char* image : {"G1", "G2", "A1", "A2", "Comp", "R1"}) names.emplace_back(image);
  return names;
}

}  // namespace machine
