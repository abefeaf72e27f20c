/*
 * Finds controls of a foreign window by object name and keeps them in one shared record. The
 * caller passes the record in, and the search covers the whole tree below the form. Without a form
 * the record stays as it was.
 */
#include "machine/windows/vision_controls.h"

#include <QObject>
#include <QWidget>

#include "vision/vp_form_data.h"
#include "vision/vp_interface.h"

namespace machine {

VpControls& vpControls() {
  static VpControls controls;
  return controls;
}

void bindVpForm(VpControls& controls) {
  QWidget* form = vision::getVpInterface()->visionForm;
  if (!form) return;
  // findChildren also returns nested objects; if two share a name, the later one in the search
  // wins.
  for (QObject* child : form->findChildren<QObject*>()) {
    const QString name = child->objectName();
    const QString upper = name.toUpper();
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget && name == "PageControl1") controls.PageControl1 = widget;
    else if (widget && name == "TabSheet1") controls.TabSheet1 = widget;
    else if (widget && name == "TabSheet2") controls.TabSheet2 = widget;
    else if (widget && name == "TabSheet3") controls.TabSheet3 = widget;
    else if (widget && name == "DBLookupComboBox1") controls.DBLookupComboBox1 = widget;
    else if (widget && upper == "RADIOGROUP1") controls.RadioGroup1 = widget;
    else if (widget && upper == "RADIOGROUP2") controls.RadioGroup2 = widget;
    else if (upper == "DATASOURCE1") {
      controls.DataSource1 = child;
      // The table is taken only if the form data exists; otherwise the earlier dataSet stays.
      if (vision::TvpFormData* data = vision::vpForm())
        controls.dataSet = data->dataSource1().table();
    }
  }
}

}  // namespace machine
