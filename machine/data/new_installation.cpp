#include "machine/data/new_installation.h"

#include <cmath>
#include <random>
#include <set>
#include <type_traits>
#include <variant>

#include "machine/data/feeder_pictures.h"
#include "machine/data/job_archive.h"
#include "machine/data/program_profile.h"
#include "machine/data/simulated_truth.h"
#include "machine/data/text_compare.h"
#include "platform/dbase/alias.h"
#include "platform/imaging/reference_file.h"

namespace machine {
namespace fs = std::filesystem;
using platform::dbase::Cursor;

namespace {

void setValue(Cursor& table, const std::string& name, const FieldValue& value) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string>) {
          table.setString(name, v);
        } else if constexpr (std::is_same_v<V, double>) {
          table.setDouble(name, v);
        } else {
          table.setBool(name, v);
        }
      },
      value);
}

void appendRows(const fs::path& file, const std::vector<DefaultRow>& rows,
                const std::vector<std::string>& leftOut) {
  auto table = Cursor::openFile(file);
  for (const auto& row : rows) {
    table->append();
    for (const auto& [name, value] : row.values) {
      bool skipped = false;
      for (const auto& f : leftOut) skipped = skipped || equalsNoCase(f, name);
      if (!skipped) setValue(*table, name, value);
    }
    table->post();
  }
  table->flush();
}

const std::vector<DefaultRow>* rowsOf(const std::vector<TableDefaults>& all, std::string_view alias,
                                      std::string_view fileName) {
  for (const auto& d : all) {
    if (equalsNoCase(d.alias, alias) && equalsNoCase(d.fileName, fileName)) return &d.rows;
  }
  return nullptr;
}

// A value of a settings row as a new installation writes it.
double defaultSetting(const std::string& id, const std::string& field) {
  const auto* rows = rowsOf(defaultRows(), "system", "SYSSET.DBF");
  for (const auto& row : rows ? *rows : std::vector<DefaultRow>{}) {
    const FieldValue* key = nullptr;
    const FieldValue* value = nullptr;
    for (const auto& [name, v] : row.values) {
      if (name == "ID") key = &v;
      if (name == field) value = &v;
    }
    if (key && std::get<std::string>(*key) == id && value) return std::get<double>(*value);
  }
  throw InstallationError("The default settings lack " + id + " " + field);
}

// Creates the table when its folder has no file of that name; true when it did.
bool createTableIfMissing(const fs::path& folder, const TableSchema& schema) {
  const fs::path existing = platform::dbase::findTableFile(folder, schema.fileName);
  std::error_code ec;
  if (fs::exists(existing, ec)) return false;
  std::vector<platform::dbase::FieldDef> fields;
  const auto leftOut = fieldsAddedByUpgrades(schema);
  for (auto& f : fieldDefs(schema)) {
    bool skipped = false;
    for (const auto& name : leftOut) skipped = skipped || equalsNoCase(name, f.name);
    if (!skipped) fields.push_back(std::move(f));
  }
  platform::dbase::createTable(folder / schema.fileName, std::move(fields), indexDefs(schema));
  return true;
}

// --- the demonstration job ----------------------------------------------------------------
//
// One board product made on a carrier of two panels side by side, each with its global
// fiducials at its lower left and upper right corner (machine X 5.2 .. 10, Y 5.1 .. 7.9). The
// job is translated: the place table holds board coordinates with the origin at global fiducial
// 1 and the alignment marks on the line of the panel's lower edge. Each panel's fiducial mode
// is "Auto", so a run measures both panels. The parts come from one electric feeder module
// (node 1) in front of the board.

struct DemoPanel {
  double x1, y1, x2, y2;  // global fiducials 1 and 2, machine coordinates
};
constexpr DemoPanel kDemoPanels[] = {{5.2, 5.1, 7.4, 7.9}, {7.8, 5.1, 10.0, 7.9}};
constexpr double kBoardThickness = 0.062;

struct DemoPlacement {
  const char* ref;
  const char* part;
  double x, y, theta;
  const char* description;
};
constexpr DemoPlacement kDemoPlacements[] = {{"R1", "R10K", 0.40, 0.50, 0, "Resistor 10K"},
                                             {"R2", "R10K", 0.40, 0.90, 0, "Resistor 10K"},
                                             {"R3", "R10K", 0.40, 1.30, 90, "Resistor 10K"},
                                             {"R4", "R10K", 0.40, 1.70, 90, "Resistor 10K"},
                                             {"C1", "C100N", 0.90, 0.50, 0, "Capacitor 100nF"},
                                             {"C2", "C100N", 0.90, 0.90, 0, "Capacitor 100nF"},
                                             {"C3", "C100N", 0.90, 1.30, 180, "Capacitor 100nF"},
                                             {"C4", "C100N", 0.90, 1.70, 270, "Capacitor 100nF"},
                                             {"Q1", "Q2N7002", 1.50, 0.60, 0, "Transistor 2N7002"},
                                             {"Q2", "Q2N7002", 1.50, 1.20, 90, "Transistor 2N7002"},
                                             {"U1", "U358", 1.50, 2.00, 0, "Dual op-amp LM358"},
                                             {"U2", "U358", 0.70, 2.30, 90, "Dual op-amp LM358"}};

