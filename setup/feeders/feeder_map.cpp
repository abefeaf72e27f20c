/*
 * Draws the map of feeder positions around the board and keeps it in step with the feeder table,
 * and runs the editable feeder list. Panels carry what is on screen, while the node table
 * remembers each node's kind, colour and whether feeders were found on it; hiding panels leaves
 * those marks alone. A layout pass first places the panels, then restores a single part's view or
 * rebuilds visibility from the table. Changes made elsewhere raise the stale flag, which the next
 * activation acts on. The list posts its pending row before another window opens on the same
 * feeders.
 */
#include "setup/feeders/feeder_map.h"

#include "machine/data/program_profile.h"
#include "machine/program/main_tables.h"
#include "machine/run/system_values.h"
#include "platform/dbase/engine_services.h"

namespace setup {

bool feederMapStale = false;
// Indexed directly by node number 1 to 64; entry 0 is not used. In inUse, 1 means that no feeders
// were found on the node and -1 that some were.
std::array<NodeEntry, 65> nodeTable{};

namespace {

// Modules and stick feeders go clockwise round the board area as seen on screen, starting at
// the bottom right; the exact places are the map's own.
void placeAroundBoard(MapPanel& p, int indexOnSide, int side, int perSide, bool inner) {
  const int ring = inner ? 60 : 0;
  const int span = 360 - 2 * ring;
  const int step = span / perSide;
  // Three modules a side give a step of 120, so along is 60, 180 and 300; five inner places give a
  // step of 48, starting at 120. The panels are 4 pixels shorter than the step, which leaves a gap
  // between neighbours.
  const int along = 60 + ring + indexOnSide * step;
  const int thick = 40;
  switch (side) {
    case 0:  // bottom, right to left
      p = {p.tag, p.caption, p.visible, p.colour, 480 - along, 440 - ring, step - 4, thick};
      break;
    case 1:  // left, bottom to top
      p = {p.tag, p.caption, p.visible, p.colour, 10 + ring, 440 - along, thick, step - 4};
      break;
    case 2:  // top, left to right
      p = {p.tag, p.caption, p.visible, p.colour, along, 10 + ring, step - 4, thick};
      break;
    default:  // right, top to bottom, at the box's edge: the trays reach close to it
      p = {p.tag, p.caption, p.visible, p.colour, 495 - ring, along, thick, step - 4};
      break;
  }
}

// The stick feeders ring the board area inside the modules, except on the right, where the
// trays stand: those of the right-hand side join the top row. The high-density trays reach down
// to the bottom row, which then moves below them.
void placeStickFeeder(MapPanel& p, bool highDensityTrays) {
  // Tag 28 gives i = 15, side 3 and index 0; it joins the top row as k = 5, at left 270, next to
  // the five feeders of side 2.
  const int i = p.tag - 13, side = i / 5, indexOnSide = i % 5;
  placeAroundBoard(p, indexOnSide, side, 5, true);
  if (side == 2 || side == 3) {
    const int k = (side == 2 ? 0 : 5) + indexOnSide;
    p = {p.tag, p.caption, p.visible, p.colour, 60 + 42 * k, 70, 38, 40};
  } else if (side == 0 && highDensityTrays) {
    // Moves the row down from 380. The placing call above sets 380 afresh each time, so going back
    // to low density needs no undo.
    p.top = 390;
  }
}

}  // namespace

FeederMap::FeederMap(FeederSetup& feeders, platform::hw::UiServices& ui)
    : trayFormat(machine::trayFormat), feeders_(feeders), ui_(ui) {
  for (int node = 1; node <= 12; ++node) {
    MapPanel p{node, "Module " + std::to_string(node)};
    placeAroundBoard(p, (node - 1) % 3, (node - 1) / 3, 3, false);
    panels.push_back(p);
  }
  for (int node = 13; node <= 32; ++node) {
    MapPanel p{node, "Vib " + std::to_string(node - 12)};
    placeStickFeeder(p, false);
    panels.push_back(p);
  }
  // Tray panels get no place here; applyTrayLayout() gives them one according to the density.
  for (int node = 33; node <= machine::programProfile().mapLastTray; ++node)
    panels.push_back({node, std::to_string(node)});
}

// Null for a node without a panel, such as a tray past the profile's last one, so callers test the
// result. The pointer refers to the element in panels itself.
MapPanel* FeederMap::panel(int node) {
  for (MapPanel& p : panels)
    if (p.tag == node) return &p;
  return nullptr;
}

void FeederMap::initFeederPanels() {
  for (size_t i = 0; i < panels.size(); ++i) {
    const int node = panels[i].tag;
    if (node < 1 || node > 64) continue;
    NodeEntry& e = nodeTable[size_t(node)];
    e.panelIndex = int(i);
    e.node = node;
  }
  // Marks every node as empty, so a scan of the feeder table has to follow before the marks mean
  // anything. Nodes 1 to 12 become kind 1, 13 to 32 kind 2 and the rest kind 3.
  for (int node = 1; node <= 64; ++node) {
    NodeEntry& e = nodeTable[size_t(node)];
    e.inUse = 1;
    e.node = node;
    e.kind = node <= 12 ? 1 : node <= 32 ? 2 : 3;
    e.colour = node <= 12 ? kElectricColour : node <= 32 ? kVibratoryColour : kTrayColour;
  }
}

void FeederMap::hideFeederPanels() {
  for (MapPanel& p : panels) {
    if (p.tag <= 0) continue;
    p.visible = false;
    p.colour = kSilver;
  }
}

void FeederMap::showNodePanel(int node) {
  if (node < 1 || node > 64) return;
  for (MapPanel& p : panels) {
    if (p.tag != node) continue;
    // Low density has places for trays 33 to 48 only. Higher nodes stay hidden but are still
    // coloured and marked, so their feeders are not forgotten.
    if (trayFormat != 0 || node < 49) p.visible = true;
    p.colour = nodeTable[size_t(node)].colour;
  }
  nodeTable[size_t(node)].inUse = -1;
}

// Only adds panels to the map: one whose node has lost its feeders stays visible unless
// hideFeederPanels() ran first.
void FeederMap::showFeederPanels() {
  feeders_.open();
  platform::dataset::Table& t = feeders_.Table1;
  t.checkBrowseMode();
  const std::string index = t.indexName();
  t.setIndexName("IDFEED");
  t.disableControls();
  try {
    int previous = 0;
    for (t.first(); !t.eof(); t.next()) {
      const int node = int(t.fieldByName("NODE").asInteger());
      // Skips repeats while rows of one node follow each other. Showing a node twice does no harm,
      // so this saves work and does not rely on the row order.
      if (node != previous) showNodePanel(node);
      previous = node;
    }
  } catch (...) {
    t.enableControls();
    t.setIndexName(index);
    throw;
  }
  t.enableControls();
  t.setIndexName(index);
}

void FeederMap::showPartFeeders(const std::string& part) {
  // Tells layoutFeederMap() to keep the visibility set here instead of rebuilding it from the
  // whole table.
  partView_ = true;
  for (MapPanel& p : panels)
    if (p.tag > 0) p.visible = false;
  // A flag left set would make activate() show the feeders of every part over this selection.
  feederMapStale = false;
  feeders_.open();
  platform::dataset::Table& t = feeders_.Table1;
  t.checkBrowseMode();
  t.disableControls();
  for (t.first(); !t.eof(); t.next()) {
    // An asterisk accepts every part. Rows with STAT "0", which the feeder list shows as "Yes",
    // are passed over in either case.
    if (part != "*" && t.fieldByName("SKU_NBR").asString() != part) continue;
    if (t.fieldByName("STAT").asString() == "0") continue;
    const int node = int(t.fieldByName("NODE").asInteger());
    if (node < 1 || node > 64) continue;
    if (MapPanel* p = panel(node)) {
      p->visible = true;
      p->colour = nodeTable[size_t(node)].colour;
    }
    nodeTable[size_t(node)].inUse = -1;
  }
  t.enableControls();
}

void FeederMap::activate() {
  if (firstActivation) {
    firstActivation = false;
    initFeederPanels();
  }
  if (feederMapStale) {
    showFeederPanels();
    feederMapStale = false;
  }
  densityTicked = machine::programProfile().trayDensityChoice && trayFormat != 0;
  densityCaption = densityTicked ? "High Density" : "Low Density";
  layoutFeederMap();
}

void FeederMap::setTrayLayout(bool high) {
  for (int i = 0; i < 32; ++i) {
    TrayPlace& t = trayLayout[size_t(i)];
    if (high) {
      // Node 33 sits at the bottom right and numbers run leftwards, then up a row. Node 42 has i =
      // 9, so c = 1 and r = 1: left 411, top 260.
      const int c = i % 8, r = i / 8;
      t = {true, 60, 35, 455 - 44 * c, 325 - 65 * r};
    } else if (i < 8) {
      static constexpr int pos[8][2] = {{395, 244}, {354, 244}, {267, 244}, {226, 244},
                                        {395, 145}, {354, 145}, {267, 145}, {226, 145}};
      t = {true, 95, 35, pos[i][0], pos[i][1]};
    } else if (i < 16) {
      static constexpr int pos[8][2] = {{345, 157}, {218, 157}, {345, 194}, {218, 194},
                                        {345, 254}, {218, 254}, {345, 293}, {218, 293}};
      t = {true, 35, 95, pos[i - 8][0], pos[i - 8][1]};
    } else {
      t = {false, 0, 0, 0, 0};
    }
  }
}

void FeederMap::applyTrayLayout(int mode) {
  for (MapPanel& p : panels) {
    if (p.tag < 33 || p.tag > 64) continue;
    const TrayPlace& t = trayLayout[size_t(p.tag - 33)];
    p.left = t.left;
    p.top = t.top;
    p.width = t.width;
    p.height = t.height;
    // Mode 2 shows every tray that has a place, mode 0 only nodes 33 to 40, and mode 1 only those
    // from 41 up. Feeders play no part here, so visibility has to be corrected afterwards where
    // the map should show occupied trays.
    if (mode == 2) {
      p.visible = t.visible;
    } else if (mode == 0) {
      p.visible = p.tag <= 40 && t.visible;
    } else {
      p.visible = p.tag >= 41 && t.visible;
    }
  }
}

void FeederMap::layoutFeederMap() {
  const bool high = machine::programProfile().trayDensityChoice && trayFormat == 1;
  setTrayLayout(high);
  for (MapPanel& p : panels)
    if (p.tag >= 13 && p.tag <= 32) placeStickFeeder(p, high);
  addQfpVShown = addQfpHShown = !high;
  addAllQfpShown = high && machine::programProfile().trayDensityChoice;
  std::vector<bool> shown;
  // Taken before applyTrayLayout(2) overwrites the trays' visibility; the part view gets it back
  // by the same index.
  for (const MapPanel& p : panels) shown.push_back(p.visible);
  applyTrayLayout(2);
  if (partView_) {
    for (size_t i = 0; i < panels.size(); ++i) panels[i].visible = shown[i];
    return;
  }
  hideFeederPanels();
  showFeederPanels();
}

void FeederMap::saveTrayFormat() {
  if (!machine::programProfile().trayDensityChoice) return;
  auto settings = platform::dbase::openDbaseTable("SYSTEM", "SYSSET.DBF", "ID", "");
  // The record is not created when missing: the operator is told and the choice lasts in memory
  // only.
  if (!settings->findKey(std::string("TRAYFORMAT"))) {
    ui_.showMessage(kNoTrayFormat);
    return;
  }
  settings->edit();
  settings->setDouble("X", trayFormat);
  settings->post();
}

void FeederMap::densityClicked(bool ticked) {
  densityTicked = ticked;
  // Set before the two calls below, since saving and laying out both read it.
  trayFormat = ticked ? 1 : 0;
  densityCaption = ticked ? "High Density" : "Low Density";
  saveTrayFormat();
  layoutFeederMap();
}

void FeederMap::addAllQfpTrays() {
  trayFormat = 1;
  setTrayLayout(true);
  applyTrayLayout(2);
}

// Tags 1 and 2 bring up the modules or stick feeders, empty ones included, so that a free place
// can be picked; tags 3 and 4 do this for trays 33 to 40 and from 41 up. Other nodes below 33
// disappear if they are empty and stay as they are if they hold feeders.
void FeederMap::addButton(int tag) {
  setTrayLayout(false);
  if (tag == 3) applyTrayLayout(0);
  if (tag == 4) applyTrayLayout(1);
  for (MapPanel& p : panels) {
    if (p.tag <= 0 || p.tag >= 33) continue;
    const NodeEntry& e = nodeTable[size_t(p.tag)];
    if (e.kind == tag) {
      p.visible = true;
    } else if (e.inUse == 1) {
      p.visible = false;
    }
  }
}

bool FeederMap::deleteNodeFeeders(int node) {
  feeders_.open();
  platform::dataset::Table& t = feeders_.Table1;
  t.checkBrowseMode();
  const std::string index = t.indexName();
  t.setIndexName("NODE");
  bool deleted = false;
  // Lands on the first row at or after the node, so the number is compared before the question is
  // asked. A node without feeders returns false without bothering the operator.
  t.findNearest(double(node));
  if (!t.eof() && t.fieldByName("NODE").asInteger() == node &&
      ui_.messageBox(platform::hw::BoxKind::Confirmation,
                     "Delete all feeders on Module " + std::to_string(node), "",
                     platform::hw::Buttons::YesNo) == platform::hw::Answer::Yes) {
    while (!t.isEmpty() && !t.eof() && t.fieldByName("NODE").asInteger() == node) t.deleteRecord();
    // The deletions above need no step to the next row, because deleting already brings it under
    // the cursor. The panel and the mark are then set back to empty.
    if (MapPanel* p = panel(node)) {
      p->visible = false;
      p->colour = kSilver;
    }
    if (node >= 1 && node <= 64) nodeTable[size_t(node)].inUse = 1;
    deleted = true;
  }
  t.setIndexName(index);
  return deleted;
}

FeederMap::Opens FeederMap::panelClicked(int node) {
  if (deleteMode()) {
    deleteNodeFeeders(node);
    return Opens::Nothing;
  }
  currentNode = node;
  return node >= 33 ? Opens::Tray : Opens::FeederSetup;
}

void FeederMap::runFeederEditor(const std::function<void()>& showModal) {
  showFeederPanels();
  try {
    showModal();
  } catch (...) {
    showFeederPanels();
    hideFeederPanels();
    throw;
  }
  // Shown and then hidden: the first call marks nodes that gained feeders in the editor, and
  // hiding leaves those marks in place for the next layout.
  showFeederPanels();
  hideFeederPanels();
}

void FeederMap::runFeederErrorFix(const std::string& part, const std::function<void()>& showModal) {
  feeders_.open();
  platform::dataset::Table& t = feeders_.Table1;
  t.checkBrowseMode();
  const std::string index = t.indexName();
  // Runs on success and on failure: leaves the part view and has the next activation rebuild the
  // full map. The index is put back only if the table is still open after the modal window.
  auto after = [&] {
    partView_ = false;
    feederMapStale = true;
    if (t.active()) t.setIndexName(index);
  };
  try {
    t.setIndexName("IDFEED");
    // Clears the marks first, so that only nodes feeding this part are marked by the next call.
    initFeederPanels();
    showPartFeeders(part);
    showModal();
  } catch (...) {
    after();
    throw;
  }
  after();
}

void FeederMap::packFeederTable() {
  platform::dataset::Table& t = feeders_.Table1;
  auto reopenShared = [&t] {
    if (t.active()) t.close();
    t.setExclusive(false);
    t.open();
  };
  try {
    // Packing rewrites the file without its deleted records and needs it exclusively, and the mode
    // is changed while the table is closed.
    withFeederFileFree([&t] {
      if (t.active()) t.close();
      t.setExclusive(true);
      t.open();
      t.pack();
      t.close();
    });
  } catch (...) {
    // The run and the other windows use this table: it never stays closed.
    reopenShared();
    throw;
  }
  reopenShared();
}

// --- the feeder list -----------------------------------------------------------------------

FeederList::FeederList(FeederSetup& feeders) : feeders_(feeders) {
  Table1.setDatabaseName("work");
  Table1.setTableName("FEEDER2.DBF");
  Table1.setIndexName("SKU");
  Table1.setTag(1);
  Table2.setDatabaseName("system");
  Table2.setTableName("SKULIB.DBF");
  Table2.setIndexName("PARTNBR");
  Table2.setTag(10);
  // Package is not stored in the feeder file; it is looked up in the part library by SKU_NBR.
  Table1.addLookupField("Package", platform::dataset::FieldType::String, 20,
                        {&Table2, "SKU_NBR", "SKU_NBR", "PKG_TYPE"});
  DataSource1.setTable(&Table1);
}

void FeederList::openTables() {
  using platform::dataset::Field;
  // Opened first because the Package lookup reads from it. The return below also keeps the field
  // handlers from being installed again on an open table.
  if (!Table2.active()) Table2.open();
  if (Table1.active()) return;
  Table1.open();
  Field& stat = Table1.fieldByName("STAT");
  stat.setReadOnly(!machine::programProfile().feederListStatEditable);
  stat.setOnGetText([](const Field& f, bool) {
    return f.asString() == "0" ? std::string("Yes") : std::string("No");
  });
  stat.setOnSetText([this](Field& f, const std::string& text) {
    // Only y or Y stores "0"; any other text stores "N".
    f.setAsString(text == "y" || text == "Y" ? "0" : "N");
    listModified = true;
  });
  for (const char* name : {"PP_X", "PP_Y", "PP_Z"}) {
    Table1.fieldByName(name).setOnGetText([](const Field& f, bool) {
      return machine::packageLengthText(f.asFloat(), machine::inchUnits);
    });
    // Typed in the units shown: millimetres go back to the inches the table holds.
    Table1.fieldByName(name).setOnSetText([](Field& f, const std::string& text) {
      f.setAsFloat(machine::packageLengthValue(text, machine::inchUnits));
    });
  }
  Table1.fieldByName("PP_Z").setReadOnly(true);
  // Any successful post clears the flag, so postPending() does not post the same change twice.
  Table1.setAfterPost([this](platform::dataset::Table&) { listModified = false; });
}

void FeederList::closeTables() {
  if (Table1.active()) Table1.close();
  if (Table2.active()) Table2.close();
}

void FeederList::showForPart(const std::string& part, const std::function<void()>& showModal) {
  // Set before the window is shown, since activate() builds its range from it.
  listPartNumber = part;
  try {
    openTables();
    showModal();
  } catch (...) {
    closeTables();
    throw;
  }
  closeTables();
}

void FeederList::activate() {
  openTables();
  listModified = false;
  if (machine::programProfile().feederListOnePart) {
    // The same key at both ends narrows the list to the rows of that one part.
    Table1.setRange(Table1.wholeKey(listPartNumber), Table1.wholeKey(listPartNumber));
  } else {
    Table1.cancelRange();
  }
}

std::vector<std::string> FeederList::columns() const {
  std::vector<std::string> c{"SKU_NBR", "Package"};
  if (machine::programProfile().feederListCount) c.push_back("COUNT");
  for (const char* name : {"STAT", "NODE", "SLOT", "PP_X", "PP_Y", "PP_Z"}) c.push_back(name);
  return c;
}

void FeederList::postPending() {
  // Edits to the pick positions do not set the flag themselves, so a row still being edited or
  // inserted counts as modified too.
  if (Table1.state() != platform::dataset::TableState::Browse) listModified = true;
  if (!listModified) return;
  Table1.post();
  listModified = false;
  feeders_.open();
  // The map and the set-up window read through their own table object, which has to fetch the
  // posted row again.
  feeders_.Table1.refresh();
}

FeederMap::Opens FeederList::nodeButton() {
  const int node = int(Table1.fieldByName("NODE").asInteger());
  const int slot = int(Table1.fieldByName("SLOT").asInteger());
  currentNode = node;
  feeders_.selectedSlot = slot;
  // Posted before either window opens: a later post of this row would undo what was
  // changed there.
  postPending();
  if (node >= 1 && node <= 32) return FeederMap::Opens::FeederSetup;
  if (node >= 33 && node <= machine::programProfile().mapLastTray) return FeederMap::Opens::Tray;
  // Reached for a node of 0 or less, or one past the profile's last tray; the row has been posted
  // all the same.
  return FeederMap::Opens::Nothing;
}

void FeederList::close() {
  // Has to precede the closing, while the edited row can still be posted.
  postPending();
  closeTables();
}

}  // namespace setup
