/*
 * Binds a column of edits to the fields of one shared data source, DataSource1 of the tables
 * passed in, and puts a Post button for that source below them. The tables' onCreate runs once at
 * the end of construction, their onActivate before each show.
 */
#include "machine/windows/customer_info_window.h"

#include <QFormLayout>
#include <QHBoxLayout>

#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_navigator.h"
#include "platform/widgets/error_report.h"

namespace machine {

using platform::widgets::DbEdit;

TForm7::TForm7(CustomerInfoTables& data, QWidget* parent) : Form(parent), data_(data) {
  setObjectName("Form7");
  setWindowTitle("Customer Information");
  auto* form = new QFormLayout(this);
  auto edit = [&](const char* field) {
    // Made without a parent: the layouts hand it to the window, STATE and ZIP only once their row
    // joins the form.
    auto* e = new DbEdit;
    e->setDataSource(&data_.DataSource1);
    e->setDataField(field);
    return e;
  };
  form->addRow("Job Number", edit("JOB"));
  form->addRow("Description", edit("DESC"));
  form->addRow("Customer", edit("CUSTOMER"));
  form->addRow("Address 1", edit("ADDR1"));
  form->addRow("Address 2", edit("ADDR2"));
  form->addRow("City", edit("CITY"));
  auto* stateZip = new QHBoxLayout;
  stateZip->addWidget(edit("STATE"));
  DbEdit* zip = edit("ZIP");
  zip->setEditMask(kZipCodeMask);
  stateZip->addWidget(zip);
  form->addRow("State     Zip", stateZip);
  DbEdit* tel = edit("TEL");
  tel->setEditMask(kTelephoneMask);
  tel->setMaxLength(13);
  form->addRow("Telephone", tel);
  auto* nav = new platform::widgets::DbNavigator;
  nav->setDataSource(&data_.DataSource1);
  // With Post alone, the navigator offers no button to move to another row, insert or delete.
  nav->setVisibleButtons({platform::widgets::NavButton::Post});
  form->addRow(nav);
  platform::widgets::guarded([this] { data_.onCreate(); });
}

void TForm7::showEvent(QShowEvent* e) {
  data_.onActivate();
  QDialog::showEvent(e);
}

}  // namespace machine
