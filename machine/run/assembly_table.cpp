/*
 * Fills the assembly table and keeps its done flags through a run. The build reads the offset rows
 * into memory, walks the panels and, for each board image, passes over the whole place table once.
 * Afterwards the rows themselves carry all state: reset presets the flags, skipping writes a
 * status text beside them, and the count of finished images reads both back. Reset and skip walk
 * the table but bring the current row back, while optimizing leaves it on the first row of the new
 * order.
 */
#include "machine/run/assembly_table.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "machine/data/program_profile.h"
#include "machine/program/table_commands.h"

namespace machine {

using platform::dataset::Table;

namespace {

// A table that is already open keeps its index, filter and current row.
void ensureOpen(Table& t) {
  if (!t.active()) t.open();
}

bool boolField(Table& t, const char* name) { return t.fieldByName(name).asBoolean(); }
double floatField(Table& t, const char* name) { return t.fieldByName(name).asFloat(); }

// Restores the index (and leaves the rows) whatever the work does.
template <typename Work>
void withIndex(Table& t, const std::string& index, Work work) {
  // The old name is read before the switch, so a failure in the work still puts it back before the
  // exception goes on to the caller.
  const std::string before = t.indexName();
  t.setIndexName(index);
  try {
    work();
  } catch (...) {
    t.setIndexName(before);
    throw;
  }
  t.setIndexName(before);
}

}  // namespace

void appendAssemblyRows(Table& assembly, Table& place, int32_t panelKey, int32_t imageNumber,
                        bool imageOff, double dx, double dy) {
  for (place.first(); !place.eof(); place.next()) {
    // Unwanted placements never reach the assembly table, so a True PLACE there comes from a
    // switched-off image alone.
    if (boolField(place, "PLACE")) continue;
    struct Copy {
      const char* name;
      platform::dataset::Value value;
    };
    // All values are gathered before the insert starts. With dx 1.5 a part at X 0.40 lands at
    // 1.90, while THETA is copied as it is, because images are shifted and not turned. GLUE is
    // forced to True together with PLACE when the image is off: that pair is what reset and
    // skipBoard look for.
    const std::vector<Copy> copies = {
        {"SKU_NBR", place.fieldByName("SKU_NBR").value()},
        {"KEY", place.fieldByName("KEY").value()},
        {"DESCRIPT", place.fieldByName("DESCRIPT").value()},
        {"REF", place.fieldByName("REF").value()},
        {"THETA", place.fieldByName("THETA").value()},
        {"FIDUCIAL", place.fieldByName("FIDUCIAL").value()},
        {"X", floatField(place, "X") + dx},
        {"Y", floatField(place, "Y") + dy},
        // The local fiducial lies on the same image as the part it corrects.
        {"CX1", floatField(place, "CX1") + dx},
        {"CY1", floatField(place, "CY1") + dy},
        {"NBR", double(panelKey)},
        {"OFFSET", double(imageNumber)},
        {"PLACED", false},
        {"GLUED", false},
        {"CX2", 0.0},
        {"CY2", 0.0},
        {"PLACE", imageOff},
        {"GLUE", imageOff ? true : boolField(place, "GLUE")},
    };
    assembly.insert();
    for (const auto& c : copies) assembly.fieldByName(c.name).setValue(c.value);
    assembly.post();
  }
}

void buildAssemblyTable(Table& assembly, Table& panels, Table& offsets, Table& place) {
  ensureOpen(assembly);
  const std::string index = assembly.indexName();
  ensureOpen(panels);
  ensureOpen(offsets);
  ensureOpen(place);
  const std::string offsetFilter = offsets.filter();
  const bool offsetFiltered = offsets.filtered();
  // Runs on success and on failure alike. The three source tables end up closed even if the caller
  // had them open; the assembly table stays open.
  auto restore = [&] {
    if (assembly.active()) assembly.setIndexName(index);
    offsets.setFiltered(false);
    offsets.setFilter("");
    panels.close();
    offsets.close();
    place.close();
  };
  try {
    assembly.setIndexName("");
    emptyTable(assembly);
    // The offset rows by panel KEY in KEY order, the whole table's first one the reference.
    struct Image {
      int64_t key;
      double x1, y1;
      bool enable;
    };
    // Read once, so that each panel can pick its images without searching the offset table again.
    std::vector<Image> images;
    // An active filter could hide the row that serves as reference and so shift every image.
    offsets.setFiltered(false);
    for (offsets.first(); !offsets.eof(); offsets.next()) {
      images.push_back({offsets.fieldByName("KEY").asInteger(), floatField(offsets, "X1"),
                        floatField(offsets, "Y1"), boolField(offsets, "ENABLE")});
    }
    // Stable, because rows with equal KEY must keep the order they were read in: it decides their
    // image numbers and, for the lowest KEY, which row is the reference.
    std::stable_sort(images.begin(), images.end(),
                     [](const Image& a, const Image& b) { return a.key < b.key; });
    const double x1ref = images.empty() ? 0 : images.front().x1;
    const double y1ref = images.empty() ? 0 : images.front().y1;
    for (panels.first(); !panels.eof(); panels.next()) {
      const int64_t key = panels.fieldByName("KEY").asInteger();
      const bool done = boolField(panels, "DONE");
      const auto bookmark = panels.bookmark();
      // Image numbers start at 1 for each panel; zero after the loop means that the panel has no
      // offset row.
      int32_t o = 0;
      for (const auto& img : images) {
        if (img.key != key) continue;
        appendAssemblyRows(assembly, place, int32_t(key), ++o, done || img.enable, img.x1 - x1ref,
                           img.y1 - y1ref);
      }
      if (o == 0) appendAssemblyRows(assembly, place, int32_t(key), 1, done, 0, 0);
      panels.gotoBookmark(bookmark);
    }
  } catch (...) {
    restore();
    offsets.setFilter(offsetFilter);
    offsets.setFiltered(offsetFiltered);
    throw;
  }
  restore();
}

void resetAssemblyTable(Table& assembly, bool glueChecked, bool placeChecked) {
  ensureOpen(assembly);
  // Without the menu choices every row starts over, switched-off images included.
  const bool byChoices = programProfile().resetByMenuChoices;
  // With neither checked the reset is that of "Place" alone.
  const bool placed = byChoices && glueChecked && !placeChecked;
  // A flag set in advance counts as work already done. "Glue" alone gives PLACED True and GLUED
  // False, so only gluing is left; "Place" alone gives the opposite; both checked clears both.
  const bool glued = byChoices && !glueChecked;
  assembly.checkBrowseMode();
  const auto here = assembly.bookmark();
  assembly.disableControls();
  try {
    for (assembly.first(); !assembly.eof(); assembly.next()) {
      if (byChoices && boolField(assembly, "GLUE") && boolField(assembly, "PLACE")) continue;
      // Must be read before PLACED is overwritten, since the test depends on that flag.
      const bool skipped = skippedImageRow(assembly);
      assembly.edit();
      assembly.fieldByName("PLACED").setAsBoolean(placed);
      assembly.fieldByName("GLUED").setAsBoolean(glued);
      // Only the skip mark is wiped; any other FEEDER text stays.
      if (skipped) assembly.fieldByName("FEEDER").setAsString("");
      assembly.post();
    }
    if (here.valid() && assembly.bookmarkValid(here)) assembly.gotoBookmark(here);
  } catch (...) {
    // Without this an error would leave the controls disabled for good.
    assembly.enableControls();
    throw;
  }
  assembly.enableControls();
}

void optimizeAssemblyTable(Table& assembly, Table& parts, Table& packages) {
  ensureOpen(assembly);
  assembly.regenIndexes();
  ensureOpen(parts);
  ensureOpen(packages);
  buildAssemblySortKey(assembly, parts, packages);
  // The index is chosen after the keys are written, and the current row then moves to the lowest
  // key.
  assembly.setIndexName("PLACEKEY");
  assembly.first();
}

bool skippedImageRow(Table& assembly) {
  return boolField(assembly, "PLACED") &&
         assembly.fieldByName("FEEDER").asString() == kSkippedImage;
}

int countFinishedImages(Table& assembly) {
  ensureOpen(assembly);
  assembly.checkBrowseMode();
  // For each (panel, image) pair, whether all of its rows seen so far are done.
  std::map<std::pair<int64_t, int64_t>, bool> finished;
  assembly.forEachRow([&](uint32_t) {
    // The glue-priming row is never placed on most images; it says nothing about the board.
    if (assembly.fieldByName("SKU_NBR").asString() == "GluePrime") return;
    const auto image = std::pair{assembly.fieldByName("NBR").asInteger(),
                                 assembly.fieldByName("OFFSET").asInteger()};
    const bool done = !boolField(assembly, "PLACE") && boolField(assembly, "PLACED") &&
                      !skippedImageRow(assembly);
    // The first row of an image sets the entry and later rows can only lower it: done, not done,
    // done ends as False.
    auto [it, fresh] = finished.emplace(image, done);
    if (!fresh) it->second = it->second && done;
  });
  return int(std::count_if(finished.begin(), finished.end(), [](auto& e) { return e.second; }));
}

void skipBoard(Table& assembly, int32_t panelKey) {
  assembly.checkBrowseMode();
  const auto here = assembly.bookmark();
  withIndex(assembly, "NBR", [&] {
    // Lands on the panel's first row, or on a higher NBR if it has none, in which case the loop
    // ends at once. The edits leave NBR alone, so no row moves within the index during the walk.
    assembly.findNearest(platform::dataset::KeyValue(double(panelKey)));
    for (; !assembly.eof() && assembly.fieldByName("NBR").asInteger() == panelKey;
         assembly.next()) {
      if (boolField(assembly, "PLACE") && boolField(assembly, "GLUE")) continue;
      assembly.edit();
      if (!boolField(assembly, "PLACE")) assembly.fieldByName("PLACED").setAsBoolean(true);
      assembly.fieldByName("GLUED").setAsBoolean(true);
      assembly.fieldByName("FEEDER").setAsString(kSkippedImage);
      assembly.post();
    }
  });
  // Done after withIndex has put back the index under which the bookmark was taken.
  if (here.valid() && assembly.bookmarkValid(here)) assembly.gotoBookmark(here);
}

}  // namespace machine