struct DemoFeeder {
  int slot;
  const char* part;
  const char* nozzleType;  // of the part's package
};
constexpr DemoFeeder kDemoFeeders[] = {
    {1, "R10K", "01"}, {2, "C100N", "01"}, {3, "Q2N7002", "01"}, {4, "U358", "02"}};
constexpr int kDemoFeederNode = 1;
struct DemoTray {
  int node, cols, rows;
  double x, y, colSpace, rowSpace;  // pocket 1 and the pitch
  const char* part;
  const char* nozzleType;
};
constexpr DemoTray kDemoTray{33, 2, 2, 4.0, -5.0, 0.4, 0.4, "U358", "02"};

std::vector<TableDefaults> demoJobRows(const std::string& archivePath, size_t jobWidth) {
  std::vector<TableDefaults> t;
  TableDefaults place{"work", "PLACE.DBF", {}};
  int key = 1;
  for (const auto& p : kDemoPlacements) {
    char keyText[16];
    std::snprintf(keyText, sizeof keyText, "%04d", key++);
    // PLACE and GLUE are stored inverted: False places the part, True skips the glue dot.
    place.rows.push_back({{{"X", p.x},
                           {"Y", p.y},
                           {"THETA", p.theta},
                           {"PLACE", false},
                           {"PLACED", false},
                           {"SKU_NBR", std::string(p.part)},
                           {"NBR", 0.0},
                           {"KEY", std::string(keyText)},
                           {"FIDUCIAL", false},
                           {"DESCRIPT", std::string(p.description)},
                           {"REF", std::string(p.ref)},
                           {"GLUE", true}}});
  }
  t.push_back(std::move(place));

  TableDefaults panels{"work", "PANEL.DBF", {}};
  double n = 1;
  for (const auto& p : kDemoPanels) {
    panels.rows.push_back({{{"KEY", n},
                            {"NAME", std::string("B").append(std::to_string(int(n)))},
                            {"TRANSLATED", false},
                            {"X1_GLOBAL", p.x1},
                            {"Y1_GLOBAL", p.y1},
                            {"X2_GLOBAL", p.x2},
                            {"Y2_GLOBAL", p.y2},
                            {"B_THICK", kBoardThickness},
                            {"DONE", false}}});
    n += 1;
  }
  t.push_back(std::move(panels));
  t.push_back({"work",
               "REPEATS.DBF",
               {{{{"KEY", std::string("PANEL")},
                  {"ROWS", 1.0},
                  {"COLS", 2.0},
                  {"ROW_SPACE", 0.0},
                  {"COL_SPACE", kDemoPanels[1].x1 - kDemoPanels[0].x1}}},
                {{{"KEY", "TRAY" + std::to_string(kDemoTray.node)},
                  {"ROWS", double(kDemoTray.rows)},
                  {"COLS", double(kDemoTray.cols)},
                  {"ROW_SPACE", kDemoTray.rowSpace},
                  {"COL_SPACE", kDemoTray.colSpace}}}}});

  // Taught on panel 1: alignment marks and global fiducials, translated to board coordinates.
  const DemoPanel& first = kDemoPanels[0];
  t.push_back({"work",
               "align.DBF",
               {{{{"BA1X", 0.0},
                  {"BA1Y", 0.0},
                  {"BA2X", first.x2 - first.x1},
                  {"BA2Y", 0.0},
                  {"GF1X", 0.0},
                  {"GF1Y", 0.0},
                  {"GF2X", first.x2 - first.x1},
                  {"GF2Y", first.y2 - first.y1},
                  {"TRANSLATED", true},
                  {"THICKNESS", kBoardThickness}}}}});

  TableDefaults feeders{"work", "FEEDER2.DBF", {}};
  for (const auto& f : kDemoFeeders) {
    feeders.rows.push_back({{{"ID", double(10000 + kDemoFeederNode * 100 + f.slot)},
                             {"POSITION", 0.0},
                             {"NODE", double(kDemoFeederNode)},
                             {"SLOT", double(f.slot)},
                             {"SKU_NBR", std::string(f.part)},
                             {"PP_X", 1.0 + 0.7 * (f.slot - 1)},
                             {"PP_Y", -4.0},
                             {"PP_Z", defaultSetting("ELECTRIC1", "Z")},
                             {"ORENTATION", 0.0},
                             {"PITCH", 1.0},
                             {"COUNT", 500.0},
                             {"NOZZEL_TYP", std::string(f.nozzleType)},
                             {"STATE", 0.0},
                             {"STAT", std::string("0")}}});
  }
  // A tray of the op-amp beside the feeder module: 2 x 2 pockets, column 1 first, keyed
  // node x 10000 + (column - 1) x rows + (row - 1).
  for (int col = 1; col <= kDemoTray.cols; ++col) {
    for (int row = 1; row <= kDemoTray.rows; ++row) {
      const int pocket = (col - 1) * kDemoTray.rows + (row - 1);
      feeders.rows.push_back({{{"ID", double(kDemoTray.node * 10000 + pocket)},
                               {"POSITION", 0.0},
                               {"NODE", double(kDemoTray.node)},
                               {"SLOT", double(pocket + 1)},
                               {"SKU_NBR", std::string(kDemoTray.part)},
                               {"PP_X", kDemoTray.x + kDemoTray.colSpace * (col - 1)},
                               {"PP_Y", kDemoTray.y - kDemoTray.rowSpace * (row - 1)},
                               {"PP_Z", defaultSetting("TRAY1", "Z")},
                               {"ORENTATION", 0.0},
                               {"PITCH", 0.0},
                               {"COUNT", 1.0},
                               {"NOZZEL_TYP", std::string(kDemoTray.nozzleType)},
                               {"STATE", 0.0},
                               {"STAT", std::string("0")}}});
    }
  }
  t.push_back(std::move(feeders));

  // Row 1 the customer information, row 2 the archive the job was saved in, as the installation
  // records it (relative to its jobs folder). A record longer than the column would be cut; it
  // is left empty then, and the first start offers to save the job.
  DefaultRow saved;
  if (archivePath.size() <= jobWidth) saved.values.emplace_back("JOB", archivePath);
  t.push_back({"work",
               "job.dbf",
               {{{{"JOB", std::string("DEMO-1")},
                  {"DESC", std::string("Demonstration board: two panels, twelve placements")},
                  {"CUSTOMER", std::string("Demonstration")}}},
                saved}});
  return t;
}

