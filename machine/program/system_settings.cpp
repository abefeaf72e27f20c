#include "machine/program/system_settings.h"

#include "machine/data/run_state.h"
#include "machine/data/settings.h"
#include "machine/motion/motion.h"

namespace machine {

using platform::dataset::Field;

std::string laserTypeText(const std::string& stored) {
  if (stored == "LP") return "Low Profile Laser";
  if (stored == "HD") return "High Density Laser";
  return "";
}

std::string laserTypeValue(const std::string& entered) {
  if (entered == "Low Profile Laser") return "LP";
  if (entered == "High Density Laser") return "HD";
  return "";
}

namespace {

// How a setting's values come in: typed into the edits, also read from the head position by
// "Read", or chosen in the laser-type combo box, which replaces the edits and takes their first
// label.
enum class Entry { Typed, ReadHead, LaserCombo };
using enum Entry;

// Each edit is shown where its label is set.
constexpr SettingView setting(int tag, const char* key, std::array<const char*, 4> labels,
                              Entry entry) {
  const bool edits = entry != LaserCombo;
  auto shown = [&](size_t i) { return edits && labels[i][0] != '\0'; };
  return {.tag = tag,
          .key = key,
          .labels = labels,
          .showX = shown(0),
          .showY = shown(1),
          .showT = shown(2),
          .showZ = shown(3),
          .combo = entry == LaserCombo,
          .read = entry == ReadHead};
}

const SettingView kSettings[] = {
    setting(1, "CAMOFF", {"X offset", "Y offset", "", ""}, Typed),
    setting(2, "LAZOFF", {"X offset", "Y offset", "", ""}, Typed),
    setting(4, "CAMPIX", {"X pixels/inch", "Y pixels/inch", "", ""}, Typed),
    setting(5, "BRDBASE", {"", "", "", "Base Height"}, ReadHead),
    setting(6, "GLUEOFF", {"X Offset", "Y Offset", "Travel Hgt.", ""}, ReadHead),
    setting(7, "TRASHCORD", {"X Cord.", "Y Cord.", "", ""}, ReadHead),
    setting(11, "PARKHEAD", {"X Cord.", "Y Cord.", "", ""}, ReadHead),
    setting(12, "LASERANGLE", {"", "", "Laser Angle", ""}, Typed),
    setting(13, "CAM2COORDS", {"X Cord.", "Y Cord.", "Camera Angle", ""}, ReadHead),
    setting(14, "CAM2PIX", {"X pixels/inch", "Y pixels/inch", "", ""}, Typed),
    setting(15, "ELECTRIC1", {"", "", "", "Pick Height"}, Typed),
    setting(16, "VIBS1", {"", "", "", "Pick Height"}, Typed),
    setting(17, "TRAY1", {"", "", "", "Pick Height"}, Typed),
    setting(20, "SYSFIDUCIAL", {"X Cord.", "Y Cord.", "", ""}, ReadHead),
    setting(51, "BRDTHICK", {"", "", "", "Board Thickness"}, Typed),
    setting(100, "LASERSET", {"Laser Type", "", "", ""}, LaserCombo),
    setting(101, "HEADHGT", {"", "", "", "Travel Height"}, ReadHead),
    setting(160, "GLUESET",
            {"Default Glue Hgt.", "Default Time", "Glue BoardBase Hgt.", "HeadSpeed"}, Typed),
};

// Runs `work` on the settings cursor and puts the table back on the row it was on.
template <typename Work>
auto keepingRow(platform::dataset::Table& t, Work work) {
  t.checkBrowseMode();
  const auto mark = t.bookmark();
  struct Back {
    platform::dataset::Table& t;
    platform::dataset::Bookmark mark;
    ~Back() {
      if (mark.valid() && t.bookmarkValid(mark)) {
        t.cursor().gotoRecord(mark.recno);
      } else {
        t.cursor().first();
      }
    }
  } back{t, mark};
  return work(t.cursor());
}

}  // namespace

const SettingView* settingForTag(int tag) {
  for (const auto& s : kSettings) {
    if (s.tag == tag) return &s;
  }
  return nullptr;
}

int settingTagOfPage(int pageTag) {
  switch (pageTag) {
    case 1:
      return 1;  // "Camera Offset to Head"
    case 3:
      return 12;  // "Laser Angle"
    case 5:
      return 5;  // "Board Base Height"
    case 13:
      return 13;  // "Cam 2 Coordinates"
    case 15:
      return 15;  // "Electric Feeder Pick Height"
    default:
      return 0;
  }
}

SystemSettingsTables::SystemSettingsTables() {
  Table1.setDatabaseName("system");
  Table1.setTableName("sysset.dbf");
  Table1.setIndexName("ID");
  Table1.setTag(9);
  DataSource1.setTable(&Table1);
}

void SystemSettingsTables::open() {
  Table1.open();
  if (handlersInstalled_) return;
  handlersInstalled_ = true;
  Field& s1 = Table1.fieldByName("S1");
  s1.setOnGetText([](const Field& f, bool) { return laserTypeText(f.asString()); });
  s1.setOnSetText([](Field& f, const std::string& text) { f.setAsString(laserTypeValue(text)); });
  for (const char* name : {"X", "Y"}) Table1.fieldByName(name).setDisplayFormat("#.0000");
}

const SettingView* SystemSettingsTables::chooseSetting(int tag) {
  const SettingView* view = settingForTag(tag);
  if (!view) return nullptr;
  if (!Table1.active()) open();
  if (!Table1.findKey(std::string(view->key))) {
    Table1.append();
    Table1.fieldByName("ID").setAsString(view->key);
    Table1.post();
    Table1.findKey(std::string(view->key));
  }
  return view;
}

SystemSettingsTables::Row SystemSettingsTables::read(const std::string& key) {
  if (!Table1.active()) open();
  return keepingRow(Table1, [&](platform::dbase::Cursor& c) {
    Row r;
    r.found = getSysdata(key, r, c);
    return r;
  });
}

LaserSettings SystemSettingsTables::laserType() {
  if (!Table1.active()) open();
  return keepingRow(Table1, [](platform::dbase::Cursor& c) { return readLaserType(c); });
}

void SystemSettingsTables::purgeVacuum(IoCard& card) {
  if (!Table1.active()) open();
  Table1.first();
  long n = 10000;
  if (Table1.findKey(std::string("VACUUM"))) {
    n = long(Table1.fieldByName("X").asFloat());
  } else {
    Table1.append();
    Table1.fieldByName("ID").setAsString("VACUUM");
    Table1.fieldByName("X").setAsFloat(10000);
    Table1.post();
  }
  auto count = [n] {
    // A counted busy loop, as long as the row asks; the volatile store keeps it from being
    // optimised away.
    volatile long last = 0;
    for (long i = 1; i <= n; ++i) last = i;
    return long(last);
  };
  for (int pulse = 0; pulse < 3; ++pulse) {
    count();
    card.setVacuum1(true);
    count();
    card.setVacuum1(false);
  }
}

bool SystemSettingsTables::readHead(int tag, MotionLayer& motion, platform::hw::UiServices& ui) {
  HeadPosition head;
  if (!motion.readAxisChecked(kAxisX, head.x) || !motion.readAxisChecked(kAxisY, head.y) ||
      !motion.readAxisChecked(kAxisZ, head.z)) {
    ui.showMessage(kHeadNotRead);
    return false;
  }
  const bool stored = storeHeadPosition(tag, head, ui);
  motion.moveZTo(0);  // the head goes up
  return stored;
}

bool SystemSettingsTables::storeHeadPosition(int tag, const HeadPosition& head,
                                             platform::hw::UiServices& ui) {
  const SettingView* view = settingForTag(tag);
  if (!view || !view->read) return false;
  // Looked up before the edit starts: the look-up moves the table's cursor and back.
  std::array<double, 2> cameraPoint{head.x, head.y};
  if (tag == 7 || tag == 11) {
    const Row off = read("CAMOFF");
    if (!off.found) ui.showMessage("Camera Offset Not Found");
    cameraPoint = {head.x - off.X, head.y - off.Y};
  }
  auto set = [&](const char* field, double v) { Table1.fieldByName(field).setAsFloat(v); };
  Table1.edit();
  switch (tag) {
    case 5:  // "BRDBASE"
      set("Z", head.z);
      break;
    case 6:  // "GLUEOFF": its T is the glue travel height
      set("T", head.z);
      break;
    case 7:   // "TRASHCORD"
    case 11:  // "PARKHEAD"
      set("X", cameraPoint[0]);
      set("Y", cameraPoint[1]);
      set("Z", head.z);
      break;
    case 20:  // "SYSFIDUCIAL"
      // Homing centres the camera on the system fiducial with the head standing at this
      // position, so the head position itself is stored: the camera point would move the
      // working origin by the camera offset at the next homing.
      set("X", head.x);
      set("Y", head.y);
      set("Z", head.z);
      break;
    case 13:  // "CAM2COORDS"
      set("X", head.x);
      set("Y", head.y);
      break;
    case 101:  // "HEADHGT"
      set("Z", head.z);
      ppData.travelHeight = head.z;
      break;
    default:
      Table1.cancel();
      return false;
  }
  Table1.post();
  return true;
}

}  // namespace machine
