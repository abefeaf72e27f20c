/*
 * Keeps an editor's text, preview and glue dots in step with the row the main tables stand on, and
 * writes changes back through those tables. Each change of the row arrives at packageChanged,
 * which copies the name into txt_package_type and redraws. Saving goes the other way:
 * btn_saveClick takes the name from that text, checks it and posts it, and the navigation buttons
 * move on when it succeeds. Units and glue defaults live in the machine namespace, shared with the
 * run. create must come before activate, which draws from the open tables, and packageChanged
 * skips drawing until show.
 */
#include "setup/packages/package_editor.h"

#include "setup/alignment/alignment_setup.h"

#include <algorithm>

#include "platform/dataset/field.h"
#include "machine/data/program_profile.h"
#include "machine/data/run_state.h"
#include "machine/run/system_values.h"
#include "platform/dbase/engine_services.h"

namespace setup {

using platform::dataset::Table;
using platform::dataset::TableState;
using platform::hw::Answer;
using platform::hw::BoxKind;
using platform::hw::Buttons;

// Both directions start 8 pixels from the centre, so the grid is symmetric about it: at width 358
// the centre is 179, its neighbours are 171 and 187, and the outermost lines are 3 and 355.
void drawGrid(RasterImage& image) {
  // The tooltip background the grid has always been drawn in.
  constexpr Rgb kGridColour = 0xFFFFE1;
  Canvas c(image);
  const int w = image.width(), h = image.height();
  const int cx = w / 2, cy = h / 2;
  c.penColour = kGridColour;
  for (int x = cx + 8; x <= w; x += 8) c.moveTo(x, 0), c.lineTo(x, h);
  for (int x = cx - 8; x > 0; x -= 8) c.moveTo(x, 0), c.lineTo(x, h);
  for (int y = cy + 8; y <= h; y += 8) c.moveTo(0, y), c.lineTo(w, y);
  for (int y = cy - 8; y > 0; y -= 8) c.moveTo(0, y), c.lineTo(w, y);
  // Green goes on last, otherwise the grid lines crossing the two centre lines would cut them into
  // pieces.
  c.penColour = colours::kGreen;
  c.moveTo(cx, 0);
  c.lineTo(cx, h);
  c.moveTo(0, cy);
  c.lineTo(w, cy);
}

// Values other than exactly 0 or 1 give an empty text.
std::string visionPolText(double pol) {
  if (pol == 0) return "Normal";
  if (pol == 1) return "Inverted";
  return "";
}

PackageEditor::PackageEditor(machine::MainTables& tables, platform::hw::UiServices& ui,
                             bool withGlue)
    : main(tables),
      hasGlue(withGlue),
      glueDelayBox(machine::programProfile().packageGlueDelay),
      ui_(ui) {
  vision.setDatabaseName("system");
  vision.setTableName("vision.DBF");
  vision.setIndexName("OBJ_REF");
  vision.setTag(9);
  // As a detail of the main package table, the vision row follows the current package without a
  // search here.
  vision.setMasterSource(&main.DataSource1);
  vision.setMasterFields("PKG_TYPE");
  vision.setDetailFields("OBJ_REF");
  DataSource1.setTable(&vision);

  Table1.setDatabaseName("system");
  Table1.setTableName("glue.dbf");
  Table1.setIndexName("PKG_TYPE");
  Table1.setTag(9);
  DataSource2.setTable(&Table1);
  // A new dot takes the run's defaults as they are now: the settings' values, or after a glue
  // pass the last dispensed dot's values until the settings are read again.
  installGlueTableEvents(Table1, [] {
    // Read when the table asks for defaults rather than captured now, so a later readGlueSet takes
    // effect; the cast drops any fraction of the dot time.
    const machine::Tassembly& as = machine::assemblyData;
    return GlueDotDefaults{as.dotHeight, int(as.dotTime), as.glueHeadSpeed};
  });

  Tbl_sysset.setDatabaseName("system");
  Tbl_sysset.setTableName("SYSSET.DBF");
  Tbl_sysset.setIndexName("ID");
  Tbl_sysset.setFilter("ID='GLUEDELAY'");
  Tbl_sysset.setFiltered(true);
  DataSource3.setTable(&Tbl_sysset);
  // The run works from machine::glueDelay, so a posted delay has to be read back into it.
  Tbl_sysset.setAfterPost([this](Table&) { machine::getGlueDelay(ui_); });

  // The callback holds this object's address; the destructor clears it because the main tables can
  // outlive the editor.
  main.onPackageChanged = [this] { packageChanged(); };
}

PackageEditor::~PackageEditor() {
  main.onPackageChanged = nullptr;
}

// An empty table still yields a name while a first row is being inserted, because the emptiness
// test applies in Browse alone.
std::string PackageEditor::currentPackage() const {
  if (!main.Table1.active()) return {};
  if (main.Table1.isEmpty() && main.Table1.state() == TableState::Browse) return {};
  return main.Table1.fieldByName("PKG_TYPE").asString();
}

void PackageEditor::create() {
  if (!main.Table1.active()) main.Table1.open();
  activePage = kHeadPage;
  vision.open();
  // Null is tested before the number is read, so an unset polarity shows blank instead of passing
  // for a stored 0.
  vision.fieldByName("POL").setOnGetText([](const platform::dataset::Field& f, bool) {
    return f.isNull() ? std::string() : visionPolText(f.asFloat());
  });
  Table1.open();
  glue.installGridTexts();
}

void PackageEditor::activate(const ImageBounds& image) {
  // Read once and kept: later activations reuse the list unless it came out empty.
  if (nozzleList.empty()) {
    auto nozzles = platform::dbase::openDbaseTable("system", "NozLoc.DBF", "", "");
    for (nozzles->first(); !nozzles->eof(); nozzles->next())
      nozzleList.push_back(nozzles->getString("ID"));
    std::sort(nozzleList.begin(), nozzleList.end());
  }
  drawPreview();
  // Tag 0 changes no unit; the call is made to fill in the caption and the unit label.
  English1Click(0);
  gluePageVisible = hasGlue;
  imageBounds = image;
}

void PackageEditor::show() {
  visible = true;
  if (glueDelayBox) Tbl_sysset.open();
}

void PackageEditor::hide() {
  visible = false;
  Tbl_sysset.close();
}

void PackageEditor::close() {
  btn_saveClick();
}

bool PackageEditor::btn_addClick() {
  // Cancel and an empty entry both end up as an empty name and share one message.
  const auto answer = ui_.inputBox("Add A New Package", "Please enter the package name", "");
  const std::string name = answer.value_or("");
  if (name.empty()) {
    ui_.showMessage("Error: Empty Field is not allowed or canceled");
    return false;
  }
  const std::string problem = machine::packageNameProblem(name, 0);
  if (!problem.empty()) {
    ui_.showMessage(problem);
    return false;
  }
  // The new row stays pending in Insert; it is stored by a later btn_saveClick.
  main.Table1.append();
  main.Table1.fieldByName("PKG_TYPE").setAsString(name);
  return true;
}

bool PackageEditor::btn_saveClick() {
  const std::string text = txt_package_type;
  Table& t = main.Table1;
  // Record 0 stands for a row not stored yet, which has no old name and so skips the rename check.
  const uint32_t recno = t.state() == TableState::Insert ? 0 : t.recordNumber();
  std::string problem = machine::packageNameProblem(text, recno);
  if (problem.empty() && recno != 0) {
    // The comparison uses the name on disk, since the field may already hold the new one.
    const std::string stored = machine::storedPackageName(recno);
    if (stored != text) problem = machine::packageRenameProblem(stored, text);
  }
  if (!problem.empty()) {
    ui_.showMessage(problem);
    return false;
  }
  t.edit();
  t.fieldByName("PKG_TYPE").setAsString(text);
  try {
    t.post();
  } catch (const platform::dataset::DatasetError& e) {
    // A rename that meets a row another program holds is refused whole, before anything is
    // written; the operator is told which row and which program, like any other refusal.
    ui_.showMessage(e.what());
    return false;
  }
  return true;
}

void PackageEditor::btn_editClick() {
  main.Table1.edit();
}

void PackageEditor::btn_deleteClick() {
  if (ui_.messageBox(BoxKind::Warning, "Are your sure to remove this package?", "",
                     Buttons::YesNo) == Answer::Yes)
    main.Table1.deleteRecord();
}

void PackageEditor::btn_firstClick() {
  if (btn_saveClick()) main.Table1.first();
}

void PackageEditor::btn_lastClick() {
  if (btn_saveClick()) main.Table1.last();
}

// A saved rename may move the row in the index: the step starts from the remembered row.
void PackageEditor::move(const std::function<void()>& step) {
  Table& t = main.Table1;
  const bool pending = t.state() == TableState::Insert;
  // Taken before the save, while the cursor is still on the row. A pending insert has no stored
  // place to return to, so its step starts from where the post leaves the table.
  const auto mark = t.bookmark();
  if (!btn_saveClick()) return;
  if (!pending && t.bookmarkValid(mark)) t.gotoBookmark(mark);
  step();
}

void PackageEditor::btn_prevClick() {
  move([this] { main.Table1.prior(); });
}

void PackageEditor::btn_nextClick() {
  move([this] { main.Table1.next(); });
}

void PackageEditor::bodyTypeClick(int bodyType) {
  main.Table1.edit();
  main.Table1.fieldByName("BODY_TYPE").setAsInteger(bodyType);
  main.Table1.post();
}

void PackageEditor::DBComboBox3Change(const std::string& leadType) {
  main.Table1.edit();
  main.Table1.fieldByName("LEAD_TYPE").setAsString(leadType);
  main.Table1.post();
  // The post stores the lead type and passes through Browse, the state in which packageChanged
  // redraws; the row is then opened again for further editing.
  main.Table1.edit();
}

void PackageEditor::VisionProcessor1Click() {
  if (hideJogWindow) hideJogWindow();
  const std::string pkg = currentPackage();
  if (!pkg.empty()) checkVisionObject(pkg, pkg, vision, 10, 5, 200, 200);
  // Read after checkVisionObject, so a row it has just added is the one handed to the set-up.
  const std::string objRef =
      vision.active() && !vision.isEmpty() ? vision.fieldByName("OBJ_REF").asString() : "";
  if (componentSetup) componentSetup(objRef, "Component Setup", 1, vision);
}

void PackageEditor::English1Click(int senderTag) {
  if (senderTag == 1) machine::inchUnits = true;
  if (senderTag == 2) machine::inchUnits = false;
  caption = std::string("Component Editor") + "    " +
            (machine::inchUnits ? "Units in Inches" : "Units in Milimeters");
  unitLabel = machine::inchUnits ? "inches" : "MM";
  // A pending row keeps what was typed; the views show the new units at their next paint.
  for (Table* t : {&main.Table1, &main.Table2})
    if (t->active() && t->state() == TableState::Browse) t->refresh();
}

bool PackageEditor::PageControl1Changing() {
  if (!hasGlue) return false;
  readGlueSet();
  return true;
}

void PackageEditor::readGlueSet() {
  // A separate table object is opened, so the filter on Tbl_sysset does not hide the glue
  // settings.
  auto settings = platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
  machine::readGlueSet(*settings, machine::ppData, machine::assemblyData);
}

void PackageEditor::PageControl1Change(int tag) {
  activePage = tag;
  if (tag == kHeadPage) {
    speedButton2Shown = false;
    glue.clearGlueDots();
    drawPreview();
  } else if (tag == kGluePage) {
    glue.drawDots(currentPackage(), imageBounds);
    readGlueSet();
    speedButton2Shown = true;
    drawGrid(preview.image1());
  }
  if (repaint) repaint();
}

void PackageEditor::SpeedButton2Click() {
  glue.addDot(imageBounds);
  if (repaint) repaint();
}

void PackageEditor::drawPreview() {
  // The empty outline is for no package at all; a row whose name is blank is still drawn from the
  // tables.
  if (currentPackage().empty() && !(main.Table1.active() && !main.Table1.isEmpty()))
    preview.drawPackage(PackageOutline{}, {});
  else
    preview.drawPackage(main.Table1, main.Table2);
  // The dots are placed by the preview's scale, so it is copied after each drawing.
  glue.dots.dotScale = preview.dotScale;
}

void PackageEditor::packageChanged() {
  // Updated even while hidden, because btn_saveClick posts this text.
  txt_package_type = currentPackage();
  if (!visible) return;
  if (main.Table1.state() == TableState::Browse) {
    glue.clearGlueDots();
    // The order matters: the preview sets the scale that drawDots needs, and the grid goes over
    // the finished picture.
    drawPreview();
    if (activePage == kGluePage) {
      glue.drawDots(txt_package_type, imageBounds);
      drawGrid(preview.image1());
    }
  }
  if (repaint) repaint();
}

}  // namespace setup
