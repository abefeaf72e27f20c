#pragma once
// The data module of the "Fiducial Alignment Setup" window (TForm8): the job's alignment row,
// its panels, fiducial vision rows, panel repeats and step offsets, with their texts, new-row
// defaults and deletions; the measuring, storing and moves of the alignment marks and the
// panels' global fiducials; the translation of a taught job into board coordinates; the panel
// array, the offset grid and the relocation of every panel. The transforms themselves are the
// run's (machine/run/board_transform).
//
// Every XY move made here lifts Z to the top of its travel first: the operator may have left the
// nozzle down after jogging, and the head must not travel at that height over a board.

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "machine/program/machine_context.h"
#include "machine/run/board_transform.h"
#include "machine/run/placement_cycle.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/table.h"

namespace setup {

struct MarkPoint {
  double x = 0, y = 0;
};

// Ensures the vision row `objRef` in `table`: an existing row gets FNAME rewritten ("Comp" for
// "C", else objRef); a missing one is appended with the given limits and sizes.
void checkVisionObject(const std::string& objRef, const std::string& objType,
                       platform::dataset::Table& table, double errorLimit, double minArea,
                       double sizeX, double sizeY);

// X and Y of the settings row "CAMOFF"; nothing when the row is missing.
std::optional<MarkPoint> cameraOffset();

// Length texts of the editors: the shortest decimal text of inches, or of millimetres while
// the program shows metric units; entered text converted back.
void installLengthTexts(platform::dataset::Field& f);
// DONE and ENABLE: "No" for True, "Yes" for False; "Y" or "T" (any case) store False.
void installEnableTexts(platform::dataset::Field& f);
// A panel's fiducial mode: "Manual" for True, "Auto" for False; "Y", "T" or "A" store False.
void installFiducialModeTexts(platform::dataset::Field& f);

// Z to the top of its travel, then X and Y to (x, y): with Move_XYZT (X and Y only) or Move_XY,
// speed divisor 1.
void liftAndMoveXY(machine::MachineContext& context, double x, double y, uint32_t timeoutMs,
                   bool viaXYZT);

// The fixed-point text of a relocation point ("0.0000"), millimetres while metric.
std::string relocationText(double inches);
// A number typed into a dialog box: the whole text must be one, else a DatasetError as the
// data views raise for a field.
double dialogNumber(const std::string& text);

class AlignmentSetup {
 public:
  static constexpr const char* kCaption = "Fiducial Alignment Setup";
  static constexpr int kFiducialCamera = 0;

  AlignmentSetup(machine::AlignmentTables& tables, machine::MachineContext& context,
                 machine::PlacementCycle& head);
  AlignmentSetup(const AlignmentSetup&) = delete;
  AlignmentSetup& operator=(const AlignmentSetup&) = delete;

  machine::AlignmentTables& tables;
  platform::dataset::Table& Table1;  // align.DBF
  platform::dataset::Table& Table2;  // PANEL.DBF
  platform::dataset::Table& Table3;  // FIDTYPES.DBF of the job
  platform::dataset::Table Table4{machine::AlignmentTables::kOwner, "Table4"};  // REPEATS.DBF
  platform::dataset::Table& Table5;  // OFFSET.DBF, detail of the current panel
  platform::dataset::DataSource DataSource1{"DataSource1"};
  platform::dataset::DataSource& DataSource2;
  platform::dataset::DataSource DataSource3{"DataSource3"};
  platform::dataset::DataSource DataSource4{"DataSource4"};
  platform::dataset::DataSource DataSource5{"DataSource5"};

  // The window's creation: the five tables opened, their texts and events in place.
  void open();
  // "Fiducial Alignment Setup    Units in Inches" (or "Milimeters").
  static std::string caption();

  // --- window state ---
  bool keepVision = false;
  bool visionOn = true;  // the "Vision" radio group
  bool keyNumbering = true;
  int nextPanelKey = 1;
  int offsetRows = 0, offsetCols = 0;
  double offsetSpaceX = 0, offsetSpaceY = 0;

  // The activation steps after the window's own (lights, panel table of the main window):
  // keyNumbering set, the 600 ms wait; unless the jog panel shows, an alignment row appended
  // when there is none, the fiducial rows checked and the fiducial camera preset. Returns
  // whether the translation and the four "Get" buttons are enabled (the job untranslated).
  bool activate(bool jogPanelShowing);

