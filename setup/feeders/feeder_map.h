#pragma once
// The feeder system map (`TForm12`) and the feeder list (`TFormsql`) over the job's feeder
// table: which node panels show and in what colour, the tray layouts of low and high density,
// delete mode, the pack of the feeder table, and the list of one part's slots with its
// "Enabled ?" texts and the windows its buttons open.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/data_source.h"
#include "platform/dataset/table.h"
#include "setup/feeders/feeder_table.h"

namespace setup {

// The map redraws its node panels at its next activation.
extern bool feederMapStale;

inline constexpr uint32_t kSilver = 0xC0C0C0;
inline constexpr uint32_t kElectricColour = 0x008000;  // (0, 128, 0) as red, green, blue
inline constexpr uint32_t kVibratoryColour = 0x0000FF;
inline constexpr uint32_t kTrayColour = 0x000080;

struct NodeEntry {
  uint32_t colour = 0;
  int panelIndex = -1;
  int inUse = 1;  // 1 not in use, -1 in use
  int kind = 0;   // 1 electric, 2 vibratory, 3 tray
  int node = 0;
};
extern std::array<NodeEntry, 65> nodeTable;  // entries 1 to 64

struct TrayPlace {
  bool visible = false;
  int height = 0, width = 0, left = 0, top = 0;
};

// One panel of the map (`Tag` = node).
struct MapPanel {
  int tag = 0;
  std::string caption;
  bool visible = false;
  uint32_t colour = kSilver;
  int left = 0, top = 0, width = 0, height = 0;
};

inline constexpr const char* kNoTrayFormat = "No Tray format record in SYSSET.DBF";

class FeederMap {
 public:
  FeederMap(FeederSetup& feeders, platform::hw::UiServices& ui);

  std::vector<MapPanel> panels;  // every node the profile has, in node order
  std::array<TrayPlace, 32> trayLayout{};
  // The program's tray format: the main window reads it at start-up, the map writes it.
  int32_t& trayFormat;
  int deleteTag = -1;  // BitBtn6's Tag: delete mode while positive
  bool addQfpVShown = true, addQfpHShown = true, addAllQfpShown = false;
  bool densityTicked = false;
  std::string densityCaption = "Low Density";

  MapPanel* panel(int node);
  void initFeederPanels();
  void hideFeederPanels();
  void showFeederPanels();
  void showNodePanel(int node);
  void showPartFeeders(const std::string& part);
  // First activation (the map's own Tag), stale redraw, density box and layout.
  void activate();
  bool firstActivation = true;

  void setTrayLayout(bool high);
  void applyTrayLayout(int mode);
  void layoutFeederMap();
  void saveTrayFormat();
  void densityClicked(bool ticked);
  void addAllQfpTrays();
  void addButton(int tag);

  void deleteEnableClicked() { deleteTag = -deleteTag; }
  bool deleteMode() const { return deleteTag > 0; }
  std::string deleteCaption() const {
    return deleteMode() ? "Delete Enable On" : "Delete Enable Off";
  }
  bool deleteNodeFeeders(int node);

  // What a click on a node's panel does outside delete mode.
  enum class Opens { Nothing, FeederSetup, Tray };
  Opens panelClicked(int node);

  // The job hub's "Feeder Editor": the panels of the job's feeders drawn, the map shown
  // modally, and afterwards (also when it raises) drawn and hidden again.
  void runFeederEditor(const std::function<void()>& showModal);
  // The run's feeder error answered with "Fix": only the part's empty or disabled feeders
  // shown; the next ordinary opening redraws them all.
  void runFeederErrorFix(const std::string& part, const std::function<void()>& showModal);

  // Packs FEEDER2.DBF with its indexes regenerated; the shared table is open again afterwards
  // whatever happened (an engine error is rethrown for the error box).
  void packFeederTable();
  // Runs work that needs the feeder file alone while the program's other users of it let go
  // (by default: nobody else to ask).
  std::function<void(const std::function<void()>&)> withFeederFileFree =
      [](const std::function<void()>& work) { work(); };

 private:
  FeederSetup& feeders_;
  platform::hw::UiServices& ui_;
  // The panels show one part's feeders: laying the map out keeps them.
  bool partView_ = false;
};

// The feeder list of one part (or, in the older program, of every part).
class FeederList {
 public:
  explicit FeederList(FeederSetup& feeders);

  platform::dataset::Table Table1{"Formsql", "Table1"};  // FEEDER2.DBF, SKU
  platform::dataset::Table Table2{"Formsql", "Table2"};  // SKULIB.DBF
  platform::dataset::DataSource DataSource1;

  std::string listPartNumber;
  bool listModified = false;

  void openTables();
  void closeTables();
  // The place table's "Feeder": the list of `part` shown modally between its tables' opening
  // and closing (closed also when the showing raises).
  void showForPart(const std::string& part, const std::function<void()>& showModal);
  void activate();
  // The "Feeder Number" button of the current row: sets `currentNode` and the set-up window's
  // slot, posts a pending edit first, and says which window to open.
  FeederMap::Opens nodeButton();
  void close();
  // The columns the grid shows, in order.
  std::vector<std::string> columns() const;

 private:
  void postPending();
  FeederSetup& feeders_;
};

}  // namespace setup