// A round mark of `diameter` inches as a camera of `pixelsPerInch` sees it.
platform::imaging::ReferenceShape roundMark(double diameter, double pixelsPerInch) {
  const double r = diameter * pixelsPerInch / 2;
  const double cx = platform::imaging::kFrameWidth / 2.0;
  const double cy = platform::imaging::kFrameHeight / 2.0;
  std::vector<platform::imaging::Run> runs;
  for (int y = int(std::floor(cy - r)); y <= int(std::ceil(cy + r)); ++y) {
    const double dy = y + 0.5 - cy;
    if (std::abs(dy) > r) continue;
    const double half = std::sqrt(r * r - dy * dy);
    const int x0 = int(std::ceil(cx - half - 0.5));
    const int x1 = int(std::floor(cx + half - 0.5));
    if (x1 >= x0) runs.push_back({uint16_t(x0), uint16_t(y), uint16_t(x1 - x0 + 1)});
  }
  return platform::imaging::shapeFromRuns(runs);
}

// The marks of the simulated machine and of the usual boards are 0.04 in round.
constexpr double kMarkDiameter = 0.04;

constexpr double kRejectMarkDiameter = 0.06;

void writeMarkIfMissing(const fs::path& file, double pixelsPerInch,
                        double diameter = kMarkDiameter) {
  std::error_code ec;
  if (fs::exists(file, ec)) return;
  platform::imaging::writeReferenceFile(file, roundMark(diameter, pixelsPerInch));
}

void writeDemoJob(const Installation& inst, const std::set<std::string>& createdWorkTables) {
  const TableSchema* job = findTableSchema("work", "job.dbf");
  size_t jobWidth = 0;
  for (const auto& f : job->fields) {
    if (f.name == "JOB") jobWidth = size_t(f.length);
  }
  for (const auto& d : demoJobRows(inst.jobRecord(demoJobArchive(inst)), jobWidth)) {
    if (!createdWorkTables.count(d.fileName)) continue;
    appendRows(platform::dbase::findTableFile(inst.workFolder(), d.fileName), d.rows, {});
  }
  // Reference shapes of the job's fiducial rows (FNAME of G1, G2, A1, A2 and C), all seen by
  // the fiducial camera.
  const double fidScale = defaultSetting("CAMPIX", "X");
  for (const char* name : {"G1", "G2", "A1", "A2", "Comp"}) {
    writeMarkIfMissing(inst.workFolder() / name, fidScale);
  }
  // And the reject mark's, for the row "R1" the start-up upgrade gives the job: without it every
  // reject mark would go unfound. Its minimum area (500 pixels) asks for a larger mark than a
  // fiducial, as reject marks usually are.
  if (programProfile().rejectMarkCheck)
    writeMarkIfMissing(inst.workFolder() / "R1", fidScale, kRejectMarkDiameter);
  const fs::path archive = demoJobArchive(inst);
  std::error_code ec;
  if (fs::exists(archive, ec)) return;
  std::vector<std::string> missing;
  saveJobArchive(archive, inst.workFolder(), readWorkfileList(inst.workfileCfg()),
                 [&](const std::string& m) { missing.push_back(m); });
  if (!missing.empty()) {
    fs::remove(archive, ec);
    throw InstallationError("The demonstration job is incomplete: " + missing.front());
  }
}

}  // namespace

