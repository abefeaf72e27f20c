#pragma once
// The package editor's logic (`TForm1`): it edits the main window's package and lead tables
// through their data sources, owns the package's vision row, the glue dots and the glue delay's
// settings row, and draws the package preview. The window only shows what this holds.

#include <functional>
#include <string>
#include <vector>

#include "machine/program/main_tables.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/table.h"
#include "platform/hw/ui_services.h"
#include "setup/packages/glue_dots.h"
#include "setup/packages/package_drawing.h"

namespace setup {


// The glue grid on the preview: lines every 8 pixels from the centre outward, then the two
// centre lines in green.
void drawGrid(RasterImage& image);

// "Text" of the polarity column: 0 "Normal", 1 "Inverted".
std::string visionPolText(double pol);

class PackageEditor {
 public:
  static constexpr int kHeadPage = 0, kGluePage = 1;  // the pages' Tags

  PackageEditor(machine::MainTables& main, platform::hw::UiServices& ui, bool hasGlue);
  ~PackageEditor();
  PackageEditor(const PackageEditor&) = delete;
  PackageEditor& operator=(const PackageEditor&) = delete;

  machine::MainTables& main;
  platform::dataset::Table vision{"Form1", "vision"};  // VISION.DBF, detail on PKG_TYPE
  platform::dataset::DataSource DataSource1{"DataSource1"};
  platform::dataset::Table Table1{"Form1", "Table1"};  // glue.dbf
  platform::dataset::DataSource DataSource2{"DataSource2"};
  platform::dataset::Table Tbl_sysset{"Form1", "Tbl_sysset"};  // SYSSET.DBF, "GLUEDELAY"
  platform::dataset::DataSource DataSource3{"DataSource3"};
  PackagePreview preview;
  GlueDotEditor glue{Table1};

  // What the window shows.
  std::string caption;
  std::string unitLabel;  // the four labels beside the lengths
  std::string txt_package_type;
  std::vector<std::string> nozzleList;  // sorted
  ImageBounds imageBounds;
  int activePage = kHeadPage;
  bool gluePageVisible = false;
  bool speedButton2Shown = false;
  bool visible = false;
  const bool hasGlue;
  const bool glueDelayBox;  // the glue "Z Up Delay" box and its settings table (the profile's)

  // What the program provides.
  std::function<void()> hideJogWindow;
  // The vision library's component set-up for a package row of `table`.
  std::function<void(const std::string& pkgType, const std::string& caption, int mode,
                     platform::dataset::Table& table)>
      componentSetup;
  std::function<void()> repaint;  // the preview and markers changed

  // Life cycle.
  void create();
  void activate(const ImageBounds& image);
  void show();
  void hide();
  void close();  // saves

  // Buttons. Each returns false when it refused (the operator has been told).
  bool btn_addClick();
  bool btn_saveClick();
  void btn_editClick();
  void btn_deleteClick();
  void btn_firstClick();
  void btn_prevClick();
  void btn_nextClick();
  void btn_lastClick();
  void bodyTypeClick(int bodyType);  // BitBtn1Click .. BitBtn7Click
  void DBComboBox3Change(const std::string& leadType);
  void VisionProcessor1Click();
  void English1Click(int senderTag);  // 1 inches, 2 millimetres, other tags keep the units

  // Page control: the change is allowed only with glue; then the page with `tag`.
  bool PageControl1Changing();
  void PageControl1Change(int tag);
  void SpeedButton2Click();

  // The main window's call on every change of the current package.
  void packageChanged();
  void drawPreview();
  std::string currentPackage() const;
  // The run's glue-dot defaults read again from the settings; a new glue row takes them.
  void readGlueSet();

 private:
  void move(const std::function<void()>& step);
  platform::hw::UiServices& ui_;
};

}  // namespace setup
