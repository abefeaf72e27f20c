#pragma once
// The lead definition window's logic (`Tfrm_lead`): the lead rows of the current package, one
// per side of the body, and the package's vision rows below them. It works on the main
// window's lead table and the package editor's vision table.

#include <string>

#include "setup/packages/package_editor.h"

namespace setup {

// The side a lead row added to the new row's package gets: one past the highest side stored
// for that package (1 for a package without lead rows).
int nextLeadSide(platform::dataset::Table& leads);

class LeadDefinition {
 public:
  enum ViewMode { kSelectedType = 0, kAllTypes = 1 };  // RadioGroup1's items

  explicit LeadDefinition(PackageEditor& editor);

  // What the window shows.
  std::string caption;
  bool gridBound = false;  // DBGrid1 on the main window's DataSource2
  int viewMode = kSelectedType;

  // The package editor's "Lead Defination Editor" command, before the window is shown.
  void open();
  void activate();
  void deactivate();
  void DBNavigator1Click();
  void Button1Click();  // "Duplicate First Row"
  void RadioGroup1Click(int index);
  void BitBtn1Click();  // "Vision Processor "

 private:
  void setPackageCaption();
  PackageEditor& editor_;
  std::string packageCaption_;  // "Package Type " + the package, without the units
};

}  // namespace setup
