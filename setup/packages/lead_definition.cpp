#include "setup/packages/lead_definition.h"

#include <algorithm>
#include <array>

#include "platform/dataset/field.h"
#include "platform/dbase/engine_services.h"

namespace setup {

using platform::dataset::Table;
using platform::dataset::Value;

int nextLeadSide(Table& leads) {
  const std::string package = leads.fieldByName("PKG_TYPE").asString();
  auto stored = platform::dbase::openDbaseTable("system", "RLEADS.DBF", "CMPTYPE", "");
  int highest = 0;
  if (stored->findKey(package))
    for (; !stored->eof() && stored->getString("PKG_TYPE") == package; stored->next())
      highest = std::max(highest, int(stored->getInt("ROW")));
  return highest + 1;
}

LeadDefinition::LeadDefinition(PackageEditor& editor) : editor_(editor) {}

// The units text follows the package name; it is recomposed rather than appended, so that an
// activation without a navigator button in between does not repeat it.
void LeadDefinition::setPackageCaption() {
  packageCaption_ = "Package Type " + editor_.currentPackage();
  caption = packageCaption_ + "    " +
            (machine::inchUnits ? "Units in mills" : "Units in milimeters");
}

void LeadDefinition::open() {
  setPackageCaption();
}

void LeadDefinition::activate() {
  caption = packageCaption_ + "    " +
            (machine::inchUnits ? "Units in mills" : "Units in milimeters");
  gridBound = true;
  Table& leads = editor_.main.Table2;
  if (!leads.active()) leads.open();
  machine::installLeadRowTexts(leads.fieldByName("ROW"));
  // A row added in the grid is the package's next side: the row column takes no typed side.
  leads.setOnNewRecord([](Table& t) { t.fieldByName("ROW").setAsFloat(nextLeadSide(t)); });
}

void LeadDefinition::deactivate() {
  Table& leads = editor_.main.Table2;
  if (leads.active()) machine::removeLeadRowTexts(leads.fieldByName("ROW"));
  leads.setOnNewRecord({});
  gridBound = false;
  RadioGroup1Click(kSelectedType);
}

void LeadDefinition::DBNavigator1Click() {
  setPackageCaption();
}

void LeadDefinition::Button1Click() {
  static constexpr std::array<const char*, 5> kCopied = {"LEAD_PITCH", "LEADLENGTH", "LEADWIDTH",
                                                         "REAL_NBR", "DUMMY_NBR"};
  Table& leads = editor_.main.Table2;
  leads.first();
  std::array<Value, kCopied.size()> values;
  if (!leads.isEmpty())
    for (size_t i = 0; i < kCopied.size(); ++i) values[i] = leads.fieldByName(kCopied[i]).value();
  for (int row = 2; row <= 4; ++row) {
    leads.next();
    if (leads.eof()) leads.append();
    leads.edit();
    leads.fieldByName("ROW").setAsFloat(row);
    for (size_t i = 0; i < kCopied.size(); ++i) leads.fieldByName(kCopied[i]).setValue(values[i]);
    leads.post();
  }
}

void LeadDefinition::RadioGroup1Click(int index) {
  viewMode = index;
  Table& leads = editor_.main.Table2;
  platform::dataset::DataSource& packages = editor_.main.DataSource1;
  if (index == kAllTypes) {
    packages.setEnabled(false);
    // The vision grid shows every package's row: its table stops following the package.
    editor_.vision.setMasterSource(nullptr);
    // Unlinked first: the link fields of one master mean nothing to the other.
    leads.setMasterSource(nullptr);
    leads.setMasterFields("OBJ_REF");
    leads.setDetailFields("PKG_TYPE");
    leads.setMasterSource(&editor_.DataSource1);
  } else if (index == kSelectedType) {
    if (leads.masterSource() != &packages) {
      leads.setMasterSource(nullptr);
      leads.setMasterFields("PKG_TYPE");
      leads.setDetailFields("PKG_TYPE");
      leads.setMasterSource(&packages);
    }
    editor_.vision.setMasterSource(&packages);
    packages.setEnabled(true);
  }
}

void LeadDefinition::BitBtn1Click() {
  Table& vision = editor_.vision;
  if (!vision.active() || vision.isEmpty()) return;
  const std::string objRef = vision.fieldByName("OBJ_REF").asString();
  if (editor_.main.Table1.findKey(objRef)) editor_.VisionProcessor1Click();
}

}  // namespace setup