fs::path demoJobArchive(const Installation& installation) {
  return installation.jobsFolder() / (std::string(kDemoJobName) + ".zip");
}

bool hasInstallation(const fs::path& home) {
  std::error_code ec;
  return fs::exists(home / "installation.ini", ec);
}

std::vector<platform::dbase::FieldDef> fieldDefs(const TableSchema& table) {
  std::vector<platform::dbase::FieldDef> out;
  for (const auto& f : table.fields) {
    out.push_back({f.name, f.type, uint8_t(f.length), uint8_t(f.decimals), 0});
  }
  return out;
}

std::vector<platform::dbase::IndexDef> indexDefs(const TableSchema& table) {
  std::vector<platform::dbase::IndexDef> out;
  for (const auto& t : table.tags) out.push_back({t.name, t.expression, "", false, false});
  return out;
}

std::vector<std::string> fieldsAddedByUpgrades(const TableSchema& table) {
  if (equalsNoCase(table.alias, "system") && equalsNoCase(table.fileName, "MOTION.DBF")) {
    return {"JERK"};
  }
  // The older program has no upgrade that adds OFFSET, yet builds and runs with it: its new
  // installations get the field at once.
  if (equalsNoCase(table.alias, "work") && equalsNoCase(table.fileName, "ASSEMBLY.DBF") &&
      !programProfile().olderUpgrades) {
    return {"OFFSET"};
  }
  return {};
}

Installation createNewInstallation(const fs::path& home) {
  const bool hadIni = hasInstallation(home);
  try {
    Installation inst = writeDefaultInstallation(home, defaultWorkfileNames());
    // Before any table: the folder of the other program is refused as it is.
    claimInstallation(inst);
    std::set<std::string> createdWork;
    for (const auto& schema : tableSchemas()) {
      if (!programProfile().cameraCalibrationTables &&
          (equalsNoCase(schema.fileName, "cameraParm.DBF") ||
           equalsNoCase(schema.fileName, "FPCAM.DBF"))) {
        continue;  // a program without lens correction never opens them
      }
      const fs::path folder = inst.aliasFolder(schema.alias);
      if (!createTableIfMissing(folder, schema)) continue;
      if (equalsNoCase(schema.alias, "work")) createdWork.insert(schema.fileName);
      if (const auto* rows = rowsOf(defaultRows(), schema.alias, schema.fileName)) {
        appendRows(platform::dbase::findTableFile(folder, schema.fileName), *rows,
                   fieldsAddedByUpgrades(schema));
      }
    }
    // The system fiducial (fiducial camera) and the fine-pitch reference mark (component
    // camera) that homing and the camera calibration look for.
    writeMarkIfMissing(inst.systemFolder() / "SF", defaultSetting("CAMPIX", "X"));
    writeMarkIfMissing(inst.systemFolder() / "FP1", defaultSetting("CAM2PIX", "X"));
    writeFeederPicturesIfMissing(inst.lampBitmap(true).parent_path(), inst.workFolder());
    // The simulated machine each new installation runs on, a little off its settings.
    const fs::path truth = simulatedTruthFile(inst.systemFolder());
    std::error_code ec;
    // Each new installation draws its own machine; the seed is written in the file.
    if (!fs::exists(truth, ec)) {
      writeSimulatedTruth(truth, seedSimulatedTruth(std::random_device{}()));
    }
    if (createdWork.count("PLACE.DBF")) writeDemoJob(inst, createdWork);
    return inst;
  } catch (...) {
    if (!hadIni) {
      std::error_code ec;
      fs::remove(home / "installation.ini", ec);
    }
    throw;
  }
}

Installation openOrCreateInstallation(const fs::path& home) {
  if (!hasInstallation(home)) return createNewInstallation(home);
  Installation inst = loadInstallation(home);
  claimInstallation(inst);
  return inst;
}

void setInstallationAliases(const Installation& installation) {
  platform::dbase::setAlias("system", installation.systemFolder());
  platform::dbase::setAlias("work", installation.workFolder());
  platform::dbase::setAlias("WrkIndex", installation.workIndexFolder());
}

}  // namespace machine
