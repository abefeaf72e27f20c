#pragma once
// The vision library's set-up window as the program sees it: its controls found by name, so
// that the program can switch its pages and re-point its data source without knowing its class.

#include <QPointer>

class QObject;
class QWidget;

namespace platform::dataset {
class Table;
}

namespace machine {

// References only; the library owns the controls.
struct VpControls {
  QPointer<QWidget> PageControl1, TabSheet1, TabSheet2, TabSheet3, DBLookupComboBox1;
  QPointer<QWidget> RadioGroup1, RadioGroup2;
  QPointer<QObject> DataSource1;
  platform::dataset::Table* dataSet = nullptr;  // the library's own fiducial table
};

// Every component of the set-up window (`visionForm` of the interface record) matched by name:
// the page control, the tab sheets and the look-up box exactly, the radio groups and the data
// source whatever their case. A name the window lacks leaves its field as it was.
void bindVpForm(VpControls& controls);
VpControls& vpControls();

}  // namespace machine
