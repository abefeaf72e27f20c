#pragma once
// The assembly table of a job (ASSEMBLY.DBF): one row per placement per board image, built from
// the place table, the panels and their step offsets; its done flags reset before every board;
// its sort key for the parallel mode; the finished board images and the skipped panel.
//
// NBR of a row is the KEY of its panel everywhere (build, transform, skip, reject marks), so a
// panel deleted from the middle of the panel table does not shift the rows onto its neighbour.
// PLACE and GLUE store True for "not wanted"; a row of a switched-off image has both True.

#include <cstdint>
#include <string>

#include "platform/dataset/table.h"

namespace machine {

// The status (FEEDER) of the rows of a board image the run passed over, its panel's fiducial
// or its reject mark not found: marked placed so that nothing more is done on it, but not
// finished. The next reset takes the mark away with the placed flag.
inline constexpr const char* kSkippedImage = "Skipped";
// Whether the current row carries that mark (and is marked placed).
bool skippedImageRow(platform::dataset::Table& assembly);

// Appends the rows of one board image: one per place row whose PLACE is False, displaced by
// (dx, dy) (the position and its local fiducial), NBR := panelKey, OFFSET := imageNumber,
// PLACED, GLUED False, CX2, CY2 0; PLACE and GLUE True when the image is switched off, else
// PLACE False and GLUE copied.
void appendAssemblyRows(platform::dataset::Table& assembly, platform::dataset::Table& place,
                        int32_t panelKey, int32_t imageNumber, bool imageOff, double dx,
                        double dy);

// "Build New Assembly File": empties the assembly table and appends every image of every panel
// in panel table order, each image displaced from the first offset row of the whole offset table
// (lowest KEY). A panel without offset rows is one image with no displacement. An image is
// switched off when its panel is DONE or its offset row's ENABLE is True. The tables are opened
// as needed and the assembly table's index is restored, also when a step raises.
void buildAssemblyTable(platform::dataset::Table& assembly, platform::dataset::Table& panels,
                        platform::dataset::Table& offsets, platform::dataset::Table& place);

// "Reset Existing Assembly File" (also before every conveyor board): every row that is not
// switched off gets Placed and Glued by the run window's "Glue" and "Place" menu checks; in a
// program without those checks every row gets both cleared.
void resetAssemblyTable(platform::dataset::Table& assembly, bool glueChecked, bool placeChecked);

// "Optimize": indexes regenerated, the sort key written to every row, index PLACEKEY.
void optimizeAssemblyTable(platform::dataset::Table& assembly, platform::dataset::Table& parts,
                           platform::dataset::Table& packages);

// The board images that are switched on and fully placed (a skipped image is not).
int countFinishedImages(platform::dataset::Table& assembly);

// Every row of panel `panelKey` that is not switched off is marked placed and glued for this
// board, and skipped: nothing more is glued or placed on it, it is not counted finished, and
// the next reset brings it back. The table keeps its index and current row.
void skipBoard(platform::dataset::Table& assembly, int32_t panelKey);

}  // namespace machine
