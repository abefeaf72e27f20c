/*
 * Builds the list in one pass over the assembly table and settles a double click by walking the
 * feeder rows of one part number. Each call opens its own cursors, and the program profile decides
 * whether packages are looked up and whether a double click does anything. For a listed row, a
 * one-letter state from the assembly or feeder table is turned into the last two texts.
 */
#include "machine/run/not_placed_list.h"

#include <cstdio>

#include "machine/data/program_profile.h"
#include "platform/dbase/engine_services.h"

namespace machine {

namespace {

std::string number(const char* format, long long v) {
  char text[32];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// Some slot holding the part is ready: status "0" and parts left.
bool partSlotReady(platform::dbase::Cursor& feeders, const std::string& part) {
  // The caller looks up slot ids under its own index between calls, so that index is put back
  // before returning.
  const std::string index = feeders.activeIndex();
  feeders.setIndex("SKU");
  bool ready = false;
  // The nearest row may belong to another part; the comparison in the loop then ends the search at
  // once.
  feeders.findNearest(part);
  for (; !feeders.eof() && feeders.getString("SKU_NBR") == part; feeders.next()) {
    if (feeders.getString("STAT") == "0" && feeders.getInt("COUNT") > 0) {
      ready = true;
      break;
    }
  }
  feeders.setIndex(index);
  return ready;
}

}  // namespace

int fillNotPlacedList(NotPlacedList& list, bool demoMode) {
  if (demoMode) return 0;
  auto parts = platform::dbase::openDbaseTable("SYSTEM", "skulib.dbf", "PARTNBR", "");
  auto feeders = platform::dbase::openDbaseTable("WORK", "feeder2.dbf", "IDFEED", "");
  auto assembly = platform::dbase::openDbaseTable("WORK", "assembly.dbf", "", "");
  list.rows.clear();
  int i = 0;
  for (; !assembly->eof(); assembly->next()) {
    if (assembly->getBool("PLACED") || assembly->getBool("PLACE")) continue;
    ++i;
    std::string partType = "Package Not Found", feederStatus = "No Feeder",
                partStatus = "Assembly not run";
    std::string state = assembly->getString("FEEDER");
    const std::string part = assembly->getString("SKU_NBR");
    // Without the package look-up the part type stays blank and the feeder state is read for
    // every part.
    const bool lookUp = programProfile().notPlacedPackageLookUp;
    if (!lookUp) partType.clear();
    if (!lookUp || parts->findKey(part)) {
      if (lookUp) partType = parts->getString("PKG_TYPE");
      const int64_t slotId = assembly->getInt("CY2");
      if (slotId > 0) {
        feederStatus = "Not Enabled";
        // A slot id without a feeder row leaves the state stored in the assembly row in force.
        if (feeders->findKey(double(slotId))) state = feeders->getString("STAT");
      } else if (partSlotReady(*feeders, part)) {
        feederStatus = "Setting Ok";
      }
    }
    if (!state.empty()) {
      // Only the first character counts. A slot with status "X" gives "Not Enabled" and "Bad
      // Part", "0" sets both texts, and an unlisted status such as "N" is shown as it is. An empty
      // state keeps "Assembly not run".
      switch (state[0]) {
        case '0':
          partStatus = "Count   Ok";
          feederStatus = "Setting Ok";
          break;
        case 'B':
        case 'X':
          partStatus = "Bad Part";
          break;
        case 'Z':
          partStatus = "Zero Parts";
          break;
        default:
          partStatus = state;
      }
    }
    list.rows.push_back({number("%5lld", i), number("%5lld", assembly->recordNumber()),
                         number("%3lld", assembly->getInt("NBR")), part, partType,
                         assembly->getString("REF"), feederStatus, partStatus});
  }
  return i;
}

NotPlacedAction notPlacedDoubleClick(const std::string& partNumber) {
  if (!programProfile().notPlacedDoubleClick) return {};
  auto feeders = platform::dbase::openDbaseTable("WORK", "feeder2.dbf", "SKU", "");
  feeders->setRange(feeders->wholeKey(partNumber), feeders->wholeKey(partNumber));
  // Starting from node -1 makes the first row count as a change, so exactly one change means a
  // single node: nodes 5, 5 give 1, nodes 5, 33 give 2 and open the feeder list. With several
  // slots on one node the last one read is kept.
  int slots = 0, changes = 0, node = -1, slot = 0;
  for (feeders->first(); !feeders->eof(); feeders->next()) {
    ++slots;
    const int n = int(feeders->getInt("NODE"));
    if (n != node) ++changes;
    node = n;
    slot = int(feeders->getInt("SLOT"));
  }
  NotPlacedAction a;
  if (slots == 0 || changes != 1) {
    a.kind = NotPlacedAction::Kind::feederList;
    return a;
  }
  a.node = node;
  a.slot = slot;
  if (node >= 1 && node <= 32) a.kind = NotPlacedAction::Kind::feederSetUp;
  else if (node >= 33 && node <= 64) a.kind = NotPlacedAction::Kind::tray;
  return a;
}

}  // namespace machine