  // --- board alignment ---
  // Ensures the five fiducial vision rows of the job, the current row kept.
  void checkFiducialTypes();
  // The machine position of mark "A1", "A2", "G1" or "G2" under the camera now.
  MarkPoint measureAlignMark(const std::string& key);
  // "Get ..." with Tag 1..4 (A1, A2, G1, G2): measure, confirm an overwrite, store, move onto
  // it. False when the operator kept the stored point.
  bool getAlignPoint(int tag);
  // "Go ..." with Tag 1..4.
  void moveToAlignMark(int tag);
  // "Translate Coordinates": asks, then translates an untranslated job. Returns whether the
  // operator confirmed (the buttons are disabled then).
  bool translateCoordinates(platform::dataset::Table& placeTable);
  // The translation of the alignment row and every place row, all or nothing: a failure
  // leaves every row as it was.
  void ApplyTranslation(platform::dataset::Table& placeTable);

  // --- panels ---
  // The panel's global fiducial `index` (0 or 1) under the camera now; "Camera Offset Not
  // Found" leaves the head position as it is.
  MarkPoint measureGlobalMark(int index);
  // Stores a point as fiducial `index` of the current panel, asking before overwriting.
  void storeGlobalPoint(MarkPoint p, int index);
  // "Get X,Y" of the panel page: measure, store, move onto it.
  void getPanelFiducial(int index);
  void moveToGlobal(int index);
  // "Quick Set Up": the "PANEL" repeats row made current (appended when missing), `dialog`
  // shown over it; OK posts it and builds the panel array, Cancel drops the pending edit.
  void panelQuickSetup(const std::function<bool()>& dialog);
  void FiducialArrayBuild();
  // The number the next panel row gets (the highest KEY + 1).
  int computeNextPanelKey();

  // --- step offsets ---
  void getOffset();
  void moveToOffset();
  // "Quick Setup": `dialog` fills offsetRows .. offsetSpaceY; OK rebuilds the current panel's
  // offsets as a grid from its first one.
  void offsetQuickSetup(const std::function<bool()>& dialog);
  void buildOffsetGrid();
  // "Build Offsets": every other panel gets a copy of the first panel's offsets.
  void buildOffsets();

  // --- relocation ---
  std::array<MarkPoint, 2> relocateNew{}, relocateOld{};
  int relocateState = 0;  // the "Relocate Fiducials" Tag: 0, 1, 2, 3
  std::string relocateAngle;
  bool relocateEnabled() const { return relocateState == 3; }
  void relocateGet(int index);
  void moveToRelocatePoint(int index);
  void relocateFiducials();
  // Closing the window: relocation reset, keepVision cleared.
  void closed();

  // "Vision Processor Setup": the vision set-up window on the current fiducial row of the job,
  // with or without its camera set-up page.
  void visionProcessorSetup(bool withSetupPage);
  // The global fiducial list's activation: the fiducial rows on "G1", the set-up window's row
  // too, the fiducial camera live.
  void activateGlobalList();

 private:
  // The machine position of vision row `key`'s mark under the camera now; with
  // `tellMissingOffset`, "Camera Offset Not Found" when there is no "CAMOFF" to subtract.
  MarkPoint measureMark(const std::string& key, bool tellMissingOffset);
  void installTexts();
  void installEvents();
  void deletePanelOffsets(int key);
  void afterPanelDelete();

  machine::MachineContext& ctx_;
  machine::PlacementCycle& head_;
  bool textsInstalled_ = false;
  bool packing_ = false;
};

// Tfrm_offsets "Quick Setup for Offsets": four texts reset to "0" when shown.
struct OffsetsDialog {
  std::string txt_row = "0", txt_offsetY = "0", txt_col = "0", txt_offsetX = "0";
  void reset() { txt_row = txt_offsetY = txt_col = txt_offsetX = "0"; }
  // Keys the boxes take (backspace is '\b').
  static bool countKey(char c) { return (c >= '0' && c <= '9') || c == '\b'; }
  static bool distanceKey(char c) { return countKey(c) || c == '-' || c == '.'; }
  // OK: the four values into the window's state; a text that is no number throws and copies
  // nothing.
  void ok(AlignmentSetup& form) const;
};

}  // namespace setup
